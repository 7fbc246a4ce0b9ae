#!/usr/bin/python3
"""Sound-script assembler: text to a chunk file of type 8 (chunk 1 names, chunk 2 byte code).

    sndasm.py in.sasm out.snd

Source, one statement a line, ';' starts a comment:

    .file <name>        appends a name to the file table (chunk 1); play n names entry n
    .file #<id>         appends the archive pseudo-path of file id <id>
    <label>:            marks the offset of the next instruction (jz, jnz and jmp take labels)
    <mnemonic> [arg]    one instruction; numbers are decimal or 0x hex, negatives allowed
    .byte n [n ...]     raw code bytes (for damaged programs in tests)

An argument may also be key("name"): the name key of a short ASCII name, as categories, variables
and callbacks use them.

As a module: assemble(text) -> (names, code), script_file(text) -> bytes of the file.
"""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from RiffFile import riff_write  # noqa: E402

RIFF_TYPE_SCRIPT = 8
CHUNK_NAMES = 1
CHUNK_CODE = 2

# Opcode by mnemonic: what each instruction does (pop x takes the top of the stack).
OPCODES = {
    "ldl": 0,        # u8 n: push local n
    "stl": 1,        # u8 n: copy the top into local n (no pop)
    "push": 2,       # i32 v: push v
    "drop": 3,       # remove the top value
    "add": 4,        # pop b; top += b
    "sub": 5,        # pop b; top -= b
    "lt": 6,         # pop b; top = top < b
    "jz": 7,         # u16 label: pop v; jump when 0
    "jnz": 8,        # u16 label: pop v; jump when not 0
    "jmp": 9,        # u16 label
    "end": 10,       # stop
    "wait": 11,      # pop ms (1..300000): yield
    "rand": 12,      # pop a; pop b; push a random integer between them
    "play": 13,      # pop n: play file n with the pending info
    "pan": 14,       # pop p: pan p / 100
    "vol": 15,       # pop p: volume offset of p / 100 linear
    "freq": 16,      # pop p: frequency factor p / 100
    "mode3d": 17,    # pop m: 1 3-D, 2 3-D movable (not after pan)
    "pop": 18,       # pop and discard
    "dur": 19,       # pop ms: timed, or 0 loop
    "volkey": 20,    # pop v (mB); pop t: volume envelope key
    "pankey": 21,    # pop p; pop t: pan envelope key
    "freqkey": 22,   # pop p; pop t: frequency envelope key
    "volmb": 23,     # pop v: volume offset in mB
    "cat": 24,       # pop key: category
    "getmode": 25,   # push the music mode
    "music": 26,     # pop n; pop a; pop b; pop c: start music file n
    "waitkids": 27,  # wait while children or music play
    "eq": 28,        # pop b; top = top == b
    "env": 29,       # pop e: select environment e
    "musicon": 30,   # push whether this script's music plays
    "musicstop": 31,  # stop music with the default fade
    "setmode": 32,   # pop m: set the music mode
    "important": 33,  # push the pending flags and 0x2000
    "modeparam": 34,  # push the music mode parameter
    "modebit": 35,   # pop n: push the parameter and (1 << n)
    "filter": 36,    # sample filters and lip-sync level
    "call": 37,      # pop key: run the game's callback
    "musicfade": 38,  # pop ms: stop music with that fade
    "randx": 39,     # pop a; pop b; pop x: random between a and b other than x
    "ne": 40,        # pop b; top = top != b
    "typescale": 41,  # pop g; pop p; pop ms: volume group scale
    "envscale": 42,  # pop p; pop ms: environment scale
    "dist": 43,      # pop d: distance d x 12
    "setlv": 44,     # pop key; pop v: script variable
    "getlv": 45,     # pop key: push script variable
    "setgv": 46,     # pop key; pop v: engine variable
    "getgv": 47,     # pop key: push engine variable
}

# Operand format by opcode; the rest take none.
OPERANDS = {0: "<B", 1: "<B", 2: "<i", 7: "<H", 8: "<H", 9: "<H"}
LABEL_OPS = (7, 8, 9)

_DIGITS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21]


def name_key(name):
    """Base-23 digits of the lower-case letters, the first the least significant, + 0x30000000."""
    number, weight = 0, 1
    for ch in name:
        if "a" <= ch <= "z":
            number += _DIGITS[ord(ch) - ord("a")] * weight
            weight *= 23
    return (0x30000000 + number) & 0xFFFFFFFF


def archive_path(file_id):
    """The two-unit pseudo-path of an archive file id (units at or above 0x100)."""
    return chr((file_id - 1) % 65280 + 0x100) + chr((file_id - 1) // 65280 + 0x100)


def _number(text, line_no):
    m = re.fullmatch(r'key\("([^"]*)"\)', text)
    if m:
        return name_key(m.group(1))
    try:
        return int(text, 0)
    except ValueError:
        raise ValueError("line %d: bad number %r" % (line_no, text))


def _signed32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def assemble(text):
    names = []
    items = []  # (line_no, opcode, argument text) or (line_no, None, raw bytes)
    labels = {}
    offset = 0
    for line_no, raw in enumerate(text.splitlines(), 1):
        line = raw.split(";", 1)[0].strip()
        if not line:
            continue
        if line.startswith(".file"):
            name = line[5:].strip()
            names.append(archive_path(_number(name[1:], line_no)) if name.startswith("#") else name)
            continue
        if line.startswith(".byte"):
            data = bytes(_number(t, line_no) & 0xFF for t in line[5:].split())
            items.append((line_no, None, data))
            offset += len(data)
            continue
        if line.endswith(":"):
            labels[line[:-1].strip()] = offset
            continue
        parts = line.split(None, 1)
        op = OPCODES.get(parts[0])
        if op is None:
            raise ValueError("line %d: unknown mnemonic %r" % (line_no, parts[0]))
        arg = parts[1].strip() if len(parts) > 1 else None
        if (op in OPERANDS) != (arg is not None):
            raise ValueError("line %d: %s takes %s operand" % (line_no, parts[0], "an" if op in OPERANDS else "no"))
        items.append((line_no, op, arg))
        offset += 1 + (struct.calcsize(OPERANDS[op]) if op in OPERANDS else 0)

    code = bytearray()
    for line_no, op, arg in items:
        if op is None:
            code += arg
            continue
        code.append(op)
        if op not in OPERANDS:
            continue
        if op in LABEL_OPS and arg in labels:
            value = labels[arg]
        else:
            value = _number(arg, line_no)
        if op == 2:
            value = _signed32(value)
        code += struct.pack(OPERANDS[op], value)
    return names, bytes(code)


def names_chunk(names):
    return b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)


def script_file(text):
    names, code = assemble(text)
    chunks = []
    if names:
        chunks.append((CHUNK_NAMES, names_chunk(names)))
    if code:
        chunks.append((CHUNK_CODE, code))
    return riff_write(RIFF_TYPE_SCRIPT, chunks)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: sndasm.py in.sasm out.snd\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        data = script_file(f.read())
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
