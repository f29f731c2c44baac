#pragma once
// The values of a settings domain and the typed reads of them, shared by every store.

#include <array>
#include <atomic>
#include <cstdint>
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
///
/// The keys read on every event and tick (kSlotKeys) are also kept in one atomic word each,
/// stored after the map is published, so their reads cost one load and no map lookup.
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

    /// The keys that have a slot, as engine/settings_keys.hpp spells them.
    static constexpr std::array<std::string_view, 9> kSlotKeys{
        "invertscrolling",   "useinertialscrolling", "UseCompatibilyModus", "HoldAndScrollEnabled",
        "HoldAndScrollDelay", "HoldAndScrollSpeed",  "decelerationspeed",   "pixelsperdetent",
        "onlyAddInertiaInSameWindow"};
    /// The slot of a key, or -1 for a key read from the map.
    static int slotIndex(std::string_view key);

private:
    void publish(std::unique_ptr<const DefaultsMap> next);
    std::optional<DefaultsValue> findInMap(std::string_view key) const;
    void storeSlot(std::string_view key, const DefaultsMap& map);

    std::atomic<const DefaultsMap*> current_;
    mutable std::atomic<int> readers_{0};
    /// Owned by the writer: the published map and those replaced while a read was in progress.
    std::vector<std::unique_ptr<const DefaultsMap>> owned_;
    /// A slot's word: a number's bits, or one of the NaN codes of defaults_values.cpp.
    std::array<std::atomic<std::uint64_t>, kSlotKeys.size()> slots_;
};

}  // namespace coastwheel::platform
