#!/usr/bin/env python3
"""Checks the layering of the source tree by its include lines.

usage: check_layout.py [--root DIR]

Each rule names a folder and the folders its files may include from; an include is followed
the way the build finds it (the including file's folder, then the include roots). Also no
source file stands directly in source/Dsp or source/Control: their subfolders say what each
file is. Prints one line per breach and exits 1 when there is one.
"""
import argparse
import os
import re
import sys

# The include roots of every target, in the order the compiler searches them.
ROOTS = ['', 'source', 'libs/tq_library/source', 'libs', 'platform']

# (folder, what its files may include from, why)
RULES = [
    ('platform/vector', ['platform/vector/'],
     'the vector layer stands on nothing of the plug-in or its libraries'),
    ('source/Dsp/blocks', ['source/Dsp/blocks/', 'libs/', 'platform/vector/', 'source/interfaces/',
                           'source/Zavrin2Tables.h'],
     'a block uses only the vector layer, the libraries, the host interfaces and other blocks'),
    ('source/Dsp/receiver', ['source/Dsp/receiver/', 'source/Dsp/blocks/', 'libs/', 'platform/vector/',
                             'source/interfaces/'],
     'the receiver channel stands on the blocks, never on the hub or device control'),
    ('source/Dsp/transmitter', ['source/Dsp/transmitter/', 'source/Dsp/blocks/', 'libs/',
                                'platform/vector/', 'source/interfaces/'],
     'the transmitter stands on the blocks, never on the hub or device control'),
]

# Folders that hold subfolders only (and a README that names them).
GROUPING = ['source/Dsp', 'source/Control']

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
CODE = re.compile(r'\.(c|cc|cpp|h|hpp)$')


def resolve(root, including, name):
    here = os.path.dirname(including)
    for base in [here] + [os.path.join(root, r) for r in ROOTS]:
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            return os.path.relpath(path, root)
    return None


def check(root):
    breaches = []
    for folder, allowed, why in RULES:
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for f in sorted(files):
                if not CODE.search(f):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root)
                with open(path, encoding='utf-8', errors='replace') as text:
                    lines = text.read()
                for m in INCLUDE.finditer(lines):
                    name = m.group(1)
                    line = lines.count('\n', 0, m.start()) + 1
                    target = resolve(root, path, name)
                    if target is None:
                        breaches.append(f'{rel}:{line}: "{name}" is not found under the include roots')
                    elif not any(target == a or target.startswith(a) for a in allowed):
                        breaches.append(f'{rel}:{line}: includes {target}: {why}')
    for folder in GROUPING:
        top = os.path.join(root, folder)
        for f in sorted(os.listdir(top)):
            if os.path.isfile(os.path.join(top, f)) and f != 'README.md':
                breaches.append(f'{folder}/{f}: stands directly in {folder}; it belongs in one of its subfolders')
        if not os.path.isfile(os.path.join(top, 'README.md')):
            breaches.append(f'{folder}/README.md: missing; it names each subfolder and what it holds')
    return breaches


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(__file__), '..', '..'),
                        help='the source tree (default: this checkout)')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    breaches = check(root)
    for b in breaches:
        print(b)
    print(f'layout: {len(breaches)} breach(es)' if breaches else 'layout: every rule holds')
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
