#!/usr/bin/python3
"""Cinematic scripts of the game server: JSON to script bytes and back.

A script is a flag byte, then statements back to back. A statement is its kind byte and the
fields its kind's definition lists (little-endian integers; strings UTF-16LE with a zero unit
at the end). When the flag byte is nonzero every timed kind carries a sequence byte after its
kind byte. Timed kinds then have a scene byte and a 4-byte time in milliseconds; the position
kinds 8 and 9 have neither.

JSON form of a script:
  {"flag": 0 or 1,
   "statements": [{"kind": 10 or "Delay", "sequence": n, "scene": n, "time_ms": n,
                   "args": [values in the definition's order]}, ...],
   "tokens": [{"token": n, "agent": n, "name": "coded text"}, ...],   (peer only)
   "scenes": [scene numbers to play], "end_after": seconds, "start_ms": ms}   (peer only)
An argument is an integer (negative ones are stored as their two's complement) or, for a string
field, a JSON string.

Usage:
  cinescript.py encode FILE.json > OUT.bin
  cinescript.py decode FILE.bin            the JSON form
  cinescript.py records FILE.bin           what a decoder stores: one line per statement
      "st kind sequence scene time a b c d" (hex words, time as float bits), "pos token x y z"
      per position token (float bits), "pool <hex of the UTF-16 units>", and "error" when
      decoding stopped early
  cinescript.py angles                     the FNV-1a 64 of the radians (float bits, little-
      endian) of every signed 16-bit degree value from -32768 up
  cinescript.py peer FILE.json             a game script for the test peer (JSON lines)
"""
import json
import math
import struct
import sys

CHUNK_BYTES = 1024

# kind: (name, timed, [(target, value type), ...])
DEFS = {
    1: ("Marker", True, [(16, 2)]),
    8: ("PositionToken", False, [(19, 0), (20, 2), (21, 2), (22, 2)]),
    9: ("PositionTokenOnTerrain", False, [(19, 0), (20, 2), (21, 2)]),
    10: ("Delay", True, [(16, 1)]),
    11: ("Fade", True, [(16, 1)]),
    12: ("FadeColor", True, [(16, 1), (17, 0)]),
    13: ("SoundCategoryVolume", True, [(16, 0), (17, 0), (18, 1)]),
    14: ("SoundPlay", True, [(16, 4), (17, 0)]),
    15: ("SoundPlayAtCharacter", True, [(16, 2), (17, 4), (18, 0)]),
    16: ("SoundPlayCategory2", True, [(16, 4), (17, 0)]),
    17: ("SoundPlayAtPosition", True, [(16, 2), (17, 4), (18, 0)]),
    18: ("SoundPlayCategory3", True, [(16, 4), (17, 0)]),
    19: ("SoundPlayVoice", True, [(16, 2), (17, 4), (18, 0)]),
    20: ("EnvironmentFade", True, [(16, 1), (17, 1), (18, 1)]),
    21: ("CameraShake", True, [(16, 0), (17, 2)]),
    22: ("CameraShakeEx", True, [(16, 0), (17, 0), (18, 2)]),
    23: ("CameraAngle", True, [(7, 1), (8, 1), (9, 0), (10, 0)]),
    24: ("CameraAngleStart", True, [(10, 0)]),
    25: ("CameraFov", True, [(11, 0), (12, 0)]),
    26: ("CameraFovStart", True, [(12, 0)]),
    27: ("CameraHeightCharacter", True, [(16, 2)]),
    28: ("CameraHeightReset", True, []),
    29: ("CameraLookAtCharacter", True, [(14, 0), (13, 0)]),
    30: ("CameraLookAtPosition", True, [(14, 0), (13, 0)]),
    31: ("CameraLookAtPositionRelative", True, [(14, 0), (13, 0), (15, 0)]),
    32: ("CameraLookAtStart", True, [(13, 0)]),
    33: ("CameraFollowCharacter", True, [(14, 0)]),
    34: ("Text", True, [(16, 3), (17, 0)]),
    37: ("CharacterFade", True, [(16, 2), (17, 0), (18, 1)]),
    40: ("CharacterSpeech", True, [(16, 2), (17, 3)]),
    41: ("CharacterSpeechPair", True, [(16, 2), (17, 3), (18, 3)]),
    44: ("CharacterHideWeapons", True, [(16, 2), (17, 0)]),
    50: ("CharacterAnimate", True, [(16, 2), (17, 2)]),
    51: ("CharacterAnimateLoopBegin", True, [(16, 2), (17, 2)]),
    52: ("CharacterAnimateOffset", True, [(16, 2), (17, 2), (18, 2)]),
    53: ("CharacterAnimateLoopBeginOffset", True, [(16, 2), (17, 2), (18, 2)]),
    54: ("CharacterAnimateStop", True, [(16, 2)]),
    55: ("CharacterDeformerPlay", True, [(16, 2), (17, 2)]),
    56: ("CharacterDeformerStop", True, [(16, 2), (17, 2)]),
    57: ("CharacterDeformerWeight", True, [(16, 2), (17, 2), (18, 0)]),
    58: ("CharacterDeformerLoop", True, [(16, 2), (17, 2)]),
    76: ("Title", True, [(16, 3), (17, 3), (18, 1)]),
    82: ("PostFxIn", True, [(16, 1)]),
    83: ("PostFxBloom", True, [(16, 0)]),
    84: ("PostFxLevels", True, [(16, 0), (17, 0)]),
    85: ("PostFxOut", True, [(16, 1)]),
    86: ("PostFxTint", True, [(16, 0), (17, 0), (18, 0)]),
    89: ("TerrainShow", True, [(16, 0)]),
    90: ("RepeatSequence", True, [(16, 0)]),
}
KINDS = {name: kind for kind, (name, _, _) in DEFS.items()}
SIZES = {0: 1, 1: 2, 2: 4, 4: 4}

PI32 = None
TWO_PI32 = None


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


PI32 = f32(math.pi)
TWO_PI32 = f32(2 * math.pi)


def angle(degrees):
    """Signed degrees to radians in [-pi, pi], each step rounded to single precision."""
    r = f32(f32(degrees) * PI32)
    r = f32(r / f32(180.0))
    r = f32(math.fmod(r, TWO_PI32))
    if r > PI32:
        r = f32(r - TWO_PI32)
    elif r < -PI32:
        r = f32(r + TWO_PI32)
    return r


def signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


# ---- encoding -------------------------------------------------------------------------------------
def kind_of(st):
    kind = st["kind"]
    return KINDS[kind] if isinstance(kind, str) else int(kind)


def encode_statement(st, flag):
    kind = kind_of(st)
    name, timed, args = DEFS[kind]
    values = st.get("args", [])
    if len(values) != len(args):
        raise ValueError("%s takes %d arguments" % (name, len(args)))
    out = bytearray([kind])
    if timed:
        if flag:
            out.append(st.get("sequence", 0) & 0xFF)
        out.append(st.get("scene", 0) & 0xFF)
        out += struct.pack("<I", st.get("time_ms", 0) & 0xFFFFFFFF)
    for (target, vtype), value in zip(args, values):
        if vtype == 3:
            out += str(value).encode("utf-16-le") + b"\0\0"
        else:
            size = SIZES[vtype]
            out += (int(value) & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
    return bytes(out)


def encode(script):
    flag = script.get("flag", 0) & 0xFF
    out = bytearray([flag])
    for st in script.get("statements", []):
        out += encode_statement(st, flag)
    return bytes(out)


# ---- decoding -------------------------------------------------------------------------------------
class Truncated(Exception):
    pass


def read(data, pos, vtype):
    """(value, new position); a string value is (its units, as a list)."""
    if vtype == 3:
        units = []
        while True:
            if pos + 2 > len(data):
                raise Truncated()
            unit = data[pos] | data[pos + 1] << 8
            pos += 2
            if unit == 0:
                return units, pos
            units.append(unit)
    size = SIZES[vtype]
    if pos + size > len(data):
        raise Truncated()
    return int.from_bytes(data[pos:pos + size], "little"), pos + size


def statements(data):
    """Yields (kind, sequence, scene, time_ms, [raw values], end position) and finally
    ("error", position) when a statement is cut or undefined."""
    if not data:
        yield ("error", 0)
        return
    flag = data[0]
    pos = 1
    while pos < len(data):
        kind = data[pos]
        if kind not in DEFS:
            yield ("error", pos)
            return
        _, timed, args = DEFS[kind]
        p = pos + 1
        seq = scene = time_ms = 0
        try:
            if timed:
                if flag:
                    seq, p = read(data, p, 0)
                scene, p = read(data, p, 0)
                time_ms, p = read(data, p, 2)
            values = []
            for _, vtype in args:
                value, p = read(data, p, vtype)
                values.append(value)
        except Truncated:
            yield ("error", pos)
            return
        yield (kind, seq, scene, time_ms, values, p)
        pos = p


def decode(data):
    out = {"flag": data[0] if data else 0, "statements": []}
    for item in statements(data):
        if item[0] == "error":
            out["error_at"] = item[1]
            break
        kind, seq, scene, time_ms, values, _ = item
        name, timed, args = DEFS[kind]
        st = {"kind": kind, "name": name}
        if timed:
            st.update(sequence=seq, scene=scene, time_ms=signed(time_ms, 32))
        st["args"] = ["".join(chr(u) for u in v) if vt == 3 else v
                      for v, (_, vt) in zip(values, args)]
        out["statements"].append(st)
    return out


def records(data):
    """What the decoder stores, as text lines."""
    lines = []
    pool = []
    for item in statements(data):
        if item[0] == "error":
            lines.append("error")
            break
        kind, seq, scene, time_ms, values, _ = item
        _, _, args = DEFS[kind]
        slots = {"a": 0, "b": 0, "c": 0, "d": 0}
        for (target, vtype), value in zip(args, values):
            if vtype == 3:
                offset = len(pool)
                pool.extend(value + [0])
                value = offset
            if target == 7:
                slots["a"] = f32_bits(f32(value))
            elif target == 8:
                slots["b"] = f32_bits(angle(signed(value, 16)))
            elif target == 9:
                slots["c"] = f32_bits(angle(signed(value, 8)))
            elif target == 10:
                slots["d"] = value
            elif target == 11:
                slots["a"] = f32_bits(angle(signed(value, 8)))
            elif target in (12, 13, 17):
                slots["b"] = value
            elif target in (14, 16, 19):
                slots["a"] = value
            elif target in (15, 18):
                slots["c"] = value
            elif target in (20, 21, 22):
                slots["bcd"[target - 20]] = f32_bits(f32(signed(value, 32)))
        if kind in (8, 9):
            z = slots["d"] if kind == 8 else 0
            lines.append("pos %x %08x %08x %08x" % (slots["a"], slots["b"], slots["c"], z))
            continue
        t = f32(f32(signed(time_ms, 32)) / f32(1000.0))
        lines.append("st %x %x %x %08x %08x %08x %08x %08x" % (
            kind, seq, scene, f32_bits(t), slots["a"], slots["b"], slots["c"], slots["d"]))
    lines.append("pool " + "".join("%04x" % u for u in pool))
    return lines


def angles_digest():
    h = 0xcbf29ce484222325
    for degrees in range(-32768, 32768):
        for byte in struct.pack("<f", angle(degrees)):
            h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


# ---- the test peer's script -----------------------------------------------------------------------
def peer(script):
    """JSON lines for the test peer: the script in chunks, the tokens, the begin, the scenes and
    the end, one millisecond apart from start_ms, and the answer to a skip request."""
    data = encode(script)
    at = int(script.get("start_ms", 0))
    lines = []

    def send(msg_id, fields):
        nonlocal at
        lines.append({"id": msg_id, "fields": fields, "at_ms": at})
        at += 1

    for i in range(0, len(data), CHUNK_BYTES):
        send(0x103, [list(data[i:i + CHUNK_BYTES])])
    send(0x103, [[]])
    for token in script.get("tokens", []):
        send(0x101, [token["token"], token["agent"], token["name"]])
    send(0x102, [])
    for scene in script.get("scenes", [1]):
        send(0xff, [scene])
    end_after = script.get("end_after")
    if end_after is not None:
        lines.append({"id": 0x104, "fields": [], "at_ms": at + int(round(end_after * 1000))})
    lines.append({"on": 0x62, "id": 0xfd, "fields": []})
    return "".join(json.dumps(line) + "\n" for line in lines)


def main(argv):
    if len(argv) == 2 and argv[1] == "angles":
        print("%016x" % angles_digest())
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    command, path = argv[1], argv[2]
    if command in ("encode", "peer"):
        with open(path, encoding="utf-8") as f:
            script = json.load(f)
        if command == "encode":
            sys.stdout.buffer.write(encode(script))
        else:
            sys.stdout.write(peer(script))
        return 0
    with open(path, "rb") as f:
        data = f.read()
    if command == "decode":
        json.dump(decode(data), sys.stdout, indent=1)
        sys.stdout.write("\n")
    elif command == "records":
        sys.stdout.write("".join(line + "\n" for line in records(data)))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
