// The floor of bench/run's wheel-only throughput: the least a filter that answers every wheel
// frame can do. It reads as the pass-through does (1024 records at most, whole records kept
// across reads), turns every wheel code's value round, as inverted scrolling would, and writes
// each read's records at once. What --filter spends beyond this per frame is its own work: the
// acceleration, the engine's decision on the event, and the encoding of the answer.

#include <linux/input.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "bench/write_all.hpp"

namespace {

bool isWheelCode(const input_event& record) {
    return record.type == EV_REL && (record.code == REL_WHEEL || record.code == REL_WHEEL_HI_RES ||
                                     record.code == REL_HWHEEL || record.code == REL_HWHEEL_HI_RES);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    std::array<input_event, 1024> records;
    auto* const bytes = reinterpret_cast<char*>(records.data());
    std::size_t kept = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, bytes + kept, sizeof(records) - kept);
        if (got < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (got == 0) return kept == 0 ? 0 : 1;
        const std::size_t have = kept + static_cast<std::size_t>(got);
        const std::size_t whole = have / sizeof(input_event);
        for (std::size_t i = 0; i < whole; ++i)
            if (isWheelCode(records[i])) records[i].value = -records[i].value;
        if (!coastwheel::bench::writeAll(STDOUT_FILENO, bytes, whole * sizeof(input_event))) return 1;
        kept = have - whole * sizeof(input_event);
        std::memmove(bytes, bytes + whole * sizeof(input_event), kept);
    }
}
