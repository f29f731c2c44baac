// Recording taken devices: the files, what a device that can type leaves out, and that a
// recording reads back as the device's own description and events.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/input/device_recorder.hpp"
#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/evemu_writer.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::linux_platform {
namespace {

using coastwheel::testing::TemporaryFolder;

// Drives TakenDeviceRecorder as a run would and reads the files back with loadEvemuRecording to
// compare descriptions and events. A file is first made by createRecordFile, whose descriptor goes
// to the recorder; then a device is announced with taken, its events come in whole frames, and
// released ends it. Several tests keep the recorder in an inner block, so that it is destroyed
// before the file is read. Further tests cover createRecordFile alone, with its file modes and
// refusals, the numbering of files, and the line drawn between keys and buttons.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned modeOf(const std::filesystem::path& path) {
    // lstat describes a symbolic link itself instead of following it. The mask below drops the
    // file type and keeps the permission bits, so the result compares directly with 0600. If the
    // call fails, the test is marked failed and the zeroed status gives 0.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

::input_event record(std::int64_t microseconds, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    ::input_event event{};
    // The type of the time fields differs between platforms, hence the casts to whatever it is. A
    // time of 5'250'000 becomes 5 seconds and 250'000 microseconds.
    event.input_event_sec = static_cast<decltype(event.input_event_sec)>(microseconds / 1'000'000);
    event.input_event_usec = static_cast<decltype(event.input_event_usec)>(microseconds % 1'000'000);
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

/// Feeds a recording's events to the recorder frame by frame, as the tap reads them, its times
/// moved to `base` (a kernel's clock is far from a file's).
void feed(TakenDeviceRecorder& recorder, std::uint64_t id, const EvemuRecording& source, std::int64_t base) {
    std::vector<::input_event> frame;
    for (const RecordedEvent& event : source.events) {
        frame.push_back(record(base + event.timeMicroseconds, event.type, event.code, event.value));
        // The report belongs to the frame it closes, so it is added before the frame is handed
        // over. Events behind the last SYN_REPORT would never reach the recorder, so a source
        // recording has to end with one for the event counts to match.
        if (event.type == EV_SYN && event.code == SYN_REPORT) {
            recorder.frame(id, frame);
            frame.clear();
        }
    }
}

void expectSameDescription(const DeviceDescription& read, const DeviceDescription& source) {
    EXPECT_EQ(read.name, source.name);
    EXPECT_EQ(read.bus, source.bus);
    EXPECT_EQ(read.vendor, source.vendor);
    EXPECT_EQ(read.product, source.product);
    EXPECT_EQ(read.version, source.version);
    // Starts at 1 to leave out EV_SYN, which is type 0. KEY_CNT is the largest code count of any
    // type, so one inner bound serves them all, and hasEvent must answer false for codes past a
    // type's own range. ASSERT stops at the first difference instead of printing hundreds; it
    // leaves only this helper, not the test that called it.
    for (int type = 1; type < EV_CNT; ++type) {
        for (int code = 0; code < KEY_CNT; ++code)
            ASSERT_EQ(read.hasEvent(type, code), source.hasEvent(type, code)) << "type " << type << " code " << code;
    }
    for (int prop = 0; prop < INPUT_PROP_CNT; ++prop) EXPECT_EQ(read.hasProperty(prop), source.hasProperty(prop)) << prop;
    for (int code = 0; code < ABS_CNT; ++code) EXPECT_EQ(read.absoluteAxis(code), source.absoluteAxis(code)) << code;
}

// The parameter is the name of a recording in the COASTWHEEL_RECORDINGS folder.
class RecordingReadsBack : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordingReadsBack, AsTheDevicesOwnDescriptionAndEvents) {
    const EvemuRecording source = loadEvemuRecording(std::filesystem::path(COASTWHEEL_RECORDINGS) / GetParam());
    // The first event's time is taken further down, which needs at least one event.
    ASSERT_FALSE(source.events.empty());
    TemporaryFolder folder("recorder");
    const auto path = folder.path() / "device.evemu";
    std::vector<std::string> said;
    {
        TakenDeviceRecorder recorder(path, createRecordFile(path, false), false,
                                     [&](const std::string& text) { said.push_back(text); });
        recorder.taken(7, "event5", source.device);
        feed(recorder, 7, source, 1'700'000'000'000'000);
        recorder.released(7);
    }
    // Only taking the device is announced; neither its frames nor its release adds a message.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "recording \"" + source.device.name + "\" (event5) to " + path.string());
    const EvemuRecording read = loadEvemuRecording(path);
    expectSameDescription(read.device, source.device);
    ASSERT_EQ(read.events.size(), source.events.size());
    // The recorder counts time from the first frame it writes, so the base given to feed drops
    // out: an event 8'000 microseconds after the first is expected at 8'000, whatever the clock
    // showed.
    const std::int64_t first = source.events.front().timeMicroseconds;
    for (std::size_t i = 0; i < read.events.size(); ++i) {
        RecordedEvent expected = source.events[i];
        expected.timeMicroseconds -= first;
        ASSERT_EQ(read.events[i], expected) << "event " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, RecordingReadsBack,
                         ::testing::Values("synaptics-clickpad-ps2-two-finger-scroll-down.evemu",
                                           "synaptics-touchpad-ps2-nonmt-two-finger-scroll-up.evemu"),
                         [](const auto& param) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so the
                             // hyphens and dots of the file names are replaced. The cast is needed
                             // because isalnum is undefined for negative char values.
                             for (const char c : std::string(param.param)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Reports as both a mouse and a keyboard: buttons and wheel beside a letter, Enter and a volume
// key. The scan code and the caps lock light are there because they can tell of typing without a
// key event.
DeviceDescription mouseWithKeys() {
    DeviceDescription device;
    device.name = "Wireless Mouse With Keys";
    device.bus = 3;
    for (const int code : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES}) device.enableEvent(EV_REL, code);
    for (const int code : {BTN_LEFT, BTN_RIGHT, BTN_SIDE, KEY_A, KEY_ENTER, KEY_VOLUMEUP}) device.enableEvent(EV_KEY, code);
    device.enableEvent(EV_MSC, MSC_SCAN);
    device.enableEvent(EV_LED, LED_CAPSL);
    return device;
}

TEST(DeviceRecorderTest, ADeviceThatCanTypeKeepsItsButtonsAndScrollingAndNoKeys) {
    TemporaryFolder folder("recorder");
    const auto path = folder.path() / "keys.evemu";
    std::vector<std::string> said;
    {
        TakenDeviceRecorder recorder(path, createRecordFile(path, false), false,
                                     [&](const std::string& text) { said.push_back(text); });
        recorder.taken(1, "event9", mouseWithKeys());
        // Six frames go in and three come out. The first, second and fifth hold nothing but key,
        // scan code or light events, so no lone SYN_REPORT is left of them either. The button's
        // frame loses its scan code, and the wheel's loses only KEY_ENTER from its middle. The
        // times 3000, 4000 and 6000 become 0, 1000 and 3000.
        const std::vector<std::vector<::input_event>> frames{
            // A key alone: the whole frame goes, so not even when it was struck is kept.
            {record(1000, EV_MSC, MSC_SCAN, 0x70004), record(1000, EV_KEY, KEY_A, 1), record(1000, EV_SYN, SYN_REPORT, 0)},
            {record(2000, EV_LED, LED_CAPSL, 1), record(2000, EV_SYN, SYN_REPORT, 0)},
            {record(3000, EV_MSC, MSC_SCAN, 0x90001), record(3000, EV_KEY, BTN_LEFT, 1), record(3000, EV_SYN, SYN_REPORT, 0)},
            {record(4000, EV_REL, REL_WHEEL, -1), record(4000, EV_KEY, KEY_ENTER, 1), record(4000, EV_REL, REL_WHEEL_HI_RES, -120),
             record(4000, EV_SYN, SYN_REPORT, 0)},
            {record(5000, EV_KEY, KEY_VOLUMEUP, 1), record(5000, EV_SYN, SYN_REPORT, 0)},
            {record(6000, EV_KEY, BTN_SIDE, 0), record(6000, EV_SYN, SYN_REPORT, 0)},
        };
        for (const auto& frame : frames) recorder.frame(1, frame);
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("its keys are left out"), std::string::npos) << said[0];
    const EvemuRecording read = loadEvemuRecording(path);
    // Times from the first frame written, the button's.
    const std::vector<RecordedEvent> expected{
        {0, EV_KEY, BTN_LEFT, 1},       {0, EV_SYN, SYN_REPORT, 0},
        {1000, EV_REL, REL_WHEEL, -1},  {1000, EV_REL, REL_WHEEL_HI_RES, -120}, {1000, EV_SYN, SYN_REPORT, 0},
        {3000, EV_KEY, BTN_SIDE, 0},    {3000, EV_SYN, SYN_REPORT, 0},
    };
    EXPECT_EQ(read.events, expected);
    // What it can do is described as it is: the replay sorts the device as the tap did.
    EXPECT_TRUE(read.device.hasEvent(EV_KEY, KEY_A));
}

// The counterpart of the device that can type: the same button frame keeps its scan code here,
// because no keyboard key is among what this mouse can do. The filter thus depends on the device's
// description, not on the event alone.
TEST(DeviceRecorderTest, AMouseWithoutKeysIsRecordedWhole) {
    DeviceDescription mouse;
    mouse.name = "Plain Mouse";
    mouse.enableEvent(EV_REL, REL_WHEEL);
    mouse.enableEvent(EV_KEY, BTN_LEFT);
    mouse.enableEvent(EV_MSC, MSC_SCAN);
    TemporaryFolder folder("recorder");
    const auto path = folder.path() / "mouse.evemu";
    {
        // The callback is empty, so the recorder has to manage without anyone to tell.
        TakenDeviceRecorder recorder(path, createRecordFile(path, false), false, {});
        recorder.taken(1, "event3", mouse);
        const std::vector<::input_event> frame{record(10, EV_MSC, MSC_SCAN, 0x90001), record(10, EV_KEY, BTN_LEFT, 1),
                                               record(10, EV_SYN, SYN_REPORT, 0)};
        recorder.frame(1, frame);
    }
    const std::vector<RecordedEvent> expected{{0, EV_MSC, MSC_SCAN, 0x90001}, {0, EV_KEY, BTN_LEFT, 1}, {0, EV_SYN, SYN_REPORT, 0}};
    EXPECT_EQ(loadEvemuRecording(path).events, expected);
}

/// A mouse with nothing but a wheel.
DeviceDescription wheelMouse() {
    DeviceDescription mouse;
    mouse.name = "Mouse";
    mouse.enableEvent(EV_REL, REL_WHEEL);
    return mouse;
}

// Files are numbered in the order the devices are taken, not the order they first move. The second
// device sends first, at 5'000'000, and sets the zero for both files; the first follows at
// 5'250'000 and so begins at 250'000 in its own file. Had each file a zero of its own, the two
// could not be lined up.
TEST(DeviceRecorderTest, EachDeviceHasAFileOfItsOwnOnOneClock) {
    const DeviceDescription mouse = wheelMouse();
    TemporaryFolder folder("recorder");
    const auto path = folder.path() / "run.evemu";
    std::vector<std::string> said;
    {
        TakenDeviceRecorder recorder(path, createRecordFile(path, false), false,
                                     [&](const std::string& text) { said.push_back(text); });
        recorder.taken(1, "event3", mouse);
        recorder.taken(2, "event4", mouse);
        recorder.frame(2, std::vector{record(5'000'000, EV_REL, REL_WHEEL, 1), record(5'000'000, EV_SYN, SYN_REPORT, 0)});
        recorder.frame(1, std::vector{record(5'250'000, EV_REL, REL_WHEEL, -1), record(5'250'000, EV_SYN, SYN_REPORT, 0)});
        recorder.released(1);
        // Nothing more is written for a device let go.
        recorder.frame(1, std::vector{record(6'000'000, EV_REL, REL_WHEEL, -1), record(6'000'000, EV_SYN, SYN_REPORT, 0)});
    }
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "recording \"Mouse\" (event4) to " + (folder.path() / "run-2.evemu").string());
    EXPECT_EQ(loadEvemuRecording(path).events,
              (std::vector<RecordedEvent>{{250'000, EV_REL, REL_WHEEL, -1}, {250'000, EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(loadEvemuRecording(folder.path() / "run-2.evemu").events,
              (std::vector<RecordedEvent>{{0, EV_REL, REL_WHEEL, 1}, {0, EV_SYN, SYN_REPORT, 0}}));
    // The recorder makes this second file itself, so its mode is checked apart from that of
    // createRecordFile's.
    EXPECT_EQ(modeOf(folder.path() / "run-2.evemu"), 0600u);
}

// The first device's file was made beforehand, but a second one's name is tried only when that
// device is taken. A refusal there must not throw: it is reported through the callback, and the
// device's later frames go nowhere.
TEST(DeviceRecorderTest, AFurtherDevicesFileThatExistsIsLeftAndSaid) {
    const DeviceDescription mouse = wheelMouse();
    TemporaryFolder folder("recorder");
    const auto path = folder.path() / "run.evemu";
    std::ofstream(folder.path() / "run-2.evemu") << "kept";
    std::vector<std::string> said;
    TakenDeviceRecorder recorder(path, createRecordFile(path, false), false,
                                 [&](const std::string& text) { said.push_back(text); });
    recorder.taken(1, "event3", mouse);
    recorder.taken(2, "event4", mouse);
    recorder.frame(2, std::vector{record(1, EV_REL, REL_WHEEL, 1), record(1, EV_SYN, SYN_REPORT, 0)});
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("\"Mouse\" (event4) is not recorded"), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("--overwrite"), std::string::npos) << said[1];
    EXPECT_EQ(fileText(folder.path() / "run-2.evemu"), "kept");
}

TEST(DeviceRecorderTest, ARunThatTookNoDeviceLeavesNoEmptyFile) {
    const DeviceDescription mouse = wheelMouse();
    TemporaryFolder folder("recorder");
    const auto unused = folder.path() / "unused.evemu";
    TakenDeviceRecorder idle(unused, createRecordFile(unused, false), false, {});
    // finish returns whether a device was recorded. Here none was, so it also removes the file
    // that createRecordFile had already made.
    EXPECT_FALSE(idle.finish());
    EXPECT_FALSE(std::filesystem::exists(unused));
    // A device taken as the run ends is recorded no more: nothing is made again.
    idle.taken(1, "event3", mouse);
    EXPECT_FALSE(std::filesystem::exists(unused));

    const auto used = folder.path() / "used.evemu";
    TakenDeviceRecorder busy(used, createRecordFile(used, false), false, {});
    busy.taken(1, "event3", mouse);
    // Being taken is enough to count, even without a single event. The recorder is still alive
    // when the file is read, so finish itself must have completed the description.
    EXPECT_TRUE(busy.finish());
    EXPECT_EQ(loadEvemuRecording(used).device.name, "Mouse");
}

TEST(RecordFileTest, ANewFileIsPrivateWhateverTheUmask) {
    TemporaryFolder folder("record-file");
    const auto path = folder.path() / "new.evemu";
    // With a umask of 0 nothing is masked away, so the mode seen is exactly the one asked for. The
    // umask belongs to the whole process and is put back before the first ASSERT, which could
    // otherwise leave the test with it still changed.
    const mode_t previous = ::umask(0);
    const int fd = createRecordFile(path, false);
    ::umask(previous);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(RecordFileTest, AnExistingFileIsRefusedAndKeptUnlessOverwritten) {
    TemporaryFolder folder("record-file");
    const auto path = folder.path() / "old.evemu";
    std::ofstream(path) << "an earlier recording";
    // Opened up on purpose: the mode given when opening a file applies only if the file is
    // created, so an overwritten one keeps 0644 unless it is changed explicitly.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    try {
        createRecordFile(path, false);
        FAIL() << "an existing file was taken";
    } catch (const RecordFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  path.string() + " exists already; give another file, or add --overwrite to replace it");
    }
    EXPECT_EQ(fileText(path), "an earlier recording");
    // Overwriting empties the file at once, before anything is recorded.
    const int fd = createRecordFile(path, true);
    ::close(fd);
    EXPECT_EQ(fileText(path), "");
    EXPECT_EQ(modeOf(path), 0600u) << "an overwritten file is made private as well";
}

TEST(RecordFileTest, NeverWritesThroughASymbolicLinkNorToAFolder) {
    TemporaryFolder folder("record-file");
    const auto target = folder.path() / "target";
    std::ofstream(target) << "not yours";
    const auto link = folder.path() / "link.evemu";
    std::filesystem::create_symlink(target, link);
    // Permission to overwrite does not extend to links: both values must throw, and the target
    // must keep its text.
    for (const bool overwrite : {false, true}) {
        EXPECT_THROW(createRecordFile(link, overwrite), RecordFileError) << overwrite;
    }
    EXPECT_EQ(fileText(target), "not yours");
    try {
        // The folder is not created on the way, and the system's own reason has to appear in the
        // message.
        createRecordFile(folder.path() / "missing" / "x.evemu", false);
        FAIL();
    } catch (const RecordFileError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be created (No such file or directory)"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(createRecordFile(folder.path(), true), RecordFileError);
}

// The first device keeps the path as given. The number goes before the extension, or at the end if
// there is none: "rec" with 3 gives "rec-3".
TEST(RecordFileTest, FurtherDevicesNumberTheirFiles) {
    EXPECT_EQ(recordFilePath("/tmp/mouse.evemu", 1), "/tmp/mouse.evemu");
    EXPECT_EQ(recordFilePath("/tmp/mouse.evemu", 2), "/tmp/mouse-2.evemu");
    EXPECT_EQ(recordFilePath("rec", 3), "rec-3");
}

// The button codes do not form one block at the top: KEY_OK and KEY_MACRO1 lie above BTN_LEFT, and
// BTN_TRIGGER_HAPPY1 lies higher still. Comparing with a single limit would therefore take some
// keys for buttons and let them into a recording.
TEST(EvemuWriterTest, KeysAreTheCodesOutsideTheButtonRanges) {
    for (const int code : {KEY_ESC, KEY_A, KEY_ENTER, KEY_VOLUMEUP, KEY_OK, KEY_MACRO1})
        EXPECT_TRUE(isKeyboardKey(static_cast<std::uint16_t>(code))) << code;
    for (const int code : {BTN_0, BTN_LEFT, BTN_EXTRA, BTN_TOOL_FINGER, BTN_TOUCH, BTN_GEAR_UP, BTN_TRIGGER_HAPPY1})
        EXPECT_FALSE(isKeyboardKey(static_cast<std::uint16_t>(code))) << code;
}

}  // namespace
}  // namespace coastwheel::linux_platform
