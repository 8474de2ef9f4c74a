#!/usr/bin/env python3
"""Checks the program's LZHUF against the plain reference in lzhuf_ref.py,
both ways: kxtool's stream decodes with the reference, the reference's
stream decodes with kxtool, and both compress every input to the same bytes.

    lzhuf_crosscheck.py KXTOOL
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lzhuf_ref  # noqa: E402


def quote_records(size, seed=3):
    """Quote records packed as a feed packet body: long ID, byte flags,
    date, single bid, single ask, a stream name; the walk of the prices
    keeps them realistic."""
    rng = random.Random(seed)
    names = [b'EURUSD', b'GBPUSD', b'USDJPY', b'USDCHF', b'AUDUSD', b'EURGBP']
    prices = [1.0845, 1.2650, 151.20, 0.8830, 0.6540, 0.8570]
    out = bytearray()
    when = 46000.5
    while len(out) < size:
        i = rng.randrange(len(names))
        prices[i] += rng.randint(-5, 5) * (0.01 if prices[i] > 10 else 0.0001)
        when += rng.randint(1, 500) / 86400000.0
        spread = 0.03 if prices[i] > 10 else 0.0003
        out += struct.pack('<iBdff', i + 1, 4, when, prices[i], prices[i] + spread)
        out += b'GALVORIN' + b'\0'
    return bytes(out[:size])


def skewed(n):
    """Literal-heavy bytes: many rebuilds of the tree."""
    x = 1
    table = b'aaaaaaaabbbbccd\n'
    out = bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) % (1 << 31)
        out.append(table[(x >> 16) % 16])
    return bytes(out)


def counting(n):
    """Records that count up: each string sorts after the earlier ones with
    the same start, so the tree grows deep and its lookups long."""
    out = bytearray()
    i = 0
    while len(out) < n:
        out += b'%07d;' % (i * 7)
        i += 1
    return bytes(out[:n])


def inputs():
    rng = random.Random(12)
    text = (b'Quotes, day statistics and news arrive over the feed; '
            b'each packet may be compressed when it is long enough. ') * 12
    return {
        'empty': b'',
        'one byte': b'Q',
        'spaces': b' ' * 5000,
        'text': text,
        'random': bytes(rng.randrange(256) for _ in range(3000)),
        'quotes': quote_records(4000),
        'quotes 64K': quote_records(65536, seed=9),
        'random 64K': bytes(rng.randrange(256) for _ in range(65536)),
        'rebuilds': skewed(120000),
        'counting': counting(20000),
    }


def tool(kxtool, mode, source, target):
    result = subprocess.run([kxtool, 'lzhuf', mode, source, target],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit('kxtool lzhuf %s failed: %s' % (mode, result.stderr.strip()))
    with open(target, 'rb') as f:
        return f.read()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: lzhuf_crosscheck.py KXTOOL\n')
        return 2
    kxtool = argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, data in inputs().items():
            path = lambda suffix: os.path.join(folder, 'case.' + suffix)  # noqa: E731
            with open(path('in'), 'wb') as f:
                f.write(data)
            ours = tool(kxtool, 'compress', path('in'), path('ours'))
            theirs = lzhuf_ref.compress(data)
            if ours != theirs:
                at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b),
                          min(len(ours), len(theirs)))
                failures.append('%s: streams differ at byte %d (%d vs %d bytes)'
                                % (name, at, len(ours), len(theirs)))
            if lzhuf_ref.decompress(ours) != data:
                failures.append('%s: the reference does not decode our stream' % name)
            with open(path('theirs'), 'wb') as f:
                f.write(theirs)
            if tool(kxtool, 'decompress', path('theirs'), path('out')) != data:
                failures.append('%s: we do not decode the reference stream' % name)
            print('%-11s %7d -> %7d bytes' % (name, len(data), len(ours)))
    for failure in failures:
        print('FAIL: ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
