#!/usr/bin/python3
"""Writes the water surface's shader programs:

    WaterPrograms.py OUT.inc      writes the C++ arrays the water includes

vs_1_1 / ps_1_1 token streams. The constants follow the water's names in order: c0-c3
grWorldViewProjT0-3, c4-c6 grWorldViewT0-2, c7 grZhot, c8-c9 grTexTrans0T0-1, c10-c12
grTexTrans1T0-2, c13-c14 grTexTrans3T0-1 (grTexTransN: the transform of the pass's coordinate
set N: perturbation 0, screen projection 1 (the specular projection in the second pass), pattern 3),
c15-c17 grWorldT0-2, c18 grCamera, c19 waterFresnel, c20 waterPattern, c21 waterAbsorption,
c22 grFogColor, c23 grOne, c24 waterSpecularColor. A pixel program has eight constant registers:
the pixel programs bind the last six names alone, c0 waterFresnel to c5 waterSpecularColor.

First pass textures: t0 perturbation, t1 reflection, t2 fresnel, t3 pattern. Second pass
(added over the first): t0 perturbation, t1 specular, t2 fresnel.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dx9s  # noqa: E402
import MaterialFiles as mf  # noqa: E402

# The surface in world and view space; the fresnel coordinate is the cosine between the normal
# and the way to the camera; the perturbation rides on the view-space position.
VS_SURFACE = """vs_1_1
dcl_position v0
dcl_normal v1
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
mov r0.w, c23.x
m4x3 r1.xyz, v0, c15
sub r2.xyz, c18, r1
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r3.x, r2, -v1
max r3.x, r3.x, c7.x
dp4 oT0.x, r0, c8
dp4 oT0.y, r0, c9
dp4 oT1.x, r0, c10
dp4 oT1.y, r0, c11
dp4 oT1.w, r0, c12
mov oT2.x, r3.x
mov oT2.y, c7.x
dp4 oT3.x, r0, c13
dp4 oT3.y, r0, c14"""

# The specular pass: the sun's mirror image projected onto the screen.
VS_SPECULAR = """vs_1_1
dcl_position v0
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
mov r0.w, c23.x
dp4 oT0.x, r0, c8
dp4 oT0.y, r0, c9
dp4 oT1.x, r0, c10
dp4 oT1.y, r0, c11
mov oT2.xy, c7.x"""

# Reflection bent by the perturbation, mixed with the absorption colour by the fresnel term,
# the pattern laid over by its alpha.
PS_SURFACE = """ps_1_1
tex t0
texbem t1, t0
tex t2
tex t3
mul r1, t2.w, c0
lrp r0, r1.w, t1, c2
mul r1, t3, c1
lrp r0, r1.w, r1, r0
+mov r0.w, c4.w"""

# The specular texture tinted by the light, faded by the fresnel term.
PS_SPECULAR = """ps_1_1
tex t0
texbem t1, t0
tex t2
mul r0, t1, c5
mul r0.xyz, r0, t2.w
+mov r0.w, c4.w"""


def program(text):
    tokens = dx9s.assemble(text)
    return struct.pack("<%dI" % len(tokens), *tokens)


def programs():
    return [("kWaterVsSurface", program(VS_SURFACE)), ("kWaterVsSpecular", program(VS_SPECULAR)),
            ("kWaterPsSurface", program(PS_SURFACE)), ("kWaterPsSpecular", program(PS_SPECULAR))]


def write(out):
    mf.write_inc(out, ["// Written by Tools/WaterPrograms.py; do not edit."], programs())


if __name__ == "__main__":
    sys.exit(mf.inc_main(sys.argv, __doc__, write))
