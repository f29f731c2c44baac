// Which of the GNOME Shell extensions serves which shell, and that the extensions' own
// metadata declares the same versions that the program believes.

#include "platform/linux/session/gnome_shell_extensions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace coastwheel::linux_platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened gives an empty string, not an error, since nothing can be read from
// its buffer. The callers therefore check what they got: the metadata test asserts that the text
// parsed to an object, the script test that it is not empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts from the source directory known at build time, so the tests read the packaged files
// whatever folder they are run from.
std::string extensionFolder(const GnomeShellExtension& extension) {
    return std::string(COASTWHEEL_SOURCE_DIR) + "/packaging/gnome-shell/" + extension.uuid;
}

TEST(GnomeShellExtensions, TheMajorVersionIsTheNumberBeforeTheFirstDot) {
    // The part before the first dot has to be a whole positive number: "49.alpha" gives 49 because
    // only what follows the dot is odd, while "4x.1" gives nothing rather than 4, and "0.1" gives
    // nothing rather than 0.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"48.7", 48}, {"49.alpha", 49}, {"43.beta.1", 43}, {"50", 50},       {"", std::nullopt},
        {"GNOME 48", std::nullopt},     {"4x.1", std::nullopt},            {"-3.0", std::nullopt},
        {"0.1", std::nullopt},
    };
    for (const auto& [text, major] : cases) EXPECT_EQ(gnomeShellMajor(text), major) << '"' << text << '"';
}

TEST(GnomeShellExtensions, EachVersionFromFortyTwoToFiftyHasExactlyOneExtension) {
    EXPECT_EQ(gnomeShellExtensionFor(41), nullptr);
    EXPECT_EQ(gnomeShellExtensionFor(51), nullptr);
    // The loop crosses the border between the two extensions: 44 must still give the first and 45
    // already the second. The checks above hold the outer ends, 41 and 51.
    for (int major = 42; major <= 50; ++major) {
        const GnomeShellExtension* extension = gnomeShellExtensionFor(major);
        ASSERT_NE(extension, nullptr) << major;
        EXPECT_STREQ(extension->uuid, major < 45 ? "window-lookup@coastwheel.org" : "window-lookup-45@coastwheel.org");
    }
}

TEST(GnomeShellExtensions, EachExtensionsMetadataDeclaresTheVersionsItIsChosenFor) {
    for (const auto& extension : kGnomeShellExtensions) {
        // With exceptions turned off, broken or empty text gives a discarded value that is no
        // object, so the assertion below names the extension instead of the test ending in a parse
        // error.
        const auto metadata = nlohmann::json::parse(readFile(extensionFolder(extension) + "/metadata.json"), nullptr, false);
        ASSERT_TRUE(metadata.is_object()) << extension.uuid;
        // The shell loads an extension only from the folder named after its UUID.
        EXPECT_EQ(metadata.value("uuid", ""), extension.uuid);
        std::vector<std::string> declared;
        // The versions have to be JSON strings: a bare number, or a missing "shell-version",
        // throws here and fails the test.
        for (const auto& version : metadata.at("shell-version")) declared.push_back(version.get<std::string>());
        std::vector<std::string> expected;
        for (int major = extension.firstMajor; major <= extension.lastMajor; ++major)
            expected.push_back(std::to_string(major));
        // Compares order as well as content: the range 42 to 44 must be declared as "42", "43",
        // "44".
        EXPECT_EQ(declared, expected) << extension.uuid;
    }
}

TEST(GnomeShellExtensions, EachExtensionIsWrittenInTheFormItsShellsLoad) {
    for (const auto& extension : kGnomeShellExtensions) {
        const std::string script = readFile(extensionFolder(extension) + "/extension.js");
        ASSERT_FALSE(script.empty()) << extension.uuid;
        // GNOME Shell 45 went over to ES modules, and a script in one form does not load in the
        // other. The searches below are over plain text, so the forbidden words fail the test even
        // inside a script's comment.
        if (extension.firstMajor >= 45) {
            // Modules only: the shell imports the file and takes its default export.
            EXPECT_THAT(script, HasSubstr("export default class"));
            EXPECT_THAT(script, Not(HasSubstr("imports.")));
        } else {
            EXPECT_THAT(script, HasSubstr("function init()"));
            EXPECT_THAT(script, Not(HasSubstr("export ")));
        }
    }
}

TEST(GnomeShellExtensions, AnUnknownVersionIsSaidToBeOneAndEveryRangeIsNamed) {
    const std::string text = gnomeShellVersionUnknown("51.0");
    EXPECT_THAT(text, HasSubstr("GNOME Shell 51.0 is a version Coastwheel does not know"));
    EXPECT_THAT(text, HasSubstr("42 – 44 and 45 – 50"));
}

TEST(GnomeShellExtensions, TheShellsStateNumbersMeanTheSameInEveryVersion) {
    // The same number 1 means enabled two lines down: a false first argument outweighs whatever
    // state comes with it.
    EXPECT_EQ(gnomeShellExtensionState(false, 1), GnomeShellExtensionState::notInstalled);
    EXPECT_EQ(gnomeShellExtensionState(true, 1), GnomeShellExtensionState::enabled);
    EXPECT_EQ(gnomeShellExtensionState(true, 2), GnomeShellExtensionState::disabled);
    EXPECT_EQ(gnomeShellExtensionState(true, 3), GnomeShellExtensionState::error);
    EXPECT_EQ(gnomeShellExtensionState(true, 4), GnomeShellExtensionState::outOfDate);
    EXPECT_EQ(gnomeShellExtensionState(true, 7), GnomeShellExtensionState::changing);
    // A number outside the known states falls back to notInstalled.
    EXPECT_EQ(gnomeShellExtensionState(true, 99), GnomeShellExtensionState::notInstalled);
}

}  // namespace
}  // namespace coastwheel::linux_platform
