#pragma once
// What the kernel tests share: checks printed one per line, programs started with their output
// in a file and stopped, input devices found by name in sysfs, their nodes opened and read a
// frame at a time.

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "uinput_device.hpp"

extern char** environ;

namespace coastwheel::kernel_test {

class Checks {
public:
    void check(const std::string& name, bool ok, const std::string& detail = {}) {
        if (ok) {
            ++passed_;
            std::cout << "PASS " << name << '\n';
        } else {
            ++failed_;
            std::cout << "FAIL " << name << (detail.empty() ? "" : ": " + detail) << '\n';
        }
        std::cout.flush();
    }
    int finish() const {
        std::cout << passed_ << " passed, " << failed_ << " failed\n";
        return failed_ == 0 ? 0 : 1;
    }

private:
    int passed_ = 0;
    int failed_ = 0;
};

/// Starts the program with its standard error (and standard output too, with `alsoStdout`) in `log`.
inline pid_t spawnLogged(const std::string& program, std::vector<std::string> arguments, const std::string& log,
                         bool alsoStdout = false) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (alsoStdout) posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("posix_spawn " + program + ": " + std::strerror(error));
    return pid;
}

inline std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

/// Stops the program with SIGTERM, and with SIGKILL when it has not ended within `patience`.
inline void stopProgram(pid_t pid, std::chrono::milliseconds patience = 5s) {
    ::kill(pid, SIGTERM);
    if (waitForExit(pid, patience)) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

inline std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

inline std::string firstLineOf(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

/// The event node of the input device with exactly this name whose phys starts with
/// `physPrefix` now, or empty.
inline std::string nodeOfDeviceNow(const std::string& name, const std::string& physPrefix) {
    DIR* d = ::opendir("/sys/class/input");
    if (d == nullptr) return {};
    std::string found;
    while (dirent* entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, "input", 5) != 0) continue;
        const std::string dir = std::string("/sys/class/input/") + entry->d_name;
        if (firstLineOf(dir + "/name") != name || !firstLineOf(dir + "/phys").starts_with(physPrefix)) continue;
        const std::string node = UinputDevice::eventNodeIn(dir);
        if (!node.empty()) found = node;
    }
    ::closedir(d);
    return found;
}

/// The same, waiting up to `patience` for it to appear.
inline std::string nodeOfDevice(const std::string& name, const std::string& physPrefix,
                                std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
        std::string found = nodeOfDeviceNow(name, physPrefix);
        if (!found.empty()) return found;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

/// The event node of the input device with exactly this name, whatever its phys.
inline std::string nodeOfDeviceNamedNow(const std::string& name) { return nodeOfDeviceNow(name, ""); }
inline std::string nodeOfDeviceNamed(const std::string& name, std::chrono::milliseconds patience) {
    return nodeOfDevice(name, "", patience);
}

/// The event node of a Coastwheel mirror of the device with this name: a mirror has its
/// device's name, and a phys that starts with "coastwheel/".
inline std::string nodeOfMirrorOfNow(const std::string& name) { return nodeOfDeviceNow(name, "coastwheel/"); }
inline std::string nodeOfMirrorOf(const std::string& name, std::chrono::milliseconds patience) {
    return nodeOfDevice(name, "coastwheel/", patience);
}

/// The node opened for reading, non-blocking; tried for up to 2 s while udev may still be
/// giving it its permissions. Empty when it could not be opened.
inline Fd openNode(const std::string& node) {
    for (int i = 0; i < 2000; ++i) {
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return Fd(fd);
        std::this_thread::sleep_for(1ms);
    }
    return Fd();
}

/// Whether the device of the fd declares the event (EVIOCGBIT).
inline bool advertises(int fd, int type, int code) {
    unsigned long bits[(KEY_MAX + 1) / (8 * sizeof(unsigned long)) + 1] = {};
    if (ioctl(fd, EVIOCGBIT(type, sizeof bits), bits) < 0) return false;
    const auto bit = static_cast<std::size_t>(code);
    return ((bits[bit / (8 * sizeof(unsigned long))] >> (bit % (8 * sizeof(unsigned long)))) & 1UL) != 0;
}

/// One frame read from a node: its events up to the SYN_REPORT, and when the report was read.
struct Frame {
    std::chrono::steady_clock::time_point at;
    std::vector<Input> events;  // without the SYN_REPORT
    /// The value of the frame's first event of this type and code.
    std::optional<std::int32_t> value(std::uint16_t type, std::uint16_t code) const {
        for (const Input& e : events) {
            if (e.type == type && e.code == code) return e.value;
        }
        return std::nullopt;
    }
    /// The values of all its events of this type and code, added up.
    std::int64_t sum(std::uint16_t type, std::uint16_t code) const {
        std::int64_t total = 0;
        for (const Input& e : events) {
            if (e.type == type && e.code == code) total += e.value;
        }
        return total;
    }
};

inline double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/// Frames read from the node until `quiet` passes without an event or `limit` passes in all.
/// Sets `gone` when the device disappeared (ENODEV).
inline std::vector<Frame> readFrames(int fd, std::chrono::milliseconds quiet, std::chrono::milliseconds limit,
                                     bool* gone = nullptr) {
    using Clock = std::chrono::steady_clock;
    std::vector<Frame> frames;
    std::vector<Input> pending;
    const auto start = Clock::now();
    auto lastEvent = Clock::now();
    while (Clock::now() - start < limit && Clock::now() - lastEvent < quiet) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5);
        input_event event{};
        for (;;) {
            const ssize_t got = ::read(fd, &event, sizeof event);
            if (got != static_cast<ssize_t>(sizeof event)) {
                if (got < 0 && errno == ENODEV) {
                    if (gone != nullptr) *gone = true;
                    return frames;
                }
                break;
            }
            lastEvent = Clock::now();
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                frames.push_back({lastEvent, pending});
                pending.clear();
            } else {
                pending.push_back({event.type, event.code, event.value});
            }
        }
    }
    return frames;
}

/// Whether the device of this name is gone, or goes within `patience`.
inline bool deviceGoneWithin(const std::string& name, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!nodeOfDeviceNamedNow(name).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace coastwheel::kernel_test
