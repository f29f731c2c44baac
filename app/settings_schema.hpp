#pragma once
// The settings keys with their types, for everything that takes a setting from outside
// (the replay's --set, the defaults tool).

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/defaults_values.hpp"

namespace coastwheel {

enum class SettingType { boolean, number };

struct SettingKey {
    std::string_view key;
    SettingType type;
    std::string_view meaning;
};

/// Every key a deliverable may read, in a stable order.
std::span<const SettingKey> settingKeys();
std::optional<SettingType> settingType(std::string_view key);

/// A setting given from outside is not usable; the message says what and how to fix it.
class SettingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses a value for a key: Booleans as true/false (also yes/no, on/off, 1/0), numbers as
/// finite decimals. Throws SettingError for an unknown key or a bad value.
platform::DefaultsValue parseSettingValue(std::string_view key, std::string_view text);

/// Parses "KEY=VALUE". Throws SettingError when the form, the key or the value is wrong.
std::pair<std::string, platform::DefaultsValue> parseSettingAssignment(std::string_view assignment);

/// The value as a user writes it: true/false, or the shortest decimal that reads back the same.
std::string formatSettingValue(const platform::DefaultsValue& value);

}  // namespace coastwheel
