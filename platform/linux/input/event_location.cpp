/*
 * Puts a gesture at the pointer, else at the last wheel frame.
 */
#include "platform/linux/input/event_location.hpp"

namespace coastwheel::linux_platform {

platform::Point EventLocation::ofGesture() { return pointer().value_or(lastWheel_); }

}  // namespace coastwheel::linux_platform
