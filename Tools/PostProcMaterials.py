#!/usr/bin/python3
"""Writes the post-processing pass materials: ten compiled materials (MMAT with a "GRMT" header
and a "DX9S" chunk), each one technique "high" of one pass with a vs_1_1 and a ps_1_1 program.

    PostProcMaterials.py OUT.inc      writes the C++ arrays the post-processing module includes

Every vertex program maps a vertex (x, y) of the unit square to clip position (2x - 1, 1 - 2y)
and samples at (x, y) plus half a texel of the source (the named constant that holds the source's
inverse size). Pixel programs see the scene in t0 and the blur in t1; multi-tap passes bind the
one texture to several samplers (layer 0 on each).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dx9s  # noqa: E402
import MaterialFiles as mf  # noqa: E402

# Device state numbers.
RS_SRCBLEND, RS_DESTBLEND, RS_ALPHABLENDENABLE = 19, 20, 27
BLEND_SRCALPHA, BLEND_INVSRCALPHA = 5, 6
SAMP_ADDRESSU, SAMP_ADDRESSV, SAMP_MAGFILTER, SAMP_MINFILTER = 1, 2, 5, 6
WRAP, CLAMP = 1, 3
POINT, LINEAR = 1, 2
VERSION_11 = 0x0101

LUMINANCE = "0.2125, 0.7154, 0.0721, 0"

# Clip position of the unit square, c20/c21 defined by each program. Programs read at most one
# constant register an instruction (the vs_1_1 rule): a second one goes through a temporary.
POSITION_HEAD = """def c20, 2, -2, 0, 0
def c21, -1, 1, 0, 1
dcl_position v0"""
POSITION = POSITION_HEAD + """
mov r11, c21
mad oPos, v0, c20, r11"""


def sampler(address, filt):
    """A sampler block: address U and V, magnification and minification filter."""
    mask = 1 << SAMP_ADDRESSU | 1 << SAMP_ADDRESSV | 1 << SAMP_MAGFILTER | 1 << SAMP_MINFILTER
    return [mask, address, address, filt, filt]


def vs_half_texel(count, dims="c0"):
    """Texture coordinates 0..count-1 at the vertex plus half a texel of the source."""
    lines = ["vs_1_1", "def c22, 0.5, 0.5, 0, 0", POSITION, "mov r1, c22"]
    for i in range(count):
        lines.append("mul r0.xy, %s, r1" % dims)
        lines.append("add oT%d.xy, v0, r0" % i)
    return "\n".join(lines)


VS_DOWNSAMPLE = """vs_1_1
def c22, 1, 3, 0, 0
""" + POSITION + """
mov r3, c22
mul r0.xy, c0, r3.x
mul r1.xy, c0, r3.y
add oT0.xy, v0, r0
mov r2.x, r1.x
mov r2.y, r0.y
add oT1.xy, v0, r2
mov r2.x, r0.x
mov r2.y, r1.y
add oT2.xy, v0, r2
add oT3.xy, v0, r1"""


def four_taps(weights):
    """Samples t0-t3 and sums them into r0, tap i weighted by constant register weights[i]."""
    lines = ["tex t%d" % i for i in range(4)] + ["mul r0, t0, c%d" % weights[0]]
    lines += ["mad r0, t%d, c%d, r0" % (i, weights[i]) for i in range(1, 4)]
    return "\n".join(lines)


PS_DOWNSAMPLE = """ps_1_1
def c0, 0.25, 0.25, 0.25, 0.25
def c1, """ + LUMINANCE + """
""" + four_taps([0, 0, 0, 0]) + """
dp3 r1, r0, c1
mul r0, r0, r1"""

# Tap positions in texels (times the scale in BlurParams.w); the half texel is added to each.
BLUR_TAPS = (-2.24766, -0.444672, 1.33924, 3.0)
BLUR_WEIGHTS = (0.147914, 0.487427, 0.328026, 0.0366328)


def vs_blur(axis):
    along, across = ("x", "y") if axis == 0 else ("y", "x")
    lines = ["vs_1_1", "def c22, %s" % ", ".join(repr(t) for t in BLUR_TAPS),
             "def c23, 0.5, 0.5, 0.5, 0.5", POSITION,
             # r1: every tap's offset in texels, r2 the half texel across
             "mov r3, c22", "mov r4, c23",
             "mad r1, r3, c0.w, r4",
             "mul r2.%s, c0.%s, r4.x" % (across, across)]
    for i in range(4):
        lines.append("mul r0.%s, r1.%s, c0.%s" % (along, "xyzw"[i], along))
        lines.append("mov r0.%s, r2.%s" % (across, across))
        lines.append("add oT%d.xy, v0, r0" % i)
    return "\n".join(lines)


PS_BLUR = "\n".join(["ps_1_1"] + ["def c%d, %s" % (i, ", ".join([repr(w)] * 4))
                                   for i, w in enumerate(BLUR_WEIGHTS)] + [four_taps([0, 1, 2, 3])])

# c0 BloomAmount.
PS_BLOOM = """ps_1_1
tex t0
tex t1
mul_x2 r1, t1, c0
add r0, t0, r1"""

# c0 BloomAmount, c1 PostProcSaturation.
PS_SATURATION = """ps_1_1
def c2, """ + LUMINANCE + """
tex t0
tex t1
dp3 r0, t0, c2
lrp r0, c1, t0, r0
mul_x2 r1, t1, c0
add r0, r0, r1"""

PS_SCREEN = """ps_1_1
tex t0
tex t1
mul_x2 r1, t1, c0
mul r0, 1-t0, 1-r1
mov r0, 1-r0"""

# c0 BloomAmount, c1 PostProcSaturation, c2 PostProcTintColor (alpha: the amount), c3
# PostProcTintColorComp. t2 and t3 serve as temporaries (no texture is sampled into them); the
# square of the luminance rides in r1's alpha beside Q, so the eight arithmetic slots suffice.
PS_TINT = """ps_1_1
def c4, """ + LUMINANCE + """
tex t0
tex t1
dp3 r1, t0, c4
lrp r0.xyz, c1, t0, r1
+mul r1.w, r1.w, r1.w
mul t2.xyz, r0, c2
mul t3.xyz, 1-r0, c3
lrp t3.xyz, r1.w, 1-t3, t2
lrp r0.xyz, c2.w, t3, r0
mad r0.xyz, t1, c0, r0
mad r0.xyz, t1, c0, r0"""

VS_TRAIL = """vs_1_1
""" + POSITION + """
mad oT0.xy, v0, c0.y, c0.x"""

PS_TRAIL = """ps_1_1
tex t0
mov r0.xyz, t0
+mov r0.w, c0.w"""

PS_COPY = """ps_1_1
tex t0
mov r0, t0"""

# The grid vertex moved by the wave: c0 ScreenDimsInv, c1 DistortAFT {A, F, T, 0}. The three
# sines run side by side in x, y and z, reduced to [-pi, pi) and summed as a series to x^11.
VS_DISTORT = """vs_1_1
def c22, 0.5, 0.5, 0, 0
def c23, 1, 1.41421356, 1.41421356, 0.000000001
def c24, 0.159154943, 6.28318531, -3.14159265, 0.5
def c25, -0.0000000250521084, 0.00000275573192, -0.000198412698, 0.00833333333
def c26, -0.166666667, 1, 10, 0.001
def c27, 0.333333333, 1, 0, 0
""" + POSITION_HEAD + """
add r0.xy, v0, -c22
mov r0.z, c22.z
dp3 r1.x, r0, r0
add r1.x, r1.x, c23.w
rsq r1.y, r1.x
mul r1.z, r1.x, r1.y
mov r2.x, r1.z
add r2.y, r0.x, r0.y
add r2.z, r0.y, -r0.x
mov r3, c23
mul r3, r3, c1.y
mad r2.xyz, r2, r3, c1.z
mad r4.xyz, r2, c24.x, c24.w
frc r5.xy, r4
expp r6.y, r4.z
mov r5.z, r6.y
mad r5.xyz, r5, c24.y, c24.z
mul r6.xyz, r5, r5
mad r7.xyz, r6, c25.x, c25.y
mad r7.xyz, r7, r6, c25.z
mad r7.xyz, r7, r6, c25.w
mad r7.xyz, r7, r6, c26.x
mad r7.xyz, r7, r6, c26.y
mul r7.xyz, r7, r5
mul r8.xyz, r7, c1.x
mul r8.yz, r8, c23.y
mul r9.xy, r0, r1.y
mul r9.xy, r9, r8.x
add r9.xy, r9, r8.y
add r9.x, r9.x, -r8.z
add r9.y, r9.y, r8.z
add r10.xy, c21.y, -v0
min r10.xy, r10, v0
mul r10.xy, r10, c26.z
min r10.xy, r10, c26.y
mul r10.x, r10.x, r10.y
sge r10.y, r10.x, c26.w
mul r10.x, r10.x, r10.y
mul r10.x, r10.x, c27.x
mad r11.xy, r9, r10.x, v0
mov r11.zw, v0
mov r6, c21
mad oPos, r11, c20, r6
mov r1, c22
mul r0.xy, c0, r1
add oT0.xy, v0, r0
add oT1.xy, v0, r0"""

# name: (vertex program and constants, pixel program and constants, samplers, texture count,
# render states)
CLAMP_LINEAR = sampler(CLAMP, LINEAR)
CLAMP_POINT = sampler(CLAMP, POINT)
WRAP_LINEAR = sampler(WRAP, LINEAR)
NO_SAMPLER_STATES = [0]  # the device defaults: wrap, point
BLEND = [1 << RS_SRCBLEND | 1 << RS_DESTBLEND | 1 << RS_ALPHABLENDENABLE, 0,
         BLEND_SRCALPHA, BLEND_INVSRCALPHA, 1]

DIMS = [["ScreenDimsInv", 0, 1]]
BLUR_PARAMS = [["BlurParams", 0, 1]]
BLOOM = [["BloomAmount", 0, 1]]
SATURATION = BLOOM + [["PostProcSaturation", 1, 1]]
TINT = SATURATION + [["PostProcTintColor", 2, 1], ["PostProcTintColorComp", 3, 1]]

MATERIALS = [
    ("Downsample", (VS_DOWNSAMPLE, DIMS), (PS_DOWNSAMPLE, []), [CLAMP_LINEAR] * 4, 1, None),
    ("BlurH", (vs_blur(0), BLUR_PARAMS), (PS_BLUR, []), [CLAMP_LINEAR] * 4, 1, None),
    ("BlurV", (vs_blur(1), BLUR_PARAMS), (PS_BLUR, []), [CLAMP_LINEAR] * 4, 1, None),
    ("Bloom", (vs_half_texel(2), DIMS), (PS_BLOOM, BLOOM), [CLAMP_POINT, CLAMP_LINEAR], 2, None),
    ("Saturation", (vs_half_texel(2), DIMS), (PS_SATURATION, SATURATION),
     [CLAMP_POINT, CLAMP_LINEAR], 2, None),
    ("Screen", (vs_half_texel(2), DIMS), (PS_SCREEN, BLOOM), [CLAMP_LINEAR] * 2, 2, None),
    ("Tint", (vs_half_texel(2), DIMS), (PS_TINT, TINT), [NO_SAMPLER_STATES, WRAP_LINEAR], 2,
     None),
    ("Distort", (VS_DISTORT, DIMS + [["DistortAFT", 1, 1]]), (PS_TINT, TINT),
     [WRAP_LINEAR] * 2, 2, None),
    ("Copy", (vs_half_texel(1), DIMS), (PS_COPY, []), [CLAMP_POINT], 1, None),
    ("Trail", (VS_TRAIL, [["MotionBlur", 0, 1]]), (PS_TRAIL, [["MotionBlur", 0, 1]]),
     [CLAMP_LINEAR], 1, BLEND),
]


def material(samplers, vs, ps, texture_count, states):
    shaders = [dx9s.shad_record(dx9s.assemble(vs[0]), [tuple(c) for c in vs[1]]),
               dx9s.shad_record(dx9s.assemble(ps[0]), [tuple(c) for c in ps[1]])]
    # Sampler i reads layer 0 for single-texture passes (several taps of one texture), else i.
    table = [(0 if texture_count == 1 else i, block) for i, block in enumerate(samplers)]
    technique = {"name": "high", "min_ps": VERSION_11, "min_vs": VERSION_11, "passes": [{
        "states": states or [0, 0], "samplers": list(range(len(samplers))), "ps": 1, "vs": 0}]}
    body = dx9s.chunk(table, shaders, [technique])
    # The DX9S chunk carries its own tag and size.
    return mf.mmat([mf.grmt(texture_count=texture_count, sort=mf.sort_code(2)), body])


def materials():
    return [(name, material(s, vs, ps, n, st)) for name, vs, ps, s, n, st in MATERIALS]


def write_inc(out):
    mf.write_inc(out, ["// Generated by Tools/PostProcMaterials.py: the post-processing pass materials. Do not",
                       "// edit; run the generator instead."],
                 [("kPostProc" + name, data) for name, data in materials()])


def main(argv):
    return mf.inc_main(argv, __doc__, write_inc)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
