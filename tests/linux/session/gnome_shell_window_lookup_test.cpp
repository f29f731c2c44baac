// The GNOME Shell back end against a stand-in for the shell and its extension on a private bus.

#include "platform/linux/session/gnome_shell_window_lookup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "linux/session/fake_bus_peer.hpp"
#include "support/private_session_bus.hpp"

namespace coastwheel::linux_platform {
namespace {

using ::testing::HasSubstr;

/// The extension's two methods: one window, "Terminal" (number 12), over x < 500; the pointer
/// at 250,100. Counts the questions.
testing::FakeBusPeer::Handler extension(std::atomic<int>& questions) {
    // The handler keeps a reference to the counter and runs on the peer's thread. The counter must
    // therefore outlive the peer, so tests declare it first, and it is atomic because the test
    // reads it meanwhile.
    return [&questions](DBusMessage* call) -> DBusMessage* {
        // Calls to another object are turned away before the count, so questions holds only what
        // reached the extension's own path.
        if (std::strcmp(dbus_message_get_path(call), "/org/coastwheel/WindowLookup") != 0)
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
        ++questions;
        DBusMessage* reply = dbus_message_new_method_return(call);
        if (dbus_message_is_method_call(call, "org.coastwheel.WindowLookup1", "WindowAt")) {
            double x = 0, y = 0;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE, &y, DBUS_TYPE_INVALID);
            // The point (100, 100) gives 12 and "Terminal"; (900, 100) gives 0 and no title.
            // Number 0 is a real answer, "no window here", unlike the nullopt of a lookup that got
            // no answer.
            const dbus_uint32_t number = x < 500 ? 12 : 0;
            const char* title = x < 500 ? "Terminal" : "";
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &number, DBUS_TYPE_STRING, &title, DBUS_TYPE_INVALID);
        } else {
            // Whatever is not WindowAt is answered as the pointer question, with two doubles.
            const double x = 250, y = 100;
            dbus_message_append_args(reply, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE, &y, DBUS_TYPE_INVALID);
        }
        return reply;
    };
}

TEST(GnomeShellWindowLookup, AsksTheExtensionInTheShell) {
    testing::PrivateSessionBus bus;
    std::atomic<int> questions{0};
    testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", extension(questions));
    GnomeShellWindowLookup lookup(bus.address());
    ASSERT_EQ(lookup.unavailable(), std::nullopt);
    const auto inside = lookup.windowAt({100, 100});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->number, 12);
    EXPECT_EQ(inside->title, "Terminal");
    EXPECT_EQ(lookup.windowAt({900, 100})->number, 0);
    EXPECT_EQ(lookup.pointerPosition(), (platform::Point{250, 100}));
    // Taken right before the NaN question, so the check does not depend on how many calls the
    // lookup made earlier, for instance while finding out whether the extension is there.
    const int asked = questions.load();
    EXPECT_EQ(lookup.windowAt({std::nan(""), 1}), std::nullopt);
    EXPECT_EQ(questions.load(), asked) << "a point that is no number is not asked about";
}

// The shell owns its bus name here but knows no such object. The lookup has to tell this from a
// missing shell, as the user can cure it with the command named in the message.
TEST(GnomeShellWindowLookup, AShellWithoutTheExtensionSaysHowToEnableIt) {
    testing::PrivateSessionBus bus;
    testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", [](DBusMessage* call) {
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
    });
    GnomeShellWindowLookup lookup(bus.address());
    ASSERT_NE(lookup.unavailable(), std::nullopt);
    EXPECT_THAT(*lookup.unavailable(), HasSubstr("gnome-extensions enable window-lookup@coastwheel.org"));
    EXPECT_EQ(lookup.windowAt({1, 1}), std::nullopt);
    EXPECT_EQ(lookup.pointerPosition(), std::nullopt);
}

// Two separate causes with separate messages: a bus on which nobody owns the shell's name, and no
// bus to connect to.
TEST(GnomeShellWindowLookup, WithoutTheShellOrABusItSaysSo) {
    testing::PrivateSessionBus bus;
    GnomeShellWindowLookup withoutShell(bus.address());
    ASSERT_NE(withoutShell.unavailable(), std::nullopt);
    EXPECT_THAT(*withoutShell.unavailable(), HasSubstr("GNOME Shell is not on the session bus"));
    GnomeShellWindowLookup withoutBus("");
    ASSERT_NE(withoutBus.unavailable(), std::nullopt);
    EXPECT_THAT(*withoutBus.unavailable(), HasSubstr("no session bus"));
}

// The reply is a successful return, not an error, but carries one string where WindowAt promises a
// number and a title, and the pointer question two doubles. The lookup must check the types and
// give nullopt, not a window with made-up values.
TEST(GnomeShellWindowLookup, AnAnswerOfTheWrongShapeIsNoAnswer) {
    testing::PrivateSessionBus bus;
    testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", [](DBusMessage* call) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* text = "not a number";
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        return reply;
    });
    GnomeShellWindowLookup lookup(bus.address());
    EXPECT_EQ(lookup.windowAt({1, 1}), std::nullopt);
    EXPECT_EQ(lookup.pointerPosition(), std::nullopt);
}

}  // namespace
}  // namespace coastwheel::linux_platform
