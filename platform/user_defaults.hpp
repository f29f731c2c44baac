#pragma once
// The per-application settings domain and the notification that another process changed it.

#include <functional>
#include <string>
#include <string_view>

namespace coastwheel::platform {

/// The application's user-defaults domain. Reads are answered from memory and may come from any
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
    virtual void remove(std::string_view key) = 0;
    /// Saves pending changes and takes in what other processes wrote. False when that failed.
    virtual bool synchronize() = 0;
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
