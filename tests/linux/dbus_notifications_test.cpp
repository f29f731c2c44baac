// Notifications over a private D-Bus session bus.

#include "platform/linux/dbus_notifications.hpp"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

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
    std::function<QDBusConnection()> reconnect() {
        return [this] { return connectAgain(); };
    }

    testing::TemporaryFolder folder{"bus-restart"};
    const std::string listen = "unix:path=" + (folder.path() / "bus").string();
    sim::SimDiagnostics diagnostics;

private:
    static QString name(int i) { return "observer" + QString::number(i); }
    int connections_ = 0;
};

TEST_F(DBusNotificationsRestartTest, ABusThatGoesAndComesBackIsSaidOnceAndFollowedAgain) {
    auto signalFromOutside = [&] {
        QDBusConnection sender = QDBusConnection::connectToBus(QString::fromStdString(listen), "sender");
        EXPECT_TRUE(sender.send(notificationSignal(kPreferencesUpdated, kOurs)));
        sender.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.Peer", "Ping"));
        QDBusConnection::disconnectFromBus("sender");
    };
    int calls = 0;
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), std::chrono::milliseconds(20));
    center.addObserver(kPreferencesUpdated, kOurs, [&] { ++calls; });
    signalFromOutside();
    ASSERT_TRUE(serveEventsUntil([&] { return calls == 1; }));

    bus->kill();
    ASSERT_TRUE(serveEventsUntil([&] { return !diagnostics.messages.empty(); }));
    // Several checks fail while the bus is away; the loss is said once.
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

// Nothing is polled while the bus is there: with checks an hour apart, the loss is still told
// as it happens, from the connection itself.
TEST_F(DBusNotificationsRestartTest, ALostBusIsToldAtOnceWithoutWaitingForACheck) {
    auto bus = std::make_unique<PrivateSessionBus>(listen);
    DBusNotificationCenter center(connectAgain(), diagnostics, reconnect(), std::chrono::hours(1));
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
