#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not call.

The layer of a file is the folder it sits in, bottom first (docs/architecture.md draws
the same picture):
  base     base/ (code page 932 text), platform/ (and its ui/)  -- no engine
  formats  formats/: codecs and file formats                    -- base only
  machine  machine/                                             -- formats, base
  subsystems archive, strings, system, graphics, text, sound, dialogs, player
           -- the machine, the layers below, and the subsystems they build on
  shell    shell/                                               -- everything
"""
import os
import re
import sys

# Which subsystem folders each subsystem may include, besides itself, machine and below.
SUBSYSTEMS = {
    "archive": set(),
    "strings": set(),
    "system": {"archive"},
    "graphics": {"archive"},
    "text": {"graphics", "archive"},
    "sound": {"archive"},
    "dialogs": {"graphics", "text", "sound", "archive", "system"},
    # The player features around the game: they see the picture, the text and the sound.
    "player": {"graphics", "text", "sound", "archive"},
}
LAYERS = {"base": "base", "platform": "base", "formats": "formats", "machine": "machine", "shell": "shell"}


def layer_of(rel):
    folder = rel.split("/")[0]
    if folder in LAYERS:
        return (LAYERS[folder], folder)
    if folder in SUBSYSTEMS:
        return ("subsystem", folder)
    return (None, folder)


def allowed(frm, to):
    (fl, ff), (tl, tf) = layer_of(frm), layer_of(to)
    if tl is None:
        return False
    if tl == "base":
        return True
    if fl == "base":
        return False
    if tl == "formats":
        return fl != "base"
    if fl == "formats":
        return False
    if tl == "machine":
        return fl in ("machine", "subsystem", "shell")
    if fl == "machine":
        return False
    if tl == "shell":
        return fl == "shell"
    if fl == "shell":
        return True
    # subsystem to subsystem
    return tf == ff or tf in SUBSYSTEMS.get(ff, set())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    faults = []
    for dirpath, _, names in os.walk(root):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if rel.startswith("platform/sdl/") or rel == "shell/main.cpp":
                continue
            if layer_of(rel)[0] is None:
                faults.append(f"{rel}: the folder {rel.split('/')[0]}/ is no layer; add it to check_architecture.py")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = re.match(r'\s*#include "([^"]+)"', line)
                    if m and "/" in m.group(1) and not allowed(rel, m.group(1)):
                        faults.append(f"{rel}:{n}: may not include {m.group(1)}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"architecture: {len(faults)} include(s) against the layering (docs/architecture.md)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
