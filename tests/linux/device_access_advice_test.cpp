// The advice for a session without access to the input nodes: where the udev rule is found,
// and what the fix says with and without it.

#include "platform/linux/input/device_access_advice.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

// Looks for udev rule files below a temporary folder that stands in for the root of the file
// system, and checks the wording of the advice built on the result. The fixture makes that folder
// anew for each test and removes it afterwards; the lookups take it as their root and return paths
// without it. The advice functions get the path or a flag directly, so their tests need no files.
class DeviceAccessAdviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in place, so the pattern has to be a string
        // of our own that can be changed.
        std::string pattern = (fs::temp_directory_path() / "access-advice-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    void install(const std::string& folder) {
        // The leading slash has to go: joining a path with an absolute one discards the left side,
        // so root / "/etc/udev/rules.d" would be the machine's real folder.
        fs::create_directories(root / folder.substr(1));
        std::ofstream(root / folder.substr(1) / "70-coastwheel.rules") << "# rule\n";
    }
    fs::path root;
};

// The folders are filled from the last in precedence to the first, so each install must change the
// answer. Filled the other way round, /etc would win from the start and the order of the others
// would go untested.
TEST_F(DeviceAccessAdviceTest, TheRuleIsFoundInTheFolderUdevReadsFirst) {
    EXPECT_EQ(installedUdevRule(root), std::nullopt);
    install("/lib/udev/rules.d");
    EXPECT_EQ(installedUdevRule(root), "/lib/udev/rules.d/70-coastwheel.rules");
    install("/usr/lib/udev/rules.d");
    EXPECT_EQ(installedUdevRule(root), "/usr/lib/udev/rules.d/70-coastwheel.rules");
    install("/etc/udev/rules.d");
    EXPECT_EQ(installedUdevRule(root), "/etc/udev/rules.d/70-coastwheel.rules");
}

TEST(AccessFixTest, WithTheRuleInstalledItSaysLogInAgainElseInstallIt) {
    const std::string installed = accessFix("/usr/lib/udev/rules.d/70-coastwheel.rules");
    EXPECT_NE(installed.find("/usr/lib/udev/rules.d/70-coastwheel.rules is installed"), std::string::npos) << installed;
    EXPECT_NE(installed.find("log out and in again"), std::string::npos) << installed;
    EXPECT_NE(installed.find("input` group"), std::string::npos) << installed;
    EXPECT_NE(installed.find("GROUP=\"input\", MODE=\"0660\""), std::string::npos)
        << "the group alone does not open /dev/uinput: " << installed;
    EXPECT_EQ(installed.find("sudo install"), std::string::npos) << "installing it again would not help";
    EXPECT_NE(installed.find("read every keyboard and type as one, logged in or not"), std::string::npos)
        << "the group's grant is said whole: " << installed;

    // The second argument tells whether the package coastwheel-uinput-access is installed; it is
    // named only while it is missing.
    EXPECT_NE(accessFix("/usr/lib/udev/rules.d/70-coastwheel.rules", false).find("also need the package coastwheel-uinput-access"),
              std::string::npos);
    EXPECT_EQ(accessFix("/usr/lib/udev/rules.d/70-coastwheel.rules", true).find("coastwheel-uinput-access"), std::string::npos)
        << "an installed package is not named as missing";

    const std::string missing = accessFix(std::nullopt);
    EXPECT_NE(missing.find("sudo install -m 644 packaging/udev/70-coastwheel.rules /etc/udev/rules.d/"),
              std::string::npos) << missing;
    EXPECT_NE(missing.find("sudo udevadm control --reload && sudo udevadm trigger"), std::string::npos) << missing;
    EXPECT_NE(missing.find("log out and in again"), std::string::npos) << missing;
}

// The flag is again whether the package is there: without it the fix installs it, with it the
// module only has to be loaded.
TEST(AccessFixTest, AMissingUinputModuleIsLoadedByTheUinputPackage) {
    EXPECT_NE(uinputModuleFix(false).find("sudo apt install ./coastwheel-uinput-access_*.deb"), std::string::npos);
    EXPECT_NE(uinputModuleFix(true).find("sudo modprobe uinput"), std::string::npos);
    for (const bool installed : {false, true})
        EXPECT_EQ(uinputModuleFix(installed).find("/etc/modules-load.d"), std::string::npos) << "nothing for the user to make";
}

// Both rule files begin with "70-coastwheel", so a lookup by prefix would take the ordinary rule
// for the grant. The second file is left empty because its name alone decides.
TEST_F(DeviceAccessAdviceTest, TheUinputGrantIsFoundByItsOwnName) {
    EXPECT_EQ(installedUinputAccessRule(root), std::nullopt);
    install("/usr/lib/udev/rules.d");
    EXPECT_EQ(installedUinputAccessRule(root), std::nullopt) << "the other rule is not the grant";
    std::ofstream(root / "usr/lib/udev/rules.d/70-coastwheel-uinput-access.rules") << "";
    EXPECT_EQ(installedUinputAccessRule(root), "/usr/lib/udev/rules.d/70-coastwheel-uinput-access.rules");
}

}  // namespace
}  // namespace coastwheel::linux_platform
