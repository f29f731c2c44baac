/*
 * Watches a socket file's folder with inotify and paces the connection attempts that follow its
 * creation. The watch only reports that something happened to the file; the caller decides when to
 * connect, taking its waits from the attempt series. The descriptor has one owner at a time and is
 * closed with it.
 */
#include "platform/linux/session/bus_socket_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <string>
#include <system_error>
#include <utility>

namespace coastwheel::linux_platform {

std::optional<BusSocketWatch> BusSocketWatch::open(const std::filesystem::path& socketFile) {
    // Both parts are needed: the folder is what gets watched, and the file name picks out its
    // events.
    if (!socketFile.has_filename() || !socketFile.has_parent_path()) return std::nullopt;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // A socket is made by bind() (IN_CREATE) or may be renamed into place (IN_MOVED_TO);
    // IN_ATTRIB sees a daemon that makes it accessible only after binding.
    if (::inotify_add_watch(fd, socketFile.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    return BusSocketWatch(fd, socketFile);
}

BusSocketWatch::BusSocketWatch(int fd, std::filesystem::path socketFile) : fd_(fd), socketFile_(std::move(socketFile)) {}

// The source is left with -1, so its destructor closes nothing and its take() reports no changes.
BusSocketWatch::BusSocketWatch(BusSocketWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), socketFile_(std::move(other.socketFile_)) {}

BusSocketWatch& BusSocketWatch::operator=(BusSocketWatch&& other) noexcept {
    if (this == &other) return *this;
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    socketFile_ = std::move(other.socketFile_);
    return *this;
}

BusSocketWatch::~BusSocketWatch() {
    if (fd_ >= 0) ::close(fd_);
}

BusSocketWatch::Changes BusSocketWatch::take() {
    Changes changes;
    if (fd_ < 0) return changes;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    const std::string name = socketFile_.filename().string();
    for (;;) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        // With nothing waiting, the non-blocking read gives -1 and ends the loop.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Events about the folder itself carry no name (len 0). Names are padded with null
            // bytes, so they are compared as C strings.
            if (event->len > 0 && name == event->name) changes.socketMade = true;
            if ((event->mask & IN_IGNORED) != 0) changes.folderGone = true;
            // Events vary in size: the 16-byte header plus len, so a len of 16 moves on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changes;
}

// A failed lookup counts as no socket and does not throw.
bool BusSocketWatch::socketExists() const {
    std::error_code ignored;
    return std::filesystem::exists(socketFile_, ignored);
}

void AttemptsAfterCreation::restart() {
    // One try is already spent on the caller's immediate attempt, which leaves five waits.
    left_ = kAttempts - 1;
    delay_ = kFirstDelay;
}

// Gives 50, 100, 200, 400 and 800 ms, then nullopt; also nullopt before the first restart().
std::optional<std::chrono::milliseconds> AttemptsAfterCreation::next() {
    if (left_ <= 0) return std::nullopt;
    --left_;
    const std::chrono::milliseconds delay = delay_;
    delay_ *= 2;
    return delay;
}

}  // namespace coastwheel::linux_platform
