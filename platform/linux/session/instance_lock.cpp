/*
 * Lets one process per application id and folder run as the first, and lets a later start ask it
 * to come forward. claim() tries a lock on a ".running" file: the winner keeps it open and listens
 * on a ".socket" beside it, while a loser connects there and waits for one byte. The lock alone
 * decides who is first, so a holder whose socket could not be made still counts. The holder has to
 * call acceptRequest() for a waiting start to get its byte. On destruction the socket goes before
 * the lock, so a successor's socket is not the one removed.
 */
#include "platform/linux/session/instance_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/linux/private_folders.hpp"
#include "platform/linux/session/peer_credentials.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

constexpr char kAnswer = '!';

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 bytes pass and 108 do
    // not.
    if (text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Reads errno, so it must come before any call that could change it.
std::string lastError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

fs::path instanceLockFolder(const char* runtimeDir, const fs::path& configHome) {
    // Only an absolute path is taken: "/run/user/1000" gives "/run/user/1000/coastwheel", while
    // null, empty or relative values fall back to the configuration folder.
    if (runtimeDir != nullptr && *runtimeDir == '/') return fs::path(runtimeDir) / "coastwheel";
    return configHome / "coastwheel";
}

InstanceLock::InstanceLock(fs::path folder, std::string applicationId, std::chrono::milliseconds patience)
    : folder_(std::move(folder)), applicationId_(std::move(applicationId)), patience_(patience) {}

InstanceLock::~InstanceLock() {
    if (listener_ >= 0) {
        ::close(listener_);
        // Only the holder removes the socket, so a second start never takes the first's away.
        std::error_code ignored;
        fs::remove(socketPath_, ignored);
    }
    // Closing gives up the lock. The ".running" file stays on disk, which is harmless because its
    // existence alone means nothing.
    if (lock_ >= 0) ::close(lock_);
}

namespace {

/// Connects to the holder's socket. The holder makes it right after it has taken the lock, so a
/// start that finds the lock taken at the same moment may find no socket yet, or one not yet
/// listening: it tries again until `patience` is up.
bool connectWithin(int peer, const sockaddr_un& address, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        // Other errors will not pass by waiting, so they end the loop at once. The deadline is
        // checked after an attempt, so even zero patience gets one try. errno is left for claim()
        // to report.
        if ((errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// Not to be called again on an object that got Claim::first: the open below would overwrite the
// descriptor that holds the lock.
InstanceLock::Claim InstanceLock::claim(std::string& problem) {
    if (const std::string why = makePrivateFolders(folder_); !why.empty()) {
        problem = "the folder " + folder_.string() + " cannot be made (" + why + ")";
        return Claim::unavailable;
    }
    const uid_t user = ::geteuid();
    if (std::string why = trustPrivateFolder(folder_, user); !why.empty()) {
        problem = std::move(why);
        return Claim::untrusted;
    }
    // Not ".lock": the settings store locks that name beside its file, and this folder may be
    // the settings folder.
    const fs::path lockPath = folder_ / (applicationId_ + ".running");
    // O_CLOEXEC matters for the lock itself: a program started from here would otherwise inherit
    // the descriptor and keep the lock after this process ends. O_NOFOLLOW makes a symbolic link
    // fail.
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (lock_ < 0) {
        problem = lastError(lockPath.string() + " cannot be opened");
        return Claim::unavailable;
    }
    struct stat lockFile {};
    // Checks the opened descriptor rather than the path, so the file checked is the file locked.
    if (::fstat(lock_, &lockFile) != 0 || !S_ISREG(lockFile.st_mode) || lockFile.st_uid != user) {
        problem = "the lock " + lockPath.string() + " is not a file of this user's";
        ::close(lock_);
        lock_ = -1;
        return Claim::untrusted;
    }
    makePrivateFile(lock_);
    socketPath_ = folder_ / (applicationId_ + ".socket");
    const auto address = socketAddress(socketPath_);
    // The kernel drops this lock when its holder ends, even by a crash, so no stale lock needs
    // clearing.
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
        // The holder's pid, for a second start to name; should it not be written, only the pid is
        // missing and the lock holds all the same.
        const std::string pid = std::to_string(::getpid()) + "\n";
        // Emptied first, so that a shorter pid leaves no digits of a longer one behind it.
        [[maybe_unused]] const bool named = ::ftruncate(lock_, 0) == 0 &&
            ::pwrite(lock_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
        if (!address) return Claim::first;
        // A socket left by a process that ended is ours to replace: we hold the lock now.
        ::unlink(socketPath_.c_str());
        // Non-blocking, so that acceptRequest() returns at once when nobody is waiting.
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // bind() creates the socket file with the umask applied, so this keeps group and others
        // out from the start. The umask belongs to the whole process and is put back right after.
        const mode_t previous = ::umask(0077);
        const bool listening = listener_ >= 0 &&
                               ::bind(listener_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                               ::listen(listener_, 4) == 0;
        ::umask(previous);
        if (!listening && listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        return Claim::first;
    }
    if (errno != EWOULDBLOCK) {
        problem = lastError(lockPath.string() + " cannot be locked");
        ::close(lock_);
        lock_ = -1;
        return Claim::unavailable;
    }
    ::close(lock_);
    lock_ = -1;
    if (!address) {
        problem = "it cannot be asked to come forward: the path " + socketPath_.string() + " is too long for a socket";
        return Claim::runningNotAnswering;
    }
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) {
        problem = lastError("a socket cannot be made");
        return Claim::runningNotAnswering;
    }
    char answer = 0;
    bool answered = false;
    if (connectWithin(peer, *address, patience_)) {
        const std::optional<uid_t> answering = socketPeerUser(peer);
        // An empty optional also differs from `user`, so a peer whose uid cannot be told is turned
        // down as well.
        if (answering != user) {
            ::close(peer);
            problem = "the process listening on " + socketPath_.string() + " is not this user's (" +
                      (answering ? "uid " + std::to_string(*answering) : std::string("its user cannot be told")) + ")";
            return Claim::untrusted;
        }
        pollfd readable{peer, POLLIN, 0};
        // This wait has its own full patience, after the one for connecting. A peer that closes
        // without a byte makes read() return 0, which counts as no answer.
        answered = ::poll(&readable, 1, static_cast<int>(patience_.count())) > 0 && ::read(peer, &answer, 1) == 1 &&
                   answer == kAnswer;
        if (!answered) problem = "it did not answer within " + std::to_string(patience_.count()) + " ms";
    } else {
        problem = lastError("it cannot be reached at " + socketPath_.string());
    }
    ::close(peer);
    return answered ? Claim::reopenedRunning : Claim::runningNotAnswering;
}

// The file outlives its writer, so the pid stands for a running process only while the lock is
// held, as after claim() found it taken.
std::optional<int> InstanceLock::holderPid() const {
    const fs::path lockPath = folder_ / (applicationId_ + ".running");
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name, before fstat can reject it.
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat file {};
    char text[16] = {};
    const bool ours = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid();
    const ssize_t length = ours ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    // Zero bytes is an ordinary case: the holder empties the file before writing its pid.
    if (length <= 0) return std::nullopt;
    int pid = 0;
    const auto [end, error] = std::from_chars(text, text + length, pid);
    // "4321\n" and "4321" give 4321; "4321x", "0" and "-5" give nothing.
    if (error != std::errc() || pid <= 0 || (end != text + length && *end != '\n')) return std::nullopt;
    return pid;
}

// Takes one waiting request per call. False covers no listener, nobody waiting and a caller of
// another user, who is disconnected without an answer.
bool InstanceLock::acceptRequest() {
    if (listener_ < 0) return false;
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const bool sameUser =
        ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
    // MSG_NOSIGNAL keeps a caller that has already gone from ending this process with SIGPIPE; the
    // request still counts.
    if (sameUser) {
        // Answered at once: the caller may take its time showing windows.
        [[maybe_unused]] const ssize_t written = ::send(peer, &kAnswer, 1, MSG_NOSIGNAL);
    }
    ::close(peer);
    return sameUser;
}

}  // namespace coastwheel::linux_platform
