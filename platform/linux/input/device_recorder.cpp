/*
 * Writes the events of each taken device to an evemu file, dropping what would reveal typing. A
 * device starts with taken(), which opens its file and writes the description; frame() then
 * appends the filtered events, and released() closes the file. The first device uses the
 * descriptor handed to the constructor, later ones open their own. The recordings share one time
 * origin. The mutex covers the first file's descriptor and the finished flag, because finish() may
 * run on another thread; frame() and released() touch neither and take no lock.
 */
#include "platform/linux/input/device_recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/input/evemu_writer.hpp"

namespace coastwheel::linux_platform {

namespace {

// Widened to 64 bits before multiplying, so the seconds cannot overflow a 32-bit type: 12 s and
// 345 us give 12000345.
std::int64_t microsecondsOf(const ::input_event& event) {
    return static_cast<std::int64_t>(event.input_event_sec) * 1'000'000 + static_cast<std::int64_t>(event.input_event_usec);
}

/// Whether a device that can type keeps this event in its recording.
bool keptFromTypingDevice(const ::input_event& event) {
    switch (event.type) {
    case EV_KEY: return !isKeyboardKey(event.code);
    // A key's scan code, its repeats and the lock keys' lights tell what was typed as well.
    case EV_MSC: return event.code != MSC_SCAN;
    case EV_REP:
    case EV_LED: return false;
    default: return true;
    }
}

}  // namespace

int createRecordFile(const std::filesystem::path& path, bool overwrite) {
    // With O_EXCL an existing name fails with EEXIST in the same step that would create it, and so
    // does a symbolic link. O_NOFOLLOW is what refuses a link when overwriting, where O_EXCL is
    // absent.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        // Kept at once, since building the message may change errno.
        const int error = errno;
        if (error == EEXIST)
            throw RecordFileError(path.string() + " exists already; give another file, or add --overwrite to replace it");
        if (error == ELOOP)
            throw RecordFileError(path.string() + " is a symbolic link; a recording is written only to a file of its own name");
        throw RecordFileError(path.string() + " cannot be created (" + std::strerror(error) +
                              "); give a file in a folder you can write to");
    }
    struct stat status {};
    // Checked on the open descriptor rather than the path, so the answer is about the very file
    // that will be written.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw RecordFileError(path.string() + " is not a regular file; give the name of a file to write the recording to");
    }
    // An overwritten file keeps its old mode otherwise.
    if (::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        throw RecordFileError(path.string() + " cannot be made private to you (" + std::strerror(error) + ")");
    }
    return fd;
}

std::filesystem::path recordFilePath(const std::filesystem::path& first, std::size_t n) {
    if (n <= 1) return first;
    std::filesystem::path path = first;
    // Only the last extension is split off and the folder stays: "logs/run.a.evemu" with n = 3
    // becomes "logs/run.a-3.evemu".
    path.replace_filename(first.stem().string() + "-" + std::to_string(n) + first.extension().string());
    return path;
}

// Takes over firstFile: from here on the recorder closes it, or passes it to the first device's
// recording.
TakenDeviceRecorder::TakenDeviceRecorder(std::filesystem::path first, int firstFile, bool overwrite,
                                         std::function<void(const std::string&)> say)
    : first_(std::move(first)), firstFile_(firstFile), overwrite_(overwrite), say_(std::move(say)) {}

TakenDeviceRecorder::~TakenDeviceRecorder() {
    std::lock_guard lock(mutex_);
    for (auto& [id, recording] : recordings_) {
        if (recording.fd >= 0) ::close(recording.fd);
    }
    if (firstFile_ >= 0) ::close(firstFile_);
}

void TakenDeviceRecorder::taken(std::uint64_t id, const std::string& node, const DeviceDescription& description) {
    std::lock_guard lock(mutex_);
    // An id is recorded once; its entry outlives released(), so the same id does not start a
    // second file.
    if (finished_ || recordings_.contains(id)) return;
    Recording recording;
    // The number is used up even when the file cannot be made: if the second device fails, the
    // third still goes to "-3".
    recording.path = recordFilePath(first_, ++files_);
    recording.keyboardKeys = hasKeyboardKeys(description);
    const std::string device = "\"" + description.name + "\" (" + node + ")";
    if (firstFile_ >= 0) {
        // Setting firstFile_ to -1 moves ownership to the recording and tells finish() that a
        // device was taken.
        recording.fd = std::exchange(firstFile_, -1);
    } else {
        try {
            recording.fd = createRecordFile(recording.path, overwrite_);
        } catch (const RecordFileError& error) {
            if (say_) say_(device + " is not recorded: " + error.what());
            return;
        }
    }
    if (say_) {
        say_("recording " + device + " to " + recording.path.string() +
             (recording.keyboardKeys ? " (its keys are left out)" : ""));
    }
    // Stored before the description is written, so that a failed write marks the stored entry
    // closed and frame() then skips the device.
    auto& kept = recordings_.emplace(id, std::move(recording)).first->second;
    writeAll(kept, evemuDescriptionText(description));
}

void TakenDeviceRecorder::frame(std::uint64_t id, std::span<const ::input_event> frame) {
    const auto it = recordings_.find(id);
    // The descriptor is -1 after a failed write or a release.
    if (it == recordings_.end() || it->second.fd < 0 || frame.empty()) return;
    Recording& recording = it->second;
    const auto kept = [&recording](const ::input_event& event) {
        return !recording.keyboardKeys || keptFromTypingDevice(event);
    };
    // A frame that held only keys is not written at all: not even that a key was struck.
    bool any = false;
    // EV_SYN does not count, because the report that closes a frame would otherwise make every
    // frame worth writing.
    for (const ::input_event& event : frame) any = any || (event.type != EV_SYN && kept(event));
    if (!any) return;
    // Set by the first frame that is written, for whichever device, and never changed after. With
    // an origin of 5000000, an event at 5016000 is written at 16000 in any of the files.
    if (!origin_) origin_ = microsecondsOf(frame.front());
    lines_.clear();
    for (const ::input_event& event : frame) {
        if (kept(event)) appendEvemuEvent(lines_, microsecondsOf(event) - *origin_, event.type, event.code, event.value);
    }
    writeAll(recording, lines_);
}

bool TakenDeviceRecorder::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    // The descriptor has gone to a device, so the file holds a recording and must stay.
    if (firstFile_ < 0) return true;
    ::close(std::exchange(firstFile_, -1));
    std::error_code ignored;
    std::filesystem::remove(first_, ignored);
    return false;
}

void TakenDeviceRecorder::released(std::uint64_t id) {
    const auto it = recordings_.find(id);
    if (it == recordings_.end()) return;
    if (it->second.fd >= 0) ::close(it->second.fd);
    // The entry stays with -1, which keeps the destructor from closing a descriptor number that
    // may since belong to another file.
    it->second.fd = -1;
}

bool TakenDeviceRecorder::writeAll(Recording& recording, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(recording.fd, text.data() + written, text.size() - written);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so a full disk is reported in its place.
            const int error = n < 0 ? errno : ENOSPC;
            if (say_) say_("writing " + recording.path.string() + " failed (" + std::strerror(error) +
                           "), so its device is recorded no further; what was written before stays");
            ::close(recording.fd);
            recording.fd = -1;
            return false;
        }
        // A write may take only part: of 100 bytes with 60 taken, the next round starts at offset
        // 60 with 40 left.
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace coastwheel::linux_platform
