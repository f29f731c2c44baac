/*
 * Checks and converts settings that arrive as text, and turns stored values back into text. One
 * table of keys and types drives it: an assignment is split at its equals sign, the key's type is
 * looked up, and that type decides how the value is parsed. Input that does not fit ends in a
 * SettingError quoting it.
 */
#include "app/settings_schema.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "engine/settings_keys.hpp"

namespace coastwheel {

namespace {

// A key missing from this table is rejected by parseSettingValue, and the table's order is also
// the order of the list in that error message.
constexpr std::array kKeys{
    SettingKey{keys::decelerationSpeed, SettingType::number, "how fast momentum slows down (default 100)"},
    SettingKey{keys::useInertialScrolling, SettingType::boolean, "momentum after a burst of scrolling"},
    SettingKey{keys::holdAndScrollSpeed, SettingType::number, "divisor of the hold offsets (default -3)"},
    SettingKey{keys::holdAndScrollDelay, SettingType::number, "hold delay in tenths of a second (default 50)"},
    SettingKey{keys::holdAndScrollEnabled, SettingType::boolean, "hold-and-scroll mode"},
    SettingKey{keys::invertScrolling, SettingType::boolean, "invert the scroll direction"},
    SettingKey{keys::useCompatibilityMode, SettingType::boolean, "replace scroll events by fresh ones"},
    SettingKey{keys::onlyAddInertiaInSameWindow, SettingType::boolean, "momentum only in the same window"},
    SettingKey{keys::blurBehindPopup, SettingType::boolean, "blur behind the hold popup"},
    SettingKey{keys::hideMenuBarIcon, SettingType::boolean, "no tray icon"},
    SettingKey{keys::pixelsPerDetent, SettingType::number, "pixels per wheel detent (default 10)"},
    SettingKey{keys::wheelAcceleration, SettingType::number, "wheel acceleration with speed, 0 (flat) to 4 (default 1)"},
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string knownKeys() {
    std::string list;
    for (const auto& key : kKeys) {
        if (!list.empty()) list += ", ";
        list += key.key;
    }
    return list;
}

}  // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const SettingKey> settingKeys() { return kKeys; }

std::optional<SettingType> settingType(std::string_view key) {
    for (const auto& known : kKeys)
        if (known.key == key) return known.type;
    return std::nullopt;
}

platform::DefaultsValue parseSettingValue(std::string_view key, std::string_view text) {
    const auto type = settingType(key);
    if (!type) throw SettingError("unknown setting \"" + std::string(key) + "\"; known settings: " + knownKeys());
    switch (*type) {
    case SettingType::boolean: {
        const std::string word = lower(text);
        if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
        if (word == "false" || word == "no" || word == "off" || word == "0") return false;
        throw SettingError("setting \"" + std::string(key) + "\" takes true or false, not \"" + std::string(text) + "\"");
    }
    case SettingType::number: {
        double number = 0.0;
        const char* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, number);
        // from_chars stops at the first character it cannot use, so "10px" yields 10 with next at
        // "p" and fails the end check. It also accepts "inf" and "nan", which only isfinite turns
        // away, and it takes no leading plus or space, so "+5" fails too.
        if (text.empty() || error != std::errc() || next != end || !std::isfinite(number))
            throw SettingError("setting \"" + std::string(key) + "\" takes a finite number such as 100 or -3.5, not \"" +
                               std::string(text) + "\"");
        return number;
    }
    }
    throw SettingError("unknown setting type");
}

std::pair<std::string, platform::DefaultsValue> parseSettingAssignment(std::string_view assignment) {
    const auto equals = assignment.find('=');
    // The split is at the first equals sign, so any later one belongs to the value. "=5" has an
    // empty key and is refused here, while "key=" passes on an empty value, which both types
    // reject.
    if (equals == std::string_view::npos || equals == 0)
        throw SettingError("expected KEY=VALUE, got \"" + std::string(assignment) + "\"");
    const std::string_view key = assignment.substr(0, equals);
    return {std::string(key), parseSettingValue(key, assignment.substr(equals + 1))};
}

std::string formatSettingValue(const platform::DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 100.0 gives "100" and -3.5 gives "-3.5". The longest such text has 24 characters, so 32 are
    // enough.
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::get<double>(value));
    if (error != std::errc()) return "nan";
    return std::string(text, end);
}

}  // namespace coastwheel
