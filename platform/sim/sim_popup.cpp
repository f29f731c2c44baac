/*
 * Records what is done to views and popups as short text lines, and works out a popup's opacity
 * from the virtual clock instead of running an animation. SimPopups builds each popup with its own
 * clock and log, and owns it from then on. A popup keeps just the two ends and the start time of
 * its latest fade, so reading the opacity changes nothing and gives the same answer whenever the
 * clock stands at the same time.
 */
#include "platform/sim/sim_popup.hpp"

#include <cstdio>

namespace coastwheel::sim {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string rect(platform::Rect r) {
    return number(r.x) + "," + number(r.y) + "," + number(r.width) + "," + number(r.height);
}

}  // namespace

// --- views ---------------------------------------------------------------------------------

void SimView::setFrame(platform::Rect frame) {
    frame_ = frame;
    changes.push_back(frame_);
    log_.push_back(name_ + ".setFrame " + rect(frame_));
}

void SimView::setFrameSize(double width, double height) {
    frame_.width = width;
    frame_.height = height;
    changes.push_back(frame_);
    log_.push_back(name_ + ".setFrameSize " + number(width) + "," + number(height));
}

// --- the popup -----------------------------------------------------------------------------

SimPopupWindow::SimPopupWindow(const SimRunLoop& clock, std::vector<std::string>& log,
                               const platform::PopupSettings& popupSettings, SimTime fadeDuration)
    : settings(popupSettings),
      clock_(clock),
      log_(log),
      fadeDuration_(fadeDuration),
      content_(popupSettings.contentView ? popupSettings.contentView->frame() : platform::Rect{}) {}

double SimPopupWindow::opacity() const {
    const double from = fadeFrom_.load();
    const double to = fadeTo_.load();
    const SimTime elapsed = clock_.now() - SimTime(fadeStart_.load());
    // Also covers a fade duration of zero, which would otherwise be divided by below.
    if (elapsed >= fadeDuration_) return to;
    // For a 250 ms fade from 1 to 0, 100 ms in: done is 0.4 and the result 0.6.
    const double done = static_cast<double>(elapsed.count()) / static_cast<double>(fadeDuration_.count());
    return from + (to - from) * done;
}

// The bubble sizes itself to its content view, with no margin here.
platform::Rect SimPopupWindow::frame() const { return {origin_.x, origin_.y, content_.width, content_.height}; }

void SimPopupWindow::setFrameOrigin(platform::Point origin) {
    origin_ = origin;
    log("setFrameOrigin " + number(origin.x) + "," + number(origin.y));
}

void SimPopupWindow::bringToFront() {
    inFront = true;
    log("bringToFront");
}

void SimPopupWindow::setOpacity(double alpha) {
    // Equal ends make opacity() constant at once, which also ends a fade still under way.
    fadeFrom_.store(alpha);
    fadeTo_.store(alpha);
    fadeStart_.store(clock_.now().count());
    alphaChanges.push_back({clock_.now(), alpha, false});
    log("setOpacity " + number(alpha));
}

void SimPopupWindow::fadeTo(double alpha) {
    // Must come before the other two stores, since opacity() reads all three: a fade begun during
    // another starts from the alpha reached so far.
    fadeFrom_.store(opacity());
    fadeTo_.store(alpha);
    fadeStart_.store(clock_.now().count());
    alphaChanges.push_back({clock_.now(), alpha, true});
    log("fadeTo " + number(alpha));
}

void SimPopupWindow::log(const std::string& operation) {
    operations.push_back(operation);
    log_.push_back("popup." + operation);
}

// --- popups and the screen -----------------------------------------------------------------

SimPopups::SimPopups(const SimRunLoop& clock, std::vector<std::string>& log)
    : holdView(log, "holdView", {0, 0, 200, 240}),
      // Both masks meet at 118: the up mask grows upwards from its origin, the down mask downwards.
      upMask(log, "upMask", {80, 122, 40, 9}),
      downMask(log, "downMask", {80, 109, 40, 9}),
      clock_(clock),
      log_(log) {}

platform::PopupWindow* SimPopups::createPopup(const platform::PopupSettings& settings) {
    // A failed creation leaves no popup and no log line.
    if (failingCreations > 0) {
        --failingCreations;
        return nullptr;
    }
    // The popup copies the current fadeDuration, so a later change affects only popups built after
    // it. Held by pointer, it stays at its address when the vector grows.
    popups_.push_back(std::make_unique<SimPopupWindow>(clock_, log_, settings, fadeDuration));
    popups_.back()->log("create");
    return popups_.back().get();
}

void SimPopups::blurBehind(platform::PopupWindow& window, float radius) {
    for (const auto& popup : popups_) {
        // Matched by address; a window not built here is left alone and nothing is logged.
        if (popup.get() != &window) continue;
        popup->blurRadius = radius;
        popup->log("blurBehind " + number(static_cast<double>(radius)));
    }
}

}  // namespace coastwheel::sim
