// coastwheel-mirror-identity as udevd runs it: what it prints and its exit status for the
// arguments a rule can give it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

/// Runs the tool with one argument (none when empty); stdout kept, stderr dropped.
ToolRun runTool(const std::string& argument) {
    std::string command = std::string(COASTWHEEL_MIRROR_IDENTITY_TOOL);
    if (!argument.empty()) command += " '" + argument + "'";
    command += " 2>/dev/null";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.out += buffer.data();
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(MirrorIdentityTool, OnlyAVirtualInputDeviceIsLookedAt) {
    // What a rule gives for anything but a uinput device, or nothing at all: refused, nothing printed.
    for (const std::string& argument : {std::string(), std::string("/etc/passwd"),
                                        std::string("/sys/devices/platform/i8042/serio0/input/input0/event0"),
                                        std::string("/sys/devices/virtual/inputs/input4/event3")}) {
        const ToolRun run = runTool(argument);
        EXPECT_EQ(run.status, 2) << argument;
        EXPECT_EQ(run.out, "") << argument;
    }
}

TEST(MirrorIdentityTool, AMirrorThatIsGoneOrNoMirrorGivesNothing) {
    // udev may run it for a device removed meanwhile: no properties, and no failure for udev to log.
    const ToolRun gone = runTool("/sys/devices/virtual/input/input99999/event99999");
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.out, "");
}

}  // namespace
