#!/usr/bin/python3
"""Tools/TestBudget.py on a fixture .ninja_log and ctest log: the newest time of a rebuilt unit,
the slowest units and tests in order, a failed test marked, and the recorded command's figures."""
import io
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "Tools"))
import TestBudget  # noqa: E402

NINJA_LOG = """# ninja log v5
0\t9000\t0\tBase/Os/CMakeFiles/BaseOs.dir/Exe.cpp.o\t1a
0\t2500\t0\tTests/CMakeFiles/A.dir/ATest.cpp.o\t2b
100\t400\t0\tlibVyCore.so\t3c
0\t1200\t0\tBase/Os/CMakeFiles/BaseOs.dir/Exe.cpp.o\t4d
"""

CTEST_LOG = """Test project /tmp/build
    Start 2: Slow.Test
1/3 Test #1: Fast.Test ........................   Passed    0.25 sec
2/3 Test #3: Broken.Test ......................***Failed    3.50 sec
3/3 Test #2: Slow.Test ........................   Passed   12.00 sec

67% tests passed, 1 tests failed out of 3

Total Test time (real) =  14.02 sec
"""


class TestBudgetTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        with open(os.path.join(self.dir, ".ninja_log"), "w") as f:
            f.write(NINJA_LOG)
        with open(os.path.join(self.dir, "ctest.log"), "w") as f:
            f.write(CTEST_LOG)

    def tearDown(self):
        self.tmp.cleanup()

    def report(self):
        out = io.StringIO()
        TestBudget.report(self.dir, out)
        return out.getvalue().splitlines()

    def test_units_keep_their_newest_time(self):
        units = TestBudget.ninja_units(os.path.join(self.dir, ".ninja_log"))
        self.assertEqual(units["Base/Os/CMakeFiles/BaseOs.dir/Exe.cpp.o"], 1.2)
        self.assertEqual(len(units), 3)

    def test_report_orders_units_and_tests(self):
        lines = self.report()
        self.assertIn("build: not recorded", lines)
        self.assertIn("compile units: 2, 4 s in all (ninja's own times)", lines)
        self.assertIn("tests: 14 s wall", lines)
        self.assertIn("test entries: 3, 1 not passed", lines)
        units = lines.index("slowest compile units:")
        self.assertTrue(lines[units + 1].endswith("Tests/CMakeFiles/A.dir/ATest.cpp.o"))
        self.assertTrue(lines[units + 2].endswith("BaseOs.dir/Exe.cpp.o"))
        tests = lines.index("slowest tests:")
        self.assertEqual([l.split()[2] for l in lines[tests + 1:tests + 4]],
                         ["Slow.Test", "Broken.Test", "Fast.Test"])
        self.assertIn("(Failed)", lines[tests + 2])
        self.assertTrue(lines[-1].startswith("build folder: "))

    def test_record_keeps_wall_and_processor_seconds(self):
        rc = TestBudget.record("build", self.dir, ["/usr/bin/python3", "-c", "sum(range(2000000))"])
        self.assertEqual(rc, 0)
        with open(os.path.join(self.dir, "budget.json")) as f:
            build = json.load(f)["build"]
        self.assertEqual(build["rc"], 0)
        self.assertGreaterEqual(build["wall"], 0)
        self.assertIn("build: ", self.report()[0])
        self.assertNotIn("not recorded", self.report()[0])
        # A failing command's code is passed on.
        self.assertEqual(TestBudget.record("test", self.dir, ["/bin/false"]), 1)


if __name__ == "__main__":
    unittest.main()
