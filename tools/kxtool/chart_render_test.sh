#!/usr/bin/env bash
# kxtool chart render over a copy of the export fixture: the picture has the
# size asked for and shows rising and falling candles in their colours; the
# failures give their one-line errors and write nothing.
set -euo pipefail
tool="$1"; fixture="$2"
dir="$(mktemp -d)"; run="$(mktemp -d)"; trap 'rm -rf "$dir" "$run"' EXIT
export XDG_RUNTIME_DIR="$run"
fail() { echo "FAIL: $*" >&2; exit 1; }
cp -r "$fixture"/Kestrelix.ini "$fixture"/Kestrelix.sym "$fixture"/Database "$dir"/
# Without null bars the fixture's few bars fill the view.
printf '\n[Charts]\nNullBars=1\n' >> "$dir/Kestrelix.ini"

out="$("$tool" chart render --symbol EUR --interval 1 --from 2024-03-08 --to 2024-03-11 \
        --size 640x360 "$dir/eur.png" "/W:$dir")" || fail "render exited $?"
grep -q '6 bars of EUR, 640x360' <<<"$out" || fail "output: $out"

# Width, height and the pixels of the candles' colours (rising 0,128,255;
# falling 255,0,0), read from the PNG without an imaging library.
python3 - "$dir/eur.png" <<'PY' || fail "picture"
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, ihdr = 8, b'', None
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + n
w, h, depth, ctype = ihdr[:4]
assert (w, h) == (640, 360), (w, h)
bpp = {2: 3, 6: 4}[ctype]
raw, rows, prev = zlib.decompress(idat), [], bytearray(w * bpp)
for y in range(h):
    f, line = raw[y * (w * bpp + 1)], bytearray(raw[y * (w * bpp + 1) + 1:(y + 1) * (w * bpp + 1)])
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
count = lambda rgb: sum(1 for r in rows for x in range(w) if tuple(r[x * bpp:x * bpp + 3]) == rgb)
up, down = count((0, 128, 255)), count((255, 0, 0))
assert up > 20 and down > 20, (up, down)
PY

bad() { # bad NAME EXPECTED-ERROR ARGS...
  local name="$1" want="$2"; shift 2
  local err
  if err="$("$tool" chart render "$@" 2>&1 >/dev/null)"; then fail "$name: succeeded"; fi
  grep -qF "$want" <<<"$err" || fail "$name: $err"
}
bad symbol 'unknown symbol "XYZ"' --symbol XYZ --interval 5 "$dir/x.png" "/W:$dir"
bad interval 'bad interval "7X"' --symbol EUR --interval 7X "$dir/x.png" "/W:$dir"
bad size 'bad size "10"' --symbol EUR --interval 5 --size 10 "$dir/x.png" "/W:$dir"
bad type 'cannot write pictures of type "xyz"' --symbol EUR --interval 5 "$dir/x.xyz" "/W:$dir"
bad output 'usage:' --symbol EUR --interval 5 "/W:$dir"
[ ! -e "$dir/x.png" ] || fail "a failed render wrote a picture"
echo ok
