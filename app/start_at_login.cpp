// Start at login: the user's login items are the only record of the choice.

#include "app/scroll_controller.hpp"

namespace coastwheel {
namespace {

/// The first entry in list order that resolves to the location. Entries that do not resolve
/// are passed over; a list whose snapshot cannot be taken counts as empty.
std::optional<platform::LoginItem> findEntry(platform::LoginItemList& list, const std::filesystem::path& url) {
    const auto snapshot = list.entries();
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
std::filesystem::path ScrollController<Build>::programLocation() {
    return platform_.bundle.bundlePath();
}

template <class Build>
bool ScrollController<Build>::loginItemsStart(platform::LoginItems& loginItems, const std::filesystem::path& url) {
    const auto list = loginItems.createList();
    if (!list) return false;
    return findEntry(*list, url).has_value();
}

template <class Build>
void ScrollController<Build>::setStartAtLogin(platform::LoginItems& loginItems, const std::filesystem::path& url,
                                           bool enabled) {
    const auto list = loginItems.createList();
    if (!list) return;
    const auto entry = findEntry(*list, url);
    // The results are not looked at: the property reads the list as it really is afterwards.
    if (enabled && !entry) static_cast<void>(list->insertAtFront(url));
    if (!enabled && entry) static_cast<void>(list->removeItem(*entry));
}

template <class Build>
bool ScrollController<Build>::startAtLogin() {
    return loginItemsStart(platform_.loginItems, programLocation());
}

template <class Build>
void ScrollController<Build>::setStartAtLogin(bool enabled) {
    observers_.willChangeValueForKey(properties::startAtLogin);
    setStartAtLogin(platform_.loginItems, programLocation(), enabled);
    observers_.didChangeValueForKey(properties::startAtLogin);
}

#define COASTWHEEL_INSTANTIATE_START_AT_LOGIN(Build)                                                          \
    template std::filesystem::path ScrollController<Build>::programLocation();                                             \
    template bool ScrollController<Build>::loginItemsStart(platform::LoginItems&, const std::filesystem::path&); \
    template void ScrollController<Build>::setStartAtLogin(platform::LoginItems&, const std::filesystem::path&, bool); \
    template bool ScrollController<Build>::startAtLogin();                                                        \
    template void ScrollController<Build>::setStartAtLogin(bool);
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_START_AT_LOGIN)

}  // namespace coastwheel
