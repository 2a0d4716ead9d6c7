#!/usr/bin/env python3
"""The layout check finds each kind of breach in a small tree, and passes a clean one."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layout  # noqa: E402

# A tree that keeps every rule: a block that includes another block, the library, the vector
# layer and a host interface; a receiver on the blocks; the vector layer on itself.
CLEAN = {
    'source/Dsp/README.md': '',
    'source/Control/README.md': '',
    'source/Dsp/blocks/DspTypes.h': '#include "buffers/TamrelComplex.h"\n',
    'source/Dsp/blocks/filters/Fir.h': '#include "Dsp/blocks/DspTypes.h"\n#include "Iir.h"\n'
                                      '#include <vector>\n#include "vector/Arith.h"\n'
                                      '#include "interfaces/ThreadPool.h"\n',
    'source/Dsp/blocks/filters/Iir.h': '',
    'source/Dsp/receiver/Receiver.h': '#include "Dsp/blocks/filters/Fir.h"\n',
    'source/Dsp/hub/Hub.h': '#include "Dsp/receiver/Receiver.h"\n#include "Control/device/Control.h"\n',
    'source/Control/device/Control.h': '#include "Dsp/hub/Hub.h"\n',
    'source/interfaces/ThreadPool.h': '',
    'libs/tq_library/source/buffers/TamrelComplex.h': '#include "vector/Complex.h"\n',
    'platform/vector/Complex.h': '',
    'platform/vector/Arith.h': '#include "vector/Complex.h"\n',
}


def tree(case, files):
    """The files planted in a folder of their own, removed when the test case ends."""
    folder = tempfile.TemporaryDirectory(prefix='zv-layout-')
    case.addCleanup(folder.cleanup)
    root = folder.name
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
    return root


class CheckLayout(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(check_layout.check(tree(self, CLEAN)), [])

    def test_each_breach_is_found(self):
        cases = [
            # (what, file changed or added, its text, the breach's start)
            ('block includes the hub', 'source/Dsp/blocks/filters/Iir.h', '#include "Dsp/hub/Hub.h"\n',
             'source/Dsp/blocks/filters/Iir.h:1: includes source/Dsp/hub/Hub.h'),
            ('block includes the receiver by a relative path', 'source/Dsp/blocks/filters/Iir.h',
             '\n#include "../../receiver/Receiver.h"\n',
             'source/Dsp/blocks/filters/Iir.h:2: includes source/Dsp/receiver/Receiver.h'),
            ('block includes device control', 'source/Dsp/blocks/DspTypes.h',
             '#include "Control/device/Control.h"\n',
             'source/Dsp/blocks/DspTypes.h:1: includes source/Control/device/Control.h'),
            ('block includes what is not there', 'source/Dsp/blocks/filters/Iir.h', '#include "Nowhere.h"\n',
             'source/Dsp/blocks/filters/Iir.h:1: "Nowhere.h" is not found'),
            ('receiver includes the hub', 'source/Dsp/receiver/Receiver.h', '#include "Dsp/hub/Hub.h"\n',
             'source/Dsp/receiver/Receiver.h:1: includes source/Dsp/hub/Hub.h'),
            ('vector layer includes the library', 'platform/vector/Arith.h',
             '#include "buffers/TamrelComplex.h"\n',
             'platform/vector/Arith.h:1: includes libs/tq_library/source/buffers/TamrelComplex.h'),
            ('vector layer includes a block', 'platform/vector/Arith.h', '#include "Dsp/blocks/DspTypes.h"\n',
             'platform/vector/Arith.h:1: includes source/Dsp/blocks/DspTypes.h'),
            ('a file directly in source/Dsp', 'source/Dsp/Stray.cpp', '',
             'source/Dsp/Stray.cpp: stands directly in source/Dsp'),
            ('a file directly in source/Control', 'source/Control/Stray.h', '',
             'source/Control/Stray.h: stands directly in source/Control'),
        ]
        for what, rel, text, breach in cases:
            with self.subTest(what):
                files = dict(CLEAN)
                files[rel] = text
                found = check_layout.check(tree(self, files))
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(breach), found[0])

    def test_grouping_folder_needs_its_readme(self):
        files = dict(CLEAN)
        del files['source/Control/README.md']
        self.assertEqual(check_layout.check(tree(self, files)),
                         ['source/Control/README.md: missing; it names each subfolder and what it holds'])


if __name__ == '__main__':
    unittest.main()
