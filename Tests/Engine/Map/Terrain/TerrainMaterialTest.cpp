// Chunk materials by display mode, shininess and device capabilities, on the recording back end.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainMaterial.h"
#include "Tests/Engine/Gr/GrModelFixture.h"

namespace TerrainMaterialTestNs {

namespace {

// Answers and counters for the two device functions below. They are file statics because plain
// function pointers carry no fixture; SetUp resets the first three, and TearDown closes and clears
// the cube map.
u32 s_caps = 0;
int s_validations = 0;
bool s_accept = true;
HGrTextureCube s_cube = nullptr;

u32 Caps() {
    return s_caps;
}
// Gives the same scripted answer for any material and counts the calls, which lets a test tell a
// fresh validation from a remembered result.
BOOL Validate(HGrMaterial) {
    ++s_validations;
    return s_accept;
}
// Returns the one cube map whatever the position, or null until WithCubeMap has run.
HGrTextureCubeTag__ *CubeAt(const Coord3f *) {
    return (HGrTextureCubeTag__ *)s_cube;
}

HGrTexture Solid(u32 argb) {
    u32 texels[16];
    for (u32 &t : texels)
        t = argb;
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}

// Terrain of 2 x 2 chunks whose capabilities and validation come from the statics above. A test
// sets s_caps, s_accept and the display mode, then reads back through Hi and Lo which kind of
// material was chosen.
class TerrainMaterialTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        TerrainMaterialSetDeviceFns(Caps, Validate);
        s_caps = 0;
        s_validations = 0;
        s_accept = true;
        // Two chunks of 3072 units along each axis: x runs from 0 to 6144 and y from -6144 to 0.
        const Rect2f rect = {0, -2 * 3072.0f, 2 * 3072.0f, 0};
        m_terrain = TerrainCreate(&rect, 0);
        const Coord2u coord = {1, 0};
        m_chunk = TerrainChunkGetOrCreate(&m_terrain->chunkMgr, &coord);
        TerrainChunkSetOrigin(m_chunk, &coord, &m_terrain->rect);
        // Heights are negative upwards, so this chunk reaches 50 units; ShinyChunks compares that
        // with a height limit of 100.
        m_chunk->zMax = -50;
        m_atlas = Solid(0xFF808080);
        m_light = Solid(0x00FFFFFF);
    }
    void TearDown() override {
        // Withdrawn before s_cube is closed, so the callback can't hand out a closed handle.
        MsSetMapProcs(nullptr);
        HandleCloseSafe(m_atlas);
        HandleCloseSafe(m_light);
        HandleCloseSafe(s_cube);
        s_cube = nullptr;
        // Quality reaches beyond the terrain object: TerrainMaterialTexFlags takes no terrain, yet
        // its result follows the quality. Without this, a test that ends at quality 3 would change
        // the flags for the next one.
        TerrainSetTextureQuality(m_terrain, 0);
        TerrainDestroy(m_terrain);
        TerrainMaterialSetDeviceFns(nullptr, nullptr);
        GrModelTest::TearDown();
    }
    // Makes a one-level 4 x 4 cube map of a single colour and installs a callback that returns it.
    // Shiny materials need this call first.
    void WithCubeMap() {
        static u32 texels[6][16];
        static void *levels[6][1];
        void *faces[6];  // a cube block: per face its level pointers
        for (int f = 0; f < 6; ++f) {
            for (u32 &t : texels[f])
                t = 0xFF4080C0;
            levels[f][0] = texels[f];
            faces[f] = levels[f];
        }
        const Coord2u dims = {4, 4};
        s_cube = GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, &dims, 1, 0);
        // Zeroed, so getCubeMapAt is the one callback provided.
        MsMapProcs procs = {};
        procs.getCubeMapAt = CubeAt;
        MsSetMapProcs(&procs);
    }
    // Creates the high-detail material, closes it at once and returns its kind. The preset 99 is
    // what comes back if the call never writes a kind.
    u32 Hi() {
        u32 kind = 99;
        HGrMaterial m = TerrainMaterialCreateHi(m_terrain, m_chunk, m_atlas, m_light, &kind);
        EXPECT_NE(m, nullptr);
        HandleCloseSafe(m);
        return kind;
    }
    // The low-detail counterpart of Hi, with its own program option in matMgr.
    u32 Lo() {
        u32 kind = 99;
        HGrMaterial m = TerrainMaterialCreateLo(m_terrain, m_chunk, m_atlas, m_light, &kind);
        EXPECT_NE(m, nullptr);
        HandleCloseSafe(m);
        return kind;
    }
    // Writes the field directly, so it skips the range assertion and the rebuild that come with
    // TerrainSetTextureMode.
    void Mode(u32 mode) { m_terrain->texMgr.m_displayMode = mode; }

    ClientTerrain *m_terrain = nullptr;
    TerrainChunk *m_chunk = nullptr;
    HGrTexture m_atlas = nullptr, m_light = nullptr;
};

constexpr u32 PROGRAMS = TERRAIN_CAPS_PROGRAMS, ONE_PASS = TERRAIN_CAPS_ONE_PASS,
              SHINE = TERRAIN_CAPS_SHINE;

// Walks the choice for a chunk that isn't shiny. With programs and one-pass both present the
// program is used; with programs alone, high detail takes the multi-pass material and low detail
// the layered one; without programs the compiled materials remain.
TEST_F(TerrainMaterialTest, PlainChunksByModeAndCapabilities) {
    HGrTexture overlay = Solid(0x80FF0000);
    // Mode 1 gives the overlay material just while a debug texture is set; with none it draws as
    // mode 0.
    TerrainSetDebugTexture(m_terrain, overlay);
    // The row with accept false shows the full fallback: high detail has its program and its
    // multi-pass material refused and ends at the layered one. Mode 2 is plain here because no
    // shininess is set; on a shiny chunk it is black.
    struct Case {
        u32 caps, mode, alt;
        bool accept;
        u32 hi, lo;
    } cases[] = {
        {0, 0, 0, true, TERRAIN_MAT_COMPILED_PLAIN, TERRAIN_MAT_COMPILED_PLAIN},
        {0, 0, 1, true, TERRAIN_MAT_COMPILED_PLAIN_ALT, TERRAIN_MAT_COMPILED_PLAIN_ALT},
        {PROGRAMS, 0, 0, true, TERRAIN_MAT_MULTIPASS_PLAIN, TERRAIN_MAT_LAYERED_PLAIN},
        {PROGRAMS | ONE_PASS, 0, 0, true, TERRAIN_MAT_PROGRAM_PLAIN, TERRAIN_MAT_PROGRAM_PLAIN},
        {ONE_PASS, 0, 0, true, TERRAIN_MAT_COMPILED_PLAIN, TERRAIN_MAT_COMPILED_PLAIN},
        {PROGRAMS | ONE_PASS, 0, 0, false, TERRAIN_MAT_LAYERED_PLAIN, TERRAIN_MAT_LAYERED_PLAIN},
        {PROGRAMS | ONE_PASS | SHINE, 1, 0, true, TERRAIN_MAT_OVERLAY, TERRAIN_MAT_OVERLAY},
        {0, 2, 0, true, TERRAIN_MAT_COMPILED_PLAIN, TERRAIN_MAT_COMPILED_PLAIN},
        {PROGRAMS | ONE_PASS, 3, 0, true, TERRAIN_MAT_BLACK, TERRAIN_MAT_BLACK},
        {0, 4, 0, true, TERRAIN_MAT_COMPILED_MODE4, TERRAIN_MAT_COMPILED_MODE4},
        {PROGRAMS, 4, 1, true, TERRAIN_MAT_COMPILED_MODE4_ALT, TERRAIN_MAT_COMPILED_MODE4_ALT},
    };
    for (const Case &c : cases) {
        // Each case on a terrain whose options were never tried.
        m_terrain->matMgr.m_option[0] = m_terrain->matMgr.m_option[1] = m_terrain->matMgr.m_option[2] = 1;
        s_caps = c.caps;
        s_accept = c.accept;
        m_terrain->texMgr.m_altMaterial = c.alt;
        Mode(c.mode);
        EXPECT_EQ(Hi(), c.hi) << c.caps << " mode " << c.mode;
        EXPECT_EQ(Lo(), c.lo) << c.caps << " mode " << c.mode;
    }
}

// Follows an option through its states: 1 is untried, 2 accepted, 0 refused. Leaving 1 takes one
// validation, and after that the stored state decides without asking the device.
TEST_F(TerrainMaterialTest, OptionsAreValidatedOnceAndFailuresStick) {
    s_caps = PROGRAMS | ONE_PASS;
    EXPECT_EQ(Hi(), TERRAIN_MAT_PROGRAM_PLAIN);
    EXPECT_EQ(s_validations, 1);
    EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_HI_PROGRAM], 2u);
    EXPECT_EQ(Hi(), TERRAIN_MAT_PROGRAM_PLAIN);
    EXPECT_EQ(s_validations, 1);  // kept without validating again

    // The program fails on a second terrain: the multi-pass material is tried next, and a
    // device that would now accept never sees the program again.
    TerrainSetTextureQuality(m_terrain, 0);
    // Back to untried, so this terrain behaves like a new one.
    m_terrain->matMgr.m_option[0] = m_terrain->matMgr.m_option[1] = m_terrain->matMgr.m_option[2] = 1;
    s_accept = false;
    EXPECT_EQ(Lo(), TERRAIN_MAT_LAYERED_PLAIN);
    EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_LO_PROGRAM], 0u);
    s_accept = true;
    // The device would accept now, but the stored 0 keeps the program from being tried.
    EXPECT_EQ(Lo(), TERRAIN_MAT_LAYERED_PLAIN);
    s_accept = false;
    // Counted afresh, so that the 2 below belongs to the high-detail call alone.
    s_validations = 0;
    EXPECT_EQ(Hi(), TERRAIN_MAT_LAYERED_PLAIN);
    // One refusal for the program and one for the multi-pass material; the layered material is
    // used without being validated.
    EXPECT_EQ(s_validations, 2);
    EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_HI_PROGRAM], 0u);
    EXPECT_EQ(m_terrain->matMgr.m_option[TERRAIN_OPTION_HI_MULTIPASS], 0u);
    s_accept = true;
    EXPECT_EQ(Hi(), TERRAIN_MAT_LAYERED_PLAIN);
    EXPECT_EQ(s_validations, 2);
}

// A chunk shines when its height, -zMax, is within the limit given to TerrainSetShininess and the
// capabilities allow it. For example, zMax -50 passes a limit of 100 and zMax -150 does not.
TEST_F(TerrainMaterialTest, ShinyChunks) {
    WithCubeMap();
    // Strength 1, scale 2, normal scale 1 and height limit 100.
    TerrainSetShininess(m_terrain, nullptr, 1.0f, 2.0f, 1.0f, 100);
    struct Case {
        float zMax;
        u32 quality, caps, mode;
        u32 hi;
    } cases[] = {
        {-150, 0, PROGRAMS | SHINE, 0, TERRAIN_MAT_MULTIPASS_PLAIN},  // 100 < 150: plain
        {-50, 0, PROGRAMS | SHINE, 0, TERRAIN_MAT_PROGRAM_SHINE},
        {-50, 0, 0x8000, 0, TERRAIN_MAT_COMPILED_PLAIN},  // pixel programs alone: no shine
        {-50, 3, PROGRAMS | SHINE, 0, TERRAIN_MAT_PROGRAM_SHINE_NORMAL},
        {-50, 3, ONE_PASS, 0, TERRAIN_MAT_COMPILED_PLAIN},  // no vertex programs: plain
        {-50, 3, PROGRAMS, 0, TERRAIN_MAT_PROGRAM_SHINE_NORMAL},  // the program bits shine
        {-50, 0, 0, 0, TERRAIN_MAT_COMPILED_PLAIN},
        {-50, 0, PROGRAMS | SHINE, 2, TERRAIN_MAT_BLACK},
        {-150, 0, PROGRAMS | SHINE, 2, TERRAIN_MAT_MULTIPASS_PLAIN},
    };
    // The options need no reset between cases: s_accept stays true, so none can drop to 0.
    for (const Case &c : cases) {
        m_chunk->zMax = c.zMax;
        TerrainSetTextureQuality(m_terrain, c.quality);
        s_caps = c.caps;
        Mode(c.mode);
        EXPECT_EQ(Hi(), c.hi) << c.zMax << " " << c.quality << " " << c.caps;
    }
    // The last case left quality at 0. Raising it to 3 adds the bit 0x2000 and keeps 0x180.
    EXPECT_EQ(TerrainMaterialTexFlags(), 0x180u);
    TerrainSetTextureQuality(m_terrain, 3);
    EXPECT_EQ(TerrainMaterialTexFlags(), 0x2180u);

    // Strength 0: never shiny.
    TerrainSetShininess(m_terrain, nullptr, 0.0f, 2.0f, 1.0f, 100);
    s_caps = PROGRAMS | SHINE;
    Mode(0);
    EXPECT_FALSE(TerrainChunkIsShiny(m_terrain, m_chunk));
    EXPECT_EQ(Hi(), TERRAIN_MAT_MULTIPASS_PLAIN);
    // Without a cube map there is nothing to shine with.
    TerrainSetShininess(m_terrain, nullptr, 1.0f, 2.0f, 1.0f, 100);
    MsSetMapProcs(nullptr);
    EXPECT_EQ(Lo(), TERRAIN_MAT_LAYERED_PLAIN);
}

// Checks the values computed for the shader constants when lighting and shininess are set.
TEST_F(TerrainMaterialTest, ShaderConstants) {
    const u8 white[3] = {255, 255, 255};
    const Coord3f dir = {0, 0.6f, 0.8f};
    TerrainSetLighting(m_terrain, white, 1.0f, white, 0.6f, &dir);
    // Both pointers are read again after the second TerrainSetLighting, so they must refer to the
    // live constants and not to a snapshot.
    const float *ambient = TerrainShaderConstant(TERRAIN_CONST_LIGHT_AMBIENT);
    const float *lit = TerrainShaderConstant(TERRAIN_CONST_LIGHT_DIFFUSE_PLUS_AMBIENT);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(ambient[k], 0.6f);
        // Diffuse 1.0 times the direction's z of 0.8, plus ambient 0.6, makes 1.4, which is
        // clamped to 1.
        EXPECT_EQ(lit[k], 1.0f);
    }
    EXPECT_EQ(ambient[3], 1.0f);
    EXPECT_EQ(lit[3], 1.0f);
    // Blue, green, red in memory: a red light only adds to the first channel.
    const u8 red[3] = {0, 0, 255}, black[3] = {0, 0, 0};
    TerrainSetLighting(m_terrain, red, 0.5f, black, 0.0f, &dir);
    // Full red times intensity 0.5 times z 0.8 is 0.4, with no ambient to add.
    EXPECT_FLOAT_EQ(lit[0], 0.4f);
    EXPECT_EQ(lit[1], 0.0f);
    EXPECT_EQ(lit[2], 0.0f);

    // The scale is stored as its reciprocal, 1 / 4 = 0.25, and the height as -strength / height,
    // -0.5 / 100 = -0.005. A zero scale or height stores 0 and avoids the division.
    struct Case {
        float strength, scale, normalScale, height;
        float shinyScale, shinyHeight;
    } cases[] = {{0.5f, 4, 2, 100, 0.25f, -0.005f}, {0.5f, 0, 2, 100, 0, -0.005f},
                 {0.5f, 4, 2, 0, 0.25f, 0}};
    for (const Case &c : cases) {
        TerrainSetShininess(m_terrain, nullptr, c.strength, c.scale, c.normalScale, c.height);
        // Scale and strength are repeated in all four components.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_SHINY_SCALE)[k], c.shinyScale);
            EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_SHINY_STRENGTH)[k], c.strength);
        }
        EXPECT_FLOAT_EQ(TerrainShaderConstant(TERRAIN_CONST_SHINY_HEIGHT)[0], c.shinyHeight);
        EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_N_SCALE)[0], c.normalScale);
    }
    EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_CONST0)[0], 1.0f);
    EXPECT_EQ(TerrainShaderConstant(TERRAIN_CONST_SHINY_STEP)[1], 17.857141f);
}

TEST_F(TerrainMaterialTest, ModeChangesRebuildOnlyWhenTheyChange) {
    m_terrain->update.m_activeRect = {0, 0, 2, 2};
    const u32 generation = m_terrain->update.m_generation;
    // Mode 0 is already current, so the generation must stay put.
    TerrainSetTextureMode(m_terrain, 0);
    EXPECT_EQ(m_terrain->update.m_generation, generation);
    TerrainSetTextureMode(m_terrain, 3);
    EXPECT_EQ(m_terrain->texMgr.m_displayMode, 3u);
    EXPECT_GT(m_terrain->update.m_generation, generation);
    TerrainSetAltMaterials(m_terrain, 1);
    EXPECT_EQ(m_terrain->texMgr.m_altMaterial, 1u);
    // Valid modes are 0 to 4. The death test runs in a child process, so this terrain keeps mode
    // 3.
    EXPECT_DEATH(TerrainSetTextureMode(m_terrain, 5), "mode < TERRAIN_MODES");
    // Mode 1 with its overlay cleared draws as mode 0.
    Mode(1);
    TerrainSetDebugTexture(m_terrain, nullptr);
    // The alternative materials are still on from above, hence the ALT kind.
    EXPECT_EQ(Hi(), TERRAIN_MAT_COMPILED_PLAIN_ALT);
}

}  // namespace

}  // namespace TerrainMaterialTestNs
