#!/usr/bin/env bash
# kxtool feed serve: prints its port, answers a login over the real socket,
# stops by itself after --seconds and on SIGTERM with exit status 0; bad
# scripts and arguments are refused before it listens.
set -euo pipefail
tool="$1"
fixture="$2" # a program folder with a Kestrelix.sym
dir="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits for the "listening" line; prints the port.
port_of() {
  local out="$1" line=""
  for _ in $(seq 100); do
    line="$(head -n1 "$out" 2>/dev/null || true)"
    [ -n "$line" ] && break
    sleep 0.05
  done
  [[ "$line" =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]] || fail "first line: \"$line\""
  echo "${BASH_REMATCH[1]}"
}

# Logs in with a data request for the named symbol; prints the login answer
# as hex and the IDs of the first quote packet.
client() {
  python3 - "$1" "$2" <<'PY'
import socket, struct, sys
port, name = int(sys.argv[1]), sys.argv[2].encode()
def packet(t, body):
    return struct.pack('<iH', 6 + len(body), t) + body
s = socket.create_connection(('127.0.0.1', port), timeout=5)
s.sendall(packet(1, struct.pack('<Hiii', 8, 0, 0, 0) + b'127.0.0.1\0test\0'))
s.sendall(packet(5, struct.pack('<idd', 0, 0, 0) + b'\0' + struct.pack('<i', 21) + name + b'\0'
                 + struct.pack('<i', 0)))
buf = b''
def read(n):
    global buf
    while len(buf) < n:
        chunk = s.recv(65536)
        if not chunk: raise SystemExit('closed early')
        buf += chunk
    out, buf = buf[:n], buf[n:]
    return out
login = None
while True:
    length, t = struct.unpack('<iH', read(6))
    body = read(length - 6)
    if t == 1: login = body
    if t == 7:
        ids = set()
        at = 0
        while True:
            (i,) = struct.unpack_from('<i', body, at); at += 4
            if i == 0: break
            flags = body[at]; at += 1 + 8 + 8
            ids.add(i)
        print(login.hex(), sorted(ids))
        break
PY
}

# 1. --seconds: the port, a session, and the stop after about 2 s.
"$tool" feed serve --port 0 --rate 500 --seconds 2 > "$dir/out1" 2> "$dir/err1" &
pid=$!
port="$(port_of "$dir/out1")"
[ "$(client "$port" EURUSD)" == "0001 [21]" ] || fail "session: $(client "$port" EURUSD)"
start=$SECONDS
rc=0; wait "$pid" || rc=$?; pid=""
[ "$rc" -eq 0 ] || fail "--seconds 2: exit $rc; $(cat "$dir/err1")"
[ $((SECONDS - start)) -le 4 ] || fail "--seconds 2 ran $((SECONDS - start)) s more"
grep -q "login, version test" "$dir/err1" || fail "no login in the log: $(cat "$dir/err1")"

# 2. SIGTERM, with a portfolio folder.
"$tool" feed serve "/W:$fixture" > "$dir/out2" 2> "$dir/err2" &
pid=$!
port="$(port_of "$dir/out2")"
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?; pid=""
[ "$rc" -eq 0 ] || fail "SIGTERM: exit $rc; $(cat "$dir/err2")"

# 3. Refusals before listening.
refuse() { # refuse STATUS TEXT ARGS...
  local want="$1" part="$2" err rc=0; shift 2
  err="$("$tool" feed "$@" 2>&1 >/dev/null)" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$*: exit $rc, wanted $want ($err)"
  grep -qF -- "$part" <<<"$err" || fail "$*: \"$err\" lacks \"$part\""
}
printf 'expect comLogin\nlogin\nsend 7 b:300\n' > "$dir/bad.script"
refuse 1 "bad.script: line 3: bad value in \"b:300\"" serve --script "$dir/bad.script"
refuse 1 "cannot read" serve --script "$dir/missing.script"
refuse 1 "no Kestrelix.sym" serve "/W:$dir/none"
refuse 2 "--rate needs" serve --rate fast
refuse 2 "unknown argument" serve --colour
refuse 2 "usage: kxtool feed serve" listen
echo ok
