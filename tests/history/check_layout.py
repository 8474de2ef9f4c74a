#!/usr/bin/env python3
"""Checks a history database against its on-disk layout: slots of 28056
bytes, one 32-byte index record per slot whose offset is k * 28056 and whose
header copy matches the slot, aggregates consistent with the minute bars,
and a corrected file of exactly 32 + 11 * count bytes.
Usage: check_layout.py BASE.q1 [MIN_BARS]  (prints the number of minute bars)"""
import struct
import sys

SLOT, HEADER, BAR = 28056, 24, 16


def bars(data, offset, count):
    return [struct.unpack_from("<4f", data, offset + i * BAR) for i in range(count)]


def aggregate(src):
    out = None
    for o, h, l, c in src:
        if o == 0:
            continue
        if out is None:
            out = [o, h, l, c]
        else:
            out[1] = max(out[1], h)
            out[2] = min(out[2], l)
            out[3] = c
    return tuple(out) if out else None


def main():
    base = sys.argv[1]
    want = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    stem = base[:-3]
    q1 = open(base, "rb").read()
    i1 = open(stem + ".i1", "rb").read()
    c1 = open(stem + ".c1", "rb").read()
    s1 = open(stem + ".s1", "rb").read().decode("utf-8")
    assert len(i1) % 32 == 0, "index size"
    assert len(q1) >= len(i1) // 32 * SLOT, "base shorter than the index says"
    minute_bars = 0
    for k in range(len(i1) // 32):
        off, = struct.unpack_from("<q", i1, k * 32)
        assert off == k * SLOT, f"record {k} offset {off}"
        assert i1[k * 32 + 8:k * 32 + 32] == q1[off:off + HEADER], f"record {k} header copy"
        day, local = struct.unpack_from("<ii", q1, off)
        assert 24002 <= day <= 74825 and 1 <= local <= 5000, f"slot {k} header"
        data = off + HEADER
        minutes = bars(q1, data, 1440)
        fives = bars(q1, data + 23040, 288)
        hours = bars(q1, data + 27648, 24)
        for j in range(288):
            agg = aggregate(minutes[5 * j:5 * j + 5])
            assert (agg or (0.0, 0.0, 0.0, 0.0))[0] == fives[j][0], f"slot {k} five-minute bar {j}"
        for h in range(24):
            agg = aggregate(fives[12 * h:12 * h + 12])
            assert (agg or (0.0, 0.0, 0.0, 0.0))[0] == hours[h][0], f"slot {k} hour bar {h}"
        day_bar = aggregate(hours)
        assert day_bar is None or abs(day_bar[0] - struct.unpack_from("<f", q1, off + 8)[0]) == 0, f"slot {k} day bar"
        minute_bars += sum(1 for b in minutes if b[0] != 0)
    version, count = struct.unpack_from("<ii", c1, 0)
    assert 1 <= version <= 1024 and len(c1) == 32 + 11 * count, "corrected file"
    assert "[Main]" in s1 and "[Start]" in s1, "s1 sections"
    print(minute_bars)
    if minute_bars < want:
        sys.exit(f"only {minute_bars} minute bars")


main()
