#pragma once
// An Xvfb server of the test's own, on a display number it picks itself (-displayfd), stopped
// when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace coastwheel::testing {

/// The Xvfb program found in PATH; nullopt when it is not installed.
inline std::optional<std::filesystem::path> findXvfb() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / "Xvfb";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

class XvfbServer {
public:
    /// Starts the server with one screen of that size; display() is empty when it did not come
    /// up within five seconds.
    XvfbServer(const std::filesystem::path& program, const std::string& screenSize)
        : XvfbServer(program, std::vector<std::string>{screenSize}) {}
    /// One X screen of each size (":N.0", ":N.1" …).
    XvfbServer(const std::filesystem::path& program, const std::vector<std::string>& screenSizes) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Xvfb must not outlive a test that crashes.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(ready[1], 3);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 1);
            dup2(devNull, 2);
            std::vector<std::string> arguments{"Xvfb", "-displayfd", "3"};
            for (std::size_t i = 0; i < screenSizes.size(); ++i) {
                arguments.push_back("-screen");
                arguments.push_back(std::to_string(i));
                arguments.push_back(screenSizes[i]);
            }
            for (const char* tail : {"-nolisten", "tcp", "-noreset"}) arguments.emplace_back(tail);
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        pollfd readable{ready[0], POLLIN, 0};
        char digit = 0;
        // Xvfb writes the display number and a newline once it accepts clients.
        while (poll(&readable, 1, 5000) > 0 && read(ready[0], &digit, 1) == 1 && digit != '\n') number += digit;
        close(ready[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XvfbServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace coastwheel::testing
