#pragma once
// The benchmark programs' one way to write a buffer whole: a pipe may take less than asked.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace coastwheel::bench {

/// Writes every byte to `fd`, retrying after EINTR; false when a write fails.
inline bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace coastwheel::bench
