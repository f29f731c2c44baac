/*
 * Cuts a byte stream into input records, groups them into frames and rewrites those frames with
 * their scroll codes replaced. RecordReader yields whole records, RawFrameSplitter groups them,
 * and decodeFrame turns a group into pixel deltas. answeredFrame and incompleteFrame strip the
 * original scroll codes, while answeredFrame and postedFrame write new ones through a
 * WheelEncoder. That encoder carries remainders between calls, so frames of one output should
 * share it and pass in order.
 */
#include "platform/linux/input_filter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace coastwheel::linux_platform {

namespace {

// The type must be tested along with the code, because code numbers repeat between types:
// SYN_REPORT and REL_X are both 0.
bool isReport(const InputRecord& record) { return record.type == EV_SYN && record.code == SYN_REPORT; }
bool isDropped(const InputRecord& record) { return record.type == EV_SYN && record.code == SYN_DROPPED; }
bool isScroll(const InputRecord& record) { return isScrollCode(record.type, record.code); }

void appendWithoutScrollCodes(std::span<const InputRecord> records, std::vector<InputRecord>& out) {
    std::copy_if(records.begin(), records.end(), std::back_inserter(out), [](const InputRecord& r) { return !isScroll(r); });
}

// The encoder leaves times at 0, so its events are stamped here. Deltas that round to zero units
// append nothing.
void appendEncoded(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent, timeval time,
                   std::vector<InputRecord>& out) {
    std::vector<RecordedEvent> wheel;
    encoder.encode(deltas.axis1, deltas.axis2, pixelsPerDetent, wheel);
    for (const RecordedEvent& event : wheel) out.push_back(makeRecord(time, event.type, event.code, event.value));
}

}  // namespace

// A read may end inside a record, so the tail waits for the next call. With 24-byte records, 30
// bytes give one record and keep 6; 18 more complete the second.
std::vector<InputRecord> RecordReader::feed(std::span<const std::byte> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const std::size_t whole = pending_.size() / sizeof(InputRecord);
    std::vector<InputRecord> records(whole);
    // Copying avoids reading records in place from a byte buffer. The guard keeps memcpy from
    // being handed the null pointers that empty vectors may return.
    if (whole > 0) std::memcpy(records.data(), pending_.data(), whole * sizeof(InputRecord));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(InputRecord)));
    return records;
}

// No record is lost: the groups joined together are the input again. A, SYN_DROPPED, B, SYN_REPORT
// gives {A, SYN_DROPPED} flagged true, true, then {B, SYN_REPORT} flagged true, false; the frame
// after that has both flags false.
std::optional<RawFrame> RawFrameSplitter::feed(const InputRecord& record) {
    if (isDropped(record)) {
        // What came before it in its frame lost its end; what follows up to SYN_REPORT lost its start.
        pending_.push_back(record);
        RawFrame group{std::move(pending_), true, true};
        pending_.clear();
        afterDrop_ = true;
        return group;
    }
    pending_.push_back(record);
    if (!isReport(record)) return std::nullopt;
    RawFrame frame{std::move(pending_), afterDrop_, false};
    pending_.clear();
    // Cleared only once the frame has taken the flag, so the drop marks exactly one following
    // frame.
    afterDrop_ = false;
    return frame;
}

// For the end of the stream: records still waiting for their SYN_REPORT come out flagged as
// partial, and a second call returns nullopt.
std::optional<RawFrame> RawFrameSplitter::finish() {
    if (pending_.empty()) return std::nullopt;
    RawFrame group{std::move(pending_), true, false};
    pending_.clear();
    afterDrop_ = false;
    return group;
}

RecordedEvent toRecordedEvent(const InputRecord& record) {
    // A corrupt record's time may not fit in 64-bit microseconds: it saturates, never overflows.
    const auto seconds = static_cast<std::int64_t>(record.input_event_sec);
    const auto extra = static_cast<std::int64_t>(record.input_event_usec);
    std::int64_t microseconds = 0;
    // The builtin stores a wrapped product on overflow, so that branch must overwrite it; the
    // addition runs only when the product fitted.
    if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000}, &microseconds)) {
        microseconds = seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    } else if (__builtin_add_overflow(microseconds, extra, &microseconds)) {
        // A sum overflows only in the direction of the addend, so the sign of `extra` picks the
        // limit.
        microseconds = extra < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return RecordedEvent{microseconds, record.type, record.code, record.value};
}

InputRecord makeRecord(timeval time, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    InputRecord record{};
    record.input_event_sec = time.tv_sec;
    record.input_event_usec = time.tv_usec;
    record.type = type;
    record.code = code;
    record.value = value;
    return record;
}

// Returns nullopt without a scroll code. The capabilities are a fixed constant, not read from a
// device.
std::optional<ScrollDeltas> decodeFrame(std::span<const InputRecord> frame, float pixelsPerDetent) {
    std::vector<RecordedEvent> events;
    events.reserve(frame.size());
    for (const InputRecord& record : frame) events.push_back(toRecordedEvent(record));
    return decodeScroll(events, kFilterWheelCapabilities, pixelsPerDetent);
}

std::vector<InputRecord> answeredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                                       WheelEncoder& encoder, float pixelsPerDetent) {
    std::vector<InputRecord> out;
    if (frame.empty()) return out;
    // The frame must end in its SYN_REPORT: the last record is held back unexamined and put after
    // the new wheel events, which would otherwise fall into the next frame.
    const InputRecord& report = frame.back();
    appendWithoutScrollCodes(frame.first(frame.size() - 1), out);
    if (deltas) {
        // New events take the report's time, so they agree with the record that closes them.
        timeval time{};
        time.tv_sec = report.input_event_sec;
        time.tv_usec = report.input_event_usec;
        appendEncoded(*deltas, encoder, pixelsPerDetent, time, out);
    } else if (out.empty()) {
        // Only scroll codes, deleted: the frame is gone, not left as an empty report.
        return out;
    }
    out.push_back(report);
    return out;
}

// No record is held back, as the group may lack a report, and no encoder is involved, so
// remainders stay as they were.
std::vector<InputRecord> incompleteFrame(std::span<const InputRecord> frame) {
    std::vector<InputRecord> out;
    appendWithoutScrollCodes(frame, out);
    return out;
}

std::vector<InputRecord> postedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent,
                                     timeval time) {
    std::vector<InputRecord> out;
    appendEncoded(deltas, encoder, pixelsPerDetent, time, out);
    // There is no source frame to borrow a report from, so one is made with the same time.
    out.push_back(makeRecord(time, EV_SYN, SYN_REPORT, 0));
    return out;
}

}  // namespace coastwheel::linux_platform
