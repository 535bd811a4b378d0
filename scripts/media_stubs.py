#!/usr/bin/env python3
"""Writes the program's entry stubs into the media plug-ins.

The movie and CD-track decoders (FFmpeg) and the MIDI synthesizer (FluidSynth) live in
plug-ins (libm32vn_media.so, libm32vn_midi.so) so that the program does not load them and
the hundred libraries behind them before a game plays a movie, a CD track FFmpeg decodes
or a tune; each plug-in is loaded on its own, so a tune does not bring FFmpeg in. For each
function a plug-in defines in the engine's namespace, the program gets a stub of the same
name that jumps through a slot; every slot first leads to the binder (m32vn_media_bind,
src/sound/media_loader.cpp), which loads that slot's plug-in once and points all its
slots at its functions.

    media_stubs.py OUT.cpp PLUGIN.so...
"""
import os
import subprocess
import sys


def entry_points(plugin: str) -> list[str]:
    listing = subprocess.run(["nm", "-D", "--defined-only", plugin], check=True, capture_output=True, text=True)
    return sorted({line.split()[2] for line in listing.stdout.splitlines()
                   if len(line.split()) == 3 and line.split()[1] == "T"
                   and line.split()[2].startswith(("_ZN5m32vn", "_ZNK5m32vn"))})


def main() -> int:
    out, plugins = sys.argv[1], sys.argv[2:]
    names, owner = [], []
    for k, plugin in enumerate(plugins):
        found = entry_points(plugin)
        if not found:
            print(f"media_stubs.py: {plugin} defines no entry points", file=sys.stderr)
            return 1
        names += found
        owner += [k] * len(found)
    if len(set(names)) != len(names):
        print("media_stubs.py: two plug-ins define the same entry point", file=sys.stderr)
        return 1
    asm = [".text"]
    for i, name in enumerate(names):
        asm += [".p2align 4", f".globl {name}", f".type {name},@function", f"{name}:",
                f"  jmp *m32vn_media_slots+{8 * i}(%rip)", f".size {name},.-{name}",
                f"m32vn_media_first_{i}:", f"  pushq ${i}", "  jmp m32vn_media_first"]
    # Every argument register is kept across the binder, which gets the slot's number,
    # then the call goes on to the function the slot now holds. The stack is 16-byte
    # aligned at the binder's call.
    asm += [".p2align 4", "m32vn_media_first:",
            "  push %rdi", "  push %rsi", "  push %rdx", "  push %rcx", "  push %r8", "  push %r9", "  push %rax",
            "  sub $136, %rsp"]
    asm += [f"  movdqu %xmm{k}, {16 * k}(%rsp)" for k in range(8)]
    asm += ["  mov 192(%rsp), %rdi", "  call m32vn_media_bind"]
    asm += [f"  movdqu {16 * k}(%rsp), %xmm{k}" for k in range(8)]
    asm += ["  add $136, %rsp",
            "  pop %rax", "  pop %r9", "  pop %r8", "  pop %rcx", "  pop %rdx", "  pop %rsi", "  pop %rdi",
            "  pop %r11", "  lea m32vn_media_slots(%rip), %r10", "  jmp *(%r10,%r11,8)",
            ".data", ".p2align 3", ".globl m32vn_media_slots", ".hidden m32vn_media_slots", "m32vn_media_slots:"]
    asm += [f"  .quad m32vn_media_first_{i}" for i in range(len(names))]
    asm += [".text"]
    with open(out, "w") as f:
        f.write("// Written by scripts/media_stubs.py from the media plug-ins' entry points.\n")
        f.write("#include <cstddef>\n\n")
        f.write('extern "C" {\n')
        f.write(f"extern const size_t m32vn_media_count = {len(names)};\n")
        f.write(f"extern const size_t m32vn_media_plugin_count = {len(plugins)};\n")
        f.write("extern const char* const m32vn_media_plugins[] = {\n")
        for plugin in plugins:
            f.write(f'    "{os.path.basename(plugin)}",\n')
        f.write("};\n")
        f.write("extern const char* const m32vn_media_names[] = {\n")
        for name in names:
            f.write(f'    "{name}",\n')
        f.write("};\n")
        f.write("extern const unsigned char m32vn_media_owner[] = {" + ", ".join(map(str, owner)) + "};\n")
        f.write("}\n\n")
        f.write("asm(\n")
        for line in asm:
            f.write(f'    "{line}\\n"\n')
        f.write(");\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
