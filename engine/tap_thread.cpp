// The tap thread: installs the session tap and serves it, with the engine's timers, on the
// thread's own run loop for the rest of the process.

#include "app/scroll_controller.hpp"

namespace coastwheel {

void ScrollController::runTapThread() {
    auto& events = platform_.events;
    // Read on this thread, which alone writes the field.
    if (features_.holdAndScroll) events.followHoldMode([this] { return hold_.holding(); });
    std::shared_ptr<platform::RunLoopSource> source = events.tap(handler_);
    if (!source) {
        // The rest of the program keeps running.
        platform_.diagnostics.report(std::string(features_.displayName) +
                                     ": the event tap could not be installed, so scrolling passes unchanged. "
                                     "Check that the input devices can be opened.");
        return;
    }
    auto& loop = platform_.runLoops.current();
    loop.addSource(source);
    // The loop's reference is what keeps the tap alive.
    source.reset();
    loop.run();
}

}  // namespace coastwheel
