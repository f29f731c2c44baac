// The per-event decision: what the session receives for each intercepted event, and the state
// the momentum engine, the statistics and hold-and-scroll mode work from.

#include "engine/scroll_handler.hpp"

#include <optional>
#include <string_view>

#include "settings/setting_keys.hpp"
#include "settings/settings_table.hpp"

namespace coastwheel {

using platform::Event;

namespace {

/// A key's stored value read as a flag, or nullopt without one.
std::optional<bool> storedFlag(const platform::DefaultsSnapshot& values, std::string_view key) {
    const std::optional<platform::DefaultsValue> value = values.find(key);
    if (!value) return std::nullopt;
    return platform::boolFromValue(*value);
}

}  // namespace

platform::ScrollAnswer ScrollHandler::onScroll(const platform::Scroll& scroll) {
    // The deltas are worked on as they came: no Event is made on the way, as every wheel frame
    // of a tap comes through here.
    platform::ScrollDeltas deltas = scroll.deltas;
    if (statistics_.enabled()) {
        statistics_.countDevice(deltas.vertical, deltas.horizontal);
        statistics_.update(false);
    }
    // Every event cancels a pending hold delay.
    if (hold_ != nullptr) {
        hold_->cancelDelay();
        if (hold_->holding()) {
            // The offsets follow the deltas as the device sent them, before any inversion.
            momentum_.postTo(scroll.device);
            hold_->follow(Event::scroll(deltas.vertical, deltas.horizontal, deltas.third, scroll.location));
            momentum_.stop();
        }
    }
    if (features_.sameWindowCheck && windowCheck_.applications().active()) {
        if (windowCheck_.applications().leftAlone(scroll.location)) {
            // As the device sent it: no inversion, no compatibility replacement, and no coast,
            // neither running on nor starting when this burst ends.
            momentum_.stop();
            momentum_.setCoastAfterBurst(false);
            momentum_.pushEndOfBurst();
            return platform::ScrollAnswer::pass();
        }
        momentum_.setCoastAfterBurst(true);
    }
    const bool inverted = invertsScrollFrom(scroll.source);
    if (inverted) deltas = {-deltas.vertical, -deltas.horizontal, -deltas.third};
    // Inverted deltas replace the scroll's; otherwise it passes as it came.
    const auto received = [inverted, &deltas] {
        return inverted ? platform::ScrollAnswer::replace(deltas) : platform::ScrollAnswer::pass();
    };

    if (!features_.recordsOnlyWhileInertial) momentum_.record(deltas, scroll.location, scroll.device);
    if (!settings_.slottedBool(keys::useInertialScrolling)) return received();
    if (features_.recordsOnlyWhileInertial) momentum_.record(deltas, scroll.location, scroll.device);

    momentum_.stop();
    momentum_.pushEndOfBurst();

    // The point is where the previous burst ended.
    windowCheck_.noteBurstEvent(momentum_.location());
    if (features_.compatibilityMode) {
        if (settings_.slottedBool(keys::useCompatibilityMode)) {
            // The replacement carries the first two axes; the third is left behind.
            platform_.events.post(scroll.device, {deltas.vertical, deltas.horizontal, 0.0}, scroll.location);
            return platform::ScrollAnswer::drop();
        }
    }
    return received();
}

void ScrollHandler::readSwitches(std::uint64_t version) {
    switches_ = Switches{settings_.slottedBool(keys::invertScrolling), settings_.slottedBool(keys::useInertialScrolling),
                         features_.compatibilityMode && settings_.slottedBool(keys::useCompatibilityMode),
                         features_.sameWindowCheck && windowCheck_.applications().active()};
    switchesVersion_ = version;
    switchesKnown_ = true;
}

bool ScrollHandler::answerWheel(platform::TapProxy device, platform::Point location, double& vertical) {
    const Switches& now = switches();
    if (takesGeneralPath(now)) return false;
    // onScroll() with what the conditions settle: nothing held, momentum on, nothing posted.
    platform::ScrollDeltas deltas{vertical, 0.0, 0.0};
    if (statistics_.enabled()) {
        statistics_.countDevice(deltas.vertical, deltas.horizontal);
        statistics_.update(false);
    }
    if (hold_ != nullptr) hold_->cancelDelay();
    if (now.inverted) deltas = {-deltas.vertical, -deltas.horizontal, -deltas.third};
    momentum_.record(deltas, location, device);
    momentum_.stop();
    momentum_.pushEndOfBurst();
    windowCheck_.noteBurstEvent(momentum_.location());
    vertical = deltas.vertical;
    return true;
}

bool ScrollHandler::invertsScrollFrom(platform::ScrollSource source) const {
    const auto stored = [this](std::string_view key) { return storedFlag(settings_, key); };
    if (source == platform::ScrollSource::touchpad)
        return settings::effectiveFlag(settings::setting(keys::invertTouchpadScrolling), stored);
    // The wheel's, read every event: one load.
    return settings_.slottedBool(keys::invertScrolling);
}

void ScrollHandler::onButtonPress() {
    const auto stored = [this](std::string_view key) { return storedFlag(settings_, key); };
    if (!settings::effectiveFlag(settings::setting(keys::clickStopsMomentum), stored)) return;
    momentum_.stop();
    momentum_.cancelEndOfBurst();
}

void ScrollHandler::onGesture(const platform::Gesture& gesture) {
    if (hold_ != nullptr) hold_->cancelDelay();
    handleGesture(Event::gesture(gesture.touching));
}

bool ScrollHandler::onTapStopped(platform::TapStop why) {
    // Falling behind leaves a pending hold delay alone: the fingers are still down.
    if (why == platform::TapStop::fellBehind && features_.reenablesTap) return true;
    if (hold_ != nullptr) hold_->cancelDelay();
    return false;
}

void ScrollHandler::handleGesture(const Event& event) {
    if (event.touchingCount() >= 2) {
        // Touching with two fingers stops a running momentum, and that event arms nothing.
        if (momentum_.running()) {
            momentum_.stop();
            return;
        }
        if (hold_ != nullptr) hold_->fingersDown();
        return;
    }
    if (hold_ != nullptr) hold_->fingersUp();
}

}  // namespace coastwheel
