// Start at login: the user's login items are the only record of the choice.

#include "app/lu_app_delegate.hpp"

namespace coastwheel {
namespace {

/// The first entry in list order that resolves to the location. Entries that do not resolve
/// are passed over; a list whose snapshot cannot be taken counts as empty.
std::optional<platform::LoginItem> findEntry(platform::LoginItemList& list, const std::filesystem::path& url) {
    const auto snapshot = list.copySnapshot();
    if (!snapshot) return std::nullopt;
    for (const auto& entry : *snapshot) {
        const auto resolved = list.resolve(entry);
        if (!resolved) continue;
        if (*resolved == url) return entry;
    }
    return std::nullopt;
}

}  // namespace

template <class Build>
std::filesystem::path LuAppDelegate<Build>::appURL() {
    return platform_.bundle.bundlePath();
}

template <class Build>
bool LuAppDelegate<Build>::willStartAtLogin(platform::LoginItems& loginItems, const std::filesystem::path& url) {
    const auto list = loginItems.createList();
    if (!list) return false;
    return findEntry(*list, url).has_value();
}

template <class Build>
void LuAppDelegate<Build>::setStartAtLogin(platform::LoginItems& loginItems, const std::filesystem::path& url,
                                           bool enabled) {
    const auto list = loginItems.createList();
    if (!list) return;
    const auto entry = findEntry(*list, url);
    // The results are not looked at: the property reads the list as it really is afterwards.
    if (enabled && !entry) static_cast<void>(list->insertItemBeforeFirst(url));
    if (!enabled && entry) static_cast<void>(list->removeItem(*entry));
}

template <class Build>
bool LuAppDelegate<Build>::startAtLogin() {
    return willStartAtLogin(platform_.loginItems, appURL());
}

template <class Build>
void LuAppDelegate<Build>::setStartAtLogin(bool enabled) {
    observers_.willChangeValueForKey(properties::startAtLogin);
    setStartAtLogin(platform_.loginItems, appURL(), enabled);
    observers_.didChangeValueForKey(properties::startAtLogin);
}

#define COASTWHEEL_INSTANTIATE_START_AT_LOGIN(Build)                                                          \
    template std::filesystem::path LuAppDelegate<Build>::appURL();                                             \
    template bool LuAppDelegate<Build>::willStartAtLogin(platform::LoginItems&, const std::filesystem::path&); \
    template void LuAppDelegate<Build>::setStartAtLogin(platform::LoginItems&, const std::filesystem::path&, bool); \
    template bool LuAppDelegate<Build>::startAtLogin();                                                        \
    template void LuAppDelegate<Build>::setStartAtLogin(bool);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_START_AT_LOGIN)

}  // namespace coastwheel
