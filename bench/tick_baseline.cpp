// The tick baseline of bench/run: the least a filter can do to post momentum frames on time.
// It copies stdin to stdout; 50 ms after the last wheel frame it writes 30 frames of its own,
// 25 ms apart on a grid of absolute CLOCK_MONOTONIC deadlines (one timerfd, poll), each stamped
// with CLOCK_REALTIME as --filter stamps its posts. Default timer slack and scheduling. At the
// end of input a running momentum finishes, then it exits.

#include <linux/input.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bench/write_all.hpp"

namespace {

constexpr std::int64_t kEndOfBurstNs = 50'000'000;
constexpr std::int64_t kTickNs = 25'000'000;
constexpr int kTicks = 30;

std::int64_t monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void arm(int timer, std::int64_t atNs) {
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(atNs / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(atNs % 1'000'000'000);
    ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &spec, nullptr);
}

bool postFrame() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::array<input_event, 2> frame{};
    for (input_event& record : frame) {
        record.input_event_sec = now.tv_sec;
        record.input_event_usec = static_cast<decltype(record.input_event_usec)>(now.tv_nsec / 1000);
    }
    frame[0].type = EV_REL;
    frame[0].code = REL_WHEEL_HI_RES;
    frame[0].value = 12;
    frame[1].type = EV_SYN;
    frame[1].code = SYN_REPORT;
    return coastwheel::bench::writeAll(STDOUT_FILENO, frame.data(), sizeof frame);
}

}  // namespace

int main() {
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0) return 1;
    std::array<input_event, 1024> buffer{};
    std::size_t kept = 0;
    bool inputOpen = true;
    std::int64_t deadline = -1;  // the next timer deadline, or -1
    int ticksLeft = 0;           // 0: the deadline is an end of burst
    while (inputOpen || deadline >= 0) {
        std::array<pollfd, 2> fds{{{inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {timer, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[0].revents != 0) {
            auto* bytes = reinterpret_cast<char*>(buffer.data());
            const ssize_t got = ::read(STDIN_FILENO, bytes + kept, sizeof buffer - kept);
            if (got < 0 && errno != EINTR) return 1;
            if (got == 0) inputOpen = false;
            if (got > 0) {
                const std::size_t have = kept + static_cast<std::size_t>(got);
                const std::size_t whole = have / sizeof(input_event);
                bool wheel = false;
                for (std::size_t i = 0; i < whole; ++i)
                    wheel = wheel || (buffer[i].type == EV_REL && buffer[i].code == REL_WHEEL_HI_RES);
                if (!coastwheel::bench::writeAll(STDOUT_FILENO, buffer.data(), whole * sizeof(input_event))) return 1;
                kept = have - whole * sizeof(input_event);
                std::memmove(bytes, bytes + whole * sizeof(input_event), kept);
                if (wheel) {
                    // Input stops a running momentum, and a new end of burst starts.
                    ticksLeft = 0;
                    deadline = monotonicNs() + kEndOfBurstNs;
                    arm(timer, deadline);
                }
            }
        }
        if (fds[1].revents != 0) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t got = ::read(timer, &expirations, sizeof expirations);
            if (deadline < 0 || monotonicNs() < deadline) continue;
            if (ticksLeft == 0) {
                ticksLeft = kTicks;
            } else {
                if (!postFrame()) return 1;
                --ticksLeft;
            }
            if (ticksLeft == 0) {
                deadline = -1;
                continue;
            }
            deadline += kTickNs;
            arm(timer, deadline);
        }
    }
    return 0;
}
