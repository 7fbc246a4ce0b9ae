#!/usr/bin/python3
"""Writes Engine/Model/MdlMtlData.cpp: the data the model material constructors embed.

    mdlmtldata.py OUT.cpp

- the two-layer pixel program (ps_1_1 tokens): the first texture by the vertex colour, the second
  laid over it by its alpha;
- five compiled materials ("GRMT" and "GRSN" fixed-function layers, which every device draws):
  two layers, sort order 2, per texture variant; two layers, blended (sort order 15), per texture
  variant; three layers whose third doubles the colour (variant 1).
Texture variant 1 doubles the modulated colour (operation 14) where variant 0 modulates (13).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import MaterialFiles as mf  # noqa: E402
import dx9s  # noqa: E402

PROGRAM = """ps_1_1
tex t0
tex t1
mul r0, t0, v0
lrp r0.xyz, t1.w, t1, r0
"""


def file_op(engine_op):
    return mf.FILE_OPS.index(engine_op)


def two_layers(variant, sort, flags):
    modulate = file_op(14 if variant else 13)
    return mf.mmat([mf.grmt(texture_count=2, sort=mf.sort_code(sort), flags=flags),
                    mf.grsn([mf.Layer(op=0, texture=0), mf.Layer(op=modulate, texture=1)])])


def three_layers():
    return mf.mmat([mf.grmt(texture_count=3, sort=mf.sort_code(15), flags=mf.GRMT_TRANSLUCENT),
                    mf.grsn([mf.Layer(op=0, texture=0), mf.Layer(op=file_op(13), texture=1),
                             mf.Layer(op=file_op(14), texture=2)])])


def arrays():
    return [
        ("kMdlProgram", b"".join(t.to_bytes(4, "little") for t in dx9s.assemble(PROGRAM))),
        ("kMdlBlobOpaque0", two_layers(0, 2, 0)),
        ("kMdlBlobOpaque1", two_layers(1, 2, 0)),
        ("kMdlBlobBlended0", two_layers(0, 15, mf.GRMT_TRANSLUCENT)),
        ("kMdlBlobBlended1", two_layers(1, 15, mf.GRMT_TRANSLUCENT)),
        ("kMdlBlobThree", three_layers()),
    ]


def source():
    out = ["// Written by Tools/content/mdlmtldata.py; do not edit.",
           '#include "Engine/Model/MdlMtlData.h"', ""]
    for name, data in arrays():
        out.append("const u8 %s[%d] = {" % (name, len(data)))
        for at in range(0, len(data), 16):
            out.append("    " + ", ".join("0x%02x" % b for b in data[at:at + 16]) + ",")
        out.append("};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "w") as f:
        f.write(source())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
