// Vertex programs to GLSL. Each instruction becomes a block that reads its sources into
// temporaries, computes a vec4 and writes the destination's mask. Every value is `precise`, so
// GL fuses nothing and the results are those of the instruction rules, rounding step by step.
#include <algorithm>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "Platform/Gfx/Gl/GfxGlShader.h"

namespace {

// These are the values found in the low 16 bits of an instruction token, so they cannot be
// renumbered. Matrix() also relies on OP_M4x4 to OP_M3x2 being consecutive.
enum : u32 {
    OP_MOV = 1, OP_ADD = 2, OP_SUB = 3, OP_MAD = 4, OP_MUL = 5, OP_RCP = 6, OP_RSQ = 7,
    OP_DP3 = 8, OP_DP4 = 9, OP_MIN = 10, OP_MAX = 11, OP_SLT = 12, OP_SGE = 13, OP_FRC = 19,
    OP_M4x4 = 20, OP_M4x3 = 21, OP_M3x4 = 22, OP_M3x3 = 23, OP_M3x2 = 24, OP_DCL = 31,
    OP_EXPP = 78, OP_DEF = 81, OP_END = 0xFFFF,
};
// Source() accepts only temporaries, inputs and constants; Dest() accepts temporaries, the address
// register and the three output types.
enum : u32 { REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_RASTOUT = 4,
             REG_ATTROUT = 5, REG_TEXOUT = 6 };

// Bit 31 is masked off. For 0x90E40001 the top digit 9 & 7 gives type 1, an input, and RegNum
// gives 1, so the token names v1.
u32 RegType(u32 t) { return (t >> 28) & 7; }
u32 RegNum(u32 t) { return t & 0x7FF; }

const char kComp[] = "xyzw";

// Makes one pass over the tokens, gathering main's body in m_code and noting which registers are
// touched, then Assemble() puts the declarations in front. The gathered state is never reset, so
// an object serves one Run().
class CTranslator {
public:
    // The count is capped here, so a program whose end token lies past GL_VS_MAX_TOKENS fails with
    // "no end token".
    CTranslator(const u32 *tokens, size_t count, std::string *error)
        : m_tokens(tokens), m_count(std::min<size_t>(count, GL_VS_MAX_TOKENS)), m_error(error) {}

    // Writes to out only after the whole program has been accepted; on failure out is untouched
    // and the reason goes through Fail().
    bool Run(GlVsProgram *out) {
        if (!m_tokens || !m_count || (m_tokens[0] & 0xFFFF0000) != 0xFFFE0000 || (m_tokens[0] & 0xFFFF) > 0x101)
            return Fail("not a version 1.x vertex program");
        // -1 marks an input with no DCL; location 0 is a real one, so zero could not serve.
        for (int &l : m_inputLoc)
            l = -1;
        size_t i = 1;
        for (;;) {
            if (i >= m_count)
                return Fail("no end token");
            u32 op = m_tokens[i++];
            if ((op & 0xFFFF) == OP_END)
                break;
            // The end test above looks at the low half alone, but any other instruction must have
            // a clear high half. A token carrying a length or flags there is refused instead of
            // being skipped.
            if (op & 0xFFFF0000)
                return Fail(Fmt("unsupported instruction token 0x%08X", op));
            if (!Instruction(op, &i))
                return false;
        }
        out->slots = m_slots;
        // Assembly has to wait for the last instruction: the temporaries, inputs and vy_rc() to
        // declare are known only then, and GLSL wants them declared before use.
        out->source = Assemble();
        return true;
    }

private:
    // Text past 255 characters is cut, which is why operand strings of open length are appended
    // with + instead of being passed through here.
    static std::string Fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2))) {
        char buf[256];
        va_list args;
        va_start(args, fmt);
        vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        return buf;
    }
    // Returns false so that callers can write `return Fail(...)`. A null m_error drops the
    // message.
    bool Fail(const std::string &why) {
        if (m_error)
            *m_error = why;
        return false;
    }
    // Every operand read goes through here, so an instruction cut short by the end of the tokens
    // fails instead of reading beyond them.
    bool Next(size_t *i, u32 *token) {
        if (*i >= m_count)
            return Fail("no end token");
        *token = m_tokens[(*i)++];
        return true;
    }

    // The number of source tokens after the destination, or -1 for an opcode that is not
    // translated. DCL and DEF are dealt with before this is asked.
    static int Sources(u32 op) {
        switch (op) {
            case OP_MOV: case OP_RCP: case OP_RSQ: case OP_FRC: case OP_EXPP: return 1;
            case OP_ADD: case OP_SUB: case OP_MUL: case OP_DP3: case OP_DP4: case OP_MIN:
            case OP_MAX: case OP_SLT: case OP_SGE: case OP_M4x4: case OP_M4x3: case OP_M3x4:
            case OP_M3x3: case OP_M3x2: return 2;
            case OP_MAD: return 3;
            default: return -1;
        }
    }
    static bool Matrix(u32 op) { return op >= OP_M4x4 && op <= OP_M3x2; }
    // In the names the first digit is the width of the product and the second the number of rows:
    // M4x3 is three four-component products, M3x4 four three-component ones.
    static int Rows(u32 op) { return op == OP_M4x4 || op == OP_M3x4 ? 4 : op == OP_M3x2 ? 2 : 3; }
    // What an instruction costs against GL_VS_MAX_SLOTS: a matrix form costs one slot per row, so
    // M4x4 counts 4, and FRC counts 3.
    static u32 Slots(u32 op) {
        return Matrix(op) ? (u32)Rows(op) : op == OP_FRC ? 3 : 1;
    }

    // On entry *i is just past the opcode; on success it is past the last operand. DCL and DEF
    // return early: they add declarations, cost no slots and emit no code into main.
    bool Instruction(u32 op, size_t *i) {
        if (op == OP_DCL) {
            u32 usage, dst;
            if (!Next(i, &usage) || !Next(i, &dst))
                return false;
            if (RegType(dst) != REG_INPUT || RegNum(dst) >= 16)
                return Fail("DCL of a register that is not an input");
            // The usage is in bits 0-4 and its index in bits 16-19.
            int loc = GlAttribLocation(usage & 0x1F, (usage >> 16) & 0xF);
            if (loc < 0)
                return Fail(Fmt("unsupported input usage %u index %u", usage & 0x1F,
                                (usage >> 16) & 0xF));
            // Two registers on one location would alias in GLSL. Position and transformed position
            // share location 0, so they clash too; declaring the same register again does not.
            for (int k = 0; k < 16; ++k)
                if (m_inputLoc[k] == loc && k != (int)RegNum(dst))
                    return Fail("two inputs of one usage");
            m_inputLoc[RegNum(dst)] = loc;
            return true;
        }
        if (op == OP_DEF) {
            u32 dst, bits[4];
            if (!Next(i, &dst))
                return false;
            for (u32 &b : bits)
                if (!Next(i, &b))
                    return false;
            if (RegType(dst) != REG_CONST || RegNum(dst) >= GL_VS_MAX_CONSTS)
                return Fail("DEF of a register that is not a constant");
            u32 n = RegNum(dst);
            // A second DEF would emit vy_dN twice, which GLSL rejects as a redefinition.
            if (m_defined[n])
                return Fail(Fmt("c%u defined twice", n));
            // Source() looks at this flag as it translates, so a direct read names vy_dN only when
            // the DEF comes before it. vy_rc() is built at the end and sees every DEF.
            m_defined[n] = true;
            float f[4];
            memcpy(f, bits, sizeof(f));
            m_defs += Fmt("const vec4 vy_d%u = vec4(%s, %s, %s, %s);\n", n, Lit(f[0]).c_str(),
                          Lit(f[1]).c_str(), Lit(f[2]).c_str(), Lit(f[3]).c_str());
            return true;
        }
        int sources = Sources(op);
        if (sources < 0)
            return Fail(Fmt("unsupported opcode %u", op));
        m_slots += Slots(op);
        if (m_slots > GL_VS_MAX_SLOTS)
            return Fail(Fmt("more than %u instruction slots", GL_VS_MAX_SLOTS));
        // All operand tokens are fetched before any is translated; the destination comes first in
        // the stream.
        u32 dst, src[3] = {};
        if (!Next(i, &dst))
            return false;
        for (int k = 0; k < sources; ++k)
            if (!Next(i, &src[k]))
                return false;
        // The braces give each instruction its own scope, so the names s0, m0 and t can be reused.
        // Since sources are copied first, a destination may also be a source, as in `mul r0, r0,
        // r1`.
        std::string body = "    {\n";
        const bool matrix = Matrix(op);
        for (int k = 0; k < sources; ++k) {
            // The second operand of a matrix form is only the first of several row registers; the
            // default case below reads them one by one.
            if (matrix && k == 1)
                break;
            std::string e;
            if (!Source(src[k], 0, &e))
                return false;
            body += Fmt("        precise vec4 s%d = ", k) + e + ";\n";
        }
        std::string value;
        switch (op) {
            case OP_MOV: value = "s0"; break;
            case OP_ADD: value = "s0 + s1"; break;
            case OP_SUB: value = "s0 - s1"; break;
            case OP_MAD: value = "s0 * s1 + s2"; break;
            case OP_MUL: value = "s0 * s1"; break;
            case OP_RCP:
            case OP_RSQ:
            case OP_EXPP: {
                // One component: the replicated one, else w.
                u32 swz = (src[0] >> 16) & 0xFF;
                // s0 is already swizzled here. With .y (0x55) it holds yyyy, so its x is the
                // wanted component; with no swizzle (0xE4) the w of the register is used.
                bool replicate = ((swz & 3) == ((swz >> 2) & 3) && (swz & 3) == ((swz >> 4) & 3) &&
                                  (swz & 3) == ((swz >> 6) & 3));
                char c = replicate ? 'x' : 'w';
                // vy_expp() returns a full vec4, while the other two return one float that has to
                // be spread over four components.
                if (op == OP_EXPP)
                    value = Fmt("vy_expp(s0.%c)", c);
                else
                    value = Fmt("vec4(%s(s0.%c))", op == OP_RCP ? "vy_rcp" : "vy_rsq", c);
                break;
            }
            case OP_DP3: value = "vec4(s0.x * s1.x + s0.y * s1.y + s0.z * s1.z)"; break;
            case OP_DP4:
                value = "vec4(s0.x * s1.x + s0.y * s1.y + s0.z * s1.z + s0.w * s1.w)";
                break;
            // mix() with a bool vector selects per component without arithmetic: s0 where the test
            // holds, else s1. On a tie MIN takes s1 and MAX takes s0, which shows only for 0.0
            // against -0.0.
            case OP_MIN: value = "mix(s1, s0, lessThan(s0, s1))"; break;
            case OP_MAX: value = "mix(s1, s0, greaterThanEqual(s0, s1))"; break;
            // Converting a bool vector gives 1.0 for true and 0.0 for false.
            case OP_SLT: value = "vec4(lessThan(s0, s1))"; break;
            case OP_SGE: value = "vec4(greaterThanEqual(s0, s1))"; break;
            // The result counts up from the floor for negatives too: -0.25 gives -0.25 - (-1) =
            // 0.75.
            case OP_FRC: value = "s0 - floor(s0)"; break;
            default: {  // the matrix forms: one product per row register
                int rows = Rows(op), width = op == OP_M4x4 || op == OP_M4x3 ? 4 : 3;
                // Components without a row stay 0.0, so M3x2 yields (row 0, row 1, 0, 0); the
                // write mask decides whether those zeros land.
                std::string parts[4] = {"0.0", "0.0", "0.0", "0.0"};
                for (int row = 0; row < rows; ++row) {
                    std::string e;
                    // The row is added to the register number, so a matrix at c4 with four rows
                    // reads c4 to c7. The operand's swizzle and negation apply to each row.
                    if (!Source(src[1], row, &e))
                        return false;
                    body += Fmt("        precise vec4 m%d = ", row) + e + ";\n";
                    std::string sum;
                    for (int k = 0; k < width; ++k)
                        sum += Fmt("%ss0.%c * m%d.%c", k ? " + " : "", kComp[k], row, kComp[k]);
                    parts[row] = sum;
                }
                value = "vec4(" + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + parts[3] + ")";
                break;
            }
        }
        body += "        precise vec4 t = " + value + ";\n";
        std::string write;
        if (!Dest(dst, &write))
            return false;
        body += write + "    }\n";
        m_code += body;
        return true;
    }

    // Marks the temporary for declaration in Assemble(), whether it is read or written. One that
    // is read before any write therefore exists and holds zeros.
    bool Temp(u32 n, std::string *reg) {
        if (n >= GL_VS_MAX_TEMPS)
            return Fail(Fmt("temporary r%u past the %u the version has", n, GL_VS_MAX_TEMPS));
        m_temps |= 1u << n;
        *reg = Fmt("r%u", n);
        return true;
    }

    // A source register read with its swizzle and negation; row is added to the register number
    // (the rows of a matrix).
    bool Source(u32 token, int row, std::string *out) {
        u32 type = RegType(token), n = RegNum(token) + row;
        // Bits 25-27 hold the modifiers other than plain negation, which is bit 24 and is handled
        // below.
        if (token & 0x0E000000)
            return Fail(Fmt("unsupported source modifier in 0x%08X", token));
        std::string reg;
        switch (type) {
            case REG_TEMP:
                if (!Temp(n, &reg))
                    return false;
                break;
            case REG_INPUT:
                if (n >= 16)
                    return Fail(Fmt("input v%u", n));
                m_inputsRead |= 1u << n;
                reg = Fmt("vy_v%u", n);
                break;
            case REG_CONST:
                // Bit 13 asks for indexing by a0. The final index is known only when the shader
                // runs, so the range check is left to vy_rc() and the flag makes Assemble() emit
                // it.
                if (token & 0x2000) {
                    m_relative = true;
                    reg = Fmt("vy_rc(a0 + %u)", n);
                } else {
                    if (n >= GL_VS_MAX_CONSTS)
                        return Fail(Fmt("constant c%u past the %u the version has", n,
                                        GL_VS_MAX_CONSTS));
                    reg = m_defined[n] ? Fmt("vy_d%u", n) : Fmt("vy_c[%u]", n);
                }
                break;
            default:
                return Fail(Fmt("unsupported source register type %u", type));
        }
        if (type != REG_CONST && (token & 0x2000))
            return Fail("relative addressing of a register that is not a constant");
        u32 swz = (token >> 16) & 0xFF;
        // Two bits per component, lowest first: 0xE4 is xyzw and needs no suffix, while 0x1B gives
        // .wzyx.
        if (swz != 0xE4)
            reg += Fmt(".%c%c%c%c", kComp[swz & 3], kComp[(swz >> 2) & 3], kComp[(swz >> 4) & 3],
                       kComp[(swz >> 6) & 3]);
        if ((token >> 24) & 1)
            reg = "(-" + reg + ")";
        *out = reg;
        return true;
    }

    // Produces the assignment from t for the masked components. Mask bits 16-19 stand for x to w,
    // so a mask of 5 on r0 gives `r0.xz = t.xz;`.
    bool Dest(u32 token, std::string *out) {
        u32 type = RegType(token), n = RegNum(token), mask = (token >> 16) & 0xF;
        // Refuses the result modifiers and shift in bits 20-27 and a relative destination in bit
        // 13.
        if (token & 0x0FF02000)
            return Fail(Fmt("unsupported destination modifier in 0x%08X", token));
        std::string reg;
        switch (type) {
            case REG_TEMP:
                if (!Temp(n, &reg))
                    return false;
                break;
            case REG_ADDR:
                if (n != 0 || mask != 1)
                    return Fail("the address register takes a0.x only");
                *out = "        a0 = int(floor(t.x));\n";
                return true;
            case REG_RASTOUT:
                if (n > 1)
                    return Fail(Fmt("unsupported output o%u", n));
                reg = n ? "oFog" : "oPos";
                break;
            case REG_ATTROUT:
                if (n > 1)
                    return Fail(Fmt("colour output oD%u", n));
                reg = Fmt("oD%u", n);
                break;
            case REG_TEXOUT:
                if (n > 7)
                    return Fail(Fmt("texture output oT%u", n));
                reg = Fmt("oT[%u]", n);
                break;
            default:
                return Fail(Fmt("unsupported destination register type %u", type));
        }
        if (!mask)
            return Fail("empty write mask");
        std::string swz;
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k))
                swz += kComp[k];
        *out = "        " + reg + "." + swz + " = t." + swz + ";\n";
        return true;
    }

    // Nine significant digits bring back the same float. Infinities and NaN have no GLSL literal
    // and go by bit pattern, and every NaN becomes the same one. A bare integer gains ".0": 1
    // prints as "1" and becomes "1.0".
    static std::string Lit(float f) {
        if (isnan(f))
            return "uintBitsToFloat(0x7FC00000u)";
        if (isinf(f))
            return f > 0 ? "uintBitsToFloat(0x7F800000u)" : "uintBitsToFloat(0xFF800000u)";
        char buf[48];
        snprintf(buf, sizeof(buf), "%.9g", f);
        std::string s = buf;
        if (s.find_first_of(".e") == std::string::npos)
            s += ".0";
        return s;
    }

    std::string Assemble() {
        std::string s = "#version 450\n"
                        "layout(std140, binding = 0) uniform VyVsConst { vec4 vy_c[256]; };\n";
        s += GlStateBlockSource();
        for (int k = 0; k < 16; ++k) {
            if (m_inputLoc[k] < 0 && !(m_inputsRead & (1u << k)))
                continue;
            // An input that is read without a DCL falls back to the location equal to its register
            // number, so an undeclared v3 uses location 3.
            int loc = m_inputLoc[k] >= 0 ? m_inputLoc[k] : k;
            s += Fmt("layout(location = %d) in vec4 vy_v%d;\n", loc, k);
        }
        s += "out vec4 vy_oD0;\nout vec4 vy_oD1;\nout vec4 vy_oT[8];\nout float vy_oFog;\n"
             "out float gl_ClipDistance[8];\n";
        s += m_defs;
        // Zero is tested first because GLSL leaves division by zero undefined; -0.0 compares equal
        // to 0.0, so it gives plus infinity as well. For vy_expp(), 2.5 gives (4, 0.5, about
        // 5.657, 1).
        s += "float vy_rcp(float x) {\n"
             "    return x == 1.0 ? 1.0 : x == 0.0 ? uintBitsToFloat(0x7F800000u) : 1.0 / x;\n"
             "}\n"
             "float vy_rsq(float x) {\n"
             "    x = abs(x);\n"
             "    return x == 1.0 ? 1.0 : x == 0.0 ? uintBitsToFloat(0x7F800000u)\n"
             "                                     : 1.0 / sqrt(x);\n"
             "}\n"
             "vec4 vy_expp(float x) {\n"
             "    float f = floor(x);\n"
             "    return vec4(exp2(f), x - f, exp2(x), 1.0);\n"
             "}\n";
        if (m_relative) {
            // Reads outside the array give 0; registers the program defines give its values.
            s += "vec4 vy_rc(int i) {\n"
                 "    if (i < 0 || i >= 256) return vec4(0.0);\n";
            // Each DEF becomes an explicit test, since vy_dN is not part of the uniform array: a
            // DEF of c3 adds `if (i == 3) return vy_d3;`.
            for (u32 n = 0; n < GL_VS_MAX_CONSTS; ++n)
                if (m_defined[n])
                    s += Fmt("    if (i == %u) return vy_d%u;\n", n, n);
            s += "    return vy_c[i];\n}\n";
        }
        s += "void main() {\n";
        for (u32 n = 0; n < GL_VS_MAX_TEMPS; ++n)
            if (m_temps & (1u << n))
                s += Fmt("    precise vec4 r%u = vec4(0.0);\n", n);
        // Outputs start from defaults, so components the program never writes still have a value.
        // oFog is a vec4 so that any write mask compiles, though only its x is passed on.
        s += "    int a0 = 0;\n"
             "    precise vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n"
             "    precise vec4 oFog = vec4(1.0);\n"
             "    precise vec4 oD0 = vec4(1.0);\n"
             "    precise vec4 oD1 = vec4(0.0);\n"
             "    precise vec4 oT[8];\n"
             "    for (int i = 0; i < 8; ++i) oT[i] = vec4(0.0, 0.0, 0.0, 1.0);\n";
        s += m_code;
        // The position offset is multiplied by w so that it survives the perspective divide
        // unchanged: (x + w * a) / w = x / w + a. Clip distances use oPos without the offset, and
        // 1.0 keeps a disabled plane from clipping.
        s += "    vy_oD0 = clamp(oD0, 0.0, 1.0);\n"
             "    vy_oD1 = clamp(oD1, 0.0, 1.0);\n"
             "    vy_oT = oT;\n"
             "    vy_oFog = clamp(oFog.x, 0.0, 1.0);\n"
             "    gl_Position = vec4(oPos.xy + oPos.w * vy_posAdjust.xy, oPos.zw);\n"
             "    for (int i = 0; i < 8; ++i)\n"
             "        gl_ClipDistance[i] = vy_clipOn(i) ? dot(oPos, vy_clipPlanes[i]) : 1.0;\n"
             "}\n";
        return s;
    }

private:
    // Borrowed, not copied: the tokens must stay alive until Run() returns.
    const u32 *m_tokens;
    size_t m_count;  // tokens that may be read
    std::string *m_error;
    // m_code is the body of main; m_defs holds the global constants.
    std::string m_code, m_defs;
    // Indexed by input register, holding the attribute location. Run() fills it, not the
    // constructor.
    int m_inputLoc[16];
    bool m_defined[GL_VS_MAX_CONSTS] = {};
    // Bit n of the two masks stands for vN and rN.
    u32 m_inputsRead = 0, m_temps = 0, m_slots = 0;
    bool m_relative = false;
};

}  // namespace

// Shared by both kinds of vertex shader built here. Under std140 the order and types fix the
// offsets, so the buffer at binding 1 must match: vy_bump at byte 80, vy_ffMatrix at 208,
// vy_clipPlanes at 400, vy_clipEnable at 656, 672 bytes in all. vy_clipEnable.x is a bit mask
// stored as a number: 5.0 enables planes 0 and 2.
std::string GlStateBlockSource() {
    return "layout(std140, binding = 1) uniform VyState {\n"
           "    vec4 vy_posAdjust;\n"
           "    vec4 vy_viewport;\n"
           "    vec4 vy_tfactor;\n"
           "    vec4 vy_fogColor;\n"
           "    vec4 vy_alphaRef;\n"
           "    vec4 vy_bump[8];\n"
           "    mat4 vy_ffMatrix;\n"
           "    vec4 vy_bumpLum[8];\n"
           "    vec4 vy_clipPlanes[8];\n"
           "    vec4 vy_clipPlanesObj[8];\n"
           "    vec4 vy_clipEnable;\n"
           "};\n"
           // Planes that are not enabled never clip, whatever a driver does with the distances.
           "bool vy_clipOn(int i) { return ((int(vy_clipEnable.x) >> i) & 1) != 0; }\n";
}

// Gives each usage and index pair a fixed location from 0 to 15, or -1 when there is none: colour
// 1 is 6 and texture coordinate 3 is 10. GlVsFixedFunction() writes 0, 5, 6 and 7 + i out by hand,
// so the two must change together.
int GlAttribLocation(u32 usage, u32 index) {
    switch (usage) {
        case GFX_DECLUSAGE_POSITION:
        case GFX_DECLUSAGE_POSITIONT: return index == 0 ? 0 : -1;
        case GFX_DECLUSAGE_BLENDINDICES: return index == 0 ? 1 : -1;
        case GFX_DECLUSAGE_NORMAL: return index == 0 ? 2 : -1;
        case GFX_DECLUSAGE_TANGENT: return index == 0 ? 3 : -1;
        case GFX_DECLUSAGE_BINORMAL: return index == 0 ? 4 : -1;
        case GFX_DECLUSAGE_COLOR: return index < 2 ? 5 + (int)index : -1;
        case GFX_DECLUSAGE_TEXCOORD: return index < 8 ? 7 + (int)index : -1;
        case GFX_DECLUSAGE_BLENDWEIGHT: return index == 0 ? 15 : -1;
        default: return -1;
    }
}

bool GlVsTranslate(const u32 *tokens, size_t count, GlVsProgram *out, std::string *error) {
    CTranslator t(tokens, count, error);
    return t.Run(out);
}

// Bit n of attribMask says that location n is supplied. Missing colours and texture coordinates
// get the same defaults as a vertex program's unwritten outputs; the position is always declared.
std::string GlVsFixedFunction(bool positionT, u32 attribMask) {
    std::string s = "#version 450\n";
    s += GlStateBlockSource();
    s += "layout(location = 0) in vec4 vy_pos;\n";
    if (attribMask & (1u << 5))
        s += "layout(location = 5) in vec4 vy_col0;\n";
    if (attribMask & (1u << 6))
        s += "layout(location = 6) in vec4 vy_col1;\n";
    for (int i = 0; i < 8; ++i)
        if (attribMask & (1u << (7 + i)))
            s += "layout(location = " + std::to_string(7 + i) + ") in vec4 vy_tex" +
                 std::to_string(i) + ";\n";
    s += "out vec4 vy_oD0;\nout vec4 vy_oD1;\nout vec4 vy_oT[8];\nout float vy_oFog;\n"
         "out float gl_ClipDistance[8];\n"
         "void main() {\n";
    // With a viewport 640 wide at 0, x = 320 gives 2 * 320 / 640 - 1 = 0; y is flipped, so the top
    // edge becomes +1. Multiplying everything by w cancels the later divide.
    if (positionT) {
        // Screen pixels, pixel centres on integers, and w = 1 / rhw for perspective; the pixel
        // centre offset is the one vertex programs get.
        s += "    float w = 1.0 / vy_pos.w;\n"
             "    vec2 p = vy_pos.xy - vy_viewport.xy;\n"
             "    gl_Position = vec4(2.0 * p.x / vy_viewport.z - 1.0 + vy_posAdjust.x,\n"
             "                       1.0 - 2.0 * p.y / vy_viewport.w + vy_posAdjust.y, vy_pos.z, 1.0) * w;\n"
             "    for (int i = 0; i < 8; ++i) gl_ClipDistance[i] = 1.0;\n";
    } else {
        // The input's w is ignored and taken as 1. The planes are tested against the untransformed
        // position, hence the Obj set.
        s += "    vec4 p = vy_ffMatrix * vec4(vy_pos.xyz, 1.0);\n"
             "    gl_Position = vec4(p.xy + p.w * vy_posAdjust.xy, p.zw);\n"
             "    for (int i = 0; i < 8; ++i)\n"
             "        gl_ClipDistance[i] =\n"
             "            vy_clipOn(i) ? dot(vec4(vy_pos.xyz, 1.0), vy_clipPlanesObj[i]) : 1.0;\n";
    }
    s += (attribMask & (1u << 5)) ? "    vy_oD0 = vy_col0;\n" : "    vy_oD0 = vec4(1.0);\n";
    s += (attribMask & (1u << 6)) ? "    vy_oD1 = vy_col1;\n" : "    vy_oD1 = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i)
        s += "    vy_oT[" + std::to_string(i) + "] = " +
             ((attribMask & (1u << (7 + i))) ? "vy_tex" + std::to_string(i)
                                              : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) +
             ";\n";
    s += "    vy_oFog = 1.0;\n}\n";
    return s;
}
