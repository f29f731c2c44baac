// The whole-path driver of bench/run: runs a filter command (coastwheel --filter, the
// pass-through, caps2esc) between two pipes and measures it from outside.
//
//   filter_driver throughput FRAMES [--wheel-only] -- CMD...
//                                               frames/s until every frame has come back (timed from
//                                               the echo of one warm-up frame), and VmHWM
//   filter_driver latency FRAMES GAP_US [--wheel-only] -- CMD...
//                                               write-to-read time of each frame, one at a time
//                                               (wheel frames only with --wheel-only)
//   filter_driver ticks MOMENTA [--reader-fifo] -- CMD...
//                                               intervals of momentum frames, as read; with
//                                               --reader-fifo the reading thread runs SCHED_FIFO at
//                                               the lowest priority, as a compositor's input thread
//                                               may, while CMD keeps its default scheduling
//   filter_driver idle SECONDS -- CMD...         context switches of all threads once momentum ended
//   filter_driver cpu RATE FRAMES -- CMD...      CPU time of all the command's threads per frame, with
//                                               frames written at RATE per second (a mouse's report rate)
//
// Streams alternate a wheel frame (REL_WHEEL_HI_RES 120, REL_WHEEL 1) and a motion frame
// (REL_X, REL_Y), each ended by SYN_REPORT. Results are printed as key=value lines.

#include <linux/input.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/process_cpu.hpp"
#include "bench/steady_pace.hpp"
#include "bench/write_all.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using coastwheel::bench::cpuNanoseconds;
using coastwheel::bench::SteadyPace;

input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value, std::int64_t usec) {
    input_event event{};
    event.input_event_sec = static_cast<decltype(event.input_event_sec)>(usec / 1'000'000);
    event.input_event_usec = static_cast<decltype(event.input_event_usec)>(usec % 1'000'000);
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

void appendWheel(std::vector<input_event>& out, std::int32_t detents, std::int64_t usec) {
    out.push_back(record(EV_REL, REL_WHEEL_HI_RES, 120 * detents, usec));
    out.push_back(record(EV_REL, REL_WHEEL, detents, usec));
    out.push_back(record(EV_SYN, SYN_REPORT, 0, usec));
}

void appendMotion(std::vector<input_event>& out, std::int64_t usec) {
    out.push_back(record(EV_REL, REL_X, 3, usec));
    out.push_back(record(EV_REL, REL_Y, -1, usec));
    out.push_back(record(EV_SYN, SYN_REPORT, 0, usec));
}

struct Child {
    pid_t pid = -1;
    int in = -1;   // we write its stdin
    int out = -1;  // we read its stdout
};

Child spawn(char** argv) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::close(toChild[0]);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::close(fromChild[1]);
        ::execvp(argv[0], argv);
        std::perror(argv[0]);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    return {pid, toChild[1], fromChild[0]};
}

/// The stream to the filter is written whole, or the run is over.
void writeAll(int fd, const void* data, std::size_t size) {
    if (!coastwheel::bench::writeAll(fd, data, size)) {
        std::perror("write");
        std::exit(2);
    }
}

/// Reads what the child wrote and counts whole SYN_REPORT records.
class ReportCounter {
public:
    explicit ReportCounter(int fd) : fd_(fd) {}
    /// Waits at most timeoutMs (-1: forever); returns the reports that completed, or -1 at end of file.
    /// The reports' own timestamps (µs) go to `stamps` when given; the time the read returned goes
    /// to `readAt`, taken before any parsing so the reader's own work is not in it.
    long readSome(int timeoutMs, std::vector<std::int64_t>* stamps = nullptr, Clock::time_point* readAt = nullptr) {
        pollfd readable{fd_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, timeoutMs);
        if (ready <= 0) return 0;
        const ssize_t got = ::read(fd_, buffer_.data() + kept_, buffer_.size() - kept_);
        if (readAt != nullptr) *readAt = Clock::now();
        if (got <= 0) return -1;
        const std::size_t have = kept_ + static_cast<std::size_t>(got);
        const std::size_t whole = have / sizeof(input_event);
        long reports = 0;
        for (std::size_t i = 0; i < whole; ++i) {
            input_event event;
            std::memcpy(&event, buffer_.data() + i * sizeof(input_event), sizeof event);
            if (event.type != EV_SYN || event.code != SYN_REPORT) continue;
            ++reports;
            if (stamps != nullptr)
                stamps->push_back(static_cast<std::int64_t>(event.input_event_sec) * 1'000'000 + event.input_event_usec);
        }
        kept_ = have - whole * sizeof(input_event);
        std::memmove(buffer_.data(), buffer_.data() + whole * sizeof(input_event), kept_);
        return reports;
    }

private:
    int fd_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::size_t kept_ = 0;
};

long statusField(const std::filesystem::path& status, const std::string& name) {
    std::ifstream file(status);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

/// Voluntary plus involuntary context switches of every thread of the process, and the thread count.
std::pair<long, long> contextSwitches(pid_t pid) {
    long total = 0;
    long threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        total += statusField(task.path() / "status", "voluntary_ctxt_switches") +
                 statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
        ++threads;
    }
    return {total, threads};
}

long vmHwmKb(pid_t pid) { return statusField("/proc/" + std::to_string(pid) + "/status", "VmHWM"); }

/// Ends the child's input, reads what is left (a momentum finishing) and reaps it.
int finish(Child& child) {
    ::close(child.in);
    ReportCounter rest(child.out);
    while (rest.readSome(-1) >= 0) {
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

void printStats(const char* prefix, const std::vector<double>& values) {
    std::printf("%s_count=%zu\n%s_p50=%.1f\n%s_p99=%.1f\n%s_max=%.1f\n", prefix, values.size(), prefix,
                percentile(values, 50), prefix, percentile(values, 99), prefix,
                values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

void sleepMicroseconds(long usec) {
    timespec pause{usec / 1'000'000, (usec % 1'000'000) * 1000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

/// Writes one motion frame and waits for its echo, so that what is timed next runs in a command
/// that is up. False when the command ended first.
bool warmedUp(const Child& child, ReportCounter& counter) {
    std::vector<input_event> frame;
    appendMotion(frame, 0);
    writeAll(child.in, frame.data(), frame.size() * sizeof(input_event));
    for (long got = 0; got == 0;) {
        got = counter.readSome(-1);
        if (got < 0) return false;
    }
    return true;
}

int throughput(long frames, bool wheelOnly, char** argv) {
    std::vector<input_event> stream;
    stream.reserve(static_cast<std::size_t>(frames) * 3);
    for (long i = 0; i < frames; ++i) {
        if (wheelOnly || i % 2 == 0) appendWheel(stream, 1, i * 1000);
        else appendMotion(stream, i * 1000);
    }
    Child child = spawn(argv);
    ReportCounter counter(child.out);
    // One motion frame first, timed out of the figure: the clock runs from a filter that is up,
    // so start-up (measured on its own) does not count as throughput.
    if (!warmedUp(child, counter)) return 1;
    const auto start = Clock::now();
    std::thread writer([&] { writeAll(child.in, stream.data(), stream.size() * sizeof(input_event)); });
    long seen = 0;
    while (seen < frames) {
        const long got = counter.readSome(-1);
        if (got < 0) break;
        seen += got;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    const long hwm = vmHwmKb(child.pid);
    const int status = finish(child);
    std::printf("frames=%ld\nseconds=%.4f\nframes_per_s=%.0f\nvmhwm_kb=%ld\nexit=%d\n", seen, seconds,
                static_cast<double>(seen) / seconds, hwm, status);
    return seen == frames ? 0 : 1;
}

int latency(long frames, long gapUs, bool wheelOnly, char** argv) {
    Child child = spawn(argv);
    ReportCounter counter(child.out);
    // One frame first, untimed: otherwise the first figure is the command's start-up (exec,
    // loading, settings), which made the maximum.
    if (!warmedUp(child, counter)) return 1;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        std::vector<input_event> frame;
        if (wheelOnly || i % 2 == 0) appendWheel(frame, 1, i * 1000);
        else appendMotion(frame, i * 1000);
        const auto start = Clock::now();
        writeAll(child.in, frame.data(), frame.size() * sizeof(input_event));
        long got = 0;
        while (got == 0) got = counter.readSome(-1);
        if (got < 0) break;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        sleepMicroseconds(gapUs);
    }
    printStats("latency_us", micros);
    std::printf("exit=%d\n", finish(child));
    return 0;
}

/// A flick of five frames 5 ms apart; returns once each has come back. Each frame carries the
/// time it is written at, as a device's would: the wheel's speed, and so its acceleration, is
/// worked out from the frames' times, and frames of one instant would be the fastest flick there is.
void flick(Child& child, ReportCounter& counter, std::int32_t detents) {
    for (int i = 0; i < 5; ++i) {
        std::vector<input_event> frame;
        appendWheel(frame, detents, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
        writeAll(child.in, frame.data(), frame.size() * sizeof(input_event));
        long got = 0;
        while (got == 0) got = counter.readSome(-1);
        sleepMicroseconds(5000);
    }
}

/// Read times of the frames that follow, until none came for quietMs. Frames that came in one
/// read share its time.
std::vector<Clock::time_point> momentumFrames(ReportCounter& counter, int quietMs,
                                              std::vector<std::int64_t>* stamps = nullptr) {
    std::vector<Clock::time_point> times;
    for (;;) {
        Clock::time_point readAt;
        const long got = counter.readSome(quietMs, stamps, &readAt);
        if (got <= 0) return times;
        times.insert(times.end(), static_cast<std::size_t>(got), readAt);
    }
}

std::string policyName(int policy) {
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_OTHER: return "other";
    case SCHED_FIFO: return "fifo";
    case SCHED_RR: return "rr";
    case SCHED_BATCH: return "batch";
    case SCHED_IDLE: return "idle";
#ifdef SCHED_DEADLINE
    case SCHED_DEADLINE: return "deadline";
#endif
    default: return "policy" + std::to_string(policy);
    }
}

/// Puts the calling thread, the only one that reads in ticks mode, under SCHED_FIFO at the lowest
/// priority. Reset on fork, so the command forked after it starts with the default policy.
/// A reader left at normal priority would measure something else: without the privilege, the run ends.
void becomeFifoReader() {
    sched_param param{};
    param.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
        const int error = errno;
        std::fprintf(stderr,
                     "filter_driver: --reader-fifo: cannot run the reader under SCHED_FIFO priority %d: %s%s\n",
                     param.sched_priority, std::strerror(error),
                     error == EPERM ? " (needs CAP_SYS_NICE or an RLIMIT_RTPRIO of at least that priority)" : "");
        std::exit(3);
    }
}

/// The policies of every thread of the process, each named once, in thread order ("other", "other,fifo").
std::string threadPolicies(pid_t pid) {
    std::vector<std::string> names;
    std::error_code gone;  // the process has ended: no policy to name
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        const int policy = ::sched_getscheduler(static_cast<pid_t>(std::stol(task.path().filename().string())));
        if (policy < 0) continue;  // the thread has ended
        const std::string name = policyName(policy);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined.empty() ? "none" : joined;
}

int ticks(long momenta, bool fifoReader, char** argv) {
    if (fifoReader) becomeFifoReader();
    sched_param readerParam{};
    ::sched_getparam(0, &readerParam);
    const std::string readerPolicy = policyName(::sched_getscheduler(0));
    Child child = spawn(argv);
    ReportCounter counter(child.out);
    std::vector<double> deviation;
    std::vector<double> stampDeviation;
    long frames = 0;
    for (long m = 0; m < momenta; ++m) {
        flick(child, counter, m % 2 == 0 ? 3 : -3);
        std::vector<std::int64_t> stamps;
        const auto times = momentumFrames(counter, 300, &stamps);
        frames += static_cast<long>(times.size());
        // The filter's own CLOCK_REALTIME stamp of each post: its timer, without the pipe and the reader.
        for (std::size_t i = 1; i < stamps.size(); ++i)
            stampDeviation.push_back(std::fabs(static_cast<double>(stamps[i] - stamps[i - 1]) - 25000.0));
        for (std::size_t i = 1; i < times.size(); ++i)
            deviation.push_back(
                std::fabs(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count() - 25000.0));
    }
    // Taken while the command still runs, every thread of it started.
    const std::string childPolicy = threadPolicies(child.pid);
    std::printf("reader_policy=%s\nreader_priority=%d\nchild_policy=%s\n", readerPolicy.c_str(),
                readerParam.sched_priority, childPolicy.c_str());
    std::printf("momentum_frames=%ld\n", frames);
    printStats("tick_deviation_us", deviation);
    printStats("stamp_deviation_us", stampDeviation);
    std::printf("exit=%d\n", finish(child));
    if (fifoReader && childPolicy != "other") {
        std::fprintf(stderr, "filter_driver: --reader-fifo: the command ran under %s, not the default policy\n",
                     childPolicy.c_str());
        return 1;
    }
    return 0;
}

/// Frames at a steady rate, each written at its own deadline (absolute, so sleeping late does not
/// drift the rate), read back by a second thread. The figure is the command's CPU from the first
/// frame to the echo of the last, divided by the frames: start-up and the momentum after are out.
int cpu(long rate, long frames, char** argv) {
    Child child = spawn(argv);
    ReportCounter counter(child.out);
    if (!warmedUp(child, counter)) return 1;
    const long long before = cpuNanoseconds(child.pid);
    std::thread reader([&] {
        for (long seen = 0; seen < frames;) {
            const long got = counter.readSome(-1);
            if (got < 0) return;
            seen += got;
        }
    });
    SteadyPace pace(rate);
    const long periodNs = pace.periodNanoseconds();
    const auto start = Clock::now();
    for (long i = 0; i < frames; ++i) {
        std::vector<input_event> frame;
        if (i % 2 == 0) appendWheel(frame, 1, i * periodNs / 1000);
        else appendMotion(frame, i * periodNs / 1000);
        writeAll(child.in, frame.data(), frame.size() * sizeof(input_event));
        pace.waitForNext();
    }
    reader.join();
    const long long spent = cpuNanoseconds(child.pid) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("frames=%ld\nrate=%ld\nachieved_rate=%.0f\ncpu_ns=%lld\ncpu_us_per_frame=%.3f\nexit=%d\n", frames, rate,
                static_cast<double>(frames) / seconds, spent, static_cast<double>(spent) / 1000.0 / static_cast<double>(frames),
                finish(child));
    return 0;
}

int idle(long seconds, char** argv) {
    Child child = spawn(argv);
    ReportCounter counter(child.out);
    flick(child, counter, 3);
    const auto momentum = momentumFrames(counter, 500);
    const auto [before, threads] = contextSwitches(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = contextSwitches(child.pid);
    std::printf("momentum_frames=%zu\nthreads=%ld\nidle_seconds=%ld\nidle_context_switches=%ld\nexit=%d\n",
                momentum.size(), threads, seconds, after.first - before, finish(child));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int dashes = 0;
    while (dashes < argc && std::strcmp(argv[dashes], "--") != 0) ++dashes;
    if (argc < 3 || dashes + 1 >= argc) {
        std::fprintf(stderr, "usage: filter_driver throughput|latency|ticks|idle|cpu ARGS -- CMD...\n"
                             "       filter_driver ticks MOMENTA [--reader-fifo] -- CMD...\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argv[1];
    char** command = argv + dashes + 1;
    if (mode == "throughput") {
        const bool wheelOnly = dashes == 4 && std::strcmp(argv[3], "--wheel-only") == 0;
        if (dashes > 4 || (dashes == 4 && !wheelOnly)) {
            std::fprintf(stderr, "filter_driver: throughput: unknown option %s\n", argv[3]);
            return 2;
        }
        return throughput(std::atol(argv[2]), wheelOnly, command);
    }
    if (mode == "latency" && dashes >= 4) {
        const bool wheelOnly = dashes == 5 && std::strcmp(argv[4], "--wheel-only") == 0;
        if (dashes > 5 || (dashes == 5 && !wheelOnly)) {
            std::fprintf(stderr, "filter_driver: latency: unknown option %s\n", argv[4]);
            return 2;
        }
        return latency(std::atol(argv[2]), std::atol(argv[3]), wheelOnly, command);
    }
    if (mode == "ticks") {
        bool fifoReader = false;
        for (int i = 3; i < dashes; ++i) {
            if (std::strcmp(argv[i], "--reader-fifo") != 0) {
                std::fprintf(stderr, "filter_driver: ticks: unknown option %s\n", argv[i]);
                return 2;
            }
            fifoReader = true;
        }
        return ticks(std::atol(argv[2]), fifoReader, command);
    }
    if (mode == "idle") return idle(std::atol(argv[2]), command);
    if (mode == "cpu" && dashes >= 4 && std::atol(argv[2]) > 0) return cpu(std::atol(argv[2]), std::atol(argv[3]), command);
    std::fprintf(stderr, "filter_driver: unknown mode %s\n", mode.c_str());
    return 2;
}
