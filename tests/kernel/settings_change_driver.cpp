// Runs the evdev tap with a callback that changes "pixelsperdetent" from 10 to 20 while it
// answers each scroll event, and passes the event unchanged: as the main thread may change the
// settings at any moment, while a frame is being answered. For the kernel test, which checks
// that the answer goes to the mirror in the units the event came from. SIGTERM ends it.

#include "engine/settings_keys.hpp"
#include "platform/sim/sim_platform.hpp"
#include "tap_driver.hpp"

namespace {

coastwheel::platform::Event* doublePixelsPerDetent(coastwheel::platform::TapProxy, coastwheel::platform::EventType type,
                                                   coastwheel::platform::Event* event, void* info) {
    if (type == coastwheel::platform::EventType::scroll)
        static_cast<coastwheel::sim::SimUserDefaults*>(info)->setFloat(20.0f, coastwheel::keys::pixelsPerDetent);
    return event;
}

}  // namespace

int main() {
    using namespace coastwheel;
    sim::SimUserDefaults defaults;
    defaults.setFloat(10.0f, keys::pixelsPerDetent);
    defaults.setFloat(0.0f, keys::wheelAcceleration);
    return kernel_test::runTapUntilTerminated(defaults, {}, doublePixelsPerDetent, &defaults);
}
