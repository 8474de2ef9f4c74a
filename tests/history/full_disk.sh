#!/usr/bin/env bash
# The program on a full file system: a headless run whose random generator
# crosses a minute boundary while no byte can be written must leave the
# portfolio, the settings file and the database files as they were, and
# every bar stored before must still export afterwards.
# Needs root and a private mount namespace for a small tmpfs; skipped
# (exit 77) otherwise.
set -euo pipefail
exe="$1"; tool="$2"; fixture="$3"

if [ -z "${KX_FULL_DISK_INSIDE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "SKIP: mounting a tmpfs needs root"; exit 77; fi
  if ! unshare -m true 2>/dev/null; then echo "SKIP: no private mount namespace here"; exit 77; fi
  exec unshare -m env KX_FULL_DISK_INSIDE=1 bash "$0" "$@"
fi

mnt="$(mktemp -d)"; run="$(mktemp -d)"
trap 'umount "$mnt" 2>/dev/null || true; rm -rf "$mnt" "$run"' EXIT
export XDG_RUNTIME_DIR="$run"
fail() { echo "FAIL: $*" >&2; exit 1; }
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs -o size=16m tmpfs "$mnt" || { echo "SKIP: cannot mount a tmpfs"; exit 77; }
dir="$mnt/kx"; mkdir "$dir"
cp "$fixture"/Kestrelix.ini "$fixture"/Kestrelix.sym "$dir"/

# A first run on a sound disk stores some bars (the minute in progress is
# stored at the end of the run).
"$exe" --headless "/W:$dir" --quit-after 4 >/dev/null 2>&1 || fail "first run exited $?"
export_all() { "$tool" history export --symbol EUR --interval M1 --from 2000-01-01 "/W:$dir"; }
before_bars="$(export_all)" || fail "export before exited $?"
[ "$(wc -l <<<"$before_bars")" -ge 2 ] || fail "no bars stored by the first run: $before_bars"
# The index and base files may change in place (bars of a day that has its
# slot); they must not shrink or grow.
files=(Kestrelix.ini Kestrelix.sym Database/Database.s1 Database/Database.c1)
sums() { (cd "$dir" && sha256sum "${files[@]}" && stat -c '%n %s' Database/Database.q1 Database/Database.i1); }
before="$(sums)"

# Fill the disk to the last byte.
dd if=/dev/zero of="$mnt/filler" bs=64k >/dev/null 2>&1 || true
dd if=/dev/zero of="$mnt/filler2" bs=1 >/dev/null 2>&1 || true
[ "$(df --output=avail -B1 "$mnt" | tail -1 | tr -d ' ')" -eq 0 ] || fail "the disk is not full"

# Cross a minute boundary inside the run.
while [ "$(date +%-S)" -lt 50 ]; do sleep 1; done
"$exe" --headless "/W:$dir" --quit-after 15 >/dev/null 2>&1 || fail "run on the full disk exited $?"

after="$(sums)"
[ "$after" == "$before" ] || fail "files changed on the full disk:
before:
$before
after:
$after"

rm -f "$mnt/filler" "$mnt/filler2"
after_bars="$(export_all)" || fail "export after exited $?"
while IFS= read -r line; do
  [ "$line" == "time,open,high,low,close" ] && continue
  grep -qF -- "${line%%,*}," <<<"$after_bars" || fail "bar ${line%%,*} lost:
$after_bars"
done <<<"$before_bars"
# The portfolio still lists its symbols.
[ "$("$tool" portfolio list "/W:$dir" | wc -l)" -ge 1 ] || fail "the portfolio is empty"
echo "full disk: every file intact, $(($(wc -l <<<"$before_bars") - 1)) bars kept"
