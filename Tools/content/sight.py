#!/usr/bin/python3
"""Sight chunks of a map (element 17), from the format's description alone.

Little-endian. Stripped: u32 magic 0x53474854 ("THGS"), u32 version 2, the tag 255 alone.
Bloated: magic, version, then records of a u8 tag and a u32 length: 0 the tree nodes, 1 the
placements (56 bytes each), 2 the models and solids, 255 with length 0.

Node: u32 child 0 offset, u32 child 1 offset (both 0 for none), f32 split, u32 count, count u32
placement indices; the root sits at offset 0, splits on x, and levels alternate x and y.
Placement: u32 byte offset of its model in record 2, 12 f32 (three world-to-local rows
x, y, z, translation), u32 key (0xFFFFFFFF none). Model: u32 solid count and that many u32 solid
offsets; solid: u32 flags, u32 plane count, planes of 4 f32 (nx, ny, nz, d), outside where
n . p + d > 0.

    sight.py stripped OUT          the stripped chunk
    sight.py sample OUT            a bloated chunk of three boxes under a root with two children
    sight.py corpus DIR            the fuzz corpus: the sample, the empty and every damaged chunk
"""

import os
import struct
import sys

MAGIC = 0x53474854
VERSION = 2
TAG_NODES, TAG_PLACEMENTS, TAG_MODELS, TAG_END = 0, 1, 2, 255
NO_KEY = 0xFFFFFFFF


def stripped():
    return struct.pack("<IIB", MAGIC, VERSION, TAG_END)


def record(tag, body):
    return struct.pack("<BI", tag, len(body)) + body


def box(lo, hi):
    """The six planes of an axis-aligned box."""
    return [(1, 0, 0, -hi[0]), (-1, 0, 0, lo[0]), (0, 1, 0, -hi[1]),
            (0, -1, 0, lo[1]), (0, 0, 1, -hi[2]), (0, 0, -1, lo[2])]


def translation(position):
    """World-to-local rows of an unrotated, unscaled placement at position."""
    x, y, z = position
    return [(1, 0, 0, -x), (0, 1, 0, -y), (0, 0, 1, -z)]


def models_record(models):
    """models: a list of models, each a list of solids (flags, planes). Returns the body and
    each model's offset."""
    body = bytearray()
    offsets = []
    for solids in models:
        offsets.append(len(body))
        table = len(body) + 4
        body += struct.pack("<I", len(solids)) + bytes(4 * len(solids))
        for i, (flags, planes) in enumerate(solids):
            struct.pack_into("<I", body, table + 4 * i, len(body))
            body += struct.pack("<II", flags, len(planes))
            for plane in planes:
                body += struct.pack("<4f", *plane)
    return bytes(body), offsets


def placements_record(placements, model_offsets):
    """placements: (model index, rows, key)."""
    body = bytearray()
    for model, rows, key in placements:
        body += struct.pack("<I", model_offsets[model])
        for row in rows:
            body += struct.pack("<4f", *row)
        body += struct.pack("<I", key)
    return bytes(body)


def nodes_record(root):
    """root: {"split": s, "placements": [indices], "children": (node, node) or None}, written
    root first, each subtree after its parent."""
    body = bytearray()

    def write(node):
        at = len(body)
        indices = node.get("placements", [])
        body.extend(struct.pack("<IIfI", 0, 0, node["split"], len(indices)))
        for index in indices:
            body.extend(struct.pack("<I", index))
        children = node.get("children")
        if children:
            first = write(children[0])
            second = write(children[1])
            struct.pack_into("<II", body, at, first, second)
        return at

    if root is not None:
        write(root)
    return bytes(body)


def bloated(root, placements, models):
    model_body, offsets = models_record(models)
    return (struct.pack("<II", MAGIC, VERSION) + record(TAG_NODES, nodes_record(root)) +
            record(TAG_PLACEMENTS, placements_record(placements, offsets)) +
            record(TAG_MODELS, model_body) + record(TAG_END, b""))


# The sample: three unit-half boxes of kind 8 at x = -50, 50 and 60 (y = 0, z = 0), the middle one
# keyed 7 and the last one of kind 4; the root (split x = 0) has a child on each side.
SAMPLE_BOXES = [((-50, 0, 0), 8, NO_KEY), ((50, 0, 0), 8, 7), ((60, 0, 0), 4, NO_KEY)]


def sample():
    models = [[(8, box((-1, -1, -1), (1, 1, 1)))], [(4, box((-1, -1, -1), (1, 1, 1)))]]
    placements = [(0 if flags == 8 else 1, translation(pos), key)
                  for pos, flags, key in SAMPLE_BOXES]
    root = {"split": 0.0, "placements": [],
            "children": ({"split": 0.0, "placements": [0]},
                         {"split": 0.0, "placements": [1, 2]})}
    return bloated(root, placements, models)


def empty():
    return bloated(None, [], [])


def damaged():
    """(name, chunk, the reason the loader logs) for each way the sample can be broken."""
    good = sample()
    node_bytes = struct.unpack_from("<I", good, 9)[0]
    nodes = 13
    placements = nodes + node_bytes + 5
    models = placements + 3 * 56 + 5

    def put(chunk, at, fmt, *values):
        b = bytearray(chunk)
        struct.pack_into(fmt, b, at, *values)
        return bytes(b)

    child0 = struct.unpack_from("<I", good, nodes)[0]
    return [
        ("magic", put(good, 0, "<I", 0x12345678), "bad magic or version"),
        ("version", put(good, 4, "<I", 3), "bad magic or version"),
        ("stripped", stripped(), "record missing or cut short"),
        ("no-end", good[:-5], "record missing or cut short"),
        ("one-child", put(good, nodes + 4, "<I", 0), "node with one child"),
        ("overlap", put(good, nodes, "<I", 4), "node not after its parent"),
        ("shared-child", put(good, nodes + 4, "<I", child0), "node not after its parent"),
        ("self-cycle", put(good, nodes + child0, "<II", child0, child0),
         "node not after its parent"),
        ("node-outside", put(good, nodes, "<I", node_bytes - 4), "node outside the nodes record"),
        ("split-nan", put(good, nodes + 8, "<I", 0x7FC00000), "split not finite"),
        ("count", put(good, nodes + child0 + 12, "<I", 1000),
         "node's placements run past the nodes record"),
        ("index", put(good, nodes + child0 + 16, "<I", 3), "placement index out of range"),
        ("model-offset", put(good, placements, "<I", 1 << 30), "model outside the models record"),
        ("transform-inf", put(good, placements + 8, "<f", float("inf")),
         "placement transform not finite"),
        ("solid-count", put(good, models, "<I", 1000), "model's solids run past the models record"),
        ("solid-offset", put(good, models + 4, "<I", 1 << 31), "solid outside the models record"),
        ("plane-count", put(good, models + 12, "<I", 0x10000000),
         "solid planes run past the models record"),
        ("plane-nan", put(good, models + 16, "<I", 0x7FC00000), "plane not finite"),
        ("placement-length",
         struct.pack("<II", MAGIC, VERSION) + record(0, b"") + record(1, bytes(55)) +
         record(2, b"") + record(255, b""), "placements not a multiple of 56 bytes"),
    ]


def main(argv):
    if len(argv) == 3 and argv[1] == "stripped":
        with open(argv[2], "wb") as f:
            f.write(stripped())
    elif len(argv) == 3 and argv[1] == "sample":
        with open(argv[2], "wb") as f:
            f.write(sample())
    elif len(argv) == 3 and argv[1] == "corpus":
        os.makedirs(argv[2], exist_ok=True)
        chunks = [("sample", sample()), ("empty", empty())]
        chunks += [(name, chunk) for name, chunk, _ in damaged()]
        for name, chunk in chunks:
            with open(os.path.join(argv[2], name + ".bin"), "wb") as f:
                f.write(chunk)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
