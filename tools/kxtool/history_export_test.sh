#!/usr/bin/env bash
# kxtool history export over a copy of a small program folder: the CSV of
# several intervals and ranges, the failures with their one-line errors,
# and the database files left as they were (only the start flags of ".s1"
# may be rewritten by opening and closing).
set -euo pipefail
tool="$1"; fixture="$2"
dir="$(mktemp -d)"; trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cp -r "$fixture"/Kestrelix.ini "$fixture"/Kestrelix.sym "$fixture"/Database "$dir"/
sums() { (cd "$dir" && md5sum Kestrelix.ini Kestrelix.sym Database/Database.q1 Database/Database.i1 Database/Database.c1); }
before="$(sums)"

expect() { # expect NAME EXPECTED ARGS...
  local name="$1" want="$2"; shift 2
  local got
  got="$("$tool" history export "$@" "/W:$dir")" || fail "$name: exit $?"
  [ "$got" == "$want" ] || fail "$name: got
$got
wanted
$want"
}
refuse() { # refuse NAME MESSAGE-PART ARGS...
  local name="$1" part="$2"; shift 2
  local err rc=0
  err="$("$tool" history export "$@" 2>&1 >/dev/null)" || rc=$?
  [ "$rc" -eq 1 ] || fail "$name: exit $rc, wanted 1"
  [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$name: not one line: $err"
  grep -qF -- "$part" <<<"$err" || fail "$name: \"$err\" lacks \"$part\""
}

h='time,open,high,low,close'
expect "minute bars from the first day" "$h
2024-03-08 22:50,1.0950,1.0960,1.0940,1.0955
2024-03-08 23:00,1.0955,1.0970,1.0950,1.0965
2024-03-10 23:10,1.0940,1.0945,1.0930,1.0935
2024-03-11 10:01,1.0900,1.0910,1.0890,1.0905
2024-03-11 10:02,1.0905,1.0920,1.0900,1.0915
2024-03-11 10:07,1.0915,1.0915,1.0880,1.0890" --symbol EUR --interval M1
expect "a numeric interval is the same" "$("$tool" history export --symbol EUR --interval M1 "/W:$dir")" \
  --symbol eur --interval 1
expect "15 minutes over Friday's close" "$h
2024-03-08 23:00,1.0950,1.0970,1.0940,1.0965
2024-03-10 23:15,1.0940,1.0945,1.0930,1.0935" \
  --symbol EUR --interval 15 --from "2024-03-08 22:45" --to "2024-03-10 23:30"
expect "days: the weekend is Monday's bar" "$h
2024-03-09 00:00,1.0950,1.0970,1.0940,1.0965
2024-03-11 00:00,1.0940,1.0945,1.0930,1.0935
2024-03-12 00:00,1.0900,1.0920,1.0880,1.0890" --symbol EUR --interval D1 --from 2024-03-08 --to 2024-03-11
expect "days by code" "$("$tool" history export --symbol EUR --interval D1 --from 2024-03-08 --to 2024-03-11 "/W:$dir")" \
  --symbol EUR --interval -1 --from 2024-03-08 --to 2024-03-11
expect "a week" "$h
2024-03-16 00:00,1.0940,1.0945,1.0880,1.0890" --symbol EUR --interval W1 --from 2024-03-11 --to 2024-03-12
expect "a month" "$h
2024-03-30 00:00,1.0950,1.0970,1.0880,1.0890" --symbol EUR --interval MN --from 2024-03-01 --to 2024-03-12
expect "fill" "$h
2024-03-11 10:05,1.0900,1.0920,1.0890,1.0915
2024-03-11 10:10,1.0915,1.0915,1.0880,1.0890
2024-03-11 10:15,0.0000,0.0000,0.0000,0.0000" \
  --symbol EUR --interval M5 --from "2024-03-11 10:00" --to "2024-03-11 10:15" --fill
expect "a day alone as --to ends with that day" "$h
2024-03-11 10:01,1.0900,1.0910,1.0890,1.0905
2024-03-11 10:02,1.0905,1.0920,1.0900,1.0915
2024-03-11 10:07,1.0915,1.0915,1.0880,1.0890" --symbol EUR --interval 1 --from 2024-03-11 --to 2024-03-11
expect "the symbol's decimals" "$h
2024-03-11 11:00,147.12,147.20,147.05,147.15" --symbol JPY --interval H1 --from 2024-03-11
expect "no data: the header alone" "$h" --symbol GBP --interval 1
expect "an empty range: the header alone" "$h" --symbol EUR --interval 1 --from 2024-03-09 --to 2024-03-09

refuse "unknown symbol" 'unknown symbol "XXX"' --symbol XXX --interval 1 "/W:$dir"
for bad in 0 -4 M0 D2 X 1.5; do
  refuse "interval $bad" "bad interval \"$bad\"" --symbol EUR --interval "$bad" "/W:$dir"
done
for bad in 2024-13-01 "2024-03-01 25:00" 03/01/2024; do
  refuse "date $bad" "bad date \"$bad\"" --symbol EUR --interval 1 --from "$bad" "/W:$dir"
done
refuse "no symbol" "usage:" --interval 1 "/W:$dir"
refuse "unknown argument" 'unknown argument "--bogus"' --symbol EUR --interval 1 --bogus "/W:$dir"

[ "$(sums)" == "$before" ] || fail "the folder's files changed:
$before
$(sums)"
grep -q 'Start=0' "$dir/Database/Database.s1" || fail "the database was left open"
[ ! -e "$dir/Log" ] || fail "a log folder was created"
[ "$(grep -c '^\[Service_' "$dir/Kestrelix.ini")" -eq 1 ] || fail "a service section was created"

# A folder without a database, and a database that cannot be opened.
empty="$dir/empty"; mkdir "$empty"; cp "$dir"/Kestrelix.ini "$dir"/Kestrelix.sym "$empty"/
refuse "no database" "no history database at" --symbol EUR --interval 1 "/W:$empty"
[ ! -e "$empty/Database" ] || fail "a database was created"
broken="$dir/broken"; mkdir "$broken"; cp -r "$dir"/Kestrelix.ini "$dir"/Kestrelix.sym "$dir"/Database "$broken"/
head -c 40 "$dir/Database/Database.i1" >"$broken/Database/Database.i1"
refuse "broken database" "cannot open the history database" --symbol EUR --interval 1 "/W:$broken"
echo "ok"
