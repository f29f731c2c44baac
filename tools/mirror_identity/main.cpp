// coastwheel-mirror-identity: run by udevd for a Coastwheel mirror (81-coastwheel-mirror.rules,
// IMPORT{program}), given the mirror's event device as a sysfs path. Prints the udev
// properties the mirror takes from the device it mirrors (mirror_identity.hpp) and nothing
// when it mirrors no device that is still there. It reads sysfs and udev's database only.

#include <libudev.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/input/mirror_identity.hpp"

namespace {

namespace fs = std::filesystem;
using coastwheel::linux_platform::UdevProperties;

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

UdevProperties propertiesOf(const fs::path& eventDevice) {
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) return {};
    std::unique_ptr<udev_device, UdevUnref> device(udev_device_new_from_syspath(context.get(), eventDevice.c_str()));
    if (!device) return {};
    UdevProperties properties;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device.get())) {
        const char* value = udev_list_entry_get_value(entry);
        properties.emplace_back(udev_list_entry_get_name(entry), value != nullptr ? value : "");
    }
    return properties;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view kVirtualInput = "/sys/devices/virtual/input/";
    if (argc != 2 || !std::string_view(argv[1]).starts_with(kVirtualInput)) {
        std::fprintf(stderr,
                     "usage: coastwheel-mirror-identity /sys/devices/virtual/input/inputN/eventM\n"
                     "Run by udev for a Coastwheel mirror (81-coastwheel-mirror.rules passes %%S%%p); it prints "
                     "the udev properties the mirror takes from the device it mirrors.\n");
        return 2;
    }
    const auto device = coastwheel::linux_platform::findMirroredDevice("/sys", argv[1]);
    if (!device) return 0;
    const std::string lines =
        coastwheel::linux_platform::importLines(coastwheel::linux_platform::mirrorIdentity(propertiesOf(*device)));
    std::fputs(lines.c_str(), stdout);
    return 0;
}
