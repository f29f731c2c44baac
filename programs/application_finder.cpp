/*
 * Answers the settings window's questions about applications by wrapping a window lookup in three
 * callbacks: whether it works, what is under the pointer, and what is running. The callbacks share
 * one lookup, and both answers leave out the program's own names.
 */
#include "programs/application_finder.hpp"

#include <memory>

#include "platform/linux/session/kwin_script_window_lookup.hpp"
#include "platform/linux/session/session_window_lookup.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel {

linux_qt::ApplicationFinder::UnderPointer applicationUnderPointer(linux_platform::WindowLookup& lookup,
                                                                  const std::vector<std::string>& ownNames) {
    // Each step relies on the one before, and the first that fails supplies the reason, returned
    // with an empty application.
    if (const auto why = lookup.unavailable()) return {{}, *why};
    const auto pointer = lookup.pointerPosition();
    if (!pointer) return {{}, "the " + lookup.name() + " does not tell where the pointer is"};
    const auto answer = lookup.windowAt(*pointer);
    if (!answer) return {{}, lookup.whyNoAnswer()};
    // Number 0 is a definite "no window", unlike the missing answer above, where the lookup could
    // not tell.
    if (answer->number == 0) return {{}, "there is no window under the pointer"};
    if (answer->application.empty()) return {{}, "the window under the pointer names no application"};
    if (settings::listHolds(ownNames, answer->application)) return {{}, "the window under the pointer is Coastwheel's own"};
    return {answer->application, {}};
}

linux_qt::ApplicationFinder sessionApplicationFinder(linux_platform::WindowLookup& tapLookup,
                                                     std::vector<std::string> ownNames) {
    std::shared_ptr<linux_platform::WindowLookup> lookup;
    // The KWin lookup is borrowed: the empty deleter keeps the shared pointer from destroying the
    // caller's object.
    if (dynamic_cast<linux_platform::KWinScriptWindowLookup*>(&tapLookup) != nullptr)
        lookup = std::shared_ptr<linux_platform::WindowLookup>(&tapLookup, [](linux_platform::WindowLookup*) {});
    else
        lookup = linux_platform::openSessionWindowLookup(nullptr);
    linux_qt::ApplicationFinder finder;
    // Each callback holds its own copy of the shared pointer, so a lookup opened here lives as
    // long as the finder or a copy of it.
    finder.unavailable = [lookup] { return lookup->unavailable(); };
    finder.underPointer = [lookup, ownNames] { return applicationUnderPointer(*lookup, ownNames); };
    finder.running = [lookup, ownNames]() -> std::optional<std::vector<std::string>> {
        auto running = lookup->applications();
        // A missing list is passed on as missing, not turned into an empty one.
        if (running)
            std::erase_if(*running, [&ownNames](const std::string& application) { return settings::listHolds(ownNames, application); });
        return running;
    };
    // Read once, now, while the callbacks ask the lookup afresh at each call.
    finder.noList = lookup->whyNoApplicationList();
    return finder;
}

}  // namespace coastwheel
