#pragma once
// The values of a settings domain and the typed reads of them, shared by every store.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace coastwheel::platform {

/// A stored value: settings are Booleans or numbers.
using DefaultsValue = std::variant<bool, double>;

/// The domain's keys and values; ordered so that listings and files are stable.
using DefaultsMap = std::map<std::string, DefaultsValue, std::less<>>;

/// A Boolean read: numbers are true when non-zero (NaN included, as it is not zero).
bool boolFromValue(const DefaultsValue& value);
/// A 32-bit float read: Booleans are 1 or 0; numbers beyond the float range become infinities.
float floatFromValue(const DefaultsValue& value);

/// A domain held in memory, read lock-free from any thread while one thread writes. Each write
/// publishes a new snapshot, so a read sees either the old or the new map, never a torn one.
class DefaultsSnapshot {
public:
    DefaultsSnapshot() : current_(std::make_shared<const DefaultsMap>()) {}

    std::optional<DefaultsValue> find(std::string_view key) const;
    std::shared_ptr<const DefaultsMap> load() const { return current_.load(std::memory_order_acquire); }
    /// Writers are serialised by the caller (the main thread is the only writer).
    void set(std::string_view key, DefaultsValue value);
    void remove(std::string_view key);
    void replace(DefaultsMap map);

private:
    std::atomic<std::shared_ptr<const DefaultsMap>> current_;
};

}  // namespace coastwheel::platform
