#pragma once
// The values of a settings domain and the typed reads of them, shared by every store.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace coastwheel::platform {

/// A stored value: settings are Booleans or numbers.
using DefaultsValue = std::variant<bool, double>;

/// The domain's keys and values; ordered so that listings and files are stable.
using DefaultsMap = std::map<std::string, DefaultsValue, std::less<>>;

/// A Boolean read: numbers are true when non-zero (NaN included, as it is not zero).
bool boolFromValue(const DefaultsValue& value);
/// A 32-bit float read: Booleans are 1 or 0; numbers beyond the float range become infinities.
float floatFromValue(const DefaultsValue& value);

/// A domain held in memory, read without locks from any thread while one thread writes. Each
/// write publishes a new immutable map, so a read sees either the old or the new map, never a
/// torn one. Replaced maps are freed by the writer once no read is in progress, which the
/// readers announce with one counter; a read never waits for the writer.
class DefaultsSnapshot {
public:
    DefaultsSnapshot();
    ~DefaultsSnapshot();
    DefaultsSnapshot(const DefaultsSnapshot&) = delete;
    DefaultsSnapshot& operator=(const DefaultsSnapshot&) = delete;

    std::optional<DefaultsValue> find(std::string_view key) const;
    /// A copy of the current map, for listings and saving.
    std::shared_ptr<const DefaultsMap> load() const;
    /// Writers are serialised by the caller (the main thread is the only writer).
    void set(std::string_view key, DefaultsValue value);
    void remove(std::string_view key);
    void replace(DefaultsMap map);

private:
    void publish(std::unique_ptr<const DefaultsMap> next);

    std::atomic<const DefaultsMap*> current_;
    mutable std::atomic<int> readers_{0};
    /// Owned by the writer: the published map and those replaced while a read was in progress.
    std::vector<std::unique_ptr<const DefaultsMap>> owned_;
};

}  // namespace coastwheel::platform
