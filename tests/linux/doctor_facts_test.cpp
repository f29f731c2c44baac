// What --doctor gathers, from fake /sys, /dev and /proc trees in a temporary folder.

#include "platform/linux/doctor/doctor_facts.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/input/device_selection.hpp"

namespace coastwheel::linux_platform::doctor {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, because an output stream only creates the file itself.
// The text gets a closing newline, so even an empty text leaves a file of one byte.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is flushed and closed when the statement ends, so code that
    // reads the file next sees the whole text.
    std::ofstream(path) << text << '\n';
}

// Gives each test its own empty folder as root, which the gather functions take in place of "/". A
// test sees only what it put there, never the devices or processes of the machine it runs on.
class FixtureTree : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a string it
        // can modify.
        std::string pattern = (fs::temp_directory_path() / "doctor-facts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set only after mkdtemp succeeded. If the assertion fails, root stays empty and TearDown
        // finds nothing to delete.
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // remove_all deletes symbolic links without following them. That matters here, since the
        // links made by addProcess point at real paths such as /dev/null. The error code overload
        // keeps a failed cleanup from throwing.
        fs::remove_all(root, ignored);
    }
    /// A sysfs input device and its node; capability texts as the kernel writes them.
    void addDevice(int number, const std::string& name, const std::string& key, const std::string& rel,
                   const std::string& abs = "0", const std::string& phys = "usb-0000:00:14.0-1/input0") {
        const fs::path device = root / "sys/class/input" / ("event" + std::to_string(number)) / "device";
        writeText(device / "name", name);
        writeText(device / "phys", phys);
        writeText(device / "capabilities/key", key);
        writeText(device / "capabilities/rel", rel);
        writeText(device / "capabilities/abs", abs);
        writeText(device / "properties", "0");
        // An ordinary file is enough as the node: the tests need it to exist, not to deliver
        // events.
        writeText(root / "dev/input" / ("event" + std::to_string(number)), "");
    }
    // Builds a process as /proc shows it: its name in comm and one link in fd for each open file.
    // Numbers start at 3, after the three standard streams. The targets are stored without root in
    // front, as the text of a real link would read, so a holder is recognised by that text and not
    // by opening the link.
    void addProcess(int pid, const std::string& command, const std::vector<std::string>& targets) {
        const fs::path process = root / "proc" / std::to_string(pid);
        writeText(process / "comm", command);
        fs::create_directories(process / "fd");
        int fd = 3;
        for (const auto& target : targets) fs::create_symlink(target, process / "fd" / std::to_string(fd++));
    }
    fs::path root;
};

// Wheel and hi-res wheel codes (REL_X, REL_Y, REL_HWHEEL, REL_WHEEL, both _HI_RES), mouse buttons.
constexpr const char* kWheelRel = "1943";
// Five 64-bit words, the lowest last, so the first one covers codes 256 to 319. Its bits 16 to 20
// are codes 272 to 276, which start at BTN_LEFT.
constexpr const char* kMouseKeys = "1f0000 0 0 0 0";
// Letter keys in the lowest word, and the mouse buttons of a keyboard with a wheel.
constexpr const char* kKeyboardKeys = "1f0000 0 0 0 fffffffffffffffe";
// BTN_TOOL_FINGER, BTN_TOUCH, BTN_LEFT; ABS_X, ABS_Y.
constexpr const char* kTouchpadKeys = "e520 10000 0 0 0 0";

// A code is 64 times the word's place counted from the end, plus the bit. "1 0" gives 64 and "3 0
// 0 0 0" gives 256 and 257. A word that is not hexadecimal voids the whole text: "zz 1" gives no
// codes, although its last word is readable.
TEST(CapabilityBitmapTest, ReadsTheKernelsWordsLowestLast) {
    const struct {
        const char* text;
        std::vector<int> codes;
    } cases[] = {
        {"0", {}},
        {"", {}},
        {"120013", {0, 1, 4, 17, 20}},
        {"1 0", {64}},
        {"3 0 0 0 0", {256, 257}},
        {"1943", {0, 1, 6, 8, 11, 12}},
        {"zz 1", {}},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        EXPECT_EQ(parseCapabilityBitmap(one.text), one.codes);
    }
}

// Zero is a valid number, so a name that does not fit is reported as nullopt. Everything after
// "event" has to be digits, and at least one is needed.
TEST(EventNodeNumberTest, TakesOnlyEventNodes) {
    EXPECT_EQ(eventNodeNumber("event0"), 0);
    EXPECT_EQ(eventNodeNumber("event17"), 17);
    EXPECT_EQ(eventNodeNumber("event"), std::nullopt);
    EXPECT_EQ(eventNodeNumber("mouse0"), std::nullopt);
    EXPECT_EQ(eventNodeNumber("event1x"), std::nullopt);
}

TEST_F(FixtureTree, DevicesComeInNodeOrderWithWhatTheyCanSend) {
    addDevice(10, "Synaptics TM3276-022", kTouchpadKeys, "0", "3");
    addDevice(3, "Logitech Wheel Mouse", kMouseKeys, kWheelRel);
    addDevice(5, "Keyboard With Wheel", kKeyboardKeys, kWheelRel);
    // Same name and capabilities as event3; only phys differs. That alone has to turn grab into
    // leaveAlone below.
    addDevice(2, "Logitech Wheel Mouse", kMouseKeys, kWheelRel, "0", "coastwheel/usb-1");

    const SystemFacts facts = gatherSystemFacts(root, 1);
    // An assertion, because the loop below indexes expected, which has four elements, by device.
    ASSERT_EQ(facts.devices.size(), 4u);
    std::vector<std::string> nodes;
    for (const auto& device : facts.devices) nodes.push_back(device.node);
    // Nodes are ordered by number. Ordered as text, event10 would come before event2.
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/input/event2", "/dev/input/event3", "/dev/input/event5",
                                               "/dev/input/event10"}));
    const DeviceSelectionRules rules;
    // In node order: the device with the coastwheel/ phys, the plain mouse, the keyboard with a
    // wheel, the touchpad.
    const DeviceHandling expected[] = {DeviceHandling::leaveAlone, DeviceHandling::grab, DeviceHandling::leaveAlone,
                                       DeviceHandling::readWithoutGrab};
    for (std::size_t i = 0; i < facts.devices.size(); ++i) {
        SCOPED_TRACE(facts.devices[i].name);
        EXPECT_EQ(selectDevice(facts.devices[i].description, facts.devices[i].phys, rules), expected[i]);
    }
    EXPECT_EQ(facts.devices[1].name, "Logitech Wheel Mouse");
    EXPECT_TRUE(facts.devices[1].description.hasEvent(EV_REL, REL_WHEEL_HI_RES));
    EXPECT_TRUE(facts.devices[1].description.hasEvent(EV_KEY, BTN_LEFT));
    // The tree has no dev/uinput, so this would fail on many machines if the real /dev were looked
    // at.
    EXPECT_FALSE(facts.uinput.exists);
}

TEST_F(FixtureTree, HoldersAreFoundThroughFdLinksAndTheProgramIsLeftOut) {
    addDevice(3, "Logitech Wheel Mouse", kMouseKeys, kWheelRel);
    // Two descriptors on the same node must give one holder, not two.
    addProcess(100, "evsieve", {"/dev/input/event3", "/dev/null", "/dev/input/event3"});
    addProcess(200, "Xorg", {"/dev/input/event3"});
    addProcess(300, "coastwheel", {"/dev/input/event3"});
    // Neither path names a listed node: event3x only begins like event3, so the whole path has to
    // match.
    addProcess(400, "cat", {"/dev/input/mice", "/dev/input/event3x"});
    // Entries of /proc whose names are not numbers, a folder and a plain file, must be passed
    // over.
    writeText(root / "proc/self/comm", "coastwheel");
    writeText(root / "proc/uptime", "1.0 1.0");

    // The second argument is the process to leave out, here 300.
    const SystemFacts facts = gatherSystemFacts(root, 300);
    ASSERT_EQ(facts.holders.size(), 2u);
    // Holders are expected in pid order, which listing a folder does not promise by itself.
    EXPECT_EQ(facts.holders[0].pid, 100);
    EXPECT_EQ(facts.holders[0].command, "evsieve");
    EXPECT_EQ(facts.holders[0].node, "/dev/input/event3");
    EXPECT_EQ(facts.holders[1].command, "Xorg");
}

TEST_F(FixtureTree, ProcessesThatHoldUinputAreNamed) {
    addProcess(100, "coastwheel", {"/dev/input/event3", "/dev/uinput"});
    addProcess(50, "evtest", {"/dev/input/event3"});
    addProcess(70, "uinput-helper", {"/dev/uinputs"});
    // Process 100 is reported although its command is coastwheel, since the pid left out is 1.
    // /dev/uinputs does not count as /dev/uinput.
    EXPECT_EQ(gatherSystemFacts(root, 1).uinputHolders, std::vector<int>{100});
}

TEST_F(FixtureTree, TheLoginSessionsSeatComesFromLogindsFiles) {
    EXPECT_FALSE(gatherLoginFacts(root, "3").logind) << "no /run/systemd/seats";
    fs::create_directories(root / "run/systemd/seats");
    writeText(root / "run/systemd/sessions/3", "UID=1000\nUSER=u\nACTIVE=1\nSEAT=seat0\nTYPE=wayland");
    writeText(root / "run/systemd/sessions/c4", "UID=1000\nUSER=u\nTYPE=tty\nREMOTE=1");
    // Bait for the id "../secret": joined to the sessions folder it leads to this file, and the
    // seat would show that it had been read.
    writeText(root / "run/systemd/secret", "SEAT=seat0");
    const LoginFacts seat = gatherLoginFacts(root, "3");
    EXPECT_TRUE(seat.logind);
    EXPECT_EQ(seat.sessionId, "3");
    EXPECT_EQ(seat.seat, "seat0");
    const LoginFacts ssh = gatherLoginFacts(root, "c4");
    EXPECT_EQ(ssh.sessionId, "c4");
    // A session without a SEAT line is still found; its seat is just empty. Only an id without a
    // usable session file leaves sessionId unset.
    EXPECT_EQ(ssh.seat, "");
    // An empty id, one with no file, and two that contain a path. The last would name the existing
    // session 3 if the path were simplified first.
    for (const char* id : {"", "9", "../secret", "3/../3"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(gatherLoginFacts(root, id).sessionId, std::nullopt);
        EXPECT_EQ(gatherLoginFacts(root, id).seat, "");
    }
    EXPECT_EQ(gatherLoginFacts(root, nullptr).sessionId, std::nullopt);
}

TEST_F(FixtureTree, UdevRuleIsLookedForInEachRulesFolderAndUinputByItsNode) {
    EXPECT_TRUE(gatherSystemFacts(root, 1).udevRules.empty());
    writeText(root / "etc/udev/rules.d/70-coastwheel.rules", "# rule");
    writeText(root / "usr/lib/udev/rules.d/70-coastwheel.rules", "# rule");
    writeText(root / "etc/udev/rules.d/71-other.rules", "# other");
    writeText(root / "dev/uinput", "");
    const SystemFacts facts = gatherSystemFacts(root, 1);
    // The order is that of the folders searched, usr/lib before etc, and not that of creation. The
    // rule with another name is not listed.
    EXPECT_EQ(facts.udevRules, (std::vector<fs::path>{root / "usr/lib/udev/rules.d/70-coastwheel.rules",
                                                      root / "etc/udev/rules.d/70-coastwheel.rules"}));
    EXPECT_TRUE(facts.uinput.exists);
    EXPECT_TRUE(facts.uinputAccessRules.empty()) << "the main rule grants no /dev/uinput";
    writeText(root / "usr/lib/udev/rules.d/70-coastwheel-uinput-access.rules", "# grant");
    EXPECT_EQ(gatherSystemFacts(root, 1).uinputAccessRules,
              (std::vector<fs::path>{root / "usr/lib/udev/rules.d/70-coastwheel-uinput-access.rules"}));
}

TEST_F(FixtureTree, MirrorIdentityRuleAndAnExecutableHelperInUdevsFolderAreFound) {
    EXPECT_TRUE(gatherSystemFacts(root, 1).mirrorIdentityRules.empty());
    EXPECT_TRUE(gatherSystemFacts(root, 1).mirrorIdentityHelper.empty());
    writeText(root / "etc/udev/rules.d/81-coastwheel-mirror.rules", "# rule");
    writeText(root / "usr/lib/udev/coastwheel-mirror-identity", "#!/bin/sh");
    // Each call reads the tree afresh, so the test can change it between calls.
    EXPECT_EQ(gatherSystemFacts(root, 1).mirrorIdentityRules,
              (std::vector<fs::path>{root / "etc/udev/rules.d/81-coastwheel-mirror.rules"}));
    EXPECT_TRUE(gatherSystemFacts(root, 1).mirrorIdentityHelper.empty()) << "not executable: udevd could not run it";
    // A file made through a stream has no execute bit. Adding one for the owner is the only change
    // between the empty result above and the found helper below.
    fs::permissions(root / "usr/lib/udev/coastwheel-mirror-identity", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(gatherSystemFacts(root, 1).mirrorIdentityHelper, root / "usr/lib/udev/coastwheel-mirror-identity");
    EXPECT_TRUE(gatherSystemFacts(root, 1).udevRules.empty()) << "the other rule is looked for by its own name";
}

TEST_F(FixtureTree, MergedUsrRuleIsNamedOnce) {
    writeText(root / "usr/lib/udev/rules.d/70-coastwheel.rules", "# rule");
    // The link target is relative, so it resolves inside root and not to the machine's own
    // /usr/lib. The one rule file can now be reached through both lib and usr/lib.
    fs::create_symlink("usr/lib", root / "lib");
    EXPECT_EQ(gatherSystemFacts(root, 1).udevRules.size(), 1u);
}

TEST_F(FixtureTree, BusAddressIsTriedOnItsUnixSocket) {
    const fs::path socketPath = root / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path, with its terminator, has to fit sun_path, which is 108 bytes on Linux; snprintf
    // never writes past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nobody calls accept: connecting to a listening Unix socket succeeds as soon as the
    // connection is queued, and a backlog of 4 has room for both probes.
    ASSERT_EQ(::listen(listener, 4), 0);

    // The result has three forms: an empty text for a connection that worked, the error text for
    // one that failed, and nullopt when the address has no Unix socket to try.
    EXPECT_EQ(probeBusAddress("unix:path=" + socketPath.string()), "");
    // The tcp entry is skipped for the one after the semicolon, and the guid after the comma is
    // not part of the path.
    EXPECT_EQ(probeBusAddress("tcp:host=localhost,port=1;unix:path=" + socketPath.string() + ",guid=00"), "");
    const auto missing = probeBusAddress("unix:path=" + (root / "gone").string());
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file"), std::string::npos) << *missing;
    EXPECT_EQ(probeBusAddress("tcp:host=localhost,port=1"), std::nullopt);
    ::close(listener);
}

TEST_F(FixtureTree, DisplaySocketsAreLookedForWhenTheDisplayIsLocal) {
    writeText(root / "tmp/.X11-unix/X7", "");
    writeText(root / "run/user/1000/wayland-1", "");
    writeText(root / "run/user/1000/bus", "");
    // nullopt means there is no local socket to look for, false that one was expected and is
    // missing. ":7.0" still means X7, as the screen number is dropped, and "unix:8" is local but
    // has no X8. An empty Wayland name counts as unset, and an absolute one is used without the
    // runtime folder.
    const struct {
        const char* x11;
        const char* wayland;
        std::optional<bool> x11Socket;
        std::optional<bool> waylandSocket;
    } cases[] = {
        {":7", nullptr, true, std::nullopt},
        {":7.0", "wayland-1", true, true},
        {"unix:8", "wayland-0", false, false},
        {"remote:0", "", std::nullopt, std::nullopt},
        {nullptr, "/run/user/1000/wayland-1", std::nullopt, true},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.x11 ? one.x11 : "(unset)") + " " + (one.wayland ? one.wayland : "(unset)"));
        // The runtime folder is passed as a session would name it, without root; the lookup adds
        // root.
        const SessionFacts facts = gatherSessionFacts(root, nullptr, one.x11, one.wayland, "/run/user/1000");
        EXPECT_EQ(facts.x11SocketExists, one.x11Socket);
        EXPECT_EQ(facts.waylandSocketExists, one.waylandSocket);
        EXPECT_FALSE(facts.busAddress);
        EXPECT_EQ(facts.userBusSocket, std::nullopt) << "a file named bus is no socket";
    }
}

TEST_F(FixtureTree, TheUsersBusSocketIsFoundInTheRuntimeFolder) {
    writeText(root / "run/user/1000/other", "");
    EXPECT_EQ(gatherSessionFacts(root, nullptr, nullptr, nullptr, "/run/user/1000").userBusSocket, std::nullopt);
    fs::create_directories(root / "run/user/1000");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (root / "run/user/1000/bus").c_str());
    // Binding alone creates the socket file. Nothing listens on it, so it is found by its file
    // type and not by connecting.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The path comes back without root, as the session would name it.
    EXPECT_EQ(gatherSessionFacts(root, nullptr, nullptr, nullptr, "/run/user/1000").userBusSocket, "/run/user/1000/bus");
    // Joined to root, this would reach the very same folder, so it is refused for being relative
    // and not for being missing.
    EXPECT_EQ(gatherSessionFacts(root, nullptr, nullptr, nullptr, "run/user/1000").userBusSocket, std::nullopt)
        << "a relative runtime folder is none";
    ::close(listener);
}

TEST_F(FixtureTree, AutostartEntriesThatMatterAreOursAndThoseNamedAfterUs) {
    const fs::path self = root / "bin/coastwheel";
    const fs::path other = root / "opt/coastwheel";
    for (const auto& program : {self, other}) {
        writeText(program, "#!/bin/sh\n");
        // Both programs must exist and be executable to serve as targets; root / "missing" is
        // never created.
        fs::permissions(program, fs::perms::owner_all);
    }
    const fs::path config = root / "config";
    auto entry = [&](const std::string& name, const fs::path& program) {
        writeText(config / "autostart" / name,
                  "[Desktop Entry]\nType=Application\nName=C\nExec=\"" + program.string() + "\"\n");
    };
    entry("org.coastwheel.Coastwheel.desktop", other);
    entry("org.coastwheel.Coastwheel-2.desktop", root / "missing");
    // Starts the same program as the first entry, but under a name that is not ours, so it must be
    // dropped.
    entry("unrelated.desktop", other);
    // The name says nothing, but the entry starts self, and that is enough to keep it.
    entry("zz-mine.desktop", self);

    const AutostartFacts facts = gatherAutostartFacts(config, "org.coastwheel.Coastwheel", "Coastwheel", self, "");
    EXPECT_EQ(facts.directory, config / "autostart");
    ASSERT_EQ(facts.entries.size(), 3u);
    // Entries are sorted by file name, and "-" sorts before ".", so Coastwheel-2 precedes
    // Coastwheel.
    EXPECT_EQ(facts.entries[0].file.filename(), "org.coastwheel.Coastwheel-2.desktop");
    // An entry whose program does not exist is kept, with no target.
    EXPECT_EQ(facts.entries[0].target, std::nullopt);
    EXPECT_EQ(facts.entries[1].target, other);
    EXPECT_EQ(facts.entries[2].file.filename(), "zz-mine.desktop");
    EXPECT_EQ(facts.entries[2].target, self);
}

}  // namespace
}  // namespace coastwheel::linux_platform::doctor
