// Runs the evdev tap with mirrors whose wheel writes fail, for the kernel test: the tap must
// give such a device back so the desktop gets it untouched. Passes every event unchanged;
// SIGTERM ends it. Messages go to stderr.

#include <linux/input.h>

#include <cerrno>

#include "platform/sim/sim_platform.hpp"
#include "tap_driver.hpp"

namespace {
class PassUnchanged final : public coastwheel::kernel_test::PassingHandler {};
}  // namespace

int main() {
    using namespace coastwheel;
    sim::SimSettingsStore defaults;
    linux_platform::EvdevTapOptions options;
    options.writeToMirror = [](libevdev_uinput*, unsigned type, unsigned code, int) {
        const bool wheel = type == EV_REL && (code == REL_WHEEL || code == REL_WHEEL_HI_RES);
        return wheel ? -EIO : 0;
    };
    PassUnchanged handler;
    return kernel_test::runTapUntilTerminated(defaults, std::move(options), handler);
}
