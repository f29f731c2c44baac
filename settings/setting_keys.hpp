#pragma once
// The keys of the settings domain, spelled as they are stored (a file format: never respelt).

namespace coastwheel::keys {

inline constexpr const char* decelerationSpeed = "decelerationspeed";
inline constexpr const char* useInertialScrolling = "useinertialscrolling";
inline constexpr const char* holdAndScrollSpeed = "HoldAndScrollSpeed";
inline constexpr const char* holdAndScrollDelay = "HoldAndScrollDelay";
inline constexpr const char* holdAndScrollEnabled = "HoldAndScrollEnabled";
inline constexpr const char* invertScrolling = "invertscrolling";
inline constexpr const char* useCompatibilityMode = "UseCompatibilyModus";
inline constexpr const char* onlyAddInertiaInSameWindow = "onlyAddInertiaInSameWindow";
inline constexpr const char* blurBehindPopup = "blurbehindpopup";
inline constexpr const char* hideTrayIcon = "hidemenubaricon";
/// Linux only: pixels per wheel detent of 120 hi-res units.
inline constexpr const char* pixelsPerDetent = "pixelsperdetent";
/// Linux only: how much the wheel is accelerated with its speed; 0 is flat.
inline constexpr const char* wheelAcceleration = "wheelacceleration";
/// The application ids whose windows get scrolling exactly as the device sent it.
inline constexpr const char* excludedApplications = "excludedapplications";
/// Linux only: inversion of what is made from touchpad scrolling; absent, "invertscrolling" holds.
inline constexpr const char* invertTouchpadScrolling = "inverttouchpadscrolling";
/// A button press on a taken device ends a running momentum.
inline constexpr const char* clickStopsMomentum = "clickstopsmomentum";
/// Linux only: the devices left alone, each "vendor:product name" (vendor and product as four
/// lowercase hex digits each).
inline constexpr const char* excludedDevices = "excludeddevices";

}  // namespace coastwheel::keys
