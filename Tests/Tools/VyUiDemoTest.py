#!/usr/bin/python3
"""VyUiDemo headless on the null device: it ends after the frames asked for with the last back
buffer saved, and the device's call log holds the scene dump's viewport and draws in the dump's
order (each model kind with its vertex and primitive counts). On the GL device (Mesa, off-screen)
the golden scene's capture is what Tools/UiSceneRef.py draws from its dump, outside the text."""
import os
import re
import struct
import subprocess
import tempfile
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tools"))
import UiSceneRef  # noqa: E402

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

    def test_gl_draws_what_the_reference_draws(self):
        with tempfile.TemporaryDirectory() as tmp:
            dump, capture = os.path.join(tmp, "scene.txt"), os.path.join(tmp, "gl.bmp")
            env = dict(os.environ, SDL_VIDEODRIVER="offscreen", VY_GFX="gl", VY_UI_SCENE_DUMP=dump)
            # Mesa's driver is unloaded before the leak check could name what it holds.
            env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
            result = subprocess.run([DEMO, "--scene", "golden", "--frames", "3", "--capture", capture], cwd=tmp,
                                    env=env, capture_output=True, text=True, timeout=240)
            if result.returncode and "no graphics device" in result.stderr:
                self.skipTest("no OpenGL 4.5 device on the off-screen video driver")
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(dump) as f:
                lines = f.read().splitlines()
            drawn = Image.open(capture).convert("RGB")
        self.assertEqual(sorted({line.split()[2] for line in lines[1:]}), ["nine", "outline", "quad", "text"])
        want, skipped = UiSceneRef.render(lines, *drawn.size)
        got, ref = drawn.load(), want.load()
        worst, where = 0, None
        for y in range(drawn.size[1]):
            for x in range(drawn.size[0]):
                if any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in skipped):
                    continue
                d = max(abs(a - b) for a, b in zip(got[x, y], ref[x, y]))
                if d > worst:
                    worst, where = d, (x, y, got[x, y], ref[x, y])
        # Filtered samples may round apart by 1: the device moves vertical positions by 1/256 pixel.
        self.assertLessEqual(worst, 1, where)

    def test_pregame_scene_on_both_devices(self):
        """The scene with two announced characters runs on the null device and on GL, where the
        scene's clear colour fills the frame around the placeholders of its models (the demo's
        archive holds none of them)."""
        for device, video in (("null", "dummy"), ("gl", "offscreen")):
            with self.subTest(device=device), tempfile.TemporaryDirectory() as tmp:
                capture = os.path.join(tmp, "pregame.bmp")
                env = dict(os.environ, SDL_VIDEODRIVER=video, VY_GFX=device)
                env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
                result = subprocess.run([DEMO, "--scene", "pregame", "--frames", "3", "--capture", capture],
                                        cwd=tmp, env=env, capture_output=True, text=True, timeout=240)
                if device == "gl" and result.returncode and "no graphics device" in result.stderr:
                    self.skipTest("no OpenGL 4.5 device on the off-screen video driver")
                self.assertEqual(result.returncode, 0, result.stderr)
                drawn = Image.open(capture).convert("RGB")
                self.assertEqual(drawn.size, (1024, 768))
                if device == "gl":
                    # A counted run's frames last a fixed time, so the placeholders stand where the
                    # camera has brought them after three frames, low in the frame: the clear
                    # colour fills the top corner and most of the frame.
                    _, most = max(drawn.getcolors(drawn.width * drawn.height))
                    for colour in (drawn.getpixel((10, 10)), most):
                        self.assertLessEqual(max(abs(a - b) for a, b in zip(colour, (0x11, 0x15, 0x23))), 8, colour)
                    # However fast the machine read the files: a second run draws the same image.
                    again = os.path.join(tmp, "again.bmp")
                    result = subprocess.run([DEMO, "--scene", "pregame", "--frames", "3", "--capture", again],
                                            cwd=tmp, env=env, capture_output=True, text=True, timeout=240)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(list(Image.open(again).convert("RGB").getdata()), list(drawn.getdata()))

    def test_bad_arguments(self):
        for args in (["--frames", "0"], ["--scene", "none"], ["--capture", "x.bmp"], ["--bogus"]):
            result = subprocess.run([DEMO] + args, capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 2, args)


if __name__ == "__main__":
    unittest.main()
