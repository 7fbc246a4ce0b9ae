// Start-up in its fixed order: the context first, then the device, the frame system, the
// languages, the settings the engine modules take from the block and the preferences, fonts,
// styles and the form file; shutdown releases them in reverse.
#include "Client/Ui/UiStartup.h"

#include <string.h>

#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Alert/Alert.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiStartupInt.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr unsigned kTextNoDisplay = 59;
constexpr unsigned kUrlSupport = 1;
constexpr u32 kFormFile = 96337;
// The gamepad focus highlight: 32 x 32 texels, its texel (8, 0) on the focus.
constexpr u32 kGamepadHighlightArt = 134682;
// The markup texts' list bullet.
constexpr u32 kBulletArt = 192402;
constexpr unsigned kFonts = 120;
constexpr unsigned kTextStyles = 15;
constexpr u32 kNoShaderCaps = 0xC08000;

// Key action codes of the gamepad's buttons, alone and with either modifier button held.
const u32 s_gamepadKeys[][FRAME_GAMEPAD_BUTTON_COUNT] = {
    {0, 128, 302, 304, 205, 303, 0, 0, 134, 0, 0, 183, 301, 202, 306, 203, 305},
    {0, 167, 166, 165, 164, 136, 161, 0, 0, 160, 0, 183, 0, 196, 0, 197, 0},
    {0, 171, 170, 169, 168, 139, 140, 0, 0, 159, 0, 183, 0, 132, 130, 129, 131},
};
const u32 s_gamepadModifiers[] = {0, FRAME_GAMEPAD_MODIFIER_1, FRAME_GAMEPAD_MODIFIER_2};

// Sound type and the block's volume for it.
const struct {
    unsigned type;
    u32 LoginDefaults::*volume;
} s_volumes[] = {
    {3, &LoginDefaults::volMusic},  {0, &LoginDefaults::volBackground}, {1, &LoginDefaults::volEffect},
    {4, &LoginDefaults::volDialog}, {2, &LoginDefaults::volUi},
};

LoginDefaults s_block;
u32 s_frameRateCap = ~0u;  // the last cap handed on, for its log line

void RegisterFonts() {
    const FontCharRange *constRanges = ConstFontGetCharRanges();
    FrameCharRange ranges[CONST_FONT_RANGES];
    for (unsigned i = 0; i < CONST_FONT_RANGES; ++i)
        ranges[i] = {constRanges[i].first, constRanges[i].term};
    for (unsigned index = 0; index < kFonts; ++index) {
        const FontConst *font = ConstFontGet(index);
        const Coord2u extents = {font->extentX, font->extentY};
        FrameFontRegister(font->fontIndex, font->variant, font->size, font->flags, &extents, CONST_FONT_RANGES,
                          font->files, ranges);
    }
    for (unsigned index = 0; index < kTextStyles; ++index) {
        const TextStyleConst *style = ConstTxtStyleGet(index);
        const u32 color = 0xFF000000u | style->red << 16 | style->green << 8 | style->blue;
        FrameTextStyleSet(style->style, style->font, style->size, color, style->name);
    }
}

void SetBullet(BOOL on) {
    if (!on) {
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    char16_t path[3];
    FileMakeArchivePath(kBulletArt, path);
    const Coord2f artSize = {16, 16}, viewPos = {0, 0}, viewSize = {16, 16}, offset = {0, 3};
    CtlTextMlSetBullet(path, &artSize, &viewPos, &viewSize, &offset);
}

// What the engine modules take from the block and the preferences.
void ApplySettings() {
    FrameKeySetRemapTable(FRAME_KEYS, ConstKeyGetDefaultRemap());
    if (PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD))
        for (unsigned i = 0; i < 3; ++i)
            FrameGamepadSetMapping(s_gamepadModifiers[i], s_gamepadKeys[i], FRAME_GAMEPAD_BUTTON_COUNT);
    if (s_block.postProcess)
        PostProcDeviceReset();
    MapSetPref(1, s_block.reflections);
    MapSetPref(2, s_block.terrainQuality);
    MapSetPref(3, s_block.noLod != 0);
    MapApplyTerrainPrefs();
    const UiScreenTable *table = UiScreenTableGet();
    if (table->gmApiSetCameraFov)
        table->gmApiSetCameraFov((float)PrefGetValue(PREF_VALUE_CAMERA_FOV));
    if (table->gmApiSetCameraRate)
        table->gmApiSetCameraRate(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED) / 100.0f);
    AvSetShadowPref(0, (i32)s_block.shadowQuality);
    SndSetMasterScale(s_block.volMaster / 100.0f);
    for (const auto &v : s_volumes)
        SndSetVolume(v.type, s_block.*v.volume / 100.0f);
    SndSetQuality((int)s_block.soundQuality);
    SndSetOptimizeStereo(s_block.soundOptimizeStereo);
    SndSetHardware3d(s_block.soundHardware3d);
    SndSetEax(s_block.soundEax);
    SndSetGlobalFocus(s_block.soundGlobalFocus);
    for (u32 mode : {u32(GR_MODE_WINDOWED), u32(GR_MODE_FULLSCREEN)})
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL, s_block.textureLod);
}

BOOL Fail(HGrDevice device) {
    if (device)
        HandleClose(device);
    EventQuitContext();
    UiStartupForgetPassword();
    return FALSE;
}

// The pre-game hands the three on to the login page; any of them missing, nothing logs in.
bool CanAutoLogin(const LoginDefaults &block) {
    return block.email[0] && block.password[0] && block.securityCharacterName[0];
}

}  // namespace

BOOL UiStartup(LogQueue *, const LoginDefaults *block) {
    LogMsg(LOG_TYPE_DEBUG, "UiStartup()");
    UiContextCreate();
    if (block) {
        s_block = *block;
        // The block passed in is the first event's own copy: only the kept one holds the password.
        explicit_bzero(const_cast<char16_t *>(block->password), sizeof(block->password));
    }

    HGrDevice device = UiDeviceCreate(&s_block);
    if (!device) {
        AlertShow(ConstTxtEmbGet(kTextNoDisplay), kUrlSupport);
        return Fail(nullptr);
    }
    if (!UiDeviceCheckCard(device))
        return Fail(device);
    EventRegisterHandler(EVENT_GR_NOTICE, UiDeviceOnDriverError, 0);
    GrDeviceSetDefault(device);
    if (ParamGetFlag(PARAM_NOSHADERS))
        GrDeviceDisableCaps(device, kNoShaderCaps);
    FrameInit(device);
    UiLanguageStartup();
    FrameSetTextScale(PrefGetEnum(PREF_ENUM_UI_SCALE));
    SndSetWindow((HWND)GrDeviceGetWindow(device));
    // The default device holds it from here until the context ends.
    HandleClose(device);
    if (ParamGetFlag(PARAM_NOUI)) {
        FrameShowUi(false);
        AvHideAll();
    }
    ApplySettings();
    // Only where the device renders to textures.
    ModelImpostorsCreateSheets();
    UiStartupLoadContent();

    if (!CanAutoLogin(s_block))
        UiStartupForgetPassword();
    return TRUE;
}

void UiStartupLoadContent() {
    ModelEffectsLoadAll(MODEL_EFFECTS_FILE_ID, nullptr);
    RegisterFonts();
    SetBullet(TRUE);
    char16_t path[3];
    FileMakeArchivePath(kFormFile, path);
    FrameLoadFormFile(path);
}

void UiShutdown() {
    LogMsg(LOG_TYPE_DEBUG, "UiShutdown()");
    SetBullet(FALSE);
    EventUnregisterHandler(EVENT_GR_NOTICE, UiDeviceOnDriverError);
    SndSetWindow(nullptr);
    PostProcShutdown();
    // The sheets go while the device they live on still exists.
    ModelImpostorsReleaseSheets();
    FrameShutdown();
    UiContextDestroy();
}

void UiCreateRootFrame() {
    char16_t art[3];
    FileMakeArchivePath(kGamepadHighlightArt, art);
    const Coord2u artDims = {32, 32}, innerDims = {8, 0};
    FrameSetGamepadHighlight(art, &artDims, &innerDims);
    FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    FrameApplyForm(0, u"SCREEN");
}

const LoginDefaults *UiGetStartupBlock() {
    return &s_block;
}

void UiStartupForgetPassword() {
    explicit_bzero(s_block.password, sizeof(s_block.password));
}

void UiSetFrameRateCap(u32 fps) {
    if (!fps)
        fps = 180;
    u32 refresh = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DISPLAY_REFRESH) : 0;
    if (!refresh)
        refresh = 60;
    if (u32 option = ParamGetValue(PARAM_FPS)) {
        fps = fps < option ? fps : option;
    } else {
        static const u32 s_limits[] = {0, 30, 60, 0};
        i32 limit = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
        u32 cap = limit == 3 ? refresh : limit > 0 && limit < 3 ? s_limits[limit] : 0;
        if (cap && cap < fps)
            fps = cap;
    }
    if (!fps || fps > 180)
        fps = 180;
    if (fps < 15)
        fps = 15;
    // With vertical sync the display's blank paces the loop; the cap stays at its refresh rate for
    // a display that does not wait (a headless one), where an uncapped loop would spin.
    if (GrDeviceExists() && fps >= refresh && GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC))
        fps = refresh;
    if (fps != s_frameRateCap) {
        s_frameRateCap = fps;
        LogMsg(LOG_TYPE_DEBUG, "Frame rate cap %u", fps);
    }
    EventSetMaxFrameRate(fps);
}

void UiStartupResetForTest() {
    memset(&s_block, 0, sizeof(s_block));
    s_frameRateCap = ~0u;
}
