// Notifications over a private D-Bus session bus.

#include "platform/linux/session/dbus_notifications.hpp"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

#include "platform/linux/session/bus_socket_watch.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/private_session_bus.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

using testing::PrivateSessionBus;
using testing::serveEventsUntil;

constexpr const char* kOurs = "org.coastwheel.Coastwheel";
constexpr const char* kTheirs = "org.coastwheel.CoastwheelBasic";

/// Waits until the bus has handled everything this connection sent before.
void roundTrip(QDBusConnection& connection) {
    const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class DBusNotificationsTest : public ::testing::Test {
protected:
    void TearDown() override {
        QDBusConnection::disconnectFromBus("observer");
        QDBusConnection::disconnectFromBus("sender");
    }
    void send(const std::string& name, const std::string& object) {
        ASSERT_TRUE(sender.send(notificationSignal(name, object)));
    }

    PrivateSessionBus bus;
    QDBusConnection observer = bus.connect("observer");
    QDBusConnection sender = bus.connect("sender");
    sim::SimDiagnostics diagnostics;
};

TEST_F(DBusNotificationsTest, OnlySignalsOfTheNameWithTheObserversObjectCallIt) {
    ASSERT_TRUE(observer.isConnected());
    DBusNotificationCenter center(observer, diagnostics);
    int ours = 0;
    int theirs = 0;
    int otherName = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++ours; });
    center.addObserver(kPreferencesUpdated, kTheirs, [&] { ++theirs; });
    center.addObserver("SomethingElse", kOurs, [&] { ++otherName; });
    roundTrip(observer);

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

TEST_F(DBusNotificationsTest, SignalsThatComeBeforeTheCallRunAreTakenIntoOneCall) {
    DBusNotificationCenter center(observer, diagnostics);
    int calls = 0;
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    roundTrip(observer);

    for (int i = 0; i < 5; ++i) send(kPreferencesUpdated, kOurs);
    // Without serving events: the bus has routed the five signals, and this connection has
    // read them, before either round trip returns.
    roundTrip(sender);
    roundTrip(observer);
    ASSERT_TRUE(serveEventsUntil([&] { return calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // A later signal gets a call of its own.
    send(kPreferencesUpdated, kOurs);
    ASSERT_TRUE(serveEventsUntil([&] { return calls > 1; }));
    EXPECT_EQ(calls, 2);
}

TEST_F(DBusNotificationsTest, WithoutABusTheObserverIsNeverCalledAndThatIsSaidOnce) {
    testing::qtApplication();
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
    ASSERT_FALSE(none.isConnected());
    {
        DBusNotificationCenter center(none, diagnostics);
        center.addObserver(kPreferencesUpdated, kOurs, [] { FAIL() << "called without a bus"; });
        center.addObserver(kPreferencesUpdated, kTheirs, [] { FAIL() << "called without a bus"; });
        QCoreApplication::processEvents();
    }
    QDBusConnection::disconnectFromBus("none");
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_NE(diagnostics.messages[0].find("not followed"), std::string::npos) << diagnostics.messages[0];
}

/// A bus at an address of the test's own that can be killed and started again, and connections
/// to it that the center makes each under a new name, all closed when the test is done.
class DBusNotificationsRestartTest : public ::testing::Test {
protected:
    DBusNotificationsRestartTest() { testing::qtApplication(); }
    void TearDown() override {
        for (int i = 1; i <= connections_; ++i) QDBusConnection::disconnectFromBus(name(i));
    }
    QDBusConnection connectAgain() { return QDBusConnection::connectToBus(QString::fromStdString(listen), name(++connections_)); }
    /// Connects to `listen` as it is when called, and counts the tries.
    std::function<QDBusConnection()> reconnect() {
        return [this] {
            ++reconnects;
            return connectAgain();
        };
    }
    /// Serves Qt's event loop for a while, for what should not happen meanwhile.
    static void serveEventsFor(std::chrono::milliseconds span) {
        const QDeadlineTimer end(span);
        while (!end.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            static_cast<int>(std::max<qint64>(end.remainingTime(), 1)));
    }
    static bool says(const std::string& message, const std::string& part) { return message.find(part) != std::string::npos; }
    /// A signal sent, and handled by the bus, by a connection of another name.
    void signalFromOutside() {
        QDBusConnection sender = QDBusConnection::connectToBus(QString::fromStdString(listen), "sender");
        EXPECT_TRUE(sender.send(notificationSignal(kPreferencesUpdated, kOurs)));
        sender.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.Peer", "Ping"));
        QDBusConnection::disconnectFromBus("sender");
    }

    testing::TemporaryFolder folder{"bus-restart"};
    std::string listen = "unix:path=" + (folder.path() / "bus").string();
    sim::SimDiagnostics diagnostics;
    int reconnects = 0;

private:
    static QString name(int i) { return "observer" + QString::number(i); }
    int connections_ = 0;
};

/// How a bus that is not there is waited for: its socket's folder watched (checks an hour
/// apart, so that a check cannot be what finds it), or, given no address to watch, a check
/// every 20 ms.
struct Waiting {
    const char* name;
    bool watched;
    std::chrono::milliseconds checkInterval;
    friend void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }
};

class DBusNotificationsWaitingTest : public DBusNotificationsRestartTest,
                                     public ::testing::WithParamInterface<Waiting> {
protected:
    std::string centerAddress() const { return GetParam().watched ? listen : std::string(); }
};

INSTANTIATE_TEST_SUITE_P(Ways, DBusNotificationsWaitingTest,
                         ::testing::Values(Waiting{"watched", true, std::chrono::hours(1)},
                                           Waiting{"asked", false, std::chrono::milliseconds(20)}),
                         [](const ::testing::TestParamInfo<Waiting>& way) { return std::string(way.param.name); });

TEST_P(DBusNotificationsWaitingTest, ABusThatGoesAndComesBackIsSaidOnceAndFollowedAgain) {
    int calls = 0;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), centerAddress(), GetParam().checkInterval);
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    signalFromOutside();
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 1; }));

    bus->kill();
    ASSERT_TRUE(serveEventsUntil([&] { return !diagnostics.messages.empty(); }));
    // Several tries fail while the bus is away (its killed daemon left its socket file); the
    // loss is said once.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_NE(diagnostics.messages[0].find("not followed"), std::string::npos) << diagnostics.messages[0];
    EXPECT_EQ(calls, 1);

    bus = std::make_unique<PrivateSessionBus>(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_NE(diagnostics.messages[1].find("followed again"), std::string::npos) << diagnostics.messages[1];
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 2; })) << "one call for what was missed";
    signalFromOutside();
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 3; })) << "outside changes are followed again";
    EXPECT_EQ(diagnostics.messages.size(), 2u);
}

TEST_P(DBusNotificationsWaitingTest, ABusThatIsNotThereAtTheStartIsSaidOnceAndTakenUpWhenItComes) {
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), centerAddress(), GetParam().checkInterval);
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

// At a unix:path= address nothing is tried while the socket file is not made, however short
// the check interval: no wake-ups in a session without a bus. Other files do not count.
TEST_F(DBusNotificationsRestartTest, WhileTheSocketFileIsNotMadeNothingIsTried) {
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), listen, std::chrono::milliseconds(20));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    serveEventsFor(std::chrono::milliseconds(200));
    std::ofstream(folder.path() / "bus.lock") << "x";
    std::filesystem::create_directory(folder.path() / "dbus-1");
    serveEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(reconnects, 0);

    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    EXPECT_GE(reconnects, 1);
}

// A file made at the socket's name that does not answer yet (here: no socket at all) is tried
// several times, then the next creation is waited for.
TEST_F(DBusNotificationsRestartTest, ASocketFileThatDoesNotAnswerYetIsTriedAgainThenWaitedFor) {
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), listen, std::chrono::hours(1));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    const std::filesystem::path socketFile = folder.path() / "bus";
    std::ofstream(socketFile) << "x";
    ASSERT_TRUE(serveEventsUntil([&] { return reconnects == AttemptsAfterCreation::kAttempts; }))
        << "tries: " << reconnects;

    // The daemon replaces only a socket: the plain file goes first.
    std::filesystem::remove(socketFile);
    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
    EXPECT_GT(reconnects, AttemptsAfterCreation::kAttempts);
}

// Where a bus's coming back cannot be seen in the file system, a bus that is not there is asked
// for every checkInterval, as before.
TEST_F(DBusNotificationsRestartTest, AnAddressWhoseSocketCannotBeWatchedIsAskedForEveryInterval) {
    const std::string at = (folder.path() / "bus").string();
    const std::string cases[] = {
        "unix:abstract=/tmp/coastwheel-test-none",
        "tcp:host=127.0.0.1,port=9",
        "unix:path=" + at + ";unix:path=" + at + "2",
        "unix:path=/nonexistent/folder/bus",
        "",
    };
    for (const std::string& address : cases) {
        diagnostics.messages.clear();
        reconnects = 0;
        DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), address, std::chrono::milliseconds(20));
        center.addObserver(kPreferencesUpdated, kOurs, [] {});
        ASSERT_TRUE(serveEventsUntil([&] { return reconnects >= 3; })) << address;
        PrivateSessionBus bus(listen);
        ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; })) << address;
        EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << address << ": " << diagnostics.messages[1];
    }
}

// A folder that goes takes the watch with it: from then on the bus is asked for every
// checkInterval, and once the folder is made again it is watched again.
TEST_F(DBusNotificationsRestartTest, WhenTheSocketsFolderGoesTheBusIsAskedForUntilTheFolderIsBack) {
    const std::filesystem::path runtime = folder.path() / "runtime";
    std::filesystem::create_directory(runtime);
    listen = "unix:path=" + (runtime / "bus").string();
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), listen, std::chrono::milliseconds(20));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    serveEventsFor(std::chrono::milliseconds(100));
    ASSERT_EQ(reconnects, 0);

    std::filesystem::remove(runtime);
    ASSERT_TRUE(serveEventsUntil([&] { return reconnects >= 3; })) << "asked for while the folder is gone";

    std::filesystem::create_directory(runtime);
    // The first check after the folder is back takes up the watch again.
    ASSERT_TRUE(serveEventsUntil([&, before = reconnects] { return reconnects > before; }));
    serveEventsFor(std::chrono::milliseconds(100));
    const int watchedFrom = reconnects;
    serveEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(reconnects, watchedFrom) << "no more checks once watched";

    PrivateSessionBus bus(listen);
    ASSERT_TRUE(serveEventsUntil([&] { return diagnostics.messages.size() == 2; }));
    EXPECT_TRUE(says(diagnostics.messages[1], "followed again")) << diagnostics.messages[1];
}

// Nothing is polled while the bus is there: with checks an hour apart, the loss is still told
// as it happens, from the connection itself.
TEST_P(DBusNotificationsWaitingTest, ALostBusIsToldAtOnceWithoutWaitingForACheck) {
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), centerAddress(), std::chrono::hours(1));
    center.addObserver(kPreferencesUpdated, kOurs, [] {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(diagnostics.messages.empty());
    bus->kill();
    ASSERT_TRUE(serveEventsUntil([&] { return !diagnostics.messages.empty(); })) << "the loss went unnoticed";
    EXPECT_NE(diagnostics.messages[0].find("not followed"), std::string::npos) << diagnostics.messages[0];
    EXPECT_NE(diagnostics.messages[0].find("the bus closed the connection"), std::string::npos)
        << "the reason is the loss, not an older call's error: " << diagnostics.messages[0];
    EXPECT_EQ(diagnostics.messages.size(), 1u);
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
