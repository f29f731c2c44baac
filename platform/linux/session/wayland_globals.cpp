/*
 * Lists the interfaces a Wayland compositor announces by speaking the wire protocol directly, and
 * looks for layer-shell among them. waylandGlobals() sends two requests, one for the registry and
 * one for a sync, then collects announcements until the sync's callback marks the list as
 * complete. Bytes gather in one buffer and are taken apart message by message, since a read may
 * end in the middle of one. An error, a malformed message or a passed deadline gives no list at
 * all, not a partial one.
 */
#include "platform/linux/session/wayland_globals.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace coastwheel::linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

// The objects of our connection: the display is always 1; the registry and the sync's callback
// are the ids we give them.
constexpr std::uint32_t kDisplay = 1;
// A client numbers its new objects upwards from 2, so these two must follow the order in which the
// requests below create them.
constexpr std::uint32_t kRegistry = 2;
constexpr std::uint32_t kCallback = 3;
// Opcodes count separately for each interface, and separately for requests and events, so the same
// number means different things depending on object and direction.
constexpr std::uint16_t kDisplaySync = 0;
constexpr std::uint16_t kDisplayGetRegistry = 1;
constexpr std::uint16_t kDisplayError = 0;
constexpr std::uint16_t kRegistryGlobal = 0;
constexpr std::uint16_t kCallbackDone = 0;
// The object's id, then one word with the message size in the upper 16 bits and the opcode in the
// lower 16.
constexpr std::size_t kHeaderBytes = 8;
// A compositor announces some dozens of globals; past this it is not a registry we want to read.
constexpr std::size_t kMaximumReplyBytes = 1 << 20;

// Closes the descriptor on each of the many early returns below; it cannot be copied, so it is not
// closed twice.
class Socket {
public:
    explicit Socket(int descriptor) : descriptor_(descriptor) {}
    ~Socket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// The caller must make sure that four bytes are there from `at` on. Words are in this machine's
// byte order, as the protocol has them.
std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

void putRequest(std::vector<std::uint8_t>& out, std::uint32_t object, std::uint16_t opcode, std::uint32_t newId) {
    // The size counts the header too: three words are 12 bytes. The registry request thus becomes
    // the words 1, 786433 (12 * 65536 + 1) and 2.
    const std::array<std::uint32_t, 3> words{object, (static_cast<std::uint32_t>(12) << 16) | opcode, newId};
    const auto* raw = reinterpret_cast<const std::uint8_t*>(words.data());
    out.insert(out.end(), raw, raw + sizeof words);
}

/// The interface of a wl_registry.global event's arguments (name, interface, version); nullopt
/// when they do not hold a string of the length they say.
std::optional<std::string> globalInterface(const std::vector<std::uint8_t>& bytes, std::size_t arguments,
                                           std::size_t end) {
    // The name and the string's length take 8 bytes; this check also keeps the subtraction from
    // `end` below from wrapping round.
    if (end - arguments < 8) return std::nullopt;
    const std::uint32_t length = word(bytes, arguments + 4);
    const std::size_t text = arguments + 8;
    // The length includes the terminating zero: "wl_output" is announced with 10, its zero is at
    // text + 9, and 9 characters are returned.
    if (length == 0 || length > end - text || bytes[text + length - 1] != 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data() + text), length - 1);
}

}  // namespace

std::optional<std::string> waylandSocketPath(const std::optional<std::string>& waylandDisplay,
                                             const std::optional<std::string>& runtimeDirectory) {
    const std::string name = waylandDisplay && !waylandDisplay->empty() ? *waylandDisplay : std::string("wayland-0");
    // The name is not empty here, because an empty WAYLAND_DISPLAY was replaced by the default
    // above.
    if (name.front() == '/') return name;
    // A relative runtime directory is refused, as it would make the path depend on the current
    // folder.
    if (!runtimeDirectory || runtimeDirectory->empty() || runtimeDirectory->front() != '/') return std::nullopt;
    return *runtimeDirectory + "/" + name;
}

std::optional<std::vector<std::string>> waylandGlobals(const std::string& socketPath,
                                                       std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;

    // The registry announces every global at once; the sync's callback comes after all of them.
    std::vector<std::uint8_t> request;
    putRequest(request, kDisplay, kDisplayGetRegistry, kRegistry);
    putRequest(request, kDisplay, kDisplaySync, kCallback);
    // These are just 24 bytes on a fresh connection, so a partial send is taken as a failure and
    // not continued.
    if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::nullopt;

    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> globals;
    // Where the first unhandled message starts. Handled bytes stay in the buffer, so the size
    // limit below applies to the whole reply.
    std::size_t parsed = 0;
    std::array<std::uint8_t, 4096> chunk{};
    while (true) {
        // Every whole message read so far.
        while (bytes.size() - parsed >= kHeaderBytes) {
            const std::uint32_t object = word(bytes, parsed);
            const std::uint32_t sizeAndOpcode = word(bytes, parsed + 4);
            const std::size_t size = sizeAndOpcode >> 16;
            const auto opcode = static_cast<std::uint16_t>(sizeAndOpcode & 0xFFFFu);
            // A size of 0 would keep the loop at the same place for ever, and messages are made of
            // whole 32-bit words.
            if (size < kHeaderBytes || size % 4 != 0) return std::nullopt;
            // The rest of this message has not arrived; it is looked at again from its header
            // after the next read.
            if (bytes.size() - parsed < size) break;
            const std::size_t end = parsed + size;
            if (object == kDisplay && opcode == kDisplayError) return std::nullopt;
            if (object == kCallback && opcode == kCallbackDone) return globals;
            if (object == kRegistry && opcode == kRegistryGlobal) {
                auto interface = globalInterface(bytes, parsed + kHeaderBytes, end);
                if (!interface) return std::nullopt;
                globals.push_back(std::move(*interface));
            }
            // Events not handled above are skipped by their size alone.
            parsed = end;
        }
        if (bytes.size() > kMaximumReplyBytes) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd readable{socket.get(), POLLIN, 0};
        // Waiting at most a second at a time keeps the value within an int for long timeouts; when
        // nothing came, the loop works out the time left again.
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return std::nullopt;
        if (ready == 0) continue;
        const ssize_t got = ::recv(socket.get(), chunk.data(), chunk.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        // An end of the stream before the callback means the list may be incomplete, so it is
        // dropped.
        if (got <= 0) return std::nullopt;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

bool compositorOffersLayerShell(const SessionEnvironment& environment) {
    // Without WAYLAND_DISPLAY the default socket name is not tried here, although
    // waylandSocketPath() would supply one.
    if (!environment.waylandDisplay) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const auto path = waylandSocketPath(environment.waylandDisplay,
                                        runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt);
    if (!path) return false;
    const auto globals = waylandGlobals(*path, std::chrono::milliseconds(500));
    return globals && std::find(globals->begin(), globals->end(), kLayerShellInterface) != globals->end();
}

}  // namespace coastwheel::linux_platform
