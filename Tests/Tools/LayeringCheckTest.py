#!/usr/bin/python3
"""The layering check on tiny fixture trees, and on the real tree."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(ROOT, "Tools", "LayeringCheck.py")

DOC = """# Architecture
<!-- layering:begin -->
| Module | May include |
|---|---|
| `Base/Low` | — |
| `Base/High` | `Base/Low` |
| `Base/High/Nested` | `Base/High`, `Base/Low` |
| `Tools` | `*` |
<!-- layering:end -->
"""


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(root):
    r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return r.returncode, r.stdout


class LayeringCheck(unittest.TestCase):
    def fixture(self, files, doc=DOC):
        d = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", d]))
        write(d, "docs/ARCHITECTURE.md", doc)
        for rel, text in files.items():
            write(d, rel, text)
        return d

    def test_allowed_includes_pass(self):
        d = self.fixture({
            "Base/Low/Low.h": '#include <vector>\n#include "Base/Low/Other.h"\n',
            "Base/Low/Other.h": "",
            "Base/High/High.cpp": '#include "Base/Low/Low.h"\n#include "High.h"\n',
            "Base/High/High.h": "",
            "Base/High/Nested/Inner.h": '#include "Base/High/High.h"\n',
            "Tools/Tool/Main.cpp": '#include "Base/High/Nested/Inner.h"\n',
            "Tests/Base/Low/LowTest.cpp": '#include "Base/High/High.h"\n',
        })
        code, out = run(d)
        self.assertEqual(code, 0, out)

    def test_planted_upward_include_fails_with_file_line_and_rule(self):
        d = self.fixture({
            "Base/Low/Low.h": "// low\n",
            "Base/Low/Low.cpp": '#include "Base/Low/Low.h"\n\n  #  include "Base/High/High.h"\n',
            "Base/High/High.h": "",
        })
        code, out = run(d)
        self.assertEqual(code, 1)
        self.assertIn("Base/Low/Low.cpp:3: Base/Low may not include Base/High", out)

    def test_nested_module_is_the_longest_folder(self):
        # Base/High may not include its nested module, though the nested one may include it.
        d = self.fixture({
            "Base/High/High.h": '#include "Base/High/Nested/Inner.h"\n',
            "Base/High/Nested/Inner.h": "",
        })
        code, out = run(d)
        self.assertEqual(code, 1)
        self.assertIn("Base/High/High.h:1: Base/High may not include Base/High/Nested", out)

    def test_include_of_a_higher_floor_fails_whatever_the_table_says(self):
        # The table lets Base/Low include Net/Up, Net/Up include Tests; the floors do not. The same
        # floor, lower floors and relative includes that stay in the folder still pass.
        doc = DOC.replace("| `Base/Low` | — |", "| `Base/Low` | `Net/Up` |").replace(
            "| `Tools` | `*` |", "| `Net/Up` | `*` |\n| `Engine/Top` | `Net/Up`, `Base/Low` |\n| `Tools` | `*` |")
        d = self.fixture({
            "Base/Low/Low.h": '#include "Net/Up/Up.h"\n',
            "Net/Up/Up.h": '#include "Base/Low/Low.h"\n#include "Up2.h"\n\n#include "Tests/Helper.h"\n',
            "Net/Up/Up2.h": "",
            "Engine/Top/Top.cpp": '#include "Net/Up/Up.h"\n#include "Base/Low/Low.h"\n',
            "Tests/Helper.h": "",
        }, doc=doc)
        code, out = run(d)
        self.assertEqual(code, 1)
        self.assertIn('Base/Low/Low.h:1: floor Base may not include the higher floor Net ("Net/Up/Up.h"); '
                      'floors include only downward: Base < Platform < Net < Engine < Client < Tools < '
                      'Bench, Fuzz, Tests', out)
        self.assertIn('Net/Up/Up.h:4: floor Net may not include the higher floor Tests', out)
        self.assertNotIn("Engine/Top", out)
        self.assertNotIn("Up.h:1", out.replace("Low.h:1", ""))
        self.assertIn("2 include(s)", out)

    def test_code_outside_the_table_and_unknown_targets_fail(self):
        d = self.fixture({
            "Engine/Stray/Stray.h": "",
            "Base/Low/Low.h": '#include "Base/Gone/Gone.h"\n',
        })
        code, out = run(d)
        self.assertEqual(code, 1)
        self.assertIn("Engine/Stray/Stray.h: not inside any module", out)
        self.assertIn("Base/Low/Low.h:1: includes \"Base/Gone/Gone.h\", which is in no module", out)

    def test_missing_table_fails(self):
        d = self.fixture({"Base/Low/Low.h": ""}, doc="# no table\n")
        code, out = run(d)
        self.assertEqual(code, 1)
        self.assertIn("no layering table", out)

    def test_real_tree_follows_its_table(self):
        code, out = run(ROOT)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
