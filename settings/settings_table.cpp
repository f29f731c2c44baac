/*
 * Turns entries of the settings table into the words a user reads, and checks and searches the
 * entries of list settings. rangeText and defaultText write numbers through numberText, so bounds
 * and defaults look alike. Nothing here keeps state between calls.
 */
#include "settings/settings_table.hpp"

#include <algorithm>
#include <charconv>

namespace coastwheel::settings {

std::string_view typeText(Type type) {
    switch (type) {
    case Type::boolean: return "true/false";
    case Type::number: return "number";
    case Type::stringList: return "list";
    }
    // Reached only by a value outside the enumerators, since every case returns.
    return "number";
}

std::string numberText(double number) {
    char text[32];
    // to_chars writes no terminating zero, so the string is built up to `end`. The shortest form
    // of a double takes at most 24 characters, which fit.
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
    // The mirrored half swaps the bounds, as negating reverses their order: 2 to 5 adds "or -5 to
    // -2", and with 2 excluded "or below -2 down to -5".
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

std::optional<std::string> listEntryProblem(const Setting& setting, std::string_view entry) {
    if (entry.empty()) return "an entry is empty";
    if (entry.size() > setting.longestEntry)
        return "an entry is longer than " + std::to_string(setting.longestEntry) + " bytes";
    if (entry.front() == ' ' || entry.back() == ' ') return "an entry starts or ends with a space";
    for (const char c : entry) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return "an entry holds a control character";
    }
    return std::nullopt;
}

bool listHolds(std::span<const std::string> entries, std::string_view entry) {
    if (entry.empty()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string& held : entries) {
        // Equal sizes are required first: std::equal takes no end for `entry` and would read past
        // a shorter one.
        if (held.size() != entry.size()) continue;
        if (std::equal(held.begin(), held.end(), entry.begin(), [&](char a, char b) { return lower(a) == lower(b); })) return true;
    }
    return false;
}

}  // namespace coastwheel::settings
