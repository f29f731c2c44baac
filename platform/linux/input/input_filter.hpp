#pragma once
// The pure parts of --filter: raw `struct input_event` records (native layout, as Interception
// Tools' `intercept -g` writes them) grouped into frames, and what a frame or a posted event
// becomes on the way out. Nothing here does I/O.
//
// Records that are passed on keep every byte, their timestamps included. FrameAssembler is not
// used here: it works on decoded events and discards what follows SYN_DROPPED, while a filter
// must pass every non-scroll record on (a lost button release would leave the button held).

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/input/evemu_recording.hpp"
#include "platform/linux/input/wheel_frames.hpp"

namespace coastwheel::linux_platform {

using InputRecord = ::input_event;

/// The stream's device is unknown, so it is read as one with every wheel code: a frame's hi-res
/// codes are used where it has them, its clicks × 120 where it has only those.
inline constexpr WheelCapabilities kFilterWheelCapabilities{true, true, true, true};

/// The vertical hi-res units of a frame that is exactly a wheel detent's two codes (REL_WHEEL and
/// REL_WHEEL_HI_RES, in either order) and its SYN_REPORT, read from `frame` on, as ScrollSums
/// reads them with kFilterWheelCapabilities; nullopt for any other frame, or when fewer than
/// three records are left. The commonest frame of a stream is known by its shape, without the
/// general scan. Inline: asked for every frame.
inline std::optional<std::int64_t> plainWheelFrameUnits(const InputRecord* frame, std::size_t left) {
    if (left < 3 || frame[0].type != EV_REL || frame[1].type != EV_REL || frame[2].type != EV_SYN ||
        frame[2].code != SYN_REPORT)
        return std::nullopt;
    if (frame[0].code == REL_WHEEL && frame[1].code == REL_WHEEL_HI_RES) return frame[1].value;
    if (frame[0].code == REL_WHEEL_HI_RES && frame[1].code == REL_WHEEL) return frame[0].value;
    return std::nullopt;
}

/// Whole records out of a byte stream that may split them anywhere, read in place: bytes go
/// into space(), and commit() gives the records now complete without copying them.
class RecordReader {
public:
    /// Records one read takes at most (a pipe's worth, or less when less is there).
    static constexpr std::size_t kCapacity = 1024;

    /// Where the next read's bytes go; the bytes of an incomplete record come before it.
    /// Inline, as commit(): every read asks.
    std::span<std::byte> space() {
        auto* bytes = reinterpret_cast<std::byte*>(records_.data());
        if (handedOut_ > 0) {
            // Reads mostly end on a record's end: then nothing is left to move.
            if (pending_ > 0) std::memmove(bytes, bytes + handedOut_ * sizeof(InputRecord), pending_);
            handedOut_ = 0;
        }
        return {bytes + pending_, kCapacity * sizeof(InputRecord)};
    }
    /// Takes `bytes` just read into space(); returns the records now complete, in order. They
    /// stay valid until the next call of space(), commit() or feed().
    std::span<const InputRecord> commit(std::size_t bytes) {
        const std::size_t have = pending_ + bytes;
        handedOut_ = have / sizeof(InputRecord);
        pending_ = have % sizeof(InputRecord);
        return std::span<const InputRecord>(records_.data(), handedOut_);
    }
    /// Appends the bytes; returns the records now complete, in order.
    std::vector<InputRecord> feed(std::span<const std::byte> bytes);
    /// Bytes of a record not yet complete: at the end of input, what was left over.
    std::size_t pendingBytes() const { return pending_; }

private:
    std::array<InputRecord, kCapacity + 1> records_{};
    /// Bytes of the incomplete record at the start of records_.
    std::size_t pending_ = 0;
    /// Whole records at the start of records_ already handed out by the last commit().
    std::size_t handedOut_ = 0;
};

/// Records a frame may hold before it counts as no frame at all (a device sends a few dozen): a
/// stream without SYN_REPORT must not be held in memory without end. Such a run of records is
/// passed on as it came, up to and including the next SYN_REPORT, and frames are read again
/// from there.
inline constexpr std::size_t kMaxFrameRecords = 4096;

/// A group of records as the filter handles it.
struct RawFrame {
    /// In stream order; a complete frame ends with its SYN_REPORT.
    std::vector<InputRecord> records;
    /// Not a whole event: records around SYN_DROPPED (the SYN_DROPPED record, what came before it
    /// in its frame and what follows up to and including the next SYN_REPORT) or a frame cut off
    /// by the end of input. Its scroll codes are no event to hand over.
    bool incomplete = false;
    /// The frame holds the SYN_DROPPED record: the reader fell behind and events were lost.
    bool dropped = false;
    /// Part of a run longer than kMaxFrameRecords: no event, to be passed on untouched.
    bool overlong = false;
};

/// A group of records as the splitter hands it over, without copying them where it can.
struct RawFrameView {
    std::span<const InputRecord> records;
    bool incomplete = false;
    bool dropped = false;
    bool overlong = false;
};

/// Groups records into frames ending in SYN_REPORT, and the incomplete groups around SYN_DROPPED.
class RawFrameSplitter {
public:
    /// Takes the next records and hands each group they complete to `onFrame` (a callable taking
    /// a RawFrameView and returning whether to go on). The view's records are those passed in,
    /// or, for a group begun by earlier calls, the splitter's own copy; either is valid only
    /// during the call. Returns false when `onFrame` stopped it.
    template <class OnFrame>
    bool split(std::span<const InputRecord> records, OnFrame&& onFrame);
    /// Takes the next record; returns a group when the record completes one.
    std::optional<RawFrame> feed(const InputRecord& record);
    /// How many records up to and including the first that ends a group (SYN_REPORT or
    /// SYN_DROPPED); all of them when none does.
    static std::size_t afterFirstEnd(std::span<const InputRecord> records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (ends(records[i])) return i + 1;
        return records.size();
    }
    /// Whether nothing is left over from earlier records: no unfinished frame, not after a drop,
    /// not inside an overlong run.
    bool idle() const { return pending_.empty() && !afterDrop_ && !overlong_; }
    /// At the end of input: the records of an unfinished frame, if any, as an incomplete group.
    std::optional<RawFrame> finish();

private:
    static bool ends(const InputRecord& record) {
        return record.type == EV_SYN && (record.code == SYN_REPORT || record.code == SYN_DROPPED);
    }

    std::vector<InputRecord> pending_;
    bool afterDrop_ = false;
    /// Inside a run of more than kMaxFrameRecords records: passed on until its SYN_REPORT.
    bool overlong_ = false;
};

template <class OnFrame>
bool RawFrameSplitter::split(std::span<const InputRecord> records, OnFrame&& onFrame) {
    std::size_t start = 0;
    // Hands on the run's records from `start` up to `end` untouched (the held ones first).
    const auto passOverlong = [&](std::size_t end) {
        RawFrameView run{records.subspan(start, end - start), true, false, true};
        if (!pending_.empty()) {
            pending_.insert(pending_.end(), run.records.begin(), run.records.end());
            run.records = pending_;
        }
        start = end;
        const bool goOn = run.records.empty() || onFrame(run);
        pending_.clear();
        return goOn;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (overlong_) {
            if (!ends(records[i])) continue;
            // Its SYN_REPORT ends the run; a SYN_DROPPED begins a group of its own.
            const bool report = records[i].code == SYN_REPORT;
            overlong_ = false;
            if (!passOverlong(report ? i + 1 : i)) return false;
            if (report) continue;
        }
        if (!ends(records[i])) {
            if (pending_.size() + (i + 1 - start) < kMaxFrameRecords) continue;
            overlong_ = true;
            afterDrop_ = false;
            if (!passOverlong(i + 1)) return false;
            continue;
        }
        // SYN_DROPPED: what came before it in its frame lost its end; what follows up to
        // SYN_REPORT lost its start.
        const bool dropped = records[i].code == SYN_DROPPED;
        RawFrameView frame{records.subspan(start, i + 1 - start), dropped || afterDrop_, dropped};
        if (!pending_.empty()) {
            pending_.insert(pending_.end(), frame.records.begin(), frame.records.end());
            frame.records = pending_;
        }
        afterDrop_ = dropped;
        start = i + 1;
        const bool goOn = onFrame(frame);
        pending_.clear();
        if (!goOn) return false;
    }
    // Inside an overlong run nothing is held back: it passes as it comes.
    if (overlong_) return passOverlong(records.size());
    pending_.insert(pending_.end(), records.begin() + static_cast<std::ptrdiff_t>(start), records.end());
    return true;
}

/// Records on their way out, for the per-frame path: a writer makes room once for the most a
/// frame may become and writes record by record from there, without a capacity check for each.
/// The room is kept from batch to batch.
class RecordBatch {
public:
    /// Room for at least `count` more records: write them from the pointer on, then commit().
    InputRecord* makeRoom(std::size_t count) {
        if (static_cast<std::size_t>(limit_ - next_) < count) grow(count);
        return next_;
    }
    /// The records written from makeRoom()'s pointer up to `end` now belong to the batch.
    void commit(InputRecord* end) { next_ = end; }
    void append(std::span<const InputRecord> records);
    std::span<const InputRecord> records() const { return {room_.data(), next_}; }
    bool empty() const { return next_ == room_.data(); }
    void clear() { next_ = room_.data(); }

private:
    void grow(std::size_t count);

    std::vector<InputRecord> room_;
    /// Where the next record goes, and the end of the room.
    InputRecord* next_ = nullptr;
    InputRecord* limit_ = nullptr;
};

/// A record with the event's type, code and value at that time.
InputRecord makeRecord(timeval time, std::uint16_t type, std::uint16_t code, std::int32_t value);

/// The pixels the frame scrolls, or nullopt when it has no scroll code.
std::optional<ScrollDeltas> decodeFrame(std::span<const InputRecord> frame, float pixelsPerDetent);

/// What a complete frame becomes once its scroll part is answered. Passed (`deltas` set): the
/// non-scroll records as they were, then the wheel codes of the deltas (stamped with the time of
/// the frame's SYN_REPORT), then the SYN_REPORT, all in one frame. Deleted (no `deltas`): the
/// non-scroll records with the SYN_REPORT, or nothing when the frame held only scroll codes.
/// Appended to `out`.
void appendAnsweredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                         WheelEncoder& encoder, float pixelsPerDetent, std::vector<InputRecord>& out);
void appendAnsweredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                         WheelEncoder& encoder, float pixelsPerDetent, RecordBatch& out);
std::vector<InputRecord> answeredFrame(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& deltas,
                                       WheelEncoder& encoder, float pixelsPerDetent);

/// What an incomplete group becomes: its records without the scroll codes (which make no whole
/// event), the rest untouched. Appended to `out`.
void appendIncompleteFrame(std::span<const InputRecord> frame, std::vector<InputRecord>& out);
void appendIncompleteFrame(std::span<const InputRecord> frame, RecordBatch& out);
std::vector<InputRecord> incompleteFrame(std::span<const InputRecord> frame);

/// A posted scroll event as a frame of its own at `time`: the wheel codes of the deltas, then
/// SYN_REPORT; a bare SYN_REPORT when the deltas encode to nothing. Appended to `out`.
void appendPostedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent, timeval time,
                       std::vector<InputRecord>& out);
void appendPostedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent, timeval time,
                       RecordBatch& out);
std::vector<InputRecord> postedFrame(const ScrollDeltas& deltas, WheelEncoder& encoder, float pixelsPerDetent,
                                     timeval time);

}  // namespace coastwheel::linux_platform
