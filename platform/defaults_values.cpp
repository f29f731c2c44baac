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

std::optional<DefaultsValue> DefaultsSnapshot::find(std::string_view key) const {
    const auto map = load();
    const auto found = map->find(key);
    if (found == map->end()) return std::nullopt;
    return found->second;
}

void DefaultsSnapshot::set(std::string_view key, DefaultsValue value) {
    auto next = std::make_shared<DefaultsMap>(*load());
    next->insert_or_assign(std::string(key), value);
    current_.store(std::move(next), std::memory_order_release);
}

void DefaultsSnapshot::remove(std::string_view key) {
    auto next = std::make_shared<DefaultsMap>(*load());
    const auto found = next->find(key);
    if (found == next->end()) return;
    next->erase(found);
    current_.store(std::move(next), std::memory_order_release);
}

void DefaultsSnapshot::replace(DefaultsMap map) {
    current_.store(std::make_shared<const DefaultsMap>(std::move(map)), std::memory_order_release);
}

}  // namespace coastwheel::platform
