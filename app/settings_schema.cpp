/*
 * Converts setting text to typed values and back, taking keys, types, ranges and defaults from the
 * settings table. An assignment is split into key and text, the key is looked up, and its type
 * picks the parser; unusable input leaves as a SettingError that says what was expected.
 * Formatting goes the other way, from the type a value holds, without consulting the table.
 * Nothing is kept between calls.
 */
#include "app/settings_schema.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "settings/near_miss.hpp"

namespace coastwheel {

namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can become.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::vector<const settings::Setting*> everySetting() {
    // The loop binds by reference so that the pointers address the table's own entries; a copy
    // would leave them dangling.
    std::vector<const settings::Setting*> all;
    for (const settings::Setting& setting : settings::kSettings) all.push_back(&setting);
    return all;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

/// Items ended by ';' (string_list.hpp), blanks around each dropped; a blank text is the empty
/// list. Every item must be one the setting can hold; an item given twice is kept once.
settings::StringList parseListValue(const settings::Setting& setting, const std::string& name, std::string_view text) {
    settings::StringList list;
    if (trimmed(text).empty()) return list;
    for (const std::string& item : settings::stringListItems(text)) {
        // The blanks parseStringList drops around an item.
        std::string_view entry = item;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!entry.empty() && blank(entry.front())) entry.remove_prefix(1);
        while (!entry.empty() && blank(entry.back())) entry.remove_suffix(1);
        if (const auto problem = settings::listEntryProblem(setting, entry))
            throw SettingError(name + " takes items each ended by ';' (\\; for a ';' in an item), or \"\" "
                               "for none; in " + quoted(text) + " " + *problem);
        // Compared after trimming, so "a; b; a;" yields a, b: the first occurrence sets the
        // position.
        if (std::find(list.begin(), list.end(), entry) == list.end()) list.emplace_back(entry);
    }
    return list;
}

}  // namespace

std::span<const settings::Setting> settingKeys() { return settings::kSettings; }

std::optional<SettingType> settingType(std::string_view key) {
    const settings::Setting* setting = settings::findSetting(key);
    if (setting == nullptr) return std::nullopt;
    return setting->type;
}

std::vector<const settings::Setting*> settingsReadBy(const builds::FeatureSet& features) {
    std::vector<const settings::Setting*> read;
    for (const settings::Setting& setting : settings::kSettings)
        if (settings::readBy(features, setting)) read.push_back(&setting);
    return read;
}

// The near miss is sought only among the names in `known`, so a suggestion is a key the caller
// listed.
std::string unknownSettingMessage(std::string_view key, std::span<const settings::Setting* const> known,
                                  std::string_view owner) {
    std::vector<std::string_view> names;
    for (const settings::Setting* setting : known) names.emplace_back(setting->key);
    std::string message = "unknown setting " + quoted(key);
    if (!owner.empty()) message += " for " + std::string(owner);
    if (const auto near = settings::nearMiss(key, names)) message += "; did you mean " + *near + "? The";
    else message += "; the";
    message += " known settings: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += names[i];
    }
    return message;
}

platform::DefaultsValue parseSettingValue(std::string_view key, std::string_view text) {
    const settings::Setting* setting = settings::findSetting(key);
    // No deliverable is known here, so the whole table is offered and a key passes even if the
    // running build does not read it.
    if (setting == nullptr) throw SettingError(unknownSettingMessage(key, everySetting()));
    const std::string name = "setting \"" + std::string(key) + "\"";
    switch (setting->type) {
    case SettingType::boolean: {
        // Case is ignored but blanks are not: "YES" is true, " yes" is an error.
        const std::string word = lower(text);
        if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
        if (word == "false" || word == "no" || word == "off" || word == "0") return false;
        throw SettingError(name + " takes true or false, not " + quoted(text));
    }
    case SettingType::number: {
        const std::string takes = settings::rangeText(*setting) + " (default " + settings::defaultText(*setting) + ")";
        double number = 0.0;
        const char* end = text.data() + text.size();
        const auto [next, error] = std::from_chars(text.data(), end, number);
        // from_chars stops at the first character it cannot use, so "1.5px" fails on next != end.
        // It also accepts "inf" and "nan", which isfinite turns away.
        if (text.empty() || error != std::errc() || next != end || !std::isfinite(number))
            throw SettingError(name + " takes a finite number, " + takes + ", not " + quoted(text));
        // Checked apart from the syntax so that the message can show the number as it was read.
        if (!setting->range.contains(number))
            throw SettingError(name + " takes a number " + takes + ", not " + settings::numberText(number));
        return number;
    }
    case SettingType::stringList:
        return parseListValue(*setting, name, text);
    }
    // Each case above returns or throws; this is reached only by a type without a case.
    throw SettingError("unknown setting type");
}

std::pair<std::string, platform::DefaultsValue> parseSettingAssignment(std::string_view assignment) {
    // The first '=' splits, so a value may contain more: "k=a=b" gives k and "a=b". "k=" passes an
    // empty text, valid only for a list.
    const auto equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0)
        throw SettingError("expected KEY=VALUE, got " + quoted(assignment));
    const std::string_view key = assignment.substr(0, equals);
    return {std::string(key), parseSettingValue(key, assignment.substr(equals + 1))};
}

std::string formatSettingValue(const platform::DefaultsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const auto* items = std::get_if<settings::StringList>(&value)) return settings::stringListText(*items);
    // A value that is neither flag nor list must hold a double, or std::get throws
    // std::bad_variant_access.
    return settings::numberText(std::get<double>(value));
}

// A list's default is always empty, whatever its table entry says. Numbers stay double here, while
// firstRunDefaults narrows them to float.
platform::DefaultsValue defaultValue(const settings::Setting& setting) {
    if (setting.type == SettingType::boolean) return setting.defaultFlag;
    if (setting.type == SettingType::stringList) return settings::StringList{};
    return setting.defaultNumber;
}

}  // namespace coastwheel
