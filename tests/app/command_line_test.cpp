// The command line's modes as the doctor takes them: --doctor alone or for a set-up without a
// desktop, and what it refuses; --record, a headless run that records.

#include "programs/command_line.hpp"

#include <gtest/gtest.h>

namespace coastwheel {
namespace {

// --headless has two meanings: beside --doctor it only sets headlessDoctor and the mode stays
// doctor, while alone it selects the headless mode and leaves that flag false.
TEST(DoctorCommandLine, HeadlessAsksForTheChecksOfASetUpWithoutADesktop) {
    const auto plain = parseCommandLine({"--doctor"});
    EXPECT_EQ(plain.mode, CommandLine::Mode::doctor);
    EXPECT_FALSE(plain.headlessDoctor);
    // The two options are given in both orders, so neither may depend on having been read first.
    // The second case also shows that --grab-device is accepted beside them.
    for (const auto& arguments : {std::vector<std::string>{"--doctor", "--headless"},
                                  std::vector<std::string>{"--headless", "--doctor", "--grab-device", "Some Keyboard"}}) {
        const auto line = parseCommandLine(arguments);
        EXPECT_EQ(line.mode, CommandLine::Mode::doctor);
        EXPECT_TRUE(line.headlessDoctor);
    }
    EXPECT_EQ(parseCommandLine({"--headless"}).mode, CommandLine::Mode::headless);
    EXPECT_FALSE(parseCommandLine({"--headless"}).headlessDoctor);
    EXPECT_THROW(parseCommandLine({"--doctor", "--filter"}), UsageError);
    // --headless does not make the doctor accept --set, though a recording run takes the same
    // option.
    EXPECT_THROW(parseCommandLine({"--doctor", "--headless", "--set", "invertscrolling=true"}), UsageError);
}

// --record selects the headless mode by itself, so naming --headless as well changes nothing. An
// existing recording is not to be overwritten unless --overwrite says so.
TEST(RecordCommandLine, RecordsWhileRunningHeadless) {
    for (const auto& arguments : {std::vector<std::string>{"--record", "mouse.evemu"},
                                  std::vector<std::string>{"--headless", "--record", "mouse.evemu", "--set", "invertscrolling=true"}}) {
        const auto line = parseCommandLine(arguments);
        EXPECT_EQ(line.mode, CommandLine::Mode::headless);
        EXPECT_EQ(line.recordFile, std::filesystem::path("mouse.evemu"));
        EXPECT_FALSE(line.overwriteRecording);
    }
    EXPECT_TRUE(parseCommandLine({"--record", "m.evemu", "--overwrite"}).overwriteRecording);
    // Without --record there is no file at all, which a caller can tell by testing recordFile as a
    // condition.
    EXPECT_FALSE(parseCommandLine({"--headless"}).recordFile);
}

TEST(RecordCommandLine, RefusesWhatCannotRecord) {
    // The first two rows give --record no usable file name, the next two give --overwrite without
    // --record, and the others join --record with an option that it cannot be combined with.
    const std::vector<std::vector<std::string>> refused{
        {"--record"},
        {"--record", ""},
        {"--overwrite"},
        {"--headless", "--overwrite"},
        {"--record", "m.evemu", "--replay", "other.evemu"},
        {"--record", "m.evemu", "--filter"},
        {"--record", "m.evemu", "--doctor"},
        {"--record", "m.evemu", "--window-at", "1,2"},
        {"--record", "m.evemu", "--plot", "m.png"},
    };
    for (const auto& arguments : refused) {
        // The joined arguments go into the failure message, as the rows share one assertion and it
        // would not tell which was accepted. EXPECT_THROW lets the remaining rows run after a
        // failure.
        std::string joined;
        for (const auto& argument : arguments) joined += argument + " ";
        EXPECT_THROW(parseCommandLine(arguments), UsageError) << joined;
    }
}

}  // namespace
}  // namespace coastwheel
