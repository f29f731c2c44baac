#pragma once
// How many fingers touch a touchpad, followed frame by frame from its evdev events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel::linux_platform {

/// Follows BTN_TOOL_FINGER..BTN_TOOL_QUINTTAP, BTN_TOUCH and the multitouch slots
/// (ABS_MT_SLOT, ABS_MT_TRACKING_ID) of one touchpad across frames and counts touching
/// fingers.
///
/// The count after a frame is
///   - 0 while BTN_TOUCH is released (fingers that only hover are not touching);
///   - otherwise the largest of: the finger count of the pressed BTN_TOOL_* code, the number
///     of active slots, and 1 if BTN_TOUCH is pressed.
/// The tool code covers semi-multitouch pads that track fewer slots than fingers; the slots
/// cover pads with more fingers than BTN_TOOL_QUINTTAP.
///
/// Counting may start in the middle of a touch, so state starts unknown rather than released:
/// a code takes the state its first event shows. A slot that reports ABS_MT values before any
/// tracking id was seen for it holds a contact from before counting began. On a device that
/// declares BTN_TOUCH, until its first event BTN_TOUCH counts as pressed only if such an
/// earlier contact exists (else as released). Events before the first ABS_MT_SLOT belong to
/// slot 0. To start from a live device's state, feed a frame that describes that state.
class TouchCounter {
public:
    /// Slot numbers from here up (and negative ones) are ignored, so corrupt slot numbers
    /// cannot grow the state.
    static constexpr std::size_t kMaximumSlots = 64;

    explicit TouchCounter(const DeviceDescription& device);

    /// Applies one complete frame (its events in order) and returns the fingers touching after it.
    int update(std::span<const RecordedEvent> frame);
    /// The count after the last frame; 0 before any.
    int fingers() const { return fingers_; }
    /// Forgets all state, e.g. after SYN_DROPPED when it can no longer be trusted.
    void forgetState();

private:
    enum class Knowledge { unknown, released, pressed };
    enum class Slot { unknown, free, contact, earlierContact };

    void apply(const RecordedEvent& event);
    int count() const;

    bool deviceReportsTouch_;
    Knowledge touch_ = Knowledge::unknown;
    // Index 0 is BTN_TOOL_FINGER (one finger) .. 4 is BTN_TOOL_QUINTTAP (five).
    std::array<Knowledge, 5> tools_{};
    std::array<Slot, kMaximumSlots> slots_{};
    std::int32_t currentSlot_ = 0;
    int fingers_ = 0;
};

}  // namespace coastwheel::linux_platform
