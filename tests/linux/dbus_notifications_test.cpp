// The libdbus notification center against a private dbus-daemon, on an epoll loop (--headless,
// --filter) and on Qt's event loop (the desktop program): changes announced by
// coastwheel-defaults, signals that are not ours, the bus going away and coming back, and no bus
// at all.

#include "platform/linux/session/dbus_notifications.hpp"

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
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/linux/loop/qt_descriptor_loop.hpp"
#include "platform/linux/session/bus_connect.hpp"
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
constexpr const char* kTheirs = "org.coastwheel.CoastwheelBasic";
const std::string kDefaultsTool = COASTWHEEL_DEFAULTS_TOOL;

/// The signal as another process sends it.
QDBusMessage notificationSignal(const std::string& name, const std::string& object) {
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationPath, kNotificationInterface, QString::fromStdString(name));
    signal << QString::fromStdString(object);
    return signal;
}

bool serveUntil(EpollRunLoop& loop, const std::function<bool()>& condition, std::chrono::milliseconds patience = 10s) {
    return testing::serveLoopUntil(loop, condition, patience);
}

/// The wait status of the child, killed when it has not ended within ten seconds.
int waitFor(pid_t child) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return -1;
}

/// `coastwheel-defaults write DOMAIN invertscrolling true` on that bus, as another process would.
int writeWithDefaultsTool(const std::string& busAddress, const fs::path& configHome, const std::string& domain) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool says(const std::string& message, const std::string& part) { return message.find(part) != std::string::npos; }

class EpollDBusNotificationsTest : public ::testing::Test {
protected:
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    PrivateSessionBus bus;
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
};

TEST_F(EpollDBusNotificationsTest, ACoastwheelDefaultsWriteCallsTheObserversOfItsDomainOnly) {
    DBusNotificationCenter center(loop, bus.address(), diagnostics);
    ASSERT_TRUE(center.connected());
    int ours = 0;
    int theirs = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });

    ASSERT_EQ(writeWithDefaultsTool(bus.address(), home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return ours == 1; }));
    ASSERT_EQ(writeWithDefaultsTool(bus.address(), home.path(), kTheirs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return theirs == 1; }));
    EXPECT_EQ(ours, 1);
    EXPECT_TRUE(diagnostics.messages.empty()) << diagnostics.messages.front();
}

TEST_F(EpollDBusNotificationsTest, SignalsOnAnotherPathOrInterfaceOrWithOtherArgumentsAreIgnored) {
    DBusNotificationCenter center(loop, bus.address(), diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    QDBusConnection sender = bus.connect("sender");
    ASSERT_TRUE(sender.isConnected());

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
    sender.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.Peer", "Ping"));
    ASSERT_TRUE(serveUntil(loop, [&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    QDBusConnection::disconnectFromBus("sender");
}

TEST(EpollDBusNotificationsUserTest, ASignalFromAnotherUserIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to send as another user";
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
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
    DBusNotificationCenter center(loop, bus.address(), diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });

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
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        DBusConnection* connection = dbus_connection_open_private(bus.address().c_str(), nullptr);
        if (connection == nullptr || !dbus_bus_register(connection, nullptr)) ::_exit(4);
        DBusMessage* signal = dbus_message_new_signal(kNotificationPath, kNotificationInterface, kPreferencesUpdated);
        const char* object = kOurs;
        dbus_message_append_args(signal, DBUS_TYPE_STRING, &object, DBUS_TYPE_INVALID);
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
    ASSERT_EQ(::read(sent[0], &byte, 1), 1) << "the other user's sender did not get its signal out";
    // Nothing must come of it; a call would come within a few loop turns.
    EXPECT_FALSE(serveUntil(loop, [&] { return calls > 0; }, 300ms));
    ASSERT_EQ(::write(done[1], &byte, 1), 1);
    EXPECT_EQ(waitFor(other), 0);
    ::close(sent[0]);
    ::close(done[1]);

    // This user's change still comes through.
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    ASSERT_EQ(writeWithDefaultsTool(bus.address(), home.path(), kOurs), 0);
    EXPECT_TRUE(serveUntil(loop, [&] { return calls == 1; }));
}

TEST(EpollDBusNotificationsRestartTest, ABusThatGoesAndComesBackIsSaidOnceEachWayAndFollowedAgain) {
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(loop, listen, diagnostics);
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
    ASSERT_TRUE(serveUntil(loop, [&] { return diagnostics.messages.size() == 2 && calls == 2; }))
        << "one call for what was missed";
    EXPECT_TRUE(center.connected());
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    ASSERT_EQ(writeWithDefaultsTool(listen, home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return calls == 3; })) << "outside changes are followed again";
    EXPECT_EQ(diagnostics.messages.size(), 2u);
}

TEST(EpollDBusNotificationsRestartTest, WhatComesBackInTheBussPlaceAndFailsIsTriedWithinTheBoundAndThenARealBusIsTakenUp) {
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationOptions options;
    options.callTimeout = 300ms;
    DBusNotificationCenter center(loop, listen, diagnostics, options);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    bus->kill();
    ASSERT_TRUE(serveUntil(loop, [&] { return !diagnostics.messages.empty(); }));
    // At the reconnect, libdbus ended the process when the new connection failed: a filter that
    // was never added was removed.
    for (const auto kind : {coastwheel::testing::HostileBusKind::closesAtOnce, coastwheel::testing::HostileBusKind::neverAnswers,
                            coastwheel::testing::HostileBusKind::closesAfterAuthentication}) {
        SCOPED_TRACE(coastwheel::testing::nameOf(kind));
        coastwheel::testing::HostileBus hostile(folder.path() / "bus", kind);
        const auto start = std::chrono::steady_clock::now();
        // Its socket's creation starts the tries; each fails within the bound.
        serveUntil(loop, [] { return false; }, 1000ms);
        EXPECT_FALSE(center.connected());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a try waited beyond its bound";
    }
    bus = std::make_unique<PrivateSessionBus>(listen);
    ASSERT_TRUE(serveUntil(loop, [&] { return center.connected() && calls == 1; })) << "the real bus is taken up again";
}

TEST(EpollDBusNotificationsRestartTest, ABusThatIsNotThereAtTheStartIsSaidOnceAndTakenUpWhenItComes) {
    coastwheel::testing::TemporaryFolder folder{"epoll-dbus"};
    coastwheel::testing::TemporaryFolder home{"epoll-dbus"};
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    EpollRunLoop loop;
    sim::SimDiagnostics diagnostics;
    DBusNotificationCenter center(loop, listen, diagnostics);
    int ours = 0;
    int theirs = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_TRUE(says(diagnostics.messages[0], "no D-Bus session bus")) << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "followed once the bus is there")) << diagnostics.messages[0];

    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveUntil(loop, [&] { return diagnostics.messages.size() == 2 && ours == 1 && theirs == 1; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    ASSERT_EQ(writeWithDefaultsTool(listen, home.path(), kOurs), 0);
    ASSERT_TRUE(serveUntil(loop, [&] { return ours == 2; }));
    EXPECT_EQ(theirs, 1);
}

TEST(EpollDBusNotificationsRestartTest, WithoutABusThatCanComeBackTheMessageSaysRestart) {
    struct Case {
        const char* address;
        const char* said;
    };
    const Case cases[] = {
        {"unix:path=/nonexistent/folder/bus", "Restart the program"},
        {"unix:abstract=/tmp/coastwheel-test-none", "Restart the program"},
        {"", "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
    };
    for (const Case& c : cases) {
        EpollRunLoop loop;
        sim::SimDiagnostics diagnostics;
        DBusNotificationCenter center(loop, c.address, diagnostics);
        center.addObserver(kPreferencesUpdated, kOurs, [] { FAIL() << "called without a bus"; });
        center.addObserver(kPreferencesUpdated, kTheirs, [] { FAIL() << "called without a bus"; });
        EXPECT_FALSE(center.connected()) << c.address;
        ASSERT_EQ(diagnostics.messages.size(), 1u) << c.address;
        EXPECT_TRUE(says(diagnostics.messages[0], c.said)) << diagnostics.messages[0];
    }
}

// --- on Qt's event loop, as the desktop program serves it ---------------------------------------

using testing::serveEventsUntil;

/// Waits until the bus has handled everything this connection sent before.
void roundTrip(QDBusConnection& connection) {
    const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class QtLoopNotificationsTest : public ::testing::Test {
protected:
    void TearDown() override { QDBusConnection::disconnectFromBus("sender"); }
    void send(const std::string& name, const std::string& object) {
        ASSERT_TRUE(sender.send(notificationSignal(name, object)));
    }

    PrivateSessionBus bus;
    QDBusConnection sender = bus.connect("sender");
    QtDescriptorLoop loop;
    sim::SimDiagnostics diagnostics;
};

TEST_F(QtLoopNotificationsTest, OnlySignalsOfTheNameWithTheObserversObjectCallIt) {
    DBusNotificationCenter center(loop, bus.address(), diagnostics);
    ASSERT_TRUE(center.connected());
    int ours = 0;
    int theirs = 0;
    int otherName = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });
    center.addObserver("SomethingElse", kOurs, [&] { ++otherName; });

    send(kPreferencesUpdated, "org.coastwheel.Coastwheel2");
    send(kPreferencesUpdated, "");
    send("SomethingElse", kTheirs);
    // A signal of the right name on another interface is not ours either.
    QDBusMessage stranger = QDBusMessage::createSignal(kNotificationPath, "org.example.Other", kPreferencesUpdated);
    stranger << QString(kOurs);
    ASSERT_TRUE(sender.send(stranger));
    send(kPreferencesUpdated, kTheirs);
    // Signals of one sender arrive in order: once this one is handled, so are those before it.
    send(kPreferencesUpdated, kOurs);
    ASSERT_TRUE(serveEventsUntil([&] { return ours > 0; }));
    QCoreApplication::processEvents();

    EXPECT_EQ(ours, 1);
    EXPECT_EQ(theirs, 1);
    EXPECT_EQ(otherName, 0);
    EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(QtLoopNotificationsTest, SignalsThatComeBeforeTheCallRunAreTakenIntoOneCall) {
    DBusNotificationCenter center(loop, bus.address(), diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });

    for (int i = 0; i < 5; ++i) send(kPreferencesUpdated, kOurs);
    // The bus has routed the five signals before the round trip returns; the center reads them
    // in one go once the loop runs.
    roundTrip(sender);
    ASSERT_TRUE(serveEventsUntil([&] { return calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // A later signal gets a call of its own.
    send(kPreferencesUpdated, kOurs);
    ASSERT_TRUE(serveEventsUntil([&] { return calls > 1; }));
    EXPECT_EQ(calls, 2);
}

TEST_F(QtLoopNotificationsTest, ABusFoundUnusableBeforeIsNotAskedAgainAndIsSaidOnce) {
    int opened = 0;
    DBusNotificationOptions options;
    options.knownProblem = "it did not answer";
    options.open = [&](std::string& why) {
        ++opened;
        return openRegisteredBusConnection(bus.address(), 2s, why);
    };
    DBusNotificationCenter center(loop, bus.address(), diagnostics, options);
    center.addObserver(kPreferencesUpdated, kOurs, [] { FAIL() << "called without a bus"; });
    center.addObserver(kPreferencesUpdated, kTheirs, [] { FAIL() << "called without a bus"; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(center.connected());
    EXPECT_EQ(opened, 0) << "the start waited on the bus a second time";
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_TRUE(says(diagnostics.messages[0], "not followed")) << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "cannot be used: it did not answer")) << diagnostics.messages[0];
}

/// A bus at an address of the test's own that can be killed and started again; the center's
/// connections are made there, whatever address it was given, and counted.
class QtLoopRestartTest : public ::testing::Test {
protected:
    QtLoopRestartTest() { testing::qtApplication(); }
    /// What the center is made with: it connects to `listen` as it is when it tries.
    DBusNotificationOptions options(std::chrono::milliseconds askEvery) {
        DBusNotificationOptions made;
        made.askEvery = askEvery;
        made.open = [this](std::string& why) {
            ++reconnects;
            return openRegisteredBusConnection(listen, 2s, why);
        };
        return made;
    }
    /// Serves Qt's event loop for a while, for what should not happen meanwhile.
    static void serveEventsFor(std::chrono::milliseconds span) {
        const QDeadlineTimer end(span);
        while (!end.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            static_cast<int>(std::max<qint64>(end.remainingTime(), 1)));
    }
    /// A signal sent, and handled by the bus, by a connection of another name.
    void signalFromOutside() {
        QDBusConnection sender = QDBusConnection::connectToBus(QString::fromStdString(listen), "sender");
        EXPECT_TRUE(sender.send(notificationSignal(kPreferencesUpdated, kOurs)));
        sender.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.Peer", "Ping"));
        QDBusConnection::disconnectFromBus("sender");
    }

    coastwheel::testing::TemporaryFolder folder{"bus-restart"};
    std::string listen = "unix:path=" + (folder.path() / "bus").string();
    QtDescriptorLoop loop;
    sim::SimDiagnostics diagnostics;
    int reconnects = 0;
};

/// How a bus that is not there is waited for: its socket's folder watched (asked for an hour
/// apart, so that asking cannot be what finds it), or, given an address that cannot be watched,
/// asked for every 20 ms.
struct Waiting {
    const char* name;
    bool watched;
    std::chrono::milliseconds askEvery;
    friend void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }
};

class QtLoopWaitingTest : public QtLoopRestartTest, public ::testing::WithParamInterface<Waiting> {
protected:
    std::string centerAddress() const { return GetParam().watched ? listen : "unix:abstract=/coastwheel-test-unwatched"; }
};

INSTANTIATE_TEST_SUITE_P(Ways, QtLoopWaitingTest,
                         ::testing::Values(Waiting{"watched", true, std::chrono::hours(1)},
                                           Waiting{"asked", false, std::chrono::milliseconds(20)}),
                         [](const ::testing::TestParamInfo<Waiting>& way) { return std::string(way.param.name); });

TEST_P(QtLoopWaitingTest, ABusThatGoesAndComesBackIsSaidOnceAndFollowedAgain) {
    int calls = 0;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(loop, centerAddress(), diagnostics, options(GetParam().askEvery));
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    signalFromOutside();
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 1; }));

    bus->kill();
    ASSERT_TRUE(serveEventsUntil([&] { return !diagnostics.messages.empty(); }));
    // Several tries fail while the bus is away (its killed daemon left its socket file); the
    // loss is said once.
    serveEventsFor(200ms);
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_TRUE(says(diagnostics.messages[0], "not followed")) << diagnostics.messages[0];
    EXPECT_EQ(calls, 1);

    bus = std::make_unique<PrivateSessionBus>(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 2; })) << "one call for what was missed";
    signalFromOutside();
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 3; })) << "outside changes are followed again";
    EXPECT_EQ(diagnostics.messages.size(), 2u);
}

TEST_P(QtLoopWaitingTest, ABusThatIsNotThereAtTheStartIsSaidOnceAndTakenUpWhenItComes) {
    DBusNotificationCenter center(loop, centerAddress(), diagnostics, options(GetParam().askEvery));
    int ours = 0;
    int theirs = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_TRUE(says(diagnostics.messages[0], "no D-Bus session bus")) << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "followed once the bus is there")) << diagnostics.messages[0];

    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2 && ours == 1 && theirs == 1; }))
        << "taken up, and every observer called once";
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    signalFromOutside();
    ASSERT_TRUE(serveEventsUntil([&] { return ours == 2; }));
    EXPECT_EQ(theirs, 1);
    EXPECT_EQ(diagnostics.messages.size(), 2u);
}

// Nothing is polled while the bus is there: with asking an hour apart, the loss is still told
// as it happens, from the connection itself.
TEST_P(QtLoopWaitingTest, ALostBusIsToldAtOnceWithoutWaitingForACheck) {
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(loop, centerAddress(), diagnostics, options(std::chrono::hours(1)));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(diagnostics.messages.empty());
    bus->kill();
    ASSERT_TRUE(serveEventsUntil([&] { return !diagnostics.messages.empty(); })) << "the loss went unnoticed";
    EXPECT_TRUE(says(diagnostics.messages[0], "not followed")) << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "the bus closed the connection")) << diagnostics.messages[0];
    EXPECT_EQ(diagnostics.messages.size(), 1u);
}

// At a unix:path= address nothing is tried while the socket file is not made, however short
// the interval between askings: no wake-ups in a session without a bus. Other files do not count.
TEST_F(QtLoopRestartTest, WhileTheSocketFileIsNotMadeNothingIsTried) {
    DBusNotificationCenter center(loop, listen, diagnostics, options(20ms));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    const int atStart = reconnects;
    serveEventsFor(200ms);
    std::ofstream(folder.path() / "bus.lock") << "x";
    std::filesystem::create_directory(folder.path() / "dbus-1");
    serveEventsFor(200ms);
    EXPECT_EQ(reconnects, atStart);

    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    EXPECT_GT(reconnects, atStart);
}

// A file made at the socket's name that does not answer yet (here: no socket at all) is tried
// several times, then the next creation is waited for.
TEST_F(QtLoopRestartTest, ASocketFileThatDoesNotAnswerYetIsTriedAgainThenWaitedFor) {
    DBusNotificationCenter center(loop, listen, diagnostics, options(std::chrono::hours(1)));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    const int atStart = reconnects;
    const std::filesystem::path socketFile = folder.path() / "bus";
    std::ofstream(socketFile) << "x";
    ASSERT_TRUE(serveEventsUntil([&] { return reconnects - atStart == AttemptsAfterCreation::kAttempts; }))
        << "tries: " << reconnects - atStart;
    serveEventsFor(300ms);
    EXPECT_EQ(reconnects - atStart, AttemptsAfterCreation::kAttempts) << "then it waits";

    // The daemon replaces only a socket: the plain file goes first.
    std::filesystem::remove(socketFile);
    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    EXPECT_GT(reconnects - atStart, AttemptsAfterCreation::kAttempts);
}

// Where a bus's coming back cannot be seen in the file system, a bus that is not there is asked
// for every interval.
TEST_F(QtLoopRestartTest, AnAddressWhoseSocketCannotBeWatchedIsAskedForEveryInterval) {
    const std::string at = (folder.path() / "bus").string();
    const std::string cases[] = {
        "unix:abstract=/tmp/coastwheel-test-none",
        "tcp:host=127.0.0.1,port=9",
        "unix:path=" + at + ";unix:path=" + at + "2",
        "unix:path=/nonexistent/folder/bus",
    };
    for (const std::string& address : cases) {
        diagnostics.messages.clear();
        reconnects = 0;
        DBusNotificationCenter center(loop, address, diagnostics, options(20ms));
        center.addObserver(kPreferencesUpdated, kOurs, [] {});
        ASSERT_TRUE(serveEventsUntil([&] { return reconnects >= 3; })) << address;
        PrivateSessionBus bus(listen);
        ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; })) << address;
        EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << address << ": " << diagnostics.messages[1];
    }
}

// Without an address (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR) nothing can be asked
// for: no wake-ups, and the message says a restart is needed.
TEST_F(QtLoopRestartTest, WithoutAnAddressNothingIsAskedForAndARestartIsNeeded) {
    DBusNotificationCenter center(loop, "", diagnostics, options(20ms));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    PrivateSessionBus bus(listen);
    serveEventsFor(200ms);
    EXPECT_EQ(reconnects, 0);
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_TRUE(says(diagnostics.messages[0], "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"))
        << diagnostics.messages[0];
    EXPECT_TRUE(says(diagnostics.messages[0], "Restart the program")) << diagnostics.messages[0];
}

// A folder that goes takes the watch with it: from then on the bus is asked for every
// interval, and once the folder is made again it is watched again.
TEST_F(QtLoopRestartTest, WhenTheSocketsFolderGoesTheBusIsAskedForUntilTheFolderIsBack) {
    const std::filesystem::path runtime = folder.path() / "runtime";
    std::filesystem::create_directory(runtime);
    listen = "unix:path=" + (runtime / "bus").string();
    DBusNotificationCenter center(loop, listen, diagnostics, options(20ms));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    const int atStart = reconnects;
    serveEventsFor(100ms);
    ASSERT_EQ(reconnects, atStart);

    std::filesystem::remove(runtime);
    ASSERT_TRUE(serveEventsUntil([&] { return reconnects >= atStart + 3; })) << "asked for while the folder is gone";

    std::filesystem::create_directory(runtime);
    // The first asking after the folder is back takes up the watch again.
    ASSERT_TRUE(serveEventsUntil([&, before = reconnects] { return reconnects > before; }));
    serveEventsFor(100ms);
    const int watchedFrom = reconnects;
    serveEventsFor(200ms);
    EXPECT_EQ(reconnects, watchedFrom) << "no more askings once watched";

    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
}

// What coastwheel-defaults sends: the signal's wire form, which programs of every earlier version
// listen for, and a clear reason when it cannot be sent.
TEST(SendNotificationTest, TheSignalIsTheNameOnOurInterfaceWithTheDomainAsItsOneArgument) {
    PrivateSessionBus bus;
    std::string why;
    DBusConnection* observer = openRegisteredBusConnection(bus.address(), 2s, why);
    ASSERT_NE(observer, nullptr) << why;
    dbus_bus_add_match(observer, "type='signal'", nullptr);
    dbus_connection_flush(observer);
    // The match is in place once the bus has answered a later call.
    DBusMessage* ping = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus.Peer", "Ping");
    DBusMessage* pong = dbus_connection_send_with_reply_and_block(observer, ping, 5000, nullptr);
    dbus_message_unref(ping);
    ASSERT_NE(pong, nullptr);
    dbus_message_unref(pong);

    ASSERT_EQ(sendNotification(bus.address(), kPreferencesUpdated, kOurs), "");
    DBusMessage* signal = nullptr;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (signal == nullptr && std::chrono::steady_clock::now() < give_up) {
        dbus_connection_read_write(observer, 100);
        while (DBusMessage* message = dbus_connection_pop_message(observer)) {
            if (signal == nullptr && dbus_message_is_signal(message, kNotificationInterface, kPreferencesUpdated))
                signal = message;
            else
                dbus_message_unref(message);
        }
    }
    ASSERT_NE(signal, nullptr) << "no PreferencesUpdated reached the bus";
    EXPECT_STREQ(dbus_message_get_path(signal), kNotificationPath);
    EXPECT_STREQ(dbus_message_get_signature(signal), "s") << "one string argument, nothing more";
    const char* object = nullptr;
    ASSERT_TRUE(dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &object, DBUS_TYPE_INVALID));
    EXPECT_STREQ(object, kOurs);
    dbus_message_unref(signal);
    dbus_connection_close(observer);
    dbus_connection_unref(observer);
}

TEST(SendNotificationTest, WithoutAUsableBusItSaysWhy) {
    EXPECT_TRUE(says(sendNotification("", kPreferencesUpdated, kOurs), "neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR"));
    const std::string refused = sendNotification("unix:path=/nonexistent/bus", kPreferencesUpdated, kOurs);
    EXPECT_TRUE(says(refused, "the session bus at unix:path=/nonexistent/bus cannot be used")) << refused;
    coastwheel::testing::TemporaryFolder folder{"send-notification"};
    coastwheel::testing::HostileBus hostile(folder.path() / "bus", coastwheel::testing::HostileBusKind::neverAnswers);
    const auto start = std::chrono::steady_clock::now();
    const std::string silent = sendNotification(hostile.address(), kPreferencesUpdated, kOurs, 300ms);
    EXPECT_TRUE(says(silent, "cannot be used")) << silent;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the wait went beyond its bound";
}

TEST(BusConnectTest, AStopSignalWaitingEndsTheAuthenticationAtOnce) {
    coastwheel::testing::TemporaryFolder folder{"bus-connect-stop"};
    coastwheel::testing::HostileBus silent(folder.path() / "bus", coastwheel::testing::HostileBusKind::neverAnswers);
    // Blocked and raised for this thread: it waits, as the programs' signalfd leaves it until read.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &previous), 0);
    EXPECT_FALSE(stopSignalWaiting());
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
    EXPECT_TRUE(stopSignalWaiting());
    std::string why;
    DBusConnection* connection = openRegisteredBusConnection(silent.address(), 10s, why);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(why, "the program is stopping") << "the whole bound was waited for";
    const timespec now{};
    EXPECT_EQ(sigtimedwait(&stop, nullptr, &now), SIGTERM);
    EXPECT_FALSE(stopSignalWaiting());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Without one, the same bus is waited for to the bound.
    connection = openRegisteredBusConnection(silent.address(), 200ms, why);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(why, "the bus did not finish the authentication within 200 ms");
}

TEST(SignalMemberTest, NotificationNamesMustBeMemberNames) {
    EXPECT_TRUE(isSignalMember("PreferencesUpdated"));
    EXPECT_TRUE(isSignalMember("_x9"));
    EXPECT_FALSE(isSignalMember(""));
    EXPECT_FALSE(isSignalMember("9lives"));
    EXPECT_FALSE(isSignalMember("Preferences.Updated"));
    EXPECT_FALSE(isSignalMember(std::string(256, 'a')));
}

}  // namespace
}  // namespace coastwheel::linux_platform
