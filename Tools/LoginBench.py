#!/usr/bin/python3
"""The login road's times on loopback: start -> UI state 1 (the login screen is up) and the
sign-in -> UI state 2 (the selection page), in ms, p50 and p99 over N runs of the client on the
null device against the test peer, after one warm-up run that fills the archive.

  LoginBench.py [--client PATH] [--runs N]

The client signs in by itself (-character in its response file), so the second time runs from
the login screen being up to the selection; the peer's account is made once in a scratch HOME.
Times are taken from when the client's log lines arrive on its stderr.
"""
import argparse
import contextlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
import run_local  # noqa: E402

RUN_LIMIT_SECONDS = 120


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def one_run(client, ports, response, env):
    start = time.monotonic()
    proc = subprocess.Popen([client, '-authsrv', '127.0.0.1:%d' % ports['auth'],
                             '-portal', '127.0.0.1:%d' % ports['portal'], '@' + response],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    login = selection = None
    deadline = start + RUN_LIMIT_SECONDS
    try:
        for line in proc.stderr:
            now = time.monotonic()
            if login is None and 'UI state 1' in line:
                login = now
            elif login is not None and 'UI state 2' in line:
                selection = now
                break
            if now > deadline:
                break
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGINT)
        proc.stderr.close()
        proc.wait()
    if login is None or selection is None:
        raise RuntimeError('the client did not reach the selection')
    return (login - start) * 1000.0, (selection - login) * 1000.0


def main(argv):
    parser = argparse.ArgumentParser(prog='LoginBench.py')
    parser.add_argument('--client', default=os.path.join(ROOT, 'build', 'release', 'Client', 'Main', 'Vy'))
    parser.add_argument('--runs', type=int, default=30)
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if not k.startswith('XDG_')}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
                   XDG_RUNTIME_DIR=os.path.join(home, 'runtime'), VY_LOG_DIR=os.path.join(home, 'logs'),
                   SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', VY_GFX='null')
        for sub in ('data', 'config', 'runtime', 'logs'):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        os.environ.update(env)
        state = os.path.join(home, 'data', 'Veyrmont', 'testserver')
        os.makedirs(state, mode=0o700)
        with open(os.devnull, 'w') as quiet, contextlib.redirect_stdout(quiet):
            email, password = run_local.credentials(state)   # a scratch account: nothing shown
        run_local.RegStore.record_installation(args.client)
        demo = os.path.join(state, 'content')
        run_local.content.demo_catalog(demo, os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Missions.json'))
        peer = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', os.path.join(state, 'peer'),
                                 '--file-content', demo, '--file-listen', '127.0.0.1'],
                                env=run_local.peer_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            ports = json.loads(peer.stdout.readline())
            response = os.path.join(env['XDG_RUNTIME_DIR'], 'bench.rsp')
            run_local.private_write(response, run_local.response_text(email, password,
                                                                      run_local.first_character(state, email)))
            host, file_port, second_port = ports['file'][0]
            env.update(VY_FILE_SERVERS='%s:%d' % (host, file_port), VY_FILE_PORTS='%d,%d' % (file_port, second_port))
            one_run(args.client, ports, response, env)
            times = [one_run(args.client, ports, response, env) for _ in range(args.runs)]
        finally:
            peer.stdin.close()
            peer.send_signal(signal.SIGTERM)
            peer.wait()
    for name, values in (('start -> UI state 1', [t[0] for t in times]),
                         ('sign-in -> UI state 2', [t[1] for t in times])):
        print('%-22s p50 %8.1f ms   p99 %8.1f ms   (%d runs)' % (name, percentile(values, 50),
                                                                  percentile(values, 99), len(values)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
