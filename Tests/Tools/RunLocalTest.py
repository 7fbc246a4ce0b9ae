#!/usr/bin/python3
"""Tools/run_local.py --smoke on a scratch HOME: the client signs in through the portal, plays
the first character and enters the game server, which puts it on the spawn map; once the map is
loaded the client ends on SIGINT with code 0. Nothing the
client or the tool writes holds the password (UTF-8 or UTF-16LE) or its digest."""
import hashlib
import os
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
VY = os.environ.get('VY_PROGRAM_PATH', '')


def files_under(path):
    for folder, _, names in os.walk(path):
        for name in names:
            yield os.path.join(folder, name)


@unittest.skipUnless(VY and os.path.exists(VY), 'VY_PROGRAM_PATH not set')
class RunLocal(unittest.TestCase):
    def run_tool(self, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith('XDG_')}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                   XDG_CONFIG_HOME=os.path.join(home, 'config'),
                   XDG_RUNTIME_DIR=os.path.join(home, 'runtime'), VY_LOG_DIR=os.path.join(home, 'logs'),
                   SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', VY_GFX='null')
        for sub in ('data', 'config', 'runtime', 'logs'):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        return subprocess.run([sys.executable, os.path.join(ROOT, 'Tools', 'run_local.py'), '--client', VY,
                               '--smoke'], env=env, capture_output=True, timeout=900)

    def test_smoke_enters_the_game_server_and_leaks_no_password(self):
        with tempfile.TemporaryDirectory() as home:
            first = self.run_tool(home)
            out, err = first.stdout.decode(), first.stderr.decode('utf-8', 'replace')
            self.assertEqual(first.returncode, 0, out + err)
            lines = [l for l in out.splitlines() if l.startswith('test account: ')]
            self.assertEqual(len(lines), 1, out)
            email, password = lines[0][len('test account: '):].split(' password: ')
            self.assertIn('"portal":', out)
            # The character selection, then the load screen of the character played (the smoke's
            # end itself needs the map loaded).
            order = ['VcInitialize 3: login library', 'UI state 1', 'UI state 2', 'Game: child 0 created',
                     'UI state 7', 'VcShutdown 1: transactions', 'VcShutdown 11: message queue']
            at = 0
            for text in order:
                at = err.find(text, at)
                self.assertGreaterEqual(at, 0, text + '\n' + err)

            state = os.path.join(home, 'data', 'Veyrmont', 'testserver')
            self.assertEqual(stat.S_IMODE(os.stat(state).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(state, 'account.json')).st_mode), 0o600)
            # The response file is gone (the client keeps its own files there).
            self.assertEqual([n for n in os.listdir(os.path.join(home, 'runtime')) if n.endswith('.rsp')], [])

            # The second run reuses the account and prints no password.
            second = self.run_tool(home)
            self.assertEqual(second.returncode, 0, second.stderr.decode('utf-8', 'replace'))
            self.assertNotIn('password', second.stdout.decode())
            err += second.stderr.decode('utf-8', 'replace')

            d = hashlib.sha1(password.encode('utf-16-le') + email.lower().encode('utf-16-le')).digest()
            secrets = [password.encode(), password.encode('utf-16-le'), d, d.hex().encode(),
                       b''.join(d[i:i + 4][::-1] for i in range(0, 20, 4)).hex().encode()]
            logs = [os.path.join(state, 'trace.txt')] + list(files_under(os.path.join(home, 'logs')))
            for secret in secrets:
                self.assertNotIn(secret, err.encode())
                for path in logs:
                    with open(path, 'rb') as f:
                        self.assertNotIn(secret, f.read(), path)


if __name__ == '__main__':
    unittest.main()
