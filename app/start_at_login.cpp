// Start at login: the user's login items are the only record of the choice.

#include "app/scroll_controller.hpp"

namespace coastwheel {
namespace {

/// The first entry in list order that resolves to the location. Entries that do not resolve
/// are passed over; a list whose snapshot cannot be taken counts as empty.
std::optional<platform::AutostartEntry> findEntry(platform::AutostartList& list, const std::filesystem::path& url) {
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

std::filesystem::path ScrollController::programLocation() {
    return platform_.resources.executablePath();
}

bool ScrollController::autostartStarts(platform::Autostart& autostart, const std::filesystem::path& url) {
    const auto list = autostart.createList();
    if (!list) return false;
    return findEntry(*list, url).has_value();
}

void ScrollController::setStartAtLogin(platform::Autostart& autostart, const std::filesystem::path& url,
                                           bool enabled) {
    const auto list = autostart.createList();
    if (!list) return;
    const auto entry = findEntry(*list, url);
    // The results are not looked at: the property reads the list as it really is afterwards.
    if (enabled && !entry) static_cast<void>(list->insertAtFront(url));
    if (!enabled && entry) static_cast<void>(list->removeItem(*entry));
}

bool ScrollController::startAtLogin() {
    return autostartStarts(platform_.autostart, programLocation());
}

void ScrollController::setStartAtLogin(bool enabled) {
    observers_.willChangeValueForKey(properties::startAtLogin);
    setStartAtLogin(platform_.autostart, programLocation(), enabled);
    observers_.didChangeValueForKey(properties::startAtLogin);
}

}  // namespace coastwheel
