#!/usr/bin/python3
"""The program end to end through Tools/e2e.py on the null graphics device with a fixed frame clock:
the script runner's failures, the sign-in typed and from the response file, the agreement on the
first run only, the server's refusals and delays as the login screen shows them, and the scene
dumps against their goldens, the golden runs logging no content failure (content_checks). Every
wait is bounded by the script's own timeouts and e2e.py's."""
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import content_checks  # noqa: E402
E2E = os.path.join(ROOT, 'Tools', 'e2e.py')
GOLDENS = os.path.join(ROOT, 'Tests', 'Data', 'E2e')
VY = os.environ.get('VY_PROGRAM_PATH', '')
RUN_SECONDS = 400   # a bound for a loaded machine under the sanitizers, not a timing judged
WAIT = 120          # the scripts' waits on the network, in seconds of wall time

LOGIN_STATE, CHAR_SELECT_STATE, CREATE_PREPARE_STATE, LOADING_STATE = 1, 2, 3, 7
# Root / game / pre-game scene / login screen, and the login screen's children.
SCREEN = '0/2/5/0'
EULA = SCREEN + '/10'
EULA_ACCEPT = EULA + '/2'
LOGIN = SCREEN + '/11'
LOGIN_BUTTON = LOGIN + '/2'
ERROR_NOTICE = LOGIN + '/10'
NET_CANCEL = LOGIN + '/11'
NET_CANCEL_BUTTON = NET_CANCEL + '/2'
ERROR_BOX = LOGIN + '/12'
OPTIONS_BUTTON = SCREEN + '/5'
# The options window (the root's child 0) and its tab control; tab n's button is child ~n of it.
OPTIONS = '0/0'
OPTIONS_TABS = OPTIONS + '/1'
# A point in the options window's own client area, below its tabs, at its first placement.
OPTIONS_MARGIN = '500 660'
SIGN_IN_REQUEST = 0x38
PLAY_REQUEST = 0x0a
DELETE_REQUEST = 0x07
RENAME_REQUEST = 0x2a
# The character selection (the pre-game scene's child 1): its Play button, its network-cancel box
# of a play with the box's cancel button, and its error box.
SELECT = '0/2/5/1'
SELECT_PLAY = SELECT + '/7'
SELECT_CREATE = SELECT + '/10'
SELECT_DELETE = SELECT + '/12'
PLAY_WAIT = SELECT + '/25'
PLAY_WAIT_CANCEL = PLAY_WAIT + '/2'
SELECT_ERROR = SELECT + '/26'
# The delete dialog (its name edit focused, its Delete button) and the rename a character's status
# asks for before play (its name entry focused, its Rename button).
DELETE_DIALOG = SELECT + '/15'
DELETE_CONFIRM = DELETE_DIALOG + '/2'
RENAME_REQUIRED = SELECT + '/20'
RENAME_CONFIRM = RENAME_REQUIRED + '/1'
# The re-login dialog in the retry box a status 14 opens over the selection, and its login button.
RELOGIN = SELECT_ERROR + '/0'
RELOGIN_BUTTON = RELOGIN + '/2'
# The selection's log lines of a reply or name it could not use.
SELECT_COMPLAINT = re.compile(r'Character selection: .*(not listed|ignored|not entered)')
# The login dialog's account edit (in its holder's page).
LOGIN_ACCOUNT = LOGIN + '/1/0/0/1'
# The login dialog up, the credentials typed once the account edit has the keyboard focus (keys
# that come before land nowhere; Tab moves it on in the keys' own order); the last line is Enter.
TYPE_IN = ['wait-state %d %d' % (LOGIN_STATE, WAIT), 'wait-focus %s %d' % (LOGIN_ACCOUNT, WAIT), 'type $EMAIL',
           'key Tab', 'type-file $PASSWORD_FILE']
SIGN_IN = TYPE_IN + ['key Return']
# Signed in by typing (an automatic sign-in plays its character at once) and on the selection with
# its fades ended.
TO_SELECT = SIGN_IN + ['wait-state %d %d' % (CHAR_SELECT_STATE, WAIT), 'wait-frame %s %d' % (SELECT_PLAY, WAIT),
                       'frames 90']
# The next card chosen with the carousel's key (not the current character), played with Enter.
PLAY_NEXT = ['key Right', 'frames 10', 'key Return']


def e2e(*args):
    return subprocess.run([sys.executable, E2E] + list(args), capture_output=True, text=True, timeout=RUN_SECONDS)


class Run:
    def __init__(self, out, proc):
        self.out = out
        self.code = proc.returncode
        self.output = proc.stdout + proc.stderr

        def read(name):
            try:
                with open(os.path.join(out, name), encoding='utf-8', errors='replace') as f:
                    return f.read()
            except OSError:
                return ''
        self.log = read('vy.log')
        self.trace = read('server.trace')
        self.rc = read('rc').strip()
        with open(os.path.join(out, 'password'), encoding='utf-8') as f:
            self.password = f.read().strip()
        self.read = read


@unittest.skipUnless(VY and os.path.exists(VY), 'VY_PROGRAM_PATH not set')
class E2eTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.content = os.path.join(cls.dir.name, 'content')
        proc = e2e('content', cls.content)
        assert proc.returncode == 0, proc.stderr

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_script(self, name, lines, *options):
        out = os.path.join(self.dir.name, name)
        script = os.path.join(self.dir.name, name + '.script')
        with open(script, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        proc = e2e('run', '--vy', VY, '--script', script, '--out', out, '--content', self.content,
                   '--timeout', str(RUN_SECONDS - 60), *options)
        run = Run(out, proc)
        content_checks.check_forms(self, run.log)
        return run

    def assertRan(self, run, code=0):
        self.assertEqual(run.code, code, run.output + run.log[-6000:])
        self.assertEqual(run.rc, str(code))

    def assertNoSecret(self, run):
        """The password is nowhere the run wrote: log, trace, dumps, preferences."""
        secrets = [run.password.encode(), run.password.encode('utf-16-le')]
        for folder, _, names in os.walk(run.out):
            for name in names:
                # The run's own inputs hold it: the password file, the response file, the peer's state.
                path = os.path.join(folder, name)
                if (name in ('password', 'script.txt', 'login.rsp') or not os.path.isfile(path) or
                        folder.startswith(os.path.join(run.out, 'peer'))):
                    continue
                with open(path, 'rb') as f:
                    data = f.read()
                for secret in secrets:
                    self.assertNotIn(secret, data, os.path.join(folder, name))

    # ---- the script runner -----------------------------------------------------------------------

    def test_a_failing_line_exits_3_after_the_ordered_quit(self):
        run = self.run_script('failing', ['# the root frame is there', 'wait-frame 0 %d' % WAIT, 'expect-absent 0',
                                          'quit'])
        self.assertRan(run, 3)
        at = run.log.find('script:3: frame 0 exists')
        self.assertGreaterEqual(at, 0, run.log[-4000:])
        for step in ('Quit requested', 'Client quits', 'Program shutdown'):
            at = run.log.find(step, at)
            self.assertGreaterEqual(at, 0, step)

    def test_type_file_refuses_a_file_others_can_read(self):
        loose = os.path.join(self.dir.name, 'loose-secret')
        with open(loose, 'w') as f:
            f.write('not-for-the-log\n')
        os.chmod(loose, 0o644)
        run = self.run_script('loose', ['wait-frame 0 %d' % WAIT, 'type-file ' + loose, 'quit'])
        self.assertRan(run, 3)
        self.assertIn('script:2: type-file refuses %s' % loose, run.log)
        self.assertNotIn('not-for-the-log', run.log)

    # ---- signing in ------------------------------------------------------------------------------

    def test_typed_sign_in_reaches_the_character_selection(self):
        run = self.run_script('typed', TYPE_IN + ['dump-scene $OUT/typed.txt', 'key Return',
                                                  'wait-state %d %d' % (CHAR_SELECT_STATE, WAIT), 'quit'],
                              '--set', 'eula=24')
        self.assertRan(run)
        # The password edit shows stars in the dump, one a character.
        typed = run.read('typed.txt')
        self.assertIn('*' * len(run.password), typed)
        self.assertIn('e2e@veyrmont.invalid', typed)
        self.assertNoSecret(run)

    def test_the_agreement_shows_on_the_first_run_only(self):
        state = os.path.join(self.dir.name, 'eula-state')
        first = self.run_script('eula-1', ['wait-frame %s %d' % (EULA_ACCEPT, WAIT), 'click ' + EULA_ACCEPT,
                                           'wait-state %d %d' % (CHAR_SELECT_STATE, WAIT), 'quit'],
                                '--state', state, '--login', 'auto')
        self.assertRan(first)
        self.assertIn('auth 0x26', first.trace)
        second = self.run_script('eula-2', ['wait-state %d %d' % (CHAR_SELECT_STATE, WAIT), 'expect-absent ' + EULA,
                                            'quit'], '--state', state, '--login', 'auto')
        self.assertRan(second)

    def test_auto_login_from_the_response_file(self):
        run = self.run_script('auto', ['wait-state %d %d' % (CHAR_SELECT_STATE, WAIT), 'quit'],
                              '--login', 'auto', '--set', 'eula=24')
        self.assertRan(run)
        self.assertNotRegex(run.log, re.compile(r'^script:\d+:', re.M))
        self.assertEqual(run.trace.count('auth 0x%02x' % SIGN_IN_REQUEST), 1)
        self.assertNoSecret(run)

    def test_an_account_without_at_sends_nothing(self):
        run = self.run_script('no-at', ['wait-frame %s %d' % (ERROR_BOX, WAIT), 'frames 10', 'dump-scene $OUT/no-at.txt',
                                        'expect-absent ' + NET_CANCEL, 'quit'],
                              '--login', 'auto', '--email', 'nobody.veyrmont.invalid')
        self.assertRan(run)
        self.assertIn('That is not a valid e-mail address.', run.read('no-at.txt'))
        self.assertNotIn('auth 0x%02x' % SIGN_IN_REQUEST, run.trace)
        self.assertNotRegex(run.trace, re.compile(r'^portal ', re.M))

    def test_the_maintenance_reply_shows_its_notice_and_enables_the_dialog(self):
        run = self.run_script('maintenance', ['wait-frame %s %d' % (ERROR_NOTICE, WAIT), 'expect-enabled ' + LOGIN,
                                              'expect-absent ' + ERROR_BOX, 'expect-absent ' + NET_CANCEL, 'quit'],
                              '--login', 'auto', '--control', 'fail-next auth %#x 3039' % SIGN_IN_REQUEST)
        self.assertRan(run)
        self.assertIn('OnAccountLogin err=3039', run.log)

    def test_a_held_reply_shows_the_cancel_box_after_3_s(self):
        # The reply is held far longer than the frames take, even on a loaded machine. The box is
        # made in the frame the sign-in starts, before the login dialog shows; 170 frames of 16 ms
        # later it is still hidden (2.72 s), 30 more and it shows (3.2 s).
        lines = ['wait-frame %s %d' % (LOGIN, WAIT), 'expect-disabled ' + LOGIN, 'frames 170',
                 'expect-hidden ' + NET_CANCEL, 'frames 30', 'expect-shown ' + NET_CANCEL_BUTTON,
                 'click ' + NET_CANCEL_BUTTON, 'frames 30', 'expect-absent ' + NET_CANCEL,
                 'expect-absent ' + ERROR_BOX, 'expect-absent ' + ERROR_NOTICE, 'expect-enabled ' + LOGIN]
        run = self.run_script('held', lines + ['quit'], '--login', 'auto',
                              '--control', 'delay-next auth %#x 60000' % SIGN_IN_REQUEST)
        self.assertRan(run)

    def test_a_stopped_realm_gives_the_error_box(self):
        run = self.run_script('stopped', ['wait-frame %s %d' % (ERROR_BOX, WAIT), 'quit'], '--login', 'auto',
                              '--realm-stopped')
        self.assertRan(run)

    # ---- character selection ---------------------------------------------------------------------

    def play_requests(self, run):
        return [line for line in run.trace.splitlines() if line.startswith('auth 0x%02x ' % PLAY_REQUEST)]

    def test_play_on_the_current_character_sends_no_request(self):
        run = self.run_script('play-current', TO_SELECT + ['key Return', 'wait-state %d %d' % (LOADING_STATE, WAIT),
                                                           'quit'], '--set', 'eula=24')
        self.assertRan(run)
        self.assertEqual(self.play_requests(run), [])

    def test_play_on_another_character_asks_for_it_by_name(self):
        run = self.run_script('play-next', TO_SELECT + PLAY_NEXT + ['wait-state %d %d' % (LOADING_STATE, WAIT), 'quit'],
                              '--set', 'eula=24')
        self.assertRan(run)
        requests = self.play_requests(run)
        self.assertEqual(len(requests), 1, run.trace[-3000:])
        self.assertIn('Test Hero 2'.encode('utf-16-le').hex(), requests[0])

    def test_a_refused_play_shows_its_box_over_the_enabled_screen(self):
        run = self.run_script('play-refused', TO_SELECT + PLAY_NEXT + [
            'wait-frame %s %d' % (SELECT_ERROR, WAIT), 'expect-enabled ' + SELECT, 'expect-absent ' + PLAY_WAIT,
            'quit'], '--set', 'eula=24', '--control', 'fail-next auth %#x 8' % PLAY_REQUEST)
        self.assertRan(run)

    def test_a_held_play_cancelled_from_its_box_changes_nothing(self):
        # The box shows after 3 s of frames; the reply is held far longer than the run lasts.
        lines = TO_SELECT + PLAY_NEXT + ['frames 5', 'expect-disabled ' + SELECT, 'frames 200',
                                         'expect-shown ' + PLAY_WAIT_CANCEL, 'click ' + PLAY_WAIT_CANCEL, 'frames 30',
                                         'expect-absent ' + PLAY_WAIT, 'expect-enabled ' + SELECT,
                                         'expect-absent ' + SELECT_ERROR, 'expect-shown ' + SELECT_PLAY,
                                         'wait-state %d %d' % (CHAR_SELECT_STATE, WAIT), 'quit']
        run = self.run_script('play-held', lines, '--set', 'eula=24',
                              '--control', 'delay-next auth %#x 60000' % PLAY_REQUEST)
        self.assertRan(run)
        self.assertEqual(len(self.play_requests(run)), 1)

    def test_an_account_without_characters_goes_to_creation(self):
        run = self.run_script('no-characters', SIGN_IN + ['wait-state %d %d' % (CREATE_PREPARE_STATE, WAIT), 'quit'],
                              '--set', 'eula=24', '--set', 'characters=none')
        self.assertRan(run)

    def requests(self, run, ident):
        return [line for line in run.trace.splitlines() if line.startswith('auth 0x%02x ' % ident)]

    def test_a_character_renamed_on_its_status_plays_under_the_new_name(self):
        old, new = 'Dorn Quell', 'Dorn Vesk'
        lines = TO_SELECT + [
            'click ' + SELECT_PLAY, 'wait-frame %s %d' % (RENAME_CONFIRM, WAIT), 'expect-disabled ' + RENAME_CONFIRM,
            # The old name is no new name.
            'type ' + old, 'frames 10', 'expect-disabled ' + RENAME_CONFIRM,
            'key End'] + ['key Backspace'] * len(old) + [
            'type ' + new, 'frames 10', 'expect-enabled ' + RENAME_CONFIRM, 'click ' + RENAME_CONFIRM,
            'wait-absent %s %d' % (RENAME_REQUIRED, WAIT), 'expect-absent ' + SELECT_ERROR,
            'expect-enabled ' + SELECT_PLAY, 'click ' + SELECT_PLAY,
            'wait-state %d %d' % (LOADING_STATE, WAIT), 'quit']
        # Territory 2 names in Latin letters only (the peer's default asks for Hangul).
        run = self.run_script('rename-play', lines, '--set', 'eula=24', '--set', 'characters=rename107',
                              '--set', 'territory=2')
        self.assertRan(run)
        renames, plays = self.requests(run, RENAME_REQUEST), self.requests(run, PLAY_REQUEST)
        self.assertEqual(len(renames), 1, run.trace[-3000:])
        self.assertIn(old.encode('utf-16-le').hex(), renames[0])
        self.assertIn(new.encode('utf-16-le').hex(), renames[0])
        # Asked for once, after the rename, by the new name.
        self.assertEqual(len(plays), 1, run.trace[-3000:])
        self.assertIn(new.encode('utf-16-le').hex(), plays[0])
        self.assertLess(run.trace.index(renames[0]), run.trace.index(plays[0]))
        self.assertNotIn('Rename:', run.log)
        self.assertNotRegex(run.log, SELECT_COMPLAINT)
        self.assertIn('UI state %d' % LOADING_STATE, run.log)

    def test_deleting_the_last_character_goes_to_creation(self):
        name = 'Dorn Quell'
        lines = TO_SELECT + [
            'click ' + SELECT_DELETE, 'wait-frame %s %d' % (DELETE_CONFIRM, WAIT), 'expect-disabled ' + DELETE_CONFIRM,
            # Confirmed by the whole name only.
            'type ' + name[:-1], 'frames 10', 'expect-disabled ' + DELETE_CONFIRM,
            'type ' + name[-1], 'frames 10', 'expect-enabled ' + DELETE_CONFIRM, 'click ' + DELETE_CONFIRM,
            'wait-state %d %d' % (CREATE_PREPARE_STATE, WAIT), 'expect-absent ' + SELECT_ERROR, 'quit']
        run = self.run_script('delete-last', lines, '--set', 'eula=24', '--set', 'characters=rename107')
        self.assertRan(run)
        deletes = self.requests(run, DELETE_REQUEST)
        self.assertEqual(len(deletes), 1, run.trace[-3000:])
        self.assertIn(name.encode('utf-16-le').hex(), deletes[0])
        self.assertEqual(self.requests(run, PLAY_REQUEST), [])
        self.assertNotRegex(run.log, SELECT_COMPLAINT)
        self.assertIn('UI state %d' % CREATE_PREPARE_STATE, run.log)

    def test_a_lost_sign_in_on_play_asks_the_password_and_signs_in_again(self):
        # Status 14: the account service asks for the password again; the account is the one playing.
        lines = TO_SELECT + PLAY_NEXT + [
            'wait-frame %s %d' % (RELOGIN, WAIT), 'frames 10', 'expect-disabled ' + RELOGIN_BUTTON,
            'type-file $PASSWORD_FILE', 'frames 10', 'expect-enabled ' + RELOGIN_BUTTON, 'click ' + RELOGIN_BUTTON,
            'wait-absent %s %d' % (SELECT_ERROR, WAIT), 'expect-enabled ' + SELECT, 'expect-shown ' + SELECT_PLAY,
            'quit']
        run = self.run_script('relogin', lines, '--set', 'eula=24',
                              '--control', 'fail-next auth %#x 14' % PLAY_REQUEST)
        self.assertRan(run)
        self.assertEqual(len(self.requests(run, SIGN_IN_REQUEST)), 2, run.trace[-3000:])
        self.assertNotIn('Re-login:', run.log)
        self.assertNoSecret(run)

    def test_new_slots_from_the_feature_list_add_empty_cards(self):
        # The peer sends the list once the client reports the selection.
        run = self.run_script('features', TO_SELECT + ['frames 600',
                                                       'dump-scene $OUT/features.txt', 'quit'],
                              '--set', 'eula=24', '--control-on-log', 'UI state 2', 'push-features $EMAIL 1:3')
        self.assertRan(run)
        dump = run.read('features.txt')
        self.assertIn('Characters: 2 of 5', dump)

    # ---- the options window ----------------------------------------------------------------------

    def test_the_options_window_from_the_login_screen(self):
        tab = lambda n: '%s/%d' % (OPTIONS_TABS, ~n)  # noqa: E731
        on_sound = ['expect-shown %s/2' % OPTIONS_TABS, 'expect-hidden %s/0' % OPTIONS_TABS]
        lines = ['wait-frame %s %d' % (LOGIN, WAIT), 'click ' + OPTIONS_BUTTON, 'wait-frame %s %d' % (OPTIONS, WAIT),
                 'frames 5'] + ['expect-enabled ' + tab(n) for n in (0, 1, 2)] + \
                ['expect-disabled ' + tab(n) for n in (3, 4)] + ['click ' + tab(2), 'frames 5'] + on_sound + [
                 # The login dialog's edit holds the keys: Escape is its own until the window is clicked.
                 'key Escape', 'frames 5', 'expect-shown ' + OPTIONS,
                 'click-at ' + OPTIONS_MARGIN, 'frames 2', 'key Escape', 'frames 5', 'expect-absent ' + OPTIONS,
                 # The button opens it again, on the tab last chosen.
                 'click ' + OPTIONS_BUTTON, 'wait-frame %s %d' % (OPTIONS, WAIT), 'frames 5'] + on_sound + ['quit']
        run = self.run_script('options', lines)
        self.assertRan(run)

    # ---- goldens ---------------------------------------------------------------------------------

    def test_scene_dumps_of_the_login_screen_and_the_agreement_match_their_goldens(self):
        goldens = os.path.join(GOLDENS, 'Null')
        update = ['--update-goldens'] if os.environ.get('VY_GOLDEN_UPDATE') == '1' else []
        settle = 'frames 90'  # the screens' fades have ended
        login = self.run_script('golden-login', ['wait-frame %s %d' % (LOGIN, WAIT), settle,
                                                 'dump-scene $OUT/login.scene', 'quit'], '--goldens', goldens, *update)
        self.assertRan(login)
        eula = self.run_script('golden-eula', ['wait-frame %s %d' % (EULA_ACCEPT, WAIT), settle,
                                               'dump-scene $OUT/eula.scene', 'quit'], '--goldens', goldens,
                               '--login', 'auto', *update)
        self.assertRan(eula)
        self.assertNoSecret(eula)
        options = self.run_script('golden-options', ['wait-frame %s %d' % (LOGIN, WAIT), 'click ' + OPTIONS_BUTTON,
                                                     'wait-frame %s %d' % (OPTIONS, WAIT), settle,
                                                     'dump-scene $OUT/options.scene', 'quit'],
                                  '--goldens', goldens, *update)
        self.assertRan(options)
        select = self.run_script('golden-select', TO_SELECT + ['dump-scene $OUT/select.scene', 'quit'],
                                 '--goldens', goldens, '--set', 'eula=24', *update)
        self.assertRan(select)
        content_checks.check(self, login.log + eula.log + options.log + select.log)


if __name__ == '__main__':
    unittest.main()
