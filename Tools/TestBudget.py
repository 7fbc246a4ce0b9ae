#!/usr/bin/python3
"""What `make test` costs: build and test time, the slowest compile units and tests, disk.

    TestBudget.py record NAME BUILD_DIR -- CMD...   run CMD, keep its wall and processor seconds
    TestBudget.py report BUILD_DIR                  print the budget of the last `make test`

`record` keeps its figures in BUILD_DIR/budget.json. `report` reads them, the build folder's
.ninja_log (per compile unit) and the ctest log that `make test` writes (BUILD_DIR/ctest.log).
"""
import json
import os
import re
import resource
import subprocess
import sys
import time

BUDGET_FILE = 'budget.json'
CTEST_LOG = 'ctest.log'


def load_budget(build_dir):
    try:
        with open(os.path.join(build_dir, BUDGET_FILE)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def record(name, build_dir, cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    rc = subprocess.call(cmd)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    budget = load_budget(build_dir)
    budget[name] = {'wall': round(wall, 1), 'cpu': round(cpu, 1), 'rc': rc}
    os.makedirs(build_dir, exist_ok=True)
    tmp = os.path.join(build_dir, BUDGET_FILE + '.tmp')
    with open(tmp, 'w') as f:
        json.dump(budget, f, indent=1)
    os.replace(tmp, os.path.join(build_dir, BUDGET_FILE))
    return rc


def ninja_units(path):
    """Seconds per output of the newest run of each, from a v5+ .ninja_log."""
    units = {}
    try:
        with open(path) as f:
            for line in f:
                if line.startswith('#'):
                    continue
                parts = line.rstrip('\n').split('\t')
                if len(parts) < 5:
                    continue
                try:
                    start, end = int(parts[0]), int(parts[1])
                except ValueError:
                    continue
                units[parts[3]] = (end - start) / 1000.0
    except OSError:
        pass
    return units


CTEST_LINE = re.compile(r'^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(.*?)\s+([\d.]+) sec\s*$')
CTEST_TOTAL = re.compile(r'Total Test time \(real\) =\s*([\d.]+) sec')


def ctest_times(path):
    tests, total = [], None
    try:
        with open(path, errors='replace') as f:
            for line in f:
                m = CTEST_LINE.match(line)
                if m:
                    tests.append((m.group(1), m.group(2).strip('* '), float(m.group(3))))
                    continue
                m = CTEST_TOTAL.search(line)
                if m:
                    total = float(m.group(1))
    except OSError:
        pass
    return tests, total


def folder_size(path):
    total = 0
    for root, _dirs, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_size
            except OSError:
                pass
    return total


def report(build_dir, out=sys.stdout):
    budget = load_budget(build_dir)
    units = ninja_units(os.path.join(build_dir, '.ninja_log'))
    tests, total = ctest_times(os.path.join(build_dir, CTEST_LOG))

    def line(text):
        out.write(text + '\n')

    build = budget.get('build')
    if build:
        line(f"build: {build['wall']:.0f} s wall, {build['cpu']:.0f} s processor")
    else:
        line('build: not recorded')
    compiles = {k: v for k, v in units.items() if k.endswith('.o')}
    line(f"compile units: {len(compiles)}, {sum(compiles.values()):.0f} s in all (ninja's own times)")
    test = budget.get('test')
    if test:
        line(f"tests: {test['wall']:.0f} s wall, {test['cpu']:.0f} s processor")
    elif total is not None:
        line(f"tests: {total:.0f} s wall")
    else:
        line('tests: not recorded')
    if tests:
        failed = [t for t in tests if t[1] != 'Passed']
        line(f"test entries: {len(tests)}, {len(failed)} not passed")
    line('slowest compile units:')
    for name, secs in sorted(compiles.items(), key=lambda kv: -kv[1])[:10]:
        line(f"  {secs:8.1f} s  {name}")
    line('slowest tests:')
    for name, status, secs in sorted(tests, key=lambda t: -t[2])[:10]:
        line(f"  {secs:8.1f} s  {name}" + ('' if status == 'Passed' else f'  ({status})'))
    line(f"build folder: {folder_size(build_dir) / 1e9:.2f} GB")


def main(argv):
    if len(argv) >= 5 and argv[1] == 'record' and argv[4] == '--':
        return record(argv[2], argv[3], argv[5:])
    if len(argv) == 3 and argv[1] == 'report':
        report(argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
