#!/usr/bin/env python3
"""Fails when the docs name, in backticks, a `Type::member` or a file of the tree that is
not there, so the docs cannot drift from the code unseen."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
CODE_DIRS = ("src", "tools", "tests", "bench", "fuzz")
TOP = {"src", "tools", "tests", "bench", "fuzz", "docs", "scripts", "demo", ".ci"}
SRC = {d for d in os.listdir(os.path.join(root, "src")) if os.path.isdir(os.path.join(root, "src", d))}

code = {}
for d in CODE_DIRS:
    for dirpath, _, names in os.walk(os.path.join(root, d)):
        for n in names:
            if n.endswith((".h", ".cpp")):
                p = os.path.join(dirpath, n)
                with open(p, encoding="utf-8", errors="replace") as f:
                    code[p] = f.read()
everything = "\n".join(code.values())


def defines(text, name):
    return re.search(r"\b(class|struct|enum class|enum|namespace|using)\s+" + re.escape(name) + r"\b", text)


def member_exists(typ, member):
    if f"{typ}::{member}" in everything:
        return True
    homes = [t for t in code.values() if defines(t, typ)]
    return any(re.search(r"\b" + re.escape(member) + r"\b", t) for t in homes)


def present(path):
    # A folder counts only with something in it: git keeps no empty folder, so an empty
    # one left behind in a work tree is not there in a fresh clone.
    return os.path.isfile(path) or (os.path.isdir(path) and any(os.scandir(path)))


def path_exists(p):
    p = p.rstrip("/")
    first = p.split("/")[0]
    if first in TOP:
        return present(os.path.join(root, p))
    if first in SRC:
        return present(os.path.join(root, "src", p))
    return True  # a game's or the host's path, not one of ours


faults = []
for dirpath, _, names in os.walk(os.path.join(root, "docs")):
    for n in sorted(names):
        if not n.endswith(".md") or n == "instructions.md":
            continue
        p = os.path.join(dirpath, n)
        with open(p, encoding="utf-8") as f:
            for lineno, line in enumerate(f, 1):
                for tok in re.findall(r"`([^`\n]+)`", line):
                    m = re.fullmatch(r"(?:m32vn::)?([A-Z]\w*)::(~?\w+)(?:\(.*\))?", tok)
                    if m and not member_exists(m.group(1), m.group(2).lstrip("~")):
                        faults.append(f"{os.path.relpath(p, root)}:{lineno}: `{tok}` names nothing in the code")
                    elif re.fullmatch(r"[\w.-]+(/[\w.*-]+)+/?", tok) and "*" not in tok and not path_exists(tok):
                        faults.append(f"{os.path.relpath(p, root)}:{lineno}: `{tok}` is no file of the tree")
for f in faults:
    print(f, file=sys.stderr)
if faults:
    print(f"docs: {len(faults)} name(s) the code does not have", file=sys.stderr)
sys.exit(1 if faults else 0)
