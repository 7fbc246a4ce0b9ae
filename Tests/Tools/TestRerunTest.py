#!/usr/bin/python3
"""Tools/TestRerun.py on a small source tree and build folder: an unchanged green run is skipped,
an unchanged red one runs only the failed tests, and a changed source file, program or generated
file runs everything; objects and logs the build or the tests write change nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "Tools", "TestRerun.py")


class TestRerunTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.src = os.path.join(root, "src")
        self.build = os.path.join(self.src, "build", "debug")
        os.makedirs(os.path.join(self.build, "Tests"))
        self.calls = os.path.join(root, "calls")
        self.write(os.path.join(self.src, "Base", "A.cpp"), "int a;\n")
        self.write(os.path.join(self.build, "Tests", "Base"), "program\n")
        self.rc = 0

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def run_tool(self, env=None):
        # The command records its arguments and answers the chosen exit code.
        script = "import sys; open(%r, 'a').write(' '.join(sys.argv[1:]) + '\\n'); sys.exit(%d)" % (
            self.calls, self.rc)
        run = subprocess.run([sys.executable, TOOL, self.src, self.build, "--",
                              sys.executable, "-c", script, "ctest"],
                             capture_output=True, text=True, env=dict(os.environ, **(env or {})))
        return run.returncode

    def calls_made(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return f.read().splitlines()

    def test_green_runs_are_skipped_until_something_changes(self):
        self.assertEqual(self.run_tool(), 0)
        self.assertEqual(self.run_tool(), 0)
        self.assertEqual(self.calls_made(), ["ctest"])
        # What no test reads.
        self.write(os.path.join(self.build, "Tests", "CMakeFiles", "x.dir", "A.cpp.o"), "obj")
        self.write(os.path.join(self.build, ".ninja_log"), "log")
        self.write(os.path.join(self.build, "ctest.log"), "log")
        self.assertEqual(self.run_tool(), 0)
        self.assertEqual(len(self.calls_made()), 1)
        # A source file, a program, a generated file: everything runs again.
        for path in [os.path.join(self.src, "Base", "A.cpp"),
                     os.path.join(self.build, "Tests", "Base"),
                     os.path.join(self.build, "Tests", "Art", "1.tga")]:
            before = len(self.calls_made())
            self.write(path, "changed, longer\n")
            self.assertEqual(self.run_tool(), 0)
            self.assertEqual(self.calls_made()[before:], ["ctest"], path)
        self.assertEqual(self.run_tool(env={"VY_TEST_ALL": "1"}), 0)
        self.assertEqual(self.calls_made()[-1], "ctest")
        self.assertEqual(len(self.calls_made()), 5)

    def test_a_red_run_runs_its_failures_again(self):
        self.rc = 1
        self.assertEqual(self.run_tool(), 1)
        self.assertEqual(self.run_tool(), 1)
        self.rc = 0
        self.assertEqual(self.run_tool(), 0)
        self.assertEqual(self.run_tool(), 0)
        self.assertEqual(self.calls_made(),
                         ["ctest", "ctest --rerun-failed", "ctest --rerun-failed"])


if __name__ == "__main__":
    unittest.main()
