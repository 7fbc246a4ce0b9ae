// The pre-game scene: its camera (placement, framing, the mouse's limits and the mode rights), the
// scene part by device capability, and the frame's pages, character slots and the safe forms of
// what the selection page passes on from the server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/UiChSummary.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Param/Param.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiPregamePriv.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiPregameTestNs {

constexpr double kPi = 3.14159265358979;

// The selection page as the test wants it: the stand-in, answering its selected index from here.
int g_selected = -1;
int SelectQuery(const FrameMsgHdr *hdr, void *, void *result) {
    if (hdr->msgId != 70)
        return 0;
    *static_cast<int *>(result) = g_selected;
    return 1;
}
int TestSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiChSelectProc", nullptr, SelectQuery};
    return UiSeamProc(form, hdr, msgData, result);
}

// The login screen as the test wants it: a recording stand-in, created with the record here.
int TestLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"ActFrLogin", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
const ActLoginCreateParam *TestInitialCredentials() {
    static const ActLoginCreateParam s_param = {u"remembered@example.invalid", nullptr};
    return &s_param;
}

// Models reporting heights chosen here (all zero: no geometry yet).
float g_heights[3];   // full, reference 1, reference 2
void TestHeights(UiChModel *, float heights[2], float *full) {
    heights[0] = g_heights[1];
    heights[1] = g_heights[2];
    *full = g_heights[0];
}

std::vector<std::u16string> g_errors;
void CatchErrors(unsigned severity, const char16_t *text) {
    if (severity >= LOG_TYPE_ERROR)
        g_errors.push_back(text);
}

bool Logged(const std::u16string &part) {
    for (const std::u16string &line : g_errors)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

class UiPregameTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // Scene models are read from the archive (none of them is in it).
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        ASSERT_NE(m_archive->Get(), nullptr);
        UiSeamsRegister();
        m_saved = *UiScreenTableGet();
        UiScreenTable table = m_saved;
        table.uiChSelectProc = TestSelectProc;
        table.actFrLogin = TestLoginProc;
        table.actLoginInitialCredentials = TestInitialCredentials;
        UiScreenTableSet(&table);
        PregameSetModelHeightsForTest(TestHeights);
        UiSeamResetForTest();
        SndTakeLog();
        g_selected = -1;
        g_heights[0] = g_heights[1] = g_heights[2] = 0;
        g_errors.clear();
        LogAddHandler(CatchErrors);
        // The authentication client's logout posts to a network context the test has not.
        VcSetPostProcForTest([](u32, const void *, u32) { return BOOL(TRUE); });
        m_parent = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 1, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(m_parent, UI_MSG_GET_UI_STATE);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->frameId != m_parent)
                return 0;
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                // The scene's own codes; the framework's (created, resized ...) are not its.
                const auto *n = static_cast<const FrameMsgNotify *>(data);
                if (n->notifyId >= FRAME_NOTIFY_EX)
                    m_notes.push_back({n->notifyId, n->notifyData});
                if (n->notifyId == 11 && n->notifyData)
                    m_account = *static_cast<const AccountRecord *>(n->notifyData);
                if (n->notifyId == UI_GAME_PREGAME_PLAY && n->notifyData)
                    m_play = *static_cast<const UiGamePlayRecord *>(n->notifyData);
            } else if (hdr->msgId == UI_MSG_GET_UI_STATE && m_uiState >= 0) {
                *static_cast<int *>(result) = m_uiState;
                return 1;
            }
            return 0;
        };
    }
    void TearDown() override {
        if (m_pregame && FrameIsValid(m_pregame))
            FrameDestroy(m_pregame);
        // Every reference the scene took went with it.
        EXPECT_EQ(UiChModel::GetLiveForTest(), 0u);
        EXPECT_EQ(PregameGetScene(), nullptr);
        PregameSetModelHeightsForTest(nullptr);
        FrameTestReact() = nullptr;
        FrameShutdown();
        m_archive.reset();
        FrameTestHost::TearDown();
        LogRemoveHandler(CatchErrors);
        VcSetPostProcForTest(nullptr);
        UiScreenTableSet(&m_saved);
        UiSeamResetForTest();
    }

    FrameId Open(const char16_t *loginName = nullptr) {
        m_pregame = FrameCreate(m_parent, 0x80, 5, UiPregameProc, const_cast<char16_t *>(loginName), nullptr);
        EXPECT_NE(m_pregame, 0u);
        Tick(16);
        return m_pregame;
    }
    FrameId Page(u32 code) const { return FrameGetChild(m_pregame, code); }
    int State() const {
        int state = -1;
        FrameSendMsg(m_pregame, PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    static PregameScene &Scene() { return *PregameGetScene(); }
    static PregameCamera &Camera() { return Scene().camera; }

    // The selection page announces a character; its model comes with one reference the page
    // keeps until the notification returns.
    UiChModel *Announce(const char16_t *name, u32 itemCount = 0) const {
        UiChSummary summary;
        summary.appearance = 0x123;
        summary.parts.SetCount(itemCount);
        for (UiChSummary::Part &part : summary.parts)
            part = {};
        TArray<u8> record;
        summary.Encode(&record);
        if (itemCount > UI_CH_SUMMARY_PARTS_MAX)
            record[32] = u8(itemCount);   // the part count byte: more than a summary holds
        CharSummary character = {};
        StrCopy(character.name, name, arrsize(character.name));
        character.summaryBytes = record.Count();
        memcpy(character.summary, record.Ptr(), record.Count());
        UiChModel *model = new UiChModel;
        model->AddRef();
        UiChSelectAnnounce announce = {&character, model};
        FrameNotify(Page(1), 7, &announce, nullptr);
        model->Release();
        return model;   // valid while the scene holds it
    }
    void AnnounceEmpty() const {
        UiChSelectAnnounce announce = {nullptr, nullptr};
        FrameNotify(Page(1), 7, &announce, nullptr);
    }
    void Drag(float dx, float dy, u32 buttons) const {
        FrameMsgMouse mouse = {0, 0, dx, dy, 0, buttons, 0};
        FrameForwardMsg(m_pregame, FRAME_MSG_MOUSE_DELTA, &mouse, nullptr);
    }
    void Wheel(int delta) const {
        FrameMsgMouse mouse = {u32(delta), 0, 0, 0, 1, 0, 0};
        FrameForwardMsg(m_pregame, FRAME_MSG_MOUSE_WHEEL, &mouse, nullptr);
    }
    void SetMode(u32 mode) const { FrameSendMsg(m_pregame, PREGAME_MSG_SET_CAMERA, &mode, nullptr); }

    // The visible span at the anchor for the camera's targets, measured as the framing rule says
    // through the frame's projection.
    // The device's transforms for the camera's targets, as the scene sets them (pushed); the eye.
    Coord3f AimView() const {
        Coord3f eye, target;
        PregameCameraPlace(TRUE, &eye, &target);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        FrameSetProjection(m_pregame, Camera().fov.target, 48000, GR_PERSPECTIVE_VERTICAL);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        const Coord3f up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        return eye;
    }
    static void EndView() {
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    float MeasuredSpan() const {
        // Measured with the camera aimed as the rule aims it, at height 35.
        float *offset = Camera().offset.target;
        const float kept[2] = {offset[0], offset[1]};
        offset[0] = 0;
        offset[1] = 35;
        Coord3f eye = AimView();
        offset[0] = kept[0];
        offset[1] = kept[1];
        Coord3f b, t;
        GrTransformScreenToWorld(&b, 0, -1, FALSE);
        GrTransformScreenToWorld(&t, 0, 1, FALSE);
        EndView();
        auto unitZ = [&](const Coord3f &p) {
            const double x = p.x - eye.x, y = p.y - eye.y, z = p.z - eye.z;
            return z / std::sqrt(x * x + y * y + z * z);
        };
        const Coord3f &a = Scene().anchorPos;
        const double r = std::hypot(b.x - a.x, b.y - a.y);
        return float((b.z + r * unitZ(b)) - (t.z + r * unitZ(t)));
    }

    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    UiScreenTable m_saved = {};
    FrameId m_parent = 0, m_pregame = 0;
    int m_uiState = -1;   // -1: nobody answers the UI state
    struct Note {
        u32 code;
        void *data;
    };
    AccountRecord m_account = {};
    std::vector<Note> m_notes;
    UiGamePlayRecord m_play = {};
};

// ---- camera ---------------------------------------------------------------------------------------

TEST_F(UiPregameTest, TheCameraOrbitsTheAnchorAndTheListenerFollowsTheDrawnCamera) {
    Open();
    // Worked by hand from the orbit: target = anchor + (s sin y, s cos y, -h),
    // eye = target + d (sin y cos p, cos y cos p, -sin p); the anchor is the origin here.
    struct Case {
        float yaw, pitch, distance, side, height;
        Coord3f eye, target;
    };
    const Case cases[] = {
        {0, 0, 100, -50, 75, {0, 50, -75}, {0, -50, -75}},
        {float(kPi / 2), 0, 100, 0, 35, {100, 0, -35}, {0, 0, -35}},
        {0, float(kPi / 6), 200, 0, 0, {0, 173.20508f, -100}, {0, 0, 0}},
    };
    for (const Case &k : cases) {
        PregameCamera &c = Camera();
        c.yaw.current = c.yaw.target = k.yaw;
        c.pitch.current = c.pitch.target = k.pitch;
        c.distance.current = c.distance.target = k.distance;
        c.offset.current[0] = c.offset.target[0] = k.side;
        c.offset.current[1] = c.offset.target[1] = k.height;
        for (BOOL targets : {TRUE, FALSE}) {
            Coord3f eye, target;
            PregameCameraPlace(targets, &eye, &target);
            EXPECT_NEAR(eye.x, k.eye.x, 1e-3);
            EXPECT_NEAR(eye.y, k.eye.y, 1e-3);
            EXPECT_NEAR(eye.z, k.eye.z, 1e-3);
            EXPECT_NEAR(target.x, k.target.x, 1e-3);
            EXPECT_NEAR(target.y, k.target.y, 1e-3);
            EXPECT_NEAR(target.z, k.target.z, 1e-3);
        }
    }
    // A drawn frame places the camera from the currents (the springs still gliding) and puts the
    // listener there.
    SetMode(2);
    SndTakeLog();
    Tick(16);
    PregameCamera &c = Camera();
    EXPECT_NE(c.pitch.current, c.pitch.target);
    Coord3f eye, target;
    PregameCameraPlace(FALSE, &eye, &target);
    EXPECT_EQ(c.eye.x, eye.x);
    EXPECT_EQ(c.eye.y, eye.y);
    EXPECT_EQ(c.eye.z, eye.z);
    EXPECT_EQ(c.target.z, target.z);
    bool heard = false;
    for (const std::string &line : SndTakeLog())
        heard |= line.find("SndSetListener(") == 0;
    EXPECT_TRUE(heard);
}

TEST_F(UiPregameTest, FramingFitsTheCharactersHeightIntoTheVisibleSpan) {
    Open();   // the selection page: preset 3
    Announce(u"Tall");
    EXPECT_EQ(Scene().cameraMode, 3u);
    struct Case {
        const char *name;
        float full, ref1, ref2;
        u32 mode;
        float expectFull;   // the height the rule frames (mode 1: reference 2)
    };
    const Case cases[] = {
        {"no reference heights: a 70-unit figure", 0, 0, 0, 3, 70},
        {"taller than the span", 500, 180, 400, 2, 500},
        {"shorter than the span", 20, 10, 15, 3, 20},
        {"mode 1 frames reference 2 in 0.8 of the span", 180, 100, 160, 1, 160},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        g_heights[0] = k.full;
        g_heights[1] = k.ref1;
        g_heights[2] = k.ref2;
        FrameNotify(Page(1), 15, const_cast<char16_t *>(u"Tall"), nullptr);
        SetMode(k.mode);
        const float span = MeasuredSpan() * (k.mode == 1 ? 0.8f : 1.0f);
        ASSERT_GT(span, 0);
        const float expect = span < k.expectFull ? k.expectFull - span / 2 : k.expectFull / 2;
        EXPECT_EQ(Camera().offset.target[0], 0);
        // The rule's unit directions are fast ones (0.4 %), the test's exact.
        EXPECT_NEAR(Camera().offset.target[1], expect, 0.004 * span);
        EXPECT_EQ(Camera().heights[0], k.full == 0 ? 70 : k.full);
    }
    // The login orbit frames nobody.
    SetMode(0);
    EXPECT_EQ(Camera().offset.target[0], -50);
    EXPECT_EQ(Camera().offset.target[1], 75);
}

TEST_F(UiPregameTest, MouseLimitsAndModeRights) {
    Open();
    SetMode(2);
    PregameCamera &c = Camera();
    // Pitch stops exactly at its limits.
    Drag(0, -100000, 4);
    EXPECT_EQ(c.pitch.current, PREGAME_PITCH_MAX);
    EXPECT_EQ(c.pitch.target, 0.9424779f);
    Drag(0, 100000, 4);
    EXPECT_EQ(c.pitch.current, -0.2450442f);
    // Yaw wraps from just above pi to just above -pi.
    c.yaw.current = c.yaw.target = 3.1f;
    Drag(50, 0, 4);   // + 0.0698
    EXPECT_NEAR(c.yaw.current, 3.1 + 50 * 0.0013962634 - 2 * kPi, 1e-5);
    EXPECT_EQ(c.yaw.target, c.yaw.current);
    c.yaw.current = c.yaw.target = -3.1f;
    Drag(-50, 0, 4);
    EXPECT_NEAR(c.yaw.current, -3.1 - 50 * 0.0013962634 + 2 * kPi, 1e-5);
    // Zoom by wheel and by drag stays within [85, 250].
    for (int notches : {-100, 100, 3, -1}) {
        Wheel(120 * notches);
        EXPECT_GE(c.distance.current, 85);
        EXPECT_LE(c.distance.current, 250);
        EXPECT_EQ(c.distance.target, c.distance.current);
    }
    c.distance.current = c.distance.target = 100;
    Wheel(-120);   // delta / -120 x 13.75
    EXPECT_FLOAT_EQ(c.distance.current, 113.75f);
    Drag(0, 1, 2);
    EXPECT_EQ(c.distance.current, 85);

    // Mode 1: only yaw follows the mouse; mode 0: nothing does, the wheel included.
    for (u32 mode : {1u, 0u}) {
        SCOPED_TRACE(mode);
        SetMode(mode);
        c.yaw.current = c.yaw.target = 0;
        c.pitch.current = c.pitch.target = 0.1f;
        c.distance.current = c.distance.target = 120;
        Drag(100, 100, 4);
        Drag(0, -1, 2);
        Wheel(-240);
        EXPECT_EQ(c.yaw.current, mode == 1 ? float(100 * 0.0013962634f) : 0.0f);
        EXPECT_EQ(c.pitch.current, 0.1f);
        EXPECT_EQ(c.distance.current, 120);
    }
}

TEST_F(UiPregameTest, TheDeviceCapabilityChoosesOneScenePart) {
    Open();
    struct Case {
        u32 caps, shaderLevel;
        bool capable;
    };
    const Case cases[] = {{0x10000, 2, true}, {0x10000, 1, false}, {0, 3, false}, {0x30000, 3, true}};
    GrDeviceSetMode(Device(), GR_MODE_WINDOWED);
    for (const Case &k : cases) {
        GrDeviceSetModeMetric(Device(), GR_MODE_WINDOWED, GR_METRIC_CAPS, k.caps);
        GrDeviceSetModeMetric(Device(), GR_MODE_WINDOWED, GR_METRIC_SHADER_LEVEL, k.shaderLevel);
        ASSERT_EQ(GrDeviceGetMetric(Device(), GR_METRIC_CAPS), k.caps);
        Tick(16);
        const u32 drawn = Scene().drawnModels;
        EXPECT_EQ(bool(drawn & (1u << PREGAME_MODEL_CAPABLE)), k.capable) << k.caps << " " << k.shaderLevel;
        EXPECT_EQ(bool(drawn & (1u << PREGAME_MODEL_BASIC)), !k.capable) << k.caps << " " << k.shaderLevel;
        // Always: the main scene, its two parts and the backdrop; the marker only with a focus.
        for (unsigned m : {PREGAME_MODEL_MAIN, PREGAME_MODEL_PART_A, PREGAME_MODEL_PART_B, PREGAME_MODEL_BACKDROP})
            EXPECT_TRUE(drawn & (1u << m)) << m;
        EXPECT_FALSE(drawn & (1u << PREGAME_MODEL_MARKER));
    }
}

TEST_F(UiPregameTest, TheCreationSpanIsTheProjectedReferenceHeights) {
    Open();
    AnnounceEmpty();
    float span[2] = {9, 9}, height = 9;
    FrameSendMsg(m_pregame, PREGAME_MSG_GET_CREATE_SPAN, nullptr, span);
    FrameSendMsg(m_pregame, PREGAME_MSG_GET_CREATE_HEIGHT, nullptr, &height);
    EXPECT_EQ(span[0], 0);
    EXPECT_EQ(span[1], 0);
    EXPECT_EQ(height, 0);

    FrameNotify(Page(1), 8, reinterpret_cast<void *>(uintptr_t(0)), nullptr);
    FrameSendMsg(m_pregame, PREGAME_MSG_BEGIN_CREATE, nullptr, nullptr);
    SetMode(2);
    // Without reference heights there is nothing to measure.
    FrameSendMsg(m_pregame, PREGAME_MSG_GET_CREATE_SPAN, nullptr, span);
    EXPECT_EQ(span[1], 0);

    g_heights[0] = 90;
    g_heights[1] = 80;
    g_heights[2] = 20;
    FrameSendMsg(m_pregame, PREGAME_MSG_GET_CREATE_SPAN, nullptr, span);
    FrameSendMsg(m_pregame, PREGAME_MSG_GET_CREATE_HEIGHT, nullptr, &height);
    EXPECT_EQ(height, 90);
    // The same points through the device's projection, as clip y / w.
    AimView();
    const Coord3f &a = Scene().anchorPos;
    Coord3f points[2] = {{a.x, a.y, a.z - 80}, {a.x, a.y, a.z - 20}};
    GrTransformPoints(GR_TRANSFORM_VIEW, FALSE, 2, points);
    float clip[2][4] = {{points[0].x, points[0].y, points[0].z, 1}, {points[1].x, points[1].y, points[1].z, 1}};
    GrTransformProjectVectors(2, clip);
    EndView();
    const float rows[2] = {clip[0][1] / clip[0][3], clip[1][1] / clip[1][3]};
    EXPECT_FLOAT_EQ(span[0], std::min(rows[0], rows[1]));
    EXPECT_FLOAT_EQ(span[1], std::max(rows[0], rows[1]));
    // The head is higher on the screen than the feet.
    EXPECT_LT(span[0], span[1]);
}

// ---- pages and slots ------------------------------------------------------------------------------

TEST_F(UiPregameTest, WithoutALoginNameTheSceneOpensOnTheSelection) {
    Open();
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    ASSERT_TRUE(Page(1));
    EXPECT_FALSE(Page(0));
    EXPECT_TRUE(Page(3));   // the status indicator
    EXPECT_EQ(ModelGetTextureVariant(), 1u);
    FrameDestroy(m_pregame);
    EXPECT_EQ(ModelGetTextureVariant(), 0u);
}

TEST_F(UiPregameTest, WithoutTheAnchorsDirectionTheCharactersStandFacingAhead) {
    // No scene model is in the archive: the anchor has neither place nor direction.
    Open();
    EXPECT_FLOAT_EQ(Scene().anchorDir.y, 1);
    Announce(u"First");
    Announce(u"Second");
    EXPECT_FALSE(Logged(u"Invalid forward"));
}

TEST_F(UiPregameTest, TheLoginPageGivesTheAccountAndWayToTheSelection) {
    static char16_t name[] = u"player@example.invalid";
    Open(name);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    const UiSeamRecord *login = UiSeamGetRecord(Page(0));
    ASSERT_TRUE(login);
    // The login screen starts from the start-up values, not the name.
    EXPECT_EQ(login->createParam, TestInitialCredentials());
    // Its notifications reach the "Game" frame as their codes there; the sign-in's record becomes
    // the account's: the id at 220, the e-mail at 4 (cut to its 64 units).
    u8 record[304];
    memset(record, 0xAB, sizeof(record));
    for (unsigned i = 0; i < 16; ++i)
        record[220 + i] = u8(i + 1);
    const std::u16string email = u"player@example.invalid";
    memcpy(record + 4, email.c_str(), (email.size() + 1) * 2);
    FrameNotify(Page(0), 6, record, nullptr);
    FrameNotify(Page(0), 8, record, nullptr);
    ASSERT_EQ(m_notes.size(), 2u);
    EXPECT_EQ(m_notes[0].code, 11u);
    EXPECT_EQ(std::u16string(m_account.accountName), email);
    EXPECT_EQ(memcmp(m_account.accountKey, record + 220, 16), 0);
    EXPECT_EQ(memcmp(m_account.detailKey, record + 220, 16), 0);
    EXPECT_EQ(m_notes[1].code, 9u);
    EXPECT_EQ(m_notes[1].data, nullptr);
    memset(record + 4, 0x41, 128);   // no terminator within the field
    FrameNotify(Page(0), 6, record, nullptr);
    EXPECT_EQ(std::u16string(m_account.accountName).size(), 63u);
    // Without its record nothing is passed on.
    m_notes.clear();
    FrameNotify(Page(0), 6, nullptr, nullptr);
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(Logged(u"without its record"));

    FrameSendMsg(m_pregame, PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_FALSE(FrameIsEnabled(Page(0)));
    EXPECT_EQ(Scene().cameraMode, 3u);
}

TEST_F(UiPregameTest, AnEmptySlotTakesTheCreatedModel) {
    Open();
    UiChModel *first = Announce(u"First");
    AnnounceEmpty();
    ASSERT_EQ(Scene().slots.Count(), 2u);
    EXPECT_EQ(Scene().slots[1].model, nullptr);
    // The page offers the occupied slot: the first empty one is taken instead.
    FrameNotify(Page(1), 8, reinterpret_cast<void *>(uintptr_t(0)), nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_FALSE(FrameIsVisible(Page(1)));
    FrameSendMsg(m_pregame, PREGAME_MSG_BEGIN_CREATE, nullptr, nullptr);
    u32 slot = 9;
    FrameSendMsg(m_pregame, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(Scene().slots[0].model, first);
    const UiChModel *made = Scene().slots[1].model;
    ASSERT_TRUE(made);
    EXPECT_EQ(UiChModel::GetControlled(), made);
    ASSERT_EQ(made->GetSequence(UI_CH_MODEL_SEQUENCE_IDLE).Count(), 1u);
    EXPECT_EQ(made->GetSequence(UI_CH_MODEL_SEQUENCE_IDLE)[0], 0x8985FC38u);
    EXPECT_EQ(made->GetRefCount(), 1);
    EXPECT_FALSE(FrameIsVisible(Page(2)));

    // Focused on request, its appearance and options applied.
    BOOL focus = TRUE;
    FrameSendMsg(m_pregame, PREGAME_MSG_FOCUS_CREATE, &focus, nullptr);
    EXPECT_EQ(Scene().focusSlot, 1u);
    u32 appearance = 0x456, option[2] = {7, 2};
    FrameSendMsg(m_pregame, PREGAME_MSG_SET_CREATE_APPEARANCE, &appearance, nullptr);
    EXPECT_EQ(made->GetAppearance(), 0x456u);
    EXPECT_TRUE(made->GetComposite());
    g_errors.clear();
    FrameSendMsg(m_pregame, PREGAME_MSG_SET_CREATE_OPTION, option, nullptr);
    EXPECT_FALSE(Logged(u"ignored"));
    // A slot beyond the equipment is refused with a log line.
    option[1] = 9;
    FrameSendMsg(m_pregame, PREGAME_MSG_SET_CREATE_OPTION, option, nullptr);
    EXPECT_TRUE(Logged(u"creation option 7 for slot 9 ignored"));

    // Ending creation with the choice page present empties the slot again and shows the page.
    FrameSendMsg(m_pregame, PREGAME_MSG_END_CREATE, nullptr, nullptr);
    EXPECT_EQ(Scene().slots[1].model, nullptr);
    EXPECT_EQ(Scene().charCreation, PREGAME_NONE);
    EXPECT_EQ(Scene().focusSlot, PREGAME_NONE);
    EXPECT_TRUE(FrameIsVisible(Page(2)));
    EXPECT_EQ(UiChModel::GetLiveForTest(), 1u);
}

TEST_F(UiPregameTest, EndCreateWithoutThePreparePageReturnsToTheSelection) {
    Open();
    Announce(u"First");
    UiChModel *second = Announce(u"Second");
    FrameShow(Page(1), false);
    FrameEnable(Page(1), false);
    SetMode(0);
    g_selected = 1;
    FrameSendMsg(m_pregame, PREGAME_MSG_END_CREATE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsVisible(Page(1)));
    EXPECT_TRUE(FrameIsEnabled(Page(1)));
    EXPECT_EQ(UiChModel::GetControlled(), second);
    EXPECT_EQ(Scene().cameraMode, 3u);
    EXPECT_EQ(Scene().focusSlot, PREGAME_NONE);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    // A selected index the page never announced focuses nothing.
    g_selected = 7;
    FrameSendMsg(m_pregame, PREGAME_MSG_END_CREATE, nullptr, nullptr);
    EXPECT_EQ(Scene().focusSlot, PREGAME_NONE);
}

TEST_F(UiPregameTest, RemovingTheFocusedCharacterClearsTheFocus) {
    Open();
    Announce(u"First");
    Announce(u"Second");
    FrameNotify(Page(1), 15, const_cast<char16_t *>(u"Second"), nullptr);
    EXPECT_EQ(Scene().focusSlot, 1u);
    // The page is told which name is focused.
    const UiSeamRecord *page = UiSeamGetRecord(Page(1));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->messages.back(), 72u);
    // Hiding the page keeps the focus aside; showing it brings it back.
    BOOL show = FALSE;
    FrameSendMsg(m_pregame, PREGAME_MSG_SHOW_PAGE, &show, nullptr);
    EXPECT_EQ(Scene().focusSlot, PREGAME_NONE);
    show = TRUE;
    FrameSendMsg(m_pregame, PREGAME_MSG_SHOW_PAGE, &show, nullptr);
    EXPECT_EQ(Scene().focusSlot, 1u);

    FrameNotify(Page(1), 10, const_cast<char16_t *>(u"Second"), nullptr);
    EXPECT_EQ(Scene().focusSlot, PREGAME_NONE);
    EXPECT_EQ(Scene().slots[1].model, nullptr);
    EXPECT_EQ(Scene().slots[1].name[0], 0);
    EXPECT_EQ(UiChModel::GetLiveForTest(), 1u);
    // Removing a name nobody has changes nothing.
    FrameNotify(Page(1), 10, const_cast<char16_t *>(u"Nobody"), nullptr);
    EXPECT_TRUE(Scene().slots[0].model);
    Tick(16);   // drawn without a focus: no marker
    EXPECT_FALSE(Scene().drawnModels & (1u << PREGAME_MODEL_MARKER));
}

TEST_F(UiPregameTest, TheStoreStateMakesTheWheelDoNothing) {
    Open();
    SetMode(2);
    PregameCamera &c = Camera();
    c.distance.current = c.distance.target = 100;
    m_uiState = UI_STATE_STORE;
    Wheel(-120);
    EXPECT_EQ(c.distance.current, 100);
    // A press in the store starts no camera look either (nothing held to look with).
    Press(512, 384, 2);
    Release(512, 384, 2);
    m_uiState = UI_STATE_PREGAME_CHAR_SELECT;
    Wheel(-120);
    EXPECT_FLOAT_EQ(c.distance.current, 113.75f);
}

TEST_F(UiPregameTest, ThePlayedCharacterGoesUpInTheGameFramesRecord) {
    Open();
    CharPlayInfo info = {};
    for (unsigned i = 0; i < 4; ++i)
        info.characterId[i] = i + 1;
    StrCopy(info.characterName, u"Alpha", arrsize(info.characterName));
    info.summaryBytes = 8;
    info.summary[0] = 0x5A;
    info.statusOverride = 3;
    m_notes.clear();
    FrameNotify(Page(1), 14, &info, nullptr);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].code, UI_GAME_PREGAME_PLAY);
    EXPECT_EQ(m_play.key[3], 4u);
    EXPECT_EQ(std::u16string(m_play.name), u"Alpha");
    EXPECT_EQ(m_play.status, 3u);
    EXPECT_EQ(m_play.summaryBytes, 8u);
    ASSERT_EQ(m_play.summary, info.summary);
    // A record claiming more summary bytes than it holds goes up with what it holds.
    info.summaryBytes = 1000;
    FrameNotify(Page(1), 14, &info, nullptr);
    EXPECT_EQ(m_play.summaryBytes, sizeof(info.summary));
}

TEST_F(UiPregameTest, ServerNamesAreHandledSafely) {
    Open();
    Announce(u"Alpha");
    // A rename of a name nobody has: ignored with a log line.
    char16_t names[40] = {};
    StrCopy(names, u"Ghost", 20);
    StrCopy(names + 20, u"Renamed", 20);
    g_errors.clear();
    FrameNotify(Page(1), 13, names, nullptr);
    EXPECT_EQ(std::u16string(Scene().slots[0].name), u"Alpha");
    EXPECT_TRUE(Logged(u"'Ghost'"));
    // A new name filling all 20 units is cut to 19 and terminated.
    StrCopy(names, u"Alpha", 20);
    for (unsigned i = 20; i < 40; ++i)
        names[i] = u'x';
    FrameNotify(Page(1), 13, names, nullptr);
    EXPECT_EQ(std::u16string(Scene().slots[0].name), std::u16string(19, u'x'));

    // A summary with more items than a summary holds: logged, shown with what did decode.
    g_errors.clear();
    UiChModel *bad = Announce(u"Broken", 9);
    EXPECT_TRUE(Logged(u"Character summary invalid for 'Broken'.  Please log in with this character to correct "
                       u"the problem."));
    EXPECT_EQ(std::u16string(Scene().slots[1].name), u"Broken");
    EXPECT_TRUE(bad->GetModel());
}

TEST_F(UiPregameTest, ASuspendFromTheChoicePageReturnsToLogin) {
    Open();
    Announce(u"First");
    AnnounceEmpty();
    FrameNotify(Page(1), 8, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    FrameSendMsg(m_pregame, PREGAME_MSG_BEGIN_CREATE, nullptr, nullptr);
    ASSERT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    UiGameSuspendMsg suspend = {1, 1};
    FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &suspend, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_FALSE(Page(1));
    EXPECT_FALSE(Page(2));
    EXPECT_EQ(Scene().slots.Count(), 0u);
    EXPECT_EQ(Scene().charCreation, PREGAME_NONE);
    EXPECT_EQ(Scene().cameraMode, 0u);
    EXPECT_EQ(UiChModel::GetLiveForTest(), 0u);
    // A resume changes nothing; the dialog result asks for one.
    suspend = {0, 0};
    FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &suspend, nullptr);
    FrameBroadcastMsg(UI_MSG_PREGAME_RESULT, nullptr, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    // Logging out from the selection gives one login page, made again.
    FrameSendMsg(m_pregame, PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    FrameNotify(Page(1), 11, nullptr, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_TRUE(FrameIsEnabled(Page(0)));
}

}  // namespace UiPregameTestNs
