#!/usr/bin/python3
"""Scripted end-to-end runs of the client against the loopback test peer (Tools/TestServer).

  e2e.py content DIR
      Builds the content `make run` serves into DIR.
  e2e.py reads LOG...
      The archive files the runs' client logs (vy.log) read, by the screen that first read each:
      the committed record of the main road's reads (Tests/Data/E2e/ScreenReads.json).
  e2e.py run --vy PATH --script FILE --out DIR [--gl] [options]
      Makes a test account, starts the peer serving the content, runs the client with the script
      (VY_INPUT_SCRIPT) on a fixed frame clock (VY_TEST_CLOCK) and leaves in DIR: vy.log (the
      client's output, its archive reads traced by VY_FILE_TRACE), server.trace (the peer's),
      rc (the client's exit code), the files the script wrote, urls.txt (addresses the client
      opened) and the home folders of the run.
      On the null graphics device (VY_GFX=null, SDL's dummy drivers) by default; --gl draws on
      the GL device offscreen (SDL_VIDEODRIVER=offscreen) and captures 640 x 480 images, so a
      script's dump-scene FILE also keeps FILE.bmp.

In the script, $EMAIL is the account's e-mail, $PASSWORD_FILE a 0600 file holding its password
(for type-file) and $OUT the run's folder. Options of run:
  --login typed|auto|manual   typed (default): no credentials on the command line; auto: e-mail,
                              password (and --character) in a 0600 response file; manual: -email only
  --email E                   the account's e-mail (default e2e@veyrmont.invalid)
  --set KEY=VALUE             the peer's `account set` for the account (repeatable)
  --control LINE              a line for the peer's control port before the client starts (repeatable)
  --control-on-log TEXT LINE  a line for the peer's control port once the client's log shows TEXT
                              (repeatable; $EMAIL is replaced in LINE)
  --content DIR               content built beforehand by `content` (default: built into OUT)
  --state DIR                 the peer's state kept across runs: the account is made on the first
                              (default: a fresh state in OUT)
  --clock MS                  the frame step (default 16)
  --realm-stopped             the client is given sign-in addresses nothing listens on (the peer
                              still serves the content)
  --realm-control ADDR        VY_REALM_CONTROL for the script's `server` lines as given (a game
                              run sets the peer's control port)
  --timeout S                 the bound of the whole run (default 300); past it the client is killed
  --goldens DIR               each FILE.scene the script wrote is compared with DIR's exactly, each
                              FILE.scene.bmp with DIR's FILE.scene.png (GL image policy, GL_VERSION)
  --update-goldens            writes the goldens instead
  --size WxH                  the client's window: a plain window of W x H pixels (VY_WINDOW_SIZE)
                              instead of one filling the display
  --golden-size S             images are kept and compared as S x S: the centre square of 3S
                              pixels of the capture, each 3 x 3 block averaged; such images are
                              of a live world (its ground's detail streams in on threads), so they
                              are judged by the tolerance of other GL versions on every version
Exit code: the client's, else 1 when a golden differs, else 0.

  e2e.py game --vy PATH --scenario S --script FILE --out DIR [--gl] [--png FILE] [options]
      `run` into the game: the peer runs the game scenario S (`serve --scenario`, e.g.
      "spawn map=1"), the content holds the world catalogue's spawn maps, the account's agreement
      is accepted and its first character stands in mission 4, the client signs in with that
      character (its Play follows) and writes the game trace (VY_GAME_TRACE) to DIR/trace.jsonl,
      with the peer's control port as VY_REALM_CONTROL for the script's `server` lines. The
      script runs after the line that waits for the game view (0/2/6). --png FILE keeps the last
      captured image of a --gl run as a PNG; --mission N puts the character in mission N instead
      (the scenario's mission=N says the same to the client); --vy-arg ARG (repeatable) adds ARG to
      the client's command line (e.g. --vy-arg -perf). Options as for run but --login.
"""
import argparse
import json
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import threading
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER = os.path.join(ROOT, 'Tools', 'TestServer')
MISSIONS = os.path.join(ROOT, 'Tests', 'Data', 'Const', 'Missions.json')
sys.path.insert(0, os.path.join(ROOT, 'Tools'))
sys.path.insert(0, os.path.join(ROOT, 'Tools', 'content'))
EMAIL = 'e2e@veyrmont.invalid'
# The current agreement's version: accepted, the sign-in goes on to the selection.
AGREEMENT = 24
# Where the game runs put the first character: its last mission, which Play travels to.
GAME_MISSION = 4
# What the game runs' scripts start with: the wait for the game view (Play follows the sign-in).
GAME_PRELUDE = '# e2e.py game: the road into the game\nwait-frame 0/2/6 240\n'
KILLED = 124
# The image policy of the GL goldens: equal on the goldens' GL version; elsewhere each channel
# may differ by 2 on all but 0.1 % of the pixels and by 24 anywhere.
NEAR, FAR, FAR_SHARE = 2, 24, 0.001


# ---- content ---------------------------------------------------------------------------------------

def build_content(folder, with_spawn_maps=False):
    import content
    os.makedirs(folder, exist_ok=True)
    return content.demo_catalog(folder, MISSIONS, with_spawn_maps=with_spawn_maps)


# The screens by the UI state the client logs ("UI state N"); 'start' is before the first.
SCREENS = {0: 'account', 1: 'login', 2: 'selection', 3: 'creation', 4: 'creation', 5: 'pregame', 6: 'store',
           7: 'load', 8: 'game', 9: 'game'}
# The client's trace of archive reads (VY_FILE_TRACE): "File: read 0xID.STREAM[ missing from the archive]".
READ_LINE = re.compile(r'File: read 0x([0-9a-f]+)\.(\d+)( missing)?')
STATE_LINE = re.compile(r'Debug: UI state (\d+)$')
# Archive ids below this are the client's own records (preferences, sign-in, reconnect), not content.
FIRST_CONTENT_ID = 16
# What the client logs when content it needs is not there or not usable (case is ignored).
CONTENT_FAILURES = ('failed to load font range', 'missing', 'not found', 'has no model', 'drawn solid',
                    'never sent', 'art not available', 'failed on file', 'unable to lock file')


def content_reads(log_text):
    """{screen: {file id: True when it was there}} of the archive files the client read, by the
    screen shown at the read (a file missing at one read and there at a later one counts as
    there); the client's own records are left out."""
    reads = {}
    screen = 'start'
    for line in log_text.splitlines():
        state = STATE_LINE.search(line)
        if state:
            screen = SCREENS.get(int(state.group(1)), 'state ' + state.group(1))
            continue
        read = READ_LINE.search(line)
        if read:
            file_id = int(read.group(1), 16)
            if file_id < FIRST_CONTENT_ID:
                continue
            seen = reads.setdefault(screen, {})
            seen[file_id] = seen.get(file_id, False) or not read.group(3)
    return reads


SCREEN_ORDER = ('start', 'account', 'login', 'pregame', 'selection', 'creation', 'store', 'load', 'game')


def screen_reads(logs):
    """{screen: [file ids as hex]} of the archive files the runs' logs read, each id under the
    first screen (in the main road's order) that read it."""
    merged = {}
    for path in logs:
        with open(path, encoding='utf-8', errors='replace') as f:
            for screen, reads in content_reads(f.read()).items():
                merged.setdefault(screen, set()).update(reads)
    out, seen = {}, set()
    for screen in sorted(merged, key=lambda s: (SCREEN_ORDER.index(s) if s in SCREEN_ORDER else len(SCREEN_ORDER), s)):
        ids = sorted(merged[screen] - seen)
        seen |= merged[screen]
        if ids:
            out[screen] = ['%#x' % i for i in ids]
    return out


def content_failures(log_text, allowed=()):
    """The log's lines that say content was missing or unusable, but those holding a text of
    allowed (and the trace's misses of the client's own records, which it makes on first use)."""
    def own(line):
        read = READ_LINE.search(line)
        return read and int(read.group(1), 16) < FIRST_CONTENT_ID
    return [line for line in log_text.splitlines()
            if any(word in line.lower() for word in CONTENT_FAILURES) and not any(a in line for a in allowed)
            and not own(line)]


def dependency_records(content_dir):
    """{base id: [dependency base ids]} of the dependency list a content folder serves, read
    from its bytes as the client reads them."""
    with open(os.path.join(content_dir, 'catalog.json')) as f:
        catalog = json.load(f)
    entry = catalog['files'][str(catalog['info']['dependList'])]
    with open(os.path.join(content_dir, entry['data']), 'rb') as f:
        data = f.read()
    words = struct.unpack('<%dI' % (len(data) // 4), data[:len(data) // 4 * 4])
    if not words or words[0] != 0:
        raise ValueError('not a dependency list of version 0')
    records, at = {}, 1
    while at < len(words):
        end = words.index(0, at + 2)
        records[words[at + 1]] = list(words[at + 2:end])
        at = end + 1
    return records


def fetched_at_start(content_dir):
    """The base ids the update step fetches: manifest 0's records and all they need."""
    with open(MISSIONS) as f:
        manifest = json.load(f)['manifests'][0]
    records = dependency_records(content_dir)
    seen, todo = set(), [b for b in manifest if b in records]
    while todo:
        base = todo.pop()
        if base not in seen:
            seen.add(base)
            todo += records[base]
    return seen


# ---- images: 24-bit BMP (the captures) and 8-bit RGB PNG (the goldens) ------------------------------

def read_bmp(path):
    """(width, height, rows of RGB bytes top row first) of an uncompressed 24- or 32-bit BMP."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] != b'BM':
        raise ValueError('%s: not a BMP' % path)
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits, compression = struct.unpack_from('<iiHHI', data, 18)
    if bits not in (24, 32) or compression not in (0, 3):
        raise ValueError('%s: %d-bit BMP, compression %d' % (path, bits, compression))
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        at = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = bytearray(width * 3)
        src = data[at:at + width * step]
        row[0::3] = src[2::step]
        row[1::3] = src[1::step]
        row[2::3] = src[0::step]
        rows.append(bytes(row))
    return width, abs(height), rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG without interlace."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('%s: not a PNG' % path)
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError('%s: only 8-bit RGB or RGBA PNGs' % path)
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rgb = bytearray(width * 3)
        for k in range(3):
            rgb[k::3] = line[k::step]
        rows.append(bytes(rgb))
    return width, height, rows


def images_match(actual, golden, same_version):
    """None when the images match by the policy, else what differs."""
    (aw, ah, arows), (gw, gh, grows) = actual, golden
    if (aw, ah) != (gw, gh):
        return 'size %dx%d, golden %dx%d' % (aw, ah, gw, gh)
    near_misses = 0
    worst = 0
    for arow, grow in zip(arows, grows):
        if arow == grow:
            continue
        for x in range(aw):
            d = max(abs(arow[3 * x + k] - grow[3 * x + k]) for k in range(3))
            if d:
                worst = max(worst, d)
                near_misses += d > NEAR
    if not worst:
        return None
    if same_version:
        return 'differs on the goldens\' GL version (largest difference %d)' % worst
    if worst > FAR or near_misses > FAR_SHARE * aw * ah:
        return '%d pixels differ by more than %d, largest difference %d' % (near_misses, NEAR, worst)
    return None


def reduce_image(image, size):
    """The centre square of 3 * size pixels, each 3 x 3 block averaged (rounded)."""
    width, height, rows = image
    side = 3 * size
    if side > min(width, height):
        raise ValueError('a %d x %d image has no centre square of %d' % (width, height, side))
    left, top = (width - side) // 2, (height - side) // 2
    out = []
    for y in range(size):
        src = rows[top + 3 * y:top + 3 * y + 3]
        row = bytearray(3 * size)
        for x in range(size):
            for k in range(3):
                at = 3 * (left + 3 * x) + k
                row[3 * x + k] = (sum(r[at] + r[at + 3] + r[at + 6] for r in src) + 4) // 9
        out.append(bytes(row))
    return size, size, out


def gl_version(log_text):
    """The GL version the client's log names, else ''."""
    for line in log_text.splitlines():
        at = line.find('GL_VERSION')
        if at >= 0:
            return line[at:].split(':', 1)[-1].strip()
    return ''


def compare_goldens(out, goldens, update, size=None):
    """Scene dumps exactly, images by the policy; -> list of failures."""
    failures = []
    os.makedirs(goldens, exist_ok=True)
    with open(os.path.join(out, 'vy.log'), encoding='utf-8', errors='replace') as f:
        version = gl_version(f.read())
    version_file = os.path.join(goldens, 'GL_VERSION')
    for name in sorted(os.listdir(out)):
        path = os.path.join(out, name)
        if name.endswith('.scene'):
            golden = os.path.join(goldens, name)
            with open(path, 'rb') as f:
                actual = f.read()
            if update:
                shutil.copyfile(path, golden)
                continue
            try:
                with open(golden, 'rb') as f:
                    expected = f.read()
            except OSError:
                failures.append('%s: no golden %s' % (name, golden))
                continue
            if actual != expected:
                failures.append('%s differs from %s' % (path, golden))
        elif name.endswith('.scene.bmp'):
            image = read_bmp(path)
            if size:
                image = reduce_image(image, size)
            golden = os.path.join(goldens, name[:-4] + '.png')
            if update:
                write_png(golden, *image)
                with open(version_file, 'w') as f:
                    f.write(version + '\n')
                continue
            if not os.path.exists(golden):
                failures.append('%s: no golden %s' % (name, golden))
                continue
            try:
                with open(version_file) as f:
                    golden_version = f.read().strip()
            except OSError:
                golden_version = ''
            why = images_match(image, read_png(golden), bool(version) and version == golden_version and not size)
            if why:
                write_png(os.path.join(out, name[:-4] + '.png'), *image)
                failures.append('%s against %s: %s' % (name, golden, why))
    return failures


# ---- the run -----------------------------------------------------------------------------------------

def peer_env():
    return dict(os.environ, PYTHONPATH=SERVER)


def private_write(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, 'w', encoding='utf-8') as f:
        f.write(text)


def make_account(state, email, settings):
    out = subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'add', '--state', state, '--email', email],
                         env=peer_env(), check=True, capture_output=True, text=True).stdout
    password = out.strip().splitlines()[-1].split(' password: ', 1)[1]
    set_account(state, email, settings)
    return password


def set_account(state, email, settings):
    if settings:
        subprocess.run([sys.executable, '-m', 'vytestsrv', 'account', 'set', '--state', state, '--email', email] +
                       settings, env=peer_env(), check=True, capture_output=True, text=True)


def place_first_character(state, email, mission):
    """The account's first character last stood in the mission's outpost."""
    from vytestsrv import auth, summaries
    account = auth.load_account(state, email)
    if not account or not account.get('characters'):
        raise RuntimeError('no account %s with a character' % email)
    account['characters'][0]['summary'] = summaries.version6(mission, summaries.appearance(1), 1, 3, False, 0,
                                                             []).hex()
    auth.save_account(state, account)


def first_character(state, email):
    from vytestsrv import auth
    account = auth.load_account(state, email)
    characters = (account or {}).get('characters') or []
    return characters[0].get('name') if characters else None


class Peer:
    """The test peer on loopback; stopped by closing its input."""

    def __init__(self, state, trace, content_dir, timeout, scenario=None):
        extra = ['--scenario', scenario] if scenario else []
        self.proc = subprocess.Popen([sys.executable, '-m', 'vytestsrv', 'serve', '--state', state, '--trace', trace,
                                      '--file-content', content_dir, '--file-listen', '127.0.0.1'] + extra,
                                     env=peer_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.proc.stdout.readline())
        self.control = socket.create_connection(('127.0.0.1', self.ports['control']), timeout=timeout)
        self.control_file = self.control.makefile('r')

    def command(self, line):
        self.control.sendall((line + '\n').encode())
        answer = self.control_file.readline().strip()
        if answer != 'ok':
            raise RuntimeError('the peer refused %r: %s' % (line, answer))

    def close(self):
        self.control_file.close()
        self.control.close()
        self.proc.stdin.close()
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


def control_on_log(peer, log_path, text, line, stop, failures):
    """Sends the line to the peer once the client's log holds the text (or not at all once stop
    is set)."""
    while not stop.is_set():
        try:
            with open(log_path, encoding='utf-8', errors='replace') as f:
                if text in f.read():
                    try:
                        peer.command(line)
                    except (RuntimeError, OSError) as e:
                        failures.append(str(e))
                    return
        except OSError:
            pass
        stop.wait(0.05)


def closed_port():
    """A loopback port that was free a moment ago and that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def client_env(out, gl):
    home = os.path.join(out, 'home')
    env = {k: v for k, v in os.environ.items()
           if k in ('PATH', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'LANG', 'LC_ALL')}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
               XDG_RUNTIME_DIR=os.path.join(home, 'runtime'), VY_LOG_DIR=os.path.join(home, 'logs'),
               SDL_AUDIODRIVER='dummy', VY_URL_SINK=os.path.join(out, 'urls.txt'), VY_FILE_TRACE='1')
    for sub in ('data', 'config', 'runtime', 'logs'):
        os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
    if gl:
        capture = os.path.join(out, 'capture')
        os.makedirs(capture, exist_ok=True)
        env.update(VY_GFX='gl', SDL_VIDEODRIVER='offscreen', VY_UI_CAPTURE_DIR=capture)
        # The GL driver's own allocations outlive the program under the leak checker.
        env['ASAN_OPTIONS'] = (env.get('ASAN_OPTIONS', '') + ':detect_leaks=0').lstrip(':')
        for key in ('LIBGL_ALWAYS_SOFTWARE', 'GALLIUM_DRIVER', 'MESA_LOADER_DRIVER_OVERRIDE'):
            if key in os.environ:
                env[key] = os.environ[key]
        env.setdefault('LIBGL_ALWAYS_SOFTWARE', '1')
    else:
        env.update(VY_GFX='null', SDL_VIDEODRIVER='dummy')
    return env


def run(args, game=False):
    import RegStore
    out = os.path.abspath(args.out)
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out, mode=0o700)
    content_dir = os.path.abspath(args.content) if args.content else os.path.join(out, 'content')
    if not args.content:
        build_content(content_dir, with_spawn_maps=game)
    state = os.path.abspath(args.state) if args.state else os.path.join(out, 'peer')
    kept = os.path.join(state, 'e2e-password')
    if os.path.exists(kept):
        with open(kept, encoding='utf-8') as f:
            password = f.read().strip()
        set_account(state, args.email, args.set)
    else:
        password = make_account(state, args.email, args.set)
        private_write(kept, password + '\n')
    if game:
        place_first_character(state, args.email, args.mission)
    password_file = os.path.join(out, 'password')
    private_write(password_file, password + '\n')
    with open(args.script, encoding='utf-8') as f:
        script = f.read()
    if game:
        script = GAME_PRELUDE + script
    script = script.replace('$PASSWORD_FILE', password_file).replace('$EMAIL', args.email).replace('$OUT', out)
    script_path = os.path.join(out, 'script.txt')
    with open(script_path, 'w', encoding='utf-8') as f:
        f.write(script)

    env = client_env(out, args.gl)
    env.update(VY_INPUT_SCRIPT=script_path, VY_TEST_CLOCK='step:%d' % args.clock)
    if args.size:
        env['VY_WINDOW_SIZE'] = args.size
    # The program counts as installed: the client runs the update step, not the install.
    RegStore.record_installation(args.vy, env['XDG_CONFIG_HOME'])
    if game:
        env['VY_GAME_TRACE'] = os.path.join(out, 'trace.jsonl')
    peer = Peer(state, os.path.join(out, 'server.trace'), content_dir, args.timeout,
                args.scenario if game else None)
    code = KILLED
    try:
        for line in args.control:
            peer.command(line)
        host, first, second = peer.ports['file'][0]
        env.update(VY_FILE_SERVERS='%s:%d' % (host, first), VY_FILE_PORTS='%d,%d' % (first, second))
        auth_port, portal_port = peer.ports['auth'], peer.ports['portal']
        if game:
            env['VY_REALM_CONTROL'] = '127.0.0.1:%d' % peer.ports['control']
        if args.realm_control is not None:
            env['VY_REALM_CONTROL'] = args.realm_control
        if args.realm_stopped:
            auth_port = portal_port = closed_port()
        argv = [args.vy, '-authsrv', '127.0.0.1:%d' % auth_port, '-portal', '127.0.0.1:%d' % portal_port]
        if args.login == 'auto':
            response = os.path.join(env['XDG_RUNTIME_DIR'], 'login.rsp')
            text = '-email %s\n-password %s\n' % (args.email, password)
            character = args.character or first_character(state, args.email)
            if character:
                text += '-character "%s"\n' % character
            private_write(response, text)
            argv.append('@' + response)
        elif args.login == 'manual':
            argv += ['-email', args.email]
        argv += getattr(args, 'vy_arg', [])
        log_path = os.path.join(out, 'vy.log')
        stop, failures, watchers = threading.Event(), [], []
        with open(log_path, 'wb') as log:
            client = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            for text, line in args.control_on_log:
                watcher = threading.Thread(target=control_on_log, daemon=True,
                                           args=(peer, log_path, text, line.replace('$EMAIL', args.email), stop,
                                                 failures))
                watcher.start()
                watchers.append(watcher)
            try:
                code = client.wait(args.timeout)
            except subprocess.TimeoutExpired:
                client.kill()
                client.wait()
                log.write(b'e2e.py: the run passed its bound of %d s and was killed\n' % args.timeout)
            stop.set()
            for watcher in watchers:
                watcher.join()
            for failure in failures:
                log.write(('e2e.py: %s\n' % failure).encode())
            if failures and not code:
                code = 1
    finally:
        peer.close()
        with open(os.path.join(out, 'rc'), 'w') as f:
            f.write('%d\n' % code)
    if game and args.png:
        keep_last_capture(out, args.png)
    if code:
        return code
    if args.goldens:
        failures = compare_goldens(out, args.goldens, args.update_goldens, args.golden_size)
        for failure in failures:
            print('e2e.py: ' + failure, file=sys.stderr)
        if failures:
            return 1
    return 0


def keep_last_capture(out, png):
    """The newest captured image of the run as a PNG; none captured leaves nothing."""
    capture = os.path.join(out, 'capture')
    images = sorted(n for n in os.listdir(capture) if n.endswith('.bmp')) if os.path.isdir(capture) else []
    if images:
        write_png(png, *read_bmp(os.path.join(capture, images[-1])))


def window_size(text):
    """WxH of a window, each side 64 to 8192 pixels."""
    m = re.fullmatch(r'(\d+)x(\d+)', text)
    if not m or not all(64 <= int(side) <= 8192 for side in m.groups()):
        raise argparse.ArgumentTypeError('%r is not WxH with sides of 64 to 8192' % text)
    return text


def add_run_options(r, login=True):
    r.add_argument('--vy', required=True)
    r.add_argument('--script', required=True)
    r.add_argument('--out', required=True)
    r.add_argument('--gl', action='store_true')
    if login:
        r.add_argument('--login', choices=('typed', 'auto', 'manual'), default='typed')
    r.add_argument('--email', default=EMAIL)
    r.add_argument('--character')
    r.add_argument('--set', action='append', default=[])
    r.add_argument('--control', action='append', default=[])
    r.add_argument('--control-on-log', nargs=2, action='append', default=[], metavar=('TEXT', 'LINE'))
    r.add_argument('--content')
    r.add_argument('--state')
    r.add_argument('--clock', type=int, default=16)
    r.add_argument('--realm-stopped', action='store_true')
    r.add_argument('--realm-control')
    r.add_argument('--timeout', type=int, default=300)
    r.add_argument('--goldens')
    r.add_argument('--update-goldens', action='store_true')
    r.add_argument('--golden-size', type=int)
    r.add_argument('--size', type=window_size)


def joined_vy_args(argv):
    """`--vy-arg X` as `--vy-arg=X`, so that a client flag such as -perf is taken as the value."""
    out, i = [], 0
    while i < len(argv):
        if argv[i] == '--vy-arg' and i + 1 < len(argv):
            out.append('--vy-arg=' + argv[i + 1])
            i += 2
        else:
            out.append(argv[i])
            i += 1
    return out


def main(argv):
    parser = argparse.ArgumentParser(prog='e2e.py', description=__doc__.split('\n\n')[0])
    sub = parser.add_subparsers(dest='command', required=True)
    content_parser = sub.add_parser('content')
    content_parser.add_argument('dir')
    reads_parser = sub.add_parser('reads')
    reads_parser.add_argument('logs', nargs='+')
    add_run_options(sub.add_parser('run'))
    g = sub.add_parser('game')
    add_run_options(g, login=False)
    g.add_argument('--scenario', required=True)
    g.add_argument('--png')
    g.add_argument('--mission', type=int, default=GAME_MISSION,
                   help='where the first character stands (the scenario names the same mission)')
    g.add_argument('--vy-arg', action='append', default=[], metavar='ARG',
                   help="an argument for the client's command line (repeatable)")
    args = parser.parse_args(joined_vy_args(argv))
    if args.command == 'content':
        build_content(args.dir)
        return 0
    if args.command == 'reads':
        print(json.dumps(screen_reads(args.logs), indent=1))
        return 0
    sys.path.insert(0, SERVER)
    if args.command == 'game':
        # The agreement first: the sign-in goes on to the selection and the character's Play.
        args.login = 'auto'
        args.set = ['eula=%d' % AGREEMENT] + args.set
        return run(args, game=True)
    return run(args)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
