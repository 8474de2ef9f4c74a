#!/usr/bin/env python3
"""kxtool's reading commands over copies of a small program folder.

1. Readers never write: every reading command, over a sound database, one
   whose ".s1" lacks "Check=1" and one left with "Start=1", leaves every file
   of the folder byte for byte as it was (and makes none), and exports the
   same bars in each state.
2. Damage is reported, not printed as prices: for each kind of damage the
   engine can see, history export exits 1 naming it; with --lenient it
   prints the sound bars, warns on stderr and exits 2.

Usage: readers_test.py KXTOOL FIXTURE_FOLDER"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TOOL, FIXTURE = sys.argv[1], sys.argv[2]
SLOT, HEADER, BAR = 28056, 24, 16
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")

FULL = """time,open,high,low,close
2024-03-08 22:50,1.0950,1.0960,1.0940,1.0955
2024-03-08 23:00,1.0955,1.0970,1.0950,1.0965
2024-03-10 23:10,1.0940,1.0945,1.0930,1.0935
2024-03-11 10:01,1.0900,1.0910,1.0890,1.0905
2024-03-11 10:02,1.0905,1.0920,1.0900,1.0915
2024-03-11 10:07,1.0915,1.0915,1.0880,1.0890
"""

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def run(*args):
    p = subprocess.run([TOOL, *args], capture_output=True, text=True, env=ENV, timeout=120)
    return p.returncode, p.stdout, p.stderr


def snapshot(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


def make_folder(parent, name):
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    for item in ("Kestrelix.ini", "Kestrelix.sym"):
        shutil.copy(os.path.join(FIXTURE, item), folder)
    shutil.copytree(os.path.join(FIXTURE, "Database"), os.path.join(folder, "Database"))
    return folder


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def edit_text(path, old, new):
    with open(path, "rb") as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, "wb") as f:
        f.write(text.replace(old, new))


def minute_offset(slot, hhmm):
    hh, mm = map(int, hhmm.split(":"))
    return slot * SLOT + HEADER + (hh * 60 + mm - 1) * BAR


def without(*stamps):
    return "".join(l + "\n" for l in FULL.splitlines() if not any(s in l for s in stamps))


# ---- 1. Readers never write ----

STATES = {
    "sound": lambda db: None,
    "Check missing": lambda db: edit_text(db + ".s1", b"Check=1\r\n", b""),
    "Start=1": lambda db: edit_text(db + ".s1", b"Start=0", b"Start=1"),
}

with tempfile.TemporaryDirectory() as tmp:
    out_dir = os.path.join(tmp, "out")
    os.makedirs(out_dir)
    exports = {}
    for state, damage in STATES.items():
        folder = make_folder(tmp, state.replace(" ", "_").replace("=", ""))
        damage(os.path.join(folder, "Database", "Database"))
        # A news item and a workspace file for their readers (written before
        # the snapshot: adding news is a writer).
        rc, _, err = run("news", "add", "--group", "1", "--title", "Rates", "--time",
                         "2024-03-11 10:00", "/W:" + folder)
        if rc != 0:
            fail(f"{state}: news add exited {rc}: {err}")
        os.makedirs(os.path.join(folder, "Workspace"))
        workspace = os.path.join(folder, "Workspace", "Main.kxw")
        with open(workspace, "wb") as f:
            f.write(b"\x0c\x00\x00\x00" + b"\x00" * 40)
        before = snapshot(folder)
        readers = [
            ("history export M1", ["history", "export", "--symbol", "EUR", "--interval", "M1"], 0),
            ("history export D1", ["history", "export", "--symbol", "EUR", "--interval", "D1"], 0),
            ("chart render", ["chart", "render", "--symbol", "EUR", "--interval", "H1", "--from",
                              "2024-03-08", "--size", "300x200",
                              os.path.join(out_dir, "chart.png")], 0),
            ("portfolio list", ["portfolio", "list"], 0),
            ("news list", ["news", "list"], 0),
            ("workspace dump", ["workspace", "dump", workspace], None),
        ]
        for name, args, want in readers:
            rc, out, err = run(*args, "/W:" + folder)
            if want is not None and rc != want:
                fail(f"{state} / {name}: exit {rc}, wanted {want}: {err}")
            if name == "history export M1":
                exports[state] = out
            after = snapshot(folder)
            if after != before:
                changed = sorted(k for k in set(before) | set(after)
                                 if before.get(k) != after.get(k))
                fail(f"{state} / {name}: files changed or made: {changed}")
                before = after
    for state, out in exports.items():
        if out != FULL:
            fail(f"{state}: export differs:\n{out}")

# ---- 2. Damage is reported ----

DAMAGES = [
    # (name, damage, text the report names, the sound bars --lenient prints)
    ("a damaged [Main] header in .s1",
     lambda db: edit_text(db + ".s1", b"[Main]", b"[Mian]"),
     "не называет ни одного символа", without("2024-")),
    ("a minute bar whose high is below its low",
     lambda db: patch(db + ".q1", minute_offset(0, "22:50") + 4, struct.pack("<f", 0.5)),
     "неправильный бар", without("2024-03-08 22:50")),
    ("a slot header naming another symbol",
     lambda db: patch(db + ".q1", 1 * SLOT + 4, struct.pack("<i", 2)),
     "не совпадает с индексной записью", without("2024-03-10")),
    ("an index record with another slot's address",
     lambda db: patch(db + ".i1", 1 * 32, struct.pack("<q", 3 * SLOT)),
     "указывает на адрес", without("2024-03-10")),
    ("an index record with an impossible day",
     lambda db: patch(db + ".i1", 1 * 32 + 8, struct.pack("<i", 5)),
     "неверна", without("2024-03-10")),
]

with tempfile.TemporaryDirectory() as tmp:
    for i, (name, damage, text, sound) in enumerate(DAMAGES):
        folder = make_folder(tmp, f"damage{i}")
        damage(os.path.join(folder, "Database", "Database"))
        before = snapshot(folder)
        args = ["history", "export", "--symbol", "EUR", "--interval", "M1", "/W:" + folder]
        rc, out, err = run(*args)
        if rc != 1 or out or len(err.splitlines()) != 1 or text not in err:
            fail(f"{name}: exit {rc}, stdout {out!r}, stderr {err!r}; wanted exit 1 naming "
                 f"\"{text}\"")
        rc, out, err = run(*args, "--lenient")
        if rc != 2 or out != sound or text not in err or "warning" not in err:
            fail(f"{name} --lenient: exit {rc}, stdout\n{out}stderr {err!r}; wanted exit 2 "
                 f"and\n{sound}")
        if snapshot(folder) != before:
            fail(f"{name}: the folder's files changed")

if failures:
    print(f"{len(failures)} failures", file=sys.stderr)
    sys.exit(1)
print("readers: every command left the folder as it was; every damage was named")
