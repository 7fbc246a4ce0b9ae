// Pixel programs of versions 1.1 to 1.4 to GLSL. Registers are vec4 variables; an instruction
// computes its value into a variable of its own and writes its destination's mask once the
// instruction it is co-issued with has read its sources. Values keep the range those versions
// guarantee: constants are read within [-1, 1], registers hold [-8, 8], r0 leaves within [0, 1].
// The alpha test and fog follow the program, as they follow the texture stages.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Platform/Gfx/Gl/GfxGlShader.h"

namespace {

// Opcodes as they stand in the low 16 bits of an instruction token. Run deals with the phase,
// comment and end values itself; the rest go to Instruction.
enum : u32 {
    OP_NOP = 0, OP_MOV = 1, OP_ADD = 2, OP_SUB = 3, OP_MAD = 4, OP_MUL = 5, OP_DP3 = 8,
    OP_DP4 = 9, OP_LRP = 18, OP_TEXCOORD = 64, OP_TEXKILL = 65, OP_TEX = 66, OP_TEXBEM = 67,
    OP_TEXBEML = 68, OP_TEXREG2AR = 69, OP_TEXREG2GB = 70, OP_TEXM3x2PAD = 71,
    OP_TEXM3x2TEX = 72, OP_TEXM3x3PAD = 73, OP_TEXM3x3TEX = 74, OP_TEXM3x3SPEC = 76,
    OP_TEXM3x3VSPEC = 77, OP_CND = 80, OP_DEF = 81, OP_TEXREG2RGB = 82, OP_TEXDP3TEX = 83,
    OP_TEXDP3 = 85, OP_TEXM3x3 = 86, OP_CMP = 88, OP_BEM = 89, OP_PHASE = 0xFFFD,
    OP_COMMENT = 0xFFFE, OP_END = 0xFFFF,
};
enum : u32 { REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_TEXTURE = 3 };
// Values of the four-bit modifier field, bits 24 to 27, of a source token.
enum : u32 {
    MOD_NONE = 0, MOD_NEG = 1, MOD_BIAS = 2, MOD_BIASNEG = 3, MOD_SIGN = 4, MOD_SIGNNEG = 5,
    MOD_COMP = 6, MOD_X2 = 7, MOD_X2NEG = 8, MOD_DZ = 9, MOD_DW = 10,
};

const char kComp[] = "xyzw";

// The type is split over the token: bits 28 to 30 give its low three bits and bits 11 and 12 the
// upper two. For 0xB0E40001 the top digit B masked with 7 is 3, REG_TEXTURE, and RegNum gives 1.
u32 RegType(u32 t) {
    return ((t >> 28) & 7) | ((t >> 8) & 0x18);
}
u32 RegNum(u32 t) {
    return t & 0x7FF;
}

// Makes one pass over the tokens, collecting body text in m_code, constants in m_defs and used
// stages in m_samplers; Assemble then joins them. The state is not reset between runs, so an
// object serves for one program.
class CPsTranslator {
public:
    // Capping the count makes an overlong stream end in the same "no end token" failure as a
    // truncated one. The token pointer is kept, not the tokens, so the array must outlive the Run
    // call.
    CPsTranslator(const u32 *tokens, size_t count, const GlPsEnv &env, std::string *error)
        : m_tokens(tokens), m_count(std::min<size_t>(count, GL_PS_MAX_TOKENS)), m_env(env),
          m_error(error) {}

    bool Run(std::string *source) {
        if (!m_tokens || !m_count || (m_tokens[0] & 0xFFFF0000) != 0xFFFF0000 ||
            (m_tokens[0] & 0xFFFF) < 0x101 || (m_tokens[0] & 0xFFFF) > 0x104)
            return Fail("not a version 1.1 to 1.4 pixel program");
        // The low byte is the minor version, so 0xFFFF0104 gives 4 and with it six temporaries and
        // six texture registers instead of two and four.
        m_minor = m_tokens[0] & 0xFF;
        m_temps = m_minor == 4 ? 6 : 2;
        m_textures = m_minor == 4 ? 6 : 4;
        size_t i = 1;
        for (;;) {
            if (i >= m_count)
                return Fail("no end token");
            u32 op = m_tokens[i++];
            // The whole token is compared, so an end value with any upper bit set does not end the
            // program.
            if (op == OP_END)
                break;
            if ((op & 0xFFFF) == OP_COMMENT) {
                // Bits 16 to 30 hold the comment's length in tokens: 0x0002FFFE skips two more. A
                // length running past the stream is caught by the bounds check at the top of the
                // loop.
                i += (op >> 16) & 0x7FFF;
                continue;
            }
            if (op == OP_PHASE) {
                if (m_minor != 4 || m_phased)
                    return Fail("phase outside a version 1.4 program or twice");
                // The first phase's last writes have to land before the second phase reads them.
                // Temporaries keep their values across the phase, as they are plain GLSL
                // variables.
                Flush();
                m_phased = true;
                continue;
            }
            // Bit 30, the co-issue flag, is the one upper bit an instruction may carry here.
            if (op & 0xBFFF0000)
                return Fail(Fmt("unsupported instruction token 0x%08X", op));
            // An instruction that is not co-issued first lets the earlier writes land. A co-issued
            // one leaves them waiting, so in a pair where r0.xyz takes r1 and r1.w takes r0, both
            // read the old registers. A pair needs a first instruction that left a write waiting.
            const bool coissue = (op & 0x40000000) != 0;
            if (!coissue)
                Flush();
            else if (!m_pending.size())
                return Fail("co-issued instruction without a first one");
            if (!Instruction(op & 0xFFFF, &i))
                return false;
        }
        // The final instruction's write is still waiting here; without this the result in r0 could
        // be lost.
        Flush();
        *source = Assemble();
        return true;
    }

private:
    // Expressions nest sources: the text has no fixed bound.
    static std::string Fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2))) {
        // Formats twice: once to measure, once into a string of that size. The first pass uses up
        // its va_list, hence the copy. The terminating null falls on the string's own terminator,
        // and a formatting error gives an empty string.
        va_list args, again;
        va_start(args, fmt);
        va_copy(again, args);
        int n = vsnprintf(nullptr, 0, fmt, args);
        va_end(args);
        std::string s(n > 0 ? (size_t)n : 0, '\0');
        vsnprintf(s.data(), s.size() + 1, fmt, again);
        va_end(again);
        return s;
    }
    // Its constant false lets callers write return Fail(...). A null error pointer is accepted and
    // the reason dropped.
    bool Fail(const std::string &why) {
        if (m_error)
            *m_error = why;
        return false;
    }
    // Reads operand tokens under the same bound as the main loop, so an instruction cut off in the
    // middle fails instead of reading past the stream.
    bool Next(size_t *i, u32 *token) {
        if (*i >= m_count)
            return Fail("no end token");
        *token = m_tokens[(*i)++];
        return true;
    }
    // Moves the waiting writes into the body in the order their instructions were read.
    void Flush() {
        for (const std::string &w : m_pending)
            m_code += w;
        m_pending.clear();
    }

    // The number of source tokens after the destination, or -1 for an opcode that is not
    // arithmetic. Instruction relies on this to step over operands correctly, so a new opcode
    // needs an entry here as well as its expression.
    static int Sources(u32 op) {
        switch (op) {
            case OP_NOP: return 0;
            case OP_MOV: return 1;
            case OP_ADD: case OP_SUB: case OP_MUL: case OP_DP3: case OP_DP4: case OP_BEM: return 2;
            case OP_MAD: case OP_LRP: case OP_CND: case OP_CMP: return 3;
            default: return -1;
        }
    }

    // ---- Registers.
    bool Temp(u32 n, std::string *reg) {
        // The limit follows the version, which keeps generated names within the variables Assemble
        // declares.
        if (n >= m_temps)
            return Fail(Fmt("temporary r%u past the %u the version has", n, m_temps));
        *reg = Fmt("r%u", n);
        return true;
    }
    bool Texture(u32 n) {
        if (n >= m_textures)
            return Fail(Fmt("texture register t%u past the %u the version has", n, m_textures));
        return true;
    }
    // Stage n's texture coordinates.
    std::string Coord(u32 n) const { return Fmt("vy_oT[%u]", m_env.coordIndex[n] & 7); }

    // A source register with its swizzle and modifier. Version 1.4 reads t registers as the
    // texture coordinates; _dz and _dw divide x and y by z or w (texld and texcrd only).
    bool Source(u32 token, std::string *out, bool texSource = false) {
        // Bit 13 marks relative addressing, which has no translation here.
        if (token & 0x00002000)
            return Fail(Fmt("relative addressing in 0x%08X", token));
        u32 type = RegType(token), n = RegNum(token);
        std::string reg;
        switch (type) {
            case REG_TEMP:
                if (!Temp(n, &reg))
                    return false;
                break;
            case REG_INPUT:
                if (n > 1)
                    return Fail(Fmt("colour input v%u", n));
                reg = Fmt("vy_oD%u", n);
                break;
            case REG_CONST:
                if (n >= GL_PS_MAX_CONSTS)
                    return Fail(Fmt("constant c%u past the %u the version has", n,
                                    GL_PS_MAX_CONSTS));
                // A constant whose DEF has already been read becomes the shader constant vy_d,
                // clamped at its declaration; otherwise the uniform is clamped at each read.
                reg = m_defined[n] ? Fmt("vy_d%u", n) : Fmt("clamp(vy_pc[%u], -1.0, 1.0)", n);
                break;
            case REG_TEXTURE:
                if (!Texture(n))
                    return false;
                // In version 1.4 the name resolves to the interpolated coordinates, while earlier
                // versions read the variable an address instruction wrote.
                reg = m_minor == 4 ? Coord(n) : Fmt("t%u", n);
                break;
            default:
                return Fail(Fmt("unsupported source register type %u", type));
        }
        // Two bits per component, x lowest. 0xE4 is the identity xyzw and adds nothing to the
        // text, while 0xFF gives .wwww.
        u32 swz = (token >> 16) & 0xFF;
        if (swz != 0xE4)
            reg += Fmt(".%c%c%c%c", kComp[swz & 3], kComp[(swz >> 2) & 3], kComp[(swz >> 4) & 3],
                       kComp[(swz >> 6) & 3]);
        // The modifier acts on the swizzled value and brackets its result, so the text can be used
        // as an operand as it is. MOD_SIGN maps [0, 1] to [-1, 1]: 0.75 becomes 2 * (0.75 - 0.5) =
        // 0.5.
        u32 mod = (token >> 24) & 0xF;
        switch (mod) {
            case MOD_NONE: break;
            case MOD_NEG: reg = "(-" + reg + ")"; break;
            case MOD_BIAS: reg = "(" + reg + " - 0.5)"; break;
            case MOD_BIASNEG: reg = "(0.5 - " + reg + ")"; break;
            case MOD_SIGN: reg = "(2.0 * (" + reg + " - 0.5))"; break;
            case MOD_SIGNNEG: reg = "(-2.0 * (" + reg + " - 0.5))"; break;
            case MOD_COMP: reg = "(1.0 - " + reg + ")"; break;
            case MOD_X2:
            case MOD_X2NEG:
                if (m_minor != 4)
                    return Fail("_x2 source modifier before version 1.4");
                reg = (mod == MOD_X2 ? "(2.0 * " : "(-2.0 * ") + reg + ")";
                break;
            case MOD_DZ:
            case MOD_DW:
                if (!texSource)
                    return Fail("_dz or _dw outside texld and texcrd");
                // The divisor is taken after the swizzle, so _dw divides by whatever component the
                // swizzle put in w. A zero divisor leaves the coordinates undivided, see vy_div in
                // Assemble.
                reg = Fmt("vy_div(%s, %s.%c)", reg.c_str(), reg.c_str(), mod == MOD_DZ ? 'z' : 'w');
                break;
            default:
                return Fail(Fmt("unsupported source modifier %u", mod));
        }
        *out = reg;
        return true;
    }

    // The write of value (a vec4 variable) to a destination, with its shift, saturation, the
    // register range and its mask.
    bool Dest(u32 token, const std::string &value, bool textureOp) {
        u32 type = RegType(token), n = RegNum(token), mask = (token >> 16) & 0xF;
        // Bits 13, 22 and 23 are refused; saturation in bit 20 is handled below.
        if (token & 0x00C02000)
            return Fail(Fmt("unsupported destination modifier in 0x%08X", token));
        std::string reg;
        if (type == REG_TEMP) {
            if (!Temp(n, &reg))
                return false;
        } else if (type == REG_TEXTURE && m_minor < 4) {
            if (!Texture(n))
                return false;
            reg = Fmt("t%u", n);
        } else {
            return Fail(Fmt("unsupported destination register type %u", type));
        }
        // Without any component the generated assignment would have an empty swizzle, which is not
        // valid GLSL.
        if (!mask)
            return Fail("empty write mask");
        std::string v = value;
        // The shift is a four-bit two's complement exponent: 1 to 3 multiply by 2, 4 and 8, and
        // 15, 14 and 13 (-1, -2, -3) by 0.5, 0.25 and 0.125. Factors 8, 0.25 and 0.125 need
        // version 1.4, as does any shift on a texture instruction.
        u32 shift = (token >> 24) & 0xF;
        if (shift) {
            static const char *const kScale[16] = {nullptr, "2.0", "4.0", "8.0", nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, "0.125", "0.25", "0.5"};
            if (!kScale[shift] || (textureOp && m_minor < 4) ||
                ((shift == 3 || shift == 13 || shift == 14) && m_minor != 4))
                return Fail(Fmt("unsupported result shift %u", shift));
            v = Fmt("(%s * %s)", v.c_str(), kScale[shift]);
        }
        // Saturation follows the scale, so 0.75 with a shift of 1 becomes 1.5 and then 1.0. The
        // register range is applied last.
        if (token & 0x00100000)
            v = "clamp(" + v + ", 0.0, 1.0)";
        v = "clamp(" + v + ", -8.0, 8.0)";
        std::string swz;
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k))
                swz += kComp[k];
        // The same components are picked on both sides: a mask of 7 gives r0.xyz = (...).xyz. The
        // line waits in m_pending so that a co-issued instruction still sees the old register.
        m_pending.push_back("    " + reg + "." + swz + " = " + v + "." + swz + ";\n");
        return true;
    }

    // Sampling stage n at coordinates (a vec4 expression); projected divides x and y by w.
    std::string Sample(u32 n, const std::string &c, bool projected) {
        // Noting the stage here is what makes Assemble declare its sampler, so every lookup has to
        // be built through this method.
        m_samplers |= 1u << n;
        // A cube lookup uses the direction alone, so the projected flag has no effect on it.
        if (m_env.texType[n] == 2)
            return Fmt("texture(vy_s%u, (%s).xyz)", n, c.c_str());
        if (projected)
            return Fmt("texture(vy_s%u, vy_div(%s, (%s).w).xy)", n, c.c_str(), c.c_str());
        return Fmt("texture(vy_s%u, (%s).xy)", n, c.c_str());
    }

    // A fresh name per call, so values of co-issued instructions never collide.
    std::string Value() { return Fmt("q%u", m_values++); }

    // Translates one instruction and moves *i past its operands. DEF adds to the declarations,
    // texture opcodes go to TextureOp, and arithmetic follows below.
    bool Instruction(u32 op, size_t *i) {
        if (op == OP_DEF) {
            u32 dst, bits[4];
            if (!Next(i, &dst))
                return false;
            for (u32 &b : bits)
                if (!Next(i, &b))
                    return false;
            u32 n = RegNum(dst);
            if (RegType(dst) != REG_CONST || n >= GL_PS_MAX_CONSTS)
                return Fail("DEF of a register that is not a constant");
            // A second DEF would declare the same GLSL constant twice.
            if (m_defined[n])
                return Fail(Fmt("c%u defined twice", n));
            m_defined[n] = true;
            float f[4];
            // The tokens hold the bit patterns of the four floats, so they are copied and not
            // converted.
            memcpy(f, bits, sizeof(f));
            m_defs += Fmt("const vec4 vy_d%u = clamp(vec4(%s, %s, %s, %s), -1.0, 1.0);\n", n,
                          Lit(f[0]).c_str(), Lit(f[1]).c_str(), Lit(f[2]).c_str(),
                          Lit(f[3]).c_str());
            return true;
        }
        // The range of texture opcodes has gaps. The excluded numbers fall through to the
        // arithmetic path, where 80 is CND and the ones without a name are refused by Sources.
        if (op >= OP_TEXCOORD && op <= OP_TEXM3x3 && op != 75 && op != 78 && op != 79 &&
            op != 80 && op != 81 && op != 84)
            return TextureOp(op, i);
        int sources = Sources(op);
        if (sources < 0)
            return Fail(Fmt("unsupported opcode %u", op));
        if ((op == OP_DP4 || op == OP_CMP) && m_minor < 2)
            return Fail("dp4 and cmp need version 1.2");
        if (op == OP_BEM && m_minor != 4)
            return Fail("bem needs version 1.4");
        if (op == OP_NOP)
            return true;
        // Operands come destination first, then the sources in order.
        u32 dst, src[3] = {};
        if (!Next(i, &dst))
            return false;
        std::string s[3];
        for (int k = 0; k < sources; ++k)
            if (!Next(i, &src[k]) || !Source(src[k], &s[k]))
                return false;
        // Each expression yields a full vec4, with dot products copied to all components; the
        // destination mask is applied later. LRP weights the second source by the first: 0.25, 1
        // and 0 give 0.25. CND and CMP choose per component, the second source above 0.5 or from 0
        // up respectively, so exactly 0.5 in CND takes the third.
        std::string e;
        switch (op) {
            case OP_MOV: e = s[0]; break;
            case OP_ADD: e = s[0] + " + " + s[1]; break;
            case OP_SUB: e = s[0] + " - " + s[1]; break;
            case OP_MUL: e = s[0] + " * " + s[1]; break;
            case OP_MAD: e = s[0] + " * " + s[1] + " + " + s[2]; break;
            case OP_DP3: e = "vec4(dot((" + s[0] + ").xyz, (" + s[1] + ").xyz))"; break;
            case OP_DP4: e = "vec4(dot(" + s[0] + ", " + s[1] + "))"; break;
            case OP_LRP: e = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")"; break;
            case OP_CND:
                e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThan(" + s[0] + ", vec4(0.5))))";
                break;
            case OP_CMP:
                e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThanEqual(" + s[0] +
                    ", vec4(0.0))))";
                break;
            default: {  // bem: the destination's stage matrix on the second source's r and g
                // The destination's number also selects the bump matrix, and the mask must be
                // exactly xy because the other two components are mere filler.
                u32 n = RegNum(dst);
                if (RegType(dst) != REG_TEMP || n >= m_temps || ((dst >> 16) & 0xF) != 3)
                    return Fail("bem writes r.xy");
                e = Fmt("vec4((%s).x + vy_bump[%u].x * (%s).x + vy_bump[%u].z * (%s).y, "
                        "(%s).y + vy_bump[%u].y * (%s).x + vy_bump[%u].w * (%s).y, 0.0, 0.0)",
                        s[0].c_str(), n, s[1].c_str(), n, s[1].c_str(), s[0].c_str(), n,
                        s[1].c_str(), n, s[1].c_str());
                break;
            }
        }
        // The sources are read here, into a variable of the instruction's own, while the register
        // write is queued by Dest. That split is what makes co-issue work.
        std::string q = Value();
        m_code += "    precise vec4 " + q + " = " + e + ";\n";
        return Dest(dst, q, false);
    }

    // The texture address instructions. Before version 1.4 the destination names the stage and
    // the coordinate set and receives the result; version 1.4 has texld and texcrd (texture and
    // texcoord) into r registers, with the stage the destination's number.
    bool TextureOp(u32 op, size_t *i) {
        u32 dst, src = 0, src2 = 0;
        if (!Next(i, &dst))
            return false;
        // Opcodes from TEXBEM upwards carry a source token; TEXCOORD, TEXKILL and TEX work from
        // the destination's number alone before version 1.4.
        const bool readsT = op >= OP_TEXBEM;  // a t register besides the destination
        if (m_minor == 4) {
            if (op != OP_TEXCOORD && op != OP_TEX && op != OP_TEXKILL)
                return Fail(Fmt("texture instruction %u in a version 1.4 program", op));
        } else if ((op == OP_TEXREG2RGB || op == OP_TEXDP3TEX || op == OP_TEXDP3 ||
                    op == OP_TEXM3x3) && m_minor < 2) {
            return Fail(Fmt("texture instruction %u needs version 1.2", op));
        }
        const u32 n = RegNum(dst);
        if (m_minor == 4) {
            // The register tested stands in the destination position and no source follows. A t
            // register means the coordinates, an r register its current value.
            if (op == OP_TEXKILL) {
                std::string c;
                if (RegType(dst) == REG_TEMP) {
                    if (!Temp(n, &c))
                        return false;
                } else if (RegType(dst) == REG_TEXTURE) {
                    if (!Texture(n))
                        return false;
                    c = Coord(n);
                } else {
                    return Fail("texkill of a register that is neither r nor t");
                }
                // One negative component of x, y and z is enough to drop the pixel; w is not
                // looked at.
                m_code += "    if (any(lessThan((" + c + ").xyz, vec3(0.0)))) discard;\n";
                return true;
            }
            if (!Next(i, &src))
                return false;
            u32 srcType = RegType(src);
            // Sampling at an r register is a dependent read, allowed once the phase has passed.
            // TEXCOORD has to read a t register in either phase.
            if (srcType != REG_TEXTURE && !(srcType == REG_TEMP && m_phased && op == OP_TEX))
                return Fail("texld and texcrd read t registers (texld r ones after the phase)");
            std::string c;
            if (!Source(src, &c, true))
                return false;
            // Checked before Sample uses the number as an index; Dest then narrows it to the
            // version's temporaries.
            if (n >= GL_MAX_STAGES)
                return Fail(Fmt("stage %u", n));
            std::string q = Value();
            // Projection in version 1.4 comes from the source's _dz or _dw, so the environment's
            // projected mask is not consulted.
            if (op == OP_TEX)
                m_code += "    precise vec4 " + q + " = " + Sample(n, c, false) + ";\n";
            else
                m_code += "    precise vec4 " + q + " = vec4((" + c + ").xyz, 1.0);\n";
            return Dest(dst, q, true);
        }
        if (RegType(dst) != REG_TEXTURE)
            return Fail("a texture instruction writes a t register");
        if (!Texture(n))
            return false;
        if (readsT) {
            if (!Next(i, &src))
                return false;
            // The masked comparison demands the identity swizzle and no modifier. The source must
            // have a lower number than the destination, so an instruction cannot read its own
            // stage.
            if (RegType(src) != REG_TEXTURE || RegNum(src) >= n || (src & 0x0FFF0000) != 0x00E40000)
                return Fail("a texture instruction reads an earlier t register, plainly");
        }
        if (op == OP_TEXM3x3SPEC) {
            if (!Next(i, &src2))
                return false;
            if (RegType(src2) != REG_CONST || RegNum(src2) >= GL_PS_MAX_CONSTS)
                return Fail("texm3x3spec takes its eye vector from a constant");
        }
        // For opcodes without a source src is still 0, so m names t0, but their cases do not use
        // it.
        const std::string tc = Coord(n), m = Fmt("t%u", RegNum(src));
        const bool projected = (m_env.projectedMask >> n) & 1;
        std::string e;
        switch (op) {
            case OP_TEXCOORD: e = "vec4(clamp(" + tc + ".xyz, 0.0, 1.0), 1.0)"; break;
            // Tests the stage's coordinates and writes no register, so nothing is left waiting.
            case OP_TEXKILL:
                m_code += "    if (any(lessThan(" + tc + ".xyz, vec3(0.0)))) discard;\n";
                return true;
            case OP_TEX: e = Sample(n, tc, projected); break;
            case OP_TEXBEM:
            case OP_TEXBEML: {
                // Projected coordinates are divided before the bump moves them.
                const std::string b = projected ? Fmt("vy_div(%s, %s.w)", tc.c_str(), tc.c_str())
                                                : tc;
                // The earlier register's x and y are the offsets, turned by this stage's 2x2
                // matrix. With matrix (0.1, 0, 0, 0.2) and offsets (0.5, 0.5) the coordinates move
                // by (0.05, 0.1). The divide has been done already, hence the false passed to
                // Sample.
                std::string c = Fmt("vec4(%s.x + vy_bump[%u].x * %s.x + vy_bump[%u].z * %s.y, "
                                    "%s.y + vy_bump[%u].y * %s.x + vy_bump[%u].w * %s.y, 0.0, 1.0)",
                                    b.c_str(), n, m.c_str(), n, m.c_str(), b.c_str(), n,
                                    m.c_str(), n, m.c_str());
                e = Sample(n, c, false);
                // The factor scales all four components: z = 0.5, scale 1 and offset 0.25 give
                // 0.75.
                if (op == OP_TEXBEML)
                    e = Fmt("(%s * clamp(%s.z * vy_bumpLum[%u].x + vy_bumpLum[%u].y, 0.0, 1.0))",
                            e.c_str(), m.c_str(), n, n);
                break;
            }
            // These two use a pair of the earlier register's components as coordinates: w and x
            // here, y and z in the next case.
            case OP_TEXREG2AR: e = Sample(n, "vec4(" + m + ".w, " + m + ".x, 0.0, 1.0)", false); break;
            case OP_TEXREG2GB: e = Sample(n, "vec4(" + m + ".y, " + m + ".z, 0.0, 1.0)", false); break;
            case OP_TEXREG2RGB: e = Sample(n, "vec4(" + m + ".xyz, 1.0)", false); break;
            case OP_TEXDP3TEX:
                e = Sample(n, "vec4(dot(" + tc + ".xyz, " + m + ".xyz), 0.0, 0.0, 1.0)", false);
                break;
            case OP_TEXDP3: e = "vec4(dot(" + tc + ".xyz, " + m + ".xyz))"; break;
            case OP_TEXM3x2PAD:
            case OP_TEXM3x3PAD:
                // The row's product waits for the instruction that finishes the matrix.
                m_rows.push_back("dot(" + tc + ".xyz, " + m + ".xyz)");
                // Kept so that the finishing instruction can tell a 3x2 row from a 3x3 one.
                m_padOp = op;
                return true;
            // A 3x2 matrix needs one waiting row and a 3x3 matrix two. The lower bound on n also
            // keeps Coord(n - 2) and Coord(n - 1) from wrapping below zero.
            default: {  // the products that finish a matrix
                const bool two = op == OP_TEXM3x2TEX;
                if (m_rows.size() != (two ? 1u : 2u) || n < m_rows.size() ||
                    m_padOp != (two ? OP_TEXM3x2PAD : OP_TEXM3x3PAD))
                    return Fail(Fmt("texture matrix instruction %u without its rows", op));
                std::string last = "dot(" + tc + ".xyz, " + m + ".xyz)";
                std::string v = two ? "vec4(" + m_rows[0] + ", " + last + ", 0.0, 1.0)"
                                    : "vec4(" + m_rows[0] + ", " + m_rows[1] + ", " + last + ", 1.0)";
                // The next matrix must start without rows, or its count would not match.
                m_rows.clear();
                // Stores the transformed vector itself; the other finishing instructions use it to
                // sample.
                if (op == OP_TEXM3x3) {
                    e = v;
                    break;
                }
                if (op == OP_TEXM3x3SPEC || op == OP_TEXM3x3VSPEC) {
                    // q is the transformed normal and eye the view vector, taken from a constant
                    // or from the w components of the three rows' coordinates. The lookup uses 2 *
                    // N * (N.E) / (N.N) - E, so N need not have unit length: N = (0, 0, 2) and E =
                    // (1, 0, 1) give (-1, 0, 1). The 1e-30 floor prevents a division by zero for a
                    // zero normal.
                    std::string q = Value(), eye = Value();
                    m_code += "    precise vec4 " + q + " = " + v + ";\n";
                    const u32 c = RegNum(src2);
                    if (op == OP_TEXM3x3SPEC)
                        m_code += "    precise vec3 " + eye + " = " +
                                  (m_defined[c] ? Fmt("vy_d%u", c)
                                                : Fmt("clamp(vy_pc[%u], -1.0, 1.0)", c)) +
                                  ".xyz;\n";
                    else
                        m_code += Fmt("    precise vec3 %s = vec3(%s.w, %s.w, %s.w);\n",
                                      eye.c_str(), Coord(n - 2).c_str(), Coord(n - 1).c_str(),
                                      tc.c_str());
                    v = Fmt("vec4(2.0 * %s.xyz * dot(%s.xyz, %s) / max(dot(%s.xyz, %s.xyz), "
                            "1e-30) - %s, 1.0)",
                            q.c_str(), q.c_str(), eye.c_str(), q.c_str(), q.c_str(), eye.c_str());
                }
                e = Sample(n, v, false);
                break;
            }
        }
        // Shared end of the cases that produce a value; TEXKILL and the matrix rows have returned
        // by now.
        std::string q = Value();
        m_code += "    precise vec4 " + q + " = " + e + ";\n";
        return Dest(dst, q, true);
    }

    // Nine significant digits reproduce a float exactly. Infinities take the bound they would be
    // clamped to and NaN becomes 0.0, since printf's text for them is not GLSL. A whole number
    // such as 1 gets ".0" so that it stays a floating literal.
    static std::string Lit(float f) {
        if (isnan(f) || isinf(f))
            return f > 0 ? "1.0" : isnan(f) ? "0.0" : "-1.0";  // read within [-1, 1] anyway
        char buf[48];
        snprintf(buf, sizeof(buf), "%.9g", f);
        std::string s = buf;
        if (s.find_first_of(".e") == std::string::npos)
            s += ".0";
        return s;
    }

    // Called after the last Flush, as it takes m_code as it stands. The order matters to GLSL:
    // samplers, constants and vy_div must be declared before main uses them.
    std::string Assemble() {
        std::string s = "#version 450\n";
        s += GlStateBlockSource();
        s += "layout(std140, binding = 2) uniform VyPsConst { vec4 vy_pc[8]; };\n"
             "in vec4 vy_oD0;\nin vec4 vy_oD1;\nin vec4 vy_oT[8];\nin float vy_oFog;\n"
             "layout(location = 0) out vec4 vy_out;\n";
        for (u32 n = 0; n < GL_MAX_STAGES; ++n)
            if (m_samplers & (1u << n))
                s += Fmt("layout(binding = %u) uniform %s vy_s%u;\n", n,
                         m_env.texType[n] == 2 ? "samplerCube" : "sampler2D", n);
        s += m_defs;
        // Divides x and y alone and passes z and w through. A divisor of 0 returns the vector
        // unchanged, so no infinity reaches a lookup by that route.
        s += "vec4 vy_div(vec4 v, float d) {\n"
             "    return d == 0.0 ? v : vec4(v.xy / d, v.zw);\n"
             "}\n"
             "void main() {\n";
        // All temporaries of the version are declared and zeroed, so a program reading one before
        // writing it gets 0 and not an undefined value.
        for (u32 n = 0; n < m_temps; ++n)
            s += Fmt("    precise vec4 r%u = vec4(0.0);\n", n);
        // Version 1.4 reads t registers straight from the coordinates and cannot write them, so it
        // needs no variables for them.
        if (m_minor < 4)
            for (u32 n = 0; n < m_textures; ++n)
                s += Fmt("    precise vec4 t%u = vec4(0.0);\n", n);
        s += m_code;
        // GlPixelTail works on a variable named cur, so the result is moved there from r0 first.
        s += "    vec4 cur = clamp(r0, 0.0, 1.0);\n";
        s += GlPixelTail(m_env.alphaFunc, m_env.fog != 0);
        s += "    vy_out = cur;\n}\n";
        return s;
    }

    // Borrowed from the caller; the environment below is a copy.
    const u32 *m_tokens;
    size_t m_count;
    GlPsEnv m_env;
    std::string *m_error;
    // Run replaces the version and the two register limits once it has read the version token.
    // m_samplers has one bit per stage, and m_values numbers the q variables.
    u32 m_minor = 1, m_temps = 2, m_textures = 4, m_values = 0, m_samplers = 0, m_padOp = 0;
    bool m_phased = false;
    bool m_defined[GL_PS_MAX_CONSTS] = {};
    // m_code becomes the body of main; m_defs stands before it at global scope.
    std::string m_code, m_defs;
    std::vector<std::string> m_pending;  // writes of the instructions read so far
    std::vector<std::string> m_rows;     // texture matrix rows awaiting their last one
};

}  // namespace

// The pad byte takes part in the comparison, so an environment has to be zeroed before its fields
// are set, as GlPsEnvDefault does.
bool GlPsEnv::operator==(const GlPsEnv &o) const {
    return memcmp(this, &o, sizeof(*this)) == 0;
}

GlPsEnv GlPsEnvDefault() {
    GlPsEnv env{};
    for (u32 i = 0; i < GL_MAX_STAGES; ++i) {
        env.texType[i] = 1;
        env.coordIndex[i] = (u8)i;
    }
    return env;
}

// Each call gets its own translator, so nothing carries over between programs. On failure *source
// is left untouched, because Run assigns it after the whole stream has been accepted.
bool GlPsTranslate(const u32 *tokens, size_t count, const GlPsEnv &env, std::string *source,
                   std::string *error) {
    CPsTranslator t(tokens, count, env, error);
    return t.Run(source);
}
