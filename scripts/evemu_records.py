#!/usr/bin/env python3
"""Turns an evemu recording's events into raw input_event records (encode), or such records
into lines of "type code value" (decode). The records are struct input_event of a 64-bit
kernel: two 64-bit time fields, u16 type, u16 code, s32 value."""
import struct
import sys

RECORD = struct.Struct("<qqHHi")


def encode(path):
    out = sys.stdout.buffer
    with open(path, encoding="utf-8", errors="replace") as recording:
        for line in recording:
            if not line.startswith("E: "):
                continue
            fields = line[3:].split()
            seconds, _, micros = fields[0].partition(".")
            out.write(RECORD.pack(int(seconds), int(micros or 0), int(fields[1], 16),
                                  int(fields[2], 16), int(fields[3])))


def decode():
    data = sys.stdin.buffer.read()
    # Times of posted frames are the wall clock's; only what the records say is compared.
    for offset in range(0, len(data) - len(data) % RECORD.size, RECORD.size):
        _, _, kind, code, value = RECORD.unpack_from(data, offset)
        print(f"{kind:04x} {code:04x} {value}")
    if len(data) % RECORD.size:
        print(f"trailing {len(data) % RECORD.size} bytes")


if __name__ == "__main__":
    if sys.argv[1:2] == ["encode"] and len(sys.argv) == 3:
        encode(sys.argv[2])
    elif sys.argv[1:] == ["decode"]:
        decode()
    else:
        sys.exit("usage: evemu_records.py encode FILE.evemu | decode")
