#!/usr/bin/python3
"""Runs the client against the loopback test peer (Tools/TestServer): sign-in through the portal
and the authentication server, then the game server, which puts the first character on the hills
of the world catalogue's spawn map (the peer's spawn scenario, SCENARIO below); content comes from
the peer's file listener on loopback, serving a demo set built by Tools/content (a few placeholder
files of the manifests and the spawn maps).

State lives in $XDG_DATA_HOME/Veyrmont/testserver (0700). The first run makes the test account and
prints its e-mail and password once; the password stays in that folder (0600). The client gets
its e-mail and password from a 0600 response file in $XDG_RUNTIME_DIR, never on its command line,
and the account's first character with -character, so that it plays that character at once.

  run_local.py [--client PATH] [--smoke | --manual]

--manual passes only the e-mail: the password field has the focus, and Enter signs in.
--smoke accepts the agreement by script (VY_INPUT_SCRIPT) when the account has not accepted it
yet, ends the client with SIGINT once the client reported the spawn map loaded, and exits with the
client's exit code.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
import content  # noqa: E402,F401 (Tools/LoginBench.py builds its content through it)
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import RegStore  # noqa: E402
import e2e  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'TestServer'))
from vytestsrv import auth  # noqa: E402
EMAIL = 'player@veyrmont.invalid'
# The game server's part: the player on the hills, a few characters, an item and a gadget around,
# a weapon in hand.
SCENARIO = 'spawn map=1 terrain=hills4 npc=1 weapon=1'
SMOKE_LIMIT_SECONDS = 600
# The client's report that the map is loaded (after its system report 0x0a).
MAP_LOADED = 'game 0x8f'
# The agreement dialog's accept button: root / game / pre-game scene / login screen / agreement.
EULA_ACCEPT = '0/2/5/0/10/2'
EULA_WAIT_SECONDS = 300


def data_home():
    return os.environ.get('XDG_DATA_HOME') or os.path.join(os.path.expanduser('~'), '.local', 'share')


def runtime_dir():
    path = os.environ.get('XDG_RUNTIME_DIR')
    if path and os.path.isdir(path):
        return path
    return tempfile.gettempdir()


def peer_env():
    env = dict(os.environ)
    env['PYTHONPATH'] = os.path.join(ROOT, 'Tools', 'TestServer')
    return env


def private_write(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, 'w', encoding='utf-8') as f:
        f.write(text)


def credentials(state):
    """The test account, made on the first run."""
    path = os.path.join(state, 'account.json')
    try:
        with open(path, encoding='utf-8') as f:
            account = json.load(f)
        return account['email'], account['password']
    except (OSError, ValueError, KeyError):
        pass
    out = subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'add', '--state',
                          os.path.join(state, 'peer'), '--email', EMAIL],
                         env=peer_env(), check=True, capture_output=True, text=True).stdout
    line = out.strip().splitlines()[-1]
    print(line, flush=True)
    password = line.split(' password: ', 1)[1]
    # Two characters with summaries, a PvE and a PvP one; the current agreement (version 24)
    # already accepted, so that the login screen goes straight on to the selection. An account
    # without it (an older state folder) gets the agreement, which --smoke accepts by script.
    subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'set', '--state', os.path.join(state, 'peer'),
                    '--email', EMAIL, 'characters=two', 'eula=24'], env=peer_env(), check=True)
    private_write(path, json.dumps({'email': EMAIL, 'password': password}))
    return EMAIL, password


def first_character(state, email):
    """The name of the account's first character as the peer holds it, or None."""
    account = auth.load_account(os.path.join(state, 'peer'), email)
    characters = (account or {}).get('characters') or []
    return characters[0].get('name') if characters else None


def agreement_accepted(state, email):
    """Whether the peer holds an accepted agreement version for the account."""
    account = auth.load_account(os.path.join(state, 'peer'), email) or {}
    return bool(account.get('eula', 0))


def eula_script(path):
    """The client's script that accepts the agreement once it shows."""
    private_write(path, 'wait-frame %s %d\nclick %s\n' % (EULA_ACCEPT, EULA_WAIT_SECONDS, EULA_ACCEPT))


def response_text(email, password, character):
    """The client's response file; the character's name is quoted, as it may hold spaces."""
    text = '-email %s\n-password %s\n' % (email, password)
    if character:
        if '"' in character or '\n' in character:
            raise ValueError('run_local.py: a character name the response file cannot carry')
        text += '-character "%s"\n' % character
    return text


def main(argv):
    parser = argparse.ArgumentParser(prog='run_local.py')
    parser.add_argument('--client', default=os.path.join(ROOT, 'build', 'release', 'Client', 'Main', 'Vy'))
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument('--smoke', action='store_true')
    mode.add_argument('--manual', action='store_true')
    args = parser.parse_args(argv)

    state = os.path.join(data_home(), 'Veyrmont', 'testserver')
    os.makedirs(state, mode=0o700, exist_ok=True)
    os.chmod(state, 0o700)
    email, password = credentials(state)
    trace = os.path.join(state, 'trace.txt')
    if os.path.exists(trace):
        os.remove(trace)

    # The build's program counts as installed (as an install records it): the client then runs
    # the update step rather than the install flow.
    RegStore.record_installation(args.client)
    demo = os.path.join(state, 'content')
    e2e.build_content(demo, with_spawn_maps=True)
    # Play travels to the character's last mission, which the spawn names.
    e2e.place_first_character(os.path.join(state, 'peer'), email, e2e.GAME_MISSION)
    peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', os.path.join(state, 'peer'),
                             '--trace', trace, '--file-content', demo, '--file-listen', '127.0.0.1',
                             '--scenario', SCENARIO],
                            env=peer_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    response = None
    client = None
    try:
        ports_line = peer.stdout.readline().strip()
        print(ports_line, flush=True)
        ports = json.loads(ports_line)
        host, file_port, second_port = ports['file'][0]
        client_env = dict(os.environ, VY_FILE_SERVERS='%s:%d' % (host, file_port),
                          VY_FILE_PORTS='%d,%d' % (file_port, second_port))
        argv = [args.client, '-authsrv', '127.0.0.1:%d' % ports['auth'], '-portal', '127.0.0.1:%d' % ports['portal']]
        if args.manual:
            argv += ['-email', email]
        else:
            fd, response = tempfile.mkstemp(prefix='vy-run-', suffix='.rsp', dir=runtime_dir())
            with os.fdopen(fd, 'w', encoding='utf-8') as f:
                f.write(response_text(email, password, first_character(state, email)))
            argv.append('@' + response)
        if args.smoke and not agreement_accepted(state, email):
            script = os.path.join(state, 'accept-agreement.txt')
            eula_script(script)
            client_env['VY_INPUT_SCRIPT'] = script
        client = subprocess.Popen(argv, env=client_env)
        if not args.smoke:
            return client.wait()
        deadline = time.monotonic() + SMOKE_LIMIT_SECONDS
        entered = False
        while not entered and client.poll() is None and time.monotonic() < deadline:
            try:
                with open(trace, encoding='ascii') as f:
                    entered = MAP_LOADED in f.read()
            except OSError:
                pass
            time.sleep(0.1)
        if client.poll() is None:
            client.send_signal(signal.SIGINT)
        code = client.wait()
        if not entered:
            print('run_local.py: the client did not load the spawn map', file=sys.stderr)
            return code or 1
        return code
    except KeyboardInterrupt:
        if client is not None:
            client.send_signal(signal.SIGINT)
            return client.wait()
        return 130
    finally:
        if response:
            os.remove(response)
        peer.stdin.close()
        peer.send_signal(signal.SIGTERM)
        peer.wait()


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
