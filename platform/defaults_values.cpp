#include "platform/defaults_values.hpp"

#include <cmath>
#include <limits>

namespace coastwheel::platform {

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
}

DefaultsSnapshot::~DefaultsSnapshot() = default;

std::optional<DefaultsValue> DefaultsSnapshot::find(std::string_view key) const {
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

void DefaultsSnapshot::set(std::string_view key, DefaultsValue value) {
    auto next = std::make_unique<DefaultsMap>(*current_.load());
    next->insert_or_assign(std::string(key), value);
    publish(std::move(next));
}

void DefaultsSnapshot::remove(std::string_view key) {
    const DefaultsMap& now = *current_.load();
    if (now.find(key) == now.end()) return;
    auto next = std::make_unique<DefaultsMap>(now);
    next->erase(next->find(key));
    publish(std::move(next));
}

void DefaultsSnapshot::replace(DefaultsMap map) { publish(std::make_unique<const DefaultsMap>(std::move(map))); }

}  // namespace coastwheel::platform
