#!/usr/bin/env bash
# The program without windows on a folder with a random generator: services
# load and start in order, quotes become the five symbols' day values, and
# the service order is kept at the end. An empty settings file gets no
# service it cannot build.
set -euo pipefail
exe="$1"; fixture="$2"
dir="$(mktemp -d)"; run="$(mktemp -d)"; empty="$(mktemp -d)"
trap 'rm -rf "$dir" "$run" "$empty"' EXIT
export XDG_RUNTIME_DIR="$run"
fail() { echo "FAIL: $*" >&2; exit 1; }
cp "$fixture"/Kestrelix.ini "$fixture"/Kestrelix.sym "$dir"/

"$exe" --headless "/W:$dir" --quit-after 2 || fail "run exited $?"
log="$dir/Log/Kestrelix.log"
order="$(grep -n -e 'Запуск источников данных' -e 'Запуск: Random' -e 'Запуск клиентов' "$log" | cut -d: -f1 | tr '\n' ' ')"
read -r a b c <<<"$order" || true
[ -n "${c:-}" ] && [ "$a" -lt "$b" ] && [ "$b" -lt "$c" ] || fail "start order: $order"
grep -q 'Запуск: Random 2' "$log" && fail "Random 2 has no AutoStart"
for s in EUR GBP CHF JPY AUD; do
  grep -q "^${s}_Bid=[1-9.0]*[1-9]" "$dir/Kestrelix.sym" || fail "no day value for $s"
done
grep -A3 '^\[SlSort\]' "$dir/Kestrelix.ini" | tr -d '\r' | tr '\n' ' ' | grep -q 'Count=2 0=2 1=3' || fail "SlSort"
grep -q 'Поступила первая котировка' "$dir/Log/Service2.log" || fail "no quote in the service log"

# An empty settings file: the history database cannot be built yet, so no
# service and no section are made for it.
"$exe" --headless "/W:$empty" --quit-after 1 || fail "empty run exited $?"
grep -q 'Service_' "$empty/Kestrelix.ini" && fail "a service section was written"
exit 0
