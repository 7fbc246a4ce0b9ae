// The vertex program translator against the CPU interpreter of the token format: random programs
// per opcode, modifier, mask and relative index run on Mesa (outputs captured by transform
// feedback) and on the interpreter must agree exactly, RCP and RSQ within one unit in the last
// place. Also the address register's floor, the output clamps and defaults, and the refusals.
#include <math.h>
#include <string.h>

#include <random>

#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Platform/Gfx/Gl/GfxGlShader.h"
#include "Tests/Engine/Gr/Dx9/VsInterp.h"
#include "Tests/Platform/Gfx/Gl/GlDeviceFixture.h"

namespace {

using namespace vs;

// That is 45 floats: position from 0, oD0 from 4, oD1 from 8, oT0-7 from 12 to 43 and fog at 44.
// The varyings in RunGl, the copies in RunInterp and the indices in the tests all rely on this
// order.
constexpr u32 kPerVertex = 4 + 4 + 4 + 32 + 1;  // position, oD0, oD1, oT0-7, oFog
constexpr u32 kVertices = 64;

// Entry points for capturing vertex outputs, looked up through SDL and called beside those of the
// GlFuncs table.
struct TfFuncs {
    PFNGLTRANSFORMFEEDBACKVARYINGSPROC varyings;
    PFNGLBEGINTRANSFORMFEEDBACKPROC begin;
    PFNGLENDTRANSFORMFEEDBACKPROC end;
    PFNGLGETNAMEDBUFFERSUBDATAPROC read;
};

// Fixture that runs one token stream two ways. Compare calls RunGl once for all vertices, then
// RunInterp per vertex, and checks the two results float by float. Tests that know their expected
// numbers call RunGl alone.
class GfxGlVs : public CGlDeviceTest {
protected:
    void SetUp() override {
        CGlDeviceTest::SetUp();
        // The base may have skipped or failed, and the lookups below need a working GL context.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_tf.varyings = (PFNGLTRANSFORMFEEDBACKVARYINGSPROC)SDL_GL_GetProcAddress(
            "glTransformFeedbackVaryings");
        m_tf.begin = (PFNGLBEGINTRANSFORMFEEDBACKPROC)SDL_GL_GetProcAddress(
            "glBeginTransformFeedback");
        m_tf.end = (PFNGLENDTRANSFORMFEEDBACKPROC)SDL_GL_GetProcAddress("glEndTransformFeedback");
        m_tf.read = (PFNGLGETNAMEDBUFFERSUBDATAPROC)SDL_GL_GetProcAddress(
            "glGetNamedBufferSubData");
        ASSERT_TRUE(m_tf.varyings && m_tf.begin && m_tf.end && m_tf.read);
    }

    // Runs tokens over the inputs (kVertices x 16 registers) with the constants on GL; false
    // when the translator refuses. outputs: kVertices x kPerVertex floats.
    bool RunGl(const std::vector<u32> &tokens, const std::vector<float> &inputs,
               const float (*constants)[4], std::vector<float> *outputs, std::string *error) {
        GlVsProgram program;
        // A refusal leaves its reason in error and creates no GL objects. A compile failure
        // further down also returns false, but reports GL's log and the generated source itself.
        if (!GlVsTranslate(tokens.data(), tokens.size(), &program, error))
            return false;
        GlFuncs &gl = m_gl;
        GLuint shader = gl.CreateShader(GL_VERTEX_SHADER);
        const char *text = program.source.c_str();
        gl.ShaderSource(shader, 1, &text, nullptr);
        gl.CompileShader(shader);
        GLint ok = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char info[2048] = {};
            gl.GetShaderInfoLog(shader, sizeof(info), nullptr, info);
            ADD_FAILURE() << info << "\n" << program.source;
            return false;
        }
        GLuint prog = gl.CreateProgram();
        gl.AttachShader(prog, shader);
        // The order here is the order in the capture buffer: eleven vec4 outputs make 44 floats
        // and the single fog float makes 45.
        static const char *const kVaryings[] = {
            "gl_Position", "vy_oD0",   "vy_oD1",   "vy_oT[0]", "vy_oT[1]", "vy_oT[2]",
            "vy_oT[3]",    "vy_oT[4]", "vy_oT[5]", "vy_oT[6]", "vy_oT[7]", "vy_oFog"};
        // GL takes the list of captured outputs into account only when a program is linked, so
        // this has to come before LinkProgram.
        m_tf.varyings(prog, 12, kVaryings, GL_INTERLEAVED_ATTRIBS);
        gl.LinkProgram(prog);
        gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
        EXPECT_TRUE(ok);
        // Buffer 0 holds the vertex inputs, 1 the 256 constants, 2 the state block and 3 receives
        // the captured outputs.
        GLuint buffers[4], vao;
        gl.CreateBuffers(4, buffers);
        gl.NamedBufferData(buffers[0], (GLsizeiptr)(inputs.size() * 4), inputs.data(),
                           GL_STATIC_DRAW);
        gl.NamedBufferData(buffers[1], 256 * 16, constants, GL_STATIC_DRAW);
        // The state block is all zeros for each program, so the results depend only on the tokens,
        // inputs and constants.
        std::vector<u8> zeros(sizeof(GlStateBlock), 0);
        gl.NamedBufferData(buffers[2], (GLsizeiptr)zeros.size(), zeros.data(), GL_STATIC_DRAW);
        // Room for 64 * 45 * 4 = 11520 bytes; GL does not record primitives that no longer fit.
        gl.NamedBufferData(buffers[3], kVertices * kPerVertex * 4, nullptr, GL_STATIC_READ);
        gl.CreateVertexArrays(1, &vao);
        // All 16 input registers are fed as four floats from one interleaved buffer. Register loc
        // starts at byte loc * 16 and a vertex takes 16 * 16 = 256 bytes, or 64 floats, the stride
        // RunInterp uses too.
        for (GLuint loc = 0; loc < 16; ++loc) {
            gl.VertexArrayAttribFormat(vao, loc, 4, GL_FLOAT, GL_FALSE, loc * 16);
            gl.VertexArrayAttribBinding(vao, loc, 0);
            gl.EnableVertexArrayAttrib(vao, loc);
        }
        gl.VertexArrayVertexBuffer(vao, 0, buffers[0], 0, 16 * 16);
        gl.UseProgram(prog);
        gl.BindVertexArray(vao);
        // The binding numbers have to match the blocks in the generated source: 0 for constants, 1
        // for state.
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[1]);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 1, buffers[2]);
        gl.BindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[3]);
        // The program has no fragment stage and nothing is to be drawn, so primitives are dropped
        // after capture.
        gl.Enable(GL_RASTERIZER_DISCARD);
        // Points give exactly one captured record per vertex, in input order. The mode given here
        // has to agree with the one of the draw.
        m_tf.begin(GL_POINTS);
        gl.DrawArrays(GL_POINTS, 0, kVertices);
        m_tf.end();
        gl.Disable(GL_RASTERIZER_DISCARD);
        outputs->assign(kVertices * kPerVertex, 0.0f);
        m_tf.read(buffers[3], 0, kVertices * kPerVertex * 4, outputs->data());
        EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
        // Program and vertex array are unbound first, since GL keeps a program that is in use
        // alive until it no longer is.
        gl.UseProgram(0);
        gl.BindVertexArray(0);
        gl.DeleteVertexArrays(1, &vao);
        gl.DeleteBuffers(4, buffers);
        gl.DeleteProgram(prog);
        gl.DeleteShader(shader);
        return true;
    }

    // What the interpreter gives for vertex i, in the captured layout, with the clamps.
    static void RunInterp(const std::vector<u32> &tokens, const std::vector<float> &inputs,
                          const float (*constants)[4], u32 vertex, float out[kPerVertex]) {
        // A new interpreter per vertex keeps registers from carrying over, as vertices on the GPU
        // do not see each other's.
        CVsInterp interp;
        memcpy(interp.c, constants, sizeof(interp.c));
        memcpy(interp.v, &inputs[vertex * 64], sizeof(interp.v));
        // Outputs the program leaves alone keep the defaults.
        interp.oPos[3] = 1.0f;
        // Only oD0 starts out as white. The second colour is left alone, and the defaults test
        // below expects 0 from GL for its unwritten parts.
        for (float *d : {interp.oD[0]})
            d[0] = d[1] = d[2] = d[3] = 1.0f;
        for (auto &t : interp.oT)
            t[3] = 1.0f;
        interp.oFog[0] = 1.0f;
        std::string error;
        ASSERT_TRUE(interp.Run(tokens, &error)) << error;
        // A NaN fails both comparisons and passes through unchanged.
        auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; };
        memcpy(out, interp.oPos, 16);
        for (int k = 0; k < 4; ++k) {
            out[4 + k] = clamp01(interp.oD[0][k]);
            out[8 + k] = clamp01(interp.oD[1][k]);
        }
        // The eight texture coordinates go out unclamped, as does the position; only colours and
        // fog are held to [0, 1].
        memcpy(out + 12, interp.oT, sizeof(interp.oT));
        out[44] = clamp01(interp.oFog[0]);
    }

    static bool Ulps(float a, float b, u32 ulps) {
        // Equality comes first so that 0 and -0 agree and equal infinities pass. With ulps 0 this
        // line alone lets a pair through, apart from identical bits.
        if (a == b || (isnan(a) && isnan(b)))
            return true;
        // The distance between bit patterns counts representable floats only when both have the
        // same sign, and an infinity may match nothing but itself.
        if (isinf(a) || isinf(b) || (a < 0) != (b < 0))
            return false;
        // For finite floats of one sign, neighbours differ by 1 as integers: 1.0f is 0x3F800000
        // and the next float up is 0x3F800001.
        i32 ia, ib;
        memcpy(&ia, &a, 4);
        memcpy(&ib, &b, 4);
        return (u32)abs(ia - ib) <= ulps;
    }

    // Whole programs round differently where RSQ and RCP results travel on.
    static bool Close(float a, float b) {
        if (a == b || (isnan(a) && isnan(b)))
            return true;
        // The tolerance is absolute up to magnitude 1 and relative above it: 0.0001 near 0.5, but
        // 0.02 near 200.
        return std::fabs(a - b) <= 1e-4f * std::max({1.0f, std::fabs(a), std::fabs(b)});
    }

    // Runs a program both ways and compares every output of every vertex (ulps ~0u: Close).
    void Compare(const std::vector<u32> &tokens, const std::vector<float> &inputs,
                 const float (*constants)[4], u32 ulps, const std::string &what) {
        std::vector<float> gl;
        std::string error;
        ASSERT_TRUE(RunGl(tokens, inputs, constants, &gl, &error)) << what << ": " << error;
        for (u32 vtx = 0; vtx < kVertices; ++vtx) {
            float want[kPerVertex];
            RunInterp(tokens, inputs, constants, vtx, want);
            for (u32 k = 0; k < kPerVertex; ++k)
                if (ulps == ~0u ? !Close(gl[vtx * kPerVertex + k], want[k])
                                : !Ulps(gl[vtx * kPerVertex + k], want[k], ulps)) {
                    // The first difference ends the comparison, since one wrong instruction
                    // usually spoils many outputs and vertices.
                    ADD_FAILURE() << what << ": vertex " << vtx << " output " << k << " is "
                                  << gl[vtx * kPerVertex + k] << ", want " << want[k];
                    return;
                }
        }
    }

    TfFuncs m_tf{};
};

// Inputs v0-v15 for every vertex and 256 constants, uniform in [-4, 4].
struct Data {
    // Holds 16 registers of 4 floats per vertex, so component k of register r of vertex v is at v
    // * 64 + r * 4 + k.
    std::vector<float> inputs;
    float constants[256][4];
    // Inputs are drawn before constants from one generator, so a change to the number of inputs
    // also changes the constants a seed gives.
    explicit Data(u32 seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> value(-4.0f, 4.0f);
        inputs.resize(kVertices * 64);
        for (float &f : inputs)
            f = value(rng);
        for (auto &c : constants)
            for (float &f : c)
                f = value(rng);
    }
};

// The start of every test program: declarations of v0, v2, v3, v5, v7 (their locations are
// their numbers) and r0-r2 loaded from inputs.
std::vector<u32> Prologue() {
    // The version token has to come first; the upper half 0xFFFE marks a vertex program, where
    // 0xFFFF marks a pixel program.
    std::vector<u32> t = {0xFFFE0101};
    Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
    Dcl(&t, 2, GFX_DECLUSAGE_NORMAL);
    Dcl(&t, 3, GFX_DECLUSAGE_TANGENT);
    Dcl(&t, 5, GFX_DECLUSAGE_COLOR);
    Dcl(&t, 7, GFX_DECLUSAGE_TEXCOORD);
    for (u32 r = 0; r < 3; ++r)
        t.insert(t.end(), {1, Dst(R, r), Src(V, r + 2)});
    return t;
}

TEST_F(GfxGlVs, RandomProgramsAgreeWithTheInterpreter) {
    struct Op {
        // The opcode number as it stands in the token stream and the number of source operands
        // that follow the destination.
        u32 op, sources;
        const char *name;
    };
    static const Op kOps[] = {
        {1, 1, "MOV"}, {2, 2, "ADD"}, {4, 3, "MAD"}, {5, 2, "MUL"}, {6, 1, "RCP"},
        {7, 1, "RSQ"}, {8, 2, "DP3"}, {9, 2, "DP4"}, {10, 2, "MIN"}, {11, 2, "MAX"},
        {12, 2, "SLT"}, {20, 2, "M4x4"}, {21, 2, "M4x3"}, {23, 2, "M3x3"}, {3, 2, "SUB"},
        {13, 2, "SGE"}, {19, 1, "FRC"}, {78, 1, "EXPP"}, {22, 2, "M3x4"}, {24, 2, "M3x2"},
    };
    // Swizzles that repeat one component: xxxx, yyyy, zzzz and wwww.
    static const u32 kReplicate[] = {0x00, 0x55, 0xAA, 0xFF};
    // Random sources pick only from the registers the prologue declares.
    static const u32 kInputs[] = {0, 2, 3, 5, 7};
    // One generator serves all 20 opcodes and 6 rounds, so inserting an opcode changes the random
    // programs of those after it.
    std::mt19937 rng(47);
    Data data(1);
    // a0 = floor(v5.x * 30) with v5.x in [4, 8]: relative reads stay inside the array (the
    // interpreter clamps where the device reads 0, tested apart).
    data.constants[250][0] = 30.0f;
    // The product with 30 lies between 120 and 240. The largest base of 7 and the 3 further rows
    // of a matrix add at most 10, so the highest register read is c250.
    for (u32 v = 0; v < kVertices; ++v)
        data.inputs[v * 64 + 5 * 4] = 4.0f + std::fabs(data.inputs[v * 64 + 5 * 4]);
    for (const Op &op : kOps) {
        for (int round = 0; round < 6; ++round) {
            std::vector<u32> t = Prologue();
            // EXPP, number 78, also passes this test. That has no effect, because the flag matters
            // only for a second source and EXPP has one source.
            const bool matrix = op.op >= 20;
            // These opcodes read a single component, so their source needs a swizzle that repeats
            // one.
            const bool scalar = op.op == 6 || op.op == 7 || op.op == 78;
            // Sources: temporaries, inputs or constants, some relative to a0, with random
            // swizzles (replicated for the scalar ones) and negation.
            bool relative = round % 3 == 2;
            if (relative) {
                // a0.x from an input scaled into 0-240 (its floor picks the register).
                t.insert(t.end(), {5, Dst(R, 3, 1), Src(V, 5), Src(C, 250, 0x00)});
                // With v5.x at 5.5 the product is 165, so c[a0.x + 3] reads c168. Opcodes with one
                // source load a0 as well, but only a second source reads through it.
                t.insert(t.end(), {1, Dst(A, 0, 1), Src(R, 3, 0x00)});
            }
            std::vector<u32> src;
            for (u32 k = 0; k < op.sources; ++k) {
                u32 swz = scalar ? kReplicate[rng() % 4] : (u32)(rng() & 0xFF);
                bool neg = rng() & 1;
                // The second matrix operand names the first of several consecutive constants, one
                // per row, so it takes the plain xyzw swizzle and no negation. Absolute bases run
                // from 8 to 107.
                if (matrix && k == 1)
                    src.push_back(Src(C, relative ? rng() % 8 : 8 + rng() % 100, 0xE4, false,
                                      relative));
                else if (k == 1 && relative)
                    src.push_back(Src(C, rng() % 8, swz, neg, true));
                else if (rng() % 3 == 0)
                    src.push_back(Src(C, rng() % 200, swz, neg));
                else if (rng() & 1)
                    src.push_back(Src(R, rng() % 3, swz, neg));
                else
                    src.push_back(Src(V, kInputs[rng() % 5], swz, neg));
            }
            // The mask runs from 1 to 15, so at least one component is written.
            u32 mask = 1 + rng() % 15;
            t.push_back(op.op);
            t.push_back(Dst(R, 4, mask));
            t.insert(t.end(), src.begin(), src.end());
            // The result and its neighbours go out through texture coordinates and colours.
            t.insert(t.end(), {1, Dst(OT, 0), Src(R, 4)});
            // Rounds 0 to 5 write oT1 to oT6 under the same mask, so the components left out must
            // show the output defaults on both sides.
            t.insert(t.end(), {1, Dst(OT, 1 + round % 7, mask), Src(R, 4)});
            t.insert(t.end(), {1, Dst(RAST, 0), Src(V, 0)});
            // Swizzle 0x1B reads w, z, y, x, sending the components out in reverse through the
            // clamped colour.
            t.insert(t.end(), {1, Dst(OD, 0), Src(R, 4, 0x1B)});
            t.insert(t.end(), {1, Dst(RAST, 1, 1), Src(R, 4, 0xFF)});
            t.push_back(0x0000FFFF);
            // The tolerance follows the opcode: EXPP uses Close, RCP and RSQ may be one unit off,
            // and the rest must match exactly.
            Compare(t, data.inputs, data.constants, op.op == 78 ? ~0u : scalar ? 1 : 0,
                    std::string(op.name) + " round " + std::to_string(round));
        }
    }
}

TEST_F(GfxGlVs, AddressFloorsClampsDefaultsAndDefinitions) {
    Data data(2);
    std::vector<float> &in = data.inputs;
    // v2.x per vertex: 2.99 and -0.3 floor to 2 and -1; c[a0.x + 10] reads c12 and c9.
    for (u32 v = 0; v < kVertices; ++v)
        in[v * 64 + 8] = v % 2 ? -0.3f : 2.99f;
    // The values lie above, below and inside [0, 1], so one constant shows both clamps and an
    // untouched value.
    float big[4] = {3.0f, -2.0f, 0.5f, 7.0f};
    std::vector<u32> t = {0xFFFE0101};
    // DEF c12 overrides the constant the device holds.
    t.push_back(81);
    t.push_back(Dst(C, 12));
    // DEF carries its four floats as raw bit patterns, one token each, hence the copy through an
    // integer.
    for (float f : big) {
        u32 bits;
        memcpy(&bits, &f, 4);
        t.push_back(bits);
    }
    Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
    Dcl(&t, 2, GFX_DECLUSAGE_NORMAL);
    t.insert(t.end(), {1, Dst(A, 0, 1), Src(V, 2, 0x00)});
    // Vertex 0 reads c[2 + 10], the DEF value. Vertex 1 reads c[-1 + 10] = c9; cutting -0.3 off
    // towards 0 would read c10 instead.
    t.insert(t.end(), {1, Dst(OT, 0), Src(C, 10, 0xE4, false, true)});
    t.insert(t.end(), {1, Dst(OD, 0), Src(C, 12)});                 // clamped to [0, 1]
    t.insert(t.end(), {1, Dst(OD, 1, 0x3), Src(C, 12, 0xE4, true)});  // z, w left at 0
    t.insert(t.end(), {1, Dst(RAST, 0), Src(V, 0)});
    t.insert(t.end(), {1, Dst(RAST, 1, 1), Src(C, 12, 0xFF)});       // oFog 7 clamps to 1
    t.push_back(0x0000FFFF);
    std::vector<float> gl;
    std::string error;
    ASSERT_TRUE(RunGl(t, in, data.constants, &gl, &error)) << error;
    // Two vertices are enough, since v2.x alternates between two values.
    for (u32 v = 0; v < 2; ++v) {
        const float *o = &gl[v * kPerVertex];
        const float *want = v ? data.constants[9] : big;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(o[12 + k], want[k]) << "vertex " << v << " oT0." << "xyzw"[k];
        EXPECT_EQ(o[4], 1.0f);
        EXPECT_EQ(o[5], 0.0f);
        EXPECT_EQ(o[6], 0.5f);
        EXPECT_EQ(o[7], 1.0f);
        EXPECT_EQ(o[8], 0.0f);   // -3 clamps to 0
        EXPECT_EQ(o[9], 1.0f);   // 2 clamps to 1
        EXPECT_EQ(o[10], 0.0f);
        EXPECT_EQ(o[11], 0.0f);
        EXPECT_EQ(o[44], 1.0f);
        // Texture outputs never written are (0, 0, 0, 1).
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(o[16 + k], k == 3 ? 1.0f : 0.0f);
    }
}

TEST_F(GfxGlVs, RelativeReadsOutsideTheArrayAreZeroAndSpecialValuesHold) {
    Data data(3);
    // Indices -20 and 300 with base 0 fall below c0 and above c255. Only RunGl is used here,
    // because the interpreter clamps such an index and would not give the expected zeros.
    for (u32 v = 0; v < kVertices; ++v) {
        float *r = &data.inputs[v * 64];
        r[8] = v % 2 ? 300.0f : -20.0f;  // v2.x: a0 past either end
        r[12] = 0.0f;                    // v3.x: RCP and RSQ of 0
    }
    std::vector<u32> t = {0xFFFE0101};
    Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
    Dcl(&t, 2, GFX_DECLUSAGE_NORMAL);
    Dcl(&t, 3, GFX_DECLUSAGE_TANGENT);
    t.insert(t.end(), {1, Dst(A, 0, 1), Src(V, 2, 0x00)});
    t.insert(t.end(), {1, Dst(OT, 0), Src(C, 0, 0xE4, false, true)});
    // RCP goes to oT1.x and RSQ to oT1.y, found at floats 16 and 17 of the capture. Both take the
    // positive 0 in v3.x and must give positive infinity.
    t.insert(t.end(), {6, Dst(OT, 1, 1), Src(V, 3, 0x00)});
    t.insert(t.end(), {7, Dst(OT, 1, 2), Src(V, 3, 0x00)});
    t.insert(t.end(), {1, Dst(RAST, 0), Src(V, 0)});
    t.push_back(0x0000FFFF);
    std::vector<float> gl;
    std::string error;
    ASSERT_TRUE(RunGl(t, data.inputs, data.constants, &gl, &error)) << error;
    for (u32 v = 0; v < 2; ++v) {
        const float *o = &gl[v * kPerVertex];
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(o[12 + k], 0.0f) << "vertex " << v;
        EXPECT_TRUE(isinf(o[16]) && o[16] > 0);
        EXPECT_TRUE(isinf(o[17]) && o[17] > 0);
    }
}

TEST_F(GfxGlVs, GeneratedProgramsRunAsTheInterpreterRunsThem) {
    // Input for one generated program: key and fvf go to the generator as they are, and words is
    // passed as a count and a pointer.
    struct Case {
        u32 key, fvf;
        std::vector<u32> words;
    } cases[] = {
        {0x1 | 0x80 | 0x100, 0x112, {0}},                        // one light, diffuse, no fog
        {0x3 | (2 << 3) | 0x100 | 0x200, 0x112, {0, 1}},          // dual lighting, point lights
        {0x1 | 0x100 | 0x400 | 0x800 | 0x1000, 0x112, {0}},      // N.E, wrapped, halved
        {0x100 | 0x40, 0x152, {0}},                               // vertex colour, haze
        {0x2 | 0x100, 0x8006 | 0x10 | 0x100, {0}},               // grouped: bones
        {0x1 | 0x100 | 0x80, 0x40000 | 0x8006 | 0x200, {0, 1}},  // tangent frame
    };
    // The loop below replaces v1 with (v % 60) / 255, small fractions like those a normalized byte
    // gives; vertex 59 gets 59 / 255.
    Data data(4);
    // Group indices within the bones the programs address.
    for (u32 v = 0; v < kVertices; ++v)
        for (int k = 0; k < 4; ++k)
            data.inputs[v * 64 + 4 + k] = (float)(v % 60) / 255.0f;
    for (const Case &c : cases) {
        // The constant map is filled but not read. The constants stay random, so the test shows
        // that both sides agree on a program, not that its lighting looks right.
        std::vector<u32> tokens;
        DxConstantMap map;
        ASSERT_TRUE(Dx9ShaderGenerate(&tokens, &map, c.key, c.fvf, (unsigned)c.words.size(),
                                      c.words.data(), 67));
        char what[64];
        snprintf(what, sizeof(what), "key 0x%X format 0x%X", c.key, c.fvf);
        Compare(tokens, data.inputs, data.constants, ~0u, what);
    }
}

TEST_F(GfxGlVs, StreamsPastTheLimitsOrUnknownAreRefused) {
    // Builds slots moves that cycle through temps registers, an optional instruction with opcode
    // extra, and a final move to the position. That last move takes a slot too, so program(12,
    // 127, 0) has 128 and program(12, 128, 0) has 129. A register count is reached only if slots
    // is at least temps.
    auto program = [](u32 temps, u32 slots, u32 extra) {
        std::vector<u32> t = {0xFFFE0101};
        Dcl(&t, 0, GFX_DECLUSAGE_POSITION);
        for (u32 i = 0; i < slots; ++i)
            t.insert(t.end(), {1, Dst(R, i % temps), Src(V, 0)});
        if (extra)
            t.insert(t.end(), {extra, Dst(R, 0), Src(V, 0)});
        t.insert(t.end(), {1, Dst(RAST, 0), Src(R, 0)});
        t.push_back(0x0000FFFF);
        return t;
    };
    struct Case {
        const char *what;
        std::vector<u32> tokens;
        bool accepted;
    } cases[] = {
        {"12 temporaries, 128 slots", program(12, 127, 0), true},
        {"13 temporaries", program(13, 20, 0), false},
        {"129 slots", program(12, 128, 0), false},
        {"unknown opcode", program(4, 4, 15), false},
        {"no end token", {}, false},
        {"pixel program version", {0xFFFF0101, 0x0000FFFF}, false},
        {"oPts", {0xFFFE0101, 1, Dst(RAST, 2, 1), Src(V, 0), 0x0000FFFF}, false},
        {"constant past 255", {0xFFFE0101, 1, Dst(RAST, 0), Src(C, 256), 0x0000FFFF}, false},
        {"one constant defined twice",
         {0xFFFE0101, 81, Dst(C, 3), 0, 0, 0, 0, 81, Dst(C, 3), 0, 0, 0, 0, 0x0000FFFF},
         false},
        {"operand past the last token", {0xFFFE0101, 1, Dst(R, 0)}, false},
    };
    // Declarations take no slots: only the token bound ends this one.
    cases[4].tokens = {0xFFFE0101};
    // The row is addressed by its index, so "no end token" has to remain the fifth entry of the
    // table.
    for (int i = 0; i < 1700; ++i)
        Dcl(&cases[4].tokens, 0, GFX_DECLUSAGE_POSITION);
    for (const Case &c : cases) {
        IGfxVertexShader *shader = nullptr;
        // The streams go through the device, so this checks that a refusal already comes at
        // creation, with an error code and no shader object.
        u32 r = m_device->CreateVertexShader(c.tokens.data(), (u32)c.tokens.size(), &shader);
        EXPECT_EQ(r, c.accepted ? (u32)GFX_OK : (u32)GFX_ERR_INVALIDCALL) << c.what;
        EXPECT_EQ(shader != nullptr, c.accepted) << c.what;
        if (shader)
            shader->Release();
    }
}

}  // namespace
