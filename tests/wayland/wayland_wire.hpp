/*
 * Turns requests into words, writes them to the compositor's socket and cuts the bytes that come
 * back into events. A client fills a Request, passes it to Connection::send, and collects answers
 * with Connection::next or with roundTrip, which calls next until a given callback fires. open has
 * to succeed before any of these, since they use the descriptor it stores. Bytes received past the
 * current event wait in the connection's buffer for the following call. Object numbers come from
 * the caller; nothing here hands them out or tracks them.
 */
#pragma once
// The Wayland wire format spoken directly, for the compositor tests' small clients
// (kwin_pointer, sway_pointer): requests and events as words on the compositor's socket, so that
// they need no protocol files or client library at build time.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace coastwheel::testing::wayland_wire {

/// The display is object 1; the clients here make the registry object 2.
constexpr std::uint32_t kDisplay = 1;
// roundTrip recognises globals by this number, so a client must pass it as the new object's id
// when it asks for the registry.
constexpr std::uint32_t kRegistry = 2;

/// One request: the object, the opcode and the arguments, in the host's byte order as the
/// protocol wants on a local socket.
class Request {
public:
    Request(std::uint32_t object, std::uint16_t opcode) : object_(object), opcode_(opcode) {}
    // Arguments go out in the order of the calls; nothing checks them against what the opcode
    // expects.
    Request& word(std::uint32_t value) {
        words_.push_back(value);
        return *this;
    }
    // Signed fixed point with 8 fraction bits: 1.5 becomes 384. The signed step in between is
    // needed because converting a negative double straight to an unsigned type is undefined.
    Request& fixed(double value) { return word(static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 256.0))); }
    // The length word counts the terminating zero but not the padding: "seat" goes out as 5, then
    // two words holding five bytes and three zeros.
    Request& text(const std::string& value) {
        const std::size_t length = value.size() + 1;
        word(static_cast<std::uint32_t>(length));
        std::vector<std::uint32_t> padded((length + 3) / 4, 0);
        std::memcpy(padded.data(), value.c_str(), length);
        words_.insert(words_.end(), padded.begin(), padded.end());
        return *this;
    }
    std::vector<std::uint32_t> message() const {
        // The upper half of the second word is the size in bytes, header included, and the lower
        // half the opcode. One argument gives 12 << 16 | opcode.
        std::vector<std::uint32_t> out{object_, static_cast<std::uint32_t>((8 + words_.size() * 4) << 16) | opcode_};
        out.insert(out.end(), words_.begin(), words_.end());
        return out;
    }

private:
    std::uint32_t object_;
    std::uint16_t opcode_;
    std::vector<std::uint32_t> words_;
};

// The words are the arguments without the two header words. A string takes a varying number of
// them, so the index of an argument behind it depends on its length.
struct Event {
    std::uint32_t object = 0;
    std::uint16_t opcode = 0;
    std::vector<std::uint32_t> words;
    /// The string argument that starts at word `at`.
    std::string text(std::size_t at) const {
        if (at >= words.size() || words[at] == 0) return {};
        const std::size_t length = words[at];
        // A length of 5 needs two words after the length word. The subtraction cannot wrap,
        // because `at` was checked to be below the size.
        if ((length + 3) / 4 > words.size() - at - 1) return {};
        return std::string(reinterpret_cast<const char*>(&words[at + 1]), length - 1);
    }
};

class Connection {
public:
    bool open(std::string& problem) {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string path = display != nullptr && *display != '\0' ? display : "wayland-0";
        // An absolute WAYLAND_DISPLAY is used as it stands and needs no runtime directory.
        if (path.front() != '/') {
            if (runtime == nullptr || *runtime == '\0') {
                problem = "XDG_RUNTIME_DIR is not set, so the Wayland socket cannot be found";
                return false;
            }
            path = std::string(runtime) + "/" + path;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Equality is refused too, since the terminating zero copied below needs a byte of its
        // own.
        if (path.size() >= sizeof address.sun_path) {
            problem = "the Wayland socket's path is too long: " + path;
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            problem = "cannot connect to " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool send(const Request& request) {
        const auto words = request.message();
        const char* data = reinterpret_cast<const char*>(words.data());
        std::size_t left = words.size() * 4;
        while (left > 0) {
            // The socket may take part of a message, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE that
            // would end the client.
            const ssize_t count = ::send(fd_, data, left, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            data += count;
            left -= static_cast<std::size_t>(count);
        }
        return true;
    }

    // Blocks until a whole event is there. Empty when the peer closed, receiving failed or a
    // header holds an impossible size.
    std::optional<Event> next() {
        while (true) {
            // The buffer is tried before the socket: one receive can bring several events, and
            // waiting for more while one is complete could block for good.
            if (buffer_.size() >= 8) {
                std::uint32_t header[2];
                std::memcpy(header, buffer_.data(), sizeof header);
                const std::size_t size = header[1] >> 16;
                // A size below 8 would make the subtraction below wrap around.
                if (size < 8 || size % 4 != 0) return std::nullopt;
                if (buffer_.size() >= size) {
                    Event event;
                    event.object = header[0];
                    event.opcode = static_cast<std::uint16_t>(header[1] & 0xffff);
                    event.words.resize((size - 8) / 4);
                    std::memcpy(event.words.data(), buffer_.data() + 8, size - 8);
                    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
                    return event;
                }
            }
            char chunk[4096];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return std::nullopt;
            buffer_.insert(buffer_.end(), chunk, chunk + count);
        }
    }

private:
    int fd_ = -1;
    // Starts at a message boundary, because next removes whole messages only.
    std::vector<char> buffer_;
};

/// Reads events until the callback `callback` is done; keeps the name and version of the global
/// `interface` when the registry announces it. False on a protocol error or a closed connection.
inline bool roundTrip(Connection& connection, std::uint32_t callback, const std::string& interface,
                      std::optional<std::uint32_t>* name, std::uint32_t* version, std::string& problem) {
    // Events that match none of the tests below are dropped, so a client that needs them has to
    // read with next itself.
    while (const auto event = connection.next()) {
        if (event->object == kDisplay && event->opcode == 0) {
            // The error event carries the object and a code before its message, hence word 2.
            problem = "the compositor refused a request: " + event->text(2);
            return false;
        }
        // A global is a number, an interface string and a version. The version is taken from the
        // end because the string's length varies. A later match replaces an earlier one, and
        // `version` must be valid whenever `name` is.
        if (event->object == kRegistry && event->opcode == 0 && name != nullptr && event->words.size() >= 3 &&
            event->text(1) == interface) {
            *name = event->words[0];
            *version = event->words.back();
        }
        if (event->object == callback && event->opcode == 0) return true;
    }
    problem = "the Wayland connection closed";
    return false;
}

}  // namespace coastwheel::testing::wayland_wire
