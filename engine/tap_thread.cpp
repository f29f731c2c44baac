// The tap thread: installs the session tap and serves it, with the engine's timers, on the
// thread's own run loop for the rest of the process.

#include "app/scroll_controller.hpp"

namespace coastwheel {

void ScrollController::runTapThread(void*) {
    auto& events = platform_.events;
    const platform::EventTapRef created =
        events.createTap(platform::TapLocation::session, platform::TapPlacement::head, platform::TapOptions::active,
                         platform::kScrollAndGestureMask, &tapCallback, this);
    if (!created) {
        // No source is made from a missing tap; the rest of the program keeps running.
        platform_.diagnostics.report(std::string(features_.displayName) +
                                     ": the event tap could not be installed, so scrolling passes unchanged. "
                                     "Check that the input devices can be opened.");
        return;
    }
    if (features_.reenablesTap) tap_ = created;
    // Read on this thread, which alone writes the field.
    if (features_.holdAndScroll) events.followHoldMode([this] { return hold_.holding(); });

    auto& loop = platform_.runLoops.current();
    auto source = events.createRunLoopSource(created);
    loop.addSource(source);
    source.reset();
    // Without the field, the source is what keeps the tap alive.
    if (!features_.reenablesTap) events.releaseTap(created);
    loop.run();
}

}  // namespace coastwheel
