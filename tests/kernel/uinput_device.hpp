/*
 * Builds a virtual input device from a list of event codes and properties, and feeds it events a
 * frame at a time. The constructor declares every capability before it creates the device, since
 * the kernel fixes them at creation, then waits for the event node so that a reader can open it.
 * An owning descriptor wrapper carries the uinput handle, and the device lives until it is
 * destroyed explicitly or goes out of scope.
 */
#pragma once
// Devices made through /dev/uinput for the kernel tests: what they drive as the physical
// hardware. Root inside the kernel-test guest.

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace coastwheel::kernel_test {

using namespace std::chrono_literals;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this check, self-assignment would close the descriptor and leave -1 behind.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Descriptor 0 is valid, so only negative values count as empty.
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Input {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    friend bool operator==(const Input&, const Input&) = default;
};

/// A device made through /dev/uinput: what the test drives as the physical hardware.
class UinputDevice {
public:
    struct Shape {
        std::string name;
        std::vector<std::pair<int, int>> codes;  // type, code; {EV_REP, 0} for the kernel's key repeat
        std::vector<int> properties;
    };

    explicit UinputDevice(const Shape& shape) : fd_(::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (!fd_) throw std::runtime_error(std::string("/dev/uinput: ") + std::strerror(errno));
        std::vector<int> types;
        for (auto [type, code] : shape.codes) {
            // Each event type is enabled once, however many of its codes the shape lists.
            if (std::find(types.begin(), types.end(), type) == types.end()) {
                types.push_back(type);
                ioctl(fd_.get(), UI_SET_EVBIT, type);
            }
            // EV_REP has no codes to set: the kernel repeats held keys of such a device itself.
            if (type == EV_REP) continue;
            // Any type other than key, relative or misc is declared as an absolute axis.
            const unsigned long request = type == EV_KEY   ? UI_SET_KEYBIT
                                         : type == EV_REL ? UI_SET_RELBIT
                                         : type == EV_MSC ? UI_SET_MSCBIT
                                                          : UI_SET_ABSBIT;
            ioctl(fd_.get(), request, code);
            if (type == EV_ABS) {
                uinput_abs_setup abs{};
                abs.code = static_cast<std::uint16_t>(code);
                // The minimum stays 0 from the value-initialisation, so a maximum of 4 gives slots
                // 0 to 4, five contacts.
                abs.absinfo.maximum = code == ABS_MT_SLOT ? 4 : code == ABS_MT_TRACKING_ID ? 65535 : 4000;
                ioctl(fd_.get(), UI_ABS_SETUP, &abs);
            }
        }
        for (int prop : shape.properties) ioctl(fd_.get(), UI_SET_PROPBIT, prop);
        uinput_setup setup{};
        // The counter gives each device in this process its own product id: 0x6000, then 0x6001.
        setup.id = {BUS_USB, 0x1d50, static_cast<std::uint16_t>(0x6000 + (counter_++)), 1};
        std::snprintf(setup.name, sizeof setup.name, "%s", shape.name.c_str());
        if (ioctl(fd_.get(), UI_DEV_SETUP, &setup) < 0 || ioctl(fd_.get(), UI_DEV_CREATE) < 0) {
            throw std::runtime_error(shape.name + ": UI_DEV_CREATE: " + std::strerror(errno));
        }
        char sysname[64] = {};
        ioctl(fd_.get(), UI_GET_SYSNAME(sizeof sysname), sysname);
        const std::string dir = std::string("/sys/devices/virtual/input/") + sysname;
        // The node appears some time after creation, so this polls for about three seconds or a
        // little more; if none shows up, node() stays empty and nothing is thrown.
        for (int i = 0; i < 3000 && node_.empty(); ++i) {
            node_ = eventNodeIn(dir);
            if (node_.empty()) std::this_thread::sleep_for(1ms);
        }
    }
    ~UinputDevice() { destroy(); }

    const std::string& node() const { return node_; }
    // Closing the descriptor makes a second call return early, so the destructor does nothing
    // after an explicit destroy.
    void destroy() {
        if (!fd_) return;
        ioctl(fd_.get(), UI_DEV_DESTROY);
        fd_.reset();
    }
    // The closing SYN_REPORT makes the kernel deliver the events as one frame.
    void send(std::initializer_list<Input> events) {
        for (const Input& e : events) emit(e);
        emit({EV_SYN, SYN_REPORT, 0});
    }

    // Gives an empty string while the directory is absent or holds no event entry, which keeps the
    // constructor polling; an entry "event7" becomes "/dev/input/event7".
    static std::string eventNodeIn(const std::string& dir) {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return {};
        std::string found;
        while (dirent* entry = ::readdir(d)) {
            if (std::strncmp(entry->d_name, "event", 5) == 0) found = std::string("/dev/input/") + entry->d_name;
        }
        ::closedir(d);
        return found;
    }

private:
    void emit(const Input& e) {
        input_event event{};
        event.type = e.type;
        event.code = e.code;
        event.value = e.value;
        [[maybe_unused]] auto written = ::write(fd_.get(), &event, sizeof event);
    }

    static inline int counter_ = 0;
    Fd fd_;
    std::string node_;
};

}  // namespace coastwheel::kernel_test
