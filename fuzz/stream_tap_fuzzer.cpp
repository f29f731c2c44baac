// StreamEventTap, the tap of --filter, on real descriptors and a real EpollRunLoop. The same
// bytes go in three ways: in reads cut where the input says (records split across reads
// included) through a SOCK_SEQPACKET socket, one record per read, and from a regular file (read
// by posting, in reads as large as the tap takes). The three outputs must be byte for byte alike
// and the callback must see the same events in the same order, which holds the one-pass reader
// of whole frames to what the splitter does with the frames an earlier read began. Whatever the
// callback answers (pass, invert, delete, replace, post a tick, disable the tap, enable it again
// after a SYN_DROPPED notice): the callback sees the frames that are events and the notices, no
// more, no fewer; records without scroll codes pass byte for byte and in order (a deleted frame
// of only scroll codes goes with its SYN_REPORT); every wheel code written sits in a frame that
// ends in its own SYN_REPORT and the clicks follow the hi-res units in the order written; once
// the tap is left off the rest is copied as it came; an incomplete last record gives nothing but
// the failure that names it.
//
// Input: pixels per detent (4 bytes), three read sizes, then records, each an answer byte, a kind
// byte and its fields; fewer than 4 bytes left at the end are a part of one more record. The k-th
// scroll event takes the k-th answer byte, the k-th SYN_DROPPED notice the k-th from the end.

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/filter_records.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/kernel_click_count.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/input_filter.hpp"
#include "platform/linux/input/stream_tap.hpp"

namespace {

using namespace coastwheel::linux_platform;
namespace platform = coastwheel::platform;
using namespace coastwheel::fuzz;

/// What one read of the tap takes at most. A SEQPACKET packet longer than the read would be cut
/// short, so no packet is longer.
constexpr std::size_t kTapReadBytes = RecordReader::kCapacity * sizeof(InputRecord);
/// Posted frames are stamped with CLOCK_REALTIME, the input's records with earlier times: that is
/// how the output tells them apart. Their times differ from run to run, so the comparison sets
/// them to this value.
constexpr time_t kPostedFrom = time_t{1} << 30;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool isPosted(const InputRecord& record) { return record.input_event_sec >= kPostedFrom; }
bool sameTime(const InputRecord& a, const InputRecord& b) {
    return a.input_event_sec == b.input_event_sec && a.input_event_usec == b.input_event_usec;
}

/// A record of the input, its seconds kept below kPostedFrom.
InputRecord nextInputRecord(FuzzInput& input, std::int64_t& microseconds) {
    InputRecord record = nextRecord(input, microseconds);
    if (record.input_event_sec >= kPostedFrom) record.input_event_sec %= kPostedFrom;
    return record;
}

/// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {
        if (fd_ < 0) violated("cannot make a descriptor for the tap");
    }
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

timeval realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return timeval{now.tv_sec, static_cast<suseconds_t>(now.tv_nsec / 1000)};
}

bool notBefore(const InputRecord& record, timeval time) {
    return record.input_event_sec != time.tv_sec ? record.input_event_sec > time.tv_sec
                                                 : record.input_event_usec >= time.tv_usec;
}

/// One call of the tap's handler, as it saw it: a scroll, or the notice that the tap stopped.
struct Seen {
    enum class Kind { scroll, notice };
    Kind type{};
    double axis1 = 0.0;
    double axis2 = 0.0;
    platform::Point location;
};

bool same(const Seen& a, const Seen& b) {
    return a.type == b.type && sameBits(a.axis1, b.axis1) && sameBits(a.axis2, b.axis2) &&
           sameBits(a.location.x, b.location.x) && sameBits(a.location.y, b.location.y);
}

// What the callback does with an answer byte; the model of the stream below asks the same.
bool postsTick(std::uint8_t answer) { return (answer & 0xc0) == 0xc0; }
bool deletes(std::uint8_t answer) { return answer % 4 == 2; }
/// For a SYN_DROPPED notice: mostly the tap is taken up again, as the engine does; otherwise the
/// rest passes untouched.
bool takesUpAgain(std::uint8_t answer) { return (answer & 0x30) != 0x30; }

/// The k-th scroll event takes the k-th answer byte, the k-th notice the k-th from the end.
std::uint8_t answerFor(std::span<const std::uint8_t> answers, std::size_t event) {
    return answers.empty() ? 0 : answers[event % answers.size()];
}
std::uint8_t answerForNotice(std::span<const std::uint8_t> answers, std::size_t notice) {
    return answers.empty() ? 0 : answers[answers.size() - 1 - notice % answers.size()];
}

/// The handler's side: its answers come from the input by the index of the event (or of the
/// SYN_DROPPED notice), so every run answers alike however the reads fell.
struct TapUser final : platform::TapHandler {
    StreamEventTap* tap = nullptr;
    std::span<const std::uint8_t> answers;
    std::size_t events = 0;
    std::size_t notices = 0;
    std::vector<Seen> seen;

    void postTick(std::uint8_t answer) {
        tap->post(StreamEventTap::kStreamProxy, {kReplacements[answer % kReplacements.size()], 3.0, 0.0}, {});
    }

    bool onTapStopped(platform::TapStop why) override {
        COASTWHEEL_FUZZ_CHECK(why == platform::TapStop::fellBehind);
        seen.push_back(Seen{Seen::Kind::notice, 0.0, 0.0, {}});
        const std::uint8_t answer = answerForNotice(answers, notices++);
        if (postsTick(answer)) postTick(answer);
        return takesUpAgain(answer);
    }

    void onGesture(const platform::Gesture&) override { COASTWHEEL_FUZZ_CHECK(false); }

    /// The short way takes the answers it can give (a vertical delta passed or inverted, nothing
    /// posted), as onScroll() gives them; the others go the general way.
    bool answerWheel(platform::TapProxy device, platform::Point location, double& vertical) override {
        const std::uint8_t answer = answerFor(answers, events);
        if (postsTick(answer) || answer % 4 > 1) return false;
        const platform::Scroll scroll{device, {vertical, 0.0, 0.0}, location};
        vertical = onScroll(scroll).received(scroll.deltas)->vertical;
        return true;
    }

    platform::ScrollAnswer onScroll(const platform::Scroll& scroll) override {
        COASTWHEEL_FUZZ_CHECK(scroll.device == StreamEventTap::kStreamProxy && scroll.deltas.third == 0.0);
        const double axis1 = scroll.deltas.vertical;
        const double axis2 = scroll.deltas.horizontal;
        seen.push_back(Seen{Seen::Kind::scroll, axis1, axis2, scroll.location});
        const std::uint8_t answer = answerFor(answers, events++);
        if (postsTick(answer)) postTick(answer);
        switch (answer % 4) {
        case 0: return platform::ScrollAnswer::pass();
        case 1: return platform::ScrollAnswer::replace({-axis1, -axis2, 0.0});
        case 2: return platform::ScrollAnswer::drop();
        default:
            return platform::ScrollAnswer::replace({kReplacements[answer / 4 % kReplacements.size()],
                                                    kReplacements[answer / 16 % kReplacements.size()], 0.0});
        }
    }
};

struct TapRun {
    /// Posted frames' times set to kPostedFrom.
    std::vector<InputRecord> output;
    std::vector<Seen> seen;
    std::optional<std::string> failure;
};

/// The whole output the tap wrote to `output` (a memfd).
std::vector<InputRecord> writtenRecords(int output) {
    const off_t size = ::lseek(output, 0, SEEK_END);
    COASTWHEEL_FUZZ_CHECK(size >= 0 && static_cast<std::size_t>(size) % sizeof(InputRecord) == 0);
    std::vector<InputRecord> records(static_cast<std::size_t>(size) / sizeof(InputRecord));
    if (!records.empty()) COASTWHEEL_FUZZ_CHECK(::pread(output, records.data(), static_cast<std::size_t>(size), 0) == size);
    return records;
}

/// Runs a tap over `input` until the input ends; `feed`, when given, writes the input's packets
/// (it is called once before the loop runs and posts itself while it has more).
TapRun runTap(int input, float pixels, std::span<const std::uint8_t> answers, std::function<void()>* feed) {
    Descriptor output(::memfd_create("stream-tap-output", MFD_CLOEXEC));
    // Flat: the checks below compare each frame with its own event.
    StreamEventTap tap(input, output.get(), [pixels] { return WheelSettings{pixels, 0.0f}; });
    TapUser user;
    user.tap = &tap;
    user.answers = answers;
    const timeval before = realTimeNow();
    COASTWHEEL_FUZZ_CHECK(tap.tap(user) != nullptr);
    if (feed != nullptr) (*feed)();
    currentEpollRunLoop().run();
    const timeval after = realTimeNow();
    COASTWHEEL_FUZZ_CHECK(tap.inputEnded());

    TapRun run{writtenRecords(output.get()), std::move(user.seen), tap.failure()};
    // Posted frames are stamped with the time of their post, within the run.
    for (InputRecord& record : run.output) {
        if (!isPosted(record)) continue;
        COASTWHEEL_FUZZ_CHECK(notBefore(record, before));
        COASTWHEEL_FUZZ_CHECK(record.input_event_sec < after.tv_sec ||
                              (record.input_event_sec == after.tv_sec && record.input_event_usec <= after.tv_usec));
        record.input_event_sec = kPostedFrom;
        record.input_event_usec = 0;
    }
    return run;
}

/// The bytes through a SOCK_SEQPACKET socket in packets of the given lengths: each read of the
/// tap takes one packet. The writer never blocks; what does not fit yet is written once the tap
/// has read some.
TapRun runInPackets(std::span<const std::byte> bytes, std::span<const std::size_t> packets, float pixels,
                    std::span<const std::uint8_t> answers) {
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends.data()) != 0)
        violated("cannot make a socket pair");
    Descriptor writer(ends[0]);
    Descriptor reader(ends[1]);
    std::size_t next = 0;
    std::size_t at = 0;
    std::function<void()> feed = [&] {
        while (next < packets.size()) {
            const ssize_t sent = ::send(writer.get(), bytes.data() + at, packets[next], MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                currentEpollRunLoop().post(feed);
                return;
            }
            COASTWHEEL_FUZZ_CHECK(sent == static_cast<ssize_t>(packets[next]));
            at += packets[next++];
        }
        // The end of input: the tap reads the packets left, then end of file.
        writer.close();
    };
    TapRun run = runTap(reader.get(), pixels, answers, &feed);
    COASTWHEEL_FUZZ_CHECK(!writer.open() && at == bytes.size());
    return run;
}

/// The bytes as a regular file, which epoll cannot watch: the tap reads it by posting to itself.
TapRun runFromFile(std::span<const std::byte> bytes, float pixels, std::span<const std::uint8_t> answers) {
    Descriptor file(::memfd_create("stream-tap-input", MFD_CLOEXEC));
    if (!bytes.empty())
        COASTWHEEL_FUZZ_CHECK(::write(file.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    COASTWHEEL_FUZZ_CHECK(::lseek(file.get(), 0, SEEK_SET) == 0);
    return runTap(file.get(), pixels, answers, nullptr);
}

/// Packet lengths that cover `size` bytes, cycling through `cuts` (each at least 1 and at most a
/// read of the tap).
std::vector<std::size_t> packetsOf(std::size_t size, std::span<const std::size_t> cuts) {
    std::vector<std::size_t> packets;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min(cuts[packets.size() % cuts.size()], size - at);
        packets.push_back(length);
        at += length;
    }
    return packets;
}

void checkSameRuns(const TapRun& a, const TapRun& b) {
    COASTWHEEL_FUZZ_CHECK(sameBytes(a.output, b.output));
    COASTWHEEL_FUZZ_CHECK(a.seen.size() == b.seen.size());
    for (std::size_t i = 0; i < a.seen.size(); ++i) COASTWHEEL_FUZZ_CHECK(same(a.seen[i], b.seen[i]));
    COASTWHEEL_FUZZ_CHECK(a.failure == b.failure);
}

/// What the stream must come to, from the frames alone and the answers by index: which frames
/// are events and which groups notices, the records without scroll codes that stay, and where
/// the tap is left off (from there on the input is copied as it is).
struct Expected {
    std::size_t events = 0;
    std::size_t notices = 0;
    /// The input's records before `offFrom` without their scroll codes, less the SYN_REPORTs of
    /// deleted frames that held nothing else (a deleted event takes its whole frame).
    std::vector<InputRecord> kept;
    std::size_t offFrom = 0;
};

Expected expectedFlow(std::span<const InputRecord> records, std::span<const std::uint8_t> answers) {
    Expected expected;
    expected.offFrom = records.size();
    bool tapping = true;
    bool afterDrop = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < records.size() && tapping; ++i) {
        if (!isReport(records[i]) && !isDropped(records[i])) continue;
        const std::span<const InputRecord> group = records.subspan(start, i + 1 - start);
        const std::size_t groupStart = start;
        start = i + 1;
        std::size_t scrolls = 0;
        for (const InputRecord& record : group) scrolls += isScroll(record) ? 1 : 0;
        bool deleted = false;
        if (isDropped(records[i])) {
            tapping = takesUpAgain(answerForNotice(answers, expected.notices++));
            // Left off: the group the notice came with passes as it is.
            if (!tapping) expected.offFrom = groupStart;
        } else if (!afterDrop && scrolls > 0) {
            const std::uint8_t answer = answerFor(answers, expected.events++);
            deleted = deletes(answer);
        }
        afterDrop = isDropped(records[i]);
        if (expected.offFrom == groupStart) break;
        if (deleted && scrolls + 1 == group.size()) continue;
        for (const InputRecord& record : group)
            if (!isScroll(record)) expected.kept.push_back(record);
    }
    // An unfinished last frame passes without its scroll codes.
    if (tapping)
        for (const InputRecord& record : records.subspan(start))
            if (!isScroll(record)) expected.kept.push_back(record);
    return expected;
}

void checkOutput(std::span<const InputRecord> records, std::size_t tail, std::span<const std::uint8_t> answers,
                 const TapRun& run) {
    const Expected expected = expectedFlow(records, answers);
    std::size_t events = 0;
    for (const Seen& seen : run.seen) events += seen.type == Seen::Kind::scroll ? 1 : 0;
    COASTWHEEL_FUZZ_CHECK(events == expected.events && run.seen.size() - events == expected.notices);

    // Once the tap is left off, the rest of the input is copied as it came, its wheel codes too.
    const std::span<const InputRecord> copied = records.subspan(expected.offFrom);
    COASTWHEEL_FUZZ_CHECK(run.output.size() >= copied.size());
    const std::span<const InputRecord> out = std::span(run.output).first(run.output.size() - copied.size());
    COASTWHEEL_FUZZ_CHECK(sameBytes(std::span(run.output).subspan(out.size()), copied));

    // Posted frames: wheel codes then one SYN_REPORT, all at one time, between the input's frames.
    // (A tick posted on the notice of a second SYN_DROPPED in a row follows the first one.)
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!isPosted(out[i]) || (i > 0 && isPosted(out[i - 1]) && !isReport(out[i - 1]))) continue;
        COASTWHEEL_FUZZ_CHECK(i == 0 || isReport(out[i - 1]) || isDropped(out[i - 1]));
        std::size_t end = i;
        while (end < out.size() && isPosted(out[end]) && isScroll(out[end])) ++end;
        COASTWHEEL_FUZZ_CHECK(end < out.size() && isPosted(out[end]) && isReport(out[end]));
    }
    // The wheel codes written come from the stream's one encoder, in the order written: each
    // hi-res value comes with the clicks it completes, counted as the kernel counts them (what
    // was left the other way is dropped when the direction changes), never a detent behind.
    coastwheel::fuzz::KernelClickCount clicks;
    for (const InputRecord& record : out) {
        if (isScroll(record)) clicks.add(record.code, record.value);
    }
    clicks.checkComplete();
    // The rest is the input's: the wheel codes of an answered frame come last in it, just before
    // its own SYN_REPORT, and carry that report's time; the records without scroll codes are
    // those expected, byte for byte and in order.
    std::vector<InputRecord> fromInput;
    for (const InputRecord& record : out)
        if (!isPosted(record)) fromInput.push_back(record);
    std::vector<InputRecord> kept;
    for (std::size_t i = 0; i < fromInput.size(); ++i) {
        if (!isScroll(fromInput[i])) {
            kept.push_back(fromInput[i]);
            continue;
        }
        std::size_t end = i + 1;
        while (end < fromInput.size() && isScroll(fromInput[end])) ++end;
        COASTWHEEL_FUZZ_CHECK(end < fromInput.size() && isReport(fromInput[end]) && sameTime(fromInput[i], fromInput[end]));
    }
    COASTWHEEL_FUZZ_CHECK(sameBytes(kept, expected.kept));
    // An incomplete last record is reported, and nothing of it is written.
    COASTWHEEL_FUZZ_CHECK(run.failure.has_value() == (tail > 0));
    if (tail > 0) COASTWHEEL_FUZZ_CHECK(run.failure->find(std::to_string(tail) + " byte") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool clockAfterInputTimes = realTimeNow().tv_sec >= kPostedFrom;
    COASTWHEEL_FUZZ_CHECK(clockAfterInputTimes);

    FuzzInput input(data, size);
    // The tap asks for the pixels per detent once per read: the value stays the same, or the
    // frames of different reads would rightly scroll differently.
    const float pixels = input.take<float>();
    const std::array<std::size_t, 3> cuts{1u + input.byte(), 1u + input.take<std::uint16_t>() % kTapReadBytes,
                                          1u + input.byte() % 48u};

    std::vector<InputRecord> records;
    std::vector<std::uint8_t> answers;
    std::int64_t microseconds = 0;
    while (input.remaining() >= 4) {
        answers.push_back(input.byte());
        records.push_back(nextInputRecord(input, microseconds));
    }
    std::vector<std::byte> bytes(records.size() * sizeof(InputRecord));
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    const std::size_t tail = input.remaining();
    for (std::size_t i = 0; i < tail; ++i) bytes.push_back(static_cast<std::byte>(input.byte()));

    const TapRun cut = runInPackets(bytes, packetsOf(bytes.size(), cuts), pixels, answers);
    const std::array<std::size_t, 1> oneRecord{sizeof(InputRecord)};
    const TapRun byRecord = runInPackets(bytes, packetsOf(bytes.size(), oneRecord), pixels, answers);
    const TapRun whole = runFromFile(bytes, pixels, answers);
    checkSameRuns(whole, cut);
    checkSameRuns(whole, byRecord);
    checkOutput(records, tail, answers, whole);
    return 0;
}
