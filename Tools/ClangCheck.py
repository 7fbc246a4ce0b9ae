#!/usr/bin/python3
"""Checks that the fuzz harnesses and everything they link still compile with clang.

    ClangCheck.py BUILD_DIR [JOBS]

`make fuzz` builds with clang, whose warnings (with -Werror) differ from g++'s. A full fuzz build
is too long for every CI run, so this parses each source of the modules and of Fuzz/ with
clang++ -fsyntax-only, using the flags of BUILD_DIR's compile_commands.json (a g++ build).
Prints each failure; exits 1 if there was one.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

CHECKED_DIRS = ('Base/', 'Client/', 'Engine/', 'Net/', 'Platform/', 'Fuzz/')
# Debug information, optimisation and the sanitizers only shape code generation; the g++ build
# adds its own tuning options (CMake gives them to g++ only).
DROPPED_PREFIXES = ('-g', '-fsanitize', '-fno-sanitize', '-O', '-fvect-cost-model')


def clang_command(entry, root):
    args = shlex.split(entry['command'])
    out = ['clang++']
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
            continue
        if arg in ('-c', '-MD', '-MMD') or arg.startswith(DROPPED_PREFIXES):
            continue
        if arg == entry['file']:
            continue
        out.append(arg)
    out += ['-fsyntax-only', entry['file']]
    return out


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    build_dir = argv[1]
    jobs = int(argv[2]) if len(argv) > 2 else os.cpu_count() or 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(build_dir, 'compile_commands.json')) as f:
        entries = json.load(f)
    todo = []
    for entry in entries:
        rel = os.path.relpath(entry['file'], root)
        if rel.startswith(CHECKED_DIRS) and rel.endswith('.cpp'):
            todo.append((rel, entry))
    todo.sort()

    def run(item):
        rel, entry = item
        proc = subprocess.run(clang_command(entry, root), cwd=entry['directory'],
                              capture_output=True, text=True)
        return rel, proc.returncode, proc.stderr

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for rel, rc, err in pool.map(run, todo):
            if rc != 0:
                failures += 1
                sys.stdout.write(f'clang: {rel} does not compile\n{err}\n')
    sys.stdout.write(f'clang check: {len(todo)} sources, {failures} failed\n')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
