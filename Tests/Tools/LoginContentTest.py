#!/usr/bin/python3
"""The login screen's placeholder content (Tools/content/login.py): agreement texts the dialog can
read whole, and English string files of 1024 well-formed records holding the screens' texts."""
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import login  # noqa: E402


def records(data):
    """The string file's records as (base, bits, payload), walked by their own sizes."""
    out, at = [], 0
    while at < len(data):
        size, base, bits, _ = struct.unpack_from('<HHBB', data, at)
        if size < 6 or at + size > len(data):
            raise ValueError('record at %d' % at)
        out.append((base, bits, data[at + 6:at + size]))
        at += size
    return out


class LoginContentTest(unittest.TestCase):
    def setUp(self):
        self.files = login.files()

    def test_agreements_are_utf16_with_a_mark_and_within_the_read_limit(self):
        for file_id in (381417, 381418, 381419, 381420):
            data = self.files[file_id]
            self.assertEqual(data[:2], b'\xff\xfe', file_id)
            self.assertEqual(len(data) % 2, 0, file_id)
            self.assertLess(len(data), 256 * 1024, file_id)
            data[2:].decode('utf-16-le')
        # The English one runs to far more lines than the dialog shows.
        self.assertGreater(self.files[381417].count('\n'.encode('utf-16-le')), 150)

    def test_string_files_hold_the_texts_at_their_ids(self):
        import json
        with open(os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Text.json')) as f:
            english = json.load(f)['fileIds'][0]
        for sid, text in ((24, 'Cancel'), (173, 'Log In'), (73187, login.STRINGS[73187]), (1000, '')):
            recs = records(self.files[english[sid // 1024]])
            self.assertEqual(len(recs), 1024)
            base, bits, payload = recs[sid % 1024]
            self.assertEqual((base, bits), (0, 16))
            self.assertEqual(payload.decode('utf-16-le').rstrip('\0'), text, sid)

    def test_the_served_string_files_name_the_keys_and_actions_and_keep_the_screens_texts(self):
        import json
        import content
        const = os.path.join(ROOT, 'Tests', 'Data', 'Const')
        with open(os.path.join(const, 'Text.json')) as f:
            english = json.load(f)['fileIds'][0]
        with open(os.path.join(const, 'Misc.json')) as f:
            misc = json.load(f)
        strings = content.key_name_strings(os.path.join(const, 'Misc.json'))
        strings.update(login.STRINGS)
        files = content.language_name_files(os.path.join(const, 'Text.json'), {0: strings})
        short, long = misc['keyInfo'][0]
        expect = [(24, 'Cancel'), (misc['texts']['s_keyLowText'][5], strings[misc['texts']['s_keyLowText'][5]])]
        if short not in login.STRINGS:
            expect.append((short, 'Action 1'))
        if long not in login.STRINGS:
            expect.append((long, 'Action 1 of the key map'))
        for sid, text in expect:
            base, bits, payload = records(files[english[sid // 1024]])[sid % 1024]
            self.assertEqual(payload.decode('utf-16-le').rstrip('\0'), text, sid)

    def test_art_sizes(self):
        for art_id, width, height in ((134737, 512, 128), (164309, 512, 256), (199311, 512, 256),
                                      (106033, 256, 128)):
            data = self.files[art_id]
            self.assertEqual(struct.unpack_from('<HH', data, 12), (width, height), art_id)


if __name__ == '__main__':
    unittest.main()
