#!/usr/bin/env python3
"""Formats every C++ file of the tree with clang-format (.clang-format at the root).

The instruction row tables are data laid out one row a line; they are kept out of the
formatter between "// clang-format off" and "// clang-format on", which this script puts
around any table that lacks them.
"""
import os, re, subprocess, sys
root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
os.chdir(root)
files = [f for f in subprocess.check_output(['git', 'ls-files', '*.cpp', '*.h'], text=True).split() if os.path.isfile(f)]
arr = re.compile(r'^(\s*)((?:static\s+)?(?:const|constexpr)\s+(?:OpcodeInfo|SubcommandInfo)\s+\w+\[\]\s*=\s*\{)', re.M)
wrapped = 0
for f in files:
    s = open(f, encoding='utf-8', errors='surrogateescape').read()
    out, pos = [], 0
    for m in arr.finditer(s):
        if s[max(0, m.start() - 40):m.start()].rstrip().endswith('// clang-format off'): continue
        # The table ends where its braces close (strings and comments skipped).
        depth, i, instr = 1, m.end(), False
        while depth:
            c = s[i]
            if instr:
                if c == '\\': i += 1
                elif c == '"': instr = False
            elif c == '"': instr = True
            elif c == '/' and s[i:i + 2] == '//': i = s.index('\n', i); continue
            elif c == '{': depth += 1
            elif c == '}': depth -= 1
            i += 1
        end = s.index(';', i) + 1
        out.append(s[pos:m.start()])
        out.append(m.group(1) + '// clang-format off\n' + s[m.start():end] + '\n' + m.group(1) + '// clang-format on')
        pos = end
        wrapped += 1
    if out:
        out.append(s[pos:])
        open(f, 'w', encoding='utf-8', errors='surrogateescape').write(''.join(out))
if wrapped: print('kept', wrapped, 'row tables out of the formatter')
subprocess.check_call(['clang-format', '-i', '--style=file'] + files)
for f in files:
    s = open(f, encoding='utf-8', errors='surrogateescape').read()
    t = s.replace('// clang-format off\n\n', '// clang-format off\n').replace('\n\n// clang-format on', '\n// clang-format on')
    if t != s: open(f, 'w', encoding='utf-8', errors='surrogateescape').write(t)
