#!/usr/bin/env bash
# kxtool workspace dump over small workspace files written here field by
# field from the file layout: a quote, a chart and a web page window; then
# damaged copies, each refused with exit status 1 and a one-line reason.
set -euo pipefail
tool="$1"
dir="$(mktemp -d)"; trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - "$dir" <<'EOF'
import struct, sys
out = sys.argv[1]
table = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (0xEDB88320 ^ (c >> 1)) if c & 1 else c >> 1
    table.append(c)
def crc(data):
    c = 0  # started from 0, never inverted
    for b in data:
        c = table[(c ^ b) & 0xFF] ^ (c >> 8)
    return c
def reserve(fields):
    return fields + b'\0' * (1200 - len(fields))
def placement(l, t, w, h, state=0, style=0x00C40000, noresize=0):
    return reserve(struct.pack('<11iIB', l, t, w, h, state, l, t, w, h, 1000, 600, style, noresize))
def block(body):
    return struct.pack('<i', len(body) + 4) + body
def string(s):
    b = s.encode('cp1251')
    return struct.pack('<i', len(b)) + b
quote = struct.pack('<i', 2) + placement(10, 20, 300, 200) + block(
    struct.pack('<3i', 2, 9, 12) + struct.pack('<i', 10) +
    struct.pack('<10i', 65, 18, 54, 56, 54, 58, 61, 62, 64, 64) +
    struct.pack('<10i', 64, 14, 64, 64, 64, 64, 64, 64, 64, 64) +
    struct.pack('<5i', 204, -2147483640, 16, 2, -11) + bytes([1, 0, 0, 0]) + string('Arial CYR'))
chart_reserve = reserve(struct.pack('<d4i', 0.0, 60, 5, 0, 9) + b'\0' * 36 +
                        struct.pack('<i', 1) + struct.pack('<d', 45000.0) + b'\0' * 45 +
                        bytes([6]) + b'EURUSD' + b'\0' * 26)
chart = struct.pack('<i', 1) + placement(0, 0, 900, 540, 2) + chart_reserve + struct.pack('<i', 3) + b'abc'
web = struct.pack('<i', 4) + placement(5, 5, 400, 300, style=0x00040000, noresize=1) + block(
    string('Торговля') + string('https://example.test/') + string(''))
def image(version, count, records, stamp=((5 << 16) | 12, 1500)):
    body = struct.pack('<ii', version, count) + records + struct.pack('<II', *stamp)
    return body + struct.pack('<I', crc(body))
def write(name, data):
    open(f'{out}/{name}', 'wb').write(data)
good = image(20, 3, quote + chart + web)
write('good.kxw', good)
bad_crc = bytearray(good); bad_crc[200] ^= 1
write('crc.kxw', bytes(bad_crc))
write('small.kxw', good[:11])
write('negative.kxw', image(-1, 0, b''))
write('count.kxw', image(20, 51, quote))
write('overrun.kxw', image(20, 2, quote))
write('large.kxw', b'\0' * 10485761)
write('empty.kxw', image(20, 0, b'', (1 << 16, 1000)))
EOF

got="$("$tool" workspace dump "$dir/good.kxw")" || fail "good file: exit $?"
want="file: $dir/good.kxw
version: 20
stamp: v.5.12 build 1500 (0x0005000C 0x000005DC)
crc: ok"
[ "$(head -4 <<<"$got" | sed 's/ (0x[0-9A-F]*)$//')" == "$want" ] || fail "header:
$got"
for line in \
  "windows: 3" \
  "window 1: kind 2 (quote)" \
  "  placement: left 10 top 20 width 300 height 200 state 0" \
  "  user bounds: left 10 top 20 width 300 height 200 in area 1000x600" \
  "  style: 0x00C40000 caption shown, no-resize no" \
  "  symbols: 2: 9, 12" \
  "  columns: 10: 65 18 54 56 54 58 61 62 64 64" \
  "  hidden widths: 64 14 64 64 64 64 64 64 64 64" \
  "  font: \"Arial CYR\" height 16 size -11 charset 204 pitch 2 color 0x80000008 bold" \
  "window 2: kind 1 (chart)" \
  "  placement: left 0 top 0 width 900 height 540 state 2" \
  "  chart: symbol 9 \"EURUSD\", interval 60 min, interval type 1, history 5 days, start 45000.00000, end 0.00000" \
  "  chart data: 3 bytes" \
  "window 3: kind 4 (web page)" \
  "  style: 0x00040000 caption hidden, no-resize yes" \
  "  caption: \"Торговля\"" \
  "  address: \"https://example.test/\""; do
  grep -qxF -- "$line" <<<"$got" || fail "missing line \"$line\" in:
$got"
done

got="$("$tool" workspace dump "$dir/empty.kxw")" || fail "empty file: exit $?"
grep -qxF "windows: 0" <<<"$got" || fail "empty: $got"
grep -qxF "stamp: v.1.0 build 1000 (0x00010000 0x000003E8)" <<<"$got" || fail "empty stamp: $got"

refuse() { # refuse FILE REASON-PART
  local err rc=0
  err="$("$tool" workspace dump "$dir/$1" 2>&1 >/dev/null)" || rc=$?
  [ "$rc" -eq 1 ] || fail "$1: exit $rc, wanted 1"
  [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$1: not one line: $err"
  grep -qF -- "$2" <<<"$err" || fail "$1: \"$err\" lacks \"$2\""
}
refuse crc.kxw "CRC mismatch"
refuse small.kxw "too small (11 bytes, minimum 12)"
refuse large.kxw "too large (10485761 bytes, maximum 10485760)"
refuse negative.kxw "negative version -1"
refuse count.kxw "window count 51 out of range 0..50"
refuse overrun.kxw "record 2 overruns the file"
refuse missing.kxw "cannot read"
got="$("$tool" workspace dump "$dir/crc.kxw" 2>/dev/null)" || true
grep -qxF "window 3: kind 4 (web page)" <<<"$got" || fail "a CRC mismatch still shows the windows: $got"
echo "ok"
