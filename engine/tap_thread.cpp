// The tap thread: installs the session tap and serves it, with the engine's timers, on the
// thread's own run loop for the rest of the process.

#include "app/scroll_controller.hpp"

namespace coastwheel {

template <class Build>
void ScrollController<Build>::runTapThread() {
    auto& events = platform_.events;
    // Read on this thread, which alone writes the field.
    if constexpr (kFeatures.holdAndScroll) events.followHoldMode([this] { return inHoldMode; });
    std::shared_ptr<platform::RunLoopSource> source = events.tap(*this);
    if (!source) {
        // The rest of the program keeps running.
        platform_.diagnostics.report(std::string(kFeatures.displayName) +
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

#define COASTWHEEL_INSTANTIATE_TAP_THREAD(Build) template void ScrollController<Build>::runTapThread();
COASTWHEEL_FOR_EACH_BUILD(COASTWHEEL_INSTANTIATE_TAP_THREAD)

}  // namespace coastwheel
