#!/usr/bin/python3
"""The login screen, the options window opened from it and the character selection on the GL device (offscreen, software rendering) through Tools/e2e.py --gl:
its 640 x 480 image against the golden in Tests/Data/E2e/Gl by the GL golden policy, its scene
dump exactly. In the game on the hills (the peer's clock steps sent by the script, one a frame, so
the agents run on the frames alone): the spawn view, one second of walking forward, then one of
strafing left, as 128 x 128 images of the view's centre; a cinematic's bars over a half-done
colour fade. (On this device the agreement dialog stays hidden after an automatic sign-in, so it
has no GL golden yet.) Without an offscreen GL driver, tesseract or python3-pil the test is skipped with exit code 77
(ctest's SKIP_RETURN_CODE). VY_GOLDEN_UPDATE=1 writes the goldens instead. No run logs a content
failure (content_checks). Each run's whole image is also read as a person would, so that a blank
or unreadable screen never becomes a golden: its labels by OCR (tesseract), the world by its
colours and brightness. VY_TEST_KEEP_DIR=folder keeps a failed run's output there."""
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import E2eTest as base  # noqa: E402
import content_checks  # noqa: E402
import screen_reading  # noqa: E402

GOLDENS = os.path.join(base.ROOT, 'Tests', 'Data', 'E2e', 'Gl')
NO_GL = ('No OpenGL window', 'No OpenGL 4.5 core context')
s_no_gl = []


@unittest.skipUnless(base.VY and os.path.exists(base.VY), 'VY_PROGRAM_PATH not set')
class E2eGlTest(unittest.TestCase):
    def setUp(self):
        if not (screen_reading.HAVE_PIL and shutil.which('tesseract')):
            s_no_gl.append('no tesseract or python3-pil to read the screens')
            self.skipTest(s_no_gl[-1])
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def run_gl(self, name, lines, *options, command='run'):
        script = os.path.join(self.dir.name, name + '.script')
        with open(script, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        out = os.path.join(self.dir.name, name)
        args = [command, '--vy', base.VY, '--script', script, '--out', out, '--gl', '--goldens', GOLDENS,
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
        if proc.returncode and os.environ.get('VY_TEST_KEEP_DIR'):
            shutil.copytree(out, os.path.join(os.environ['VY_TEST_KEEP_DIR'], name), dirs_exist_ok=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr + log[-6000:])
        content_checks.check(self, log)
        return out

    def image(self, out, name):
        return screen_reading.Image.open(os.path.join(out, name + '.scene.bmp'))

    def assert_reads(self, out, name, labels):
        """Every label (a pattern, case aside) is read on the run's image of the scene name."""
        text = screen_reading.ocr(self.image(out, name))
        missing = [label for label in labels if not re.search(label, text)]
        self.assertFalse(missing, '%s: %s not read in "%s"' % (name, missing, text))

    def assert_world_shown(self, out, name):
        """The hills by day: many colours, bright; the dark load screen or a blank view is not."""
        image = self.image(out, name)
        self.assertGreaterEqual(screen_reading.colours(image), WORLD_COLOURS, name)
        self.assertGreaterEqual(screen_reading.brightness(image), WORLD_BRIGHTNESS, name)

    def test_the_login_screen_matches_its_goldens(self):
        settle = 'frames 90'  # the screens' fades have ended
        out = self.run_gl('login', ['wait-frame %s %d' % (base.LOGIN, base.WAIT), settle,
                                    'dump-scene $OUT/login.scene', 'quit'])
        self.assert_reads(out, 'login', LOGIN_LABELS)

    def test_the_options_window_on_its_general_tab_matches_its_goldens(self):
        out = self.run_gl('options', ['wait-frame %s %d' % (base.LOGIN, base.WAIT), 'click ' + base.OPTIONS_BUTTON,
                                      'wait-frame %s %d' % (base.OPTIONS, base.WAIT), 'frames 90',
                                      'dump-scene $OUT/options.scene', 'quit'])
        self.assert_reads(out, 'options', OPTIONS_LABELS)

    def test_the_character_selection_matches_its_goldens(self):
        out = self.run_gl('select', base.TO_SELECT + ['dump-scene $OUT/select.scene', 'quit'], '--set', 'eula=24')
        self.assert_reads(out, 'select', SELECT_LABELS)

    def test_walking_on_the_hills_matches_its_goldens(self):
        # The scene dumps hold the HUD's draw lists; the images the view's centre at 128 x 128.
        tick = ['server sendf game 0x1e [%d]' % FRAME_MS, 'frames 1']
        # One large step first: the client's clock catches up with the server's at once.
        lines = ['watch 0/2/6', 'server wait-trace 1 game 0x8f', 'server sendf game 0x1e [20000]']
        # The ground's detail loads in the first frames, the camera's pitch follows it, and the
        # loading screen fades out.
        lines += tick * (SETTLE_FRAMES + 30) + ['dump-scene $OUT/walk-spawn.scene', 'key-action 173 down']
        # The stop reaches the peer and its answer the client before the strafe starts (an answer
        # that came after it would stop the strafe).
        lines += tick * SECOND + ['dump-scene $OUT/walk-forward.scene', 'key-action 173 up']
        lines += tick * 30 + ['key-action 145 down'] + tick * SECOND + ['dump-scene $OUT/walk-strafe.scene',
                                                                        'key-action 145 up', 'quit']
        out = self.run_gl('walk', lines, '--scenario', 'spawn map=1 terrain=hills4 clock=script', '--golden-size',
                          '128', command='game')
        # The HUD holds no word to read: the world itself must show.
        for name in ('walk-spawn', 'walk-forward', 'walk-strafe'):
            self.assert_world_shown(out, name)

    def test_cinematic_bars_over_a_half_done_colour_fade_match_their_goldens(self):
        # The view's centre keeps a strip of both bars. Once the ground's detail has loaded (as for
        # the walk) the server starts a cinematic (0x100) and the black it starts on goes at once
        # (UI_MSG_CINEMATIC_DELAY {0}); then a fade to red over one second (UI_MSG_CINEMATIC_FADE
        # {1.0f, 0xffc02020, 7}) stands half done after 31 frames of 16 ms.
        tick = ['server sendf game 0x1e [%d]' % FRAME_MS, 'frames 1']
        lines = ['watch 0/2/6', 'server wait-trace 1 game 0x8f', 'server sendf game 0x1e [20000]']
        lines += tick * (SETTLE_FRAMES + 30) + ['server sendf game 0x100 [0]'] + tick * 2
        lines += ['broadcast 0x1000007b 0'] + tick * 2 + ['broadcast 0x1000007c 0x3f800000 0xffc02020 7']
        lines += tick * 31 + ['dump-scene $OUT/cinematic-fade.scene', 'quit']
        self.run_gl('cinematic', lines, '--scenario', 'spawn map=1 terrain=hills4 clock=script', '--golden-size', '128',
                    command='game')

# What each screen must read (patterns on OCR's lower-case words).
# The greyed-out Log In and the tabs' labels (half under the page) do not read at 640 x 480; the
# selection's count stands behind the focused figure's head.
LOGIN_LABELS = (r'e.?mail address', r'password', r'announcements')
OPTIONS_LABELS = (r'general options', r'text language', r'field of view')
SELECT_LABELS = (r'hero \d', r'campaign', r'level')
# The hills by day at 1/20 of 640 x 480: many colours (the login screen has some 250), bright.
WORLD_COLOURS = 300
WORLD_BRIGHTNESS = 70
FRAME_MS = 16
SECOND = 1000 // FRAME_MS + 1
SETTLE_FRAMES = 100


if __name__ == '__main__':
    result = unittest.main(exit=False).result
    if s_no_gl and result.wasSuccessful():
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
