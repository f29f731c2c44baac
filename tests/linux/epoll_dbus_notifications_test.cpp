// The libdbus notification center on an epoll loop, against a private dbus-daemon: changes
// announced by coastwheel-defaults, signals that are not ours, the bus going away and coming
// back, and no bus at all.

#include "platform/linux/session/epoll_dbus_notifications.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/private_session_bus.hpp"
#include "support/hostile_bus.hpp"
#include "support/serve_loop.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PrivateSessionBus;

constexpr const char* kOurs = "org.coastwheel.Coastwheel";
// This name begins with the whole of kOurs, so a center that compared only the beginning would
// call the wrong observer and spoil the counts.
constexpr const char* kTheirs = "org.coastwheel.CoastwheelBasic";
const std::string kDefaultsTool = COASTWHEEL_DEFAULTS_TOOL;

// Returns whether the condition came true within the patience. Tests also use it the other way
// round, with a short patience and an expected false, to show that nothing happens.
bool serveUntil(EpollRunLoop& loop, const std::function<bool()>& condition, std::chrono::milliseconds patience = 10s) {
    return testing::serveLoopUntil(loop, condition, patience);
}

/// The wait status of the child, killed when it has not ended within ten seconds.
int waitFor(pid_t child) {
    // 1000 tries 10 ms apart make the ten seconds. With WNOHANG, waitpid returns 0 while the child
    // still runs, so a hanging child can't hang the test.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    // The killed child is still waited for, so that it doesn't stay behind as a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    // As a wait status, -1 doesn't count as a normal exit: its low seven bits are all set, so
    // WIFEXITED is false and callers comparing with 0 fail.
    return -1;
}

/// `coastwheel-defaults write DOMAIN invertscrolling true` on that bus, as another process would.
int writeWithDefaultsTool(const std::string& busAddress, const fs::path& configHome, const std::string& domain) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The tool's output is kept out of the test's. The two variables set below replace
        // inherited values, so the tool announces on the given bus and writes under the test's
        // folder rather than the user's.
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        ::execl(kDefaultsTool.c_str(), "coastwheel-defaults", "write", domain.c_str(), "invertscrolling", "true",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int status = waitFor(child);
    // The tool's own exit code, 127 when it could not be started, or -1 when it was killed or
    // ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool says(const std::string& message, const std::string& part) { return message.find(part) != std::string::npos; }

// Each test makes its center as a local variable, so it is destroyed before the loop, the bus and
// the diagnostics it was given. Keep that order when moving a center into the fixture: members go
// in reverse order of declaration.
class EpollDBusNotificationsTest : public ::testing::Test {
protected:
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    PrivateSessionBus bus;
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
};

TEST_F(EpollDBusNotificationsTest, ACoastwheelDefaultsWriteCallsTheObserversOfItsDomainOnly) {
    EpollDBusNotificationCenter center(loop, bus.address(), diagnostics);
    // The connection is made within the constructor, before the loop has been served at all.
    ASSERT_TRUE(center.connected());
    int ours = 0;
    int theirs = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });

    // The loop is not served while the tool runs. Its signal waits on the connection until
    // serveUntil turns the loop.
    ASSERT_EQ(writeWithDefaultsTool(bus.address(), home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return ours == 1; }));
    ASSERT_EQ(writeWithDefaultsTool(bus.address(), home.path(), kTheirs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return theirs == 1; }));
    // Checked again after the second write, which must not have reached this observer.
    EXPECT_EQ(ours, 1);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(diagnostics.messages.empty()) << diagnostics.messages.front();
}

TEST_F(EpollDBusNotificationsTest, SignalsOnAnotherPathOrInterfaceOrWithOtherArgumentsAreIgnored) {
    EpollDBusNotificationCenter center(loop, bus.address(), diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    QDBusConnection sender = bus.connect("sender");
    ASSERT_TRUE(sender.isConnected());

    // Each of the four strangers differs from a proper signal in one respect: the path, the
    // interface, the number of arguments or the argument's type.
    QDBusMessage otherPath = QDBusMessage::createSignal("/org/coastwheel/Other", kNotificationInterface, kPreferencesUpdated);
    otherPath << QString(kOurs);
    QDBusMessage otherInterface = QDBusMessage::createSignal(kNotificationPath, "org.example.Other", kPreferencesUpdated);
    otherInterface << QString(kOurs);
    QDBusMessage twoArguments = notificationSignal(kPreferencesUpdated, kOurs);
    twoArguments << QString("more");
    QDBusMessage notAString = QDBusMessage::createSignal(kNotificationPath, kNotificationInterface, kPreferencesUpdated);
    notAString << 7;
    for (const QDBusMessage& stranger : {otherPath, otherInterface, twoArguments, notAString})
        ASSERT_TRUE(sender.send(stranger));
    // Signals of one sender arrive in order: once this one is handled, so are those before it.
    ASSERT_TRUE(sender.send(notificationSignal(kPreferencesUpdated, kOurs)));
    // This call blocks until the bus has answered, which it does after taking the signals sent
    // before it on the same connection. The reply itself is not needed.
    sender.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.Peer", "Ping"));
    ASSERT_TRUE(serveUntil(loop, [&] { return calls > 0; }));
    // The proper signal was sent last, so a stranger let through would already have raised the
    // count to 2 or more.
    EXPECT_EQ(calls, 1);
    // Qt keeps a named connection in a process-wide table until it is disconnected by that name.
    QDBusConnection::disconnectFromBus("sender");
}

TEST(EpollDBusNotificationsUserTest, ASignalFromAnotherUserIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to send as another user";
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    // The other user has to pass through this folder to reach the bus socket in it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const fs::path config = folder.path() / "bus.conf";
    // A bus that lets any user connect, as a system bus would.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (folder.path() / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    PrivateSessionBus bus({}, config.string());
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    EpollDBusNotificationCenter center(loop, bus.address(), diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });

    // Two pipes order the two processes: sent tells the parent that the signal is out, done tells
    // the child that it may leave. O_CLOEXEC keeps their ends out of programs started later.
    int sent[2];
    int done[2];
    ASSERT_EQ(::pipe2(sent, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Exit codes 3 to 7 tell which step failed; waitFor returns the raw status, so a 3
        // shows up as 3 × 256 = 768.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // Opened after the fork, so the child has a connection of its own and shares none with the
        // parent's center.
        DBusConnection* connection = dbus_connection_open_private(bus.address().c_str(), nullptr);
        // A connection opened this way has not yet said hello to the bus, and the bus routes
        // nothing for it until it is registered.
        if (connection == nullptr || !dbus_bus_register(connection, nullptr)) ::_exit(4);
        DBusMessage* signal = dbus_message_new_signal(kNotificationPath, kNotificationInterface, kPreferencesUpdated);
        const char* object = kOurs;
        // libdbus takes the address of the string pointer, not the string, and the list must end
        // with DBUS_TYPE_INVALID.
        dbus_message_append_args(signal, DBUS_TYPE_STRING, &object, DBUS_TYPE_INVALID);
        // This only queues the signal. The blocking Ping below sends it out and waits for the bus.
        dbus_connection_send(connection, signal, nullptr);
        // Once the bus answers, it has routed the signal.
        DBusMessage* ping = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus.Peer", "Ping");
        DBusMessage* pong = dbus_connection_send_with_reply_and_block(connection, ping, 5000, nullptr);
        if (pong == nullptr) ::_exit(5);
        char byte = 1;
        if (::write(sent[1], &byte, 1) != 1) ::_exit(6);
        // Still connected while the center asks who sent it.
        if (::read(done[0], &byte, 1) < 0) ::_exit(7);
        ::_exit(0);
    }
    ::close(sent[1]);
    ::close(done[0]);
    char byte = 0;
    // The parent has closed its own copy of the write end, so if the child ends early this read
    // returns 0 instead of waiting for ever.
    ASSERT_EQ(::read(sent[0], &byte, 1), 1) << "the other user's sender did not get its signal out";
    // Nothing must come of it; a call would come within a few loop turns.
    EXPECT_FALSE(serveUntil(loop, [&] { return calls > 0; }, 300ms));
    // Lets the child disconnect, now that the loop has had its time with the signal.
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    EXPECT_EQ(waitFor(other), 0);
    ::close(sent[0]);
    ::close(done[1]);

    // This user's change still comes through.
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    // The counterpart to the silence above: the same signal from this user arrives, so the bus and
    // the observer do work. A count of 1 also shows that the other user's signal did not come
    // late.
    ASSERT_EQ(writeWithDefaultsTool(bus.address(), home.path(), kOurs), 0);
    EXPECT_TRUE(serveUntil(loop, [&] { return calls == 1; }));
}

TEST(EpollDBusNotificationsRestartTest, ABusThatGoesAndComesBackIsSaidOnceEachWayAndFollowedAgain) {
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    // A fixed socket path, so that the second daemon appears at the address the center already
    // knows.
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    EpollDBusNotificationCenter center(loop, listen, diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    ASSERT_EQ(writeWithDefaultsTool(listen, home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return calls == 1; }));

    bus->kill();
    ASSERT_TRUE(serveUntil(loop, [&] { return !diagnostics.messages.empty(); }));
    EXPECT_FALSE(center.connected());
    EXPECT_TRUE(says(diagnostics.messages[0], "not followed for now")) << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "once the bus is back")) << diagnostics.messages[0];

    bus = std::make_unique<PrivateSessionBus>(listen);
    // Nothing is written between the kill and this point. The second call comes from the center
    // itself on reconnecting, because a change may have gone unheard while the bus was away.
    ASSERT_TRUE(serveUntil(loop, [&] { return diagnostics.messages.size() == 2 && calls == 2; }))
        << "one call for what was missed";
    EXPECT_TRUE(center.connected());
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    ASSERT_EQ(writeWithDefaultsTool(listen, home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return calls == 3; })) << "outside changes are followed again";
    // Still the two messages: one for the loss, one for the return, and none for the ordinary
    // changes.
    EXPECT_EQ(diagnostics.messages.size(), 2u);
}

TEST(EpollDBusNotificationsRestartTest, WhatComesBackInTheBussPlaceAndFailsIsTriedWithinTheBoundAndThenARealBusIsTakenUp) {
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    // The last argument bounds a single try to connect, here 300 ms, short enough for tries to run
    // out within the second given to each hostile bus.
    EpollDBusNotificationCenter center(loop, listen, diagnostics, 300ms);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    bus->kill();
    ASSERT_TRUE(serveUntil(loop, [&] { return !diagnostics.messages.empty(); }));
    // At the reconnect, libdbus ended the process when the new connection failed: a filter that
    // was never added was removed.
    for (const auto kind : {coastwheel::testing::HostileBusKind::closesAtOnce, coastwheel::testing::HostileBusKind::neverAnswers,
                            coastwheel::testing::HostileBusKind::closesAfterAuthentication}) {
        SCOPED_TRACE(coastwheel::testing::nameOf(kind));
        // It takes the path of the killed bus and lives for one round, so the next kind can use
        // the same path.
        coastwheel::testing::HostileBus hostile(folder.path() / "bus", kind);
        const auto start = std::chrono::steady_clock::now();
        // Its socket's creation starts the tries; each fails within the bound.
        serveUntil(loop, [] { return false; }, 1000ms);
        EXPECT_FALSE(center.connected());
        // The serving itself takes 1 s, so the other 4 s are allowance for a slow machine. A try
        // that blocked without a bound would use them up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a try waited beyond its bound";
    }
    bus = std::make_unique<PrivateSessionBus>(listen);
    // A count of 1 means the three hostile buses brought no call and the real one brought a single
    // catch-up call.
    ASSERT_TRUE(serveUntil(loop, [&] { return center.connected() && calls == 1; })) << "the real bus is taken up again";
}

TEST(EpollDBusNotificationsRestartTest, ABusThatIsNotThereAtTheStartIsSaidOnceAndTakenUpWhenItComes) {
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    // The center is built without a bus all the same. Observers added now are kept and served once
    // one appears.
    EpollDBusNotificationCenter center(loop, listen, diagnostics);
    int ours = 0;
    int theirs = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });
    // Both observers have been added by now, and the missing bus is still reported once, not once
    // per observer.
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_TRUE(says(diagnostics.messages[0], "no D-Bus session bus")) << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "followed once the bus is there")) << diagnostics.messages[0];

    PrivateSessionBus bus(listen);
    // Each observer gets one catch-up call, whatever its domain, since the center can't know what
    // changed before it connected.
    ASSERT_TRUE(serveUntil(loop, [&] { return diagnostics.messages.size() == 2 && ours == 1 && theirs == 1; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    ASSERT_EQ(writeWithDefaultsTool(listen, home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return ours == 2; }));
    // After the catch-up, calls go by domain again: the write for kOurs leaves this count alone.
    EXPECT_EQ(theirs, 1);
}

TEST(EpollDBusNotificationsRestartTest, WithoutABusThatCanComeBackTheMessageSaysRestart) {
    struct Case {
        const char* address;
        const char* said;
    };
    // In the first case even the folder for the socket is missing, an abstract address has no file
    // that could appear, and the empty one names no bus at all. The message must therefore not
    // promise that the bus will be taken up later.
    const Case cases[] = {
        {"unix:path=/nonexistent/folder/bus", "Restart the program"},
        {"unix:abstract=/tmp/coastwheel-test-none", "Restart the program"},
        {"", "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
    };
    for (const Case& c : cases) {
        EpollRunLoop loop;
        sim::SimDiagnostics diagnostics;
        EpollDBusNotificationCenter center(loop, c.address, diagnostics);
        // The loop is not served in this test, so these observers could be called only from within
        // the constructor or addObserver, which must not happen without a bus.
        center.addObserver(kPreferencesUpdated, kOurs, [] { FAIL() << "called without a bus"; });
        center.addObserver(kPreferencesUpdated, kTheirs, [] { FAIL() << "called without a bus"; });
        EXPECT_FALSE(center.connected()) << c.address;
        ASSERT_EQ(diagnostics.messages.size(), 1u) << c.address;
        EXPECT_TRUE(says(diagnostics.messages[0], c.said)) << diagnostics.messages[0];
    }
}

}  // namespace
}  // namespace coastwheel::linux_platform
