#include "settings/settings_table.hpp"

#include <charconv>

namespace coastwheel::settings {

std::string_view typeText(Type type) {
    switch (type) {
    case Type::boolean: return "true/false";
    case Type::number: return "number";
    case Type::stringList: return "list";
    }
    return "number";
}

std::string numberText(double number) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    if (error != std::errc()) return "nan";
    return std::string(text, end);
}

std::string defaultText(const Setting& setting) {
    if (setting.type == Type::boolean) return setting.defaultFlag ? "true" : "false";
    if (setting.type == Type::stringList) return "";
    return numberText(setting.defaultNumber);
}

std::string rangeText(const Setting& setting) {
    if (setting.type != Type::number) return {};
    const Range& range = setting.range;
    std::string text = range.leastExcluded ? "above " + numberText(range.least) + " up to " + numberText(range.most)
                                           : numberText(range.least) + " to " + numberText(range.most);
    if (range.magnitude) {
        text += " or ";
        text += range.leastExcluded ? "below " + numberText(-range.least) + " down to " + numberText(-range.most)
                                    : numberText(-range.most) + " to " + numberText(-range.least);
    }
    if (!setting.unit.empty()) {
        text += ' ';
        text += setting.unit;
    }
    return text;
}

}  // namespace coastwheel::settings
