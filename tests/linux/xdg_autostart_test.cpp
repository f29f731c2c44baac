// The XDG autostart folder as the login-item list, against real files in a temporary
// configuration folder.

#include "platform/linux/session/xdg_autostart.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/scroll_controller.hpp"

namespace coastwheel::linux_platform {
namespace {
namespace fs = std::filesystem;

using Controller = ScrollController;
using Names = std::vector<std::string>;

// The file name the first entry gets: the identifier passed to XdgAutostart in SetUp with
// ".desktop" added. If another entry already holds that name, ours becomes
// "org.coastwheel.Coastwheel-2.desktop".
constexpr const char* kOurEntry = "org.coastwheel.Coastwheel.desktop";

// Binary mode keeps each byte, so comparisons with the expected text are exact. A file that cannot
// be opened reads as an empty string, the same as an empty file.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes missing parent folders first, because an ofstream does not, and replaces the content of an
// existing file. The stream is a temporary, so it is flushed and closed by the end of the
// statement and the next call sees the whole text.
void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The search resumes behind the inserted value, so a value that itself contains the placeholder is
// neither expanded again nor able to make the loop endless.
std::string replaced(std::string text, std::string_view placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

/// What a GLib launcher runs from the entry: the Exec line with `%%` expanded, split as a shell
/// would. Nullopt when GLib cannot read it or the line holds a field code.
std::optional<Names> glibLaunchArguments(const fs::path& file) {
    // The smart pointers free the GLib objects on each early return below.
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keyFile(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_file(keyFile.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    // GLib undoes the key file's own escapes here, turning a doubled backslash into one, so only
    // the Exec quoting is left for the steps below.
    std::unique_ptr<gchar, decltype(&g_free)> exec(
        g_key_file_get_string(keyFile.get(), "Desktop Entry", "Exec", nullptr), &g_free);
    if (!exec) return std::nullopt;
    std::string expanded;
    for (const char* c = exec.get(); *c != '\0'; ++c) {
        if (*c != '%') {
            expanded += *c;
            continue;
        }
        // Steps onto the character behind the percent sign. In "50%" that is the terminating zero,
        // which also differs from '%', so the function returns before the loop could step past the
        // end of the text.
        if (*++c != '%') return std::nullopt;
        expanded += '%';
    }
    gint count = 0;
    gchar** argv = nullptr;
    // Fails on an unclosed quote and on text without any argument. It splits and unquotes but
    // expands nothing, so "$HOME" or a backtick command stays literal text.
    if (!g_shell_parse_argv(expanded.c_str(), &count, &argv, nullptr)) return std::nullopt;
    // Copies the strings, so the result stays valid after the array is freed on the next line.
    Names arguments(argv, argv + count);
    g_strfreev(argv);
    return arguments;
}

// Gives each test a new temporary root with its own configuration folder and search path, so the
// user's real login entries are not touched. Neither the configuration folder nor the autostart
// folder is made here: tests rely on both being absent at the start.
class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "xdg_autostart_XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable
        // string and root is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        configHome = root / "config";
        folder = configHome / "autostart";
        // The search path holds a relative folder, a folder that does not exist and then root/bin.
        // A bare program name in an Exec line is found only if the first two are passed over.
        autostart.emplace(configHome, "org.coastwheel.Coastwheel", "Coastwheel",
                          "relative/bin:" + (root / "empty").string() + ":" + (root / "bin").string());
    }
    void TearDown() override { fs::remove_all(root); }

    /// An executable file at the path; gives its real path.
    fs::path makeProgram(const fs::path& path) {
        writeFile(path, "#!/bin/sh\n");
        // Mode 0744: the owner's execute bit is what makes the file a program.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        // The temporary folder may itself lie behind a symlink. Tests compare this result with
        // resolved paths, so it has to be resolved too; canonical needs an existing file, hence
        // the write comes first.
        return fs::canonical(path);
    }
    /// Every name in the autostart folder, sorted.
    Names filesInFolder() const {
        Names names;
        // Iterating over a missing folder would throw. A missing folder therefore gives the same
        // empty list as an empty one, and tests that care about the difference ask fs::exists.
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order. In the sorted list '-' comes before '.', so
        // the "-2.desktop" name stands ahead of the plain one.
        std::sort(names.begin(), names.end());
        return names;
    }
    // This and setStart go through the controller's static functions, so the tests cover how the
    // controller uses the list as well as the list itself.
    bool willStart(const fs::path& location) { return Controller::autostartStarts(*autostart, location); }
    void setStart(const fs::path& location, bool enabled) { Controller::setStartAtLogin(*autostart, location, enabled); }

    fs::path root;
    fs::path configHome;
    fs::path folder;
    // Optional because the object can only be built once SetUp knows the temporary paths.
    std::optional<XdgAutostart> autostart;
};

// --- our own entry --------------------------------------------------------------------------------

TEST_F(XdgAutostartTest, EnablingWritesOneEntryOfTheDesktopFormatAtomically) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    ASSERT_FALSE(fs::exists(folder));

    // Enabled twice on purpose: the second call has to recognise the entry of the first and add
    // nothing.
    setStart(program, true);
    setStart(program, true);

    EXPECT_EQ(filesInFolder(), Names{kOurEntry}) << "one entry, and no temporary file left";
    // The path is quoted even though this one may need no quoting, and the text is compared whole,
    // so a change in key order or an added key fails here.
    EXPECT_EQ(readFile(folder / kOurEntry), "[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Coastwheel\n"
                                            "Exec=\"" + program.string() + "\"\n"
                                            "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(fs::status(folder / kOurEntry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(willStart(program));
}

// An entry in the autostart folder runs at login: under a umask of 000 the folders made for it
// are closed to other users all the same.
TEST_F(XdgAutostartTest, UnderUmaskZeroTheFoldersMadeForTheEntryAre0700) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    ASSERT_FALSE(fs::exists(configHome));
    // With a umask of 0 the kernel removes no bits from a requested mode, so 0700 below can only
    // come from the code asking for it. The umask belongs to the whole process, so it is put back
    // before the first assertion that could leave the test.
    const mode_t previous = ::umask(0);
    setStart(program, true);
    ::umask(previous);
    ASSERT_TRUE(willStart(program));
    EXPECT_EQ(fs::status(configHome).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The entry stays 0644, so here too the mode does not depend on the umask to take away write
    // permission for others.
    EXPECT_EQ(fs::status(folder / kOurEntry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// One folder name that is hard to write into an Exec line. The name becomes part of the test's
// name and so may hold only letters, digits and underscores; relative is the program's path below
// root.
struct AwkwardLocation {
    std::string name;
    std::string relative;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of the raw
// members, which can hold newlines and control characters.
void PrintTo(const AwkwardLocation& value, std::ostream* out) { *out << value.name; }

class AwkwardLocationTest : public XdgAutostartTest, public ::testing::WithParamInterface<AwkwardLocation> {};

// Reads the written entry back in three ways: through the list's own resolve, through GLib as an
// independent reader, and through the controller. A mistake shared by our writer and our reader
// would still show up in the GLib check.
TEST_P(AwkwardLocationTest, TheExecWeWriteResolvesBackToExactlyOurPath) {
    const auto program = makeProgram(root / GetParam().relative);

    setStart(program, true);

    ASSERT_EQ(filesInFolder(), Names{kOurEntry});
    const auto list = autostart->createList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->resolve({kOurEntry}), program);
    EXPECT_EQ(glibLaunchArguments(folder / kOurEntry), Names{program.string()})
        << "a launcher runs our program as one argument and nothing else";
    EXPECT_TRUE(willStart(program));
    setStart(program, false);
    EXPECT_TRUE(filesInFolder().empty());
}

// Two layers of escaping apply: the Exec quoting and the key file's string escapes. A single
// backslash in a path ends up as four in the file, "100% sure" is written as "100%% sure", and a
// newline must be escaped because a raw one would end the Exec line.
INSTANTIATE_TEST_SUITE_P(
    XdgAutostart, AwkwardLocationTest,
    ::testing::Values(AwkwardLocation{"Plain", "bin/coastwheel"},
                      AwkwardLocation{"SpaceAndPercent", "My Tools/100% sure/coastwheel"},
                      AwkwardLocation{"DoubleQuotes", "say \"cheese\"/coastwheel"},
                      AwkwardLocation{"DollarSigns", "$HOME and ${PATH}/coastwheel"},
                      AwkwardLocation{"Backticks", "`touch pwned`/coastwheel"},
                      AwkwardLocation{"Backslashes", "back\\slash\\\\/coastwheel"},
                      AwkwardLocation{"ShellCharacters", "it's a;b|c&d>e<f*g?h#i(j)~k/coastwheel"},
                      AwkwardLocation{"FieldCodeLookalikes", "%f %U %%/coastwheel"},
                      AwkwardLocation{"NewlineAndTab", "line\nbreak\ttab/coastwheel"},
                      AwkwardLocation{"LeadingAndTrailingSpaces", " padded /coastwheel"},
                      AwkwardLocation{"NonAscii", "Pr\xc3\xb3gramm\xc3\xa9 \xe5\xb7\xa5\xe5\x85\xb7/coastwheel"}),
    [](const ::testing::TestParamInfo<AwkwardLocation>& testInfo) { return testInfo.param.name; });

// What an entry starts decides whose it is, not its file name. The entry carries our usual name
// but runs the copy in root/old, so it does not count for the program in root/bin, and enabling
// has to pick a free name beside it.
TEST_F(XdgAutostartTest, AnEntryOfOurNameForACopyElsewhereIsLeftAlone) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    const auto copy = makeProgram(root / "old" / "coastwheel");
    const std::string copysEntry = "[Desktop Entry]\nType=Application\nName=Coastwheel\nExec=" + copy.string() + "\n";
    writeFile(folder / kOurEntry, copysEntry);
    EXPECT_FALSE(willStart(program));

    setStart(program, true);
    EXPECT_EQ(filesInFolder(), (Names{"org.coastwheel.Coastwheel-2.desktop", kOurEntry}));
    EXPECT_TRUE(willStart(program));
    EXPECT_EQ(readFile(folder / kOurEntry), copysEntry) << "never replaced";

    setStart(program, false);
    EXPECT_EQ(filesInFolder(), Names{kOurEntry});
    EXPECT_EQ(readFile(folder / kOurEntry), copysEntry);
    // Enabling and disabling one copy must not change whether the other starts.
    EXPECT_TRUE(willStart(copy));
}

// One disabling call removes one entry, so the program still starts through the second. The files
// are written in reverse order, so following creation order would remove the wrong one.
TEST_F(XdgAutostartTest, OfTwoEntriesForTheProgramDisablingRemovesTheFirstInNameOrder) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Wheel\nExec=" + program.string() + "\n";
    writeFile(folder / "b-wheel.desktop", entry);
    writeFile(folder / "a-wheel.desktop", entry);

    setStart(program, false);

    EXPECT_EQ(filesInFolder(), Names{"b-wheel.desktop"});
    EXPECT_TRUE(willStart(program));
}

// An empty configuration path gives a null list. The controller has to accept that: enabling then
// does nothing and the query answers false.
TEST_F(XdgAutostartTest, WithoutAConfigurationFolderThereIsNoList) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    XdgAutostart nowhere({}, "org.coastwheel.Coastwheel", "Coastwheel", "");
    EXPECT_EQ(nowhere.createList(), nullptr);
    Controller::setStartAtLogin(nowhere, program, true);
    EXPECT_FALSE(Controller::autostartStarts(nowhere, program));
    // Confirms that the call did not fall back to the fixture's configuration folder.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(XdgAutostartTest, ALocationThatCannotBeWrittenAddsNothing) {
    const auto list = autostart->createList();
    ASSERT_NE(list, nullptr);
    // An Exec line needs an absolute path here: a relative one would depend on the folder the
    // session starts programs from.
    EXPECT_FALSE(list->insertAtFront("relative/coastwheel"));
    EXPECT_FALSE(list->insertAtFront(""));
    // The byte 0xFF occurs in no UTF-8 text, and a desktop entry has to be UTF-8, so this path has
    // no valid spelling in the file.
    EXPECT_FALSE(list->insertAtFront(root / "not\xff" "utf8"));
    EXPECT_TRUE(filesInFolder().empty());
}

TEST_F(XdgAutostartTest, SaysWhyNoEntryCanBeWritten) {
    // Nothing in the way: the folder (made at the first entry) can be.
    EXPECT_EQ(autostart->changeProblem(), "");
    XdgAutostart nowhere({}, "org.coastwheel.Coastwheel", "Coastwheel", "");
    EXPECT_EQ(nowhere.changeProblem(), "neither XDG_CONFIG_HOME nor HOME names a configuration folder");
    // A file where the folder would be.
    writeFile(configHome, "not a folder\n");
    // The message names the path that is in the way, here the configuration folder itself and not
    // the autostart folder below it.
    EXPECT_EQ(autostart->changeProblem(), configHome.string() + " is not a folder");
    // The file has to go first, because create_directories fails when a part of the path is a
    // regular file.
    fs::remove(configHome);
    // A folder of its own that the user may not write (root may write any: nothing to see).
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_EQ(autostart->changeProblem(), folder.string() + " cannot be written by you");
    }
    fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(XdgAutostartTest, RemovingTakesOnlyANameOfTheFolder) {
    const auto outside = root / "precious.desktop";
    writeFile(outside, "[Desktop Entry]\n");
    const auto list = autostart->createList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->removeItem({"../precious.desktop"}));
    EXPECT_FALSE(list->removeItem({"precious.txt"}));
    EXPECT_TRUE(fs::exists(outside));
}

// --- entries of others ----------------------------------------------------------------------------

struct OthersEntry {
    std::string name;
    std::string text;  ///< @PROGRAM@ and @ROOT@ stand for the program's and the folder's paths
    // This member and the next have defaults, so a table row gives them only when the file name or
    // the program's place is what the case is about.
    std::string fileName = "other.desktop";
    // Where the test creates the program, relative to root. The default lies in the one existing
    // folder of the fixture's search path.
    std::string program = "bin/coastwheel";
};

void PrintTo(const OthersEntry& value, std::ostream* out) { *out << value.name; }

// Entries that look close to ours but do not start the program at login. Each must be ignored when
// asking, enabling and disabling.
class EntryThatDoesNotCountTest : public XdgAutostartTest, public ::testing::WithParamInterface<OthersEntry> {};

// Disabling comes first, with no entry of ours present, to show that it does not remove the other
// file. Enabling must then add our entry, and the last disabling must take only that one, leaving
// the other file byte for byte the same.
TEST_P(EntryThatDoesNotCountTest, IsSkippedAndLeftAsItWas) {
    const auto& param = GetParam();
    const auto program = makeProgram(root / param.program);
    const auto text = replaced(replaced(param.text, "@PROGRAM@", program.string()), "@ROOT@", root.string());
    writeFile(folder / param.fileName, text);

    EXPECT_FALSE(willStart(program));
    setStart(program, false);
    setStart(program, true);
    EXPECT_TRUE(willStart(program)) << "our own entry was added beside it";
    setStart(program, false);

    EXPECT_EQ(filesInFolder(), Names{param.fileName});
    EXPECT_EQ(readFile(folder / param.fileName), text);
}

// Ends before the Exec line so that each case can add its own. It is a std::string so that + can
// join it to the literals in the tables.
const std::string kHead = "[Desktop Entry]\nType=Application\nName=Other\n";

// Many rows differ from a working entry in a single point. In "InvalidKeyFileEscape" the file
// holds one backslash before the dollar sign, which is no key file escape, so the value fails
// before Exec parsing. In "BareNameNotOnTheSearchPath" the program lies in root/elsewhere, which
// the search path does not list.
INSTANTIATE_TEST_SUITE_P(
    XdgAutostart, EntryThatDoesNotCountTest,
    ::testing::Values(
        OthersEntry{"HiddenTrue", kHead + "Exec=@PROGRAM@\nHidden=true\n"},
        OthersEntry{"GnomeAutostartDisabled", kHead + "Exec=@PROGRAM@\nX-GNOME-Autostart-enabled=false\n"},
        OthersEntry{"HiddenNotABoolean", kHead + "Exec=@PROGRAM@\nHidden=perhaps\n"},
        OthersEntry{"NotAnApplication", "[Desktop Entry]\nType=Link\nName=Other\nExec=@PROGRAM@\n"},
        OthersEntry{"NoType", "[Desktop Entry]\nName=Other\nExec=@PROGRAM@\n"},
        OthersEntry{"NoExec", kHead},
        OthersEntry{"OtherGroupOnly", "[Desktop Action go]\nType=Application\nExec=@PROGRAM@\n"},
        OthersEntry{"NotAKeyFile", "this is no key file\nExec=@PROGRAM@\n"},
        OthersEntry{"BinaryGarbage", std::string("\xff\xfe\x00\x01[Desktop Entry]\n\x00Exec=@PROGRAM@\n", 33)},
        OthersEntry{"UnterminatedQuote", kHead + "Exec=\"@PROGRAM@\n"},
        OthersEntry{"TextAfterClosingQuote", kHead + "Exec=\"@PROGRAM@\"x\n"},
        OthersEntry{"ReservedCharacterUnquoted", kHead + "Exec=@PROGRAM@ > /dev/null\n"},
        OthersEntry{"UnescapedDollarInQuotes", kHead + "Exec=@PROGRAM@ \"$HOME\"\n"},
        OthersEntry{"InvalidKeyFileEscape", kHead + "Exec=@PROGRAM@ \"\\$HOME\"\n"},
        OthersEntry{"UnknownFieldCode", kHead + "Exec=@PROGRAM@ %x\n"},
        OthersEntry{"FieldCodeInTheProgram", kHead + "Exec=@PROGRAM@%f\n"},
        OthersEntry{"LonePercent", kHead + "Exec=@PROGRAM@ 50%\n"},
        OthersEntry{"DanglingTarget", kHead + "Exec=@ROOT@/bin/removed-long-ago\n"},
        OthersEntry{"RelativeProgram", kHead + "Exec=bin/coastwheel\n"},
        OthersEntry{"BareNameNotOnTheSearchPath", kHead + "Exec=coastwheel\n", "other.desktop", "elsewhere/coastwheel"},
        OthersEntry{"BackupFileName", kHead + "Exec=@PROGRAM@\n", "other.desktop~"},
        OthersEntry{"DotFile", kHead + "Exec=@PROGRAM@\n", ".other.desktop"}),
    [](const ::testing::TestParamInfo<OthersEntry>& testInfo) { return testInfo.param.name; });

// The counterpart: entries not written by us that do start the program, so they are used and
// removed as if they were our own.
class EntryThatCountsTest : public XdgAutostartTest, public ::testing::WithParamInterface<OthersEntry> {};

// Enabling has to see that the entry already does the job and add nothing; disabling has to remove
// that entry although its name is not ours. The unrelated entry must survive both.
TEST_P(EntryThatCountsTest, StartsTheProgramAndIsTheOneDisablingRemoves) {
    const auto& param = GetParam();
    const auto program = makeProgram(root / param.program);
    fs::create_directories(root / "links");
    // A relative link target is resolved from the link's own folder, so "../bin/coastwheel" inside
    // root/links leads to root/bin/coastwheel.
    fs::create_symlink("../" + param.program, root / "links" / "wheel");
    const auto text = replaced(replaced(param.text, "@PROGRAM@", program.string()), "@ROOT@", root.string());
    writeFile(folder / param.fileName, text);
    const std::string unrelated = kHead + "Exec=/usr/bin/true\n";
    writeFile(folder / "unrelated.desktop", unrelated);

    EXPECT_TRUE(willStart(program));
    setStart(program, true);
    EXPECT_EQ(filesInFolder(), (Names{param.fileName, "unrelated.desktop"})) << "nothing added";

    setStart(program, false);
    EXPECT_EQ(filesInFolder(), Names{"unrelated.desktop"});
    EXPECT_EQ(readFile(folder / "unrelated.desktop"), unrelated);
    EXPECT_FALSE(willStart(program));
}

// In "EscapesWrittenByHand" the file holds two backslashes before "$5"; the key file layer leaves
// one, and the Exec quoting then gives plain "$5". Four backslashes become two and then one in the
// same way. "BareNameOnTheSearchPath" is found in root/bin, the last folder of the search path.
INSTANTIATE_TEST_SUITE_P(
    XdgAutostart, EntryThatCountsTest,
    ::testing::Values(
        OthersEntry{"AbsolutePath", kHead + "Exec=@PROGRAM@\n"},
        OthersEntry{"QuotedWithArgumentsAndFieldCodes", kHead + "Exec=\"@PROGRAM@\" --quiet %U\n"},
        OthersEntry{"ThroughASymlink", kHead + "Exec=@ROOT@/links/wheel\n"},
        OthersEntry{"DotsInThePath", kHead + "Exec=@ROOT@/./bin/../bin/coastwheel\n"},
        OthersEntry{"BareNameOnTheSearchPath", kHead + "Exec=coastwheel -v\n"},
        OthersEntry{"ExplicitlyShown", kHead + "Exec=@PROGRAM@\nHidden=false\nX-GNOME-Autostart-enabled=true\n"},
        OthersEntry{"EscapesWrittenByHand", kHead + "Exec=\"@ROOT@/cost \\\\$5 \\\\\\\\ \\\\\"x\\\\\"/coastwheel\"\n",
                    "other.desktop", "cost $5 \\ \"x\"/coastwheel"},
        OthersEntry{"PercentWrittenByHand", kHead + "Exec=@ROOT@/100%%/coastwheel\n", "other.desktop", "100%/coastwheel"},
        OthersEntry{"LocalisedKeysAround", kHead + "Name[de]=Andere\nExec=@PROGRAM@\nComment[fr]=Autre\n"}),
    [](const ::testing::TestParamInfo<OthersEntry>& testInfo) { return testInfo.param.name; });

// All three names end in ".desktop", so only the kind of file can rule them out. Opening a FIFO
// for reading normally waits for a writer, and none ever comes here, so a plain open would hang
// the test.
TEST_F(XdgAutostartTest, FilesThatAreNoRegularFilesAreSkippedWithoutWaiting) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    fs::create_directories(folder / "folder.desktop");
    ASSERT_EQ(::mkfifo((folder / "pipe.desktop").c_str(), 0600), 0);
    fs::create_symlink(root / "gone.desktop", folder / "dangling.desktop");

    EXPECT_FALSE(willStart(program)) << "a FIFO must not block the read";
    setStart(program, true);
    setStart(program, false);

    // Our entry came and went beside them, and the three stay as they were.
    EXPECT_EQ(filesInFolder(), (Names{"dangling.desktop", "folder.desktop", "pipe.desktop"}));
}

// The link is followed for reading, but removal works on the name in the autostart folder, so a
// file shared from elsewhere is kept.
TEST_F(XdgAutostartTest, ASymlinkedEntryIsReadAndRemovingItLeavesItsTarget) {
    const auto program = makeProgram(root / "bin" / "coastwheel");
    const auto shared = root / "shared" / "wheel.desktop";
    writeFile(shared, kHead + "Exec=" + program.string() + "\n");
    fs::create_directories(folder);
    fs::create_symlink(shared, folder / "wheel.desktop");

    EXPECT_TRUE(willStart(program));
    setStart(program, false);

    EXPECT_TRUE(filesInFolder().empty());
    EXPECT_TRUE(fs::exists(shared));
}

// --- the pieces -----------------------------------------------------------------------------------

TEST_F(XdgAutostartTest, RealPathsFollowSymlinksAsCanonicalDoes) {
    const auto program = makeProgram(root / "real" / "bin" / "coastwheel");
    // The target "real" is relative and resolved from root. The next link leads through this one,
    // and "chained" leads through both, so a path can need several rounds of resolving.
    fs::create_directory_symlink("real", root / "relative-link");
    fs::create_directory_symlink(root / "relative-link" / "bin", root / "absolute-link");
    fs::create_symlink("../absolute-link/coastwheel", root / "real" / "chained");
    // The two links point at each other, so following them without a limit would never end.
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");

    // In the last path ".." has to be applied after the link is followed: absolute-link is
    // root/real/bin, so its parent is root/real and the path reaches the program. Cancelling
    // "absolute-link/.." as text would give root/bin, which does not exist.
    for (const auto& path : {root / "relative-link" / "bin" / "coastwheel", root / "absolute-link" / "coastwheel",
                             root / "real" / "chained", root / "absolute-link" / ".." / "bin" / "." / "coastwheel"}) {
        EXPECT_EQ(realPathWithoutMounting(path), fs::canonical(path)) << path;
        // A second check against the known program, independent of what canonical returns.
        EXPECT_EQ(realPathWithoutMounting(path), program) << path;
    }
    EXPECT_EQ(realPathWithoutMounting(root / "loop-a"), std::nullopt);
    EXPECT_EQ(realPathWithoutMounting(root / "missing"), std::nullopt);
    EXPECT_EQ(realPathWithoutMounting(program / "below-a-file"), std::nullopt);
    // Where realpath(3) says ENOTDIR, so must this: exec would not find a program there either.
    for (const char* afterAFile : {"/", "/.", "/..", "/../coastwheel"})
        EXPECT_EQ(realPathWithoutMounting(program.string() + afterAFile), std::nullopt) << afterAFile;
    // A trailing slash is accepted behind a folder, unlike behind a file, and does not appear in
    // the result.
    EXPECT_EQ(realPathWithoutMounting((root / "real" / "bin").string() + "/"), fs::canonical(root / "real" / "bin"));
    // Refused instead of being resolved against the current folder.
    EXPECT_EQ(realPathWithoutMounting("relative/path"), std::nullopt);
    EXPECT_EQ(realPathWithoutMounting("/"), fs::path("/"));
}

// Input and result for the Exec parser alone. The text is the value after the key file's escapes
// are undone, so a backslash here belongs to the Exec quoting. Nullopt means that the whole line
// is refused; there is no partial result.
struct ExecCase {
    std::string name;
    std::string exec;
    std::optional<Names> arguments;
};

void PrintTo(const ExecCase& value, std::ostream* out) { *out << value.name; }

class ExecCommandLineTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecCommandLineTest, ParsesByTheDesktopEntryRules) {
    EXPECT_EQ(parseExecCommandLine(GetParam().exec), GetParam().arguments);
}

// A field code standing alone vanishes with its argument, but "--file=%f" stays as "--file=", and
// a quoted empty string stays as an empty argument. Quotes must enclose a whole argument, so both
// "/a"b and a"b" are refused. Inside quotes a backslash is removed only before a double quote,
// backtick, dollar sign or backslash; before q it is kept.
INSTANTIATE_TEST_SUITE_P(
    XdgAutostart, ExecCommandLineTest,
    ::testing::Values(
        ExecCase{"ProgramOnly", "prog", Names{"prog"}},
        ExecCase{"RunsOfSpaces", "  prog   a  b ", Names{"prog", "a", "b"}},
        ExecCase{"FileCodesDropped", "prog --open %f %U", Names{"prog", "--open"}},
        ExecCase{"EntryCodesDropped", "prog %i %c %k", Names{"prog"}},
        ExecCase{"DeprecatedCodesDropped", "prog %d %D %n %N %v %m", Names{"prog"}},
        ExecCase{"CodeInsideAnArgument", "prog --file=%f", Names{"prog", "--file="}},
        ExecCase{"DoublePercent", "prog 100%%", Names{"prog", "100%"}},
        ExecCase{"DoublePercentInQuotes", R"("/p/%%d")", Names{"/p/%d"}},
        ExecCase{"QuotedSpaces", R"("/a b/prog" "c d")", Names{"/a b/prog", "c d"}},
        ExecCase{"EscapesInQuotes", R"("a\"b\`c\$d\\e")", Names{R"(a"b`c$d\e)"}},
        ExecCase{"OtherBackslashKept", R"("a\qb")", Names{R"(a\qb)"}},
        ExecCase{"ReservedInQuotes", "\"it's <a> |b| &c; *d? #e (f) ~g\ttab\nline\"", Names{"it's <a> |b| &c; *d? #e (f) ~g\ttab\nline"}},
        ExecCase{"EmptyQuoted", R"(prog "")", Names{"prog", ""}},
        ExecCase{"Empty", "", std::nullopt},
        ExecCase{"OnlySpaces", "   ", std::nullopt},
        ExecCase{"OnlyFieldCodes", "%f %U", std::nullopt},
        ExecCase{"UnterminatedQuote", R"("/a b)", std::nullopt},
        ExecCase{"QuoteNotInWhole", R"("/a"b)", std::nullopt},
        ExecCase{"QuoteMidWord", R"(a"b")", std::nullopt},
        ExecCase{"UnquotedDollar", "prog $HOME", std::nullopt},
        ExecCase{"UnquotedSingleQuote", "prog it's", std::nullopt},
        ExecCase{"UnquotedTilde", "~/bin/prog", std::nullopt},
        ExecCase{"UnquotedBackslash", R"(a\ b)", std::nullopt},
        ExecCase{"UnquotedTab", "prog\targ", std::nullopt},
        ExecCase{"DollarInQuotes", R"("a$b")", std::nullopt},
        ExecCase{"BacktickInQuotes", "\"a`id`\"", std::nullopt},
        ExecCase{"BackslashAtTheEnd", "\"a\\", std::nullopt},
        ExecCase{"UnknownFieldCode", "prog %x", std::nullopt},
        ExecCase{"LonePercent", "prog 50%", std::nullopt},
        ExecCase{"FieldCodeInTheProgram", "%k", std::nullopt}),
    [](const ::testing::TestParamInfo<ExecCase>& testInfo) { return testInfo.param.name; });

// Writer and parser have to be inverses. The empty string must come back as one empty argument,
// and "%f" as literal text, which works because the percent sign is doubled.
TEST(XdgAutostartQuotingTest, QuotedArgumentsParseBackUnchanged) {
    for (const std::string argument : {"plain", "a b", "100%", "%f", R"(q"u`o$t\e)", "it's ~ <x>", "", "tab\tnew\nline"}) {
        EXPECT_EQ(parseExecCommandLine(quoteExecArgument(argument)), Names{argument}) << argument;
    }
    // Pins the exact spelling, which the round trip alone would not do. The backslashes are single
    // here because this function adds only the Exec quoting, not the key file's escapes.
    EXPECT_EQ(quoteExecArgument(R"(/a "b" $c `d` \e 5%)"), R"("/a \"b\" \$c \`d\` \\e 5%%")");
}

// The inputs are plain pointers so that a null can stand for an unset variable, as getenv reports
// it, separate from an empty one. An empty expected path means that there is no configuration
// folder.
struct ConfigHomeCase {
    std::string name;
    const char* xdgConfigHome;
    const char* home;
    fs::path expected;
};

void PrintTo(const ConfigHomeCase& value, std::ostream* out) { *out << value.name; }

class ConfigHomeTest : public ::testing::TestWithParam<ConfigHomeCase> {};

TEST_P(ConfigHomeTest, FollowsTheBaseDirectoryRules) {
    EXPECT_EQ(xdgConfigHome(GetParam().xdgConfigHome, GetParam().home), GetParam().expected);
}

// A relative value counts as not set, for either variable: "config" falls back to HOME, and
// "home/u" leaves nothing to use. Only the HOME fallback gets "/.config" added; an absolute
// XDG_CONFIG_HOME is taken as it is.
INSTANTIATE_TEST_SUITE_P(
    XdgAutostart, ConfigHomeTest,
    ::testing::Values(ConfigHomeCase{"XdgConfigHomeWins", "/x/config", "/home/u", "/x/config"},
                      ConfigHomeCase{"UnsetFallsBackToHome", nullptr, "/home/u", "/home/u/.config"},
                      ConfigHomeCase{"EmptyFallsBackToHome", "", "/home/u", "/home/u/.config"},
                      ConfigHomeCase{"RelativeIsIgnored", "config", "/home/u", "/home/u/.config"},
                      ConfigHomeCase{"NeitherSet", nullptr, nullptr, ""},
                      ConfigHomeCase{"RelativeHome", nullptr, "home/u", ""}),
    [](const ::testing::TestParamInfo<ConfigHomeCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace coastwheel::linux_platform
