/*
 * Picks where a run's settings live: the user's file, or memory when values were given or no
 * usable config folder exists. Callers get the same interface either way and own the returned
 * store.
 */
#include "programs/user_settings.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/settings/settings_file_store.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace coastwheel {

std::unique_ptr<platform::SettingsStore> openUserSettingsDomain(const std::string& applicationId,
                                                               platform::Diagnostics& diagnostics) {
    const auto configHome = linux_platform::xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    try {
        // Only `std::invalid_argument` leads to the in-memory fallback; an exception of another
        // type passes on to the caller.
        return std::make_unique<linux_platform::SettingsFileStore>(configHome, applicationId, diagnostics);
    } catch (const std::invalid_argument& error) {
        diagnostics.report(std::string("settings cannot be kept (") + error.what() +
                           "); set HOME or XDG_CONFIG_HOME to an absolute folder. Running with default settings.");
        return std::make_unique<linux_platform::MemorySettingsStore>();
    }
}

std::unique_ptr<platform::SettingsStore> settingsDomainFor(
    const std::vector<std::pair<std::string, platform::DefaultsValue>>& given, const std::string& applicationId,
    platform::Diagnostics& diagnostics) {
    // With values given, neither the environment nor the settings file is consulted, and
    // `diagnostics` stays unused. One given value is enough to leave out all the user's stored
    // ones.
    if (given.empty()) return openUserSettingsDomain(applicationId, diagnostics);
    auto domain = std::make_unique<linux_platform::MemorySettingsStore>();
    for (const auto& [key, value] : given) domain->setValueForKey(value, key);
    return domain;
}

}  // namespace coastwheel
