#!/usr/bin/python3
"""The login screen, the options window opened from it and the character selection on the GL device (offscreen, software rendering) through Tools/e2e.py --gl:
its 640 x 480 image against the golden in Tests/Data/E2e/Gl by the GL golden policy, its scene
dump exactly. (On this device the agreement dialog stays hidden after an automatic sign-in, so it
has no GL golden yet.) Without an offscreen GL driver the test is skipped with exit code 77
(ctest's SKIP_RETURN_CODE). VY_GOLDEN_UPDATE=1 writes the goldens instead."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import E2eTest as base  # noqa: E402

GOLDENS = os.path.join(base.ROOT, 'Tests', 'Data', 'E2e', 'Gl')
NO_GL = ('No OpenGL window', 'No OpenGL 4.5 core context')
s_no_gl = []


@unittest.skipUnless(base.VY and os.path.exists(base.VY), 'VY_PROGRAM_PATH not set')
class E2eGlTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def run_gl(self, name, lines, *options):
        script = os.path.join(self.dir.name, name + '.script')
        with open(script, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        out = os.path.join(self.dir.name, name)
        args = ['run', '--vy', base.VY, '--script', script, '--out', out, '--gl', '--goldens', GOLDENS,
                '--timeout', str(base.RUN_SECONDS - 60)] + list(options)
        if os.environ.get('VY_GOLDEN_UPDATE') == '1':
            args.append('--update-goldens')
        proc = base.e2e(*args)
        try:
            with open(os.path.join(out, 'vy.log'), encoding='utf-8', errors='replace') as f:
                log = f.read()
        except OSError:
            log = ''
        if proc.returncode and any(text in log for text in NO_GL):
            s_no_gl.append(name)
            self.skipTest('no offscreen GL driver')
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr + log[-6000:])

    def test_the_login_screen_matches_its_goldens(self):
        settle = 'frames 90'  # the screens' fades have ended
        self.run_gl('login', ['wait-frame %s %d' % (base.LOGIN, base.WAIT), settle, 'dump-scene $OUT/login.scene',
                              'quit'])

    def test_the_options_window_on_its_general_tab_matches_its_goldens(self):
        self.run_gl('options', ['wait-frame %s %d' % (base.LOGIN, base.WAIT), 'click ' + base.OPTIONS_BUTTON,
                                'wait-frame %s %d' % (base.OPTIONS, base.WAIT), 'frames 90',
                                'dump-scene $OUT/options.scene', 'quit'])

    def test_the_character_selection_matches_its_goldens(self):
        self.run_gl('select', base.TO_SELECT + ['dump-scene $OUT/select.scene', 'quit'], '--set', 'eula=24')


if __name__ == '__main__':
    result = unittest.main(exit=False).result
    if s_no_gl and result.wasSuccessful():
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
