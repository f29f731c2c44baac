#pragma once
// How a notification center sees a bus at a socket file (unix:path=...) come back without asking
// for it on a timer: the file's folder watched with inotify, and the few tries after the file is
// made, since a bus daemon makes its socket before it accepts on it. No loop of its own: each
// center watches the descriptor on its own loop (an EpollRunLoop, a QSocketNotifier).

#include <chrono>
#include <filesystem>
#include <optional>

namespace coastwheel::linux_platform {

class BusSocketWatch {
public:
    /// What the events read at once tell.
    struct Changes {
        /// The socket file was made, moved in, or had its attributes changed.
        bool socketMade = false;
        /// The folder went (or its file system was unmounted): nothing is watched any more.
        bool folderGone = false;
    };

    /// Watches the folder of `socketFile` (an absolute path); nullopt when that cannot be (no
    /// such folder, no inotify instance or watch left).
    static std::optional<BusSocketWatch> open(const std::filesystem::path& socketFile);

    BusSocketWatch(BusSocketWatch&& other) noexcept;
    BusSocketWatch& operator=(BusSocketWatch&& other) noexcept;
    BusSocketWatch(const BusSocketWatch&) = delete;
    BusSocketWatch& operator=(const BusSocketWatch&) = delete;
    ~BusSocketWatch();

    /// The inotify descriptor (non-blocking, close-on-exec): readable when take() has news.
    /// Stop watching it before the watch goes.
    int fd() const { return fd_; }
    /// Reads every event waiting, without blocking.
    Changes take();
    /// Whether the socket file is there now: a bus that came back before the watch began, or
    /// the file of a bus that crashed.
    bool socketExists() const;

private:
    BusSocketWatch(int fd, std::filesystem::path socketFile);

    int fd_ = -1;
    std::filesystem::path socketFile_;
};

/// The tries after the socket file is made: the first at once, then after 50 ms, 100 ms, ...
/// (each wait twice the last), six in all, before the next creation is waited for.
class AttemptsAfterCreation {
public:
    static constexpr int kAttempts = 6;
    static constexpr std::chrono::milliseconds kFirstDelay{50};

    /// Begins a new series; its first try is the caller's, now.
    void restart();
    /// The wait before the next try of the series; nullopt once the series is used up.
    std::optional<std::chrono::milliseconds> next();

private:
    int left_ = 0;
    std::chrono::milliseconds delay_{};
};

}  // namespace coastwheel::linux_platform
