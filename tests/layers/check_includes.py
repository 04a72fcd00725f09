#!/usr/bin/env python3
"""Checks every quoted include of the C and C++ sources against the layers (layers.txt).

    check_includes.py <repository> [<layers file>]

Prints one line per include that runs the wrong way, or per source outside every listed
folder, and exits 1 when there is any. Includes are spelled from the repository root; an
include whose first folder is not one of the repository's is not ours (a library's) and is
not checked.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp')
TEST_ROOTS = ('tests', 'bench', 'fuzz')
TEST_WORLD = ('sim', 'peers')


class Layers:
    def __init__(self, text):
        self.uses = {}
        for line in text.splitlines():
            words = line.split('#', 1)[0].split()
            if words:
                self.uses[words[0]] = words[1:]
        for folder, below in self.uses.items():
            for name in below:
                if name not in self.uses:
                    raise ValueError(f'{folder} builds on {name}, which has no line')
        self.closures = {folder: self._closure(folder) for folder in self.uses}

    def _closure(self, folder):
        seen, todo = {folder}, [folder]
        while todo:
            for name in self.uses[todo.pop()]:
                if name not in seen:
                    seen.add(name)
                    todo.append(name)
        return seen

    def key(self, path):
        """The longest listed folder holding path, or None."""
        best = None
        for folder in self.uses:
            if path.startswith(folder + '/') and (best is None or len(folder) > len(best)):
                best = folder
        return best

    def parent(self, folder):
        """The listed folder an area belongs to, or None for a folder of its own."""
        return self.key(folder)

    def top(self, folder):
        while self.parent(folder):
            folder = self.parent(folder)
        return folder

    def allows(self, source_key, target_key, test_code):
        source_parent = self.parent(source_key)
        if source_parent is not None and source_parent == self.parent(target_key):
            return target_key in self.closures[source_key]
        source_top, target_top = self.top(source_key), self.top(target_key)
        if source_top == target_top:
            return True
        allowed = set(self.closures[source_top])
        if test_code:
            allowed.add('tests/support')
            for name in TEST_WORLD:
                allowed |= self.closures[name]
        return target_top in allowed


def is_test_code(path):
    return path.split('/', 1)[0] in TEST_ROOTS or '/tests/' in path


def test_header_owner(path):
    """For a header of a tests folder, the folder that folder belongs to; else None."""
    if path.startswith('tests/'):
        return None
    index = path.find('/tests/')
    return path[:index] if index >= 0 else None


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.') and d != 'build')
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def check(root, layers):
    """The faults of the tree at root, one text each."""
    faults = []
    top_folders = {entry for entry in os.listdir(root) if os.path.isdir(os.path.join(root, entry))}
    for path in sources(root):
        source_key = layers.key(path)
        if source_key is None:
            if '/' in path:
                faults.append(f'{path}: in no folder of the layers')
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        test_code = is_test_code(path)
        for target in INCLUDE.findall(text):
            if target.split('/', 1)[0] not in top_folders:
                continue
            target_key = layers.key(target)
            if target_key is None:
                faults.append(f'{path}: includes {target}, in no folder of the layers')
                continue
            owner = test_header_owner(target)
            owner_key = layers.key(owner + '/') if owner is not None else None
            # A folder's tests/support serves the tests of the folder's areas too.
            shared = '/tests/support/' in target and str(source_key).startswith(f'{owner_key}/')
            # A fuzz target drives the folders it builds on with those folders' own doubles.
            borrowed = (source_key == 'fuzz' and owner_key is not None
                        and layers.allows(source_key, owner_key, test_code))
            if owner is not None and (not test_code
                                      or (source_key != owner_key and not shared and not borrowed)):
                faults.append(f'{path}: includes {target}, a test header of another folder')
            elif not layers.allows(source_key, target_key, test_code):
                faults.append(f'{path}: includes {target} ({source_key} does not build on '
                              f'{target_key})')
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    layers_file = argv[2] if len(argv) == 3 else os.path.join(root, 'tests/layers/layers.txt')
    with open(layers_file, encoding='utf-8') as f:
        layers = Layers(f.read())
    faults = check(root, layers)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
