#pragma once
// The settings subsystem (this folder): the one table of the settings. Each key with the
// features that read it, its type, its default, the values it takes, its unit and what it does.
// The first-run defaults, the readers' defaults, the settings window, --set, coastwheel-defaults
// and --doctor all take them from here, so each is written once. Plain data, no platform.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/setting_keys.hpp"

namespace coastwheel::settings {

/// stringList: a list of texts (string_list.hpp), empty by default.
enum class Type { boolean, number, stringList };

/// The feature of a deliverable that reads a setting: a deliverable has the setting exactly when
/// it has the feature. `every` is read by all three.
enum class Feature { every, sameWindowCheck, compatibilityMode, holdAndScroll, hideableTrayIcon };

/// How the default reaches the program.
enum class DefaultKind {
    /// Written into the domain at the first start, where the key has no value yet.
    writtenAtFirstRun,
    /// Never written: the reader uses it while the key has no value.
    usedWhileAbsent,
};

/// The numbers a setting takes. A value the reader cannot use (it falls back to something else)
/// is outside; so is one past the point where the setting stops making a difference that a user
/// could want. With `magnitude`, the bounds hold for the value without its sign.
struct Range {
    double least = 0.0;
    double most = 0.0;
    bool leastExcluded = false;
    bool magnitude = false;

    constexpr bool contains(double value) const {
        const double checked = magnitude && value < 0.0 ? -value : value;
        // NaN fails both comparisons, so it is never in range.
        const bool aboveLeast = leastExcluded ? checked > least : checked >= least;
        return aboveLeast && checked <= most;
    }
};

struct Setting {
    /// As stored; see setting_keys.hpp.
    const char* key;
    Feature feature;
    Type type;
    DefaultKind defaultKind;
    /// The default, in the field of the setting's type.
    bool defaultFlag = false;
    double defaultNumber = 0.0;
    /// Numbers only.
    Range range{};
    /// Numbers only: what one unit of the value is; empty for a plain number.
    std::string_view unit{};
    std::string_view help{};
    /// A setting read only where it has a value: without one, the reader takes this key's.
    const char* absentFollows = nullptr;
    /// Lists only: the longest entry, in bytes, that a user may give.
    std::size_t longestEntry = 0;
};

// clang-format off
inline constexpr std::array kSettings{
    // Not above 0 the decay step counts it as 1; from 10000 a momentum is a tick or two long
    // (250 pixels off a tick) and beyond that it stops making a difference.
    Setting{.key = keys::decelerationSpeed, .feature = Feature::every, .type = Type::number,
            .defaultKind = DefaultKind::writtenAtFirstRun, .defaultNumber = 100.0,
            .range = {.least = 0.0, .most = 10000.0, .leastExcluded = true},
            .help = "how fast momentum slows down: each 25 ms tick takes the value × 0.025 pixels off it"},
    Setting{.key = keys::useInertialScrolling, .feature = Feature::every, .type = Type::boolean,
            .defaultKind = DefaultKind::writtenAtFirstRun, .defaultFlag = true,
            .help = "momentum after a burst of scrolling"},
    // Only the whole part of the magnitude divides; below 1 in magnitude it counts as 3.
    Setting{.key = keys::holdAndScrollSpeed, .feature = Feature::holdAndScroll, .type = Type::number,
            .defaultKind = DefaultKind::writtenAtFirstRun, .defaultNumber = -3.0,
            .range = {.least = 1.0, .most = 1000.0, .magnitude = true},
            .help = "divisor of the hold offsets: a larger number scrolls more slowly; the sign makes no difference"},
    // Not above 0 the delay is half a second.
    Setting{.key = keys::holdAndScrollDelay, .feature = Feature::holdAndScroll, .type = Type::number,
            .defaultKind = DefaultKind::writtenAtFirstRun, .defaultNumber = 50.0,
            .range = {.least = 0.0, .most = 600.0, .leastExcluded = true}, .unit = "tenths of a second",
            .help = "how long two fingers rest on the touchpad before hold-and-scroll starts"},
    Setting{.key = keys::holdAndScrollEnabled, .feature = Feature::holdAndScroll, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = false,
            .help = "hold-and-scroll mode"},
    Setting{.key = keys::invertScrolling, .feature = Feature::every, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = false,
            .help = "invert the scroll direction"},
    Setting{.key = keys::useCompatibilityMode, .feature = Feature::compatibilityMode, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = false,
            .help = "replace scroll events by fresh ones while momentum is on"},
    Setting{.key = keys::onlyAddInertiaInSameWindow, .feature = Feature::sameWindowCheck, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = true,
            .help = "momentum only in the window where the burst ended (from the next start)"},
    Setting{.key = keys::blurBehindPopup, .feature = Feature::holdAndScroll, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = false,
            .help = "blur behind the hold popup (from the next start)"},
    Setting{.key = keys::hideTrayIcon, .feature = Feature::hideableTrayIcon, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = false,
            .help = "no tray icon"},
    // Not above 0 a detent counts as the default; beyond 500 a detent scrolls more than a screen.
    Setting{.key = keys::pixelsPerDetent, .feature = Feature::every, .type = Type::number,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultNumber = 10.0,
            .range = {.least = 0.0, .most = 500.0, .leastExcluded = true}, .unit = "pixels",
            .help = "how far one wheel detent scrolls"},
    // Values outside are used as the nearest end.
    Setting{.key = keys::wheelAcceleration, .feature = Feature::every, .type = Type::number,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultNumber = 1.0,
            .range = {.least = 0.0, .most = 4.0},
            .help = "how much further a fast spin of the wheel scrolls: 0 every detent alike, 1 the usual curve"},
    // Older programs read the file's list as a text they do not understand and leave it alone.
    Setting{.key = keys::excludedApplications, .feature = Feature::sameWindowCheck, .type = Type::stringList,
            .defaultKind = DefaultKind::usedWhileAbsent,
            .help = "applications whose windows get scrolling as the device sent it: no inversion, momentum or "
                    "acceleration (application ids, as --window-at tells them)",
            .longestEntry = 255},
    // Read only where there is a value: without one, "invertscrolling" says it for touchpads too.
    Setting{.key = keys::invertTouchpadScrolling, .feature = Feature::every, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = false,
            .help = "invert what Coastwheel makes of touchpad scrolling (hold-and-scroll, its momentum); "
                    "without a value \"invertscrolling\" holds",
            .absentFollows = keys::invertScrolling},
    Setting{.key = keys::clickStopsMomentum, .feature = Feature::every, .type = Type::boolean,
            .defaultKind = DefaultKind::usedWhileAbsent, .defaultFlag = true,
            .help = "a button press on a taken device ends the momentum at once"},
    Setting{.key = keys::excludedDevices, .feature = Feature::every, .type = Type::stringList,
            .defaultKind = DefaultKind::usedWhileAbsent,
            .help = "the devices Coastwheel leaves alone (not grabbed, not mirrored), each "
                    "\"vendor:product name\" as --doctor lists them",
            // "vvvv:pppp " and a name of up to 255 bytes, as the kernel gives one.
            .longestEntry = 10 + 255},
};
// clang-format on

/// The table's entry for a key, or nullptr when the key is none of the table's (the case counts).
constexpr const Setting* findSetting(std::string_view key) {
    for (const Setting& setting : kSettings)
        if (key == setting.key) return &setting;
    return nullptr;
}

/// The entry of a key the code names, found when compiling.
consteval const Setting& setting(std::string_view key) {
    const Setting* found = findSetting(key);
    // Not a constant expression, so a key missing from the table does not compile.
    if (found == nullptr) throw "the key is not in the settings table";
    return *found;
}

/// A Boolean setting's value as every reader takes it: its stored value where it has one, else
/// the value of the key it follows (absentFollows), else the table's default. `stored(key)`
/// gives a key's stored value as std::optional<bool>, nullopt without one.
template <class Stored>
constexpr bool effectiveFlag(const Setting& setting, const Stored& stored) {
    if (const std::optional<bool> own = stored(std::string_view(setting.key))) return *own;
    if (setting.absentFollows != nullptr)
        if (const Setting* followed = findSetting(setting.absentFollows)) return effectiveFlag(*followed, stored);
    return setting.defaultFlag;
}

/// The default of a number setting as the readers' 32-bit floats hold it.
consteval float defaultFloat(std::string_view key) { return static_cast<float>(setting(key).defaultNumber); }

/// Whether a deliverable with these features (a builds::FeatureSet) reads the setting.
template <class Features>
constexpr bool readBy(const Features& features, const Setting& setting) {
    switch (setting.feature) {
    case Feature::every: return true;
    case Feature::sameWindowCheck: return features.sameWindowCheck;
    case Feature::compatibilityMode: return features.compatibilityMode;
    case Feature::holdAndScroll: return features.holdAndScroll;
    case Feature::hideableTrayIcon: return features.hideableTrayIcon;
    }
    return false;
}

/// "true/false", "number" or "list".
std::string_view typeText(Type type);
/// A number as a user writes it: the shortest decimal that reads back the same.
std::string numberText(double number);
/// The default as a user writes it: "true", "100", "-3"; "" for a list (no items).
std::string defaultText(const Setting& setting);
/// The values a number setting takes, with its unit: "above 0 up to 10000",
/// "0 to 4", "1 to 1000 or -1000 to -1". Empty for a Boolean setting and a list.
std::string rangeText(const Setting& setting);

/// Why the text cannot be an entry of the list setting (empty, longer than its longestEntry, a
/// control character, space at either end); nullopt when it can.
std::optional<std::string> listEntryProblem(const Setting& setting, std::string_view entry);
/// Whether the list holds the entry, ASCII case ignored (X11 names an application "Firefox"
/// where Wayland names it "firefox"); an empty entry never.
bool listHolds(std::span<const std::string> entries, std::string_view entry);

}  // namespace coastwheel::settings
