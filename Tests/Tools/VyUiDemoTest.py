#!/usr/bin/python3
"""VyUiDemo headless on the null device: it ends after the frames asked for with the last back
buffer saved, and the device's call log holds the scene dump's viewport and draws in the dump's
order (each model kind with its vertex and primitive counts)."""
import os
import re
import struct
import subprocess
import tempfile
import unittest

DEMO = os.environ.get("VY_UIDEMO_PATH")
# Vertices and triangles of each kind of model the dump names.
SHAPES = {"quad": (4, 2), "text": (4, 2), "nine": (16, 18), "outline": (8, 4)}


def last_frame(log_lines):
    """The calls between the last two presents."""
    presents = [i for i, line in enumerate(log_lines) if line.startswith("Present")]
    return log_lines[presents[-2] + 1:presents[-1]]


@unittest.skipUnless(DEMO, "VY_UIDEMO_PATH names the built program")
class VyUiDemoTest(unittest.TestCase):
    def test_null_device_draws_the_dump_in_order(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, SDL_VIDEODRIVER="dummy", VY_GFX="null",
                       VY_GFX_LOG=os.path.join(tmp, "gfx.log"), VY_UI_SCENE_DUMP=os.path.join(tmp, "scene.txt"))
            capture = os.path.join(tmp, "last.bmp")
            # From another folder: the program finds its data beside itself.
            result = subprocess.run([DEMO, "--frames", "3", "--capture", capture], cwd=tmp, env=env,
                                    capture_output=True, text=True, timeout=240)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(capture, "rb") as f:
                header = f.read(54)
            self.assertEqual(header[:2], b"BM")
            self.assertEqual(struct.unpack("<ii", header[18:26]), (1024, 768))
            with open(os.path.join(tmp, "scene.txt")) as f:
                dump = f.read().splitlines()
            with open(os.path.join(tmp, "gfx.log")) as f:
                frame = last_frame(f.read().splitlines())

        kinds = [line.split()[2] for line in dump if not line.startswith("viewport")]
        self.assertEqual(sorted(set(kinds)), ["nine", "outline", "quad", "text"])
        self.assertEqual(dump[0], "viewport 0.00 0.00 1024.00 768.00")
        draws = []
        for line in frame:
            m = re.match(r"DrawIndexedPrimitive 4 \d+ \d+ (\d+) \d+ (\d+) = OK", line)
            if m:
                draws.append((int(m.group(1)), int(m.group(2))))
        self.assertEqual(draws, [SHAPES[kind] for kind in kinds])
        viewports = [line for line in frame if line.startswith("SetViewport")]
        self.assertIn("SetViewport 0,0 1024x768 z=0..1 = OK", viewports)

    def test_bad_arguments(self):
        for args in (["--frames", "0"], ["--scene", "none"], ["--capture", "x.bmp"], ["--bogus"]):
            result = subprocess.run([DEMO] + args, capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 2, args)


if __name__ == "__main__":
    unittest.main()
