// Runs the evdev tap with a handler that changes "pixelsperdetent" from 10 to 20 while it
// answers each scroll event, and passes the event unchanged: as the main thread may change the
// settings at any moment, while a frame is being answered. For the kernel test, which checks
// that the answer goes to the mirror in the units the event came from. SIGTERM ends it.

#include "settings/setting_keys.hpp"
#include "platform/sim/sim_platform.hpp"
#include "tap_driver.hpp"

namespace {
class DoublePixelsPerDetent final : public coastwheel::kernel_test::PassingHandler {
public:
    explicit DoublePixelsPerDetent(coastwheel::sim::SimSettingsStore& defaults) : defaults_(defaults) {}
    coastwheel::platform::ScrollAnswer onScroll(const coastwheel::platform::Scroll&) override {
        defaults_.setFloat(20.0f, coastwheel::keys::pixelsPerDetent);
        return coastwheel::platform::ScrollAnswer::pass();
    }

private:
    coastwheel::sim::SimSettingsStore& defaults_;
};
}  // namespace

int main() {
    using namespace coastwheel;
    sim::SimSettingsStore defaults;
    defaults.setFloat(10.0f, keys::pixelsPerDetent);
    defaults.setFloat(0.0f, keys::wheelAcceleration);
    DoublePixelsPerDetent handler(defaults);
    return kernel_test::runTapUntilTerminated(defaults, {}, handler);
}
