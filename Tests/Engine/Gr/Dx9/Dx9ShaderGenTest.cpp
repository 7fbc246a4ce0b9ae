// The vertex-shader generator: program layout and constants, and what its programs compute,
// run through the interpreter of the token format.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Tests/Engine/Gr/Dx9/VsInterp.h"

#include <gtest/gtest.h>

namespace {

constexpr u32 kNoHaze = 0x80;
constexpr u32 kPosNormal = GFX_FVF_XYZ | GFX_FVF_NORMAL;

struct Program {
    std::vector<u32> tokens;
    DxConstantMap map;
    bool ok;
    // The first register of built-in id, or -1.
    int Reg(u32 id) const {
        for (size_t i = 0; i + 1 < map.size(); i += 2)
            if (map[i] == id)
                return (int)(map[i + 1] & 0xFFFF);
        return -1;
    }
    unsigned Count(u32 opcode) const {
        unsigned n = 0;
        for (u32 t : tokens)
            n += t == opcode;
        return n;
    }
};

Program Gen(u32 key, u32 fvf, std::vector<u32> words = {}, unsigned groups = 67) {
    Program p;
    p.ok = Dx9ShaderGenerate(&p.tokens, &p.map, key, fvf, (unsigned)words.size(), words.data(),
                             groups);
    return p;
}

// An interpreter with every matrix of the program at identity and the rest zero.
struct CRun {
    CVsInterp vm;
    Program p;
    explicit CRun(const Program &prog) : p(prog) {
        for (size_t i = 0; i + 1 < p.map.size(); i += 2) {
            u32 id = p.map[i], first = p.map[i + 1] & 0xFFFF, count = p.map[i + 1] >> 16;
            if (count >= 3 && id != SHADER_CONST_BONES)
                for (u32 row = 0; row < count; ++row)
                    vm.c[first + row][row] = 1.0f;
        }
    }
    void Set(u32 id, float x, float y, float z, float w) {
        int reg = p.Reg(id);
        ASSERT_GE(reg, 0) << "constant " << id << " unused";
        vm.SetConst((unsigned)reg, x, y, z, w);
    }
    void Go() {
        std::string error;
        ASSERT_TRUE(vm.Run(p.tokens, &error)) << error;
    }
};

}  // namespace

TEST(Dx9ShaderGen, LiteralsArePackedFourToARegister) {
    // Wrapped lighting uses 0.5 twice: one literal; with 0.0 and 1.0 they share one DEF.
    Program p = Gen(0x900 | kNoHaze | 1, kPosNormal);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.Count(VS_OP_DEF), 1u);
    ASSERT_EQ(p.tokens[1], (u32)VS_OP_DEF);
    float def[4];
    memcpy(def, &p.tokens[3], 16);
    EXPECT_EQ(def[0], 0.5f);
    EXPECT_EQ(def[1], 0.0f);
    EXPECT_EQ(def[2], 1.0f);
    EXPECT_EQ(def[3], 0.0f);
    EXPECT_EQ(p.tokens[2], 0xA00F0000u | 10);  // after c0-c9 of the built-ins

    // The tangent frame adds 2.0 and -1.0: five literals take two registers.
    Program frame = Gen(0x900 | kNoHaze | 1, (u32)GFX_FVF_XYZ | (u32)D3DFVF_TANGENT_FRAME);
    ASSERT_TRUE(frame.ok);
    EXPECT_EQ(frame.Count(VS_OP_DEF), 2u);
}

TEST(Dx9ShaderGen, GroupedFormatsAddressTheBoneRegisters) {
    const u32 grouped = GFX_FVF_XYZB1 | GFX_FVF_LASTBETA_D3DCOLOR | GFX_FVF_NORMAL | 0x100;
    Program p = Gen(0x181, grouped, {0}, 10);
    ASSERT_TRUE(p.ok);
    // Declarations v0, v1, v2, v7 (12 tokens), then the address register.
    size_t at = 1 + 6 * p.Count(VS_OP_DEF) + 12;
    EXPECT_EQ(p.tokens[at], (u32)VS_OP_MUL);
    EXPECT_EQ(p.tokens[at + 2], 0x90AA0001u);  // v1.z
    EXPECT_EQ(p.tokens[at + 4], (u32)VS_OP_MOV);
    EXPECT_EQ(p.tokens[at + 5], 0xB0010000u);  // a0.x
    EXPECT_EQ(p.map[0], (u32)SHADER_CONST_BONES);
    EXPECT_EQ(p.map[1], 53u | 30u << 16);
    // A vertex of group 2 takes its world rows from c59-c61.
    CRun run(p);
    run.vm.SetInput(0, 1, 2, 3, 1);
    run.vm.SetInput(1, 0, 0, 2.0f / 255.0f, 0);
    for (int row = 0; row < 3; ++row)
        run.vm.SetConst(59 + row, row == 0, row == 1, row == 2, row == 0 ? 10.0f : 0.0f);
    for (int row = 0; row < 4; ++row)
        run.vm.c[p.Reg(SHADER_CONST_VIEW_PROJ) + row][row] = 1.0f;
    run.Go();
    EXPECT_EQ(run.vm.a0, 6);
    EXPECT_FLOAT_EQ(run.vm.oPos[0], 11.0f);
}

TEST(Dx9ShaderGen, ProgramsBeyondTheConstantRegistersAreRefused) {
    // Seven lights of each kind, haze and seven transformed words on a grouped format.
    std::vector<u32> words(7, 0x2C | 0x8000);
    Program p = Gen(0x100 | 0x40 | 0x3F, (u32)GFX_FVF_XYZB1 | (u32)GFX_FVF_LASTBETA_D3DCOLOR | (u32)GFX_FVF_NORMAL,
                    words);
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(Gen(0x100 | kNoHaze | 0x3F, kPosNormal).ok);
}

TEST(Dx9ShaderGen, WrappedLightingBeforeClamping) {
    Program p = Gen(0x900 | kNoHaze | 1, kPosNormal);
    const float cases[][2] = {{-1, 0}, {0, 0.25f}, {1, 1}};
    for (const auto &c : cases) {
        CRun run(p);
        run.vm.SetInput(2, 0, 0, 1, 0);
        run.Set(SHADER_CONST_LIGHT_DIR_DIR0, 0, 0, -c[0], 0);  // N.L = c[0]
        run.Set(SHADER_CONST_LIGHT_DIR_DIFFUSE0, 1, 1, 1, 1);
        run.Go();
        EXPECT_FLOAT_EQ(run.vm.oD[0][0], c[1]) << c[0];
        EXPECT_EQ(run.vm.oD[0][3], 1.0f);
    }
}

TEST(Dx9ShaderGen, PointLightsFallOffAndStopAtTheirRange) {
    Program p = Gen(0x100 | kNoHaze | (1 << 3), kPosNormal);
    const float cases[][2] = {{10, 0}, {4, 0.5f}};
    for (const auto &c : cases) {
        CRun run(p);
        run.vm.SetInput(2, 0, 0, 1, 0);
        run.Set(SHADER_CONST_LIGHT_PT_POS0, 0, 0, c[0], 2);
        run.Set(SHADER_CONST_LIGHT_PT_DIFFUSE0, 1, 1, 1, 8);
        run.Go();
        EXPECT_NEAR(run.vm.oD[0][0], c[1], 1e-6) << c[0];
    }
}

TEST(Dx9ShaderGen, DualFinishSplitsTheLights) {
    Program p = Gen(0x1300 | kNoHaze | 2, kPosNormal);
    CRun run(p);
    run.vm.SetInput(2, 0, 0, 1, 0);
    run.Set(SHADER_CONST_LIGHT_AMBIENT, 0.2f, 0.2f, 0.2f, 0);
    run.Set(SHADER_CONST_LIGHT_DIR_DIR0, 0, 0, -1, 0);
    run.Set(SHADER_CONST_LIGHT_DIR_DIFFUSE0, 0.6f, 0.6f, 0.6f, 0);
    run.Set(SHADER_CONST_LIGHT_DIR_DIR0 + 1, 0, 0, -1, 0);
    run.Set(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + 1, -0.5f, -0.5f, -0.5f, 0);
    run.Go();
    EXPECT_NEAR(run.vm.oD[0][0], (0.6f - 0.3f) * 0.5f, 1e-6);  // light 0 plus min(dual, 0)
    EXPECT_NEAR(run.vm.oD[1][0], -0.3f * 0.5f, 1e-6);           // ambient and light 1
    EXPECT_EQ(run.vm.oD[1][3], 1.0f);
}

TEST(Dx9ShaderGen, TextureCoordinateWords) {
    const u32 oneSet = kPosNormal | 0x100;
    {
        // View position, screen-mapped.
        CRun run(Gen(kNoHaze, oneSet, {0x42C}));
        run.vm.SetInput(0, 0.4f, -0.2f, 3, 1);
        run.Go();
        EXPECT_FLOAT_EQ(run.vm.oT[0][0], 0.7f);
        EXPECT_FLOAT_EQ(run.vm.oT[0][1], 0.6f);
    }
    {
        // View eye direction reflected about the view normal.
        Program p = Gen(kNoHaze, oneSet, {0x2028});
        CRun run(p);
        run.vm.SetInput(0, 0, 0, 5, 1);
        run.vm.SetInput(2, 0, 1, 1, 0);
        run.Go();
        EXPECT_NEAR(run.vm.oT[0][0], 0, 1e-6);
        EXPECT_NEAR(run.vm.oT[0][1], -1, 1e-6);
    }
    {
        // No coordinates, then set 0; a colour word between texture words.
        CRun run(Gen(kNoHaze, oneSet, {0xFFFFFFFF, 0, 0x2002B, 0}));
        run.vm.SetInput(7, 0.25f, 0.75f, 0, 0);
        run.vm.SetInput(2, 0, 0, 1, 0);
        run.vm.oT[0][0] = run.vm.oT[0][1] = 9;
        run.Go();
        EXPECT_EQ(run.vm.oT[0][0], 0.0f);
        EXPECT_EQ(run.vm.oT[0][1], 0.0f);
        EXPECT_EQ(run.vm.oT[1][1], 0.75f);
        EXPECT_EQ(run.vm.oT[2][0], 0.25f);
        EXPECT_NEAR(run.vm.oD[0][2], 1.0f, 1e-6);  // normal z 1 scaled and biased
    }
    {
        // A set the format lacks gives 0; clip depth keeps the clip position.
        CRun run(Gen(kNoHaze, kPosNormal, {3, 13}));
        run.vm.SetInput(0, 0, 0, 2, 4);
        run.Go();
        EXPECT_EQ(run.vm.oT[0][0], 0.0f);
        EXPECT_FLOAT_EQ(run.vm.oT[1][0], 0.5f);   // z / w
        EXPECT_FLOAT_EQ(run.vm.oT[1][1], 0.25f);  // 1 / w
    }
    {
        // A two-component transform with grTexTrans of the word's index.
        Program p = Gen(kNoHaze, oneSet, {0, 0 | 0x8000});
        CRun run(p);
        run.vm.SetInput(7, 0.5f, 0.25f, 0, 0);
        int m = p.Reg(SHADER_CONST_TEX_TRANS0 + 1);
        ASSERT_GE(m, 0);
        run.vm.SetConst(m, 2, 0, 0, 0.125f);
        run.Go();
        EXPECT_FLOAT_EQ(run.vm.oT[1][0], 1.125f);
        EXPECT_FLOAT_EQ(run.vm.oT[1][1], 0.25f);
    }
}

TEST(Dx9ShaderGen, DerivedValuesAreComputedOnce) {
    const u32 frame = (u32)GFX_FVF_XYZ | (u32)D3DFVF_TANGENT_FRAME;
    Program once = Gen(kNoHaze, frame, {0x18});
    Program twice = Gen(kNoHaze, frame, {0x18, 0x18});
    EXPECT_EQ(twice.tokens.size(), once.tokens.size() + 3);  // one more MOV
}

TEST(Dx9ShaderGen, FogAndHaze) {
    {
        CRun run(Gen(0x100 | 0 << 6, kPosNormal));
        run.vm.SetInput(0, 0, 0, 30, 1);
        run.Set(SHADER_CONST_HAZE_PARAMS, 0, 0, 0.01f, 1.5f);
        run.Go();
        EXPECT_NEAR(run.vm.oFog[0], 1.5f - 0.3f, 1e-6);
    }
    {
        Program p = Gen(0x100 | 1 << 6, kPosNormal);
        CRun run(p);
        run.vm.SetInput(0, 0, 0, 30, 1);
        run.Set(SHADER_CONST_HAZE_PARAMS, 0, 0, 0.01f, 1.5f);  // distance: 1.2
        run.Set(SHADER_CONST_HAZE_HEIGHT, 0, 0.02f, 0.05f, 2.0f);  // height: 0.5, near: 0.4
        run.Go();
        EXPECT_NEAR(run.vm.oFog[0], 0.5f, 1e-6);
    }
    const u32 oFog = 0xC0010001;  // oFog.x as a destination
    Program none = Gen(0x100 | kNoHaze, kPosNormal);
    EXPECT_EQ(std::count(none.tokens.begin(), none.tokens.end(), oFog), 0);
    Program fog = Gen(0x100, kPosNormal);
    EXPECT_EQ(std::count(fog.tokens.begin(), fog.tokens.end(), oFog), 1);
}

TEST(Dx9ShaderGenInterp, AddressRegisterFloors) {
    // mov a0.x takes the floor: 2.99 -> 2, -0.3 -> -1.
    const float cases[][2] = {{2.99f, 2}, {-0.3f, -1}};
    for (const auto &c : cases) {
        CVsInterp vm;
        vm.SetConst(0, c[0], 0, 0, 0);
        std::vector<u32> program = {0xFFFE0101, VS_OP_MOV, 0xB0010000, 0xA0000000, 0x0000FFFF};
        ASSERT_TRUE(vm.Run(program, nullptr));
        EXPECT_EQ(vm.a0, (int)c[1]);
    }
}
