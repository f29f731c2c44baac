/*
 * Turns a device's wheel units into output records in three stages: the accelerator makes pixels
 * of them and may hold some back, the engine answers for each event, and the encoder makes wheel
 * codes of the answers. Accelerator and encoder carry state from call to call, so events must pass
 * through them in the order they are written. Posts that arrive while the engine is asked are
 * queued and written after the event concerned. The frame, flush and restart calls end in
 * followHold(), whose result the caller must carry out, as timerRunning_ takes it as done.
 */
#include "platform/linux/input/wheel_pipeline.hpp"

#include <climits>

namespace coastwheel::linux_platform {

namespace {

timeval timeOf(const InputRecord& record) {
    timeval time{};
    time.tv_sec = record.input_event_sec;
    time.tv_usec = record.input_event_usec;
    return time;
}

}  // namespace

HoldTimer WheelPipeline::frame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& wheel,
                               RecordBatch& out) {
    if (layout_ == FrameLayout::otherRecordsFirst) writeOtherRecords(frame, out);
    const std::int64_t at = toRecordedEvent(frame.back()).timeMicroseconds;
    if (accelerator_.takesWholeDetents(units)) {
        // The commonest frame gives its events at once, as feed() would give them.
        const WholeDetents whole = accelerator_.feedWholeDetents(units.vertical, at, wheel);
        writeAnswered(frame, ask(ScrollDeltas{whole.pixels, 0.0}, whole.events), wheel.pixelsPerDetent, out);
        writePostsWhileAsked(wheel.pixelsPerDetent, out);
        return followHold();
    }
    // flushDue() takes deadlines at or before its argument, so at - 1 leaves units due exactly at
    // this frame's time to feed(): a frame at 5000 flushes deadlines up to 4999. A time saturated
    // to INT64_MIN is passed unchanged, since subtracting one would overflow.
    const timeval time = timeOf(frame.back());
    // Held units whose wait ended before this frame's time go first.
    if (accelerator_.holding())
        giveOnItsOwn(accelerator_.flushDue(at == INT64_MIN ? at : at - 1, wheel), wheel.pixelsPerDetent, time, out);
    const WheelOutput output = accelerator_.feed(units, at, wheel);
    giveOnItsOwn(output.earlier, wheel.pixelsPerDetent, time, out);
    std::optional<ScrollDeltas> answered;
    // Without pixels for now, answered stays empty and the frame is written as a deleted one would
    // be, so its other records still pass.
    if (output.now) answered = ask(*output.now, output.events);
    writeAnswered(frame, answered, wheel.pixelsPerDetent, out);
    writePostsWhileAsked(wheel.pixelsPerDetent, out);
    return followHold();
}

HoldTimer WheelPipeline::untouchedFrame(std::span<const InputRecord> frame, WheelUnits units, const WheelSettings& wheel,
                                        RecordBatch& out) {
    giveOnItsOwn(accelerator_.flushAll(wheel), wheel.pixelsPerDetent, timeOf(frame.back()), out);
    // The next frame starts a motion afresh: acceleration knows nothing of this one.
    accelerator_.reset();
    const auto pixels = [&wheel](std::int64_t axis) {
        return static_cast<double>(axis) * static_cast<double>(wheel.pixelsPerDetent) / kHiResUnitsPerDetent;
    };
    (void)ask(ScrollDeltas{pixels(units.vertical), pixels(units.horizontal)}, 1);
    // The copy bypasses encoder_, so this frame's units leave the click remainders alone.
    InputRecord* const start = out.makeRoom(frame.size());
    InputRecord* end = start;
    for (const InputRecord& record : frame) *end++ = record;
    out.commit(end);
    writePostsWhileAsked(wheel.pixelsPerDetent, out);
    return followHold();
}

HoldTimer WheelPipeline::flushHeld(const WheelSettings& wheel, timeval time, RecordBatch& out) {
    giveOnItsOwn(accelerator_.flushAll(wheel), wheel.pixelsPerDetent, time, out);
    return followHold();
}

HoldTimer WheelPipeline::flushDue(std::int64_t timeMicroseconds, const WheelSettings& wheel, timeval time,
                                  RecordBatch& out) {
    giveOnItsOwn(accelerator_.flushDue(timeMicroseconds, wheel), wheel.pixelsPerDetent, time, out);
    return followHold();
}

// The flush precedes the reset so that held units are given out first; encoder_ keeps its click
// remainders.
HoldTimer WheelPipeline::restart(const WheelSettings& wheel, timeval time, RecordBatch& out) {
    giveOnItsOwn(accelerator_.flushAll(wheel), wheel.pixelsPerDetent, time, out);
    accelerator_.reset();
    return followHold();
}

void WheelPipeline::post(ScrollDeltas deltas, float pixelsPerDetent, timeval time, RecordBatch& out) {
    // A queued post keeps its own time but not its pixelsPerDetent: it is encoded with the value
    // of the call that writes it out.
    if (asking_) {
        postsWhileAsked_.push_back(HeldPost{deltas, time});
        return;
    }
    writeEvent(deltas, pixelsPerDetent, time, out);
}

void WheelPipeline::giveOnItsOwn(const std::optional<ScrollDeltas>& deltas, float pixelsPerDetent, timeval time,
                                 RecordBatch& out) {
    if (!deltas) return;
    // Even when the engine deletes the event, the posts it made meanwhile are written.
    if (const std::optional<ScrollDeltas> answered = ask(*deltas, 1)) writeEvent(*answered, pixelsPerDetent, time, out);
    writePostsWhileAsked(pixelsPerDetent, out);
}

void WheelPipeline::writeAnswered(std::span<const InputRecord> frame, const std::optional<ScrollDeltas>& answered,
                                  float pixelsPerDetent, RecordBatch& out) {
    if (layout_ == FrameLayout::oneFrame) {
        appendAnsweredFrame(frame, answered, encoder_, pixelsPerDetent, out);
        return;
    }
    // The frame's other records already went out in frame(), so a deleted event leaves nothing to
    // write here.
    if (answered) writeEvent(*answered, pixelsPerDetent, timeOf(frame.back()), out);
}

void WheelPipeline::writeEvent(ScrollDeltas deltas, float pixelsPerDetent, timeval time, RecordBatch& out) {
    if (layout_ == FrameLayout::oneFrame) {
        appendPostedFrame(deltas, encoder_, pixelsPerDetent, time, out);
        return;
    }
    // Four wheel codes and the report fit. Deltas can encode to nothing: 0.4 pixels at 120 per
    // detent round to 0 units.
    InputRecord* const start = out.makeRoom(WheelEncoder::kMostEncodedRecords + 1);
    InputRecord* end = encoder_.encode(deltas.axis1, deltas.axis2, pixelsPerDetent, time, start);
    // Without wheel codes there is nothing to say: no bare report.
    if (end == start) return;
    *end++ = makeRecord(time, EV_SYN, SYN_REPORT, 0);
    out.commit(end);
}

void WheelPipeline::writeOtherRecords(std::span<const InputRecord> frame, RecordBatch& out) {
    InputRecord* const start = out.makeRoom(frame.size());
    InputRecord* end = start;
    // The report is left out of the loop, so end still equals start when the frame held only wheel
    // codes.
    for (const InputRecord& record : frame.first(frame.size() - 1))
        if (!isScrollCode(record.type, record.code)) *end++ = record;
    if (end == start) return;
    *end++ = frame.back();
    out.commit(end);
}

void WheelPipeline::writeHeldPosts(float pixelsPerDetent, RecordBatch& out) {
    // asking_ is false again by now, so no post can join the list during the walk.
    for (const HeldPost& post : postsWhileAsked_) writeEvent(post.deltas, pixelsPerDetent, post.time, out);
    postsWhileAsked_.clear();
}

}  // namespace coastwheel::linux_platform
