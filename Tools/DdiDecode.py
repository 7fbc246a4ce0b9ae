#!/usr/bin/python3
"""Decodes the recording back end's dump into one line per command.

The dump holds, per buffer a back end ran, the line "exec <device> <bytes> <status>", then one line
per record with the record's bytes in hex, and "bad <reason>" where a record was refused. The
layouts below are the command records as the graphics core writes them on a 64-bit build: every
address field is 8 bytes wide where the 32-bit record had 4, later fields move on by 4 bytes, and
records stay 4-byte aligned. Addresses appear in the dump as 1 (set) or 0 (NULL).

Usage: DdiDecode.py DUMP  (writes the decoded commands to stdout)
"""
import struct
import sys

# Field kinds: u (u32), i (i32), f (float), x (u32 in hex), a (8-byte address).
SIZE = {"u": 4, "i": 4, "f": 4, "x": 4, "a": 8}

# type: (name, [(field, kind)], variable part or None)
LAYOUTS = {
    0: ("CLEAR", [("flags", "x"), ("color", "x")], None),
    1: ("SET_CLIP_PLANES", [("applyNow", "u"), ("count", "u")], "planes"),
    2: ("DESTROY_WINDOW", [], None),
    3: ("END_FRAME", [("texture", "u")], None),
    4: ("SET_CURSOR", [("texture", "x"), ("hotspotX", "i"), ("hotspotY", "i")], None),
    5: ("DESTROY_DEVICE", [], None),
    6: ("DISABLE_CAPS", [("caps", "x")], None),
    7: ("GET_DEVICE_INFO", [("outFlag", "a"), ("bufferChars", "u"), ("buffer", "a")], None),
    8: ("GET_WINDOW", [("out", "a")], None),
    9: ("SET_FOG", [("color", "x"), ("start", "f"), ("end", "f"), ("applyNow", "u")], None),
    10: ("SET_HAZE", [("start", "f"), ("end", "f"), ("applyNow", "u")], None),
    11: ("IME", [("command", "u"), ("first", "u"), ("second", "u")], None),
    12: ("CREATE_CONTEXT", [("windowParam", "u"), ("callbacks", "a")], None),
    13: ("RESTART", [], None),
    14: ("ENABLE_PERF_HUD", [("on", "u")], None),
    15: ("PRESENT", [("flags", "u")], None),
    16: ("CAPTURE", [("copy", "a"), ("format", "u"), ("width", "u"), ("height", "u"),
                     ("bits", "a")], None),
    17: ("APPLY_SETTINGS", [("mask", "x")], None),
    18: ("SET_RENDER_TARGET", [("texture", "x"), ("useDepthBuffer", "u")], None),
    20: ("SET_VIEWPORT", [("x0", "f"), ("y0", "f"), ("x1", "f"), ("y1", "f"),
                          ("applyNow", "u")], None),
    21: ("DRAW_BATCH", [("ambient", "x"), ("batchBytes", "u")], "batch"),
    22: ("DRAW_TEXTURE_SET", [("textureSet", "u"), ("depth", "f")], None),
    23: ("DRAW_DYNASET", None, None),
    24: ("DRAW_GEOSET", None, None),
    25: ("DRAW_SHADER", [("shader", "u"), ("flags", "x")], None),
    26: ("QUERY_CAPS", [("adapter", "u"), ("descChars", "u"), ("desc", "a"), ("caps", "a"),
                        ("videoMemory", "a")], None),
    27: ("QUERY_MODE", [("adapter", "u"), ("mode", "u"), ("width", "a"), ("height", "a"),
                        ("colorBits", "a"), ("refresh", "a")], None),
    28: ("DESTROY_ID", [("idType", "u"), ("id", "u")], None),
    29: ("SET_LIGHT", [("slot", "u"), ("lightType", "u")] + [("d%d" % i, "f") for i in range(11)],
         None),
    30: ("PERF_GRAPH_SAMPLE", [("graph", "u"), ("values", "a")], None),
    32: ("VALIDATE_MATERIAL", [("shader", "u")], None),
    33: ("PRELOAD_TEXTURES", [("words", "u")], "bits"),
    34: ("UPDATE_TEXTURE_RECT", [("texture", "u"), ("x0", "u"), ("y0", "u"), ("x1", "u"),
                                 ("y1", "u")], None),
}
DRAW = [("model", "u"), ("submodel", "u"), ("geometry", "u"), ("view", "u"),
        ("materialFlags", "x"), ("color", "x"), ("run", "u"), ("lightMask", "x"),
        ("constants", "a"), ("constantCount", "u")]
LAYOUTS[23] = ("DRAW_DYNASET", DRAW, None)
LAYOUTS[24] = ("DRAW_GEOSET", DRAW, None)


def fmt(kind, data, offset):
    if kind == "a":
        return str(struct.unpack_from("<Q", data, offset)[0])
    if kind == "f":
        return "%g" % struct.unpack_from("<f", data, offset)[0]
    if kind == "i":
        return str(struct.unpack_from("<i", data, offset)[0])
    value = struct.unpack_from("<I", data, offset)[0]
    return ("0x%x" % value) if kind == "x" else str(value)


def decode_record(data, indent=""):
    """Returns the lines of one record (a batch gives its sub-records too)."""
    size, kind = struct.unpack_from("<II", data, 0)
    if kind not in LAYOUTS:
        return ["%sUNKNOWN type=%d size=%d" % (indent, kind, size)]
    name, fields, extra = LAYOUTS[kind]
    offset = 8
    parts = []
    for field, k in fields:
        parts.append("%s=%s" % (field, fmt(k, data, offset)))
        offset += SIZE[k]
    values = dict(p.split("=", 1) for p in parts)
    lines = []
    if extra == "planes":
        for i in range(int(values["count"])):
            plane = struct.unpack_from("<4f", data, offset + 16 * i)
            parts.append("plane%d=(%s)" % (i, ",".join("%g" % v for v in plane)))
    elif extra == "bits":
        words = struct.unpack_from("<%dI" % int(values["words"]), data, offset)
        parts.append("bits=" + ",".join("0x%x" % w for w in words))
    elif extra == "batch":
        end = int(values["batchBytes"])
        at = 16
        while at < end:
            sub_size = struct.unpack_from("<I", data, at)[0]
            lines += decode_record(data[at:at + sub_size], indent + "  ")
            at += sub_size
    if extra != "batch" and offset != size and extra is None:
        parts.append("size=%d" % size)
    return [("%s%s %s" % (indent, name, " ".join(parts))).rstrip()] + lines


def decode(text):
    out = []
    for line in text.splitlines():
        if line.startswith("exec "):
            _, device, count, status = line.split()
            out.append("device %s: %s bytes, status %s" % (device, count, status))
        elif line.startswith("bad "):
            out.append("  refused: " + line[4:])
        elif line.startswith(" "):
            out += ["  " + l for l in decode_record(bytes.fromhex(line.strip()))]
    return out


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        print("\n".join(decode(f.read())))


if __name__ == "__main__":
    main()
