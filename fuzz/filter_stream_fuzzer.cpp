// The byte stream of --filter, split anywhere, through what the filter does with it: whole
// records out of the bytes, frames and the groups around SYN_DROPPED, scroll decoding, and the
// frames written back for an answer that passes, inverts, deletes or replaces the deltas, and
// for posted events. Nothing is lost or reordered, records without scroll codes pass byte for
// byte, every frame written ends in its own SYN_REPORT, and the clicks follow the hi-res units.
//
// Input: pixelsperdetent (4 bytes), three chunk sizes, then records, each a kind byte and its fields.

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/filter_records.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/kernel_click_count.hpp"
#include "platform/linux/input/input_filter.hpp"

namespace {

using namespace coastwheel::linux_platform;
using namespace coastwheel::fuzz;
using coastwheel::fuzz::sameBytes;  // beside the overload for one record below
bool sameBytes(const InputRecord& a, const InputRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<InputRecord> withoutScroll(std::span<const InputRecord> records) {
    std::vector<InputRecord> kept;
    for (const InputRecord& record : records)
        if (!isScroll(record)) kept.push_back(record);
    return kept;
}

std::size_t countOf(std::span<const InputRecord> records, bool (*which)(const InputRecord&)) {
    std::size_t count = 0;
    for (const InputRecord& record : records) count += which(record) ? 1 : 0;
    return count;
}

std::int64_t sumOf(std::span<const InputRecord> records, std::uint16_t code) {
    std::int64_t sum = 0;
    for (const InputRecord& record : records)
        if (record.type == EV_REL && record.code == code) sum += record.value;
    return sum;
}

/// The wheel codes written so far: the low-res clicks follow the hi-res values as the kernel's do.
class WrittenWheel {
public:
    void add(std::span<const InputRecord> written) {
        for (const InputRecord& record : written) {
            if (isScroll(record)) clicks_.add(record.code, record.value);
        }
    }

private:
    KernelClickCount clicks_;
};

bool fitsRecord(std::int64_t value) {
    return value > std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

void checkAnswered(std::span<const InputRecord> frame, std::uint8_t how, float pixels, WheelEncoder& encoder,
                   WrittenWheel& written) {
    const bool scrolls = countOf(frame, isScroll) > 0;
    const auto decoded = decodeFrame(frame, pixels);
    COASTWHEEL_FUZZ_CHECK(decoded.has_value() == scrolls);
    // The filter copies a frame without scroll codes as it is; there is nothing to answer.
    if (!scrolls) return;
    COASTWHEEL_FUZZ_CHECK(std::isfinite(decoded->axis1) && std::isfinite(decoded->axis2));
    std::optional<ScrollDeltas> answer;
    switch (how % 4) {
    case 0: answer = decoded; break;
    case 1: answer = ScrollDeltas{-decoded->axis1, -decoded->axis2}; break;
    case 2: break;
    default: answer = ScrollDeltas{kReplacements[how / 4 % kReplacements.size()], decoded->axis2}; break;
    }
    const std::vector<InputRecord> out = answeredFrame(frame, answer, encoder, pixels);
    written.add(out);
    const InputRecord& report = frame.back();
    const std::vector<InputRecord> kept = withoutScroll(frame);
    if (out.empty()) {
        // Deleted, and nothing but scroll codes in it: the frame is gone.
        COASTWHEEL_FUZZ_CHECK(!answer && kept.size() == 1);
        return;
    }
    // One frame: the other records as they came, the wheel codes at the report's time, the report.
    COASTWHEEL_FUZZ_CHECK(sameBytes(withoutScroll(out), kept));
    COASTWHEEL_FUZZ_CHECK(sameBytes(out.back(), report));
    COASTWHEEL_FUZZ_CHECK(countOf(out, isReport) == 1);
    for (const InputRecord& record : out) {
        if (!isScroll(record)) continue;
        COASTWHEEL_FUZZ_CHECK(answer.has_value());
        COASTWHEEL_FUZZ_CHECK(record.input_event_sec == report.input_event_sec &&
                              record.input_event_usec == report.input_event_usec);
    }
    // Passed or inverted, the hi-res units come out as they went in, or negated.
    const std::int64_t hiRes = sumOf(frame, REL_WHEEL_HI_RES);
    if (countOf(frame, [](const InputRecord& r) { return r.type == EV_REL && r.code == REL_WHEEL_HI_RES; }) > 0 &&
        fitsRecord(hiRes) && (how % 4) < 2) {
        COASTWHEEL_FUZZ_CHECK(sumOf(out, REL_WHEEL_HI_RES) == ((how % 4) == 0 ? hiRes : -hiRes));
    }
}

void checkGroup(const RawFrame& group, bool last, std::uint8_t how, float pixels, WheelEncoder& encoder,
                WrittenWheel& written) {
    const std::span<const InputRecord> records = group.records;
    COASTWHEEL_FUZZ_CHECK(!records.empty());
    COASTWHEEL_FUZZ_CHECK(group.dropped == (countOf(records, isDropped) == 1));
    COASTWHEEL_FUZZ_CHECK(countOf(records, isDropped) <= 1);
    COASTWHEEL_FUZZ_CHECK(countOf(records, isReport) <= 1);
    if (group.overlong) {
        // A run beyond the frame bound, passed on as it came: no drop in it, a report only last.
        COASTWHEEL_FUZZ_CHECK(!group.dropped && group.records.size() <= kMaxFrameRecords);
        COASTWHEEL_FUZZ_CHECK(countOf(records.first(records.size() - 1), isReport) == 0);
        return;
    }
    if (group.dropped) {
        COASTWHEEL_FUZZ_CHECK(group.incomplete && isDropped(records.back()));
    } else if (!last) {
        COASTWHEEL_FUZZ_CHECK(isReport(records.back()));
    }
    if (group.incomplete) {
        COASTWHEEL_FUZZ_CHECK(sameBytes(incompleteFrame(records), withoutScroll(records)));
        return;
    }
    checkAnswered(records, how, pixels, encoder, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const float pixels = input.take<float>();
    const std::array<std::size_t, 3> chunks{1u + input.byte(), 1u + input.take<std::uint16_t>() % 4096u, 1u + input.byte() % 48u};

    // The records, as bytes, with a part of one more record at the end now and then.
    std::vector<InputRecord> records;
    std::vector<std::uint8_t> answers;
    std::int64_t microseconds = 0;
    while (input.remaining() >= 4) {
        answers.push_back(input.byte());
        records.push_back(nextRecord(input, microseconds));
    }
    std::vector<std::byte> bytes(records.size() * sizeof(InputRecord));
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    const std::size_t tail = input.remaining();
    for (std::size_t i = 0; i < tail; ++i) bytes.push_back(static_cast<std::byte>(input.byte()));

    RecordReader reader;
    RawFrameSplitter splitter;
    WheelEncoder encoder;
    WrittenWheel written;
    std::vector<InputRecord> read;
    std::vector<InputRecord> grouped;
    std::size_t at = 0;
    for (std::size_t chunk = 0; at < bytes.size(); ++chunk) {
        const std::size_t length = std::min(chunks[chunk % chunks.size()], bytes.size() - at);
        for (const InputRecord& record : reader.feed(std::span(bytes).subspan(at, length))) {
            read.push_back(record);
            const auto group = splitter.feed(record);
            if (!group) continue;
            grouped.insert(grouped.end(), group->records.begin(), group->records.end());
            checkGroup(*group, false, answers[read.size() - 1], pixels, encoder, written);
            // A momentum tick between two frames.
            if ((answers[read.size() - 1] & 0xc0) == 0xc0) {
                const timeval now{static_cast<time_t>(read.size()), 0};
                const auto posted = postedFrame({kReplacements[answers[read.size() - 1] % kReplacements.size()], 3.0},
                                                encoder, pixels, now);
                COASTWHEEL_FUZZ_CHECK(!posted.empty() && isReport(posted.back()) && countOf(posted, isReport) == 1);
                for (const InputRecord& tick : posted)
                    COASTWHEEL_FUZZ_CHECK(tick.input_event_sec == now.tv_sec && tick.input_event_usec == 0);
                written.add(posted);
            }
        }
        at += length;
    }
    if (const auto rest = splitter.finish()) {
        COASTWHEEL_FUZZ_CHECK(rest->incomplete && !rest->dropped && !isReport(rest->records.back()));
        grouped.insert(grouped.end(), rest->records.begin(), rest->records.end());
        checkGroup(*rest, true, 0, pixels, encoder, written);
    }
    // Whole records come out as they went in, however the bytes were split; what is left over
    // is the part record; the groups hold every record once, in order.
    COASTWHEEL_FUZZ_CHECK(sameBytes(read, records));
    COASTWHEEL_FUZZ_CHECK(reader.pendingBytes() == tail);
    COASTWHEEL_FUZZ_CHECK(sameBytes(grouped, records));
    // The decoder's view of a record keeps its fields.
    for (const InputRecord& record : records) {
        const RecordedEvent event = toRecordedEvent(record);
        COASTWHEEL_FUZZ_CHECK(event.type == record.type && event.code == record.code && event.value == record.value);
    }
    return 0;
}
