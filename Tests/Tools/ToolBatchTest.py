#!/usr/bin/python3
"""A tool's batch answers each command as the tool run alone does: exit code, stdout and stderr,
with a command's own input, after a refused or failed command, and with no state carried over."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import ToolBatch  # noqa: E402

MAPEL = os.environ.get("VY_MAPEL_PATH", "vymapel")
DATA = os.path.join(os.environ.get("VY_TEST_DATA", os.path.join(ROOT, "Tests", "Data")), "Path")


class ToolBatchTest(unittest.TestCase):
    def test_batch_answers_as_the_tool_alone(self):
        room = os.path.join(DATA, "LRoom.bin")
        commands = [
            (["path-point", room, 10, 10, 0], ""),
            (["path-locate", room, "-"], "10 10 0\n-5000 -5000 0\n"),
            (["path-walk", room, 10, 10, 0], ""),                     # usage: exit 2
            (["path-dump", os.path.join(DATA, "missing.bin")], ""),  # refused: exit 1
            (["path-locate", room, "-"], "20 20 0\n"),               # no input left over
            (["path-route", room, 10, 10, 0, 200, 200, 0, "--max", 3], ""),
            (["path-route", room, 10, 10, 0, 200, 200, 0], ""),      # options reset
        ]
        with ToolBatch.ToolBatch(MAPEL) as batch:
            for args, stdin in commands:
                with self.subTest(args=args):
                    alone = subprocess.run([MAPEL] + [str(a) for a in args], input=stdin,
                                           capture_output=True, text=True)
                    got = batch.run(*args, input=stdin)
                    self.assertEqual((got.returncode, got.stdout, got.stderr),
                                     (alone.returncode, alone.stdout, alone.stderr))
            self.assertEqual(batch.close(), 0)
        codes = {ToolBatch.ToolBatch(MAPEL).run(*a, input=i).returncode for a, i in commands}
        self.assertEqual(codes, {0, 1, 2})

    def test_arguments_that_would_break_the_framing_are_refused(self):
        with ToolBatch.ToolBatch(MAPEL) as batch:
            for bad in ["a\tb", "a\nb"]:
                with self.assertRaises(ValueError):
                    batch.run("path-dump", bad)


if __name__ == "__main__":
    unittest.main()
