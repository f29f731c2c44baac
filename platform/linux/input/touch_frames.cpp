/*
 * Counts the fingers on a touchpad from button and multitouch events. update() first applies a
 * whole frame to the stored state, then derives the count from the buttons and slots together, so
 * the order of events within a frame cannot produce an intermediate count. State carries over
 * between frames because a frame reports only what changed.
 */
#include "platform/linux/input/touch_frames.hpp"

#include <algorithm>

namespace coastwheel::linux_platform {

namespace {

/// Position of a BTN_TOOL_* code in the finger order, or -1 for any other key.
int toolIndex(std::uint16_t code) {
    switch (code) {
        case BTN_TOOL_FINGER: return 0;
        case BTN_TOOL_DOUBLETAP: return 1;
        case BTN_TOOL_TRIPLETAP: return 2;
        case BTN_TOOL_QUADTAP: return 3;
        case BTN_TOOL_QUINTTAP: return 4;
        default: return -1;
    }
}

/// ABS_MT codes that carry a contact's values, as opposed to the slot and tracking id.
bool isContactValue(std::uint16_t code) {
    // ABS_MT_SLOT lies just below this range, but ABS_MT_TRACKING_ID lies inside it and has to be
    // excluded by name.
    return code >= ABS_MT_TOUCH_MAJOR && code <= ABS_MT_TOOL_Y && code != ABS_MT_TRACKING_ID;
}

}  // namespace

TouchCounter::TouchCounter(const DeviceDescription& device)
    : deviceReportsTouch_(device.hasEvent(EV_KEY, BTN_TOUCH)) {
    forgetState();
}

void TouchCounter::forgetState() {
    touch_ = Knowledge::unknown;
    tools_.fill(Knowledge::unknown);
    slots_.fill(Slot::unknown);
    currentSlot_ = 0;
    fingers_ = 0;
}

int TouchCounter::update(std::span<const RecordedEvent> frame) {
    for (const RecordedEvent& event : frame) apply(event);
    fingers_ = count();
    return fingers_;
}

void TouchCounter::apply(const RecordedEvent& event) {
    if (event.type == EV_KEY) {
        const Knowledge state = event.value != 0 ? Knowledge::pressed : Knowledge::released;
        if (event.code == BTN_TOUCH) {
            touch_ = state;
            return;
        }
        const int tool = toolIndex(event.code);
        if (tool >= 0) tools_[static_cast<std::size_t>(tool)] = state;
        return;
    }
    if (event.type != EV_ABS) return;
    if (event.code == ABS_MT_SLOT) {
        currentSlot_ = event.value;
        return;
    }
    // An out-of-range slot number is stored all the same, so the values that follow it are dropped
    // until the next ABS_MT_SLOT instead of landing in the previous slot.
    if (currentSlot_ < 0 || static_cast<std::size_t>(currentSlot_) >= kMaximumSlots) return;
    Slot& slot = slots_[static_cast<std::size_t>(currentSlot_)];
    if (event.code == ABS_MT_TRACKING_ID) {
        slot = event.value < 0 ? Slot::free : Slot::contact;
        return;
    }
    // Only an unknown slot changes here: values that trail after a tracking id of -1 leave a free
    // slot free.
    if (isContactValue(event.code) && slot == Slot::unknown) slot = Slot::earlierContact;
}

int TouchCounter::count() const {
    const bool earlierContact = std::find(slots_.begin(), slots_.end(), Slot::earlierContact) != slots_.end();
    if (touch_ == Knowledge::released) return 0;
    // A pressed tool code is not enough here: BTN_TOOL_FINGER without any BTN_TOUCH event yet
    // still counts 0.
    if (touch_ == Knowledge::unknown && deviceReportsTouch_ && !earlierContact) return 0;

    int fingers = touch_ == Knowledge::pressed ? 1 : 0;
    for (std::size_t tool = 0; tool < tools_.size(); ++tool) {
        // BTN_TOOL_TRIPLETAP has index 2 and gives 3, which stands even when only two slots are
        // active.
        if (tools_[tool] == Knowledge::pressed) fingers = std::max(fingers, static_cast<int>(tool) + 1);
    }
    const auto activeSlots = std::count_if(slots_.begin(), slots_.end(),
                                           [](Slot slot) { return slot == Slot::contact || slot == Slot::earlierContact; });
    return std::max(fingers, static_cast<int>(activeSlots));
}

}  // namespace coastwheel::linux_platform
