#include "platform/defaults_values.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace coastwheel::platform {

namespace {

// Slot codes are NaN bit patterns, which no number in a slot has: a NaN value is read from the map.
constexpr std::uint64_t kAbsent = 0x7ff8'0000'0000'0001;
constexpr std::uint64_t kFalse = 0x7ff8'0000'0000'0002;
constexpr std::uint64_t kTrue = 0x7ff8'0000'0000'0003;
constexpr std::uint64_t kInMap = 0x7ff8'0000'0000'0004;

std::uint64_t slotCode(const std::optional<DefaultsValue>& value) {
    if (!value) return kAbsent;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? kTrue : kFalse;
    const double number = std::get<double>(*value);
    return std::isnan(number) ? kInMap : std::bit_cast<std::uint64_t>(number);
}

}  // namespace

int DefaultsSnapshot::slotIndex(std::string_view key) {
    for (std::size_t i = 0; i < kSlotKeys.size(); ++i)
        if (kSlotKeys[i] == key) return static_cast<int>(i);
    return -1;
}

bool boolFromValue(const DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag;
    return std::get<double>(value) != 0.0;
}

float floatFromValue(const DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 1.0f : 0.0f;
    const double number = std::get<double>(value);
    // Narrowing a finite double beyond the float range is undefined; give the infinity it rounds to.
    if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max()))
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(number);
}

DefaultsSnapshot::DefaultsSnapshot() {
    owned_.push_back(std::make_unique<const DefaultsMap>());
    current_.store(owned_.back().get());
    for (auto& slot : slots_) slot.store(kAbsent);
}

DefaultsSnapshot::~DefaultsSnapshot() = default;

std::optional<DefaultsValue> DefaultsSnapshot::find(std::string_view key) const {
    if (const int index = slotIndex(key); index >= 0) {
        // Acquire pairs with the writer's release: a slot read after a write sees that write.
        const std::uint64_t code = slots_[static_cast<std::size_t>(index)].load(std::memory_order_acquire);
        if (code == kAbsent) return std::nullopt;
        if (code == kFalse) return DefaultsValue(false);
        if (code == kTrue) return DefaultsValue(true);
        if (code != kInMap) return DefaultsValue(std::bit_cast<double>(code));
        // The map published before this code was stored, or a newer one.
    }
    return findInMap(key);
}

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

std::shared_ptr<const DefaultsMap> DefaultsSnapshot::load() const {
    readers_.fetch_add(1);
    auto copy = std::make_shared<const DefaultsMap>(*current_.load());
    readers_.fetch_sub(1);
    return copy;
}

void DefaultsSnapshot::publish(std::unique_ptr<const DefaultsMap> next) {
    current_.store(next.get());
    owned_.push_back(std::move(next));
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
    auto next = std::make_unique<DefaultsMap>(*current_.load());
    next->insert_or_assign(std::string(key), value);
    const DefaultsMap& published = *next;
    publish(std::move(next));
    storeSlot(key, published);
}

void DefaultsSnapshot::remove(std::string_view key) {
    const DefaultsMap& now = *current_.load();
    if (now.find(key) == now.end()) return;
    auto next = std::make_unique<DefaultsMap>(now);
    next->erase(next->find(key));
    const DefaultsMap& published = *next;
    publish(std::move(next));
    storeSlot(key, published);
}

void DefaultsSnapshot::replace(DefaultsMap map) {
    auto next = std::make_unique<const DefaultsMap>(std::move(map));
    const DefaultsMap& published = *next;
    publish(std::move(next));
    for (const std::string_view key : kSlotKeys) storeSlot(key, published);
}

}  // namespace coastwheel::platform
