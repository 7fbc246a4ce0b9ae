#!/usr/bin/python3
"""The program as a person sees it, in a real X window: Xvfb at 1280 x 800 with GLX and Mesa's
software rasteriser, the device left to the program's own choice (VY_GFX unset: the GL device),
the main road through Tools/run_local.py --manual on a scratch HOME. The root window's pixels are
read: the login screen's labels by OCR (tesseract); the password is typed through the X server's
test extension, as a keyboard would, and Enter pressed once the Log In button reads (it is greyed
out before); the selection's Play comes from the input script once the selection's fades have ended
(a key pressed during them is dropped); then a world on screen that is neither the download
dialog, the login screen nor the load screen (the spawn's hills by day: bright and many-coloured). Ctrl-C as a terminal sends it (SIGINT to the run's
process group) ends the run, and every process of it (the client, the test peer, Xvfb) is checked
gone. Without Xvfb, tesseract, python3-xlib or a GL 4.5 context on Xvfb the test is skipped with
exit code 77."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import select
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from screen_reading import brightness, colours, ocr  # noqa: E402
ROOT = os.path.dirname(os.path.dirname(HERE))
VY = os.environ.get('VY_PROGRAM_PATH', '')
try:
    from PIL import Image
    from Xlib import X, XK, display as xdisplay
    from Xlib.ext import xtest
    HAVE_XLIB = True
except ImportError:
    HAVE_XLIB = False

WIDTH, HEIGHT = 1280, 800
# Bounds against a hang on a loaded machine (the sanitized program on a software rasteriser), not
# timings judged.
START_SECONDS = 300
STEP_SECONDS = 240
END_SECONDS = 120
# Xvfb's display numbers tried, from VY_TEST_XVFB_DISPLAY (default 90) upwards.
DISPLAY_TRIES = 10
LOGIN_STATE, SELECT_STATE, LOADING_STATE, GAME_STATE = 1, 2, 7, 8
# The selection's Play button: root / game / pre-game scene / selection / Play.
SELECT_PLAY = '0/2/5/1/7'
# The login screen's Log In button: root / game / pre-game scene / login screen / dialog / Log In.
LOGIN_BUTTON = '0/2/5/0/11/2'
# The login screen's labels, as OCR may read them (case and spacing aside); its Log In button is
# greyed out until a password is typed.
LOGIN_LABELS = {'E-mail Address': r'e.?mail address', 'Password': r'password'}

# What the download dialog says ("Loading / 0 files remaining / 100%").
DOWNLOAD_WORDS = re.compile(r'files? remaining|loading', re.I)
# The device the program fell back to, and the lines that say GL does not start here.
FALLBACK = 'Drawing on the null device'
NO_GL = ('No OpenGL window', 'No OpenGL 4.5 core context', 'No video for OpenGL')
s_skipped = []


def missing_tools():
    missing = [name for name in ('Xvfb', 'tesseract') if not shutil.which(name)]
    if not HAVE_XLIB:
        missing.append('python3-xlib')
    return missing


def difference(a, b):
    """The mean absolute difference of two images' grey levels, 0 to 255."""
    sa = a.convert('L').resize((WIDTH // 8, HEIGHT // 8)).getdata()
    sb = b.convert('L').resize((WIDTH // 8, HEIGHT // 8)).getdata()
    return sum(abs(x - y) for x, y in zip(sa, sb)) / len(sa)


class Xserver:
    """Xvfb on a free display of the tried ones, ready once it wrote its display number."""

    def __init__(self, folder):
        first = int(os.environ.get('VY_TEST_XVFB_DISPLAY', '90'))
        self.proc = None
        for number in range(first, first + DISPLAY_TRIES):
            read, write = os.pipe()
            log = open(os.path.join(folder, 'xvfb-%d.log' % number), 'wb')
            proc = subprocess.Popen(['Xvfb', ':%d' % number, '-screen', '0', '%dx%dx24' % (WIDTH, HEIGHT),
                                     '+extension', 'GLX', '-nolisten', 'tcp', '-noreset', '-displayfd', str(write)],
                                    pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT)
            os.close(write)
            with os.fdopen(read) as ready:
                said = ready.read(16).strip()  # empty when the server ended (the display taken)
            log.close()
            if said == str(number):
                self.proc, self.name = proc, ':%d' % number
                return
            proc.wait()
        raise RuntimeError('no free X display from :%d' % first)

    def stop(self):
        self.proc.terminate()
        return self.proc.wait(END_SECONDS)


class Screen:
    """The root window as a person sees it, and a keyboard on the X server's test extension."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root

    def grab(self):
        raw = self.root.get_image(0, 0, WIDTH, HEIGHT, X.ZPixmap, 0xffffffff)
        return Image.frombytes('RGB', (WIDTH, HEIGHT), raw.data, 'raw', 'BGRX')

    def focus_client(self):
        """The keyboard to the program's largest mapped window (no window manager does it here)."""
        best = None
        for w in self.root.query_tree().children:
            if w.get_attributes().map_state != X.IsViewable:
                continue
            g = w.get_geometry()
            if best is None or g.width * g.height > best[0]:
                best = (g.width * g.height, w)
        if best is None:
            return False
        best[1].set_input_focus(X.RevertToParent, X.CurrentTime)
        xtest.fake_input(self.d, X.MotionNotify, x=WIDTH // 2, y=HEIGHT // 2)
        self.d.sync()
        return True

    def press(self, keysym, shift=False):
        code = self.d.keysym_to_keycode(keysym)
        shift_code = self.d.keysym_to_keycode(XK.XK_Shift_L)
        if shift:
            xtest.fake_input(self.d, X.KeyPress, shift_code)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        if shift:
            xtest.fake_input(self.d, X.KeyRelease, shift_code)
        self.d.sync()

    def type(self, text):
        for c in text:
            keysym = ord(c)  # printable ASCII keysyms are their code points
            code = self.d.keysym_to_keycode(keysym)
            self.press(keysym, shift=self.d.keycode_to_keysym(code, 0) != keysym)

    def close(self):
        if self.d:
            self.d.close()
            self.d = None


def group_members(pgid):
    """The processes of a process group: {pid: command line}."""
    members = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            if int(fields[2]) != pgid or fields[0] == 'Z':
                continue
            with open('/proc/%s/cmdline' % entry, 'rb') as f:
                members[int(entry)] = f.read().replace(b'\0', b' ').decode('utf-8', 'replace')
        except (OSError, IndexError, ValueError):
            pass
    return members


def own_session():
    # Ctrl-C reaches the run as a terminal's foreground group; a test runner may have ignored it.
    os.setsid()
    signal.signal(signal.SIGINT, signal.SIG_DFL)


@unittest.skipUnless(VY and os.path.exists(VY), 'VY_PROGRAM_PATH not set')
class RealWindow(unittest.TestCase):
    def setUp(self):
        missing = missing_tools()
        if missing:
            s_skipped.append('missing ' + ', '.join(missing))
            self.skipTest(s_skipped[-1])
        self.dir = tempfile.TemporaryDirectory(prefix='vy-window-')
        self.addCleanup(self.dir.cleanup)
        self.folder = self.dir.name
        self.x = Xserver(self.folder)
        self.addCleanup(lambda: self.x.proc.poll() is None and self.x.stop())
        self.screen = Screen(self.x.name)
        self.addCleanup(self.screen.close)
        self.run_local = None
        self.addCleanup(self.kill_run)

    def kill_run(self):
        if self.run_local and self.run_local.poll() is None:
            os.killpg(self.run_local.pid, signal.SIGKILL)
            self.run_local.wait()

    def log(self):
        with open(self.log_path, encoding='utf-8', errors='replace') as f:
            return f.read()

    def copy_output(self, pipe):
        """Copies the run's output into its log, waking wait_log at every piece."""
        with open(self.log_path, 'wb') as log:
            for chunk in iter(lambda: pipe.read1(65536), b''):
                log.write(chunk)
                log.flush()
                with self.output:
                    self.output.notify_all()
        with self.output:
            self.output_ended = True
            self.output.notify_all()

    def wait_log(self, text, seconds=STEP_SECONDS):
        """Waits for text in the run's output, woken by each piece of it; fails when the output
        ended or the bound passed."""
        deadline = time.monotonic() + seconds
        with self.output:
            while True:
                log = self.log()
                if text in log:
                    return log
                left = deadline - time.monotonic()
                if self.output_ended or left <= 0:
                    break
                self.output.wait(left)
        self.fail('no "%s" in the run\'s output:\n%s' % (text, self.log()[-6000:]))

    def wait_screen(self, judge, what, seconds=STEP_SECONDS):
        """Polls the root window until judge(image, text) holds; the last image is kept."""
        deadline = time.monotonic() + seconds
        text = ''
        while time.monotonic() < deadline and self.run_local.poll() is None:
            image = self.grab_kept(what)
            text = ocr(image)
            if judge(image, text):
                return image, text
        self.fail('%s not seen (last read: "%s"; image %s)\n%s' %
                  (what, text, self.kept(what), self.log()[-4000:]))

    def kept(self, what):
        return os.path.join(os.environ.get('VY_TEST_KEEP_DIR', self.folder), what.replace(' ', '-') + '.png')

    def grab_kept(self, what):
        image = self.screen.grab()
        image.save(self.kept(what))
        return image

    def start(self):
        home = os.path.join(self.folder, 'home')
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(('XDG_', 'SDL_', 'VY_GFX', 'WAYLAND_'))}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
                   XDG_RUNTIME_DIR=os.path.join(home, 'runtime'), VY_LOG_DIR=os.path.join(home, 'logs'),
                   DISPLAY=self.x.name, LIBGL_ALWAYS_SOFTWARE='1', SDL_AUDIODRIVER='dummy')
        # The GL driver's own allocations outlive the program under the leak checker.
        env['ASAN_OPTIONS'] = (env.get('ASAN_OPTIONS', '') + ':detect_leaks=0').lstrip(':')
        for sub in ('data', 'config', 'runtime', 'logs'):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        script = os.path.join(self.folder, 'play.txt')
        with open(script, 'w') as f:
            # The password is typed through the X server; once it has enabled Log In, Return signs in.
            f.write('wait-enabled %s %d\nkey Return\nwait-state %d %d\nwait-frame %s %d\nframes 90\nkey Return\n' %
                    (LOGIN_BUTTON, START_SECONDS + STEP_SECONDS, SELECT_STATE, START_SECONDS + 2 * STEP_SECONDS,
                     SELECT_PLAY, STEP_SECONDS))
        env['VY_INPUT_SCRIPT'] = script
        self.state = os.path.join(home, 'data', 'Veyrmont', 'testserver')
        self.log_path = os.path.join(self.folder, 'run.log')
        open(self.log_path, 'wb').close()
        self.output, self.output_ended = threading.Condition(), False
        self.run_local = subprocess.Popen([sys.executable, os.path.join(ROOT, 'Tools', 'run_local.py'),
                                           '--client', VY, '--manual'], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=own_session)
        self.copier = threading.Thread(target=self.copy_output, args=(self.run_local.stdout,), daemon=True)
        self.copier.start()

    def test_the_main_road_in_a_real_window(self):
        self.start()
        log = self.wait_log('UI state %d' % LOGIN_STATE, START_SECONDS)
        if FALLBACK in log and any(text in log for text in NO_GL):
            s_skipped.append('no OpenGL 4.5 context on Xvfb')
            self.skipTest(s_skipped[-1])
        self.assertNotIn(FALLBACK, log)
        self.assertIn('GL_VERSION', log)

        def login_read(image, text):
            return all(re.search(pattern, text) for pattern in LOGIN_LABELS.values())
        login, _ = self.wait_screen(login_read, 'login screen')

        with open(os.path.join(self.state, 'account.json'), encoding='utf-8') as f:
            password = json.load(f)['password']
        self.assertTrue(self.screen.focus_client(), 'no window of the program on the display')
        self.screen.type(password)
        self.wait_log('UI state %d' % SELECT_STATE)
        self.wait_log('UI state %d' % LOADING_STATE)
        self.wait_log('UI state %d' % GAME_STATE)

        def world_shown(image, text):
            # No percentage check here: OCR of the textured ground reads digits and "%" at random;
            # the dark load screen fails the brightness test anyway.
            return (not DOWNLOAD_WORDS.search(text) and not login_read(image, text)
                    and colours(image) >= 100 and brightness(image) >= 70
                    and difference(image, login) >= 10)
        self.wait_screen(world_shown, 'world')

        members = group_members(self.run_local.pid)
        self.assertTrue(any(VY in line for line in members.values()), members)
        self.assertTrue(any('vytestsrv serve' in line for line in members.values()), members)
        os.killpg(self.run_local.pid, signal.SIGINT)
        code = self.run_local.wait(END_SECONDS)
        self.assertEqual(code, 0, self.log()[-4000:])
        deadline = time.monotonic() + END_SECONDS
        for pid in group_members(self.run_local.pid):
            try:
                fd = os.pidfd_open(pid)
            except ProcessLookupError:
                continue
            try:   # readable once the process has ended
                select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            finally:
                os.close(fd)
        self.assertEqual(group_members(self.run_local.pid), {})
        self.screen.close()
        self.x.stop()
        self.assertIsNotNone(self.x.proc.poll())


if __name__ == '__main__':
    result = unittest.main(exit=False).result
    if s_skipped and result.wasSuccessful():
        print('skipped: ' + '; '.join(s_skipped), file=sys.stderr)
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
