#!/usr/bin/env bash
# The program without windows against a fresh folder: it starts, creates
# its folders and main log, refuses or allows a second copy as its settings
# say, and ends in order on --quit-after and on SIGTERM.
set -euo pipefail
exe="$1"
dir="$(mktemp -d)"; run="$(mktemp -d)"
trap 'rm -rf "$dir" "$run"' EXIT
export XDG_RUNTIME_DIR="$run"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits until the main log shows N starts.
wait_started() {
  for _ in $(seq 100); do
    [ "$(grep -c 'запущен' "$dir/Log/Kestrelix.log" 2>/dev/null || true)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "no start number $1"
}

"$exe" --headless "/W:$dir" --quit-after 2 || fail "first run exited $?"
for f in Log Database Database/News Database/Quote Chart Workspace; do
  [ -d "$dir/$f" ] || fail "folder $f missing"
done
head -c 18 "$dir/Log/Kestrelix.log" | grep -qx 'Kestrelix main log' || fail "log header"

# A second copy while the first runs: the headless answer is No.
"$exe" --headless "/W:$dir" --quit-after 3 & first=$!
wait_started 2
err="$("$exe" --headless "/W:$dir" --quit-after 5 2>&1)" || fail "second copy exited $?"
echo "$err" | grep -q 'already running' || fail "second copy did not end: $err"
kill -TERM "$first"; wait "$first" || fail "SIGTERM exit $?"
tail -n 1 "$dir/Log/Kestrelix.log" | grep -q 'остановлен' || fail "no orderly end after SIGTERM"

# With OnlyOne off a second copy runs.
sed -i 's/^OnlyOne=1/OnlyOne=0/' "$dir/Kestrelix.ini"
"$exe" --headless "/W:$dir" --quit-after 2 & first=$!
wait_started 3
"$exe" --headless "/W:$dir" --quit-after 0 2>&1 | grep -q 'already running' && fail "second copy refused with OnlyOne off"
wait_started 4
wait "$first"
