// The guest side of bench/kernel_latency: one uinput mouse, a command that grabs it and
// mirrors it, and the time from writing each frame on the mouse to reading it on the mirror.
//
//   mirror_latency SAMPLES SPACING_US [--wheel] -- CMD...
//
// The mouse is "bench mouse 1"; the mirror is the other device of that name that appears after
// the command starts (Coastwheel's, or the one `uinput -d` makes). Each sample is one motion
// frame (REL_X, +1 and -1 in turns), which every mirroring program passes on as it is, so that
// exactly one frame comes back for each one written; the next is written SPACING_US after the
// last came back. With --wheel each sample is one detent of the hi-res wheel (REL_WHEEL_HI_RES
// 120 and REL_WHEEL 1), which goes through Coastwheel's engine: run it without momentum and with
// samples further apart than its 16 ms merging, so that each frame is answered alone. CMD may be a shell command line (one word given to sh -c) for a pipeline.
// Results are key=value lines: the latency's p50, p99 and maximum in µs and the count of
// samples above 1 ms and above 5 ms.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/kernel_test_support.hpp"
#include "tests/kernel/uinput_device.hpp"

extern char** environ;

namespace {

using coastwheel::kernel_test::Fd;
using coastwheel::kernel_test::UinputDevice;
using namespace std::chrono_literals;

/// The event node of a device named `name` other than `source`, waiting up to `patience`.
std::string otherNodeNamed(const std::string& name, const std::string& source, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    do {
        DIR* d = ::opendir("/sys/class/input");
        std::string found;
        while (d != nullptr && found.empty()) {
            const dirent* entry = ::readdir(d);
            if (entry == nullptr) break;
            if (std::strncmp(entry->d_name, "input", 5) != 0) continue;
            const std::string dir = std::string("/sys/class/input/") + entry->d_name;
            if (coastwheel::kernel_test::firstLineOf(dir + "/name") != name) continue;
            const std::string node = UinputDevice::eventNodeIn(dir);
            if (!node.empty() && node != source) found = node;
        }
        if (d != nullptr) ::closedir(d);
        if (!found.empty()) return found;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const bool wheel = argc > 3 && std::strcmp(argv[3], "--wheel") == 0;
    if (wheel) {
        argv[3] = argv[2];
        argv[2] = argv[1];
        ++argv;
        --argc;
    }
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: mirror_latency SAMPLES SPACING_US [--wheel] -- CMD...\n");
        return 2;
    }
    const long samples = std::atol(argv[1]);
    const long spacing = std::atol(argv[2]);
    if (samples < 1 || spacing < 0) {
        std::fprintf(stderr, "mirror_latency: SAMPLES must be positive and SPACING_US not negative\n");
        return 2;
    }
    UinputDevice mouse({"bench mouse 1",
                              {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_REL, REL_X}, {EV_REL, REL_Y},
                               {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
                              {}});
    const char* shell[] = {"/bin/sh", "-c", argv[4], nullptr};
    char** run = argc == 5 && std::strchr(argv[4], ' ') != nullptr ? const_cast<char**>(shell) : argv + 4;
    pid_t pid = -1;
    // A group of its own, so that a pipeline ends whole.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (const int error = ::posix_spawn(&pid, run[0], nullptr, &attributes, run, environ); error != 0) {
        std::fprintf(stderr, "mirror_latency: %s: %s\n", run[0], std::strerror(error));
        return 2;
    }
    const auto stop = [pid] {
        ::kill(-pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    };
    const std::string node = otherNodeNamed("bench mouse 1", mouse.node(), 20s);
    Fd mirror;
    for (int tries = 0; tries < 2000 && !node.empty() && !mirror; ++tries) {
        mirror = Fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!mirror) std::this_thread::sleep_for(1ms);
    }
    if (!mirror) {
        std::fprintf(stderr, "mirror_latency: no mirror of bench mouse 1 after 20 s\n");
        stop();
        return 1;
    }
    // Let the grab land after the mirror appeared.
    std::this_thread::sleep_for(500ms);
    // One untimed frame first: the first one meets every cold path.
    std::vector<long> latencies;
    // Where the slow ones fall in the run (a start-up's work, or spread all through).
    std::string slowAt;
    std::vector<input_event> events(64);
    long lost = 0;
    for (long sample = -1; sample < samples; ++sample) {
        while (::read(mirror.get(), events.data(), events.size() * sizeof(input_event)) > 0) {
        }
        const auto written = std::chrono::steady_clock::now();
        if (wheel) mouse.send({{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}});
        else mouse.send({{EV_REL, REL_X, sample % 2 == 0 ? 1 : -1}});
        bool back = false;
        while (!back) {
            pollfd watched{mirror.get(), POLLIN, 0};
            if (::poll(&watched, 1, 1000) <= 0) break;
            const ssize_t got = ::read(mirror.get(), events.data(), events.size() * sizeof(input_event));
            for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(input_event)); ++i)
                if (events[static_cast<std::size_t>(i)].type == EV_SYN && events[static_cast<std::size_t>(i)].code == SYN_REPORT)
                    back = true;
        }
        const long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - written).count();
        if (!back) ++lost;
        else if (sample >= 0) latencies.push_back(us);
        if (back && sample >= 0 && us > 5000) slowAt += (slowAt.empty() ? "" : ",") + std::to_string(sample);
        std::this_thread::sleep_for(std::chrono::microseconds(spacing));
    }
    stop();
    if (latencies.empty()) {
        std::fprintf(stderr, "mirror_latency: no frame came back\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * static_cast<double>(latencies.size())))]; };
    const auto above = [&](long us) { return std::count_if(latencies.begin(), latencies.end(), [us](long v) { return v > us; }); };
    std::printf("samples=%zu\nlost=%ld\nlatency_us_p50=%ld\nlatency_us_p99=%ld\nlatency_us_max=%ld\nabove_1ms=%ld\nabove_5ms=%ld\nslow_samples=%s\n",
                latencies.size(), lost, at(0.5), at(0.99), latencies.back(), static_cast<long>(above(1000)),
                static_cast<long>(above(5000)), slowAt.c_str());
    return lost == 0 ? 0 : 1;
}
