/*
 * Turns bytes into input records, records into frames, and answered or posted scrolls back into
 * records. Bytes go through RecordReader and its records through RawFrameSplitter; decodeFrame
 * then reads a frame's scroll, and the append functions write what leaves in the frame's place.
 * Each form of output has one writer working on a bare pointer, which appendTo runs against either
 * a vector or a RecordBatch, so both overloads give the same records. The writers check no bounds:
 * the most they may write has to be reserved first.
 */
#include "platform/linux/input/input_filter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace coastwheel::linux_platform {

namespace {

bool isScroll(const InputRecord& record) { return isScrollCode(record.type, record.code); }

// The writers below fill room made for the most they may write and return the end of what they
// wrote; the append functions make that room in a vector or in a RecordBatch.

/// The most records writeAnswered() writes for a frame of `records` records.
std::size_t mostAnswered(std::size_t records) { return records + WheelEncoder::kMostEncodedRecords; }
/// The most records writePosted() writes.
constexpr std::size_t kMostPosted = WheelEncoder::kMostEncodedRecords + 1;

InputRecord* writeWithoutScrollCodes(std::span<const InputRecord> records, InputRecord* out) {
    for (const InputRecord& record : records)
        if (!isScroll(record)) *out++ = record;
    return out;
}

InputRecord* writeAnswered(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                           WheelEncoder& encoder, float pixelsPerDetent, InputRecord* const start) {
    // back() and size() - 1 below need at least one record.
    if (frame.empty()) return start;
    const InputRecord& report = frame.back();
    // The last record is held back so that encoded wheel codes land before it, inside the same
    // frame. Without deltas, REL_X, REL_WHEEL, SYN_REPORT becomes REL_X, SYN_REPORT, while
    // REL_WHEEL, SYN_REPORT leaves out at start and becomes nothing.
    InputRecord* out = writeWithoutScrollCodes(frame.first(frame.size() - 1), start);
    if (deltas) {
        timeval time{};
        time.tv_sec = report.input_event_sec;
        time.tv_usec = report.input_event_usec;
        out = encoder.encode(deltas->axis1, deltas->axis2, pixelsPerDetent, time, out);
    } else if (out == start) {
        // Only scroll codes, deleted: the frame is gone, not left as an empty report.
        return out;
    }
    *out++ = report;
    return out;
}

InputRecord* writePosted(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent, timeval time,
                         InputRecord* out) {
    // The report follows even when encode() writes nothing, hence the one extra record in
    // kMostPosted.
    out = encoder.encode(deltas.axis1, deltas.axis2, pixelsPerDetent, time, out);
    *out++ = makeRecord(time, EV_SYN, SYN_REPORT, 0);
    return out;
}

/// Makes room for `most` records at the end of `out`, lets `write` fill it and keeps what it wrote.
template <class Write>
void appendTo(std::vector<InputRecord>& out, std::size_t most, Write&& write) {
    const std::size_t before = out.size();
    // This may move the vector's storage, so the write pointer is taken only afterwards, and the
    // records being written from must not lie in `out` itself. With 10 records held, room for 5
    // and 3 written, the size goes to 15 and then back to 13.
    out.resize(before + most);
    const InputRecord* end = write(out.data() + before);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

template <class Write>
void appendTo(RecordBatch& out, std::size_t most, Write&& write) {
    // makeRoom() leaves the batch's end where it was; only commit() moves it past the written
    // records.
    out.commit(write(out.makeRoom(most)));
}

}  // namespace

void RecordBatch::append(std::span<const InputRecord> records) {
    if (records.empty()) return;
    // Making room can move the batch's storage, so `records` must not be a view of this same
    // batch.
    InputRecord* const to = makeRoom(records.size());
    std::memcpy(to, records.data(), records.size_bytes());
    next_ = to + records.size();
}

void RecordBatch::grow(std::size_t count) {
    // Doubling keeps growth rare; the room is then kept for every later batch.
    const auto size = static_cast<std::size_t>(next_ - room_.data());
    // The larger of the two is needed because doubling alone may not suffice: an empty room asked
    // for 5 becomes 5, and a full room of 5 asked for 2 more becomes 10. Resizing can move the
    // storage, so the fill is measured before it and both pointers are set anew after it; pointers
    // from an earlier makeRoom() no longer hold.
    room_.resize(std::max(size + count, 2 * room_.size()));
    next_ = room_.data() + size;
    limit_ = room_.data() + room_.size();
}

std::vector<InputRecord> RecordReader::feed(std::span<const std::byte> bytes) {
    std::vector<InputRecord> records;
    while (!bytes.empty()) {
        const std::span<std::byte> into = space();
        // One round takes at most kCapacity records' worth of bytes; longer input goes round
        // again. Where a record is 24 bytes, 60 bytes give 2 records and leave 12 pending for the
        // next call.
        const std::size_t taken = std::min(into.size(), bytes.size());
        std::memcpy(into.data(), bytes.data(), taken);
        bytes = bytes.subspan(taken);
        const std::span<const InputRecord> whole = commit(taken);
        // Copied out because the next round's space() may overwrite what commit() returned.
        records.insert(records.end(), whole.begin(), whole.end());
    }
    return records;
}

std::optional<RawFrame> RawFrameSplitter::feed(const InputRecord& record) {
    std::optional<RawFrame> completed;
    split(std::span(&record, 1), [&](const RawFrameView& frame) {
        // One record completes at most one group, so this is never overwritten within a call. The
        // records are copied because the view ends with the callback: split() clears pending_
        // right after it.
        completed = RawFrame{{frame.records.begin(), frame.records.end()}, frame.incomplete, frame.dropped, frame.overlong};
        return true;
    });
    return completed;
}

std::optional<RawFrame> RawFrameSplitter::finish() {
    if (pending_.empty()) return std::nullopt;
    // Neither flag can apply to held records: a SYN_DROPPED completes its group at once, and an
    // overlong run is passed on without being held.
    RawFrame group{std::move(pending_), true, false, false};
    // A moved-from vector has no guaranteed content, and idle() and the next split() rely on this
    // one being empty.
    pending_.clear();
    afterDrop_ = false;
    overlong_ = false;
    return group;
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

std::optional<ScrollDeltas> decodeFrame(std::span<const InputRecord> frame, float pixelsPerDetent) {
    return decodeScroll(frame, kFilterWheelCapabilities, pixelsPerDetent);
}

void appendAnsweredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                         WheelEncoder& encoder, float pixelsPerDetent, std::vector<InputRecord>& out) {
    // The bound is exact: of n records at most n - 1 are kept before the encoded ones, and the
    // report comes last.
    appendTo(out, mostAnswered(frame.size()),
             [&](InputRecord* to) { return writeAnswered(frame, deltas, encoder, pixelsPerDetent, to); });
}

void appendAnsweredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                         WheelEncoder& encoder, float pixelsPerDetent, RecordBatch& out) {
    appendTo(out, mostAnswered(frame.size()),
             [&](InputRecord* to) { return writeAnswered(frame, deltas, encoder, pixelsPerDetent, to); });
}

std::vector<InputRecord> answeredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                                       WheelEncoder& encoder, float pixelsPerDetent) {
    std::vector<InputRecord> out;
    appendAnsweredFrame(frame, deltas, encoder, pixelsPerDetent, out);
    return out;
}

void appendIncompleteFrame(std::span<const InputRecord> frame, std::vector<InputRecord>& out) {
    // Nothing is added here, so the group's own size is room enough. Its closing SYN_DROPPED or
    // SYN_REPORT stays even when all else was scroll codes.
    appendTo(out, frame.size(), [&](InputRecord* to) { return writeWithoutScrollCodes(frame, to); });
}

void appendIncompleteFrame(std::span<const InputRecord> frame, RecordBatch& out) {
    appendTo(out, frame.size(), [&](InputRecord* to) { return writeWithoutScrollCodes(frame, to); });
}

std::vector<InputRecord> incompleteFrame(std::span<const InputRecord> frame) {
    std::vector<InputRecord> out;
    appendIncompleteFrame(frame, out);
    return out;
}

void appendPostedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent, timeval time,
                       std::vector<InputRecord>& out) {
    appendTo(out, kMostPosted,
             [&](InputRecord* to) { return writePosted(deltas, encoder, pixelsPerDetent, time, to); });
}

void appendPostedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent, timeval time,
                       RecordBatch& out) {
    appendTo(out, kMostPosted,
             [&](InputRecord* to) { return writePosted(deltas, encoder, pixelsPerDetent, time, to); });
}

std::vector<InputRecord> postedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent,
                                     timeval time) {
    std::vector<InputRecord> out;
    appendPostedFrame(deltas, encoder, pixelsPerDetent, time, out);
    return out;
}

}  // namespace coastwheel::linux_platform
