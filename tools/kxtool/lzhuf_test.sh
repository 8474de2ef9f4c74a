#!/usr/bin/env bash
# kxtool lzhuf: a file of packed quote records round-trips, our compressed
# body equals the plain reference coder's and each decodes the other's;
# bodies that cannot be right are refused with exit status 1 and one line.
set -euo pipefail
tool="$1"
ref="$2" # tests/sources/lzhuf_ref.py
dir="$(mktemp -d)"; trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - "$dir" <<'PY'
import struct, sys
out = sys.argv[1]
data = b''
for i in range(700):
    data += struct.pack('<iBdff', i % 9 + 1, 4, 46000.5 + i / 86400, 1.08 + (i % 13) / 1e4,
                        1.0803 + (i % 13) / 1e4) + b'GALVORIN\0'
open(out + '/quotes.bin', 'wb').write(data)
open(out + '/short.lzh', 'wb').write(b'\x05\x00\x00')
open(out + '/huge.lzh', 'wb').write(b'\xff\xff\xff\xff\x00')
PY

"$tool" lzhuf compress "$dir/quotes.bin" "$dir/quotes.lzh" || fail "compress: exit $?"
"$tool" lzhuf decompress "$dir/quotes.lzh" "$dir/quotes.out" || fail "decompress: exit $?"
cmp -s "$dir/quotes.bin" "$dir/quotes.out" || fail "round trip changed the file"
[ "$(stat -c %s "$dir/quotes.lzh")" -lt "$(stat -c %s "$dir/quotes.bin")" ] || fail "no compression"

python3 "$ref" compress "$dir/quotes.bin" "$dir/ref.lzh"
cmp -s "$dir/quotes.lzh" "$dir/ref.lzh" || fail "our body differs from the reference coder's"
python3 "$ref" decompress "$dir/quotes.lzh" "$dir/ref.out"
cmp -s "$dir/quotes.bin" "$dir/ref.out" || fail "the reference does not decode our body"

: > "$dir/empty.bin"
"$tool" lzhuf compress "$dir/empty.bin" "$dir/empty.lzh"
[ "$(od -An -tx1 "$dir/empty.lzh" | tr -d ' \n')" == "00000000" ] || fail "empty input: $(od -An -tx1 "$dir/empty.lzh")"

refuse() { # refuse EXPECTED-STATUS REASON-PART ARGS...
  local want="$1" part="$2" err rc=0; shift 2
  err="$("$tool" lzhuf "$@" 2>&1 >/dev/null)" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$*: exit $rc, wanted $want"
  [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$*: not one line: $err"
  grep -qF -- "$part" <<<"$err" || fail "$*: \"$err\" lacks \"$part\""
}
echo keep > "$dir/kept.out"
refuse 1 "at least 4 bytes, 3 found" decompress "$dir/short.lzh" "$dir/kept.out"
refuse 1 "announced length 4294967295 is over the maximum 1073741824" decompress "$dir/huge.lzh" "$dir/kept.out"
refuse 1 "announced length 21000 is over the maximum 100" decompress --max 100 "$dir/quotes.lzh" "$dir/kept.out"
refuse 1 "cannot read" compress "$dir/missing.bin" "$dir/kept.out"
refuse 2 "usage: kxtool lzhuf" compress "$dir/quotes.bin"
refuse 2 "usage: kxtool lzhuf" unpack "$dir/quotes.bin" "$dir/x"
[ "$(cat "$dir/kept.out")" == "keep" ] || fail "a refused run changed its output file"
echo "ok"
