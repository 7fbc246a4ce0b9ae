#!/usr/bin/python3
"""Writer of compiled material data (MMAT): the material header chunk "GRMT", the fixed-function
layer chunk "GRSN" and an opaque back-end chunk "DX9S". Importable by other content tools:

    import MaterialFiles as mf
    data = mf.mmat([mf.grmt(texture_count=1), mf.grsn([mf.Layer(op=0, texture=0)])])

Run as a program it writes the test fixtures into a folder:

    MaterialFiles.py fixtures OUTDIR

All numbers are little-endian. Layer operations and flags are written in file numbering (the
file's own operation numbers and flag bits); the helpers below translate from the engine's.
"""
import os
import struct
import sys

VERSION = 4

# Sort order codes 0-11 and the sort orders they stand for.
SORT_CODES = [1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9]

# File operation numbers 0-15 and the engine's texture operations.
FILE_OPS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6]

# "GRMT" flag bits.
GRMT_OP23 = 0x1
GRMT_DIFFUSE = 0x2
GRMT_FACTOR_COLOR = 0x20      # the drawn model's colour is the layers' constant
GRMT_TRANSLUCENT = 0x80
GRMT_NON_COMMUTATIVE = 0x100

# File layer flag bits.
FILE_ADD_ARG = 0x1            # extra operation 3
FILE_MODULATE_ARG = 0x2       # extra operation 13
FILE_MODULATE_2X_ARG = 0x200000  # extra operation 14
FILE_CONSTANT_COLOR = 0x4     # engine 0x08
FILE_CONSTANT_ALPHA = 0x8     # engine 0x10
FILE_DIFFUSE_COLOR = 0x10     # engine 0x20
FILE_DIFFUSE_ALPHA = 0x20     # engine 0x40
FILE_TRANSFORM = 0x400        # engine 0x800
FILE_ALPHA_TEST = 0x20000     # engine 0x40000
FILE_TEXTURE_IDENTITY = 0x100000  # engine 0x200000


def chunk(tag, payload):
    """One chunk: four characters in file order, the payload size, the payload."""
    tag = tag.encode("ascii") if isinstance(tag, str) else tag
    if len(tag) != 4:
        raise ValueError("chunk tags are four characters")
    return tag + struct.pack("<I", len(payload)) + payload


def mmat(chunks, version=VERSION, signature=b"MMAT"):
    return signature + struct.pack("<I", version) + b"".join(chunks)


def sort_code(order):
    """The code of a sort order (the first code that gives it)."""
    return SORT_CODES.index(order)


def grmt(tex_array_range=1, texture_count=1, tex_transform_range=0, sort=1, flags=0,
         texture_types=0, masks=(0xFFFFFFFF,) * 4):
    """The 24-byte header; sort is a raw code (below 12 translated, anything else order 2)."""
    if len(masks) != 4:
        raise ValueError("one preload mask per shader level 0-3")
    body = struct.pack("<BBBBHH", tex_array_range, texture_count, tex_transform_range, sort,
                       flags, texture_types)
    return chunk("GRMT", body + struct.pack("<4I", *masks))


class Layer:
    """One layer in file numbering: op is a file operation number, flags file flag bits."""

    def __init__(self, op=0, tex_array=0, transform=-1, flags=0, texture=0):
        self.op, self.tex_array, self.transform = op, tex_array, transform
        self.flags, self.texture = flags, texture


def grsn(layers, layer_count=None, offsets=None):
    """The layer chunk: the count, five offsets (each counted from its own word) and the five
    arrays in order (operation, texArray, transform index, flags, texture index). layer_count
    and offsets override what is written, for damaged files."""
    n = len(layers)
    arrays = [
        struct.pack("<%dI" % n, *[l.op & 0xFFFFFFFF for l in layers]),
        struct.pack("<%di" % n, *[l.tex_array for l in layers]),
        struct.pack("<%di" % n, *[l.transform for l in layers]),
        struct.pack("<%dI" % n, *[l.flags & 0xFFFFFFFF for l in layers]),
        struct.pack("<%di" % n, *[l.texture for l in layers]),
    ]
    if offsets is None:
        offsets, at = [], 24
        for index, array in enumerate(arrays):
            offsets.append(at - (4 + 4 * index))
            at += len(array)
    count = n if layer_count is None else layer_count
    head = struct.pack("<I5i", count, *offsets)
    return chunk("GRSN", head + b"".join(arrays))


def dx9s(payload=b"opaque back-end data"):
    return chunk("DX9S", payload)


# ---- generated C++ arrays --------------------------------------------------------------------------

def write_inc(out, header, arrays):
    """A C++ include: the header comment lines, then one "const u8 NAME[n]" array per (name, bytes)."""
    lines = list(header) + [""]
    for name, data in arrays:
        lines.append("const u8 %s[%d] = {" % (name, len(data)))
        for at in range(0, len(data), 16):
            lines.append("    " + ", ".join("0x%02x" % b for b in data[at:at + 16]) + ",")
        lines.append("};")
    out.write("\n".join(lines) + "\n")


def inc_main(argv, doc, write):
    """The command line of a generator: one argument, the include file to write."""
    if len(argv) != 2:
        sys.stderr.write(doc)
        return 2
    with open(argv[1], "w") as out:
        write(out)
    return 0


# ---- fixtures ---------------------------------------------------------------------------------

def one_layer():
    return mmat([grmt(texture_count=1, sort=sort_code(2)), grsn([Layer(op=0, texture=0)]), dx9s()])


def three_layers():
    layers = [
        Layer(op=0, texture=0),
        # file operation 12 is operation 13 (modulate), by the vertex colour
        Layer(op=12, tex_array=1, texture=1),
        # adds a constant colour through its extra operation, with its transform
        Layer(op=3, tex_array=0, transform=0,
              flags=FILE_ADD_ARG | FILE_CONSTANT_COLOR | FILE_TRANSFORM, texture=2),
    ]
    return mmat([grmt(tex_array_range=2, texture_count=3, tex_transform_range=1, sort=sort_code(2),
                      flags=GRMT_DIFFUSE, masks=(1, 3, 7, 7)),
                 grsn(layers)])


def fixtures():
    """Name -> bytes of every committed fixture."""
    good_header = grmt(texture_count=1, sort=sort_code(2))
    one = grsn([Layer(op=0, texture=0)])
    return {
        "OneLayer.mmat": one_layer(),
        "ThreeLayers.mmat": three_layers(),
        "Short.mmat": b"MMAT\x04\x00\x00",
        "Version3.mmat": mmat([good_header, one], version=3),
        "NoHeader.mmat": mmat([one, dx9s()]),
        "TexArrayRange9.mmat": mmat([grmt(tex_array_range=9), one]),
        "Sort4.mmat": mmat([grmt(sort=4), one]),
        "Sort12.mmat": mmat([grmt(sort=12), one]),
        "FileOps6And15.mmat": mmat([grmt(texture_count=2), grsn([Layer(op=6, texture=0),
                                                                 Layer(op=15, texture=1)])]),
        "BothOpArgBits.mmat": mmat([grmt(), grsn([Layer(op=0, texture=0, flags=(
            FILE_ADD_ARG | FILE_MODULATE_ARG | FILE_CONSTANT_COLOR | FILE_DIFFUSE_ALPHA))])]),
        "OffsetOutOfRange.mmat": mmat([good_header, grsn([Layer(op=0, texture=0)],
                                                         offsets=[20, 20, 20, 4000, 20])]),
        "Layers40.mmat": mmat([good_header, grsn([Layer(op=3, texture=0)] * 40)]),
        "ChunkPastEnd.mmat": mmat([good_header, one])[:-6],
        "UnknownChunk.mmat": mmat([chunk("XTRA", b"\x01\x02\x03"), good_header, one]),
        "TextureIndex5.mmat": mmat([good_header, grsn([Layer(op=0, texture=5)])]),
        "TransformIndex3.mmat": mmat([grmt(tex_transform_range=1), grsn([Layer(
            op=0, texture=0, transform=3, flags=FILE_TRANSFORM)])]),
    }


def main(argv):
    if len(argv) != 3 or argv[1] != "fixtures":
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[2], exist_ok=True)
    for name, data in sorted(fixtures().items()):
        with open(os.path.join(argv[2], name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
