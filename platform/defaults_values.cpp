/*
 * Keeps settings in an immutable map that is copied, changed and swapped in whole, so lookups take
 * no lock. Keys with a slot also have their value coded into one atomic 64-bit word. Writers
 * publish the new map first, then refresh the slots, then call written(). Nothing here locks
 * writers against each other, so their calls must not overlap.
 */
#include "platform/defaults_values.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace coastwheel::platform {

// A number is stored as its own bits, so 1.0 becomes 0x3FF0000000000000. NaN and types other than
// bool and double give kInMap, which leaves the value to the map.
std::uint64_t DefaultsSnapshot::slotCode(const std::optional<DefaultsValue>& value) {
    if (!value) return kAbsent;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? kTrue : kFalse;
    const double* stored = std::get_if<double>(&*value);
    if (stored == nullptr) return kInMap;
    const double number = *stored;
    return std::isnan(number) ? kInMap : std::bit_cast<std::uint64_t>(number);
}

DefaultsSnapshot::DefaultsSnapshot() {
    owned_.push_back(std::make_unique<const DefaultsMap>());
    current_.store(owned_.back().get());
    for (auto& slot : slots_) slot.store(kAbsent);
}

DefaultsSnapshot::~DefaultsSnapshot() = default;

std::optional<DefaultsValue> DefaultsSnapshot::findInMap(std::string_view key) const {
    // Sequentially consistent on purpose: the writer frees a replaced map only when it sees no
    // reader after publishing, and every reader counted after that sees the new map.
    readers_.fetch_add(1);
    const DefaultsMap* map = current_.load();
    std::optional<DefaultsValue> value;
    if (const auto found = map->find(key); found != map->end()) value = found->second;
    readers_.fetch_sub(1);
    return value;
}

// The copy is made while counted as a reader, so the caller's map stays valid after later writes.
std::shared_ptr<const DefaultsMap> DefaultsSnapshot::load() const {
    readers_.fetch_add(1);
    auto copy = std::make_shared<const DefaultsMap>(*current_.load());
    readers_.fetch_sub(1);
    return copy;
}

void DefaultsSnapshot::publish(std::unique_ptr<const DefaultsMap> next) {
    current_.store(next.get());
    owned_.push_back(std::move(next));
    // With a reader counted, replaced maps stay in owned_ until a later publish finds none.
    if (readers_.load() != 0) return;
    // No read is in progress, and any read that starts now sees the map just published.
    owned_.erase(owned_.begin(), owned_.end() - 1);
}

void DefaultsSnapshot::storeSlot(std::string_view key, const DefaultsMap& map) {
    const int index = slotIndex(key);
    if (index < 0) return;
    const auto found = map.find(key);
    const std::optional<DefaultsValue> value =
        found == map.end() ? std::nullopt : std::optional<DefaultsValue>(found->second);
    slots_[static_cast<std::size_t>(index)].store(slotCode(value), std::memory_order_release);
}

void DefaultsSnapshot::set(std::string_view key, DefaultsValue value) {
    // Read without counting as a reader, since only a writer frees maps.
    auto next = std::make_unique<DefaultsMap>(*current_.load());
    next->insert_or_assign(std::string(key), value);
    // Stays valid after the move, because publish never frees the newest map.
    const DefaultsMap& published = *next;
    publish(std::move(next));
    storeSlot(key, published);
    written();
}

void DefaultsSnapshot::remove(std::string_view key) {
    const DefaultsMap& now = *current_.load();
    // Removing an absent key publishes nothing and skips written().
    if (now.find(key) == now.end()) return;
    auto next = std::make_unique<DefaultsMap>(now);
    next->erase(next->find(key));
    const DefaultsMap& published = *next;
    publish(std::move(next));
    storeSlot(key, published);
    written();
}

void DefaultsSnapshot::replace(DefaultsMap map) {
    auto next = std::make_unique<const DefaultsMap>(std::move(map));
    const DefaultsMap& published = *next;
    publish(std::move(next));
    // Goes through every slot key, so those missing from the new map become kAbsent.
    for (const std::string_view key : kSlotKeys) storeSlot(key, published);
    written();
}

}  // namespace coastwheel::platform
