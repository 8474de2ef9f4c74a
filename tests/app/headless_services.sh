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
grep -A4 '^\[SlSort\]' "$dir/Kestrelix.ini" | tr -d '\r' | tr '\n' ' ' | grep -q 'Count=3 0=2 1=3 2=4' || fail "SlSort"
grep -q 'Поступила первая котировка' "$dir/Log/Service2.log" || fail "no quote in the service log"

# An empty settings file gets exactly one service, ID 1, the history
# database, which starts and creates its files.
"$exe" --headless "/W:$empty" --quit-after 2 || fail "empty run exited $?"
[ "$(grep -c '^\[Service_' "$empty/Kestrelix.ini")" = 1 ] || fail "not one service section"
grep -q '^\[Service_1\]' "$empty/Kestrelix.ini" && grep -q '^Class=TsrQBase' "$empty/Kestrelix.ini" || fail "service 1 is not the history database"
[ -f "$empty/Database/Database.q1" ] && [ -f "$empty/Database/Database.c1" ] || fail "no database files"
exit 0
