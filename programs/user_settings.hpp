#pragma once
// The user's own settings domain for a deliverable, as every mode on real devices opens it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/application.hpp"
#include "platform/defaults_values.hpp"
#include "platform/settings_store.hpp"

namespace coastwheel {

/// The settings file of a deliverable's application id under $XDG_CONFIG_HOME (or ~/.config).
/// Without a usable folder it says so once and gives an in-memory domain, so the program still
/// runs with its first-run defaults.
std::unique_ptr<platform::SettingsStore> openUserSettingsDomain(const std::string& applicationId,
                                                               platform::Diagnostics& diagnostics);

/// The domain a run on real devices uses: with values given on the command line, an in-memory
/// domain holding just those, so the user's own settings stay untouched; without, the user's.
std::unique_ptr<platform::SettingsStore> settingsDomainFor(
    const std::vector<std::pair<std::string, platform::DefaultsValue>>& given, const std::string& applicationId,
    platform::Diagnostics& diagnostics);

}  // namespace coastwheel
