#pragma once
// For the settings file store's tests: a settings home of the test's own under the temporary
// directory (removed with everything in it when the test is done), the diagnostics the store
// reports to, and where the domain's file goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/linux/settings/settings_file_store.hpp"
#include "platform/sim/sim_platform.hpp"
#include "support/file_text.hpp"
#include "support/temporary_folder.hpp"

namespace coastwheel::testing {

inline constexpr const char* kSettingsDomain = "org.coastwheel.Coastwheel";

class SettingsHomeTest : public ::testing::Test {
protected:
    /// The settings folder below the home, and the domain's file in it.
    std::filesystem::path folder() const { return linux_platform::settingsDirectory(home); }
    std::filesystem::path file() const { return folder() / (std::string(kSettingsDomain) + ".conf"); }
    linux_platform::SettingsFileStore store() { return linux_platform::SettingsFileStore(home, kSettingsDomain, diagnostics); }

private:
    const TemporaryFolder homeFolder_{"settings-home"};

protected:
    const std::filesystem::path home = homeFolder_.path();
    sim::SimDiagnostics diagnostics;
};

}  // namespace coastwheel::testing
