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
using ::testing::Not;

/// The extension's two methods: one window of "org.gnome.Terminal" (number 12) over x < 500; the
/// pointer at 250,100. Counts the questions.
testing::FakeBusPeer::Handler extension(std::atomic<int>& questions) {
    // Holds the counter by reference, so the counter must outlive the peer that runs this handler.
    // It is atomic so that the handler may count on another thread than the one the test reads it
    // from.
    return [&questions](DBusMessage* call) -> DBusMessage* {
        // Calls to other paths are refused before the counter goes up, so only questions to the
        // extension's own object count.
        if (std::strcmp(dbus_message_get_path(call), "/org/coastwheel/WindowLookup") != 0)
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
        ++questions;
        DBusMessage* reply = dbus_message_new_method_return(call);
        // Whatever is not WindowAt on this path gets the pointer's position, so the handler does
        // not check the name of the second method.
        if (dbus_message_is_method_call(call, "org.coastwheel.WindowLookup2", "WindowAt")) {
            double x = 0, y = 0;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE, &y, DBUS_TYPE_INVALID);
            // Only x decides: 100 gives window 12 with its application, 900 gives number 0 with an
            // empty application. y is read because the call carries it, but it has no effect.
            const dbus_uint32_t number = x < 500 ? 12 : 0;
            const char* application = x < 500 ? "org.gnome.Terminal" : "";
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &number, DBUS_TYPE_STRING, &application,
                                     DBUS_TYPE_INVALID);
        } else {
            const double x = 250, y = 100;
            dbus_message_append_args(reply, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE, &y, DBUS_TYPE_INVALID);
        }
        return reply;
    };
}

TEST(GnomeShellWindowLookup, AsksTheExtensionInTheShell) {
    // The order of these locals matters when the test ends: the lookup goes first, then the shell,
    // then the counter its handler uses, and the bus last.
    testing::PrivateSessionBus bus;
    std::atomic<int> questions{0};
    testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", extension(questions));
    GnomeShellWindowLookup lookup(bus.address());
    ASSERT_EQ(lookup.unavailable(), std::nullopt);
    const auto inside = lookup.windowAt({100, 100});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->number, 12);
    EXPECT_EQ(inside->application, "org.gnome.Terminal");
    EXPECT_EQ(inside->title, std::nullopt) << "the extension tells no titles";
    // No window at a point is an answer too: a value with number 0. An empty optional is kept for
    // when there is no answer at all, as in the tests below.
    EXPECT_EQ(lookup.windowAt({900, 100})->number, 0);
    EXPECT_EQ(lookup.pointerPosition(), (platform::Point{250, 100}));
    // Taken just before the odd point, so it does not matter how many questions the construction
    // and the earlier calls have cost; only the difference counts.
    const int asked = questions.load();
    EXPECT_EQ(lookup.windowAt({std::nan(""), 1}), std::nullopt);
    EXPECT_EQ(questions.load(), asked) << "a point that is no number is not asked about";
}

/// A shell without our extension that tells `version` as its ShellVersion (none when null).
testing::FakeBusPeer::Handler shellWithoutExtension(const char* version) {
    // Answers each property Get with the version, without looking at which property is asked for.
    // With a null version even that is refused, so the lookup learns nothing about the shell.
    return [version](DBusMessage* call) -> DBusMessage* {
        if (version == nullptr || !dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get"))
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter values, variant;
        dbus_message_iter_init_append(reply, &values);
        // The Properties interface returns its value inside a variant, and the variant has to be
        // closed before the reply is complete. A bare string would have the wrong signature for
        // Get.
        dbus_message_iter_open_container(&values, DBUS_TYPE_VARIANT, "s", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &version);
        dbus_message_iter_close_container(&values, &variant);
        return reply;
    };
}

TEST(GnomeShellWindowLookup, AShellWithoutTheExtensionSaysWhichOneToEnable) {
    // said must appear in the message and notSaid must not, which catches a message that names
    // both extensions where the version decides for one.
    struct Case {
        const char* version;
        const char* said;
        const char* notSaid;
    };
    // 43 belongs to the first extension and 48 to the second. For 51 there is nothing to enable,
    // so no command may be offered. Without a version both commands are given, each with its
    // range, and the version must not be called unknown. "window-lookup@" is not part of
    // "window-lookup-45@", so the two names can be told apart by a plain search.
    const Case cases[] = {
        {"43.9", "enable it with `gnome-extensions enable window-lookup@coastwheel.org`", "window-lookup-45"},
        {"48.7", "enable it with `gnome-extensions enable window-lookup-45@coastwheel.org`", "window-lookup@"},
        {"51.0", "GNOME Shell 51.0 is a version Coastwheel does not know", "gnome-extensions enable"},
        {nullptr, "`gnome-extensions enable window-lookup@coastwheel.org` (GNOME 42 – 44) or "
                  "`gnome-extensions enable window-lookup-45@coastwheel.org` (GNOME 45 – 50)", "does not know"},
    };
    for (const auto& [version, said, notSaid] : cases) {
        // A new bus for each case leaves the name org.gnome.Shell free for the next fake shell.
        testing::PrivateSessionBus bus;
        testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", shellWithoutExtension(version));
        GnomeShellWindowLookup lookup(bus.address());
        ASSERT_NE(lookup.unavailable(), std::nullopt);
        EXPECT_THAT(*lookup.unavailable(), HasSubstr(said)) << (version ? version : "no version");
        EXPECT_THAT(*lookup.unavailable(), Not(HasSubstr(notSaid))) << (version ? version : "no version");
        // The version is told even though the lookup is unavailable; it stays empty only when the
        // shell gave none.
        EXPECT_EQ(lookup.shellVersion(), version ? std::optional<std::string>(version) : std::nullopt);
        EXPECT_EQ(lookup.windowAt({1, 1}), std::nullopt);
        EXPECT_EQ(lookup.pointerPosition(), std::nullopt);
    }
}

/// A GNOME Shell 48.7 whose GetExtensionInfo answers with `state` (none: the empty info of an
/// extension it does not have) and `error`.
testing::FakeBusPeer::Handler shellWithInfo(std::optional<double> state, const char* error) {
    // The error text is held as a pointer, so it must outlive the handler. The state is copied.
    return [state, error](DBusMessage* call) -> DBusMessage* {
        // Borrows the other handler for the version: 48.7 leads the lookup to the extension for
        // GNOME 45 to 50.
        if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get"))
            return shellWithoutExtension("48.7")(call);
        if (!dbus_message_is_method_call(call, "org.gnome.Shell.Extensions", "GetExtensionInfo"))
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
        // libdbus lets this point into the call's own memory: it is not freed here and is good
        // only as long as the call is.
        const char* uuid = nullptr;
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &uuid, DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter values, entries, entry, variant;
        dbus_message_iter_init_append(reply, &values);
        // Opened whether or not there is anything to put in, because an extension the shell does
        // not have is answered with an empty dictionary, not with an error.
        dbus_message_iter_open_container(&values, DBUS_TYPE_ARRAY, "{sv}", &entries);
        // Writes one key with its value in a variant. value is the address of what is appended, so
        // for a string it is the address of the char pointer. The containers must be closed from
        // the inside out, the variant before its entry, or the message is malformed.
        const auto add = [&](const char* key, int type, const char* signature, const void* value) {
            // A dictionary entry takes no signature of its own; libdbus requires null here.
            dbus_message_iter_open_container(&entries, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
            dbus_message_iter_append_basic(&variant, type, value);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&entries, &entry);
        };
        // Only the extension the lookup should ask about, for GNOME 48, is known to this shell.
        if (state && std::strcmp(uuid, "window-lookup-45@coastwheel.org") == 0) {
            add("uuid", DBUS_TYPE_STRING, "s", &uuid);
            // Sent as a double although the states are whole numbers, so the lookup has to turn
            // 2.0 into state 2 before it can name it.
            add("state", DBUS_TYPE_DOUBLE, "d", &*state);
            add("error", DBUS_TYPE_STRING, "s", &error);
        }
        dbus_message_iter_close_container(&values, &entries);
        return reply;
    };
}

TEST(GnomeShellWindowLookup, TellsTheStateOfTheExtensionForTheShellsVersion) {
    struct Case {
        std::optional<double> state;
        GnomeShellExtensionState expected;
        const char* error;
    };
    const Case cases[] = {
        {1.0, GnomeShellExtensionState::enabled, ""},
        {2.0, GnomeShellExtensionState::disabled, ""},
        {3.0, GnomeShellExtensionState::error, "SyntaxError: unexpected token"},
        {4.0, GnomeShellExtensionState::outOfDate, ""},
        {std::nullopt, GnomeShellExtensionState::notInstalled, ""},
    };
    for (const auto& [state, expected, errorText] : cases) {
        testing::PrivateSessionBus bus;
        testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", shellWithInfo(state, errorText));
        GnomeShellWindowLookup lookup(bus.address());
        // The extension is picked from the shell's version alone, so it is known even when the
        // shell does not have it installed.
        ASSERT_NE(lookup.extension(), nullptr);
        EXPECT_STREQ(lookup.extension()->uuid, "window-lookup-45@coastwheel.org");
        std::string error;
        // The text starts empty and is compared in every case, so the states without an error must
        // leave it empty; only the third case fills it.
        EXPECT_EQ(lookup.extensionState(&error), expected) << (state ? *state : -1);
        EXPECT_EQ(error, errorText);
    }
}

TEST(GnomeShellWindowLookup, SaysWhyAnExtensionThatIsThereDoesNotAnswer) {
    struct Case {
        const char* answered;  // the interface that answers; the other is unknown
        const char* error;     // what WindowLookup2 answers instead, when not null
        const char* said;
        const char* fix;  // null: enabling the extension is the fix
    };
    // First case: the current interface refuses access, so the extension is there but does not
    // accept this program. Second: only the interface numbered 1 answers, so the shell still runs
    // the older extension. Third: neither answers, which is treated like an extension that is not
    // enabled.
    const Case cases[] = {
        {nullptr, DBUS_ERROR_ACCESS_DENIED, "answers only Coastwheel's installed programs",
         "run the installed coastwheel"},
        {"org.coastwheel.WindowLookup1", nullptr,
         "GNOME Shell runs an older version of the extension window-lookup-45@coastwheel.org than the one installed: "
         "log out and in once",
         "log out and in once"},
        {nullptr, nullptr, "enable it with `gnome-extensions enable window-lookup-45@coastwheel.org`", nullptr},
    };
    for (const Case& one : cases) {
        // Named copies: clang 14 takes no structured binding into a lambda.
        const char* const answered = one.answered;
        const char* const error = one.error;
        const char* const said = one.said;
        const char* const fix = one.fix;
        testing::PrivateSessionBus bus;
        // The order of the checks makes the cases: the version is always told, then a set error
        // answers for WindowLookup2, and only then is the interface compared with the one that
        // answers. A null answered refuses all that is left.
        testing::FakeBusPeer shell(bus.address(), "org.gnome.Shell", [answered, error](DBusMessage* call) {
            if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get"))
                return shellWithoutExtension("48.7")(call);
            if (error != nullptr && dbus_message_has_interface(call, "org.coastwheel.WindowLookup2"))
                return dbus_message_new_error(call, error, "refused");
            if (answered == nullptr || !dbus_message_has_interface(call, answered))
                return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such interface");
            DBusMessage* reply = dbus_message_new_method_return(call);
            // Two doubles, the shape of a pointer position, are enough to show that the older
            // interface is alive.
            const double x = 1, y = 2;
            dbus_message_append_args(reply, DBUS_TYPE_DOUBLE, &x, DBUS_TYPE_DOUBLE, &y, DBUS_TYPE_INVALID);
            return reply;
        });
        GnomeShellWindowLookup lookup(bus.address());
        ASSERT_NE(lookup.unavailable(), std::nullopt) << said;
        EXPECT_THAT(*lookup.unavailable(), HasSubstr(said));
        if (fix != nullptr) {
            ASSERT_NE(lookup.fix(), std::nullopt) << said;
            EXPECT_THAT(*lookup.fix(), HasSubstr(fix));
        } else {
            // Here the message already holds the command to run, so fix() has nothing to add.
            EXPECT_EQ(lookup.fix(), std::nullopt) << said;
        }
        // Holds for the second case too: an answer from the older interface must not be used to
        // look up windows.
        EXPECT_EQ(lookup.windowAt({1, 1}), std::nullopt);
    }
}

TEST(GnomeShellWindowLookup, WithoutTheShellOrABusItSaysSo) {
    // No peer joins this bus, so it works but nobody owns the shell's name. The empty address
    // further down has no bus at all, and the two must be told apart in the message.
    testing::PrivateSessionBus bus;
    GnomeShellWindowLookup withoutShell(bus.address());
    ASSERT_NE(withoutShell.unavailable(), std::nullopt);
    EXPECT_THAT(*withoutShell.unavailable(), HasSubstr("GNOME Shell is not on the session bus"));
    GnomeShellWindowLookup withoutBus("");
    ASSERT_NE(withoutBus.unavailable(), std::nullopt);
    EXPECT_THAT(*withoutBus.unavailable(), HasSubstr("no session bus"));
}

TEST(GnomeShellWindowLookup, AnAnswerOfTheWrongShapeIsNoAnswer) {
    testing::PrivateSessionBus bus;
    // Gives one string to every call, even to those about the version. It fits neither the number
    // and name of a window nor the two doubles of a position, so both lookups must come back empty
    // instead of with zeros.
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
