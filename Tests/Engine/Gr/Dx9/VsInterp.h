// A CPU interpreter of the vertex-program token format (shader model 1.1, the opcodes the
// generator and the post-processing programs use), written from the published instruction
// rules: it runs one vertex through a program so tests can check what the program computes
// rather than how it is spelled.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"

// Fill inputs and constants with SetInput and SetConst, call Run, then read the result from oPos,
// oFog, oD and oT. Run resets no register, so temporaries, a0 and outputs carry over into the next
// run; use a new object where a program must start from zeros.
class CVsInterp {
public:
    float v[16][4] = {};
    float c[256][4] = {};
    float r[32][4] = {};
    float oPos[4] = {}, oFog[4] = {};
    float oD[2][4] = {};
    float oT[8][4] = {};
    int a0 = 0;

    void SetConst(unsigned reg, float x, float y, float z, float w) {
        c[reg][0] = x, c[reg][1] = y, c[reg][2] = z, c[reg][3] = w;
    }
    void SetInput(unsigned reg, float x, float y, float z, float w) {
        v[reg][0] = x, v[reg][1] = y, v[reg][2] = z, v[reg][3] = w;
    }

    // Runs the program; false with *error set on a token it does not know.
    bool Run(const std::vector<u32> &tokens, std::string *error) {
        // The high half of the first token marks a vertex program; the low half, its version, is
        // not checked.
        if (tokens.empty() || (tokens[0] & 0xFFFF0000) != 0xFFFE0000)
            return Fail(error, "not a vertex program");
        size_t i = 1;
        while (i < tokens.size()) {
            u32 op = tokens[i++] & 0xFFFF;
            if (op == 0xFFFF)
                return true;
            // Read finds inputs by their register number in v, so a declared usage has no effect
            // here and both tokens are skipped.
            if (op == 31) {  // DCL: usage and register
                i += 2;
                continue;
            }
            if (op == 81) {  // DEF
                // The four values are raw float bits, so they are copied, not converted. A DEF
                // takes effect when Run reaches it and replaces what SetConst put in that
                // register.
                u32 d = tokens[i++];
                memcpy(c[d & 0x7FF], &tokens[i], 16);
                i += 4;
                continue;
            }
            int sources = Sources(op);
            if (sources < 0)
                return Fail(error, "unknown opcode " + std::to_string(op));
            // The destination and the sources must still be there: an opcode with two sources
            // needs three more tokens.
            if (i + 1 + sources > tokens.size())
                return Fail(error, "truncated");
            u32 dst = tokens[i++];
            u32 src[3] = {};
            for (int k = 0; k < sources; ++k)
                src[k] = tokens[i++];
            // The sources are copied and the result is built in out before Write touches a
            // register, so one register can be both source and destination.
            float a[4], b[4], e[4], out[4] = {};
            Read(src[0], a);
            if (sources > 1)
                Read(src[1], b);
            if (sources > 2)
                Read(src[2], e);
            switch (op) {
                case 1: Copy(out, a); break;
                case 2: for (int k = 0; k < 4; ++k) out[k] = a[k] + b[k]; break;
                case 3: for (int k = 0; k < 4; ++k) out[k] = a[k] - b[k]; break;
                case 4: for (int k = 0; k < 4; ++k) out[k] = a[k] * b[k] + e[k]; break;
                case 5: for (int k = 0; k < 4; ++k) out[k] = a[k] * b[k]; break;
                case 6: Fill(out, a[0] == 1.0f ? 1.0f : a[0] == 0.0f ? INFINITY : 1.0f / a[0]); break;
                case 7: {
                    float x = std::fabs(a[0]);
                    // The sign is dropped before the root, so -4 gives 0.5.
                    Fill(out, x == 1.0f ? 1.0f : x == 0.0f ? INFINITY : 1.0f / std::sqrt(x));
                    break;
                }
                case 8: Fill(out, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); break;
                case 9: Fill(out, a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]); break;
                // A comparison with NaN is false, so this and the maximum below both yield b when
                // either side is NaN.
                case 10: for (int k = 0; k < 4; ++k) out[k] = a[k] < b[k] ? a[k] : b[k]; break;
                case 11: for (int k = 0; k < 4; ++k) out[k] = a[k] >= b[k] ? a[k] : b[k]; break;
                case 12: for (int k = 0; k < 4; ++k) out[k] = a[k] < b[k] ? 1.0f : 0.0f; break;
                case 13: for (int k = 0; k < 4; ++k) out[k] = a[k] >= b[k] ? 1.0f : 0.0f; break;
                case 19: for (int k = 0; k < 4; ++k) out[k] = a[k] - std::floor(a[k]); break;
                case 78: {  // expp on the replicated component
                    float f = std::floor(a[0]);
                    // For 2.5 this gives 4, 0.5, about 5.657 and 1: the whole part's power, the
                    // fraction, the full power and a constant.
                    out[0] = std::exp2(f), out[1] = a[0] - f, out[2] = std::exp2(a[0]), out[3] = 1;
                    break;
                }
                case 20: case 21: case 22: case 23: case 24: {
                    // Rows are how many dot products are taken and width how many components each
                    // one sums: opcode 20 is 4 by 4, 21 is 3 rows of 4, 22 is 4 rows of 3, 23 is 3
                    // by 3, 24 is 2 rows of 3.
                    int rows = op == 20 || op == 22 ? 4 : op == 24 ? 2 : 3;
                    int width = op == 20 || op == 21 ? 4 : 3;
                    for (int row = 0; row < rows; ++row) {
                        float m[4];
                        // The token names the first matrix row and the others follow in
                        // consecutive registers. Rows not computed stay zero in out.
                        Read(Offset(src[1], row), m);
                        float sum = 0;
                        for (int k = 0; k < width; ++k)
                            sum += a[k] * m[k];
                        out[row] = sum;
                    }
                    break;
                }
            }
            Write(dst, out);
        }
        return Fail(error, "no end token");
    }

private:
    static int Sources(u32 op) {
        switch (op) {
            case 1: case 6: case 7: case 19: case 78: return 1;
            case 2: case 3: case 5: case 8: case 9: case 10: case 11: case 12: case 13: case 20:
            case 21: case 22: case 23: case 24:
                return 2;
            case 4: return 3;
            default: return -1;
        }
    }
    static bool Fail(std::string *error, const std::string &why) {
        if (error)
            *error = why;
        return false;
    }
    static void Copy(float *d, const float *s) { memcpy(d, s, 16); }
    static void Fill(float *d, float x) { d[0] = d[1] = d[2] = d[3] = x; }
    // Changes just the 11-bit register number, so type, swizzle, negation and relative addressing
    // apply to each row alike: c4 with k = 2 becomes c6.
    static u32 Offset(u32 token, int k) { return (token & ~0x7FFu) | ((token & 0x7FF) + k); }

    float *Register(u32 token) {
        u32 type = (token >> 28) & 7, n = token & 0x7FF;
        switch (type) {
            case 0: return r[n & 31];
            case 1: return v[n & 15];
            case 2: {
                // Relative addressing adds a0, which may be negative, so the sum is clamped:
                // register 10 with a0 = -20 reads c[0].
                int index = (int)n + ((token & 0x2000) ? a0 : 0);
                return c[index < 0 ? 0 : index > 255 ? 255 : index];
            }
            case 4: return n == 0 ? oPos : oFog;
            case 5: return oD[n & 1];
            case 6: return oT[n & 7];
            // Read turns a null register into zeros.
            default: return nullptr;
        }
    }
    void Read(u32 token, float out[4]) {
        const float *s = Register(token);
        // Two bits choose the source of each component: 0xE4 keeps x, y, z, w in place, 0x00
        // copies x into all four.
        u32 swz = (token >> 16) & 0xFF;
        for (int k = 0; k < 4; ++k)
            out[k] = s ? s[(swz >> (2 * k)) & 3] : 0.0f;
        if (token & 0x01000000)
            for (int k = 0; k < 4; ++k)
                out[k] = -out[k];
    }
    void Write(u32 token, const float value[4]) {
        u32 mask = (token >> 16) & 0xF;
        // Register has no float storage for type 3, so this case must come before the lookup. The
        // floor takes -1.5 to -2, where a plain cast would give -1.
        if (((token >> 28) & 7) == 3) {  // a0.x takes the floor
            if (mask & 1)
                a0 = (int)std::floor(value[0]);
            return;
        }
        float *d = Register(token);
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k))
                d[k] = value[k];
    }
};
