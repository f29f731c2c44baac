/*
 * Creates a virtual input device that declares what a source device declares, apart from key
 * repeat and with both wheel codes for each scroll axis the source has. mirrorTemplate() builds
 * the description in memory, createUinputWithPhys() makes a kernel device from it, and
 * UinputMirror::create() joins the two and looks up the new device's sysfs path. The resulting
 * mirror holds the uinput device and its descriptor until it is destroyed. Failures come back as
 * null with a negative errno value in `error`.
 */
#include "platform/linux/input/uinput_mirror.hpp"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/linux/input/device_selection.hpp"

namespace coastwheel::linux_platform {

namespace {

// Constructing a std::string from a null pointer is undefined, so a missing name or phys becomes
// an empty string.
std::string text(const char* value) { return value != nullptr ? value : ""; }

void copyCodes(const libevdev* source, libevdev* copy) {
    for (unsigned type = 0; type < EV_CNT; ++type) {
        // The kernel's own repeat on the mirror would double the device's (see the header).
        if (type == EV_REP || libevdev_has_event_type(source, type) == 0) continue;
        libevdev_enable_event_type(copy, type);
        const int last = libevdev_event_type_get_max(type);
        for (int code = 0; code <= last; ++code) {
            const auto c = static_cast<unsigned>(code);
            if (libevdev_has_event_code(source, type, c) == 0) continue;
            // libevdev refuses an EV_ABS code without its axis data (range, fuzz, resolution); the
            // other types copied here take none.
            libevdev_enable_event_code(copy, type, c, type == EV_ABS ? libevdev_get_abs_info(source, c) : nullptr);
        }
    }
    for (unsigned prop = 0; prop < INPUT_PROP_CNT; ++prop) {
        if (libevdev_has_property(source, prop) != 0) libevdev_enable_property(copy, prop);
    }
}

/// The encoder writes both codes of an axis, so the mirror declares both.
void declareBothWheelCodes(const libevdev* source, libevdev* copy, unsigned low, unsigned high) {
    // An axis with neither code stays undeclared, so a mouse without a horizontal wheel does not
    // gain one.
    if (libevdev_has_event_code(source, EV_REL, low) == 0 && libevdev_has_event_code(source, EV_REL, high) == 0) return;
    libevdev_enable_event_code(copy, EV_REL, low, nullptr);
    libevdev_enable_event_code(copy, EV_REL, high, nullptr);
}

}  // namespace

void EvdevDeleter::operator()(libevdev* device) const { libevdev_free(device); }

EvdevDescription mirrorTemplate(const libevdev* source) {
    EvdevDescription copy(libevdev_new());
    if (!copy) return nullptr;
    libevdev_set_name(copy.get(), mirrorName(text(libevdev_get_name(source))).c_str());
    libevdev_set_phys(copy.get(), mirrorPhys(text(libevdev_get_phys(source))).c_str());
    libevdev_set_id_bustype(copy.get(), libevdev_get_id_bustype(source));
    libevdev_set_id_vendor(copy.get(), libevdev_get_id_vendor(source));
    libevdev_set_id_product(copy.get(), libevdev_get_id_product(source));
    libevdev_set_id_version(copy.get(), libevdev_get_id_version(source));
    copyCodes(source, copy.get());
    declareBothWheelCodes(source, copy.get(), REL_WHEEL, REL_WHEEL_HI_RES);
    declareBothWheelCodes(source, copy.get(), REL_HWHEEL, REL_HWHEEL_HI_RES);
    return copy;
}

// On success the caller owns both the returned device and `fd`, and must keep `fd` open as long as
// the device lives. On failure `fd` is -1 and nothing is left to release.
libevdev_uinput* createUinputWithPhys(const libevdev* shape, int& fd, int& error) {
    fd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = -errno;
        return nullptr;
    }
    libevdev_uinput* uinput = nullptr;
    const char* phys = libevdev_get_phys(shape);
    // The kernel accepts a phys only before the device is created. That is why the descriptor is
    // opened here: in its managed mode libevdev opens and creates in one call, leaving no room for
    // this step.
    if (phys != nullptr && ::ioctl(fd, UI_SET_PHYS, phys) < 0) {
        error = -errno;
    } else {
        error = libevdev_uinput_create_from_device(shape, fd, &uinput);
    }
    if (error < 0) {
        ::close(fd);
        // `error` already holds the cause, so close() may change errno without losing it.
        fd = -1;
        return nullptr;
    }
    error = 0;
    return uinput;
}

std::unique_ptr<UinputMirror> UinputMirror::create(const libevdev* source, int& error) {
    const EvdevDescription copy = mirrorTemplate(source);
    if (!copy) {
        error = -ENOMEM;
        return nullptr;
    }
    int fd = -1;
    libevdev_uinput* uinput = createUinputWithPhys(copy.get(), fd, error);
    if (uinput == nullptr) return nullptr;
    char sysname[64] = {};
    std::string syspath;
    // The ioctl gets one byte less than the zeroed buffer, so the name stays terminated. A name of
    // "input12" gives /sys/devices/virtual/input/input12; if the query fails, the path stays empty
    // and the mirror is still returned.
    if (::ioctl(fd, UI_GET_SYSNAME(sizeof sysname - 1), sysname) >= 0) {
        syspath = std::string("/sys/devices/virtual/input/") + sysname;
    }
    return std::unique_ptr<UinputMirror>(new UinputMirror(fd, uinput, std::move(syspath)));
}

// The order matters: destroying the device still uses the descriptor, so closing comes last.
UinputMirror::~UinputMirror() {
    // Not opened managed: libevdev destroys the device and leaves the descriptor to us.
    libevdev_uinput_destroy(uinput_);
    ::close(fd_);
}

}  // namespace coastwheel::linux_platform
