// The compositor's globals read over the Wayland wire protocol, against a stand-in compositor
// on a socket in the test's folder: what a registry announces, and answers that are none.

#include "platform/linux/session/wayland_globals.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

using ::testing::ElementsAre;
using Bytes = std::string;

// Wayland messages are made of 32-bit words in the machine's own byte order, so the value's bytes
// are copied as they are.
void putWord(Bytes& bytes, std::uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); }

// The header is two words: the object's id, then the size in the upper 16 bits and the opcode in
// the lower. The size counts the header too, so an event with one word of arguments says 8 + 4 =
// 12.
Bytes event(std::uint32_t object, std::uint16_t opcode, const Bytes& arguments) {
    Bytes bytes;
    putWord(bytes, object);
    putWord(bytes, (static_cast<std::uint32_t>(8 + arguments.size()) << 16) | opcode);
    return bytes + arguments;
}

// The length word counts the closing NUL but not the padding. One to four zeros are added, which
// covers the NUL and fills the last word: "wl_compositor" has 13 characters, so the length is 14
// and three zeros bring the text to 16 bytes.
Bytes text(const std::string& value) {
    Bytes bytes;
    putWord(bytes, static_cast<std::uint32_t>(value.size() + 1));
    bytes += value;
    bytes.append(4 - value.size() % 4, '\0');
    return bytes;
}

/// wl_registry.global on the registry our reader asks for (id 2).
Bytes global(std::uint32_t name, const std::string& interface, std::uint32_t version = 1) {
    Bytes arguments;
    putWord(arguments, name);
    arguments += text(interface);
    putWord(arguments, version);
    return event(2, 0, arguments);
}

/// wl_callback.done of the sync (id 3): everything has been announced.
Bytes done() {
    Bytes serial;
    putWord(serial, 7);
    return event(3, 0, serial);
}

/// Takes one client, keeps the first 24 bytes it sends, sends `answer` in pieces of `piece`
/// bytes, then closes (or, with `hold`, waits for the client to close first).
class FakeCompositor {
public:
    // Listens before it returns, so the reader can connect at once. The piece size must be above
    // zero, or the loop that sends the answer would never move on.
    FakeCompositor(const std::filesystem::path& path, Bytes answer, std::size_t piece = 4096, bool hold = false)
        : path_(path.string()), answer_(std::move(answer)), piece_(piece), hold_(hold) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown frees a thread whose client never came. With `hold` the join lasts until the
    // client has closed its end.
    ~FakeCompositor() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    const std::string& path() const { return path_; }
    /// What the client asked, once it has been served.
    Bytes requests() const { return requests_; }

private:
    void serve() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        // Two requests of three words each, 12 bytes apiece: get_registry and sync. They are
        // stored before the first piece of the answer goes out, and stay empty if the client hangs
        // up early.
        std::array<char, 24> request{};
        if (::recv(client, request.data(), request.size(), MSG_WAITALL) == static_cast<ssize_t>(request.size()))
            requests_.assign(request.data(), request.size());
        for (std::size_t at = 0; at < answer_.size(); at += piece_)
            (void)!::send(client, answer_.data() + at, std::min(piece_, answer_.size() - at), MSG_NOSIGNAL);
        // Reads until the client leaves, when recv returns 0. Until then the socket stays open, so
        // the reader sees silence and not an end of the stream.
        if (hold_) {
            char ignored = 0;
            while (::recv(client, &ignored, 1, 0) > 0) {
            }
        }
        ::close(client);
    }

    std::string path_;
    Bytes answer_;
    std::size_t piece_;
    bool hold_;
    int listener_ = -1;
    Bytes requests_;
    std::thread thread_;
};

class WaylandGlobalsTest : public ::testing::Test {
protected:
    std::filesystem::path socket() const { return folder.path() / "wayland-1"; }
    testing::TemporaryFolder folder{"wayland-globals"};
};

TEST_F(WaylandGlobalsTest, ListsWhatTheRegistryAnnouncesUpToTheSyncsAnswer) {
    Bytes deleted;
    putWord(deleted, 3);
    // A delete_id of the display among the globals is no global; a global after the sync's
    // answer is not read.
    FakeCompositor compositor(socket(),
                              global(1, "wl_compositor", 6) + event(1, 1, deleted) + global(2, "zwlr_layer_shell_v1", 4) +
                                  global(3, "xdg_wm_base") + done() + global(4, "wl_seat"),
                              5);
    // The answer goes out five bytes at a time, less than the eight of a header, so the reader has
    // to put messages together from pieces that end in the middle of words.
    const auto globals = waylandGlobals(compositor.path(), std::chrono::milliseconds(5000));
    ASSERT_TRUE(globals.has_value());
    EXPECT_THAT(*globals, ElementsAre("wl_compositor", "zwlr_layer_shell_v1", "xdg_wm_base"));
    // wl_display.get_registry (opcode 1) with the new id 2, then wl_display.sync (opcode 0), id 3.
    Bytes asked;
    // Both requests go to object 1, the display. Each is 12 bytes long: the header's 8 and the new
    // id's 4.
    for (const std::uint32_t value : {1u, (12u << 16) | 1u, 2u, 1u, 12u << 16, 3u}) putWord(asked, value);
    EXPECT_EQ(compositor.requests(), asked);
}

// The name also becomes the end of the test's name, so it must be unique in the suite and hold
// only letters, digits and underscores.
struct BrokenAnswer {
    const char* name;
    Bytes answer;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failure would print the struct
// as raw bytes.
void PrintTo(const BrokenAnswer& answer, std::ostream* out) { *out << answer.name; }

class WaylandGlobalsThatAreNoAnswer : public WaylandGlobalsTest, public ::testing::WithParamInterface<BrokenAnswer> {};

TEST_P(WaylandGlobalsThatAreNoAnswer, GiveNothing) {
    FakeCompositor compositor(socket(), GetParam().answer);
    EXPECT_EQ(waylandGlobals(compositor.path(), std::chrono::milliseconds(5000)), std::nullopt);
}

// A message for the registry whose size word is given by the caller, as event() would work out the
// right one. It is really 16 bytes: 4 << 16 claims less than the 8-byte header, and 10 << 16
// claims a size that is no multiple of four.
Bytes withSizeWord(std::uint32_t sizeAndOpcode) {
    Bytes bytes;
    putWord(bytes, 2);
    putWord(bytes, sizeAndOpcode);
    return bytes + Bytes(8, '\0');
}

// The right length here is 8, "wl_seat" and its NUL, in a message of 28 bytes. 200 runs past the
// message, 7 ends on the 't' and leaves the NUL out, and 0 has no room even for a NUL.
Bytes globalWithTextLength(std::uint32_t length) {
    Bytes arguments;
    putWord(arguments, 1);
    putWord(arguments, length);
    arguments += "wl_seat";
    arguments += '\0';
    putWord(arguments, 1);
    return event(2, 0, arguments);
}

// Apart from the first, these answers end with done(): a reader that skipped the bad message would
// reach a proper end and return a list, and the test would fail. In the first, the missing done()
// is itself the fault.
INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandGlobalsThatAreNoAnswer,
    ::testing::Values(BrokenAnswer{"ClosedBeforeTheSyncsAnswer", global(1, "wl_compositor")},
                      BrokenAnswer{"ADisplayError", global(1, "wl_compositor") + event(1, 0, Bytes(12, '\0')) + done()},
                      BrokenAnswer{"AMessageShorterThanItsHeader", withSizeWord(4u << 16) + done()},
                      BrokenAnswer{"AMessageSizeThatIsNoWholeWord", withSizeWord(10u << 16) + done()},
                      BrokenAnswer{"AnInterfaceLongerThanItsMessage", globalWithTextLength(200) + done()},
                      BrokenAnswer{"AnInterfaceWithoutItsEnd", globalWithTextLength(7) + done()},
                      BrokenAnswer{"AnEmptyInterface", globalWithTextLength(0) + done()}),
    [](const ::testing::TestParamInfo<BrokenAnswer>& testCase) { return std::string(testCase.param.name); });

// One global arrives and the socket then stays open, so only the deadline can end the wait. What
// was read until then is not handed out as if it were the whole list.
TEST_F(WaylandGlobalsTest, ACompositorThatSaysNothingIsLeftAtTheDeadline) {
    FakeCompositor compositor(socket(), global(1, "wl_compositor"), 4096, true);
    EXPECT_EQ(waylandGlobals(compositor.path(), std::chrono::milliseconds(100)), std::nullopt);
}

TEST_F(WaylandGlobalsTest, NoCompositorAtThePathGivesNothing) {
    EXPECT_EQ(waylandGlobals((folder.path() / "none").string(), std::chrono::milliseconds(100)), std::nullopt);
    EXPECT_EQ(waylandGlobals("", std::chrono::milliseconds(100)), std::nullopt);
    // Too long for a socket address, which holds 108 bytes on Linux.
    EXPECT_EQ(waylandGlobals("/" + std::string(200, 'x'), std::chrono::milliseconds(100)), std::nullopt);
}

// A plain name is joined to the runtime folder, while an absolute one is used as it stands and
// needs no folder. Without a folder, or with a relative one, a plain name leads to no path.
TEST(WaylandSocketPath, FromTheDisplayNameAndTheRuntimeFolder) {
    EXPECT_EQ(waylandSocketPath("wayland-1", "/run/user/1000"), "/run/user/1000/wayland-1");
    EXPECT_EQ(waylandSocketPath("/tmp/compositor.sock", std::nullopt), "/tmp/compositor.sock");
    // As libwayland: an unset name is wayland-0.
    EXPECT_EQ(waylandSocketPath(std::nullopt, "/run/user/1000"), "/run/user/1000/wayland-0");
    EXPECT_EQ(waylandSocketPath("wayland-1", std::nullopt), std::nullopt);
    EXPECT_EQ(waylandSocketPath("wayland-1", "relative/folder"), std::nullopt);
}

}  // namespace
}  // namespace coastwheel::linux_platform
