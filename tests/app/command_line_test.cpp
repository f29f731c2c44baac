// The command line's modes as the doctor takes them: --doctor alone or for a set-up without a
// desktop, and what it refuses.

#include "programs/command_line.hpp"

#include <gtest/gtest.h>

namespace coastwheel {
namespace {

TEST(DoctorCommandLine, HeadlessAsksForTheChecksOfASetUpWithoutADesktop) {
    const auto plain = parseCommandLine({"--doctor"});
    EXPECT_EQ(plain.mode, CommandLine::Mode::doctor);
    EXPECT_FALSE(plain.headlessDoctor);
    for (const auto& arguments : {std::vector<std::string>{"--doctor", "--headless"},
                                  std::vector<std::string>{"--headless", "--doctor", "--grab-device", "Some Keyboard"}}) {
        const auto line = parseCommandLine(arguments);
        EXPECT_EQ(line.mode, CommandLine::Mode::doctor);
        EXPECT_TRUE(line.headlessDoctor);
    }
    EXPECT_EQ(parseCommandLine({"--headless"}).mode, CommandLine::Mode::headless);
    EXPECT_FALSE(parseCommandLine({"--headless"}).headlessDoctor);
    EXPECT_THROW(parseCommandLine({"--doctor", "--filter"}), UsageError);
    EXPECT_THROW(parseCommandLine({"--doctor", "--headless", "--set", "invertscrolling=true"}), UsageError);
}

}  // namespace
}  // namespace coastwheel
