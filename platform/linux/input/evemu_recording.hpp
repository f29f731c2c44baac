#pragma once
// Recordings of input devices in the evemu text format, read through libevemu (whole, or one
// event at a time), and what kind of device a recorded description shows. Nothing here touches
// a device node.

#include <linux/input-event-codes.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace coastwheel::linux_platform {

/// An absolute axis as the device declares it: its range and its resolution in units per
/// millimetre (0 where the device does not say, as old recordings and some drivers do).
struct AbsoluteAxis {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t resolution = 0;
    friend bool operator==(const AbsoluteAxis&, const AbsoluteAxis&) = default;
};

/// What a device says about itself: identity, the event codes and properties it can produce,
/// and its absolute axes. Holds plain copies so callers need no libevemu header.
struct DeviceDescription {
    std::string name;
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned version = 0;

    /// Whether the device can send events of this type and code; false for anything out of
    /// the kernel's ranges.
    bool hasEvent(int type, int code) const;
    /// Whether the device has this input property (INPUT_PROP_*); false when out of range.
    bool hasProperty(int prop) const;

    /// Marks a type and code as supported, for descriptions built in code rather than read.
    /// Out-of-range values are ignored.
    void enableEvent(int type, int code);
    /// Marks an input property as present; out-of-range values are ignored.
    void enableProperty(int prop);

    /// The range and resolution of an absolute axis the device has; nullopt for one it lacks.
    std::optional<AbsoluteAxis> absoluteAxis(int code) const;
    /// Marks EV_ABS `code` as supported with this range; out-of-range codes are ignored.
    void setAbsoluteAxis(int code, AbsoluteAxis axis);

private:
    // KEY_CNT is the largest code count of any event type.
    std::array<std::bitset<KEY_CNT>, EV_CNT> events_{};
    std::bitset<INPUT_PROP_CNT> properties_{};
    std::array<AbsoluteAxis, ABS_CNT> axes_{};
};

/// One recorded event. The time is the file's own: old recordings carry absolute epoch times,
/// newer ones start near zero, so only differences between events mean anything.
struct RecordedEvent {
    std::int64_t timeMicroseconds = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

/// A whole recording: where it came from, the device it describes and what that device sent.
struct EvemuRecording {
    std::filesystem::path path;
    DeviceDescription device;
    /// In file order; empty for a description-only file.
    std::vector<RecordedEvent> events;
};

/// A recording that cannot be used; the message names the file and what is wrong with it.
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A recording that is not a regular file (a pipe) is held in memory, so that it can be read
/// twice; one larger than this is refused. A file is read as it goes, whatever its size.
inline constexpr std::uintmax_t kMaxRecordingBytes = std::uintmax_t{256} << 20;

/// A line longer than this is no recording's: it is refused rather than held whole.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

/// An evemu recording read one event at a time, so that a recording of any length takes the
/// same memory. The description is read on construction.
class EvemuReader {
public:
    /// Opens the file and reads the device description. Throws RecordingError as
    /// loadEvemuRecording does; for what is not a regular file, when it is larger than
    /// `heldBound`; and for a line longer than kMaxLineBytes.
    explicit EvemuReader(const std::filesystem::path& path, std::uintmax_t heldBound = kMaxRecordingBytes);
    ~EvemuReader();
    EvemuReader(const EvemuReader&) = delete;
    EvemuReader& operator=(const EvemuReader&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const DeviceDescription& device() const { return device_; }
    /// The next event in file order; nullopt at the end. Throws RecordingError for an E: line
    /// libevemu cannot parse or a time out of range (with its line number), or a failed read.
    std::optional<RecordedEvent> next();
    /// Reads the recording again from its start: its description, then next() from the first
    /// event. A pipe's recording is kept from the first reading, so it can be read twice too.
    /// Throws RecordingError when the file no longer reads.
    void restart();

private:
    struct Source;
    std::filesystem::path path_;
    std::unique_ptr<Source> source_;
    DeviceDescription device_;
};

/// Reads the device description and all events of an evemu recording, old format (A: lines
/// without resolution) or new. Throws RecordingError when the file cannot be read, is empty,
/// has no description libevemu accepts (with the line where it failed), or has an E: line
/// libevemu cannot parse (with its line number), or is a device node, or is not a regular file
/// and is larger than kMaxRecordingBytes.
EvemuRecording loadEvemuRecording(const std::filesystem::path& path);

/// What a device is for scrolling: a wheel to translate, a touchpad to count fingers on, or neither.
enum class DeviceKind { wheelPointer, touchpad, other };

/// Sorts a device by what it can send. wheelPointer: any REL_WHEEL, REL_HWHEEL or their
/// _HI_RES codes. touchpad: BTN_TOOL_FINGER with ABS_X or ABS_MT_POSITION_X, and neither a
/// touchscreen (INPUT_PROP_DIRECT), a pen tablet (BTN_TOOL_PEN) nor a keyboard (letter keys).
/// Everything else is other.
DeviceKind classifyDevice(const DeviceDescription& device);

}  // namespace coastwheel::linux_platform
