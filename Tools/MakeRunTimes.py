#!/usr/bin/python3
"""Times `make run` as a new user meets it: Tools/run_local.py (the automatic sign-in with the
first character) on a scratch HOME each run, so the archive starts cold, on the GL device in an X
window (Xvfb at 1280 x 800 with GLX, Mesa's software rasteriser, unless --display names a running
server; VY_TEST_XVFB_DISPLAY names the first display tried). Seconds from run_local.py's start to
the client's start (the content made, the peer up: run_local.py starts the client right after
printing the peer's ports), then from the client's start to the start-up files downloaded
("Manifests downloaded", under the update step's own splash), to the main loop's first frame
("First frame"), to the login screen (the log's "UI state 1"), to the world (UI state 8) and to
the world's first frame drawn (the first zones render after it: the load screen draws the zones
too); then Ctrl-C to the run's process group. Run it on two cores with `taskset -c 0,1`.

  MakeRunTimes.py [--client PATH] [--runs N] [--display :N]
"""
import argparse
import os
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKS = [('files downloaded', 'Manifests downloaded'), ('first frame', 'First frame'), ('login screen', 'UI state 1'),
         ('world', 'UI state 8'), ('first world frame', 'ZonesRender(')]
BOUND_SECONDS = int(os.environ.get("VY_RUNTIMES_BOUND", "600"))


def start_xvfb(folder):
    first = int(os.environ.get('VY_TEST_XVFB_DISPLAY', '90'))
    for number in range(first, first + 10):
        read, write = os.pipe()
        proc = subprocess.Popen(['Xvfb', ':%d' % number, '-screen', '0', '1280x800x24', '+extension', 'GLX',
                                 '-nolisten', 'tcp', '-noreset', '-displayfd', str(write)], pass_fds=(write,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as ready:
            if ready.read(16).strip() == str(number):
                return proc, ':%d' % number
        proc.wait()
    raise RuntimeError('no free X display')


def own_session():
    os.setsid()
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def one_run(client, display, folder):
    """{mark: seconds from the client's start}."""
    home = os.path.join(folder, 'home')
    shutil.rmtree(home, ignore_errors=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith(('XDG_', 'SDL_', 'VY_GFX'))}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
               XDG_RUNTIME_DIR=os.path.join(home, 'runtime'), DISPLAY=display, LIBGL_ALWAYS_SOFTWARE='1',
               SDL_AUDIODRIVER='dummy')
    for sub in ('data', 'config', 'runtime'):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    run = subprocess.Popen([sys.executable, os.path.join(ROOT, 'Tools', 'run_local.py'), '--client', client],
                           env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           preexec_fn=own_session)
    sel = selectors.DefaultSelector()
    sel.register(run.stdout, selectors.EVENT_READ)
    launched = time.monotonic()
    started, seen, pending, buffer = None, {}, list(MARKS), b''
    deadline = time.monotonic() + BOUND_SECONDS
    try:
        while pending and time.monotonic() < deadline:
            if not sel.select(1):
                continue
            chunk = os.read(run.stdout.fileno(), 65536)
            now = time.monotonic()
            if not chunk:
                break
            buffer += chunk
            *lines, buffer = buffer.split(b'\n')
            for line in lines:
                text = line.decode('utf-8', 'replace')
                if started is None and text.startswith('{"test":'):
                    started = now
                    seen['client start'] = now - launched
                elif started is not None:
                    for mark in list(pending):
                        # The world's first frame is a zones render after the world came.
                        if mark[1] in text and (mark[0] != 'first world frame' or 'world' in seen):
                            seen[mark[0]] = now - started
                            pending.remove(mark)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGINT)
        # Drain the output, so that the ordered quit is never held up by a full pipe.
        while os.read(run.stdout.fileno(), 65536):
            pass
        run.wait()
    return seen


def main(argv):
    parser = argparse.ArgumentParser(prog='MakeRunTimes.py')
    parser.add_argument('--client', default=os.path.join(ROOT, 'build', 'release', 'Client', 'Main', 'Vy'))
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--display')
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix='vy-runtimes-') as folder:
        xvfb = None
        display = args.display
        if not display:
            xvfb, display = start_xvfb(folder)
        try:
            runs = [one_run(os.path.abspath(args.client), display, folder) for _ in range(args.runs)]
        finally:
            if xvfb:
                xvfb.terminate()
                xvfb.wait()
    cores = len(os.sched_getaffinity(0))
    print('%d cold runs on %d cores, seconds from the client\'s start:' % (len(runs), cores))
    values = [r['client start'] for r in runs if 'client start' in r]
    if values:
        print('  %-18s median %.2f (from run_local.py\'s start: content made, peer up)' % (
            'client start', statistics.median(values)))
    for name, _ in MARKS:
        values = [r[name] for r in runs if name in r]
        if len(values) < len(runs):
            print('  %-18s missing in %d runs' % (name, len(runs) - len(values)))
        if values:
            print('  %-18s median %.2f  min %.2f  max %.2f' % (name, statistics.median(values), min(values),
                                                              max(values)))
    return 0 if all(all(name in r for name, _ in MARKS) for r in runs) else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
