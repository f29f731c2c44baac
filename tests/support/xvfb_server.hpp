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
    XvfbServer(const std::filesystem::path& program, const std::string& screenSize) {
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
            execl(program.c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", screenSize.c_str(), "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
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
