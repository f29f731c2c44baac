// The baseline of bench/run: copies raw input_event records from stdin to stdout and does
// nothing else, reading what is there and writing it at once, as a filter in a pipeline must.
// With --epoll it waits for its input in epoll_wait before each read, as an event loop does,
// which tells the loop's own cost from the rest of a filter's.

#include <linux/input.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "bench/write_all.hpp"

namespace {

/// Blocks until stdin is readable; false when epoll fails.
bool waitReadable(int epoll) {
    epoll_event ready{};
    for (;;) {
        if (::epoll_wait(epoll, &ready, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool useEpoll = argc == 2 && std::strcmp(argv[1], "--epoll") == 0;
    if (argc > 1 && !useEpoll) {
        std::fprintf(stderr, "usage: %s [--epoll]\n", argv[0]);
        return 2;
    }
    int epoll = -1;
    if (useEpoll) {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event watched{};
        watched.events = EPOLLIN;
        if (epoll < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, STDIN_FILENO, &watched) < 0) {
            std::perror("epoll");
            return 1;
        }
    }
    // 1024 records, as the filter reads: one read takes whatever the writer has queued up to that.
    std::array<char, 1024 * sizeof(input_event)> buffer;
    std::size_t kept = 0;
    for (;;) {
        if (useEpoll && !waitReadable(epoll)) return 1;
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
