#!/usr/bin/python3
"""Writes the DX9S chunks of the back-end shader tests with Tools/dx9s.py (run it from this
folder; Dx9sChunkTest.py checks that the committed files are what it writes)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "Tools"))
import dx9s  # noqa: E402

PS_TEX = {"asm": "ps_1_1\ntex t0\nmov r0, t0\n", "constants": [["tint", 0, 1]]}
PS_COLOR = {"asm": "ps_1_1\nmov r0, v0\n"}
VS = {"asm": "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n",
      "constants": [["grWorldViewProj", 0, 4]]}
LINEAR = [0xC0, 2, 2]        # MINFILTER, MIPFILTER linear
MIN_POINT = [0xC0, 1, 2]     # MINFILTER point
SAMPLERS = [[0, LINEAR], [1, LINEAR], [2, MIN_POINT], [3, LINEAR]]


def tech(name, min_ps, **pass_fields):
    p = {"ps": 0}
    p.update(pass_fields)
    return {"name": name, "min_ps": min_ps, "passes": [p]}


CHUNKS = {
    # Quality and shader version choose among these.
    "Techniques": {
        "samplers": SAMPLERS, "shaders": [PS_TEX, PS_COLOR, VS],
        "techniques": [
            tech("high", 0x0200, states=[1 << 27, 0, 1], samplers=[0, 1, 2, 3], vs=2,
                 texcoords=[0, 1, 0x100, 3], transforms=[0x102, 1, 0xFFFFFFFF, 0x105],
                 vertex_flags=3, pass_flags=0x81),
            tech("medium", 0x0104, samplers=[1], ps=1, pass_flags=2),
            {"name": "low", "min_ps": 0x0101, "passes": [
                {"ps": 1, "samplers": [3], "texcoords": [0x2C], "pass_flags": 0x200},
                {"ps": 0, "vs": 2, "states": [1 << 27, 0, 1]}]},
        ]},
    "Named": {
        "samplers": SAMPLERS, "shaders": [PS_TEX],
        "techniques": [tech("high", 0x0200, pass_flags=0x1000),
                       tech("medium", 0x0101, pass_flags=0x2000),
                       tech("xray", 0x0101, pass_flags=0x4000)]},
    "Medium": {"shaders": [PS_TEX], "techniques": [tech("medium", 0x0101)]},
}


def main():
    for name, spec in CHUNKS.items():
        with open(os.path.join(HERE, name + ".dx9s"), "wb") as out:
            out.write(dx9s.chunk_from_spec(spec))


if __name__ == "__main__":
    main()
