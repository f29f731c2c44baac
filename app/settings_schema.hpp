#pragma once
// Settings taken from outside (the replay's --set, the defaults tool): the settings table's keys
// parsed and checked against their type and range, with a message that says how to fix a slip,
// and each deliverable's first-run defaults.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builds/features.hpp"
#include "platform/defaults_values.hpp"
#include "platform/settings_store.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel {

using SettingType = settings::Type;

/// Every key a deliverable may read, in the table's order.
std::span<const settings::Setting> settingKeys();
std::optional<SettingType> settingType(std::string_view key);

/// The settings a deliverable reads, in the table's order.
std::vector<const settings::Setting*> settingsReadBy(const builds::FeatureSet& features);

/// A setting given from outside is not usable; the message says what and how to fix it.
class SettingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses a value for a key: Booleans as true/false (also yes/no, on/off, 1/0), numbers as
/// finite decimals within the key's range, lists as items ended by ';' (string_list.hpp). Throws SettingError for an unknown key (naming a
/// near miss), a value of the wrong type or one out of range.
platform::DefaultsValue parseSettingValue(std::string_view key, std::string_view text);

/// Parses "KEY=VALUE". Throws SettingError when the form, the key or the value is wrong.
std::pair<std::string, platform::DefaultsValue> parseSettingAssignment(std::string_view assignment);

/// `unknown setting "KEY" for OWNER; did you mean …? The known settings: …` over the settings
/// given; without " for OWNER" when the owner is empty.
std::string unknownSettingMessage(std::string_view key, std::span<const settings::Setting* const> known,
                                  std::string_view owner = {});

/// The value as a user writes it: true/false, the shortest decimal that reads back the same, or
/// a list's items each ended by ';'.
std::string formatSettingValue(const platform::DefaultsValue& value);

/// The table's default of a setting as a stored value.
platform::DefaultsValue defaultValue(const settings::Setting& setting);

/// The defaults a deliverable writes at its first start, in the table's order.
struct FirstRunDefaults {
    std::array<platform::DefaultSetting, settings::kSettings.size()> values{};
    std::size_t count = 0;
    constexpr std::span<const platform::DefaultSetting> list() const { return std::span(values.data(), count); }
};

namespace detail {

constexpr bool writtenAtFirstRunBy(const builds::FeatureSet& features, const settings::Setting& setting) {
    return setting.defaultKind == settings::DefaultKind::writtenAtFirstRun && settings::readBy(features, setting);
}

/// The n-th first-run default of a deliverable, or an empty entry past the last. Each entry is
/// made whole: a variant assigned to in a constant expression is not one for every compiler.
constexpr platform::DefaultSetting nthFirstRunDefault(const builds::FeatureSet& features, std::size_t n) {
    for (const settings::Setting& setting : settings::kSettings) {
        if (!writtenAtFirstRunBy(features, setting) || n-- > 0) continue;
        // The store holds numbers as the readers' 32-bit floats.
        if (setting.type == SettingType::boolean) return {setting.key, setting.defaultFlag};
        return {setting.key, static_cast<float>(setting.defaultNumber)};
    }
    return {};
}

template <std::size_t... Index>
constexpr FirstRunDefaults firstRunDefaults(const builds::FeatureSet& features, std::index_sequence<Index...>) {
    std::size_t count = 0;
    for (const settings::Setting& setting : settings::kSettings) count += writtenAtFirstRunBy(features, setting) ? 1 : 0;
    return {{nthFirstRunDefault(features, Index)...}, count};
}

}  // namespace detail

constexpr FirstRunDefaults firstRunDefaults(const builds::FeatureSet& features) {
    return detail::firstRunDefaults(features, std::make_index_sequence<settings::kSettings.size()>());
}

}  // namespace coastwheel
