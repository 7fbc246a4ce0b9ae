#!/usr/bin/python3
"""Writes the sky domes' shader programs:

    SkyPrograms.py OUT.inc      writes the C++ arrays the sky includes

vs_1_1 / ps_1_1 token streams. The constants follow the sky's names in order: c0-c2
grWorldViewProjT0-2, c3 skyCloudScroll1, c4 skyHazeScale, c5 skyCloudScroll2, c6 grFogColor,
c7 skyBlendWeights0.

The dome sits on the far plane: the third row gives both depth and w, so the dome never hides
what is drawn in front of it. The haze term fades the ramp into the fog colour near the horizon:
haze = saturate((v + skyHazeScale.y) * skyHazeScale.x)^2 weighs the ramp, the rest the fog.

Inner dome (clouds 2) and outer dome (ramp and clouds 1), each with one or two layers. Textures of
a layer come in pairs: (ramp, cloud 1) on the outer dome, (cloud 2, cloud 2) on the inner one.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dx9s  # noqa: E402
import MaterialFiles as mf  # noqa: E402

POSITION = """dcl_position v0
dcl_color v1
dcl_texcoord v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.zw, v0, c2"""

# Haze into oD0.w: how much of the ramp shows over the fog colour (oD0.rgb).
HAZE = """add r0.x, v2.y, c4.y
mul r0.x, r0.x, c4.x
max r0.x, r0.x, c4.z
min r0.x, r0.x, c8.x
mul r0.x, r0.x, r0.x
mov oD0.xyz, c6
mov oD0.w, r0.x"""

# The outer dome, one layer: the ramp at its own coordinates, cloud 1 scrolled in u.
VS_OUTER_ONE = "vs_1_1\ndef c8, 1, 0, 0, 0\n" + POSITION + "\n" + HAZE + """
mov oT0.xy, v2
add oT1.x, v2.x, c3.x
mov oT1.y, v2.y"""

# The outer dome, two layers: both layers' ramp and cloud 1.
# The first layer's weight rides in the second colour: pixel programs replicate only alpha.
WEIGHT = """
mov oD1, c7.x"""

VS_OUTER_TWO = VS_OUTER_ONE + WEIGHT + """
mov oT2.xy, v2
add oT3.x, v2.x, c3.x
mov oT3.y, v2.y"""

# The inner dome: cloud 2 scrolled by both scrolls, stretched over the cap.
VS_INNER_ONE = "vs_1_1\n" + POSITION + """
mov oD0, v1
add oT0.x, v2.x, c5.x
add oT0.y, v2.y, c3.x
add oT1.x, v2.x, c3.x
add oT1.y, v2.y, c5.x"""

VS_INNER_TWO = VS_INNER_ONE + WEIGHT + """
add oT2.x, v2.x, c5.x
add oT2.y, v2.y, c3.x
add oT3.x, v2.x, c3.x
add oT3.y, v2.y, c5.x"""

# Ramp, cloud over it by its alpha, the haze towards the fog colour.
PS_ONE = """ps_1_1
tex t0
tex t1
lrp r0, t1.w, t1, t0
lrp r0.xyz, v0.w, r0, v0
+mov r0.w, t0.w"""

# The two layers mixed by the first layer's weight, then the haze.
PS_TWO = """ps_1_1
tex t0
tex t1
tex t2
tex t3
lrp r0, t1.w, t1, t0
lrp r1, t3.w, t3, t2
lrp r0, v1.w, r0, r1
lrp r0.xyz, v0.w, r0, v0
+mov r0.w, t0.w"""


def program(text):
    tokens = dx9s.assemble(text)
    return struct.pack("<%dI" % len(tokens), *tokens)


def programs():
    return [("kSkyVsOuterOne", program(VS_OUTER_ONE)), ("kSkyVsOuterTwo", program(VS_OUTER_TWO)),
            ("kSkyVsInnerOne", program(VS_INNER_ONE)), ("kSkyVsInnerTwo", program(VS_INNER_TWO)),
            ("kSkyPsOne", program(PS_ONE)), ("kSkyPsTwo", program(PS_TWO))]


def write(out):
    mf.write_inc(out, ["// Written by Tools/SkyPrograms.py; do not edit."], programs())


if __name__ == "__main__":
    sys.exit(mf.inc_main(sys.argv, __doc__, write))
