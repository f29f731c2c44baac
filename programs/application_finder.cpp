#include "programs/application_finder.hpp"

#include <memory>

#include "platform/linux/session/kwin_script_window_lookup.hpp"
#include "platform/linux/session/session_window_lookup.hpp"

namespace coastwheel {

linux_qt::ApplicationFinder::UnderPointer applicationUnderPointer(linux_platform::WindowLookup& lookup) {
    if (const auto why = lookup.unavailable()) return {{}, *why};
    const auto pointer = lookup.pointerPosition();
    if (!pointer) return {{}, "the " + lookup.name() + " does not tell where the pointer is"};
    const auto answer = lookup.windowAt(*pointer);
    if (!answer) return {{}, lookup.whyNoAnswer()};
    if (answer->number == 0) return {{}, "there is no window under the pointer"};
    if (answer->application.empty()) return {{}, "the window under the pointer names no application"};
    return {answer->application, {}};
}

linux_qt::ApplicationFinder sessionApplicationFinder(linux_platform::WindowLookup& tapLookup) {
    std::shared_ptr<linux_platform::WindowLookup> lookup;
    if (dynamic_cast<linux_platform::KWinScriptWindowLookup*>(&tapLookup) != nullptr)
        lookup = std::shared_ptr<linux_platform::WindowLookup>(&tapLookup, [](linux_platform::WindowLookup*) {});
    else
        lookup = linux_platform::openSessionWindowLookup(nullptr);
    linux_qt::ApplicationFinder finder;
    finder.unavailable = [lookup] { return lookup->unavailable(); };
    finder.underPointer = [lookup] { return applicationUnderPointer(*lookup); };
    finder.running = [lookup] { return lookup->applications(); };
    finder.noList = lookup->whyNoApplicationList();
    return finder;
}

}  // namespace coastwheel
