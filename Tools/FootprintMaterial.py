#!/usr/bin/python3
"""Writes the bump-style footprint material:

    FootprintMaterial.py OUT.h

A compiled material (MMAT: a "GRMT" header and a "GRSN" chunk) of one layer that draws the
footprint texture (texture 0, coordinate set 0) alpha-blended over the ground, translucent, in
sort order 4. The tangent frame the bump style's vertices carry is for back ends that light it;
the fixed-function layer draws the texture alone.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import MaterialFiles as mf  # noqa: E402

BLEND_OP = mf.FILE_OPS.index(14)  # the engine's alpha-blended texture operation


def material():
    layer = mf.Layer(op=BLEND_OP, tex_array=0, texture=0, flags=mf.FILE_DIFFUSE_ALPHA)
    return mf.mmat([mf.grmt(texture_count=1, sort=mf.sort_code(4), flags=mf.GRMT_TRANSLUCENT),
                    mf.grsn([layer])])


def main():
    data = material()
    lines = ["// Written by Tools/FootprintMaterial.py; do not edit.", "#pragma once", "",
             '#include "Base/Os/OsTypes.h"', "",
             "constexpr unsigned AV_FOOTPRINT_MATERIAL_BYTES = %d;" % len(data),
             "inline constexpr u8 kAvFootprintMaterial[AV_FOOTPRINT_MATERIAL_BYTES] = {"]
    for i in range(0, len(data), 16):
        lines.append("    " + " ".join("0x%02x," % b for b in data[i:i + 16]))
    lines.append("};")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
