// The session bus's address from the environment, and the socket file of an address.

#include "platform/linux/session/session_bus_address.hpp"

#include <gtest/gtest.h>

namespace coastwheel::linux_platform {
namespace {

// Checks by table how a session bus address is chosen from two environment values, and how the
// path of a socket file is read back out of such an address. The two functions are tested apart,
// but they share the percent-escaping: a folder with a space is written as %20 by the first and
// decoded by the second.
struct AddressCase {
    const char* busAddress;
    const char* runtimeDirectory;
    const char* expected;
};

// An empty variable counts as unset, and a trailing slash on the folder is not doubled. Comma,
// semicolon and equals sign separate the parts of a D-Bus address, so in a path they must be
// escaped: "a,b" becomes "a%2cb". A relative folder gives no address.
TEST(SessionBusAddressTest, TheVariableFirstThenTheRuntimeFolderElseNone) {
    const AddressCase cases[] = {
        {"unix:path=/tmp/bus", "/run/user/1000", "unix:path=/tmp/bus"},
        {"", "/run/user/1000", "unix:path=/run/user/1000/bus"},
        {nullptr, "/run/user/1000/", "unix:path=/run/user/1000/bus"},
        {nullptr, "/run/user/with space", "unix:path=/run/user/with%20space/bus"},
        {nullptr, "/run/a,b;c=d", "unix:path=/run/a%2cb%3bc%3dd/bus"},
        {nullptr, "relative/dir", ""},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
    };
    for (const AddressCase& c : cases) {
        // Null pointers are replaced before printing, because streaming a null C string is
        // undefined.
        EXPECT_EQ(sessionBusAddress(c.busAddress, c.runtimeDirectory), c.expected)
            << (c.busAddress ? c.busAddress : "(unset)") << " / " << (c.runtimeDirectory ? c.runtimeDirectory : "(unset)");
    }
}

// An address and its socket file; nullopt where it does not name exactly one absolute path.
struct SocketCase {
    const char* address;
    std::optional<std::filesystem::path> file;
};

// Other keys may stand before or after the path. Two entries or two paths are ambiguous, an escape
// must have two hexadecimal digits, and abstract sockets have no file, so these give nullopt.
TEST(SessionBusAddressTest, OnlyOneUnixPathEntryHasASocketFile) {
    const SocketCase cases[] = {
        {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
        {"unix:path=/tmp/b,guid=0123456789abcdef0123456789abcdef", "/tmp/b"},
        {"unix:guid=01,path=/tmp/b", "/tmp/b"},
        {"unix:path=/run/user/with%20space/bus", "/run/user/with space/bus"},
        {"unix:path=/run/a%2cb/bus", "/run/a,b/bus"},
        {"unix:path=/tmp/bad%2", std::nullopt},
        {"unix:path=/tmp/bad%zz", std::nullopt},
        {"unix:abstract=/tmp/dbus-abc", std::nullopt},
        {"unix:tmpdir=/tmp", std::nullopt},
        {"unix:path=/tmp/a;unix:path=/tmp/b", std::nullopt},
        {"unix:path=/tmp/a,path=/tmp/b", std::nullopt},
        {"unix:path=relative", std::nullopt},
        {"unix:path=", std::nullopt},
        {"tcp:host=localhost,port=1234", std::nullopt},
        {"", std::nullopt},
    };
    for (const SocketCase& c : cases) EXPECT_EQ(socketFileOf(c.address), c.file) << c.address;
}

}  // namespace
}  // namespace coastwheel::linux_platform
