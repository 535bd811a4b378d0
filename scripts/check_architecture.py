#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not call.

The layers, bottom first (docs/architecture.md draws the same picture):
  base     strings/cp932, strings/char_class, platform/   -- no engine
  formats  the engine-free files listed below              -- base only
  machine  machine/                                        -- formats, base
  subsystems archive, strings, system, graphics, text, sound, dialogs, player
           -- the machine, the layers below, and the subsystems they build on
  shell    shell/                                          -- everything
"""
import os
import re
import sys

BASE = {"strings/cp932.h", "strings/char_class.h", "dialogs/ui/dialog_ui.h", "dialogs/ui/form_ui.h",
        "dialogs/ui/debug_ui.h"}
# Engine-free files kept beside the subsystem that uses them most (headers and sources).
FORMATS = {
    "archive/lzss", "archive/pkv", "archive/pkv_merge", "archive/game_image", "archive/file_layer",
    "archive/snapshot_table", "graphics/picture", "graphics/picture_bits", "graphics/picture_png",
    "graphics/picture_bmp", "graphics/picture_grph", "graphics/picture_palette", "graphics/picture_pt1",
    "graphics/picture_readers", "graphics/surface", "graphics/sprite_store", "graphics/sprite_paste",
    "graphics/drawing_list", "dialogs/fileloc",
    "machine/var_array", "shell/configuration", "shell/pe_resources",
    "shell/instance_lock", "shell/startup", "system/registry", "strings/cell_text",
    "sound/byte_source", "sound/mixer", "sound/ogg", "sound/resampler", "sound/sound_result", "sound/wa1",
    "sound/wave_image", "sound/media_input", "sound/media_audio", "sound/media_error", "sound/media_repeat",
    "sound/cd_disc", "sound/cd_player", "sound/midi_synth", "sound/movie_decoder",
}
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


def layer_of(rel):
    stem = os.path.splitext(rel)[0]
    folder = rel.split("/")[0]
    if rel in BASE or stem + ".h" in BASE or folder == "platform":
        return ("base", folder)
    if stem in FORMATS:
        return ("formats", folder)
    if folder == "machine":
        return ("machine", folder)
    if folder == "shell":
        return ("shell", folder)
    return ("subsystem", folder)


def allowed(frm, to):
    (fl, ff), (tl, tf) = layer_of(frm), layer_of(to)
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
