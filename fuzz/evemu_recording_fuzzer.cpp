// Arbitrary text as an evemu recording: the loader either gives a recording or says why not.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/input/evemu_recording.hpp"

namespace {

/// One in-memory file for the whole run; the loader opens it by its /proc path.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("recording.evemu", 0)) {
        if (fd_ < 0) coastwheel::fuzz::violated("memfd_create failed");
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string write(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) coastwheel::fuzz::violated("ftruncate failed");
        std::size_t written = 0;
        while (written < size) {
            const ssize_t now = pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
            if (now <= 0) coastwheel::fuzz::violated("pwrite failed");
            written += static_cast<std::size_t>(now);
        }
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace coastwheel::linux_platform;
    static MemoryFile file;
    const std::string path = file.write(data, size);
    try {
        const EvemuRecording recording = loadEvemuRecording(path);
        (void)classifyDevice(recording.device);
        for (const RecordedEvent& event : recording.events) COASTWHEEL_FUZZ_CHECK(event.timeMicroseconds >= 0);
    } catch (const RecordingError& error) {
        // The message names the file it is about.
        COASTWHEEL_FUZZ_CHECK(std::string(error.what()).starts_with(path));
    }
    return 0;
}
