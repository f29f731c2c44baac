/*
 * Creates, feeds and removes one uinput wheel device. create() describes it to libevdev and keeps
 * the resulting handle and descriptor, emit() turns pixel deltas into a frame of events for that
 * handle, and destroy() releases both. The encoder persists from one emit() to the next and starts
 * afresh with each new device.
 */
#include "platform/linux/input/scroll_device.hpp"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/input/uinput_mirror.hpp"

namespace coastwheel::linux_platform {

void ScrollDevice::Destroy::operator()(libevdev_uinput* device) const { libevdev_uinput_destroy(device); }

ScrollDevice::ScrollDevice() = default;
ScrollDevice::~ScrollDevice() { destroy(); }

int ScrollDevice::create() {
    if (device_) return 0;
    libevdev* shape = libevdev_new();
    if (shape == nullptr) return -ENOMEM;
    libevdev_set_name(shape, std::string(kScrollDeviceName).c_str());
    libevdev_set_phys(shape, std::string(kScrollDevicePhys).c_str());
    libevdev_set_id_bustype(shape, BUS_VIRTUAL);
    for (const int code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        libevdev_enable_event_code(shape, EV_REL, static_cast<unsigned>(code), nullptr);
    libevdev_enable_event_code(shape, EV_KEY, BTN_LEFT, nullptr);
    int status = 0;
    libevdev_uinput* made = createUinputWithPhys(shape, fd_, status);
    // The description is needed only while the device is made, so it is freed before the result is
    // checked, on success and failure alike.
    libevdev_free(shape);
    if (made == nullptr) return status;
    device_.reset(made);
    encoder_ = WheelEncoder{};
    return 0;
}

void ScrollDevice::destroy() {
    // The device goes before its descriptor is closed, because libevdev removes it through that
    // descriptor.
    device_.reset();
    // Made on a descriptor of its own (createUinputWithPhys), which libevdev leaves open.
    if (fd_ >= 0) ::close(fd_);
    // Lets destroy() run again, as the destructor does, without closing a number since reused.
    fd_ = -1;
}

int ScrollDevice::emit(double axis1Pixels, double axis2Pixels, float pixelsPerDetent, const Writer& write) {
    if (!device_) return 0;
    std::vector<RecordedEvent> frame;
    encoder_.encode(axis1Pixels, axis2Pixels, pixelsPerDetent, frame);
    // Checked before SYN_REPORT is added, so no empty frame is sent.
    if (frame.empty()) return 0;
    frame.push_back({0, EV_SYN, SYN_REPORT, 0});
    for (const RecordedEvent& event : frame) {
        const int status = write ? write(device_.get(), event.type, event.code, event.value)
                                 : libevdev_uinput_write_event(device_.get(), event.type, event.code, event.value);
        if (status < 0) return status;
    }
    return 0;
}

}  // namespace coastwheel::linux_platform
