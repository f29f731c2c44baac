#pragma once
// The per-application settings domain and the notification that another process changed it.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/defaults_values.hpp"

namespace coastwheel::platform {

/// A value to store under a key that has none.
struct DefaultSetting {
    std::string_view key;
    std::variant<bool, float> value;
};

/// The application's settings domain. Reads are answered from memory and may come from any
/// thread while the main thread writes or synchronises; each read sees the old or the new value.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    /// Presence test: whether the key has a value of any type.
    virtual bool has(std::string_view key) const = 0;
    /// The value as a Boolean; false when the key has no value.
    virtual bool readBool(std::string_view key) const = 0;
    /// The value as a 32-bit float; 0.0 when the key has no value.
    virtual float readFloat(std::string_view key) const = 0;
    virtual void setBool(bool value, std::string_view key) = 0;
    virtual void setFloat(float value, std::string_view key) = 0;
    virtual void setStringList(const settings::StringList& items, std::string_view key) = 0;
    /// The value as a list; empty when the key has none or holds a Boolean or a number.
    settings::StringList readStringList(std::string_view key) const {
        const std::optional<DefaultsValue> value = values().find(key);
        return value ? stringListFromValue(*value) : settings::StringList{};
    }
    virtual void remove(std::string_view key) = 0;
    /// Gives each key that has no value its default, in order, and keeps every value present.
    /// A store that other processes write decides on what is stored at that moment, so a value
    /// written elsewhere after this store last read the domain is kept too.
    virtual void writeDefaults(std::span<const DefaultSetting> defaults) {
        for (const DefaultSetting& setting : defaults) {
            if (has(setting.key)) continue;
            if (const bool* flag = std::get_if<bool>(&setting.value)) setBool(*flag, setting.key);
            else setFloat(std::get<float>(setting.value), setting.key);
        }
    }
    /// Saves pending changes and takes in what other processes wrote. False when that failed.
    virtual bool synchronize() = 0;
    /// The values the reads above answer from, for code that reads on every event: its slotted
    /// reads see the same values as readBool and readFloat, without a virtual call or a lookup.
    /// It lives as long as the store.
    virtual const DefaultsSnapshot& values() const = 0;
};

/// Notifications between the processes of one user.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    /// Calls the handler on the main thread for each notification of that name whose object is
    /// that string. While delivery is suspended only the last such notification is kept.
    virtual void addObserver(std::string name, std::string object, std::function<void()> handler) = 0;
};

}  // namespace coastwheel::platform
