#!/usr/bin/python3
"""Writes the terrain chunk materials and shader programs:

    TerrainMaterials.py OUT.inc      writes the C++ arrays the terrain includes

Compiled materials (MMAT with a "GRMT" header and a "GRSN" chunk of fixed-function layers) for
the devices without the program path; vs_1_1 / ps_1_1 token streams for the program materials.
High-detail materials take the tile atlas three times (coordinate sets 0 to 2, each layer
blended over the one below by its alpha) and the light map (set 3); low-resolution ones the
chunk's colour texture (set 0) and its light map (set 1). The shine adds the cube map (and the
normal map where one is used) on top. Program constants follow the terrain's names in order:
c0 lightAmbient, c1 lightDiffusePlusAmbient, c2 trnShinyScale, c3 trnShinyStrength,
c4 trnShinyHeight, c5 trnNScale, c6 trnConst0, c7 trnShinyStep. The vertex programs take the
position through c8-c11.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dx9s  # noqa: E402
import MaterialFiles as mf  # noqa: E402

# File operation numbers (MaterialFiles.FILE_OPS): 0 load, 3 add, 6 blend by the layer's alpha,
# 12 modulate, 13 modulate twice.
LOAD, ADD, BLEND, MODULATE, MODULATE_2X = 0, 3, 6, 12, 13
GENERATED = -1  # coordinates made by the device (the cube map's reflection)
SORT = mf.sort_code(1)


def material(layers, textures, arrays, flags=0):
    return mf.mmat([mf.grmt(tex_array_range=arrays, texture_count=textures, sort=SORT, flags=flags),
                    mf.grsn(layers)])


def hi_layers():
    return [mf.Layer(op=LOAD, tex_array=0, texture=0), mf.Layer(op=BLEND, tex_array=1, texture=1),
            mf.Layer(op=BLEND, tex_array=2, texture=2)]


def hi_lit(light_op):
    return hi_layers() + [mf.Layer(op=light_op, tex_array=3, texture=3)]


def lo_lit(light_op):
    return [mf.Layer(op=LOAD, tex_array=0, texture=0), mf.Layer(op=light_op, tex_array=1, texture=1)]


def shine(texture):
    return [mf.Layer(op=ADD, tex_array=GENERATED, texture=texture)]


def materials():
    return [
        # Plain: the layers lit by the light map, whose alpha is the darkness in the shadow colour
        # (so it blends over them like an atlas layer). The alternate one is the same: the light
        # map's colour is the shadow colour, which would darken the whole ground as a factor.
        ("kTrnMatHiPlain", material(hi_lit(BLEND), 4, 4)),
        ("kTrnMatHiPlainAlt", material(hi_lit(BLEND), 4, 4)),
        # Mode 4: the light map alone (the alternate one over the vertex colour).
        ("kTrnMatHiMode4", material([mf.Layer(op=LOAD, tex_array=3, texture=3)], 4, 4)),
        ("kTrnMatHiMode4Alt", material([mf.Layer(op=LOAD, tex_array=3, texture=3,
                                                 flags=mf.FILE_DIFFUSE_COLOR)], 4, 4,
                                       flags=mf.GRMT_DIFFUSE)),
        # Shine: the cube map added over the lit layers (the normal map rides along unused by
        # the fixed-function stages).
        ("kTrnMatHiShineNormal", material(hi_lit(BLEND) + shine(5), 6, 4)),
        ("kTrnMatHiShine", material(hi_lit(BLEND) + shine(4), 5, 4)),
        ("kTrnMatLoPlain", material(lo_lit(BLEND), 2, 2)),
        ("kTrnMatLoPlainAlt", material(lo_lit(BLEND), 2, 2)),
        ("kTrnMatLoMode4", material([mf.Layer(op=LOAD, tex_array=1, texture=1)], 2, 2)),
        ("kTrnMatLoMode4Alt", material([mf.Layer(op=LOAD, tex_array=1, texture=1,
                                                 flags=mf.FILE_DIFFUSE_COLOR)], 2, 2,
                                       flags=mf.GRMT_DIFFUSE)),
        ("kTrnMatLoShineNormal", material(lo_lit(BLEND) + shine(3), 4, 2)),
        ("kTrnMatLoShine", material(lo_lit(BLEND) + shine(2), 3, 2)),
    ]


# The three atlas layers, each over the last by its alpha, then the light map's shadow colour
# over them by its alpha (the darkness).
PS_HI_LAYERS = """ps_1_1
tex t0
tex t1
tex t2
tex t3
lrp r0, t1.w, t1, t0
lrp r0, t2.w, t2, r0
lrp r0, t3.w, t3, r0"""

PS_LO_LAYER = """ps_1_1
tex t0
tex t1
lrp r0, t1.w, t1, t0"""

# The cube map's reflection off the normal map, scaled by the shine strength.
PS_SHINE_NORMAL = """ps_1_1
tex t0
tex t1
tex t2
mul r0, t2, c3
mul r0, r0, t0.w"""

PS_SHINE = """ps_1_1
tex t0
mul r0, t0, c3"""

# Position through c8-c11; the reflection vector from the eye (c12) about the normal scaled by
# trnNScale, faded by the height (trnShinyHeight).
VS_SHINE_NORMAL = """vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c8
mov oT0.xy, v2
mov oT1.xy, v2
sub r0, v0, c12
dp3 r1.w, r0, r0
rsq r1.w, r1.w
mul r0, r0, r1.w
mul r2, v1, c5.x
dp3 r3.x, r0, r2
add r3.x, r3.x, r3.x
mad oT2.xyz, r2, -r3.x, r0
mul r4.x, v0.z, c4.x
add oD0, r4.x, c6.x"""

VS_SHINE = """vs_1_1
dcl_position v0
dcl_normal v1
m4x4 oPos, v0, c8
sub r0, v0, c12
dp3 r1.w, r0, r0
rsq r1.w, r1.w
mul r0, r0, r1.w
dp3 r3.x, r0, v1
add r3.x, r3.x, r3.x
mad oT0.xyz, v1, -r3.x, r0
mul r4.x, v0.z, c4.x
add oD0, r4.x, c6.x"""


def program(text):
    tokens = dx9s.assemble(text)
    return struct.pack("<%dI" % len(tokens), *tokens)


def programs():
    return [("kTrnPsHiLayers", program(PS_HI_LAYERS)), ("kTrnPsLoLayer", program(PS_LO_LAYER)),
            ("kTrnPsShineNormal", program(PS_SHINE_NORMAL)), ("kTrnPsShine", program(PS_SHINE)),
            ("kTrnVsShineNormal", program(VS_SHINE_NORMAL)), ("kTrnVsShine", program(VS_SHINE))]


def write(out):
    mf.write_inc(out, ["// Written by Tools/TerrainMaterials.py; do not edit."],
                 materials() + programs())


if __name__ == "__main__":
    sys.exit(mf.inc_main(sys.argv, __doc__, write))
