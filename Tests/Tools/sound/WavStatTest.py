#!/usr/bin/python3
"""wavstat against signals whose RMS and frequency are known in closed form."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
TOOL = os.path.join(ROOT, "Tools", "sound", "wavstat.py")
sys.path.insert(0, os.path.dirname(TOOL))

import wavstat  # noqa: E402


def write_wav(path, rate, channels):
    """channels: one list of integer samples per channel."""
    with wave.open(path, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = zip(*channels)
        w.writeframes(b"".join(struct.pack("<%dh" % len(f), *f) for f in frames))


class WavStatTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "t.wav")

    def tearDown(self):
        self.dir.cleanup()

    def test_rms_windows_and_frequency_of_a_stereo_file(self):
        rate = 44100
        # Left: 1 kHz at amplitude 16384 for 0.5 s, then silence; right: 441.5 Hz at 8192 for 1 s.
        left = [round(16384 * math.sin(2 * math.pi * 1000 * i / rate)) if i < rate // 2 else 0
                for i in range(rate)]
        right = [round(8192 * math.sin(2 * math.pi * 441.5 * i / rate)) for i in range(rate)]
        write_wav(self.path, rate, [left, right])
        s = wavstat.stats(self.path, window_ms=250)
        self.assertEqual((s["rate"], s["channels"], s["frames"]), (44100, 2, 44100))
        l, r = s["channel"]
        # A sine's RMS is its amplitude over sqrt 2: 16384 is -6.02 dBFS, so -9.03 dBFS.
        want_l = 20 * math.log10(16384 / math.sqrt(2) / 32768)
        self.assertEqual(len(l["windows_dbfs"]), 4)
        for got in l["windows_dbfs"][:2]:
            self.assertAlmostEqual(got, want_l, delta=0.01)
        self.assertEqual(l["windows_dbfs"][2:], [-math.inf, -math.inf])
        self.assertAlmostEqual(l["rms_dbfs"], want_l - 10 * math.log10(2), delta=0.01)
        self.assertAlmostEqual(r["rms_dbfs"], want_l - 20 * math.log10(2), delta=0.01)
        self.assertAlmostEqual(l["dominant_hz"], 1000, delta=1)
        self.assertAlmostEqual(r["dominant_hz"], 441.5, delta=0.5)
        self.assertEqual(l["peak"], 16384)
        # A span: only the silent half.
        quiet = wavstat.stats(self.path, start=0.5)["channel"][0]
        self.assertEqual((quiet["rms_dbfs"], quiet["peak"], quiet["dominant_hz"]), (-math.inf, 0, 0.0))

    def test_command_line(self):
        write_wav(self.path, 22050, [[1000, -1000] * 100])
        out = subprocess.run(["/usr/bin/python3", TOOL, self.path, "--json"], capture_output=True,
                             text=True, check=True).stdout
        s = json.loads(out)
        self.assertEqual((s["rate"], s["channels"], s["frames"]), (22050, 1, 200))
        self.assertAlmostEqual(s["channel"][0]["dominant_hz"], 11025, delta=1)
        text = subprocess.run(["/usr/bin/python3", TOOL, self.path], capture_output=True, text=True,
                              check=True).stdout
        self.assertIn("rate 22050 Hz, 1 channels, 200 frames", text)
        # Not a WAV file, and an 8-bit one: an error and exit code 1.
        with open(self.path, "wb") as f:
            f.write(b"RIFX0000")
        bad = subprocess.run(["/usr/bin/python3", TOOL, self.path], capture_output=True, text=True)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("wavstat:", bad.stderr)
        with wave.open(self.path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(1)
            w.setframerate(8000)
            w.writeframes(b"\x80" * 10)
        bad = subprocess.run(["/usr/bin/python3", TOOL, self.path], capture_output=True, text=True)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("not 16-bit PCM", bad.stderr)


if __name__ == "__main__":
    unittest.main()
