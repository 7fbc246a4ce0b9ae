#!/usr/bin/python3
"""The committed game-type table is the transcription tool's output, and the committed mission
fuzz seeds the seed tool's, so that a change to either tool is seen."""
import filecmp
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Each tool and what it writes, as committed: one file or a folder of files.
OUTPUTS = [
    ('MissionGameTypes.py', os.path.join('Tests', 'Data', 'Mission', 'game-types.txt')),
    ('WorldMissionSeeds.py', os.path.join('Fuzz', 'corpus', 'WorldMission')),
]


class Generated(unittest.TestCase):
    def test_committed_outputs_match_their_tools(self):
        for tool, committed in OUTPUTS:
            with self.subTest(tool), tempfile.TemporaryDirectory() as tmp:
                made = os.path.join(tmp, 'out')
                subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'Tools', tool), made], check=True)
                names = sorted(os.listdir(made)) if os.path.isdir(made) else ['']
                for name in names:
                    self.assertTrue(filecmp.cmp(os.path.join(made, name).rstrip('/'),
                                                os.path.join(ROOT, committed, name).rstrip('/'), shallow=False),
                                    os.path.join(committed, name))


if __name__ == '__main__':
    unittest.main()
