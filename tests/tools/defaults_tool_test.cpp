// coastwheel-defaults: its commands in process against a temporary configuration folder, and the
// real executable on a private session bus, followed by a running controller.

#include "tools/defaults/defaults_tool.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>

#include "app/scroll_controller.hpp"
#include "app/settings_schema.hpp"
#include "settings/setting_keys.hpp"
#include "platform/linux/loop/qt_descriptor_loop.hpp"
#include "platform/linux/session/dbus_notifications.hpp"
#include "platform/linux/settings/settings_file_store.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/case_names.hpp"
#include "support/controller_harness.hpp"
#include "support/private_session_bus.hpp"

namespace coastwheel::defaults_tool {
namespace {

namespace fs = std::filesystem;

// Checks the settings tool at two levels. Most tests call its `run` function in process, with a
// temporary home, captured output streams and a callback that records which domains were announced
// instead of using D-Bus. The last tests start the real executable with its environment pointed at
// the same temporary home and at a chosen bus address. One of them also runs a scroll controller
// with the real settings store and D-Bus centre, so a write travels from the tool through file and
// bus into the next scroll event. Throughout, values are expected on the output stream,
// explanations on the error stream, and the outcome in the exit status.
constexpr const char* kOurs = "org.coastwheel.Coastwheel";

// What one call of the tool produced, whether in process or as a child process. A status of -1 is
// none of the tool's own: `runExecutable` uses it for a process that did not exit normally.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Googletest builds a new fixture object for each test, so the home folder, the list of
// announcements and the announced problem start afresh and no test sees another's settings.
class DefaultsToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` replaces the six X's in place, so it needs a writable string, and the finished
        // name is read back out of the same string. The assertion is fatal: when the folder cannot
        // be made, the test body does not run with an empty `home`.
        std::string pattern = (fs::temp_directory_path() / "defaults-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
    }
    void TearDown() override {
        // The overload with an error code does not throw on a file system error, so a failed
        // cleanup does not turn a passed test into a failed one.
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Runs one command line as the executable would, but without a process or a bus. The callback
    // appends the domain to `announced` and answers with `announceProblem`, so a test can count
    // the announcements and also pretend that announcing failed. The streams are new for each
    // call, while `home` and `announced` carry over from one call to the next within a test.
    Result tool(std::vector<std::string> arguments) {
        const Environment environment{home, [this](const std::string& domain) {
                                          announced.push_back(domain);
                                          return announceProblem;
                                      }};
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        result.status = run(arguments, environment, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    // Takes the folder from the same function the settings store's side uses, so tests that plant
    // or inspect a file by hand look where the tool looks.
    fs::path file(const std::string& domain) const {
        return linux_platform::settingsDirectory(home) / (domain + ".conf");
    }

    fs::path home;
    // Domains in the order they were announced, duplicates kept, so its size is the number of
    // announcements.
    std::vector<std::string> announced;
    // The text the callback returns to the tool. A test sets it to the reason why no running
    // program could be told.
    std::string announceProblem;
};

TEST_F(DefaultsToolTest, WritesAreTypedByKeyReadBackAndAnnouncedForTheirDomain) {
    EXPECT_EQ(tool({"write", kOurs, "invertscrolling", "yes"}).status, kSuccess);
    EXPECT_EQ(tool({"write", kOurs, "decelerationspeed", "0.1"}).status, kSuccess);
    EXPECT_EQ(tool({"write", kOurs, "HoldAndScrollSpeed", "-3"}).status, kSuccess);
    // Checked before any read: three writes make three entries, all for the same domain.
    EXPECT_EQ(announced, (std::vector<std::string>{kOurs, kOurs, kOurs}));

    EXPECT_EQ(tool({"read", kOurs, "invertscrolling"}).out, "true\n");
    // The value is a float, and 0.1 has no exact float form. The output must still be the short
    // text that was written, not the longer digits that widening to double would show.
    EXPECT_EQ(tool({"read", kOurs, "decelerationspeed"}).out, "0.1\n");
    const Result all = tool({"read", kOurs});
    EXPECT_EQ(all.status, kSuccess);
    // The order is by byte value of the key, with capitals before small letters, and not the order
    // of writing, which was the reverse of this one.
    EXPECT_EQ(all.out, "HoldAndScrollSpeed = -3\ndecelerationspeed = 0.1\ninvertscrolling = true\n");

    // The program's own store reads the same values.
    sim::SimDiagnostics diagnostics;
    linux_platform::SettingsFileStore program(home, kOurs, diagnostics);
    EXPECT_TRUE(program.readBool("invertscrolling"));
    EXPECT_EQ(program.readFloat("decelerationspeed"), 0.1f);

    EXPECT_EQ(tool({"delete", kOurs, "invertscrolling"}).status, kSuccess);
    // A key without a value leaves the output stream empty, so a caller that captures the output
    // cannot mistake the explanation for a value.
    const Result gone = tool({"read", kOurs, "invertscrolling"});
    EXPECT_EQ(gone.status, kMissing);
    EXPECT_EQ(gone.out, "");
    EXPECT_NE(gone.err.find("invertscrolling has no value in org.coastwheel.Coastwheel"), std::string::npos) << gone.err;
    // Three writes and one successful delete make four. The reads in between, including the one
    // that found nothing, added no announcement.
    EXPECT_EQ(announced.size(), 4u);
}

TEST_F(DefaultsToolTest, AListIsWrittenAsItemsTheProgramReadsBack) {
    // The doubled backslash is C++ escaping: the tool receives `\;`, which stands for a semicolon
    // inside an item. The text therefore holds two items, the second being `Pad; two`. On reading,
    // the tool ends the last item with a semicolon too, although none was typed.
    EXPECT_EQ(tool({"write", kOurs, "excludeddevices", "046d:c077 USB Optical Mouse;1234:abcd Pad\\; two"}).status,
              kSuccess);
    EXPECT_EQ(tool({"read", kOurs, "excludeddevices"}).out, "046d:c077 USB Optical Mouse;1234:abcd Pad\\; two;\n");
    sim::SimDiagnostics diagnostics;
    linux_platform::SettingsFileStore program(home, kOurs, diagnostics);
    EXPECT_EQ(program.readStringList("excludeddevices"),
              (settings::StringList{"046d:c077 USB Optical Mouse", "1234:abcd Pad; two"}));
    // Calling `front()` on an empty list would be undefined, but googletest evaluates the streamed
    // message only when the expectation fails, and then the list holds at least one message.
    EXPECT_TRUE(diagnostics.messages.empty()) << diagnostics.messages.front();
    // The file holds it as GLib writes a list, so a hand edit reads the same.
    std::ifstream in(file(kOurs));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("excludeddevices=046d:c077 USB Optical Mouse;1234:abcd Pad\\; two;\n"), std::string::npos) << text;

    // Written by the program, read by the tool.
    program.setStringList({"0001:0002 Other"}, "excludeddevices");
    // The store object is still alive here, so its value must be in the file by the time
    // `setStringList` returns, not just when the store is destroyed.
    EXPECT_EQ(tool({"read", kOurs, "excludeddevices"}).out, "0001:0002 Other;\n");
    EXPECT_EQ(tool({"write", kOurs, "excludeddevices", ""}).status, kSuccess);
    // An empty list is a stored value: the read prints an empty line. A missing value prints
    // nothing at all, not even the newline.
    EXPECT_EQ(tool({"read", kOurs, "excludeddevices"}).out, "\n");
}

TEST_F(DefaultsToolTest, ReadShowsHandWrittenValuesAsTheProgramReadsThem) {
    fs::create_directories(file(kOurs).parent_path());
    // The key's type decides how the text is read, not the look of the text: `1` under a
    // true/false key is shown as true, and `true` under a number key as 1. `futurekey` is no known
    // setting, yet reading the whole domain still lists it, whereas asking for an unknown key by
    // name is a usage error. The stream is a temporary, so it is closed and its text written out
    // before the tool runs.
    std::ofstream(file(kOurs)) << "[Settings]\ninvertscrolling=1\ndecelerationspeed=true\nfuturekey=2.5\n";
    EXPECT_EQ(tool({"read", kOurs}).out, "decelerationspeed = 1\nfuturekey = 2.5\ninvertscrolling = true\n");
}

TEST_F(DefaultsToolTest, MissingValuesAndDomainsExitWithOne) {
    // This write makes the domain's file exist. Without it the domain would count as fresh, and
    // reading a key would succeed and print the default instead of reporting a missing value.
    EXPECT_EQ(tool({"write", kOurs, "invertscrolling", "true"}).status, kSuccess);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The explanation depends on the key: some fall back to a fixed default, some get their
    // default written at the program's next start, and `inverttouchpadscrolling` follows another
    // setting.
    const Case cases[] = {
        {{"read", kOurs, "hidemenubaricon"}, "hidemenubaricon has no value in org.coastwheel.Coastwheel"},
        {{"delete", kOurs, "hidemenubaricon"}, "nothing to delete"},
        {{"read", kOurs, "pixelsperdetent"}, "the program uses its default, 10"},
        {{"read", kOurs, "decelerationspeed"}, "the program's next start writes its default, 100"},
        {{"read", kOurs, "inverttouchpadscrolling"}, "the program uses the value of invertscrolling"},
        {{"read", kOurs, "excludeddevices"}, "the program uses its default, none."},
    };
    for (const auto& c : cases) {
        const Result result = tool(c.arguments);
        EXPECT_EQ(result.status, kMissing) << c.arguments[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // The one entry comes from the write that set up the file. A delete that finds nothing changes
    // nothing and is not announced.
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(DefaultsToolTest, AFileThatCannotBeReadIsAnErrorForEveryCommandNotAnEmptyDomain) {
    fs::create_directories(file(kOurs).parent_path());
    // A named pipe without a writer blocks an ordinary open for reading. The tool has to notice
    // what kind of file it is first, or this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(file(kOurs).c_str(), 0600), 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"read", kOurs}, {"read", kOurs, "invertscrolling"}, {"write", kOurs, "invertscrolling", "true"}}) {
        const Result result = tool(arguments);
        // The argument count is enough to tell the cases apart in a failure message: 2 and 3 are
        // the reads, 4 is the write.
        EXPECT_EQ(result.status, kMissing) << arguments.size();
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("is a named pipe"), std::string::npos) << result.err;
    }
    // A save that puts a new file in place by renaming would have turned the pipe into a regular
    // file, so this shows that the write stopped before that step.
    EXPECT_TRUE(fs::is_fifo(file(kOurs)));
    EXPECT_TRUE(announced.empty());
}

TEST_F(DefaultsToolTest, AChangeThatCannotBeSavedIsSaidToBeLostNotKept) {
    // The tool ends after its change: nothing may promise that the value is kept or saved later.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string message;
    };
    const std::vector<Case> cases{
        {"settings file a named pipe",
         [&] {
             fs::create_directories(file(kOurs).parent_path());
             ASSERT_EQ(::mkfifo(file(kOurs).c_str(), 0600), 0);
         },
         "is a named pipe"},
        {"settings folder a file", [&] { std::ofstream(linux_platform::settingsDirectory(home)) << "x"; },
         "cannot be saved"},
    };
    for (const Case& c : cases) {
        // Each case builds its own obstacle at the same path, so the previous one has to go first.
        // The second case needs the path free altogether, because it creates a plain file where
        // the settings folder belongs. In the first round there is nothing to remove, which
        // `remove_all` accepts.
        fs::remove_all(linux_platform::settingsDirectory(home));
        c.prepare();
        const Result result = tool({"write", kOurs, "invertscrolling", "true"});
        EXPECT_EQ(result.status, kMissing) << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        // Both obstacles must be reported as an unchanged setting. The two searches after this one
        // expect `npos`, so they fail when the phrase does appear.
        EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.find("while the program runs"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.find("tried again"), std::string::npos) << c.what << ": " << result.err;
    }
    EXPECT_TRUE(announced.empty());
}

TEST_F(DefaultsToolTest, BadUsageExitsWithTwoAndSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The cases range from no arguments at all, through a wrong number of them, to unknown keys
    // and values of the wrong type. `12abc` is there because a parser that stops at the first bad
    // character would accept it as 12, and `inf` because common number parsers accept it.
    const Case cases[] = {
        {{}, "a command is missing"},
        {{"frob"}, "unknown command \"frob\""},
        {{"read"}, "too few arguments; the form is: coastwheel-defaults read DOMAIN [KEY]"},
        {{"write", kOurs, "invertscrolling"}, "too few arguments"},
        {{"list", "extra"}, "too many arguments"},
        {{"write", kOurs, "nosuchkey", "1"}, "known settings: decelerationspeed, "},
        {{"read", kOurs, "nosuchkey"}, "known settings: decelerationspeed, "},
        {{"read", kOurs, "nosuchkey"}, "unknown setting \"nosuchkey\""},
        {{"write", kOurs, "invertscrolling", "maybe"}, "takes true or false, not \"maybe\""},
        {{"write", kOurs, "decelerationspeed", "inf"}, "takes a finite number"},
        {{"write", kOurs, "decelerationspeed", "12abc"}, "takes a finite number"},
    };
    for (const auto& c : cases) {
        const Result result = tool(c.arguments);
        EXPECT_EQ(result.status, kUsage) << ::testing::PrintToString(c.arguments);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Besides its specific message, each usage error must point to the help text.
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(announced.empty());
    // No file may be left behind, not even an empty one, since an existing file changes how later
    // reads treat missing values.
    EXPECT_FALSE(fs::exists(file(kOurs)));
}

// One refused command line and a piece of text that must occur somewhere in the error output. The
// text need not be the whole message, so rows can quote just the part that matters to them.
struct Refusal {
    std::vector<std::string> arguments;
    std::string message;
};

// Googletest uses this to print the parameter of a failed case. Without it the struct would be
// shown as raw bytes. It must stay in the namespace of `Refusal`, where argument-dependent lookup
// finds it.
std::ostream& operator<<(std::ostream& out, const Refusal& c) { return out << ::testing::PrintToString(c.arguments); }

// What a slip of a domain, a key or a value gets: refused with exit status 2, nothing written,
// nobody told, and the message names what is valid.
const Refusal kRefusals[] = {
    {{"write", "org.coastwheel.coastwheel", "invertscrolling", "true"},
     "unknown domain \"org.coastwheel.coastwheel\"; did you mean org.coastwheel.Coastwheel? The domains are "
     "org.coastwheel.Coastwheel (coastwheel), org.coastwheel.CoastwheelStandard (coastwheel-standard) and "
     "org.coastwheel.CoastwheelBasic (coastwheel-basic)."},
    {{"write", "org.example.Foo", "invertscrolling", "true"},
     "unknown domain \"org.example.Foo\". The domains are org.coastwheel.Coastwheel (coastwheel)"},
    {{"read", "org.coastwheel.CoastwheelStandrad"}, "did you mean org.coastwheel.CoastwheelStandard?"},
    {{"delete", "org.example.Foo", "invertscrolling"}, "unknown domain \"org.example.Foo\""},
    {{"write", kOurs, "invertscroling", "true"},
     "unknown setting \"invertscroling\" for org.coastwheel.Coastwheel; did you mean invertscrolling? The known settings: "
     "decelerationspeed, "},
    {{"write", kOurs, "DecelerationSpeed", "50"}, "did you mean decelerationspeed?"},
    {{"read", kOurs, "pixelperdetent"}, "did you mean pixelsperdetent?"},
    {{"write", "org.coastwheel.CoastwheelStandard", "HoldAndScrollEnabled", "true"},
     "setting \"HoldAndScrollEnabled\" is not read by Coastwheel-standard (org.coastwheel.CoastwheelStandard), only by "
     "coastwheel; the known settings of org.coastwheel.CoastwheelStandard: decelerationspeed, useinertialscrolling, "
     "invertscrolling, hidemenubaricon, pixelsperdetent, wheelacceleration"},
    {{"write", "org.coastwheel.CoastwheelBasic", "hidemenubaricon", "true"},
     "is not read by Coastwheel-basic (org.coastwheel.CoastwheelBasic), only by coastwheel and coastwheel-standard"},
    {{"read", "org.coastwheel.CoastwheelBasic", "UseCompatibilyModus"}, "is not read by Coastwheel-basic"},
    {{"write", kOurs, "decelerationspeed", "99999"},
     "setting \"decelerationspeed\" takes a number above 0 up to 10000 (default 100), not 99999"},
    {{"write", kOurs, "pixelsperdetent", "0"}, "setting \"pixelsperdetent\" takes a number above 0 up to 500 pixels (default 10), not 0"},
    {{"write", kOurs, "wheelacceleration", "9"}, "setting \"wheelacceleration\" takes a number 0 to 4 (default 1), not 9"},
    {{"write", kOurs, "HoldAndScrollSpeed", "0"}, "takes a number 1 to 1000 or -1000 to -1 (default -3), not 0"},
    {{"write", kOurs, "HoldAndScrollDelay", "-1"}, "takes a number above 0 up to 600 tenths of a second (default 50), not -1"},
    {{"write", kOurs, "decelerationspeed", "fast"},
     "setting \"decelerationspeed\" takes a finite number, above 0 up to 10000 (default 100), not \"fast\""},
    {{"write", kOurs, "useinertialscrolling", "2"}, "setting \"useinertialscrolling\" takes true or false, not \"2\""},
    {{"write", kOurs, "excludedapplications", "blender;;firefox"},
     "setting \"excludedapplications\" takes items each ended by ';' (\\; for a ';' in an item), or \"\" for none; "
     "in \"blender;;firefox\" an entry is empty"},
    {{"write", kOurs, "excludedapplications", "blender; ;steam;"}, "in \"blender; ;steam;\" an entry is empty"},
    {{"write", kOurs, "excludeddevices", "046d:c077 Mouse;\x01"}, "an entry holds a control character"},
    {{"write", kOurs, "excludeddevices", "046d:c077 " + std::string(256, 'n')}, "an entry is longer than 265 bytes"},
    {{"write", kOurs, "excludedapplications", "blen\tder"}, "an entry holds a control character"},
    {{"write", "org.coastwheel.CoastwheelStandard", "excludedapplications", "blender"},
     "setting \"excludedapplications\" is not read by Coastwheel-standard (org.coastwheel.CoastwheelStandard), only by coastwheel"},
};

// Joins the fixture's temporary home and announcement record with one row of the table for each
// test. The rows include values just past a limit: the long device entry is the 10 characters of
// `046d:c077 ` plus 256 letters, 266 bytes in all, one more than the 265 its message allows.
class DefaultsToolRefusalTest : public DefaultsToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DefaultsToolRefusalTest, ExitsWithTwoNamingWhatIsValid) {
    const Result result = tool(GetParam().arguments);
    EXPECT_EQ(result.status, kUsage);
    EXPECT_EQ(result.out, "");
    // `rfind` with position 0 can match only at the very start, so this is a test for the prefix
    // and not a search through the whole text.
    EXPECT_EQ(result.err.rfind("coastwheel-defaults: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    EXPECT_TRUE(announced.empty());
    // Stricter than looking for the domain's file: the settings folder must not have been created
    // either, so the refusal has to come before any preparation for saving.
    EXPECT_TRUE(fs::is_empty(home)) << "nothing was written anywhere";
}

INSTANTIATE_TEST_SUITE_P(Slips, DefaultsToolRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& tested) {
                             // All arguments go into the name, because many rows share the command
                             // and the domain, and some the key as well. Googletest needs distinct
                             // names within a suite, so a new row must differ from the others in
                             // what `nameFrom` makes of its arguments.
                             std::string command;
                             for (const std::string& argument : tested.param.arguments) command += argument + " ";
                             return testing::nameFrom(command);
                         });

TEST_F(DefaultsToolTest, ApplicationListsAreWrittenReadAndDeletedAsTheFileHoldsThem) {
    // The tool tidies the list before saving it. Spaces around the items are dropped, and of the
    // two `org.blender.Blender` entries the first keeps its place while the second disappears,
    // which leaves two items.
    EXPECT_EQ(tool({"write", kOurs, "excludedapplications", " org.blender.Blender ; Steam;org.blender.Blender;"}).status, kSuccess);
    EXPECT_EQ(tool({"read", kOurs, "excludedapplications"}).out, "org.blender.Blender;Steam;\n");
    // The key file's own list form, which the program reads back whole.
    std::ifstream saved(file(kOurs));
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("excludedapplications=org.blender.Blender;Steam;\n"), std::string::npos) << text;
    sim::SimDiagnostics diagnostics;
    linux_platform::SettingsFileStore store(home, kOurs, diagnostics);
    EXPECT_EQ(store.readStringList(keys::excludedApplications), (settings::StringList{"org.blender.Blender", "Steam"}));

    EXPECT_EQ(tool({"write", kOurs, "excludedapplications", ""}).status, kSuccess);
    EXPECT_EQ(tool({"read", kOurs, "excludedapplications"}).out, "\n");
    EXPECT_EQ(tool({"delete", kOurs, "excludedapplications"}).status, kSuccess);
    // After the delete the key has no value, and the read reports that by its status. Just before,
    // with the empty list stored, the same read printed an empty line.
    EXPECT_EQ(tool({"read", kOurs, "excludedapplications"}).status, kMissing);
}

// With no settings file at all, a read succeeds and prints defaults, and the remark that nothing
// is saved yet goes to the error stream. The listing is limited to the settings the domain's
// program reads: 16 lines for the full program, 8 for the basic one.
TEST_F(DefaultsToolTest, AFreshSystemReadsAsTheDefaultsEachProgramUses) {
    const Result all = tool({"read", kOurs});
    EXPECT_EQ(all.status, kSuccess) << all.err;
    EXPECT_EQ(all.out,
              "HoldAndScrollDelay = 50\nHoldAndScrollEnabled = false\nHoldAndScrollSpeed = -3\nUseCompatibilyModus = false\n"
              "blurbehindpopup = false\nclickstopsmomentum = true\ndecelerationspeed = 100\nexcludedapplications = \n"
              "excludeddevices = \nhidemenubaricon = false\ninvertscrolling = false\ninverttouchpadscrolling = false\n"
              "onlyAddInertiaInSameWindow = true\npixelsperdetent = 10\nuseinertialscrolling = true\nwheelacceleration = 1\n");
    EXPECT_NE(all.err.find("has no settings yet (no file " + file(kOurs).string() + ")"), std::string::npos) << all.err;
    EXPECT_EQ(tool({"read", "org.coastwheel.CoastwheelBasic"}).out,
              "clickstopsmomentum = true\ndecelerationspeed = 100\nexcludeddevices = \ninvertscrolling = false\n"
              "inverttouchpadscrolling = false\npixelsperdetent = 10\nuseinertialscrolling = true\nwheelacceleration = 1\n");
    const Result one = tool({"read", "org.coastwheel.CoastwheelStandard", "hidemenubaricon"});
    EXPECT_EQ(one.status, kSuccess);
    EXPECT_EQ(one.out, "false\n");
    EXPECT_EQ(tool({"read", kOurs, "onlyAddInertiaInSameWindow"}).out, "true\n");
    EXPECT_TRUE(fs::is_empty(home)) << "a read writes nothing";
}

TEST_F(DefaultsToolTest, AFreshReadShowsWhatTheProgramStoresAtItsFirstStart) {
    // The first-run values in the file after a start are the ones the fresh read showed.
    const Result fresh = tool({"read", kOurs});
    {
        // The controller's own first-run step, on the real store.
        sim::SimPlatform sim;
        linux_platform::SettingsFileStore store(home, kOurs, sim.diagnostics);
        platform::Platform& base = sim.services();
        // The members are filled by position, so the order must match the declaration of
        // `platform::Platform`. Only the fourth, the settings store, is the real one. The others
        // come from the simulation.
        platform::Platform services{base.events,      base.windowFinder, base.popups,      store,
                                    base.notifications, base.runLoops,   base.mainThread,  base.threads,
                                    base.application, base.diagnostics,  base.tray,   base.resources,
                                    base.images,      base.autostart};
        ScrollController controller{services, builds::full};
        controller.writeFirstRunDefaults();
    }
    const Result stored = tool({"read", kOurs});
    ASSERT_EQ(stored.status, kSuccess);
    std::istringstream lines(stored.out);
    // Each stored line must occur in the fresh listing. The newline is part of the search, so a
    // shorter number does not match the start of a longer one: `decelerationspeed = 10` would not
    // be found in `decelerationspeed = 100`.
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(fresh.out.find(line + "\n"), std::string::npos) << line;
    // Pins the exact set, because the loop above would also pass if the controller had stored
    // nothing. Four settings are stored at the first start. The others stay out of the file and
    // are just shown as defaults.
    EXPECT_EQ(stored.out, "HoldAndScrollDelay = 50\nHoldAndScrollSpeed = -3\ndecelerationspeed = 100\nuseinertialscrolling = true\n");
}

TEST_F(DefaultsToolTest, ReadNeverChangesTheFolder) {
    // The second line is valid by itself, but the third makes the file unparsable. The tool then
    // refuses the file as a whole and does not serve `invertscrolling` from the part that could be
    // read.
    const std::string broken = "[Settings]\ninvertscrolling=true\nthis line is no key file\n";
    fs::create_directories(file(kOurs).parent_path());
    std::ofstream(file(kOurs)) << broken;
    // Collects the names in the settings folder, so that a lock file, a temporary file or a
    // renamed copy shows up as a difference from the listing taken before the commands.
    const auto listing = [this] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file(kOurs).parent_path())) names.push_back(entry.path().filename());
        return names;
    };
    const auto before = listing();
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"read", kOurs}, {"read", kOurs, "invertscrolling"}, {"delete", kOurs, "invertscrolling"}}) {
        const Result result = tool(arguments);
        EXPECT_EQ(result.status, kMissing) << arguments.size();
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("cannot be parsed"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("It is left as it is"), std::string::npos) << result.err;
    }
    EXPECT_EQ(listing(), before) << "no file renamed aside, no lock file made";
    std::ifstream in(file(kOurs));
    // The names alone would not reveal a rewritten file, so the content is compared as well. The
    // delete is among the commands, and it must not touch the file either.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
    EXPECT_TRUE(announced.empty());

    // A readable file is read as it is, a value that is no value said on the error stream.
    std::ofstream(file(kOurs)) << "[Settings]\ndecelerationspeed=fast\n";
    // Unlike a broken file, a bad value under a number key does not stop the read: it is shown as
    // 0, the status stays success, and the error stream quotes the text that was found.
    const Result odd = tool({"read", kOurs});
    EXPECT_EQ(odd.status, kSuccess);
    EXPECT_EQ(odd.out, "decelerationspeed = 0\n");
    EXPECT_NE(odd.err.find("holds \"fast\", which is neither true/false nor a number"), std::string::npos) << odd.err;
    EXPECT_EQ(listing(), before);
}

TEST_F(DefaultsToolTest, DomainsThatCouldNameAnotherPathAreRefused) {
    // The length is 4 + 63 + 1 + 63 + 1 + 63 + 1 + 63 = 259 characters. No single part is longer
    // than 63, so it is the name as a whole that is too long.
    const std::string tooLong = "org." + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(63, 'd');
    // All the entries are written as `std::string` because the element type of a braced list in a
    // range-based for is deduced, and mixed types would not compile.
    for (const std::string& domain : {std::string("../x"), std::string("a/b"), std::string(""), tooLong,
                                      std::string("org..coastwheel"), std::string("/etc/passwd"), std::string(".."),
                                      std::string("org.coastwheel.Coastwheel/../../x")}) {
        for (const auto& arguments : {std::vector<std::string>{"write", domain, "invertscrolling", "true"},
                                      std::vector<std::string>{"read", domain}}) {
            const Result result = tool(arguments);
            EXPECT_EQ(result.status, kUsage) << '"' << domain << '"';
            // A different message from the `unknown domain` that a well-formed but unlisted name
            // gets. The form of the name is judged first, before it is compared with the known
            // domains.
            EXPECT_NE(result.err.find("is not a domain"), std::string::npos) << result.err;
        }
    }
    // Joined to the settings folder, `../x` would give `x.conf` directly in `home`. Checking that
    // the whole home is empty catches that as well as a file in the usual place.
    EXPECT_TRUE(fs::is_empty(home)) << "nothing was written anywhere";
    EXPECT_TRUE(announced.empty());
}

TEST_F(DefaultsToolTest, ListNamesTheDomainsThatHaveSettings) {
    const Result fresh = tool({"list"});
    EXPECT_EQ(fresh.status, kSuccess);
    // With nothing saved the list is empty but the command succeeds. The path and the names of the
    // known domains go to the error stream, so the output stays a plain list of domains.
    EXPECT_EQ(fresh.out, "");
    EXPECT_NE(fresh.err.find("no program has saved settings in " + (home / "coastwheel").string() + " yet"), std::string::npos)
        << fresh.err;
    EXPECT_NE(fresh.err.find("org.coastwheel.CoastwheelStandard (coastwheel-standard)"), std::string::npos) << fresh.err;
    tool({"write", "org.coastwheel.CoastwheelStandard", "invertscrolling", "true"});
    tool({"write", kOurs, "invertscrolling", "true"});
    const Result listed = tool({"list"});
    EXPECT_EQ(listed.status, kSuccess);
    // The standard program's domain was written first but is listed second, so the order does not
    // follow the writes.
    EXPECT_EQ(listed.out, "org.coastwheel.Coastwheel\norg.coastwheel.CoastwheelStandard\n");
}

TEST_F(DefaultsToolTest, AnEditThatNoProgramCanBeToldOfStillHappens) {
    // Makes the callback report a failure. Telling running programs comes second to saving: the
    // command still succeeds, the value can be read back, and the error stream says when the
    // program will notice.
    announceProblem = "no D-Bus session bus";
    const Result result = tool({"write", kOurs, "invertscrolling", "true"});
    EXPECT_EQ(result.status, kSuccess);
    EXPECT_NE(result.err.find("it will see the change at its next start"), std::string::npos) << result.err;
    EXPECT_EQ(tool({"read", kOurs, "invertscrolling"}).out, "true\n");
}

TEST_F(DefaultsToolTest, HelpListsTheCommandsAndSettings) {
    // Help that was asked for goes to the output stream with a success status, while usage errors
    // go to the error stream with `kUsage`.
    const Result help = tool({"--help"});
    EXPECT_EQ(help.status, kSuccess);
    for (const char* part : {"read DOMAIN [KEY]", "write DOMAIN KEY VALUE", "delete DOMAIN KEY", "list",
                             "org.coastwheel.CoastwheelBasic", "pixelsperdetent (number)", "invertscrolling (true/false)",
                             "decelerationspeed (number): how fast momentum slows down", "above 0 up to 10000; default 100",
                             "HoldAndScrollEnabled (true/false, coastwheel only)",
                             "hidemenubaricon (true/false, coastwheel and coastwheel-standard)"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

// --- the executable, and a running controller that follows it ---------------------------------

/// A Coastwheel controller on the simulated platform, but with the real settings store and the
/// D-Bus notification centre.
class FollowingController {
public:
    // The list names just two members, but all are built in the order of their declaration: first
    // the simulation, then the store, the Qt application, the loop and the centre that uses it,
    // and last the services and the controller. Moving a declaration can make a member use another
    // one before it exists.
    FollowingController(const fs::path& home, const std::string& busAddress)
        : store(home, kOurs, sim.diagnostics), center(loop, busAddress, sim.diagnostics) {
        mouse = sim.events.addDevice();
    }
    // Follows the order of a program start. The first-run defaults are stored first, then the
    // simulated window, label and menus are attached, and then the launch is finished. The
    // simulated main thread is drained by hand, so nothing is left waiting there when the first
    // event arrives.
    void launch() {
        controller.writeFirstRunDefaults();
        controller.setWindow(&sim.settingsWindow);
        controller.statistics().showIn(&sim.statsLabel);
        controller.menu = &sim.statusMenu;
        controller.settingsMenuItem = &sim.settingsMenuItem;
        controller.menuSettingsView = &sim.menuSettingsView;
        controller.finishLaunching();
        sim.mainThread.drain();
    }
    /// One wheel event at the time; what applications received for it.
    double scroll(double atMs, double axis1) {
        // The event is put in, the simulated clock is moved to the same moment, and the main
        // thread is drained before the result is looked up. The records are kept for the whole
        // run, so the search goes backwards to find the latest event passed on. The result is 0
        // when there is none.
        sim.input(testing::ms(atMs), mouse, platform::Event::scroll(axis1, 0.0, 0.0, {}));
        sim.advanceTo(testing::ms(atMs));
        sim.mainThread.drain();
        for (auto record = sim.records.rbegin(); record != sim.records.rend(); ++record)
            if (record->kind == sim::RecordKind::pass) return testing::axis1(*record);
        return 0.0;
    }

    // Declared first and so destroyed last, because the store and the centre both report to its
    // diagnostics.
    sim::SimPlatform sim;
    linux_platform::SettingsFileStore store;
    /// Qt's event loop serves the center, as in the desktop program.
    QCoreApplication& application = testing::qtApplication();
    linux_platform::QtDescriptorLoop loop;
    linux_platform::DBusNotificationCenter center;
    platform::Platform& base = sim.services();
    // Two services are real here, the store in fourth place and the D-Bus centre in fifth.
    // Together they are the path by which an edit made outside the process reaches the controller.
    // The rest are simulated.
    platform::Platform services{base.events,     base.windowFinder, base.popups,      store,
                                center,          base.runLoops,     base.mainThread,  base.threads,
                                base.application, base.diagnostics, base.tray,   base.resources,
                                base.images,     base.autostart};
    ScrollController controller{services, builds::full};
    platform::TapProxy mouse{};
};

class DefaultsToolProcessTest : public DefaultsToolTest {
protected:
    // Starts the built tool with a copy of the current environment in which two variables are
    // replaced. `XDG_CONFIG_HOME` makes it use the same file as this fixture's stores, and the bus
    // address keeps its announcements off the session bus of whoever runs the tests. The arguments
    // are handed over as a list without a shell, so semicolons and spaces arrive unchanged.
    Result runExecutable(const std::vector<std::string>& arguments, const std::string& busAddress) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.string()));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(busAddress));
        process.setProcessEnvironment(environment);
        QStringList list;
        for (const auto& argument : arguments) list << QString::fromStdString(argument);
        process.start(COASTWHEEL_DEFAULTS_TOOL, list);
        // This blocks without running Qt's event loop, so a controller in this process does not
        // handle the announcement yet. The result is false when the program could not be started
        // or has not ended after 30 seconds.
        EXPECT_TRUE(process.waitForFinished(30'000));
        Result result;
        // Qt defines the exit code only for a normal exit, so a crash is turned into -1, which no
        // expectation here accepts.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }
};

TEST_F(DefaultsToolProcessTest, ARunningControllerFollowsAWriteAtItsNextScrollEvent) {
    // The bus is declared before the program that connects to it, so it outlives the program's
    // connection.
    testing::PrivateSessionBus bus;
    FollowingController program(home, bus.address());
    program.launch();
    // The value before the edit, for comparison: with scrolling not inverted, 3 detents arrive as
    // 3.
    EXPECT_EQ(program.scroll(0, 3.0), 3.0);
    // Launch wrote the first-run defaults into the file.
    EXPECT_EQ(runExecutable({"read", kOurs, "decelerationspeed"}, bus.address()).out, "100\n");

    const Result written = runExecutable({"write", kOurs, "invertscrolling", "true"}, bus.address());
    ASSERT_EQ(written.status, 0) << written.err;
    // An empty error stream means that the announcement worked too. A failed one would leave the
    // status at 0 but add a remark about the next start.
    EXPECT_EQ(written.err, "");
    // Runs the event loop that the D-Bus centre depends on until the running store gives the new
    // value, for at most ten seconds. Scrolling straight after the tool has ended could still use
    // the old setting.
    ASSERT_TRUE(testing::serveEventsUntil([&] { return program.store.readBool(keys::invertScrolling); }));
    // The same input of 3 now comes out as -3, without a restart and without any call to the
    // controller in between.
    EXPECT_EQ(program.scroll(1000, 3.0), -3.0);
    // Covers the whole run, from launch to the last event, because the store and the centre report
    // to the same diagnostics.
    EXPECT_TRUE(program.sim.diagnostics.messages.empty()) << ::testing::PrintToString(program.sim.diagnostics.messages);
}

TEST_F(DefaultsToolProcessTest, WithoutASessionBusTheEditIsSavedForTheNextStart) {
    // There is no socket at this path, so the connection attempt really fails. The similar test in
    // process only pretends that it does.
    const Result written = runExecutable({"write", kOurs, "invertscrolling", "true"}, "unix:path=/nonexistent/bus");
    EXPECT_EQ(written.status, 0);
    EXPECT_NE(written.err.find("it will see the change at its next start"), std::string::npos) << written.err;
    sim::SimDiagnostics diagnostics;
    // A new store stands in for the program's next start and finds the value in the file.
    EXPECT_TRUE(linux_platform::SettingsFileStore(home, kOurs, diagnostics).readBool(keys::invertScrolling));
}

TEST_F(DefaultsToolProcessTest, BadUsageOfTheExecutableExitsWithTwo) {
    const Result result = runExecutable({"write", "../x", "invertscrolling", "true"}, "unix:path=/nonexistent/bus");
    // The plain number is used instead of `kUsage`, because this is what a calling script sees. A
    // changed constant would pass the tests in process but fail here.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("coastwheel-defaults: \"../x\" is not a domain"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace coastwheel::defaults_tool
