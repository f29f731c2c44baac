#pragma once
// A program started by a test with an environment of the test's own, its output in files; killed
// when the object goes, if it still runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace coastwheel::testing {

struct Launch {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    /// The whole environment besides PATH, XDG_CONFIG_HOME, TMPDIR and the sanitizers' options: no
    /// display or bus of the caller's reaches the program.
    std::vector<std::string> environment;
    /// stdin: this file, else a pipe the test holds.
    std::optional<std::filesystem::path> input;
    std::filesystem::path output;
    std::filesystem::path errors;
};

/// A started program; killed when the object goes, if it still runs.
class Child {
public:
    Child(const Launch& launch, const std::filesystem::path& configHome) {
        int in[2] = {-1, -1};
        if (!launch.input && ::pipe2(in, O_CLOEXEC) != 0) return;
        std::vector<std::string> argumentStrings{launch.executable.string()};
        argumentStrings.insert(argumentStrings.end(), launch.arguments.begin(), launch.arguments.end());
        // TMPDIR in the test's own folder: what the program leaves there (Qt's runtime folder,
        // made when XDG_RUNTIME_DIR is unset) goes with the folder.
        std::vector<std::string> environmentStrings{"PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=" + configHome.string(),
                                                    "TMPDIR=" + configHome.string()};
        environmentStrings.insert(environmentStrings.end(), launch.environment.begin(), launch.environment.end());
        // A sanitizer build's options (suppressions, halt on error) hold for the program too,
        // unless the launch gives its own.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const std::string prefix = std::string(name) + "=";
            const bool given = std::any_of(launch.environment.begin(), launch.environment.end(),
                                           [&prefix](const std::string& one) { return one.starts_with(prefix); });
            if (const char* value = std::getenv(name); value != nullptr && !given) environmentStrings.push_back(prefix + value);
        }
        std::vector<char*> argv;
        for (auto& one : argumentStrings) argv.push_back(one.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& one : environmentStrings) envp.push_back(one.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Never outlives the test, and never holds the test runner's output open.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int input = launch.input ? ::open(launch.input->c_str(), O_RDONLY) : in[0];
            const int output = ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errors = ::open(launch.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (input < 0 || output < 0 || errors < 0) ::_exit(127);
            ::dup2(input, 0);
            ::dup2(output, 1);
            ::dup2(errors, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (!launch.input) {
            ::close(in[0]);
            stdin_ = in[1];
        }
    }
    ~Child() {
        closeInput();
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool write(const std::string& bytes) const { return ::write(stdin_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    /// The wait status once it ended, or nullopt when it still runs after `patience`.
    std::optional<int> exitWithin(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            else if (std::chrono::steady_clock::now() > deadline) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

    /// Waits until `ready` holds (polled), at most `patience`; false when it did not.
    template <class Condition>
    bool waitUntil(Condition ready, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline || exitWithin(std::chrono::milliseconds(0))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::size_t threads() const {
        std::error_code error;
        const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid_) + "/task", error);
        return error ? 0 : static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> status_;
};

inline int exitCode(const std::optional<int>& status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace coastwheel::testing
