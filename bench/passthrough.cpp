// The baseline of bench/run: copies raw input_event records from stdin to stdout and does
// nothing else, reading what is there and writing it at once, as a filter in a pipeline must.

#include <linux/input.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "bench/write_all.hpp"

namespace {

}  // namespace

int main() {
    // A pipe's worth: one read takes whatever the writer has queued.
    std::array<char, 1024 * sizeof(input_event)> buffer;
    std::size_t kept = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data() + kept, buffer.size() - kept);
        if (got < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (got == 0) return kept == 0 ? 0 : 1;
        const std::size_t have = kept + static_cast<std::size_t>(got);
        const std::size_t whole = have - have % sizeof(input_event);
        if (!coastwheel::bench::writeAll(STDOUT_FILENO, buffer.data(), whole)) return 1;
        kept = have - whole;
        std::memmove(buffer.data(), buffer.data() + whole, kept);
    }
}
