#!/usr/bin/python3
"""Writes a string value into the client's registry store ($XDG_CONFIG_HOME/Marrowin/user.reg,
the text syntax of registry exports), keeping every other line; the store is replaced whole.

  RegStore.py install PROGRAM    records PROGRAM as the installed copy ("Path")
"""
import os
import sys

HEADER = "Windows Registry Editor Version 5.00"
PRODUCT_KEY = "HKEY_CURRENT_USER\\Software\\Marrowin\\Veyrmont"


def config_home():
    return os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")


def quote(text):
    if "\n" in text or "\r" in text:
        raise ValueError("the store cannot hold a line break")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def set_string(key, name, value, home=None):
    folder = os.path.join(home or config_home(), "Marrowin")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "user.reg")
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        lines = [HEADER, ""]
    entry = quote(name) + "=" + quote(value)
    section = "[" + key + "]"
    lower = [line.strip().lower() for line in lines]
    if section.lower() in lower:
        start = lower.index(section.lower()) + 1
        end = start
        while end < len(lines) and not lines[end].startswith("["):
            end += 1
        for i in range(start, end):
            if lower[i].startswith(quote(name).lower() + "="):
                lines[i] = entry
                break
        else:
            lines.insert(start, entry)
    else:
        if lines and lines[-1].strip():
            lines.append("")
        lines += [section, entry]
    temp = path + ".part"
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)


def record_installation(program, home=None):
    """Records program as the installed copy, as an install does."""
    set_string(PRODUCT_KEY, "Path", os.path.abspath(program), home)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "install":
        sys.exit(__doc__)
    record_installation(sys.argv[2])
