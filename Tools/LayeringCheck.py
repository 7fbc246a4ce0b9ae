#!/usr/bin/python3
"""Checks that every module includes only the modules docs/ARCHITECTURE.md allows.

The allowed-dependency table sits in the document between the markers
<!-- layering:begin --> and <!-- layering:end -->: one row a module, its folder in backticks in
the first cell and the modules it may include, in backticks, in the second ("*" for any).
A file belongs to the longest folder of the table that holds it. Tests, benchmarks and fuzz
harnesses are not checked; C++ programs under Tools/ form one module, `Tools`.

Whatever the table says, the top folders are floors and a file includes only its own floor and
the ones below it: Base < Platform < Net < Engine < Client < Tools < Bench, Fuzz, Tests.

Usage: LayeringCheck.py [ROOT]   (ROOT defaults to the tree holding this script)
Exit code 0 when every include is allowed, 1 with one line a broken rule otherwise.
"""
import os
import re
import sys

DOC = os.path.join("docs", "ARCHITECTURE.md")
CODE_ROOTS = ("Base", "Client", "Engine", "Net", "Platform", "Tools")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".c", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TICKS = re.compile(r"`([^`]+)`")
FLOORS = ("Base", "Platform", "Net", "Engine", "Client", "Tools")
FLOOR_RULE = " < ".join(FLOORS) + " < Bench, Fuzz, Tests"


def floor_of(path):
    """The rank of the top folder of path; test, benchmark and fuzz folders stand above all."""
    top = path.split("/")[0]
    if top in FLOORS:
        return FLOORS.index(top)
    if top in ("Bench", "Fuzz", "Tests"):
        return len(FLOORS)
    return None


class TableError(Exception):
    pass


def read_table(root):
    """Returns {module: set of allowed modules or None for any}."""
    path = os.path.join(root, DOC)
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise TableError(f"{DOC}: cannot read: {e.strerror}")
    try:
        start = lines.index("<!-- layering:begin -->")
        end = lines.index("<!-- layering:end -->")
    except ValueError:
        raise TableError(f"{DOC}: no layering table (markers missing)")
    table = {}
    for n, line in enumerate(lines[start + 1:end], start + 2):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue  # header, separator or prose
        names = TICKS.findall(cells[0])
        if len(names) != 1:
            raise TableError(f"{DOC}:{n}: first cell must name one module")
        module = names[0].rstrip("/")
        if module in table:
            raise TableError(f"{DOC}:{n}: module {module} listed twice")
        allowed = TICKS.findall(cells[1])
        table[module] = None if "*" in allowed else {a.rstrip("/") for a in allowed}
    if not table:
        raise TableError(f"{DOC}: layering table is empty")
    return table


def module_of(path, modules):
    """The longest module folder holding path (a '/'-separated relative path), or None."""
    best = None
    for m in modules:
        if path == m or path.startswith(m + "/"):
            if best is None or len(m) > len(best):
                best = m
    return best


def code_files(root):
    for top in CODE_ROOTS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def check(root):
    """Returns the list of error lines for the tree at root."""
    table = read_table(root)
    modules = list(table)
    errors = []
    for rel in code_files(root):
        owner = module_of(rel, modules)
        if owner is None:
            errors.append(f"{rel}: not inside any module of the layering table in {DOC}")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                local = os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, "/")
                if os.path.isfile(os.path.join(root, local)):
                    target_path = local
                else:
                    target_path = inc
                here, there = floor_of(rel), floor_of(target_path)
                if there is not None and there > here:
                    errors.append(f"{rel}:{n}: floor {rel.split('/')[0]} may not include the higher floor "
                                  f"{target_path.split('/')[0]} (\"{inc}\"); floors include only "
                                  f"downward: {FLOOR_RULE}")
                    continue
                target = module_of(target_path, modules)
                if target is None:
                    if target_path.split("/")[0] in CODE_ROOTS + ("Tests", "Bench", "Fuzz"):
                        errors.append(f"{rel}:{n}: includes \"{inc}\", which is in no module of "
                                      f"the layering table")
                    continue  # a system or outside header
                allowed = table[owner]
                if target == owner or allowed is None or target in allowed:
                    continue
                errors.append(f"{rel}:{n}: {owner} may not include {target} (\"{inc}\"); "
                              f"{owner} may include: {', '.join(sorted(allowed)) or 'nothing'}")
    return errors


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        errors = check(root)
    except TableError as e:
        print(f"layering: {e}")
        return 1
    for e in errors:
        print(f"layering: {e}")
    if errors:
        print(f"layering: {len(errors)} include(s) break the floors or the table in {DOC}")
        return 1
    print("layering: every include follows the table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
