#!/usr/bin/env python3
"""Every Russian text the program translates with T(QStringLiteral("...")) has
an English line in data/Kestrelix.mld, and the dictionary is well formed."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
problems = []
known = {}
mld = root / "data" / "Kestrelix.mld"
for n, line in enumerate(mld.read_text(encoding="utf-8").split("\n"), 1):
    if not line or line.startswith("#"):
        continue
    if line.count("\t") != 1:
        problems.append(f"{mld}:{n}: not one Russian<TAB>English pair")
        continue
    ru, en = line.split("\t")
    if not en.strip():
        problems.append(f"{mld}:{n}: no English for {ru!r}")
    if ru in known:
        problems.append(f"{mld}:{n}: {ru!r} again (first on line {known[ru]})")
    known.setdefault(ru, n)

cyrillic = re.compile("[А-Яа-яЁё]")
literal = re.compile(r'\bT\(QStringLiteral\("((?:[^"\\]|\\.)*)"\)\)')
for src in sorted((root / "Client").rglob("*.cpp")) + sorted((root / "Client").rglob("*.h")):
    for n, line in enumerate(src.read_text(encoding="utf-8").split("\n"), 1):
        for text in literal.findall(line):
            text = text.replace('\\"', '"')  # C++ escapes a quote; the dictionary does not
            if cyrillic.search(text) and text not in known:
                problems.append(f"{src.relative_to(root)}:{n}: {text!r} missing from Kestrelix.mld")

for p in problems:
    print(p)
print(f"{len(known)} dictionary entries, {len(problems)} problems")
sys.exit(1 if problems else 0)
