#!/usr/bin/python3
"""The sentinel sweep of scripted runs: after a run typed known secret values (card numbers,
codes, passwords, answers), every file it left behind (the client's logs and crash log, its
archive and settings, the scene dumps, the realm's trace and state) is searched for each of them
as UTF-8 and as UTF-16LE bytes. A finding names the file, the secret by its number and the
encoding, never the secret itself.

  sentinel_sweep.py [--exclude PATH]... [--runs N] --secret TEXT [--secret TEXT]... PATH...
      PATH files and folders (walked, links not followed); --exclude leaves out a file or a
      folder (the run's inputs: its script, the files it typed from); --runs N also searches every
      run of N consecutive digits of each secret made of digits and separators. Prints the
      findings and exits 1 when there is any, else 0.

Standard library only.
"""
import argparse
import os
import sys


def digit_runs(secret, length=5):
    """[(position, run)]: every distinct run of `length` consecutive digits of the secret's digits
    (a card number typed with spaces or dashes is still the same digits), where it first starts."""
    digits = ''.join(c for c in secret if c.isdigit())
    runs = {}
    for i in range(len(digits) - length + 1):
        runs.setdefault(digits[i:i + length], i)
    return [(at, run) for run, at in runs.items()]


def needles(secrets, runs=0):
    """[(label, bytes)]: each secret, and with runs its digit runs, in both encodings."""
    out = []
    for number, secret in enumerate(secrets):
        texts = [('secret %d' % number, secret)]
        if runs:
            texts += [('secret %d, digits %d-%d' % (number, at, at + runs - 1), run)
                      for at, run in digit_runs(secret, runs)]
        for label, text in texts:
            if not text:
                raise ValueError('%s is empty' % label)
            out.append((label + ' as UTF-8', text.encode('utf-8')))
            out.append((label + ' as UTF-16LE', text.encode('utf-16-le')))
    return out


def files(roots, exclude=()):
    """The regular files under the roots, in order; links are not followed."""
    skipped = {os.path.realpath(p) for p in exclude}
    for root in roots:
        if os.path.realpath(root) in skipped:
            continue
        if os.path.isfile(root) and not os.path.islink(root):
            yield root
            continue
        for folder, dirs, names in os.walk(root):
            dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(folder, d)) not in skipped)
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path) or os.path.realpath(path) in skipped:
                    continue
                yield path


CHUNK = 1 << 22


def search(path, patterns):
    """[(label, offset)] of the patterns found in the file (the first place of each)."""
    # Read in pieces, not mapped: a file another process shortens while it is read would end a
    # mapping's reader with a signal.
    first = {}
    overlap = max((len(pattern) for _, pattern in patterns), default=1) - 1
    with open(path, 'rb') as f:
        tail, start = b'', 0
        while True:
            piece = f.read(CHUNK)
            if not piece:
                break
            data = tail + piece
            for k, (_, pattern) in enumerate(patterns):
                if k not in first:
                    at = data.find(pattern)
                    if at >= 0:
                        first[k] = start + at
            tail = data[-overlap:] if overlap else b''
            start += len(data) - len(tail)
    return [(label, first[k]) for k, (label, _) in enumerate(patterns) if k in first]


def sweep(roots, secrets, exclude=(), runs=0):
    """[(path, label, offset)] of every secret found under the roots."""
    patterns = needles(secrets, runs)
    return [(path, label, at) for path in files(roots, exclude) for label, at in search(path, patterns)]


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('--secret', action='append', required=True)
    p.add_argument('--exclude', action='append', default=[])
    p.add_argument('--runs', type=int, default=0)
    p.add_argument('paths', nargs='+')
    args = p.parse_args(argv)
    findings = sweep(args.paths, args.secret, args.exclude, args.runs)
    for path, label, at in findings:
        print('%s: %s at byte %d' % (path, label, at))
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
