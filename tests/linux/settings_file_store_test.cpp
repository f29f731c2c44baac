// The settings file store against real files in a fresh temporary folder.

#include "platform/linux/settings/settings_file_store.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sim/sim_platform.hpp"
#include "support/settings_home.hpp"

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;
using platform::DefaultsMap;

constexpr const char* kDomain = coastwheel::testing::kSettingsDomain;
using coastwheel::testing::readText;

// Parent folders are made first, so a test can write the settings file before a store has made its
// folder. The stream is a temporary that closes at the end of the statement, so the text is on
// file before the next line opens it, and opening truncates, so a second call replaces the old
// text whole.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

using SettingsFileStoreTest = coastwheel::testing::SettingsHomeTest;

TEST_F(SettingsFileStoreTest, TypedValuesComeBackInANewStoreAndReadWellInTheFile) {
    {
        // The inner scope ends this store before the second one is built, so what the second reads
        // can only have come through the file.
        auto first = store();
        first.setFloat(100.0f, "decelerationspeed");
        first.setBool(true, "useinertialscrolling");
        first.setFloat(-3.5f, "HoldAndScrollSpeed");
        first.setFloat(0.1f, "pixelsperdetent");
        first.setBool(false, "invertscrolling");
    }
    auto second = store();
    EXPECT_FLOAT_EQ(second.readFloat("decelerationspeed"), 100.0f);
    EXPECT_TRUE(second.readBool("useinertialscrolling"));
    EXPECT_EQ(second.readFloat("HoldAndScrollSpeed"), -3.5f);
    // 0.1f has no exact binary form: widened to double it is about 0.1000000015. The file is
    // expected to hold the short text 0.1, checked below, and this exact comparison shows that the
    // short text still gives back the same float.
    EXPECT_EQ(second.readFloat("pixelsperdetent"), 0.1f);
    // A missing key also reads as false, so the check with has is what tells a saved false from a
    // value that was lost. HoldAndScrollEnabled below is the opposite case: never set, it is
    // absent and reads as 0.
    EXPECT_TRUE(second.has("invertscrolling"));
    EXPECT_FALSE(second.readBool("invertscrolling"));
    EXPECT_FALSE(second.has("HoldAndScrollEnabled"));
    EXPECT_EQ(second.readFloat("HoldAndScrollEnabled"), 0.0f);

    const std::string text = readText(file());
    EXPECT_NE(text.find("[Settings]\n"), std::string::npos) << text;
    // Each part ends in a line feed, so a longer number cannot pass for the expected one:
    // "decelerationspeed=100\n" is not found in a file that holds 100.0 or 1000.
    for (const char* line : {"decelerationspeed=100\n", "useinertialscrolling=true\n", "HoldAndScrollSpeed=-3.5\n",
                             "pixelsperdetent=0.1\n", "invertscrolling=false\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
    EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(SettingsFileStoreTest, HandWrittenTextsAreReadByTheUsualRules) {
    struct Case {
        const char* text;
        bool present;
        bool asBool;
        float asFloat;
    };
    // The two readers convert into each other: a Boolean text reads as 1 or 0, and a number other
    // than 0 reads as true, so -3.5 gives true. A text that is neither, such as "fast" or "1,5"
    // with its decimal comma, still counts as present but reads as false and 0.
    const Case cases[] = {
        {"true", true, true, 1.0f},   {"False", true, false, 0.0f}, {"yes", true, true, 1.0f},
        {"off", true, false, 0.0f},   {"1", true, true, 1.0f},      {"0", true, false, 0.0f},
        {"-3.5", true, true, -3.5f},  {"+2", true, true, 2.0f},     {"1e3", true, true, 1000.0f},
        {"fast", true, false, 0.0f},  {"1,5", true, false, 0.0f},
    };
    for (const auto& c : cases) {
        writeText(file(), std::string("[Settings]\ndecelerationspeed=") + c.text + "\n");
        // A new store for each text, since a store that is already open takes in outside changes
        // only when it synchronises.
        auto reader = store();
        EXPECT_EQ(reader.has("decelerationspeed"), c.present) << c.text;
        EXPECT_EQ(reader.readBool("decelerationspeed"), c.asBool) << c.text;
        EXPECT_EQ(reader.readFloat("decelerationspeed"), c.asFloat) << c.text;
    }
}

TEST_F(SettingsFileStoreTest, AListKeyHoldsTheKeyFilesListWhateverItsText) {
    struct Case {
        const char* text;
        settings::StringList list;
    };
    // Empty entries are dropped, so "a;;b;" gives two names, and the last separator is optional.
    // "\\;" in the source is a backslash and a semicolon in the file, which keeps "one;two" a
    // single name. A CR at the end belongs to the line end. In the last case the entries holding a
    // tab, an escaped line feed and an escape character are left out, while their neighbours Steam
    // and x stay.
    const Case cases[] = {
        {"org.blender.Blender;Steam;", {"org.blender.Blender", "Steam"}},
        {"org.blender.Blender", {"org.blender.Blender"}},
        {"", {}},
        {"a;;b;", {"a", "b"}},
        {"one\\;two;", {"one;two"}},
        {"true", {"true"}},
        {"Steam;\r", {"Steam"}},
        {"Steam;a\tb;a\\nb;\x1b[31m;x", {"Steam", "x"}},
    };
    for (const auto& c : cases) {
        // The second line puts a list text under a key that is not the list's, so each round
        // checks both sides of the rule in one file.
        writeText(file(), std::string("[Settings]\nexcludedapplications=") + c.text + "\ninvertscrolling=a;b;\n");
        auto reader = store();
        EXPECT_EQ(reader.readStringList("excludedapplications"), c.list) << c.text;
        EXPECT_FALSE(reader.readBool("excludedapplications")) << c.text;
        // Only the list's key reads a list: elsewhere such a text is neither a Boolean nor a number.
        EXPECT_EQ(reader.readStringList("invertscrolling"), settings::StringList{}) << c.text;
        // Exactly one message, and it names invertscrolling: the list's key is never reported, not
        // even for the text "true" or for the case whose entries are dropped.
        ASSERT_EQ(diagnostics.messages.size(), 1u) << c.text;
        EXPECT_NE(diagnostics.messages[0].find("\"invertscrolling\""), std::string::npos) << diagnostics.messages[0];
        // The fixture's diagnostics collect from the stores of each round, so without this the
        // count of one would fail from the second round on.
        diagnostics.messages.clear();
    }
}

TEST_F(SettingsFileStoreTest, AListIsSavedAsTheKeyFilesListAndKeptThroughOtherWrites) {
    {
        auto writer = store();
        writer.setStringList({"org.blender.Blender", "one;two", "Steam"}, "excludedapplications");
        // Setting another key saves the file again after the list went in, which is where a list
        // handled as plain text could lose its escapes or be dropped.
        writer.setBool(true, "invertscrolling");
    }
    const std::string text = readText(file());
    // The separator inside the second name is escaped and each name, the last included, is
    // followed by one. Unescaped, "one;two" would come back as two names.
    EXPECT_NE(text.find("excludedapplications=org.blender.Blender;one\\;two;Steam;\n"), std::string::npos) << text;
    auto reader = store();
    EXPECT_EQ(reader.readStringList("excludedapplications"), (settings::StringList{"org.blender.Blender", "one;two", "Steam"}));
    // Setting an empty list is not the same as removing the key: the key stays in the file with an
    // empty text, so has remains true and a new store reads a list without entries.
    reader.setStringList({}, "excludedapplications");
    EXPECT_TRUE(reader.has("excludedapplications"));
    EXPECT_NE(readText(file()).find("excludedapplications=\n"), std::string::npos) << readText(file());
    EXPECT_TRUE(store().readStringList("excludedapplications").empty());
    EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(SettingsFileStoreTest, UnknownKeysOddValuesGroupsAndCommentsSurviveAWrite) {
    const std::string original =
        "# chosen by hand\n"
        "[Settings]\n"
        "decelerationspeed=fast\n"
        "invertscrolling=1\n"
        "futurekey=some words\n"
        "\n"
        "[Elsewhere]\n"
        "note=kept\n";
    writeText(file(), original);
    auto writer = store();
    // Each odd text is said once, with its key and text; "1" reads as a number, which is fine.
    ASSERT_EQ(diagnostics.messages.size(), 2u) << ::testing::PrintToString(diagnostics.messages);
    // The message has to give the key, the file and the text found, so that a user can locate the
    // line to mend.
    EXPECT_NE(diagnostics.messages[0].find("\"decelerationspeed\" in " + file().string() + " holds \"fast\""),
              std::string::npos) << diagnostics.messages[0];
    EXPECT_NE(diagnostics.messages[1].find("\"futurekey\""), std::string::npos) << diagnostics.messages[1];
    // A value that is neither a Boolean nor a number still counts as present, and the write below
    // must leave its line as it was.
    EXPECT_TRUE(writer.has("futurekey"));
    EXPECT_TRUE(writer.readBool("invertscrolling"));

    // One new key is written, then the file is synchronised. Both may touch the file as a whole,
    // so the checks that follow look for the comment, the odd values and the other group, none of
    // which this store was asked to change.
    writer.setBool(true, "hidemenubaricon");
    writer.synchronize();
    const std::string text = readText(file());
    for (const char* part : {"# chosen by hand\n", "decelerationspeed=fast\n", "invertscrolling=1\n",
                             "futurekey=some words\n", "[Elsewhere]\nnote=kept\n", "hidemenubaricon=true\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " missing from\n" << text;
    EXPECT_EQ(diagnostics.messages.size(), 2u) << "the same odd values are not said again";
}

TEST_F(SettingsFileStoreTest, TwoStoresWritingDifferentKeysLoseNothing) {
    // Both stores open the same, still empty domain, and each write must build on what the file
    // holds at that moment rather than on the writer's own memory. The tool's last step removes a
    // key it never set itself, which the program had written after the tool was opened.
    auto program = store();
    auto tool = store();
    program.setFloat(100.0f, "decelerationspeed");
    tool.setBool(true, "invertscrolling");
    program.setBool(true, "useinertialscrolling");
    tool.remove("decelerationspeed");

    // The program's memory is still the state before the tool's writes: it keeps its own 100 and
    // has not seen invertscrolling. Its save of useinertialscrolling in between does not change
    // that.
    EXPECT_TRUE(program.has("decelerationspeed")) << "outside changes wait for synchronize";
    EXPECT_FALSE(program.readBool("invertscrolling"));
    ASSERT_TRUE(program.synchronize());
    const DefaultsMap expected{{"invertscrolling", true}, {"useinertialscrolling", true}};
    // Memory and file must agree after the synchronisation. The removed decelerationspeed must not
    // come back from the program's memory.
    EXPECT_EQ(*program.contents(), expected);
    EXPECT_EQ(*store().contents(), expected);
}

TEST_F(SettingsFileStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 40;
    // The child builds its own store after the fork, so the two processes meet only at the file.
    // It also needs its own diagnostics, because messages recorded in its copy of the fixture
    // would never reach the parent. It leaves through _exit, which skips the fixture's teardown
    // and the rest of the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sim::SimDiagnostics childDiagnostics;
        SettingsFileStore other(home, kDomain, childDiagnostics);
        for (int i = 0; i < kWrites; ++i) other.setFloat(static_cast<float>(i), "child" + std::to_string(i));
        ::_exit(childDiagnostics.messages.empty() && !other.hasUnsavedChanges() ? 0 : 1);
    }
    {
        auto parent = store();
        for (int i = 0; i < kWrites; ++i) parent.setBool(i % 2 == 0, "parent" + std::to_string(i));
        EXPECT_FALSE(parent.hasUnsavedChanges());
    }
    int status = 0;
    // Only after the child has ended are its writes complete, so the file is read after this. Its
    // exit status 0 stands for no messages and nothing left unsaved.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto all = *store().contents();
    // 40 keys from each process make 80. A save based on an outdated reading of the file would
    // drop keys of the other process and lower the count.
    EXPECT_EQ(all.size(), 2u * kWrites);
    for (int i = 0; i < kWrites; ++i) {
        // Numbers are held as double, also when set as float, so the expected value is built from
        // a double. Whole numbers up to 39 are exact in both types.
        EXPECT_EQ(all.at("child" + std::to_string(i)), platform::DefaultsValue(static_cast<double>(i)));
        EXPECT_EQ(all.at("parent" + std::to_string(i)), platform::DefaultsValue(i % 2 == 0));
    }
    EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(SettingsFileStoreTest, AnUnparsableFileIsKeptAsideReportedOnceAndTheDomainStartsEmpty) {
    const std::string garbage = "this is not a key file\n[[[\n";
    writeText(file(), garbage);
    auto broken = store();
    EXPECT_TRUE(broken.contents()->empty());
    ASSERT_EQ(diagnostics.messages.size(), 1u);

    std::vector<fs::path> aside;
    // The rest of the name after ".broken-" is not known to the test, so the copy is found by its
    // prefix in the folder.
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().starts_with(file().filename().string() + ".broken-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), garbage);
    // The message must name the copy, as that is how the user learns where the old settings went.
    EXPECT_NE(diagnostics.messages[0].find(aside[0].string()), std::string::npos) << diagnostics.messages[0];

    // The store goes on working after the bad file was moved: the next write makes a fresh file,
    // and the new store below finds only this one key. The message count stays at one because the
    // broken text is no longer at the settings path.
    broken.setFloat(100.0f, "decelerationspeed");
    EXPECT_TRUE(broken.synchronize());
    EXPECT_EQ(*store().contents(), (DefaultsMap{{"decelerationspeed", 100.0}}));
    EXPECT_EQ(diagnostics.messages.size(), 1u);
}

TEST_F(SettingsFileStoreTest, AFileWithANulByteIsKeptAsideWholeInsteadOfMisreadAndCut) {
    // Read as a key file, the line after the NUL would come back empty, and a save would drop it.
    using namespace std::string_literals;
    // The s suffix makes a std::string of the full length; a plain literal converted from a
    // pointer would end at the NUL. The offset expected below is counted from 0: "[Settings]" and
    // its line feed take 11 bytes, "invertscrolling=true" takes 20, so the NUL is at 31.
    const std::string text = "[Settings]\ninvertscrolling=true\0 junk\ndecelerationspeed=300\n"s;
    writeText(file(), text);
    auto broken = store();
    EXPECT_TRUE(broken.contents()->empty());
    ASSERT_EQ(diagnostics.messages.size(), 1u);
    EXPECT_NE(diagnostics.messages[0].find("NUL byte at offset 31"), std::string::npos) << diagnostics.messages[0];
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().starts_with(file().filename().string() + ".broken-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    // The copy is compared in full, including the bytes after the NUL, which shows that nothing
    // was cut on the way.
    EXPECT_EQ(readText(aside[0]), text);
    EXPECT_EQ(inspectSettingsFile(aside[0]).state, SettingsFileInspection::State::unparsable);
}

TEST_F(SettingsFileStoreTest, AKeyTheFileHoldsTwiceIsGoneOnceRemoved) {
    // A hand edit that added a line instead of changing the old one: the last line counts.
    writeText(file(), "[Settings]\npixelsperdetent=30\n# mine\npixelsperdetent=20\ninvertscrolling=true\n");
    auto edited = store();
    EXPECT_EQ(edited.readFloat("pixelsperdetent"), 20.0f);
    // Both lines have to go. Taking out only the last one, 20, would uncover the earlier 30, and
    // the key would seem to return with an old value.
    edited.remove("pixelsperdetent");
    EXPECT_FALSE(edited.hasUnsavedChanges());
    EXPECT_FALSE(store().has("pixelsperdetent")) << readText(file());
    EXPECT_EQ(*store().contents(), (DefaultsMap{{"invertscrolling", true}}));
    EXPECT_NE(readText(file()).find("# mine"), std::string::npos) << "comments stay";
}

TEST_F(SettingsFileStoreTest, ACrlfFileWhoseLastLineHasNoLineFeedReadsAsAfterASave) {
    // The last line ends in a CR without a line feed. That CR must count as line end and not as
    // part of the value, or "300\r" would be read as neither number nor Boolean and be reported.
    writeText(file(), "[Settings]\r\ninvertscrolling=true\r\ndecelerationspeed=300\r");
    auto crlf = store();
    EXPECT_EQ(*crlf.contents(), (DefaultsMap{{"decelerationspeed", 300.0}, {"invertscrolling", true}}));
    EXPECT_TRUE(diagnostics.messages.empty());
    // Any write saves the whole file anew. The new store then has to read the same two old values
    // next to the new one.
    crlf.setBool(false, "hidemenubaricon");
    EXPECT_EQ(*store().contents(),
              (DefaultsMap{{"decelerationspeed", 300.0}, {"hidemenubaricon", false}, {"invertscrolling", true}}));
}

// GLib writes a value that ends in CR as it is and reads that CR back as part of the line end:
// each save takes one CR off such a value. A value reads the same however many saves it went through.
TEST_F(SettingsFileStoreTest, CrsEndingAValueReadTheSameBeforeAndAfterSaves) {
    for (const char* text : {"[Settings]\ndecelerationspeed=300\r\r", "[Settings]\ndecelerationspeed=300\r\r\r",
                             "[Settings]\r\ndecelerationspeed=300\r\r\ninvertscrolling=true\r\n",
                             "[Settings]\ndecelerationspeed=300\r\r\r\n[Other]\nkey=value\r\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        writeText(file(), text);
        diagnostics.messages.clear();
        auto first = store();
        EXPECT_EQ(first.contents()->at("decelerationspeed"), platform::DefaultsValue(300.0));
        // The streamed text is evaluated only when the check fails, so front is not called on an
        // empty list.
        EXPECT_TRUE(diagnostics.messages.empty()) << diagnostics.messages.front();
        // Three saves in a row, each of which may take a CR off the value. The second set changes
        // the value and the remove takes the key out again, so the domain ends with the keys it
        // began with and can be compared as a whole.
        first.setBool(false, "hidemenubaricon");
        first.setBool(true, "hidemenubaricon");
        first.remove("hidemenubaricon");
        auto saved = store();
        // The first store's memory is compared with a fresh reading of the file it saved: the two
        // would differ if the number of CRs left had an influence on the value.
        EXPECT_EQ(*saved.contents(), *first.contents());
        EXPECT_EQ(saved.contents()->at("decelerationspeed"), platform::DefaultsValue(300.0));
        EXPECT_TRUE(diagnostics.messages.empty()) << diagnostics.messages.front();
    }
}

TEST_F(SettingsFileStoreTest, AFolderThatCannotBeMadeKeepsValuesInMemoryAndSavesThemLater) {
    // A file where the folder should be: no rights check can let the store through, even as root.
    writeText(home / "coastwheel", "in the way");
    auto blocked = store();
    blocked.setBool(true, "invertscrolling");
    blocked.setFloat(50.0f, "HoldAndScrollDelay");
    // With the way still blocked, a failed save is reported by the return value, while the values
    // set above stay readable and are marked as unsaved.
    EXPECT_FALSE(blocked.synchronize());
    EXPECT_TRUE(blocked.readBool("invertscrolling"));
    EXPECT_EQ(blocked.readFloat("HoldAndScrollDelay"), 50.0f);
    EXPECT_TRUE(blocked.hasUnsavedChanges());
    // Two sets and one synchronisation have failed by now, yet only one message is recorded: a
    // lasting fault is said once and not at each attempt.
    EXPECT_EQ(diagnostics.messages.size(), 1u);

    fs::remove(home / "coastwheel");
    // This write must save the two earlier values along with its own, since nothing else is called
    // between removing the obstacle and reading the file.
    blocked.setBool(false, "hidemenubaricon");
    EXPECT_FALSE(blocked.hasUnsavedChanges());
    const DefaultsMap expected{{"HoldAndScrollDelay", 50.0}, {"hidemenubaricon", false}, {"invertscrolling", true}};
    EXPECT_EQ(*store().contents(), expected);
    EXPECT_EQ(diagnostics.messages.size(), 1u);
}

/// Fills the folder's file system until a write fails; the filler file is removed to free it.
bool fillUp(const fs::path& filler) {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    // The bound is 65536 blocks of 4096 bytes, 256 MiB, so a file system that is larger than meant
    // is not filled without end. On the 64 KiB tmpfs below a write fails after 16 blocks at the
    // latest.
    for (int i = 0; i < 1 << 16; ++i) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        // Without the flush a block could sit in the stream's buffer, and the lack of room would
        // show only later or not at all.
        out.flush();
        if (!out) return true;
    }
    return false;
}

TEST_F(SettingsFileStoreTest, AFullDiskKeepsTheFileAndTheValuesAndSavesThemOnceThereIsRoom) {
    // A small tmpfs of our own, in a mount namespace that goes with this process.
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        GTEST_SKIP() << "needs root and mount (a tmpfs stands in for a full disk)";
    }
    // The destructor also runs when an ASSERT leaves the test early, and before the fixture clears
    // its folder. MNT_DETACH takes the mount out of the tree at once even if something on it is
    // still open.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{home};
    {
        auto first = store();
        first.setBool(true, "invertscrolling");
    }
    // The file's text before the disk is filled, for comparing byte by byte after the failed
    // saves.
    const std::string saved = readText(file());
    ASSERT_TRUE(fillUp(home / "filler"));

    auto program = store();
    program.setFloat(40.0f, "decelerationspeed");
    program.setBool(true, "useinertialscrolling");
    EXPECT_FALSE(program.synchronize());
    EXPECT_TRUE(program.hasUnsavedChanges());
    EXPECT_EQ(program.readFloat("decelerationspeed"), 40.0f) << "held in memory";
    // A save that wrote into the file in place would have truncated it before running out of room.
    EXPECT_EQ(readText(file()), saved) << "the file on disk is whole and unchanged";
    ASSERT_EQ(diagnostics.messages.size(), 1u) << "said once";
    EXPECT_NE(diagnostics.messages[0].find("No space left on device"), std::string::npos) << diagnostics.messages[0];
    for (const auto& entry : fs::directory_iterator(settingsDirectory(home)))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "no temporary file left: " << entry.path();

    fs::remove(home / "filler");
    // No value is set after the room is back: synchronising alone must write the two held changes,
    // on top of the invertscrolling that was in the file.
    EXPECT_TRUE(program.synchronize());
    const DefaultsMap expected{{"decelerationspeed", 40.0}, {"invertscrolling", true}, {"useinertialscrolling", true}};
    EXPECT_EQ(*store().contents(), expected);
    EXPECT_EQ(diagnostics.messages.size(), 1u);
}

TEST_F(SettingsFileStoreTest, AFileRenamedOverOursIsTakenInAndNotOverwrittenWithTheOldOne) {
    auto program = store();
    program.setBool(true, "invertscrolling");
    program.setFloat(100.0f, "decelerationspeed");
    // Another process replaces the file whole, as an editor or a sync tool does.
    const fs::path replacement = settingsDirectory(home) / "replacement.tmp";
    // The replacement is written in the same folder, so the rename stays within one file system
    // and swaps the file in a single step. It deliberately lacks invertscrolling and holds another
    // decelerationspeed than the program's memory.
    writeText(replacement, "[Settings]\ndecelerationspeed=30\nhidemenubaricon=true\n");
    fs::rename(replacement, file());

    // The program still remembers invertscrolling and 100 from the replaced file. Only the change
    // being made now may be laid over the new file: 30 and hidemenubaricon come from the
    // replacement, useinertialscrolling from here.
    program.setBool(true, "useinertialscrolling");
    ASSERT_TRUE(program.synchronize());
    const DefaultsMap expected{{"decelerationspeed", 30.0}, {"hidemenubaricon", true}, {"useinertialscrolling", true}};
    EXPECT_EQ(*program.contents(), expected) << "the new file's values, with our change since";
    EXPECT_EQ(*store().contents(), expected) << "the replaced file's invertscrolling does not come back";
    EXPECT_TRUE(diagnostics.messages.empty());
}

TEST_F(SettingsFileStoreTest, ReadsOnAnotherThreadSeeTheOldOrTheNewValueWhileTheMainThreadSynchronises) {
    auto program = store();
    auto outside = store();
    program.setFloat(1.0f, "decelerationspeed");
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread tapThread([&] {
        // The bound on the count ends the thread in any case; normally done stops it earlier.
        for (int i = 0; i < 10'000'000 && !done.load(); ++i) {
            // 1 and 2 are exact as floats, so any other value, including the 0 of a missing key,
            // means the reader saw a half-made change. The key is never removed, so has must hold
            // at each moment too.
            const float value = program.readFloat("decelerationspeed");
            if (value != 1.0f && value != 2.0f) badReads.fetch_add(1);
            if (!program.has("decelerationspeed")) badReads.fetch_add(1);
        }
    });
    for (int i = 0; i < 60; ++i) {
        // The program starts at 1, so writing 2 in even rounds and 1 in odd ones makes each
        // synchronisation bring in a real change.
        outside.setFloat(i % 2 == 0 ? 2.0f : 1.0f, "decelerationspeed");
        program.synchronize();
        EXPECT_EQ(program.readFloat("decelerationspeed"), i % 2 == 0 ? 2.0f : 1.0f);
    }
    done.store(true);
    // The thread uses program and the counters by reference, so it must have ended before the
    // count is judged and before these locals go.
    tapThread.join();
    EXPECT_EQ(badReads.load(), 0);
}

TEST_F(SettingsFileStoreTest, ExistingDomainsAreTheSettingsFilesWithGoodNames) {
    SettingsFileStore(home, "org.coastwheel.CoastwheelBasic", diagnostics).setBool(true, "invertscrolling");
    SettingsFileStore(home, kDomain, diagnostics).setBool(true, "invertscrolling");
    SettingsFileStore(home, "org.coastwheel.CoastwheelStandard", diagnostics);  // never written: no file
    // Three entries that must be left out, each for a different reason: a name with spaces, a name
    // that does not end in ".conf", and a well-named entry that is a folder.
    writeText(settingsDirectory(home) / "not a domain.conf", "[Settings]\n");
    writeText(settingsDirectory(home) / "org.example.Old.conf.broken-20240101T000000Z", "x");
    fs::create_directories(settingsDirectory(home) / "org.example.Folder.conf");
    // The result is compared in order, although the Basic domain was written first, so the names
    // must come back sorted and not as the folder lists them.
    EXPECT_EQ(existingDomains(home), (std::vector<std::string>{"org.coastwheel.Coastwheel", "org.coastwheel.CoastwheelBasic"}));
    // A settings folder that does not exist is an ordinary first start: the answer is an empty
    // list and not an exception.
    EXPECT_TRUE(existingDomains(home / "missing").empty());
}

TEST(ApplicationIdTest, OnlyReverseDomainNamesThatNameNoOtherPathPass) {
    struct Case {
        std::string text;
        bool valid;
    };
    // At least two parts are needed, and a part of 63 characters passes while 64 does not. The
    // last two cases probe the total length: four parts of 63 and three dots make 255, which is
    // allowed, and ".e" brings it to 257. The name becomes part of a file path, hence the cases
    // with slashes and "..", and the line feed at the end must not slip through.
    const Case cases[] = {
        {"org.coastwheel.Coastwheel", true},
        {"a.b", true},
        {"org.my-company.App2", true},
        {std::string(63, 'a') + ".b", true},
        {"", false},
        {"single", false},
        {"../x", false},
        {"a/b", false},
        {"org/../../etc.passwd", false},
        {"a..b", false},
        {".a.b", false},
        {"a.b.", false},
        {"1a.b", false},
        {"a.-b", false},
        {"a.b c", false},
        {"a.b\n", false},
        {"a.b_c", false},
        {std::string(64, 'a') + ".b", false},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd'), true},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + ".e",
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(isApplicationId(c.text), c.valid) << '"' << c.text << '"';
}

TEST_F(SettingsFileStoreTest, ABadDomainOrARelativeFolderIsRefused) {
    // The constructor throws, so no store exists that could read or write outside the settings
    // folder.
    EXPECT_THROW(SettingsFileStore(home, "../x", diagnostics), std::invalid_argument);
    EXPECT_THROW(SettingsFileStore("relative/config", kDomain, diagnostics), std::invalid_argument);
}

TEST_F(SettingsFileStoreTest, InspectionReportsABrokenFileWithoutMovingIt) {
    EXPECT_EQ(inspectSettingsFile(file()).state, SettingsFileInspection::State::missing);
    writeText(file(), "[Settings]\ndecelerationspeed=fast\ninvertscrolling=true\n");
    const auto valid = inspectSettingsFile(file());
    EXPECT_EQ(valid.state, SettingsFileInspection::State::valid);
    // An odd value does not make the file invalid: it is listed with its key and text, while the
    // readable invertscrolling is not.
    EXPECT_EQ(valid.unreadableValues, (std::vector<std::pair<std::string, std::string>>{{"decelerationspeed", "fast"}}));

    writeText(file(), "not a key file\n");
    const auto broken = inspectSettingsFile(file());
    EXPECT_EQ(broken.state, SettingsFileInspection::State::unparsable);
    EXPECT_FALSE(broken.problem.empty());
    // The path is only where the file would be put aside. The checks below show that inspecting
    // leaves the text alone and that the folder still holds a single entry, so no copy was made.
    EXPECT_TRUE(broken.asidePath.string().starts_with(file().string() + ".broken-")) << broken.asidePath;
    EXPECT_EQ(readText(file()), "not a key file\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace coastwheel::linux_platform
