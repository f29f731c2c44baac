// A device that claims to be a Coastwheel mirror, as anyone who may write /dev/uinput can make
// one (mirror_identity_trial.sh runs it as a user without other rights): the name, ids and
// capabilities of a real input device, read from its sysfs folder, shaped as a mirror of it is
// (no key repeat, both codes of a wheel axis), under the phys given. Writes "forged NODE" and
// "ready" to the file named on the command line and keeps the device until stdin ends.

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/input/sysfs_device.hpp"
#include "uinput_device.hpp"

namespace {

namespace fs = std::filesystem;
using coastwheel::linux_platform::parseCapabilityBitmap;
using coastwheel::linux_platform::sysfsHex;
using coastwheel::linux_platform::sysfsText;

std::vector<int> codesOf(const fs::path& file) { return parseCapabilityBitmap(sysfsText(file).value_or("")); }

bool has(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

void setAll(int fd, unsigned long request, const std::vector<int>& codes) {
    for (const int code : codes) ::ioctl(fd, request, code);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: forged_mirror /sys/class/input/inputN PHYS NODES_FILE < COMMANDS\n";
        return 2;
    }
    const fs::path source = argv[1];
    const coastwheel::kernel_test::Fd fd(::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        std::cerr << "forged_mirror: /dev/uinput: " << std::strerror(errno) << '\n';
        return 1;
    }
    const fs::path caps = source / "capabilities";
    for (const int type : codesOf(caps / "ev")) {
        if (type != EV_REP && type != EV_FF) ::ioctl(fd.get(), UI_SET_EVBIT, type);
    }
    setAll(fd.get(), UI_SET_KEYBIT, codesOf(caps / "key"));
    std::vector<int> rel = codesOf(caps / "rel");
    if (has(rel, REL_WHEEL) || has(rel, REL_WHEEL_HI_RES)) rel.insert(rel.end(), {REL_WHEEL, REL_WHEEL_HI_RES});
    if (has(rel, REL_HWHEEL) || has(rel, REL_HWHEEL_HI_RES)) rel.insert(rel.end(), {REL_HWHEEL, REL_HWHEEL_HI_RES});
    setAll(fd.get(), UI_SET_RELBIT, rel);
    setAll(fd.get(), UI_SET_MSCBIT, codesOf(caps / "msc"));
    setAll(fd.get(), UI_SET_LEDBIT, codesOf(caps / "led"));
    setAll(fd.get(), UI_SET_SWBIT, codesOf(caps / "sw"));
    setAll(fd.get(), UI_SET_SNDBIT, codesOf(caps / "snd"));
    for (const int code : codesOf(caps / "abs")) {
        uinput_abs_setup abs{};
        abs.code = static_cast<std::uint16_t>(code);
        abs.absinfo.maximum = 4000;
        ::ioctl(fd.get(), UI_SET_ABSBIT, code);
        ::ioctl(fd.get(), UI_ABS_SETUP, &abs);
    }
    setAll(fd.get(), UI_SET_PROPBIT, codesOf(source / "properties"));

    uinput_setup setup{};
    setup.id.bustype = static_cast<std::uint16_t>(sysfsHex(source / "id/bustype").value_or(0));
    setup.id.vendor = static_cast<std::uint16_t>(sysfsHex(source / "id/vendor").value_or(0));
    setup.id.product = static_cast<std::uint16_t>(sysfsHex(source / "id/product").value_or(0));
    setup.id.version = static_cast<std::uint16_t>(sysfsHex(source / "id/version").value_or(0));
    std::snprintf(setup.name, sizeof setup.name, "%s", sysfsText(source / "name").value_or("").c_str());
    if (::ioctl(fd.get(), UI_SET_PHYS, argv[2]) < 0 || ::ioctl(fd.get(), UI_DEV_SETUP, &setup) < 0 ||
        ::ioctl(fd.get(), UI_DEV_CREATE) < 0) {
        std::cerr << "forged_mirror: UI_DEV_CREATE: " << std::strerror(errno) << '\n';
        return 1;
    }
    char sysname[64] = {};
    ::ioctl(fd.get(), UI_GET_SYSNAME(sizeof sysname), sysname);
    const std::string dir = std::string("/sys/devices/virtual/input/") + sysname;
    std::string node;
    for (int i = 0; i < 3000 && node.empty(); ++i) {
        node = coastwheel::kernel_test::UinputDevice::eventNodeIn(dir);
        if (node.empty()) ::usleep(1000);
    }
    {
        std::ofstream nodes(argv[3]);
        nodes << "forged " << node << "\nready\n";
    }
    for (std::string line; std::getline(std::cin, line);) {
    }
    ::ioctl(fd.get(), UI_DEV_DESTROY);
    return 0;
}
