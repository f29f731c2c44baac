// The advice for a session without access to the input nodes: where the udev rule is found,
// and what the fix says with and without it.

#include "platform/linux/input/device_access_advice.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace coastwheel::linux_platform {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory to serve as the filesystem root, so rules installed on the
// machine running the tests cannot change the result.
class DeviceAccessAdviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable
        // string, and it holds the real path only after the call.
        std::string pattern = (fs::temp_directory_path() / "access-advice-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    void install(const std::string& folder) {
        // The leading slash is dropped because joining an absolute path replaces the left side:
        // root / "/etc" would be "/etc", and the test would write to the real system.
        fs::create_directories(root / folder.substr(1));
        std::ofstream(root / folder.substr(1) / "70-coastwheel.rules") << "# rule\n";
    }
    fs::path root;
};

TEST_F(DeviceAccessAdviceTest, TheRuleIsFoundInTheFolderUdevReadsFirst) {
    // Folders are filled from lowest to highest precedence and earlier files stay in place, so
    // each step shows the new folder winning over those before it. The expected paths carry no
    // root prefix.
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
    // With the rule already present the advice has to leave out the install command, which is kept
    // for the std::nullopt case below.
    EXPECT_EQ(installed.find("sudo install"), std::string::npos) << "installing it again would not help";
    EXPECT_NE(installed.find("read every keyboard and type as one, logged in or not"), std::string::npos)
        << "the group's grant is said whole: " << installed;

    const std::string missing = accessFix(std::nullopt);
    EXPECT_NE(missing.find("sudo install -m 644 packaging/udev/70-coastwheel.rules /etc/udev/rules.d/"),
              std::string::npos) << missing;
    EXPECT_NE(missing.find("sudo udevadm control --reload && sudo udevadm trigger"), std::string::npos) << missing;
    EXPECT_NE(missing.find("log out and in again"), std::string::npos) << missing;
}

}  // namespace
}  // namespace coastwheel::linux_platform
