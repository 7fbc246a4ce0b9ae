#!/usr/bin/python3
"""Tools/MakeStringFile.py against references of its own: published RC4 vectors and packed
records worked out by hand."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tools"))
import MakeStringFile  # noqa: E402


class MakeStringFileTest(unittest.TestCase):
    def test_rc4_published_vectors(self):
        vectors = [
            (b"Key", b"Plaintext", "bbf316e8d940af0ad3"),
            (b"Wiki", b"pedia", "1021bf0420"),
            (b"Secret", b"Attack at dawn", "45a01f645fc35b383552544b9bf5"),
        ]
        for key, plain, cipher in vectors:
            self.assertEqual(MakeStringFile.rc4(key, plain).hex(), cipher)

    def test_records(self):
        header = lambda size, base, bits: struct.pack("<HHBB", size, base, bits, 0)
        cases = [
            # 'B' is code 33 over base 0x41 and a blank the fixed code 27: 0100001, 0011011.
            ("packed 7 0x41", "B ", header(8, 0x41, 7) + bytes([0xA1, 0x0D])),
            ("utf16", "h\u00e9", header(10, 0, 16) + "h\u00e9".encode("utf-16-le")),
            ("utf16 bytes 3", "x", header(3, 0, 16) + b"x\0"),
            ("raw 0 16", "610062", header(9, 0, 16) + bytes([0x61, 0, 0x62])),
        ]
        for form, text, expected in cases:
            self.assertEqual(MakeStringFile.record(form, text), expected, form)

    def test_packed_refuses_what_does_not_fit(self):
        with self.assertRaises(ValueError):
            MakeStringFile.pack("\u4e2d", 7, 0x41)

    def test_escapes(self):
        self.assertEqual(MakeStringFile.unescape(r"a\tb\n\\\u00e9"), "a\tb\n\\\u00e9")


if __name__ == "__main__":
    unittest.main()
