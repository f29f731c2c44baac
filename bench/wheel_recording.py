#!/usr/bin/env python3
"""Writes a long evemu recording of a wheel mouse to standard output, laid out as evemu-record
writes one: the description of DESCRIPTION_FILE (an evemu file of a device with REL_WHEEL), then
EVENTS event lines, each with the comment evemu-record puts after it. The scrolling comes in
bursts of wheel frames with pointer motion between them, so that a replay holds, accelerates and
lets momentum run out as it does for a real session.
    bench/wheel_recording.py DESCRIPTION_FILE EVENTS > recording.evemu"""
import sys

CODES = {(2, 0): "REL_X", (2, 1): "REL_Y", (2, 8): "REL_WHEEL"}


def description(path):
    lines = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            if line.startswith("E:"):
                break
            lines.append(line)
    return "".join(lines)


def events(count):
    """(microseconds, type, code, value) for `count` events."""
    at = 1_000_000
    written = 0
    burst = 0
    while True:
        # A burst of wheel frames 8 ms apart, then a pause long enough for momentum to end,
        # filled with motion frames.
        for frame in range(12 + burst % 9):
            for event in ((2, 8, -1 if burst % 3 == 0 else 1), (0, 0, 0)):
                if written == count:
                    return
                yield (at, *event)
                written += 1
            at += 8_000
        for frame in range(40):
            for event in ((2, 0, 3 - frame % 7), (2, 1, frame % 5 - 2), (0, 0, 0)):
                if written == count:
                    return
                yield (at, *event)
                written += 1
            at += 10_000
        burst += 1


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: wheel_recording.py DESCRIPTION_FILE EVENTS")
    out = sys.stdout
    out.write(description(sys.argv[1]))
    out.write("################################\n#      Waiting for events      #\n################################\n")
    last_report = None
    lines = []
    for at, kind, code, value in events(int(sys.argv[2])):
        stamp = f"E: {at // 1_000_000}.{at % 1_000_000:06d} {kind:04x} {code:04x} {value:04d}\t"
        if kind == 0:
            since = 0 if last_report is None else (at - last_report) // 1000
            last_report = at
            lines.append(f"{stamp}# ------------ SYN_REPORT (0) ---------- +{since}ms\n")
        else:
            lines.append(f"{stamp}# EV_REL / {CODES[kind, code]:<20} {value}\n")
        if len(lines) >= 65536:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))


if __name__ == "__main__":
    main()
