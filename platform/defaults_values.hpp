#pragma once
// The values of a settings domain and the typed reads of them, shared by every store.

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "settings/settings_table.hpp"
#include "settings/string_list.hpp"

namespace coastwheel::platform {

/// A stored value: settings are Booleans, numbers or lists of texts.
using DefaultsValue = std::variant<bool, double, settings::StringList>;

/// The domain's keys and values; ordered so that listings and files are stable.
using DefaultsMap = std::map<std::string, DefaultsValue, std::less<>>;

/// A Boolean read: numbers are true when non-zero (NaN included, as it is not zero).
/// A list reads as false.
inline bool boolFromValue(const DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag;
    if (const double* number = std::get_if<double>(&value)) return *number != 0.0;
    return false;
}

/// A stored number as a 32-bit float: numbers beyond the float range become infinities.
inline float floatFromNumber(double number) {
    // Narrowing a finite double beyond the float range is undefined; give the infinity it rounds to.
    if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max()))
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

/// A 32-bit float read: Booleans are 1 or 0; numbers as floatFromNumber gives them; a list is 0.
inline float floatFromValue(const DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 1.0f : 0.0f;
    if (const double* number = std::get_if<double>(&value)) return floatFromNumber(*number);
    return 0.0f;
}

/// A list read: the list's items; empty for a Boolean or a number.
inline settings::StringList stringListFromValue(const DefaultsValue& value) {
    if (const auto* items = std::get_if<settings::StringList>(&value)) return *items;
    return {};
}

/// A domain held in memory, read without locks from any thread while one thread writes. Each
/// write publishes a new immutable map, so a read sees either the old or the new map, never a
/// torn one. Replaced maps are freed by the writer once no read is in progress, which the
/// readers announce with one counter; a read never waits for the writer.
///
/// The keys read on every event and tick (kSlotKeys) are also kept in one atomic word each,
/// stored after the map is published, so their reads cost one load and no map lookup. Finding
/// a key's slot, and reading it, are inline: the engine reads these keys on every event.
class DefaultsSnapshot {
public:
    DefaultsSnapshot();
    ~DefaultsSnapshot();
    DefaultsSnapshot(const DefaultsSnapshot&) = delete;
    DefaultsSnapshot& operator=(const DefaultsSnapshot&) = delete;

    std::optional<DefaultsValue> find(std::string_view key) const {
        const std::uint64_t code = slotWord(key);
        if (code == kAbsent) return std::nullopt;
        if (code == kFalse) return DefaultsValue(false);
        if (code == kTrue) return DefaultsValue(true);
        if (code != kInMap) return DefaultsValue(std::bit_cast<double>(code));
        // The map published before this code was stored, or a newer one.
        return findInMap(key);
    }
    /// find() read as boolFromValue and floatFromValue read it (false and 0 when absent), without
    /// making the value on the way: a slotted key costs one load and one switch.
    bool boolValue(std::string_view key) const { return boolFromCode(slotWord(key), key); }
    float floatValue(std::string_view key) const { return floatFromCode(slotWord(key), key); }
    /// A key that has a slot, found at compile time: reads of it cost one load, no lookup.
    struct SlotKey {
        consteval SlotKey(const char* key) : index(slotIndex(key)) {
            // Not a constant expression, so a key without a slot does not compile.
            if (index < 0) throw "the key has no slot: add it to kSlotKeys";
        }
        int index;
    };
    /// boolValue and floatValue of a slotted key, one load each.
    bool slottedBool(SlotKey key) const { return boolFromCode(slotWordAt(key.index), slotKey(key)); }
    float slottedFloat(SlotKey key) const { return floatFromCode(slotWordAt(key.index), slotKey(key)); }
    /// The value as floatValue reads it, or nullopt when the key has none: has() and the read in
    /// one load, so both come from the same write.
    std::optional<float> slottedPresentFloat(SlotKey key) const {
        const std::uint64_t code = slotWordAt(key.index);
        if (code == kAbsent) return std::nullopt;
        return floatFromCode(code, slotKey(key));
    }
    /// How many writes the domain has taken. A reader that works something out of the values
    /// keeps it while this stays the same; it moves after a write's values can be read
    /// (acquire pairs with the writer's release).
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }
    /// A copy of the current map, for listings and saving.
    std::shared_ptr<const DefaultsMap> load() const;
    /// Writers are serialised by the caller (the main thread is the only writer).
    void set(std::string_view key, DefaultsValue value);
    void remove(std::string_view key);
    void replace(DefaultsMap map);

    /// The keys that have a slot, as settings/setting_keys.hpp spells them.
    static constexpr std::array<std::string_view, 10> kSlotKeys{
        "invertscrolling",   "useinertialscrolling", "UseCompatibilyModus", "HoldAndScrollEnabled",
        "HoldAndScrollDelay", "HoldAndScrollSpeed",  "decelerationspeed",   "pixelsperdetent",
        "onlyAddInertiaInSameWindow", "wheelacceleration"};
    /// The slot of a key, or -1 for a key read from the map. One comparison of the whole key at
    /// most: the length and one character pick the only candidate.
    static constexpr int slotIndex(std::string_view key) {
        const auto only = [key](int index) {
            const std::string_view slot = kSlotKeys[static_cast<std::size_t>(index)];
            // The engine's key constants are mostly the very literals of kSlotKeys (the linker
            // merges equal strings): the same pointer and length need no comparison.
            if (!std::is_constant_evaluated() && key.data() == slot.data() && key.size() == slot.size()) return index;
            return key == slot ? index : -1;
        };
        switch (key.size()) {
        case 15: return only(key[0] == 'i' ? 0 : 7);
        case 17: return only(key[0] == 'd' ? 6 : 9);
        case 18: return only(key[13] == 'D' ? 4 : 5);
        case 19: return only(2);
        case 20: return only(key[0] == 'u' ? 1 : 3);
        case 26: return only(8);
        default: return -1;
        }
    }

private:
    // Slot codes are NaN bit patterns, which no number in a slot has: a NaN value is read from the map.
    static constexpr std::uint64_t kAbsent = 0x7ff8'0000'0000'0001;
    static constexpr std::uint64_t kFalse = 0x7ff8'0000'0000'0002;
    static constexpr std::uint64_t kTrue = 0x7ff8'0000'0000'0003;
    static constexpr std::uint64_t kInMap = 0x7ff8'0000'0000'0004;
    static std::uint64_t slotCode(const std::optional<DefaultsValue>& value);
    /// The key's slot word, or kInMap for a key without a slot: either way kInMap sends the read
    /// on to the map. Acquire pairs with the writer's release: a read after a write sees it.
    std::uint64_t slotWord(std::string_view key) const {
        const int index = slotIndex(key);
        return index < 0 ? kInMap : slotWordAt(index);
    }
    std::uint64_t slotWordAt(int index) const { return slots_[static_cast<std::size_t>(index)].load(std::memory_order_acquire); }
    static constexpr std::string_view slotKey(SlotKey key) { return kSlotKeys[static_cast<std::size_t>(key.index)]; }
    /// A slot's code read as boolValue and floatValue read it; kInMap (a NaN) goes on to the map.
    bool boolFromCode(std::uint64_t code, std::string_view key) const {
        if (code == kTrue) return true;
        if (code == kFalse || code == kAbsent) return false;
        if (code != kInMap) return std::bit_cast<double>(code) != 0.0;
        const std::optional<DefaultsValue> value = findInMap(key);
        return value ? boolFromValue(*value) : false;
    }
    float floatFromCode(std::uint64_t code, std::string_view key) const {
        if (code == kTrue) return 1.0f;
        if (code == kFalse || code == kAbsent) return 0.0f;
        if (code != kInMap) return floatFromNumber(std::bit_cast<double>(code));
        const std::optional<DefaultsValue> value = findInMap(key);
        return value ? floatFromValue(*value) : 0.0f;
    }

    void publish(std::unique_ptr<const DefaultsMap> next);
    std::optional<DefaultsValue> findInMap(std::string_view key) const;
    void storeSlot(std::string_view key, const DefaultsMap& map);
    /// After a write's map and slots are stored: version() moves on. The writer is the only one.
    void written() { version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    std::atomic<const DefaultsMap*> current_;
    mutable std::atomic<int> readers_{0};
    /// Owned by the writer: the published map and those replaced while a read was in progress.
    std::vector<std::unique_ptr<const DefaultsMap>> owned_;
    /// A slot's word: a number's bits, or one of the NaN codes of defaults_values.cpp.
    std::array<std::atomic<std::uint64_t>, kSlotKeys.size()> slots_;
    std::atomic<std::uint64_t> version_{0};
};

namespace detail {
constexpr bool everySlotKeyFindsItsSlot() {
    for (std::size_t i = 0; i < DefaultsSnapshot::kSlotKeys.size(); ++i)
        if (DefaultsSnapshot::slotIndex(DefaultsSnapshot::kSlotKeys[i]) != static_cast<int>(i)) return false;
    return true;
}
constexpr bool everySlotKeyIsASetting() {
    for (const std::string_view key : DefaultsSnapshot::kSlotKeys)
        if (settings::findSetting(key) == nullptr) return false;
    return true;
}
}  // namespace detail
static_assert(detail::everySlotKeyFindsItsSlot(), "slotIndex must pick each key of kSlotKeys; update it with the list");
static_assert(detail::everySlotKeyIsASetting(), "a slot key is spelled as no key of the settings table");

}  // namespace coastwheel::platform
