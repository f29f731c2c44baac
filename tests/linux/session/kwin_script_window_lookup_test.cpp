// The KWin back end against a stand-in for KWin on a private bus: the script it hands over,
// the reports it takes (from KWin only), and the script unloaded at the end.

#include "platform/linux/session/kwin_script_window_lookup.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/session/fake_bus_peer.hpp"
#include "support/private_session_bus.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The object and interface under which the lookup takes reports on its own connection; a call to
// any other would not reach it.
constexpr const char* kReportsPath = "/org/coastwheel/KWinReports";
constexpr const char* kReportsInterface = "org.coastwheel.KWinReports1";
// One window from 0,0, 640 wide and 800 high: the point 10,10 lies in it, 700,10 lies to the right
// of it.
constexpr const char* kLayout =
    R"({"windows": [{"id": 3, "app": "org.kde.kate", "x": 0, "y": 0, "w": 640, "h": 800, "focused": true}],
        "pointer": [100, 200]})";

/// What the stand-in saw of the scripts it was given.
struct KWinSeen {
    // The handler holds this for the whole of a call, so a test that takes it never sees half a
    // record. A test must let go of it before anything that calls KWin, such as leaveSession, or
    // the handler could not answer.
    std::mutex mutex;
    std::string scriptPath;
    std::string scriptText;
    std::string pluginName;
    mode_t scriptMode = 0;
    std::vector<std::string> calls;
    std::vector<std::string> unloaded;
};

// Gives an empty string when the first argument is not a string, so the result can always be
// stored.
std::string stringArgument(DBusMessage* call) {
    const char* text = nullptr;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return text != nullptr ? text : "";
}

/// Answers as KWin does, with a loaded script at `scriptObject`: KWin 5 names script 7 /7,
/// KWin 6 /Scripting/Script7.
testing::FakeBusPeer::Handler kwin(KWinSeen& seen, std::string scriptObject = "/7") {
    // seen is held by reference and must outlive the peer; the object's path is copied.
    return [&seen, scriptObject](DBusMessage* call) -> DBusMessage* {
        const std::lock_guard lock(seen.mutex);
        const std::string path = dbus_message_get_path(call);
        const std::string member = dbus_message_get_member(call);
        // Noted before it is decided whether the call is answered, so refused calls are listed
        // too. Running script 7 is noted as "/7 run".
        seen.calls.push_back(path + " " + member);
        if (path == "/Scripting" && member == "loadScript") {
            const char* file = nullptr;
            const char* plugin = nullptr;
            dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &file, DBUS_TYPE_STRING, &plugin, DBUS_TYPE_INVALID);
            seen.scriptPath = file;
            seen.pluginName = plugin;
            // Read while the call is still being answered, because the lookup deletes the file
            // once it has been handed over.
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            seen.scriptText = text.str();
            struct stat status {};
            // The mask drops the file type and keeps the permission bits, so the result can be
            // compared with 0600 directly.
            if (::stat(file, &status) == 0) seen.scriptMode = status.st_mode & 07777;
            DBusMessage* reply = dbus_message_new_method_return(call);
            // The id has to match the 7 in "/7" and "/Scripting/Script7", since the lookup has
            // only this number to find the script's object by.
            const dbus_int32_t id = 7;
            dbus_message_append_args(reply, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID);
            return reply;
        }
        if (path == scriptObject && member == "run") return dbus_message_new_method_return(call);
        if (path == "/Scripting" && member == "unloadScript") {
            seen.unloaded.push_back(stringArgument(call));
            DBusMessage* reply = dbus_message_new_method_return(call);
            const dbus_bool_t done = TRUE;
            dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID);
            return reply;
        }
        // A run on an object other than scriptObject ends here, which is how the lookup notices
        // that this KWin names its scripts differently.
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
    };
}

/// The receiver named in the script, where KWin sends its reports.
std::string receiverOf(const std::string& script) {
    // Takes what stands between the quotes: from a line with ":1.42" it returns :1.42. A script
    // without the line gives an empty string, which the unique name check then rejects.
    const auto at = script.find("const receiver = \"");
    if (at == std::string::npos) return {};
    const auto start = at + std::string("const receiver = \"").size();
    return script.substr(start, script.find('"', start) - start);
}

class KWinScriptWindowLookupTest : public ::testing::Test {
protected:
    // Members outlive the locals of a test, so peers and lookups made in the test body are gone
    // before the bus, the folder and the record they use.
    testing::PrivateSessionBus bus;
    testing::TemporaryFolder folder{"kwin-lookup"};
    KWinSeen seen;
};

TEST_F(KWinScriptWindowLookupTest, HandsKWinTheScriptAddressedToItselfAndAnswersFromTheReports) {
    // KWin's name has to be on the bus before the lookup is made, or the lookup would find no KWin
    // to give its script to.
    testing::FakeBusPeer fakeKWin(bus.address(), "org.kde.KWin", kwin(seen));
    // Held by pointer so that the test can destroy it early and look at the record afterwards.
    auto lookup = std::make_unique<KWinScriptWindowLookup>(bus.address(), folder.path().string());
    ASSERT_EQ(lookup->unavailable(), std::nullopt);
    std::string receiver;
    {
        const std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.scriptMode, 0600u) << "the script file is ours alone";
        // rfind starting at 0 can match only at the very beginning, so this checks that the path
        // starts with the folder.
        EXPECT_EQ(seen.scriptPath.rfind(folder.path().string(), 0), 0u) << seen.scriptPath;
        EXPECT_THAT(seen.scriptText, Not(HasSubstr("__COASTWHEEL_RECEIVER__")));
        receiver = receiverOf(seen.scriptText);
        EXPECT_TRUE(isUniqueBusName(receiver)) << receiver;
        EXPECT_THAT(seen.calls, ::testing::Contains("/7 run"));
    }
    EXPECT_FALSE(std::filesystem::exists(seen.scriptPath)) << "KWin has read it: the file is gone";
    EXPECT_EQ(lookup->windowAt({10, 10}), std::nullopt) << "no report yet";

    // Sent over the connection that owns org.kde.KWin, which is what makes the report acceptable.
    // The empty result means that no error came back.
    EXPECT_EQ(fakeKWin.callWithText(receiver, kReportsPath, kReportsInterface, "Report", kLayout), "");
    // Five seconds is the longest wait.
    lookup->waitUntilReady(std::chrono::seconds(5));
    const auto answer = lookup->windowAt({10, 10});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->number, 3);
    EXPECT_EQ(answer->application, "org.kde.kate");
    EXPECT_EQ(answer->title, std::nullopt) << "KWin's reports tell no titles";
    EXPECT_EQ(lookup->windowAt({700, 10})->number, 0);
    EXPECT_EQ(lookup->pointerPosition(), (platform::Point{100, 200}));

    // Copied now so that the name given at loading can be compared with the one given at
    // unloading.
    const std::string plugin = seen.pluginName;
    lookup->leaveSession();
    {
        const std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.unloaded, std::vector<std::string>{plugin});
    }
    EXPECT_EQ(lookup->windowAt({10, 10}), std::nullopt) << "after leaving, nothing is answered";
    EXPECT_NE(lookup->unavailable(), std::nullopt);
    // The bus daemon sees the closed connection a moment later: a call that reached the name
    // before that is answered NoReply. Gone means unknown to the bus in the end.
    std::string afterLeaving;
    // At most 50 rounds with a tenth of a second between them, so about five seconds of waiting if
    // the calls return at once.
    for (int attempt = 0; attempt < 50; ++attempt) {
        afterLeaving = fakeKWin.callWithText(receiver, kReportsPath, kReportsInterface, "Report", kLayout);
        // Only NoReply is worth another try. A report still accepted after leaving also ends the
        // loop and then fails the check below.
        if (afterLeaving != DBUS_ERROR_NO_REPLY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(afterLeaving, DBUS_ERROR_SERVICE_UNKNOWN) << "the reports' receiver is gone from the bus";
    // Destroyed before the lock is taken: if it did call KWin again, the handler would need the
    // mutex to record that call.
    lookup.reset();
    const std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.unloaded, std::vector<std::string>{plugin}) << "unloaded once, not again when destroyed";
}

TEST_F(KWinScriptWindowLookupTest, AReportFromAnyoneButKWinIsRefusedAndChangesNothing) {
    testing::FakeBusPeer fakeKWin(bus.address(), "org.kde.KWin", kwin(seen));
    // Joins the same bus without a name of its own, so it differs from the fake KWin only in who
    // it is, not in what it can reach.
    testing::FakeBusPeer impostor(bus.address(), "", [](DBusMessage*) { return nullptr; });
    KWinScriptWindowLookup lookup(bus.address(), folder.path().string());
    ASSERT_EQ(lookup.unavailable(), std::nullopt);
    // The lambda holds the lock just long enough to copy the receiver's name.
    const std::string receiver = [&] {
        const std::lock_guard lock(seen.mutex);
        return receiverOf(seen.scriptText);
    }();
    // A good report comes first, so that there is a known layout which the refused ones could
    // spoil.
    ASSERT_EQ(fakeKWin.callWithText(receiver, kReportsPath, kReportsInterface, "Report", kLayout), "");
    lookup.waitUntilReady(std::chrono::seconds(5));

    // This window covers the point 10,10 as well, so if the report were taken the lookup would
    // answer "forged" instead of "org.kde.kate".
    const std::string forged = R"({"windows": [{"id": 9, "app": "forged", "x": 0, "y": 0, "w": 1280, "h": 800}]})";
    EXPECT_EQ(impostor.callWithText(receiver, kReportsPath, kReportsInterface, "Report", forged),
              DBUS_ERROR_ACCESS_DENIED);
    EXPECT_EQ(lookup.windowAt({10, 10})->application, "org.kde.kate");
    // Nor is a report that is no layout taken from KWin itself.
    EXPECT_EQ(fakeKWin.callWithText(receiver, kReportsPath, kReportsInterface, "Report", "{\"windows\": 3}"),
              DBUS_ERROR_ACCESS_DENIED);
    // A report that cannot be read must leave the last good layout in place, not clear it.
    EXPECT_EQ(lookup.windowAt({10, 10})->application, "org.kde.kate");
}

TEST_F(KWinScriptWindowLookupTest, RunsTheScriptUnderTheNameEachKWinGivesIt) {
    for (const char* scriptObject : {"/7", "/Scripting/Script7"}) {
        SCOPED_TRACE(scriptObject);
        // A record for each round, so that a run seen from the first KWin cannot pass for one from
        // the second.
        KWinSeen seenHere;
        testing::FakeBusPeer fakeKWin(bus.address(), "org.kde.KWin", kwin(seenHere, scriptObject));
        KWinScriptWindowLookup lookup(bus.address(), folder.path().string());
        EXPECT_EQ(lookup.unavailable(), std::nullopt);
        // Declared last and therefore released first at the end of the round, before the lookup is
        // destroyed and unloads its script, for which the handler needs this mutex.
        const std::lock_guard lock(seenHere.mutex);
        EXPECT_THAT(seenHere.calls, ::testing::Contains(std::string(scriptObject) + " run"));
    }
    // A KWin that has the script under neither name has not run it.
    KWinSeen seenHere;
    // Loading succeeds and returns 7, but both names for script 7 are refused. The message has to
    // say that the script was loaded and not run, which is a different trouble from a refused
    // load.
    testing::FakeBusPeer fakeKWin(bus.address(), "org.kde.KWin", kwin(seenHere, "/Scripting/Other7"));
    KWinScriptWindowLookup lookup(bus.address(), folder.path().string());
    ASSERT_NE(lookup.unavailable(), std::nullopt);
    EXPECT_THAT(*lookup.unavailable(), HasSubstr("KWin loaded the window lookup script but did not run it"));
}

TEST_F(KWinScriptWindowLookupTest, WithoutKWinItSaysSo) {
    KWinScriptWindowLookup lookup(bus.address(), folder.path().string());
    ASSERT_NE(lookup.unavailable(), std::nullopt);
    EXPECT_THAT(*lookup.unavailable(), HasSubstr("KWin is not on the session bus"));
    EXPECT_EQ(lookup.windowAt({1, 1}), std::nullopt);
}

TEST_F(KWinScriptWindowLookupTest, AKWinThatDoesNotRunTheScriptIsNoBackEnd) {
    // Being on the bus is not enough: this KWin owns the name but refuses every call, the loading
    // of the script included.
    testing::FakeBusPeer refusing(bus.address(), "org.kde.KWin", [](DBusMessage* call) {
        return dbus_message_new_error(call, DBUS_ERROR_ACCESS_DENIED, "scripting is off");
    });
    KWinScriptWindowLookup lookup(bus.address(), folder.path().string());
    ASSERT_NE(lookup.unavailable(), std::nullopt);
    EXPECT_THAT(*lookup.unavailable(), HasSubstr("KWin did not load the window lookup script"));
    // The file has to be removed when loading fails too, not only after KWin has read it.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "no script file is left behind";
}

TEST(KWinReportScript, OnlyAUniqueBusNameIsEverWrittenIntoIt) {
    // The name is put between quotes in a script that KWin runs, so a quote inside it would end
    // the string and make code of the rest, as in the entry with evil(). More than two numbers are
    // allowed, but an empty part, a missing colon or a trailing space is not.
    const std::pair<const char*, bool> names[] = {
        {":1.42", true},     {":1.0", true},  {":12.345.6", true}, {"org.kde.KWin", false}, {":1.", false},
        {":.1", false},      {"1.42", false}, {":1..2", false},    {":1.2\";evil()", false}, {"", false},
        {":1.42 ", false},
    };
    for (const auto& [name, unique] : names) EXPECT_EQ(isUniqueBusName(name), unique) << name;
    // This is the very line that receiverOf searches for, so a change to its wording in the script
    // has to be made there as well.
    EXPECT_THAT(kwinReportScriptFor(":1.42"), HasSubstr("const receiver = \":1.42\";"));
}

}  // namespace
}  // namespace coastwheel::linux_platform
