#!/usr/bin/env python3
"""Changes every tenth declaration line of the unit files under a folder, in place.

A declaration line is one that ends with ';' and declares something with ': ' or ' = '; the
change adds one blank inside the text, so the declaration differs and the grammar still reads
it. Every file is written again (so every file's date moves, as when a whole tree is checked
out anew). Lines end with CR LF or LF; both are kept as they are.
    change_declarations.py FOLDER
"""
import os
import sys

root = sys.argv[1]
changed = seen = 0
paths = []
for folder, dirs, files in os.walk(root):
    paths += [os.path.join(folder, f) for f in files if f.lower().endswith(('.pas', '.pp', '.int', '.inc'))]
for path in sorted(paths):
    lines = open(path, 'rb').read().split(b'\n')
    for i, line in enumerate(lines):
        s = line.strip()
        if s.endswith(b';') and (b': ' in s or b' = ' in s) and not s.startswith((b'//', b'{', b'(*')):
            seen += 1
            if seen % 10 == 0:
                lines[i] = line.replace(b': ', b':  ', 1) if b': ' in line else line.replace(b' = ', b' =  ', 1)
                changed += 1
    open(path, 'wb').write(b'\n'.join(lines))
print(f"changed {changed} of {seen} declaration lines")
