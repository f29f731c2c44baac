// The guest side of bench/kernel_scaling: N uinput mice, a tap command that grabs them, frames
// at a steady rate on every mouse, and the CPU the command's threads took per frame.
//
//   mice_driver MICE RATE SECONDS MIRROR_PHYS -- CMD...
//
// The mice are named "bench mouse 1".."bench mouse N". The command counts as ready once a
// device named "bench mouse I" whose phys starts with MIRROR_PHYS (its mirror) exists for every
// mouse. Every frame alternates
// one detent of the hi-res wheel and a motion, on every mouse in turn, RATE frames per second per
// mouse. The mirrors are read back (their SYN_REPORTs counted) so that the command is seen to
// have done the work (Coastwheel merges hi-res wheel frames closer than 16 ms into one, so
// its count can be lower than the frames written). Results are printed as key=value lines.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/process_cpu.hpp"
#include "bench/steady_pace.hpp"
#include "tests/kernel/kernel_test_support.hpp"
#include "tests/kernel/uinput_device.hpp"

extern char** environ;

namespace {

using coastwheel::bench::cpuNanoseconds;
using coastwheel::bench::SteadyPace;
using coastwheel::kernel_test::Fd;
using coastwheel::kernel_test::UinputDevice;
using namespace std::chrono_literals;

const UinputDevice::Shape mouseShape(int index) {
    return {"bench mouse " + std::to_string(index),
            {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_KEY, BTN_MIDDLE}, {EV_REL, REL_X}, {EV_REL, REL_Y},
             {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
            {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
        std::fprintf(stderr, "usage: mice_driver MICE RATE SECONDS MIRROR_PHYS -- CMD...\n");
        return 2;
    }
    const int mice = std::atoi(argv[1]);
    const long rate = std::atol(argv[2]);
    const long seconds = std::atol(argv[3]);
    const std::string mirrorPhys = argv[4];
    if (mice < 1 || rate < 1 || seconds < 1) {
        std::fprintf(stderr, "mice_driver: MICE, RATE and SECONDS must be positive\n");
        return 2;
    }
    std::vector<std::unique_ptr<UinputDevice>> devices;
    for (int i = 1; i <= mice; ++i) devices.push_back(std::make_unique<UinputDevice>(mouseShape(i)));

    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, argv[6], nullptr, nullptr, argv + 6, environ); error != 0) {
        std::fprintf(stderr, "mice_driver: %s: %s\n", argv[6], std::strerror(error));
        return 2;
    }
    std::vector<Fd> mirrors;
    for (int i = 1; i <= mice; ++i) {
        const std::string node = coastwheel::kernel_test::nodeOfDevice(mouseShape(i).name, mirrorPhys, 20s);
        if (node.empty()) {
            std::fprintf(stderr, "mice_driver: no mirror of %s after 20 s\n", mouseShape(i).name.c_str());
            ::kill(pid, SIGKILL);
            return 1;
        }
        // The node under /dev may come a moment after sysfs shows the device.
        Fd mirror;
        for (int tries = 0; tries < 2000 && !mirror; ++tries) {
            mirror = Fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!mirror) std::this_thread::sleep_for(1ms);
        }
        if (!mirror) {
            std::fprintf(stderr, "mice_driver: %s: %s\n", node.c_str(), std::strerror(errno));
            ::kill(pid, SIGKILL);
            return 1;
        }
        mirrors.push_back(std::move(mirror));
    }
    // Let every grab land after its mirror appeared.
    std::this_thread::sleep_for(500ms);

    std::atomic<bool> feeding{true};
    long mirrored = 0;
    std::thread reader([&] {
        std::vector<pollfd> watched;
        for (const Fd& mirror : mirrors) watched.push_back({mirror.get(), POLLIN, 0});
        std::vector<input_event> events(256);
        // Until the feed is over and the mirrors have been quiet for a moment.
        for (;;) {
            const int ready = ::poll(watched.data(), watched.size(), 300);
            if (ready <= 0) {
                if (!feeding) return;
                continue;
            }
            for (const pollfd& one : watched) {
                if ((one.revents & POLLIN) == 0) continue;
                const ssize_t got = ::read(one.fd, events.data(), events.size() * sizeof(input_event));
                for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(input_event)); ++i)
                    if (events[static_cast<std::size_t>(i)].type == EV_SYN && events[static_cast<std::size_t>(i)].code == SYN_REPORT)
                        ++mirrored;
            }
        }
    });

    const long ticks = rate * seconds;
    const long long before = cpuNanoseconds(pid);
    SteadyPace pace(rate);
    const auto start = std::chrono::steady_clock::now();
    for (long tick = 0; tick < ticks; ++tick) {
        for (auto& device : devices) {
            if (tick % 2 == 0) device->send({{EV_REL, REL_WHEEL_HI_RES, 120}, {EV_REL, REL_WHEEL, 1}});
            else device->send({{EV_REL, REL_X, 3}, {EV_REL, REL_Y, -1}});
        }
        pace.waitForNext();
    }
    // What the command still had queued is part of the frames' cost.
    std::this_thread::sleep_for(100ms);
    const long long spent = cpuNanoseconds(pid) - before;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    feeding = false;
    reader.join();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const long frames = ticks * mice;
    std::printf("mice=%d\nrate_per_mouse=%ld\nframes=%ld\nmirrored_frames=%ld\nachieved_rate=%.0f\ncpu_ns=%lld\n"
                "cpu_us_per_frame=%.3f\n",
                mice, rate, frames, mirrored, static_cast<double>(frames) / elapsed, spent,
                static_cast<double>(spent) / 1000.0 / static_cast<double>(frames));
    // A tap that passed nothing on did not do the work being measured. (Coastwheel merges hi-res
    // wheel frames closer than 16 ms, so its mirrors may carry fewer frames than were written.)
    return mirrored > 0 ? 0 : 1;
}
