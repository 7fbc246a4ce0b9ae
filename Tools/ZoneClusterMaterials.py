#!/usr/bin/python3
"""Writes the ground-cover cluster materials and shader programs:

    ZoneClusterMaterials.py OUT.inc      writes the C++ arrays the zones include

Compiled materials (MMAT with a "GRMT" header and a "GRSN" chunk of fixed-function layers) take
the terrain light texture (texture 0, its coordinates made by the device from the camera-space
position through texture transform 0) and the kinds' atlas (texture 1, coordinate set 0): the
atlas texel lit by the light texel. The variants for map flag 0x20 light twice as bright; those
for swaying clusters keep the two coordinate sets the instancing adds. Program constants follow the zones' names in order:
c0 grConstColor, c1 lightAmbient, c2 lightDiffusePlusAmbient, c3 znAfs, c4 znConst3, c5 znConst1,
c6 znConst2, c7 grZhot, c8-c11 grViewProjT0-3, c12-c14 grWorldViewT0-2, c15-c16 grTexTrans0T0-1.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dx9s  # noqa: E402
import MaterialFiles as mf  # noqa: E402

LOAD, MODULATE, MODULATE_2X = 0, 12, 13
GENERATED = -1  # coordinates made by the device (the camera-space position)
SORT = mf.sort_code(1)


def material(light_op, sway):
    layers = [mf.Layer(op=LOAD, tex_array=0, texture=1, flags=mf.FILE_ALPHA_TEST),
              mf.Layer(op=light_op, tex_array=GENERATED, transform=0, texture=0,
                       flags=mf.FILE_TRANSFORM)]
    # The swaying variants keep two more coordinate sets: the sway weight and the item's place.
    arrays = 3 if sway else 1
    return mf.mmat([mf.grmt(tex_array_range=arrays, texture_count=2, tex_transform_range=1,
                            sort=SORT), mf.grsn(layers)])


def materials():
    return [
        ("kZoneMatPlain", material(MODULATE, False)),
        ("kZoneMatPlainAlt", material(MODULATE_2X, False)),
        ("kZoneMatSway", material(MODULATE, True)),
        ("kZoneMatSwayAlt", material(MODULATE_2X, True)),
    ]


# The atlas texel (t1) lit by the light texel (t0) and the light constants.
PS_CLUSTER = """ps_1_1
tex t0
tex t1
mad r1, t0, c2, c1
mul r0, t1, r1"""

# Sway: x moves by znAfs.x times the vertex weight (v2.y, the texture's top row swaying most)
# times cos(znAfs.y * v0.x + phase), the cosine from the series in znConst1-3. The light
# coordinates come from the camera-space position through grTexTrans0 (which holds the inverse
# view, as for the device's generated coordinates).
VS_CLUSTER_SWAY = """vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
mad r0.x, v0.x, c3.y, c3.w
mad r0.x, r0.x, c4.x, c4.y
frc r0.y, r0.x
mad r0.x, r0.y, c5.x, c5.y
mul r0.x, r0.x, r0.x
mad r1.x, r0.x, c6.x, c6.y
mad r1.x, r1.x, r0.x, c6.z
mad r1.x, r1.x, r0.x, c6.w
mad r1.x, r1.x, r0.x, c5.w
mad r1.x, r1.x, r0.x, c5.z
sub r2.x, c5.z, v2.y
mul r2.x, r2.x, c3.x
mul r2.x, r2.x, r1.x
mov r3, v0
add r3.x, r3.x, r2.x
m4x4 oPos, r3, c8
mov oT1.xy, v2
m4x3 r4.xyz, r3, c12
mov r4.w, c7.z
dp4 oT0.x, r4, c15
dp4 oT0.y, r4, c16
mov oD0, c0"""


def program(text):
    tokens = dx9s.assemble(text)
    return struct.pack("<%dI" % len(tokens), *tokens)


def programs():
    return [("kZonePsCluster", program(PS_CLUSTER)), ("kZoneVsClusterSway", program(VS_CLUSTER_SWAY))]


def write(out):
    mf.write_inc(out, ["// Written by Tools/ZoneClusterMaterials.py; do not edit."],
                 materials() + programs())


if __name__ == "__main__":
    sys.exit(mf.inc_main(sys.argv, __doc__, write))
