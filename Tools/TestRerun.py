#!/usr/bin/python3
"""Runs the test command unless nothing it could read changed since it last passed.

    TestRerun.py SOURCE_DIR BUILD_DIR -- CMD...

The key is every file of the source tree (but .git and build folders) and every file the build
made that a test may run or read (programs, libraries, generated data; not objects or ninja's
own files), by path, size and modification time. When the key is that of the last run that
passed, nothing runs. When it is that of a run that failed, only the failed tests run again
(ctest --rerun-failed). VY_TEST_ALL=1 runs everything.
"""
import hashlib
import os
import subprocess
import sys

STATE = 'test-rerun.key'
# What the build folder holds that no test reads.
SKIP_DIRS = {'CMakeFiles', 'Testing', '.cmake'}
SKIP_SUFFIXES = ('.o', '.d', '.a', '.gch', '.cmake', '.json', '.log', '.txt', '.key', '.tmp')
SKIP_NAMES = {'.ninja_log', '.ninja_deps', 'build.ninja'}


def tree_key(h, root, skip_dir, skip_file):
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not skip_dir(top, d))
        for name in sorted(files):
            path = os.path.join(top, name)
            if skip_file(name):
                continue
            try:
                st = os.lstat(path)
            except OSError:
                continue
            h.update(('%s\0%d\0%d\n' % (os.path.relpath(path, root), st.st_size,
                                         st.st_mtime_ns)).encode())


def key_of(source_dir, build_dir):
    h = hashlib.sha256()
    build_real = os.path.realpath(build_dir)

    def skip_source_dir(top, d):
        path = os.path.realpath(os.path.join(top, d))
        return d == '.git' or path == build_real or (top == source_dir and d == 'build')

    tree_key(h, source_dir, skip_source_dir, lambda name: False)
    h.update(b'--build--\n')
    tree_key(h, build_dir, lambda top, d: d in SKIP_DIRS,
             lambda name: name in SKIP_NAMES or name.endswith(SKIP_SUFFIXES))
    return h.hexdigest()


def main(argv):
    if len(argv) < 4 or argv[2] != '--':
        sys.stderr.write(__doc__)
        return 2
    source_dir, build_dir, cmd = os.path.abspath(argv[0]), argv[1], argv[3:]
    state_path = os.path.join(build_dir, STATE)
    key = key_of(source_dir, build_dir)
    try:
        with open(state_path) as f:
            last_key, last_status = f.read().split()
    except (OSError, ValueError):
        last_key, last_status = '', ''
    if os.environ.get('VY_TEST_ALL') != '1' and key == last_key:
        if last_status == 'passed':
            print('Tests: nothing changed since they last passed; nothing to run '
                  '(VY_TEST_ALL=1 runs them all).')
            return 0
        print('Tests: nothing changed since the last run; running the tests that failed again.')
        cmd = cmd + ['--rerun-failed']
    rc = subprocess.call(cmd)
    tmp = state_path + '.tmp'
    with open(tmp, 'w') as f:
        f.write('%s %s\n' % (key, 'passed' if rc == 0 else 'failed'))
    os.replace(tmp, state_path)
    return rc


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
