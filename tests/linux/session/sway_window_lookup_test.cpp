// The sway back end against a stand-in for sway's IPC socket: the tree it asks for, the
// focused window standing for the pointer, and replies that are no answer.

#include "platform/linux/session/sway_window_lookup.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two views side by side: Left covers x 0 to 639 and Right x 640 to 1279. Right has the focus, so
// the point that stands for the pointer is its centre: 640 + 640 / 2 = 960 and 800 / 2 = 400.
constexpr const char* kTree = R"({"id": 1, "type": "root", "nodes": [{"id": 4, "type": "workspace", "nodes": [
    {"id": 10, "name": "Left", "pid": 5, "visible": true, "focused": false,
     "rect": {"x": 0, "y": 0, "width": 640, "height": 800}},
    {"id": 11, "name": "Right", "pid": 6, "visible": true, "focused": true,
     "rect": {"x": 640, "y": 0, "width": 640, "height": 800}}]}]})";

/// How the stand-in answers one request: the reply's raw bytes (header and payload), or
/// nothing at all.
using Reply = std::function<std::string(std::uint32_t type)>;

// Builds one IPC message: six bytes of magic, the payload's length and the type, each four bytes
// in the machine's own byte order, then the payload. The header is thus 14 bytes and is not
// counted in the length. A magic passed in must have at least six characters, as that many are
// read from it.
std::string message(std::uint32_t type, const std::string& payload, const char* magic = "i3-ipc") {
    std::string bytes(magic, 6);
    const auto size = static_cast<std::uint32_t>(payload.size());
    bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
    return bytes + payload;
}

/// Listens on a socket in the test's folder; each request on a connection gets `reply`.
class FakeSway {
public:
    // The socket is bound and listening before the constructor returns, so a lookup made on the
    // next line can connect at once, even if the thread has not yet reached accept.
    FakeSway(const std::filesystem::path& path, Reply reply) : path_(path.string()), reply_(std::move(reply)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most one byte less than the array is copied, and the zeroed address supplies the
        // terminator.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        // Started last, because serve() reads listener_ without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread blocked in accept, and the descriptor is closed only after the
    // join, so the thread never uses a number that has been given to something else. A client that
    // is still connected would keep serve() in recv and the join waiting; the tests declare the
    // lookup after the fake, so it is destroyed first.
    ~FakeSway() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    const std::string& path() const { return path_; }
    int requests() const { return requests_; }

private:
    // Serves one client at a time. A second connection waits in the backlog until the first is
    // closed, so a lookup that wants a fresh connection has to drop the old one to be answered.
    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char header[14];
            // MSG_WAITALL gathers a whole 14-byte header or returns less when the client hangs up,
            // which ends the loop. No payload is read, so a request must have none; its bytes
            // would be taken for the next header.
            while (::recv(client, header, sizeof header, MSG_WAITALL) == static_cast<ssize_t>(sizeof header)) {
                ++requests_;
                std::uint32_t type = 0;
                // The type follows the magic and the length, at 6 + 4 = 10. It is copied out
                // because that offset in a char array need not be aligned for a 32-bit read.
                std::memcpy(&type, header + 10, sizeof type);
                const std::string answer = reply_(type);
                // An empty answer sends nothing and leaves the connection open, which is how a
                // test gets a silent sway. MSG_NOSIGNAL makes a client that has gone an ignored
                // error instead of a SIGPIPE that ends the test program.
                if (!answer.empty()) (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    std::string path_;
    Reply reply_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class SwayWindowLookupTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder{"sway-lookup"};
};

TEST_F(SwayWindowLookupTest, AnswersFromTheTreeAndTakesTheFocusedWindowForThePointer) {
    FakeSway sway(folder.path() / "ipc.sock", [](std::uint32_t type) { return message(type, kTree); });
    SwayWindowLookup lookup(sway.path());
    ASSERT_EQ(lookup.unavailable(), std::nullopt);
    EXPECT_EQ(lookup.name(), "sway IPC");
    EXPECT_EQ(lookup.windowAt({100, 100})->title, "Left");
    EXPECT_EQ(lookup.windowAt({700, 100})->number, 11);
    // Right ends at x = 1279. The lookup did get its answer here, so this is a window with number
    // 0 and not an empty optional.
    EXPECT_EQ(lookup.windowAt({1300, 100})->number, 0);
    EXPECT_EQ(lookup.pointerPosition(), (platform::Point{960, 400}));
    // Starts at a value no window has, so the check below shows that the call wrote to it.
    platform::WindowNumber number = -1;
    lookup.windowAtPoint({700, 100}, number);
    EXPECT_EQ(number, 11);
}

TEST_F(SwayWindowLookupTest, RepliesThatAreNoAnswerGiveNoneAndTheNextQuestionIsAskedAfresh) {
    // Counts requests on the server's thread, hence atomic, and is declared before the fake so
    // that it outlives the thread that uses it.
    std::atomic<int> served{0};
    FakeSway sway(folder.path() / "ipc.sock", [&served](std::uint32_t type) {
        switch (served++) {
        case 0: return message(type, kTree, "i4-ipc");                       // not the protocol
        case 1: return message(type + 1, kTree);                              // another request's reply
        case 2: return message(type, "{\"nodes\": 7");                       // not JSON
        case 3: {                                                             // a reply said to be 4 GiB
            // Only a header goes out, with its length field at offset 6 overwritten. 0xFFFFFFF0 is
            // the 4294967280 in the expected message, so the reply has to be refused from its
            // header, without waiting for the bytes it promises.
            std::string huge = message(type, "");
            const std::uint32_t size = 0xFFFFFFF0u;
            std::memcpy(huge.data() + 6, &size, sizeof size);
            return huge;
        }
        default: return message(type, kTree);
        }
    });
    SwayWindowLookup lookup(sway.path());
    // Each is said as refused, never as a reply that did not come in time.
    const char* const said[] = {"refused: it is not sway's IPC", "refused: it answers request 5, not the 4 asked",
                                "refused: its layout tree cannot be read",
                                "refused: it says it is 4294967280 bytes long, more than 16 MiB"};
    // Each question uses up one of the four bad replies in order, so the texts must stay in the
    // order of the switch. The reason is read straight after the question it belongs to.
    for (const char* why : said) {
        EXPECT_EQ(lookup.windowAt({100, 100}), std::nullopt) << why;
        EXPECT_THAT(lookup.whyNoAnswer(), HasSubstr(why));
        EXPECT_THAT(lookup.whyNoAnswer(), Not(HasSubstr("in time")));
    }
    EXPECT_EQ(lookup.windowAt({100, 100})->title, "Left") << "a broken stream is not read on";
}

TEST_F(SwayWindowLookupTest, ASwayThatDoesNotAnswerCostsOneTimeoutAndNoAnswer) {
    FakeSway silent(folder.path() / "ipc.sock", [](std::uint32_t) { return std::string(); });
    // A short timeout keeps the test quick, since it is waited out in full.
    SwayWindowLookup lookup(silent.path(), std::chrono::milliseconds(20));
    EXPECT_EQ(lookup.windowAt({100, 100}), std::nullopt);
    EXPECT_EQ(lookup.whyNoAnswer(), "sway did not answer within 20 ms");
    EXPECT_EQ(lookup.pointerPosition(), std::nullopt);
}

TEST_F(SwayWindowLookupTest, ASwayThatHangsUpOrIsGoneIsSaidToBeSo) {
    // A listener that never accepts: the connection waits in its backlog until it is closed.
    const std::string path = (folder.path() / "ipc.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Long enough that the closed connection, and not the timeout, is what ends the wait.
    SwayWindowLookup lookup(path, std::chrono::milliseconds(5000));
    // The lookup is connected by now, though no one has accepted it. Closing the listener drops
    // that connection, so the next question meets a hang-up and not a refused connect.
    ASSERT_EQ(lookup.unavailable(), std::nullopt);
    ::close(listener);
    EXPECT_EQ(lookup.windowAt({100, 100}), std::nullopt);
    EXPECT_EQ(lookup.whyNoAnswer(), "sway closed the connection before it answered");
    // Asked again: the socket is there, no one listens on it.
    EXPECT_EQ(lookup.windowAt({100, 100}), std::nullopt);
    // Closing a listener leaves its socket file in the folder, so the new attempt fails with
    // "Connection refused" and not with a missing file.
    EXPECT_THAT(lookup.whyNoAnswer(), HasSubstr("cannot connect to sway's IPC socket"));
    EXPECT_THAT(lookup.whyNoAnswer(), HasSubstr("Connection refused"));
}

TEST_F(SwayWindowLookupTest, WithoutASocketItSaysWhatIsMissing) {
    SwayWindowLookup unset("");
    ASSERT_NE(unset.unavailable(), std::nullopt);
    EXPECT_THAT(*unset.unavailable(), HasSubstr("SWAYSOCK is not set"));
    SwayWindowLookup gone((folder.path() / "nothing.sock").string());
    ASSERT_NE(gone.unavailable(), std::nullopt);
    EXPECT_THAT(*gone.unavailable(), HasSubstr("cannot connect to sway's IPC socket"));
    EXPECT_EQ(gone.windowAt({1, 1}), std::nullopt);
    // A Unix socket address on Linux has room for 108 bytes of path. The lookup has to say that
    // 200 do not fit, not try a shortened path.
    SwayWindowLookup tooLong(std::string(200, 'x'));
    ASSERT_NE(tooLong.unavailable(), std::nullopt);
    EXPECT_THAT(*tooLong.unavailable(), HasSubstr("too long"));
}

}  // namespace
}  // namespace coastwheel::linux_platform
