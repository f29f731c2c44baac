#pragma once
// The three deliverables and what each one has. Each executable's main hands its feature set
// to the program; the set is a constant, so nothing switches a feature while the program runs.

#include <array>

namespace coastwheel::builds {

/// Which view the status menu's settings item hosts.
enum class PrefItemView { menuSettingsView, windowContent };

struct FeatureSet {
    const char* displayName;
    const char* executableName;
    /// Names the settings domain, the D-Bus name and the autostart entry.
    const char* applicationId;
    /// The controller keeps the tap and enables it again after the system disabled it for a timeout.
    bool reenablesTap;
    /// Momentum only while the window at the burst's end stays the window recorded for it.
    bool sameWindowCheck;
    /// Every scroll event replaced by a freshly made one while inertial scrolling is on.
    bool compatibilityMode;
    /// Hold-and-scroll mode with its indicator popup.
    bool holdAndScroll;
    /// Pixel counters and the statistics text.
    bool statistics;
    /// Scroll events record their deltas, location and proxy only while inertial scrolling is on
    /// (the reduced handler), rather than always.
    bool recordsOnlyWhileInertial;
    /// The settings store is synchronised when another process announces a change.
    bool followsPreferencesUpdated;
    /// The settings window is centred at launch and can be brought forward by an action.
    bool preferencesWindow;
    /// The menu-bar icon can be hidden; a reopen request then shows the settings window.
    bool hideableTrayIcon;
    PrefItemView prefItemView;
};

/// The full deliverable.
inline constexpr FeatureSet full{
    .displayName = "Coastwheel",
    .executableName = "coastwheel",
    .applicationId = "org.coastwheel.Coastwheel",
    .reenablesTap = true,
    .sameWindowCheck = true,
    .compatibilityMode = true,
    .holdAndScroll = true,
    .statistics = true,
    .recordsOnlyWhileInertial = false,
    .followsPreferencesUpdated = true,
    .preferencesWindow = true,
    .hideableTrayIcon = true,
    .prefItemView = PrefItemView::menuSettingsView,
};

/// The reduced deliverables: inverting and momentum only, with a tap they do not keep.
constexpr FeatureSet reducedFeatures(const char* displayName, const char* executableName, const char* applicationId,
                                     bool hideableTrayIcon, PrefItemView prefItemView) {
    return {
        .displayName = displayName,
        .executableName = executableName,
        .applicationId = applicationId,
        .reenablesTap = false,
        .sameWindowCheck = false,
        .compatibilityMode = false,
        .holdAndScroll = false,
        .statistics = false,
        .recordsOnlyWhileInertial = true,
        .followsPreferencesUpdated = false,
        .preferencesWindow = false,
        .hideableTrayIcon = hideableTrayIcon,
        .prefItemView = prefItemView,
    };
}

inline constexpr FeatureSet standard =
    reducedFeatures("Coastwheel-standard", "coastwheel-standard", "org.coastwheel.CoastwheelStandard", true,
                    PrefItemView::menuSettingsView);

/// The standard deliverable without hiding the icon; the status menu shows the settings window's content.
inline constexpr FeatureSet basic =
    reducedFeatures("Coastwheel-basic", "coastwheel-basic", "org.coastwheel.CoastwheelBasic", false,
                    PrefItemView::windowContent);

/// Every deliverable, the full one first.
inline constexpr std::array<const FeatureSet*, 3> all{&full, &standard, &basic};

}  // namespace coastwheel::builds
