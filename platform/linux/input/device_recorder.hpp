#pragma once
// Recording the devices the session tap has taken, as they come from the device, into evemu
// recordings that --replay reads: one file a device, created for its owner alone. A device that
// can also type (a keyboard with a touchpad, a mouse with keys) keeps its buttons and scrolling
// in the recording; its keys, their scan codes, repeats and LEDs are left out, and a frame of
// nothing else is not written, so that neither what was typed nor when can be read from it.

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/linux/input/evemu_recording.hpp"

namespace coastwheel::linux_platform {

/// What the session tap tells of each device it has taken, on the tap's thread: the device
/// once it is taken, each frame as it was read from the device (before anything is changed),
/// and that it was let go (unplugged, given back, or at the end).
class TakenDeviceObserver {
public:
    virtual ~TakenDeviceObserver() = default;
    virtual void taken(std::uint64_t id, const std::string& node, const DeviceDescription& description) = 0;
    virtual void frame(std::uint64_t id, std::span<const ::input_event> frame) = 0;
    virtual void released(std::uint64_t id) = 0;
};

/// A recording's file cannot be made; the message names it and says what to do.
class RecordFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Opens a new file for writing, readable and writable by its owner alone (0600), never through
/// a symbolic link. An existing file is refused unless `overwrite`, which empties it and makes
/// it 0600. Returns the descriptor; throws RecordFileError.
int createRecordFile(const std::filesystem::path& path, bool overwrite);

/// The file of the n-th device recorded (n from 1): the path itself, then "-2", "-3"... after
/// its stem ("mouse.evemu", "mouse-2.evemu").
std::filesystem::path recordFilePath(const std::filesystem::path& first, std::size_t n);

/// Writes each taken device to a file of its own. Times start at 0 with the first event of any
/// device, so that the files of one run replay together as they happened.
class TakenDeviceRecorder final : public TakenDeviceObserver {
public:
    /// `firstFile` is open on `first` (createRecordFile); further devices get recordFilePath's
    /// files, made as createRecordFile makes them. `say` hears which device goes to which file,
    /// and why a device cannot be recorded.
    TakenDeviceRecorder(std::filesystem::path first, int firstFile, bool overwrite,
                        std::function<void(const std::string&)> say);
    ~TakenDeviceRecorder() override;
    TakenDeviceRecorder(const TakenDeviceRecorder&) = delete;
    TakenDeviceRecorder& operator=(const TakenDeviceRecorder&) = delete;

    void taken(std::uint64_t id, const std::string& node, const DeviceDescription& description) override;
    /// Written at once, so that a run that ends abruptly keeps what came before.
    void frame(std::uint64_t id, std::span<const ::input_event> frame) override;
    void released(std::uint64_t id) override;

    /// At the end of the run, on any thread: when no device was taken the first file, still
    /// empty, is removed, and false is given; true when it holds a recording. Later devices
    /// are not recorded.
    bool finish();

private:
    struct Recording {
        int fd = -1;
        std::filesystem::path path;
        /// The device can type: its keys are left out.
        bool keyboardKeys = false;
    };
    /// Writes all of `text`; false (said, and the file closed) when it cannot.
    bool writeAll(Recording& recording, const std::string& text);

    const std::filesystem::path first_;
    /// Guards firstFile_ and finished_, which finish() reads on another thread.
    std::mutex mutex_;
    /// Open on first_ until the first device takes it.
    int firstFile_ = -1;
    bool finished_ = false;
    const bool overwrite_;
    const std::function<void(const std::string&)> say_;
    std::map<std::uint64_t, Recording> recordings_;
    std::size_t files_ = 0;
    std::optional<std::int64_t> origin_;
    /// A frame's lines; its room is kept from frame to frame.
    std::string lines_;
};

}  // namespace coastwheel::linux_platform
