#!/usr/bin/env bash
# A random generator feeding the history database for a little over two
# minutes, headless: the database files follow their layout and the export
# prints the stored minute bars.
set -euo pipefail
exe="$1"; tool="$2"; fixture="$3"; checker="$4"
dir="$(mktemp -d)"; run="$(mktemp -d)"
trap 'rm -rf "$dir" "$run"' EXIT
export XDG_RUNTIME_DIR="$run"
fail() { echo "FAIL: $*" >&2; exit 1; }
cp "$fixture"/Kestrelix.ini "$fixture"/Kestrelix.sym "$dir"/

"$exe" --headless "/W:$dir" --quit-after 130 || fail "run exited $?"
base="$dir/Database/Database.q1"
[ -f "$base" ] || fail "no database: $(ls -R "$dir")"
bars="$(python3 "$checker" "$base" 2)" || fail "layout: $bars"
out="$("$tool" history export --symbol EUR --interval 1 "/W:$dir")" || fail "export exited $?"
head -1 <<<"$out" | grep -qx 'time,open,high,low,close' || fail "export header: $out"
if [ "$(wc -l <<<"$out")" -lt 3 ]; then
  # Minute slots skip the weekend (Friday's close to Sunday 23:00): bars stored
  # then show in the day bar that holds the weekend.
  out="$("$tool" history export --symbol EUR --interval D1 "/W:$dir")" || fail "day export exited $?"
  [ "$(wc -l <<<"$out")" -ge 2 ] || fail "neither minute nor day bars exported: $out"
fi
tail -n +2 <<<"$out" | grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2},[0-9.]+,[0-9.]+,[0-9.]+,[0-9.]+$' && fail "bad row: $out"
echo "stored $bars minute bars"
