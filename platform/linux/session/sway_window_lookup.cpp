/*
 * Answers window and pointer queries from sway's layout tree, fetched anew over its IPC socket for
 * each query. A query goes through tree() to exchange(), which sends one request and reads one
 * reply, and the parsed windows are then searched. The connection is kept between queries; when an
 * exchange fails it is closed, and the next one connects again. problem_ tells why there is no
 * connection, lastFailure_ why a query got no answer.
 */
#include "platform/linux/session/sway_window_lookup.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/session/peer_credentials.hpp"

namespace coastwheel::linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// The magic, then the payload length and the message type as 32-bit numbers: 6 + 4 + 4 = 14 bytes,
// for requests and replies alike.
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 * sizeof(std::uint32_t);
constexpr std::uint32_t kGetTree = 4;
constexpr std::uint32_t kGetVersion = 7;
// A tree of a few hundred windows is some hundred kilobytes; more is not a tree.
constexpr std::uint32_t kMaximumReply = 16u << 20;

// Late and closed are kept apart because exchange() words its failure by them.
enum class Transfer { done, late, closed };

/// Waits until the fd is ready for `events` or the deadline passes.
Transfer waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Taken afresh each round, so that interrupted waits do not add up past the deadline.
        // Rounding up turns a remaining 0.3 ms into a wait of 1 ms; rounded down it would count as
        // late already.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Transfer::late;
        pollfd ready{fd, events, 0};
        const int result = poll(&ready, 1, static_cast<int>(left));
        // Poll also wakes for a hang-up or an error that was not asked for; without the wanted
        // event that counts as closed.
        if (result > 0) return (ready.revents & events) != 0 ? Transfer::done : Transfer::closed;
        if (result < 0 && errno != EINTR) return Transfer::closed;
    }
}

Transfer sendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (const Transfer ready = waitFor(fd, POLLOUT, deadline); ready != Transfer::done) return ready;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
        // process. MSG_DONTWAIT leaves all waiting to waitFor, which knows the deadline.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Transfer::closed;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return Transfer::done;
}

Transfer receiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    // A size of 0 is done at once, so a reply without payload is not waited for.
    while (size > 0) {
        // Readable with POLLHUP still holds the last bytes: read until recv says the end.
        const Transfer ready = waitFor(fd, POLLIN, deadline);
        if (ready == Transfer::late) return ready;
        const ssize_t got = recv(fd, data, size, MSG_DONTWAIT);
        if (got == 0) return Transfer::closed;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Transfer::closed;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return Transfer::done;
}

}  // namespace

SwayWindowLookup::SwayWindowLookup(std::string socketPath, std::chrono::milliseconds replyTimeout)
    : socketPath_(std::move(socketPath)), replyTimeout_(replyTimeout) {
    if (socketPath_.empty()) {
        problem_ = "SWAYSOCK is not set, so sway's IPC socket cannot be found (start Coastwheel from the sway session)";
        return;
    }
    // A failure here is not final: exchange() tries again whenever there is no descriptor.
    connect();
}

SwayWindowLookup::~SwayWindowLookup() { disconnect(); }

std::optional<std::string> SwayWindowLookup::unavailable() const { return problem_; }

bool SwayWindowLookup::connect() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal is refused too, because the copy below includes the terminating zero: a 108-byte
    // sun_path takes at most 107 characters.
    if (socketPath_.size() >= sizeof address.sun_path) {
        problem_ = "SWAYSOCK names a path too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error text is built before close(), which may change errno.
        problem_ = "cannot connect to sway's IPC socket " + socketPath_ + ": " + std::strerror(errno) +
                   " (is sway running, and SWAYSOCK from this session?)";
        close(fd);
        return false;
    }
    const auto peer = socketPeerUser(fd);
    // A peer whose user cannot be found out is refused like one of another user.
    if (!peer || !trustedPeerUser(*peer, getuid())) {
        problem_ = "the IPC socket " + socketPath_ + " belongs to another user, so its answers are not trusted";
        close(fd);
        return false;
    }
    // Stored only after the checks passed, so fd_ never holds a refused connection. Clearing
    // problem_ makes unavailable() report nothing again after a later connect succeeds.
    fd_ = fd;
    problem_.reset();
    return true;
}

void SwayWindowLookup::disconnect() {
    if (fd_ >= 0) close(fd_);
    // Marks the connection as gone: a second disconnect() does nothing, and the next exchange()
    // connects.
    fd_ = -1;
}

// The one deadline covers sending, the reply's header and its payload together, so a slow header
// leaves less time for the rest.
std::optional<std::string> SwayWindowLookup::exchange(std::uint32_t type, Clock::time_point deadline) {
    if (fd_ < 0 && !connect()) {
        lastFailure_ = problem_.value_or("cannot connect to sway's IPC socket " + socketPath_);
        return std::nullopt;
    }
    const auto fail = [this](std::string why) {
        // Whatever was left of the stream would be read as the next reply.
        disconnect();
        lastFailure_ = std::move(why);
        return std::nullopt;
    };
    const auto failed = [&](Transfer transfer) {
        return fail(transfer == Transfer::late
                        ? "sway did not answer within " + std::to_string(replyTimeout_.count()) + " ms"
                        : "sway closed the connection before it answered");
    };
    char header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    // The requests sent here carry no payload, so the header is the whole message.
    const std::uint32_t length = 0;
    // The numbers go in this machine's byte order, as the IPC expects, and are copied bytewise
    // because they start at offset 6, which is not aligned for them.
    std::memcpy(header + sizeof kMagic, &length, sizeof length);
    std::memcpy(header + sizeof kMagic + sizeof length, &type, sizeof type);
    char reply[kHeaderSize];
    if (const Transfer sent = sendAll(fd_, header, sizeof header, deadline); sent != Transfer::done) return failed(sent);
    if (const Transfer got = receiveAll(fd_, reply, sizeof reply, deadline); got != Transfer::done) return failed(got);
    if (std::memcmp(reply, kMagic, sizeof kMagic) != 0) return fail("the reply was refused: it is not sway's IPC");
    std::uint32_t size = 0, replyType = 0;
    std::memcpy(&size, reply + sizeof kMagic, sizeof size);
    std::memcpy(&replyType, reply + sizeof kMagic + sizeof size, sizeof replyType);
    // A reply repeats the type of its request. On a mismatch the payload is still unread, which is
    // one reason why fail() drops the connection.
    if (replyType != type) {
        return fail("the reply was refused: it answers request " + std::to_string(replyType) + ", not the " +
                    std::to_string(type) + " asked");
    }
    // Checked before the string is made, since the length is whatever the other side wrote and
    // would be allocated in full.
    if (size > kMaximumReply) {
        return fail("the reply was refused: it says it is " + std::to_string(size) + " bytes long, more than " +
                    std::to_string(kMaximumReply >> 20) + " MiB");
    }
    std::string payload(size, '\0');
    if (const Transfer got = receiveAll(fd_, payload.data(), payload.size(), deadline); got != Transfer::done) {
        return failed(got);
    }
    return payload;
}

std::optional<std::vector<LaidOutWindow>> SwayWindowLookup::tree() {
    // Without this check exchange() would try to connect to an empty path.
    if (socketPath_.empty()) {
        lastFailure_ = problem_.value_or("SWAYSOCK is not set");
        return std::nullopt;
    }
    const auto payload = exchange(kGetTree, Clock::now() + replyTimeout_);
    if (!payload) return std::nullopt;
    auto windows = parseSwayTree(*payload);
    // The payload was read to its end here, so the stream is still in step and the connection
    // stays open.
    if (!windows) lastFailure_ = "the reply was refused: its layout tree cannot be read";
    return windows;
}

std::optional<std::string> SwayWindowLookup::version() {
    if (socketPath_.empty()) return std::nullopt;
    // More room than a lookup has: this is asked once, by --doctor.
    const auto payload = exchange(kGetVersion, Clock::now() + std::chrono::seconds(1));
    if (!payload) return std::nullopt;
    // Parsing with exceptions off gives a discarded value for broken text, which is no object and
    // so ends in nullopt below.
    const auto reply = nlohmann::json::parse(*payload, nullptr, false);
    if (!reply.is_object() || !reply.contains("human_readable") || !reply["human_readable"].is_string())
        return std::nullopt;
    return reply["human_readable"].get<std::string>();
}

std::optional<WindowAnswer> SwayWindowLookup::windowAt(platform::Point point) {
    const auto windows = tree();
    if (!windows) return std::nullopt;
    return windowUnder(*windows, point);
}

std::optional<platform::Point> SwayWindowLookup::pointerPosition() {
    const auto windows = tree();
    if (!windows) return std::nullopt;
    const LaidOutWindow* focused = focusedWindow(*windows);
    if (focused == nullptr) {
        lastFailure_ = "no window is focused, so sway tells nothing of the pointer";
        return std::nullopt;
    }
    // A window at x 100, y 50 that is 800 wide and 600 high gives the point 500, 350.
    return platform::Point{focused->area.x + focused->area.width / 2, focused->area.y + focused->area.height / 2};
}

}  // namespace coastwheel::linux_platform
