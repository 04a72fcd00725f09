#!/usr/bin/env python3
"""Cases of the include check, each a small tree with one include."""

import os
import tempfile
import unittest

import check_includes

LAYERS = check_includes.Layers('''
platform
foundation   platform
lld          foundation
lld/codes
lld/engine   lld/codes
lld/driver   lld/engine
sim          platform
peers        platform
tests/support lld sim peers
''')

# (source, include, faulty)
CASES = [
    ('foundation/a.cpp', 'platform/p.h', False),
    ('platform/p.cpp', 'foundation/a.h', True),
    ('lld/driver/d.cpp', 'lld/codes/c.h', False),   # transitive
    ('lld/engine/e.cpp', 'lld/driver/d.h', True),   # area above
    ('lld/codes/c.cpp', 'platform/p.h', False),     # area towards its folder's layers
    ('sim/s.cpp', 'lld/codes/c.h', True),
    ('sim/s.cpp', 'vendor/x.h', False),             # not ours
    ('foundation/tests/t.cpp', 'sim/s.h', False),   # tests see the world
    ('foundation/tests/t.cpp', 'tests/support/w.h', False),
    ('foundation/a.cpp', 'tests/support/w.h', True),
    ('foundation/tests/t.cpp', 'lld/codes/c.h', True),
    ('lld/driver/tests/t.cpp', 'lld/driver/tests/bed.h', False),
    ('lld/driver/tests/t.cpp', 'lld/engine/tests/fake.h', True),
    ('lld/engine/e.cpp', 'lld/engine/tests/fake.h', True),
    ('lld/driver/tests/t.cpp', 'lld/tests/support/fake.h', False),  # the folder's own support
    ('lld/driver/d.cpp', 'lld/tests/support/fake.h', True),
    ('sim/tests/t.cpp', 'lld/tests/support/fake.h', True),
    ('stray/x.cpp', 'platform/p.h', True),          # a folder without a line
]


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for source, include, faulty in CASES:
            with self.subTest(source=source, include=include), \
                    tempfile.TemporaryDirectory() as root:
                for folder in LAYERS.uses:
                    os.makedirs(os.path.join(root, folder), exist_ok=True)
                os.makedirs(os.path.join(root, os.path.dirname(source)), exist_ok=True)
                with open(os.path.join(root, source), 'w') as f:
                    f.write(f'#include "{include}"\n')
                faults = check_includes.check(root, LAYERS)
                self.assertEqual(bool(faults), faulty, faults)

    def test_a_layer_built_on_an_unlisted_folder_is_refused(self):
        with self.assertRaises(ValueError):
            check_includes.Layers('foundation platform\n')


if __name__ == '__main__':
    unittest.main()
