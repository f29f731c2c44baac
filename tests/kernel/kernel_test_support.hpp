#pragma once
// What the kernel tests share: checks printed one per line, programs started with their output
// in a file, and input devices found by name in sysfs.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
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

/// The event node of the input device with exactly this name now, or empty.
inline std::string nodeOfDeviceNamedNow(const std::string& name) {
    DIR* d = ::opendir("/sys/class/input");
    if (d == nullptr) return {};
    std::string found;
    while (dirent* entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, "input", 5) != 0) continue;
        const std::string dir = std::string("/sys/class/input/") + entry->d_name;
        std::ifstream file(dir + "/name");
        std::string line;
        std::getline(file, line);
        if (line == name) found = UinputDevice::eventNodeIn(dir);
    }
    ::closedir(d);
    return found;
}

/// The same, waiting up to `patience` for it to appear.
inline std::string nodeOfDeviceNamed(const std::string& name, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
        std::string found = nodeOfDeviceNamedNow(name);
        if (!found.empty()) return found;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

/// The event node of a Coastwheel mirror of the device with this name now, or empty: a mirror
/// has its device's name, and a phys that starts with "coastwheel/".
inline std::string nodeOfMirrorOfNow(const std::string& name) {
    DIR* d = ::opendir("/sys/class/input");
    if (d == nullptr) return {};
    std::string found;
    while (dirent* entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, "input", 5) != 0) continue;
        const std::string dir = std::string("/sys/class/input/") + entry->d_name;
        std::ifstream nameFile(dir + "/name");
        std::ifstream physFile(dir + "/phys");
        std::string line;
        std::string phys;
        std::getline(nameFile, line);
        std::getline(physFile, phys);
        if (line == name && phys.starts_with("coastwheel/")) found = UinputDevice::eventNodeIn(dir);
    }
    ::closedir(d);
    return found;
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
