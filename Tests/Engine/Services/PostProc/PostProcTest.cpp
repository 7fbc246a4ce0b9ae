// Post-processing through the real graphics core and back end on the null device: the springs,
// the active set, the passes each effect combination draws (read from the device log), the
// direct path and the render targets' life.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/Engine/Gr/Dx9/VsInterp.h"
#include "Tests/PropFixture.h"

namespace materials {
#include "Engine/Services/PostProc/PostProcMaterials.inc"
}

namespace {

// The tokens of a material's shader record (0 vertex, 1 pixel).
std::vector<u32> ShaderTokens(const u8 *data, u32 bytes, unsigned shader) {
    // Skips an 8-byte header, then walks the chunks: a 4-byte tag and a 4-byte length stand before
    // each body, so the step is 8 plus the length, until the tag reads DX9S.
    u32 at = 8;
    while (at + 8 <= bytes && memcmp(data + at, "DX9S", 4))
        at += 8 + LoadU32Le(data + at + 4);
    // The chunk's own tag is offset 0 for everything below, so offsets 8, 12 and 20 are not
    // offsets into the whole material.
    const u8 *c = data + at;
    // Offsets in the chunk are signed and relative to the field that holds them: a field at 20
    // that holds 12 leads to 32.
    auto follow = [c](u32 field) { return field + (u32)(i32)LoadU32Le(c + field); };
    // The field at 20 leads to a table with one 4-byte entry per shader, and that entry leads to
    // the shader's record. The record keeps the token count at 8 and the link to the tokens at 12.
    u32 record = follow(follow(20) + 4 * shader);
    u32 tokens = follow(record + 12), count = LoadU32Le(c + record + 8);
    std::vector<u32> out;
    for (u32 i = 0; i < count; ++i)
        out.push_back(LoadU32Le(c + tokens + 4 * i));
    return out;
}

// The same as the device log prints them.
std::string ShaderText(const u8 *data, u32 bytes, unsigned shader) {
    std::string text;
    for (u32 token : ShaderTokens(data, bytes, shader)) {
        // Room for a space, eight hex digits and the terminating zero, which is exactly 10.
        char word[10];
        snprintf(word, sizeof word, "%s%08x", text.empty() ? "" : " ", token);
        text += word;
    }
    return text;
}

// Pass names by their vertex and pixel programs.
const std::map<std::pair<std::string, std::string>, std::string> &PassNames() {
    // Built once on first use and then shared. Both programs form the key, because passes may have
    // one of the two in common.
    static const auto names = [] {
        std::map<std::pair<std::string, std::string>, std::string> m;
        auto add = [&m](const char *name, const u8 *d, u32 n) {
            m[{ShaderText(d, n, 0), ShaderText(d, n, 1)}] = name;
        };
// The macro takes the pass name for both the label and the array, so the names in the expected
// strings are those of the materials.
#define PASS(x) add(#x, materials::kPostProc##x, sizeof materials::kPostProc##x)
        PASS(Downsample);
        PASS(BlurH);
        PASS(BlurV);
        PASS(Bloom);
        PASS(Saturation);
        PASS(Screen);
        PASS(Tint);
        PASS(Distort);
        PASS(Copy);
        PASS(Trail);
#undef PASS
        return m;
    }();
    return names;
}

// The device log read as passes: "clear>T", "draw>T" (a model drawn without a compiled
// material), "Name S[,S2]>T" (a pass, "/grid" on the distortion grid), "copy 0>T" (the back
// buffer copied into a texture). Targets: 0 the back buffer, 3 the full-size texture, 1 and 2 the
// quarter-size ones in the order the device makes them.
class CLogReader {
public:
    // Reads the lines added since the last call.
    std::vector<std::string> Read() {
        // Works on a copy of the whole log and goes on from m_parsed, which holds as long as the
        // log only grows between two calls on the same reader.
        std::vector<std::string> out;
        std::string log = GfxNullLog();
        size_t at = m_parsed;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            // A last line without its newline is left alone: m_parsed stays at its start and the
            // next call reads it whole.
            if (end == std::string::npos)
                break;
            Line(log.substr(at, end - at), &out);
            at = end + 1;
        }
        m_parsed = at;
        return out;
    }
    // Must hold the current back-buffer width before Read meets a CreateTexture line, since width
    // alone tells the full-size target from the quarter-size ones.
    u32 backBufferWidth = 0;

private:
    // The name of the object a call made, taken after the last arrow up to the next space. With no
    // space left, the length passed to substr is huge and gets cut at the end of the line.
    static std::string Result(const std::string &line) {
        size_t arrow = line.rfind("-> ");
        return arrow == std::string::npos ? "" : line.substr(arrow + 3, line.find(' ', arrow + 3) - arrow - 3);
    }
    // Words count from 0, the operation itself, so the first argument is word 1.
    static std::string Word(const std::string &line, unsigned index) {
        std::istringstream in(line);
        std::string w;
        for (unsigned i = 0; i <= index; ++i)
            in >> w;
        return w;
    }
    // Only render-target textures are recorded, so an ordinary one, such as a model's own, shows
    // as "?".
    std::string TextureName(const std::string &object) {
        auto it = m_textures.find(object);
        if (it == m_textures.end())
            return "?";
        return it->second;
    }
    // Replays one log line on a small model of the device state. Creations and bindings only
    // update the maps; clears, copies and draws add text, named from the state at that moment.
    // Lines must therefore come in log order with none left out.
    void Line(const std::string &line, std::vector<std::string> *out) {
        std::string op = Word(line, 0);
        // The space after 0x1 matters: without it usage=0x10 and the like would match too.
        if (op == "CreateTexture" && line.find("usage=0x1 ") != std::string::npos) {
            unsigned w = 0, h = 0;
            sscanf(line.c_str(), "CreateTexture %ux%u", &w, &h);
            // The device makes the blur targets in the order 1, 2 each time.
            m_textures[Result(line)] = w == backBufferWidth ? "3" : m_quarters++ % 2 ? "2" : "1";
        } else if (op == "GetBackBuffer") {
            // Back-buffer surfaces are kept apart from texture surfaces, as they have no texture
            // to be named by.
            m_surfaces[Result(line)] = "0";
        } else if (op == "GetSurfaceLevel") {
            // Ties a surface to its texture, because targets and copies are logged by surface
            // while names belong to textures.
            m_surfaceOf[Result(line)] = Word(line, 1);
        } else if (op == "SetRenderTarget") {
            std::string s = Word(line, 2);
            m_target = m_surfaces.count(s) ? m_surfaces[s] : TextureName(m_surfaceOf[s]);
        } else if (op == "CreatePixelShader" || op == "CreateVertexShader") {
            // Keeps just the token words between the operation and the arrow. This is the form
            // ShaderText builds, so the two can be compared as strings.
            size_t start = line.find(' ') + 1, end = line.find(" -> ");
            m_programs[Result(line)] = line.substr(start, end - start);
        } else if (op == "SetPixelShader") {
            // A name that was not recorded gives an empty program, which matches no pass, so such
            // a draw is reported as a plain "draw".
            m_ps = m_programs[Word(line, 1)];
        } else if (op == "SetVertexShader") {
            m_vs = m_programs[Word(line, 1)];
        } else if (op == "SetTexture") {
            unsigned stage = (unsigned)std::stoul(Word(line, 1));
            m_stage[stage] = Word(line, 2);
        } else if (op == "Clear" && out) {
            out->push_back("clear>" + m_target);
        } else if (op == "StretchRect" && out) {
            out->push_back("copy 0>" + TextureName(m_surfaceOf[Word(line, 2)]));
        } else if (op == "DrawIndexedPrimitive" && out) {
            // Anything whose program pair is not in the table counts as a model draw.
            auto it = PassNames().find({m_vs, m_ps});
            if (it == PassNames().end()) {
                out->push_back("draw>" + m_target);
                return;
            }
            std::string text = it->second + " " + TextureName(m_stage[0]);
            // The second texture is named only if it differs from the first. Passes that bind one
            // texture to several stages thus read "Downsample 3>1" and not "Downsample 3,3>1".
            if (m_stage[1] != "null" && m_stage[1] != m_stage[0] && !m_stage[1].empty())
                text += "," + TextureName(m_stage[1]);
            // Word 4 is the vertex count of the draw. The distortion grid has 40 by 40 vertices,
            // hence 1600.
            unsigned vertices = (unsigned)std::stoul(Word(line, 4));
            out->push_back(text + ">" + m_target + (vertices == 1600 ? "/grid" : ""));
        }
    }

    // All keyed by the object names the log prints. Programs hold token text, m_surfaceOf holds a
    // texture's object name, and m_textures holds the short target name.
    std::map<std::string, std::string> m_textures, m_surfaces, m_surfaceOf, m_programs;
    std::map<unsigned, std::string> m_stage;
    // Drawing goes to the back buffer until the first SetRenderTarget, so the target starts as
    // "0".
    std::string m_target = "0", m_ps, m_vs;
    // Runs on when the targets are remade. Since they come in pairs, the third quarter-size
    // texture is "1" again.
    unsigned m_quarters = 0;
    size_t m_parsed = 0;
};

// Gives each test a fresh null device at shader level 3 with the module's state cleared.
// Post-processing itself is still off: a test that wants passes calls PostProcDeviceReset, and
// does so after any metric change it needs.
class PostProcTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // The back end and its profile are chosen before StartDevice, because the device is
        // created on them.
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
        GfxNullSetProfile(GfxNullProfileGet("ps11"));
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrPerfResetForTest();
        GrDeviceResetTimingForTest();
        PostProcResetForTest();
        StartDevice();
    }
    // Takes things down in the order of dependence: the module's resources, then the models, then
    // the device they were made on.
    void TearDown() override {
        PostProcShutdown();
        for (HGrModel m : m_models)
            HandleClose(m);
        m_models.Free();
        // Null if StartDevice failed; its ASSERT leaves only that function, and TearDown runs all
        // the same.
        if (m_device)
            HandleClose(m_device);
        TimeResetModeForTest();
        GfxNullReset();
        setenv("VY_GFX", "null", 1);
        PropContextTest::TearDown();
    }
    void StartDevice() {
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetDefault(m_device);
        SetMetric(GR_METRIC_SHADER_LEVEL, 3);
    }
    // Presents after each change of mode, so a test that sets width and height goes through two
    // changes before its next frame.
    void SetMetric(u32 metric, u32 value) {
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), metric, value);
        GrDevicePresent(m_device);
    }
    // sortGroup 0: the material's default.
    void AddModel(unsigned sortGroup = 0) {
        // Each handle is closed as soon as the next object has been built from it. Only the
        // model's handle is kept, in m_models, and TearDown closes it.
        const u32 white = 0xFFFFFFFF;
        HGrTexture texture = GrBuildSolidColorTexture(&white);
        const unsigned op = sortGroup ? 14 : 0;  // group 16 takes translucent materials
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, sortGroup);
        HandleClose(texture);
        const float rect[4] = {0, 0, 1, 1};
        HGrModel model = GrBuildQuadGeosetColored(rect, 0, 1, material);
        HandleClose(material);
        GrModelSetView(model);
        m_models.Add(model);
    }
    // One frame: update by dt, render, present; the passes it drew.
    std::vector<std::string> Frame(float dt = 1.0f / 60, const TArray<HGrModel> *distort = nullptr,
                                   const TArray<HGrModel> *models = nullptr) {
        // Set on every frame, as a test may have resized the back buffer since the last one.
        m_reader.backBufferWidth = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
        // Drops the text of earlier work but still records the objects it created and bound, which
        // the frame's own lines refer to.
        m_reader.Read();
        Render(dt, distort, models);
        return m_reader.Read();
    }
    void Render(float dt = 1.0f / 60, const TArray<HGrModel> *distort = nullptr,
                const TArray<HGrModel> *models = nullptr) {
        // Guarantees at least one model, so that every expected list has its "draw". A test that
        // passes its own arrays still takes the handles from m_models.
        if (m_models.Count() == 0)
            AddModel();
        PostProcUpdate(dt);
        const u32 black = 0xFF000000;
        PostProcRenderScene(models ? models : &m_models, distort, TRUE, &black);
        GrDevicePresent(nullptr);
    }
    static std::string Join(const std::vector<std::string> &v) {
        std::string s;
        for (const std::string &x : v)
            s += (s.empty() ? "" : " | ") + x;
        return s;
    }
    PostProcFrameForTest State() {
        PostProcFrameForTest f;
        PostProcGetFrameForTest(&f);
        return f;
    }

    HGrDevice m_device = nullptr;
    TArray<HGrModel> m_models;
    CLogReader m_reader;
};

const u8 kBlack[3] = {0, 0, 0};
const u8 kTintBgr[3] = {10, 20, 30};
const char *const kPlain = "clear>0 | draw>0";
// The scene goes into texture 3, is shrunk into 1 and is then blurred twice across and along,
// going back and forth between 1 and 2. The result ends in 1, so the final pass reads 3 and 1.
const char *const kBloomChain =
    "clear>3 | draw>3 | Downsample 3>1 | BlurH 1>2 | BlurV 2>1 | BlurH 1>2 | BlurV 2>1";

TEST_F(PostProcTest, NoEffectIsAPlainRender) {
    // Without this call the module stays disabled and frames take the direct path, as the
    // "disabled" case of DirectPathAndItsOverlay shows.
    PostProcDeviceReset();
    EXPECT_TRUE(PostProcIsEnabled());
    EXPECT_EQ(State().allowed, (u32)POSTPROC_ALL);
    EXPECT_TRUE(PostProcGetRenderTarget(3));
    EXPECT_FALSE(PostProcGetRenderTarget(0));
    EXPECT_FALSE(PostProcGetRenderTarget(4));
    EXPECT_EQ(Join(Frame()), kPlain);
}

TEST_F(PostProcTest, PassesOfEachEffectCombination) {
    // The setters are lambdas without captures, so they fit a plain function pointer. The two
    // saturation cases sit on either side of the point where the effect is dropped: 0.97 draws the
    // chain, 0.99 draws nothing extra.
    struct Case {
        const char *name;
        void (*set)();
        std::string passes;
    } cases[] = {
        {"base bloom", [] { PostProcSetBloom(0.3f, FALSE); },
         std::string(kBloomChain) + " | Bloom 3,1>0"},
        {"add-smooth bloom", [] { PostProcSetBloom(0.3f, TRUE); },
         std::string(kBloomChain) + " | Screen 3,1>0"},
        {"saturation 0.97", [] { PostProcSetTintBase(0, kBlack, 0.97f); },
         std::string(kBloomChain) + " | Saturation 3,1>0"},
        {"saturation 0.99", [] { PostProcSetTintBase(0, kBlack, 0.99f); }, kPlain},
        {"tint", [] { PostProcSetTintBase(0.5f, kTintBgr, 1); },
         std::string(kBloomChain) + " | Tint 3,1>0"},
        // Levels draw the scene into the back buffer, the trail over it and copy the result.
        {"levels", [] {
             // Levels have no base setter here, so they need a transition to show; a length of 0
             // makes them full within the one frame.
             PostProcSetLevels(0.9f, 1.05f);
             PostProcTransitionIn(0);
         },
         "clear>0 | draw>0 | Trail 3>0 | copy 0>3"},
    };
    PostProcDeviceReset();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the effect of the case before, which would otherwise add its own passes to this
        // one.
        PostProcReset();
        c.set();
        EXPECT_EQ(Join(Frame()), c.passes);
    }
}

TEST_F(PostProcTest, TintLevelsAndDistortionFadeInAndOut) {
    PostProcDeviceReset();
    PostProcSetTint(1, kBlack, 1);
    PostProcSetLevels(0.9f, 1.05f);
    PostProcSetDistortion(0.01f, 1.7575f, 0.5f);
    PostProcTransitionIn(0.5f);
    std::vector<std::string> passes;
    // With the Frame below this makes 120 frames, or 2 seconds. The transition steps twice a
    // frame, so with omega = 2 / 0.5 = 4 it has covered omega t = 16 and is within about 2e-6 of
    // 1.
    for (int i = 0; i < 119; ++i)
        Render();
    passes = Frame();
    // There is no separate Tint pass: the Distort program applies the tint, saturation and bloom
    // as well, so one pass ends the frame.
    EXPECT_EQ(Join(passes), "clear>0 | draw>0 | Trail 3>0 | copy 0>3 | Downsample 3>1 | "
                            "BlurH 1>2 | BlurV 2>1 | BlurH 1>2 | BlurV 2>1 | Distort 3,1>0/grid");
    PostProcFrameForTest f = State();
    EXPECT_NEAR(f.levels[0], 0.9f, 1e-3);
    EXPECT_NEAR(f.levels[1], 1.05f, 1e-3);
    EXPECT_NEAR(f.transition, 1, 1e-3);
    EXPECT_EQ(f.requested, (u32)(POSTPROC_TINT | POSTPROC_LEVELS | POSTPROC_DISTORTION));
    // The phase is an angle: a long step wraps it below 2 pi.
    Render(100.0f);
    EXPECT_GE(State().phase, 0.0f);
    EXPECT_LT(State().phase, 6.2832f);

    PostProcTransitionOut(2);
    // The limit stops the loop if the effects never end; the check on requested below then fails
    // instead of the test hanging.
    int frames = 0;
    while (State().requested && frames < 2000) {
        Render();
        ++frames;
    }
    EXPECT_GT(frames, 60);  // a fade, not a cut
    EXPECT_EQ(State().requested, 0u);
    EXPECT_EQ(Join(Frame()), kPlain);
}

TEST_F(PostProcTest, TransitionOutZeroEndsEffectsOnTheNextUpdate) {
    PostProcDeviceReset();
    // The target, unlike the base value of PostProcSetBloom, is reached through the transition,
    // and so a transition out can end it.
    PostProcSetBloomTarget(0.8f);
    PostProcTransitionIn(0.25f);
    for (int i = 0; i < 30; ++i)
        Render();
    EXPECT_EQ(State().active, (u32)POSTPROC_BLOOM);
    PostProcTransitionOut(0);
    PostProcUpdate(1.0f / 60);
    EXPECT_EQ(State().requested, 0u);
    EXPECT_EQ(State().active, 0u);
}

// The transition steps twice a frame, the bloom spring once; both are critically damped with
// omega = 2 / smooth time, against the closed form.
TEST_F(PostProcTest, SpringsFollowTheCriticallyDampedForm) {
    // No device reset here: the springs advance in PostProcUpdate even while the passes are off.
    const double dt = 1.0 / 60, base = 0.2, target = 0.9;
    PostProcSetBloom((float)base, FALSE);
    PostProcSetBloomTarget((float)target);
    PostProcTransitionIn(0.5f);
    // The solution for a spring that starts at rest. With smooth time 0.5, omega is 4, and at t =
    // 0.5 the remaining part is (1 + 2) * exp(-2) = 0.406, so a move from 0 to 1 stands at 0.594.
    auto closed = [](double from, double to, double smooth, double t) {
        double w = 2 / smooth;
        return to + (from - to) * (1 + w * t) * std::exp(-w * t);
    };
    for (int frame = 1; frame <= 240; ++frame) {
        PostProcUpdate((float)dt);
        double t = closed(0, 1, 0.5, 2 * frame * dt);
        // The bloom spring's smooth time is 1 and does not come from the 0.5 given to the
        // transition.
        double bloom = closed(base, target, 1.0, frame * dt);
        ASSERT_NEAR(State().transition, t, 2e-3) << frame;
        // The bloom in use is the base plus the spring's distance from it, scaled by the
        // transition. At frame 60 the spring is at 0.616 and the transition at 0.997, giving about
        // 0.615.
        ASSERT_NEAR(State().bloom, base + (bloom - base) * t, 2e-3) << frame;
    }
}

TEST_F(PostProcTest, MultisamplingCopiesTheBackBufferIntoTheScene) {
    SetMetric(GR_METRIC_ANTIALIAS, 4);
    PostProcDeviceReset();
    PostProcSetBloom(0.3f, FALSE);
    // Makes sure the device took the setting; otherwise the frame would be an ordinary one and the
    // comparison below would say nothing about multisampling.
    ASSERT_NE(GrDeviceGetMetric(nullptr, GR_METRIC_ANTIALIAS), 0u);
    EXPECT_EQ(Join(Frame()),
              "clear>0 | draw>0 | copy 0>3 | Downsample 3>1 | BlurH 1>2 | BlurV 2>1 | BlurH 1>2 | "
              "BlurV 2>1 | Bloom 3,1>0");
}

TEST_F(PostProcTest, DistortionModelsAloneCopyTheSceneAndDrawOnTop) {
    PostProcDeviceReset();
    AddModel();
    AddModel(16);  // distortion models draw in sort group 16
    // These arrays only borrow the handles; m_models keeps them and closes them.
    TArray<HGrModel> scene, distort;
    scene.Add(m_models[0]);
    distort.Add(m_models[1]);
    // No effect is set, yet the scene goes through texture 3: distortion models alone are enough
    // to leave the plain path.
    EXPECT_EQ(Join(Frame(1.0f / 60, &distort, &scene)),
              "clear>3 | draw>3 | Copy 3>0 | draw>0");
}

TEST_F(PostProcTest, DirectPathAndItsOverlay) {
    // The expected allowed set shows that quality is judged apart from it: at shader quality 0
    // every effect is still allowed, but the frame goes the direct way.
    struct Case {
        const char *name;
        u32 quality;
        const char *profile;
        BOOL reset;
        u32 allowed;
    } cases[] = {
        {"shader quality 0", 0, "ps11", TRUE, POSTPROC_ALL},
        {"no pixel shaders", 3, "gl", TRUE, 0},
        {"disabled", 3, "ps11", FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A profile counts only for a device created after it, so each case starts over: module
        // first, then device and models.
        PostProcShutdown();
        HandleClose(m_device);
        for (HGrModel m : m_models)
            HandleClose(m);
        // Empties the list so that the closed handles are neither drawn nor closed again; Render
        // then adds one model on the new device.
        m_models.SetCount(0);
        GfxNullSetProfile(GfxNullProfileGet(c.profile));
        StartDevice();
        SetMetric(GR_METRIC_SHADER_LEVEL, c.quality);
        if (c.reset)
            PostProcDeviceReset();
        // Enabled says only that the reset was done. Without pixel shaders it is true although
        // nothing is allowed.
        EXPECT_EQ(PostProcIsEnabled(), c.reset);
        EXPECT_EQ(State().allowed, c.allowed);
        PostProcSetBloom(0.3f, FALSE);
        // The overlay joins the models' draw: one more draw than the models, the caller's array
        // untouched.
        std::vector<std::string> passes = Frame();
        EXPECT_EQ(Join(passes), "clear>0 | draw>0 | draw>0");
        EXPECT_EQ(m_models.Count(), 1u);
        PostProcSetBloom(0, FALSE);
        // With bloom at 0 the overlay goes away and the direct path is a plain render.
        EXPECT_EQ(Join(Frame()), kPlain);
    }
}

TEST_F(PostProcTest, OverlayColourFollowsBloom) {
    SetMetric(GR_METRIC_SHADER_LEVEL, 0);
    // One byte fills all four channels. The second row is 0.3 * 0.125 * 255 + 128 = 137.56, cut to
    // 137, which is 0x89.
    struct Case {
        float bloom;
        BOOL addSmooth;
        u32 argb;
    } cases[] = {
        {0.3f, FALSE, 0x93939393},  // floor(0.3 * 0.25 * 255 + 128) = 147
        {0.3f, TRUE, 0x89898989},   // with 0.125: 137
        {2.0f, FALSE, 0xFFFFFFFF},  // capped at 255
    };
    for (const Case &c : cases) {
        PostProcSetBloom(c.bloom, c.addSmooth);
        // The colour is read only after a frame has been drawn with the new bloom.
        Frame();
        EXPECT_EQ(State().overlayColor, c.argb) << c.bloom;
    }
    // A debug view leaves the overlay out.
    GrDeviceSetDebugMode(nullptr, 1);
    // Bloom is still 2 from the last case, so only the debug view can account for the missing
    // overlay.
    EXPECT_EQ(Join(Frame()), kPlain);
}

TEST_F(PostProcTest, TargetsFollowTheBackBufferAndResets) {
    PostProcDeviceReset();
    PostProcSetBloom(0.3f, FALSE);
    Frame();
    // Kept to compare later: callers may hold this handle across a lost device and a resize.
    HGrTexture scene = PostProcGetRenderTarget(3);
    // After a reset the targets are bound once to check them, then the frame runs as before.
    GrDeviceDdiNotifyLost(GrDeviceGetDefaultId());
    std::vector<std::string> passes = Frame();
    EXPECT_EQ(Join(passes), std::string(kBloomChain) + " | Bloom 3,1>0");
    EXPECT_EQ(PostProcGetRenderTarget(3), scene);

    // A new back-buffer size remakes the targets in place at that size.
    SetMetric(GR_METRIC_WIDTH, 320);
    SetMetric(GR_METRIC_HEIGHT, 200);
    ASSERT_EQ(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), 320u);
    // Taken after both mode changes, so the search below sees only what the frame itself logged.
    size_t from = GfxNullLog().size();
    Frame();
    std::string log = GfxNullLog().substr(from);
    EXPECT_NE(log.find("CreateTexture 320x200 levels=1 usage=0x1"), std::string::npos);
    // A quarter of each side: 320 / 4 and 200 / 4.
    EXPECT_NE(log.find("CreateTexture 80x50 levels=1 usage=0x1"), std::string::npos);
    EXPECT_EQ(PostProcGetRenderTarget(3), scene);
}

// ---- the pass programs, run on the interpreter ----------------------------------------------------

#define VS(x) ShaderTokens(materials::kPostProc##x, sizeof materials::kPostProc##x, 0)
#define PS(x) ShaderTokens(materials::kPostProc##x, sizeof materials::kPostProc##x, 1)

// A CPU interpreter of the pixel-program token format (shader model 1.1: the instructions and
// modifiers these programs use), from the published rules: co-issued pairs, write masks, the
// alpha replicate, negation and complement, the _x2 shift, values kept in [-1, 1].
struct PsInterp {
    // The registers keep their values from one Run to the next. Constants and texture samples are
    // set by the caller; a def in the program overwrites its constant.
    float c[8][4] = {}, t[4][4] = {}, r[2][4] = {};
    float texture[4][4] = {};  // what tex tN samples

    bool Run(const std::vector<u32> &tokens) {
        // The first token is the version, here pixel shader 1.1; any other program is refused.
        if (tokens.empty() || tokens[0] != 0xFFFF0101)
            return false;
        for (size_t i = 1; i < tokens.size();) {
            // The mask drops the co-issue flag, so a pair runs as two instructions one after the
            // other.
            u32 op = tokens[i++] & 0xFFFF;
            if (op == 0xFFFF)
                return true;
            // Five tokens follow: the destination register and four floats.
            if (op == 81) {  // def
                memcpy(c[tokens[i] & 7], &tokens[i + 1], 16);
                i += 5;
                continue;
            }
            // In this version tex has just a destination, and the register number is also the
            // texture stage.
            if (op == 66) {  // tex
                u32 n = tokens[i++] & 3;
                memcpy(t[n], texture[n], 16);
                continue;
            }
            // mov has one source, mad and lrp have three, the others two.
            int sources = op == 1 ? 1 : op == 4 || op == 18 ? 3 : 2;
            u32 dst = tokens[i++];
            float a[4], b[4], e[4], out[4];
            // All sources are copied before anything is written, so an instruction may write a
            // register it also reads.
            Read(tokens[i], a);
            if (sources > 1)
                Read(tokens[i + 1], b);
            if (sources > 2)
                Read(tokens[i + 2], e);
            i += sources;
            for (int k = 0; k < 4; ++k) {
                // dp3 puts the same sum into each channel. An opcode not listed makes Run fail, so
                // a program that starts using a new one fails its test instead of giving a wrong
                // colour.
                switch (op) {
                    case 1: out[k] = a[k]; break;
                    case 2: out[k] = a[k] + b[k]; break;
                    case 3: out[k] = a[k] - b[k]; break;
                    case 4: out[k] = a[k] * b[k] + e[k]; break;
                    case 5: out[k] = a[k] * b[k]; break;
                    case 8: out[k] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
                    case 18: out[k] = a[k] * b[k] + (1 - a[k]) * e[k]; break;
                    default: return false;
                }
                // A signed 4-bit power of two: 1 doubles, 2 makes four times, 15 stands for -1 and
                // halves.
                u32 shift = (dst >> 24) & 0xF;
                out[k] *= shift == 1 ? 2.0f : shift == 2 ? 4.0f : shift == 15 ? 0.5f : 1.0f;
                // The limit applies after the shift, so 0.7 doubled gives 1 and not 1.4. The
                // saturate bit then cuts negative values to 0.
                out[k] = std::min(1.0f, std::max(-1.0f, out[k]));
                if (dst & (1u << 20))
                    out[k] = std::min(1.0f, std::max(0.0f, out[k]));
            }
            float *d = Register(dst);
            for (int k = 0; k < 4; ++k)
                if ((dst >> (16 + k)) & 1)
                    d[k] = out[k];
        }
        // The tokens ran out before the end token.
        return false;
    }
    float *Register(u32 token) {
        // The register type is split: three bits at 28 and two more at 11. Type 0 is r, 2 is c,
        // and the rest is taken as t.
        u32 type = ((token >> 28) & 7) | ((token >> 8) & 0x18), n = token & 0x7FF;
        return type == 0 ? r[n & 1] : type == 2 ? c[n & 7] : t[n & 3];
    }
    void Read(u32 token, float out[4]) {
        const float *s = Register(token);
        // Two bits choose the source channel for each output channel: 0xE4 keeps the order and
        // 0xFF spreads alpha over all four.
        u32 swz = (token >> 16) & 0xFF, mod = (token >> 24) & 0xF;
        for (int k = 0; k < 4; ++k) {
            float v = s[(swz >> (2 * k)) & 3];
            out[k] = mod == 1 ? -v : mod == 6 ? 1 - v : v;
        }
    }
};

// The pass operations: each pixel program against its formula on a scene and a blur sample.
TEST(PostProcPrograms, PixelProgramsComputeTheirOperations) {
    const float S[3] = {0.6f, 0.4f, 0.2f}, B[3] = {0.3f, 0.2f, 0.1f};
    const float bloom = 0.25f, sat = 0.7f, amount = 0.6f, tint[3] = {0.9f, 0.5f, 0.2f};
    // Luminance weights; for S they give 0.1275 + 0.2862 + 0.0144 = 0.428.
    auto L = [](const float *v) { return 0.2125f * v[0] + 0.7154f * v[1] + 0.0721f * v[2]; };
    const float ls = L(S);
    auto run = [&](const std::vector<u32> &tokens, const std::vector<std::vector<float>> &constants,
                   float out[3]) {
        PsInterp ps;
        for (int k = 0; k < 3; ++k)
            ps.texture[0][k] = S[k], ps.texture[1][k] = B[k];
        // The list's index is the register number, and each entry must hold four floats, since 16
        // bytes are copied.
        for (size_t i = 0; i < constants.size(); ++i)
            memcpy(ps.c[i], constants[i].data(), 16);
        ASSERT_TRUE(ps.Run(tokens));
        memcpy(out, ps.r[0], 12);
    };
    const std::vector<float> ba(4, bloom), sa(4, sat);
    // The amount of tint travels in the alpha of both constants. The second holds the complement
    // of the colour, as the caller of the program has to supply it.
    const std::vector<float> tc = {tint[0], tint[1], tint[2], amount};
    const std::vector<float> tcc = {1 - tint[0], 1 - tint[1], 1 - tint[2], amount};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("channel " + std::to_string(k));
        float out[3];
        // For red, q = 0.428 + 0.7 * 0.172 = 0.548 and glow = 2 * 0.25 * 0.3 = 0.15. Bloom then
        // gives 0.75 and Screen 1 - 0.4 * 0.85 = 0.66, all below the limit of 1 that would hide an
        // error.
        float q = ls + sat * (S[k] - ls), glow = 2 * bloom * B[k];
        run(PS(Bloom), {ba}, out);
        EXPECT_NEAR(out[k], S[k] + glow, 1e-5);
        run(PS(Saturation), {ba, sa}, out);
        EXPECT_NEAR(out[k], q + glow, 1e-5);
        run(PS(Screen), {ba}, out);
        EXPECT_NEAR(out[k], 1 - (1 - S[k]) * (1 - glow), 1e-5);
        // The tint mixes a multiply (m) and a screen (kk) by the squared luminance, so dark pixels
        // are mostly multiplied and bright ones mostly screened.
        float m = q * tint[k], kk = 1 - (1 - q) * (1 - tint[k]);
        float rr = ls * ls * kk + (1 - ls * ls) * m;
        run(PS(Tint), {ba, sa, tc, tcc}, out);
        EXPECT_NEAR(out[k], amount * rr + (1 - amount) * q + glow, 1e-5);
        run(PS(Distort), {ba, sa, tc, tcc}, out);
        EXPECT_NEAR(out[k], amount * rr + (1 - amount) * q + glow, 1e-5);
        run(PS(Copy), {}, out);
        EXPECT_NEAR(out[k], S[k], 1e-6);
    }
    // Multi-tap passes sample one texture four times: the same sample in every tap here.
    PsInterp ps;
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < 3; ++k)
            ps.texture[n][k] = S[k];
    ASSERT_TRUE(ps.Run(PS(Downsample)));
    // Weighting by luminance favours bright pixels: red becomes 0.6 * 0.428 = 0.257.
    EXPECT_NEAR(ps.r[0][0], S[0] * ls, 1e-5);
    ASSERT_TRUE(ps.Run(PS(BlurH)));
    // The four weights add up to 1 within rounding, so blurring an even area leaves its brightness
    // alone.
    EXPECT_NEAR(ps.r[0][1], S[1] * (0.147914f + 0.487427f + 0.328026f + 0.0366328f), 1e-5);
    PsInterp trail;
    memcpy(trail.texture[0], S, 12);
    const float motionBlur[4] = {0.025f, 0.95f, 0, 0.9f};
    memcpy(trail.c[0], motionBlur, 16);
    ASSERT_TRUE(trail.Run(PS(Trail)));
    EXPECT_NEAR(trail.r[0][2], S[2], 1e-6);
    // The alpha comes from the constant's last component, not from the sample, whose alpha is 0
    // here.
    EXPECT_NEAR(trail.r[0][3], 0.9f, 1e-6);
}

struct VsRun {
    CVsInterp vs;
    // Feeds the vertex position as input 0 and reports the interpreter's error text. It also
    // returns the result, so a caller can stop before reading outputs that were not written.
    bool Run(const std::vector<u32> &tokens, float x, float y) {
        vs.SetInput(0, x, y, 0, 1);
        std::string error;
        bool ok = vs.Run(tokens, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
};

// Full-screen passes: clip position (2x - 1, 1 - 2y) and samples offset from the vertex.
TEST(PostProcPrograms, FullScreenPassesPlaceAndSample) {
    const float x = 0.25f, y = 0.75f, texel = 1.0f / 256;
    // The constant's first two components are the texel size, and for the blurs the last one is
    // the scale. The scale stretches the tap offset but not the half texel: -2.24766 * 2 + 0.5 is
    // about -4 texels.
    struct Case {
        const char *name;
        std::vector<u32> tokens;
        float constant[4];
        unsigned coord;
        float u, v;
    } cases[] = {
        {"copy: half a texel", VS(Copy), {texel, texel, 0, 0}, 0, x + texel / 2, y + texel / 2},
        {"downsample: +3 texels", VS(Downsample), {texel, texel, 0, 0}, 3, x + 3 * texel,
         y + 3 * texel},
        {"blur across x, scale 2", VS(BlurH), {texel, texel, 0, 2}, 0,
         x + (-2.24766f * 2 + 0.5f) * texel, y + texel / 2},
        {"blur along y", VS(BlurV), {texel, texel, 0, 1}, 3, x + texel / 2,
         y + (3.0f + 0.5f) * texel},
        // zoom 1.05: (x, y) * 0.95 + 0.025
        {"trail zoom", VS(Trail), {0.025f, 0.95f, 0, 0.9f}, 0, x * 0.95f + 0.025f,
         y * 0.95f + 0.025f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VsRun run;
        run.vs.SetConst(0, c.constant[0], c.constant[1], c.constant[2], c.constant[3]);
        ASSERT_TRUE(run.Run(c.tokens, x, y));
        // From x = 0.25 and y = 0.75: 2 * 0.25 - 1 and 1 - 2 * 0.75 are both -0.5.
        EXPECT_FLOAT_EQ(run.vs.oPos[0], -0.5f);
        EXPECT_FLOAT_EQ(run.vs.oPos[1], -0.5f);
        EXPECT_FLOAT_EQ(run.vs.oPos[3], 1.0f);
        EXPECT_NEAR(run.vs.oT[c.coord][0], c.u, 1e-6);
        EXPECT_NEAR(run.vs.oT[c.coord][1], c.v, 1e-6);
    }
}

// The distortion grid's vertices against the wave computed in double, including a large phase
// (the program reduces its arguments) and the edges that do not move.
TEST(PostProcPrograms, DistortionGridFollowsTheWave) {
    const std::vector<u32> tokens = VS(Distort);
    const double kPi = 3.14159265358979323846, r2 = std::sqrt(2.0);
    // The last phase is more than eight full turns, which shows an argument that is not reduced
    // well.
    for (double phase : {0.0, 2.3, 53.7}) {
        const double A = 0.05, F = 1.7575 * kPi;
        // Takes 14 rows and 8 columns of the 40 by 40 grid, enough to meet edges, the fading
        // border and the middle.
        for (unsigned i = 0; i < 40; i += 3)
            for (unsigned j = 0; j < 40; j += 5) {
                double x = j / 39.0, y = i / 39.0, dx = x - 0.5, dy = y - 0.5;
                // Never 0: with 40 points a side the centre falls between the vertices, as 0.5
                // would need index 19.5.
                double len = std::sqrt(dx * dx + dy * dy);
                double radial = A * std::sin(F * len + phase) / len;
                double s1 = r2 * A * std::sin(r2 * F * (dx + dy) + phase);
                double s2 = r2 * A * std::sin(r2 * F * (dy - dx) + phase);
                double ox = dx * radial + s1 - s2, oy = dy * radial + s1 + s2;
                // The wave fades in over the outer tenth of each side: at y = 3 / 39 the factor is
                // 0.77, and from 0.1 inwards it is 1. On an edge it is 0, so the picture's border
                // stays put.
                double wx = std::min(1.0, 10 * std::min(x, 1 - x));
                double wy = std::min(1.0, 10 * std::min(y, 1 - y));
                double w = wx * wy < 0.001 ? 0 : wx * wy;
                // The offset is the sum of three waves, one radial and two diagonal, hence the
                // division by 3.
                double px = x + ox * w / 3, py = y + oy * w / 3;
                VsRun run;
                run.vs.SetConst(0, 1.0f / 256, 1.0f / 256, 0, 0);
                run.vs.SetConst(1, (float)A, (float)F, (float)phase, 0);
                ASSERT_TRUE(run.Run(tokens, (float)x, (float)y));
                SCOPED_TRACE("vertex " + std::to_string(i) + "," + std::to_string(j));
                // Looser than the texture check below, since the position goes through the
                // program's single-precision sines.
                EXPECT_NEAR(run.vs.oPos[0], 2 * px - 1, 2e-4);
                EXPECT_NEAR(run.vs.oPos[1], 1 - 2 * py, 2e-4);
                // The texture keeps the undistorted position.
                EXPECT_NEAR(run.vs.oT[0][0], x + 0.5 / 256, 1e-6);
            }
    }
}

}  // namespace
