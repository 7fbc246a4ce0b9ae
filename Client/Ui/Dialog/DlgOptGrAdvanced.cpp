// The advanced graphics panel: every detail setting on its own, and the auto-detection of the
// settings the device is recommended.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgOptGr.h"
#include "Client/Ui/Dialog/DlgOptGrPriv.h"
#include "Client/Ui/Dialog/DlgOptionsPriv.h"
#include "Client/Ui/UiStartup.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/TextCoded.h"

// ---- the shared detail settings ----------------------------------------------------------------

namespace DlgOptGr {

// Applies single graphics details to the engine, stores them as preferences, and runs the panel of
// controls for them. The setters in DlgOptGr are shared with the page's quality slider, which
// afterwards sends DLG_OPT_GR_ADV_MSG_REFRESH so that Refresh reloads the controls. A change in
// the panel goes through OnNotify to Apply, which writes most controls back at once; shader,
// texture, vertical sync and gamma are written only when their bit in m_pending is set. Apply ends
// by notifying the page, which then reads the device again.
void SetBothModes(u32 metric, u32 value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, metric, value);
}

// Both callers, SetPreset and the panel's Apply, follow this with MapApplyTerrainPrefs after their
// last map setting; a new caller should do the same.
void SetTerrain(u32 quality) {
    MapSetPref(MAP_PREF_TEX_QUALITY, quality);
    PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, i32(quality));
}

void SetReflections(u32 quality) {
    MapSetPref(MAP_PREF_REFLECTIONS, quality);
    PrefSetEnum(PREF_ENUM_REFLECTIONS, i32(quality));
}

// The level goes to both display modes, so it holds when the player switches between window and
// full screen.
void SetShader(u32 quality) {
    SetBothModes(GR_METRIC_SHADER_LEVEL, quality);
    PrefSetEnum(PREF_ENUM_SHADER_QUALITY, i32(quality));
}

void SetShadows(u32 quality) {
    AvSetShadowPref(0, i32(quality));
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, i32(quality));
}

void SetTexture(u32 detail) {
    SetBothModes(GR_METRIC_TEXTURE_DETAIL, detail);
    PrefSetValue(PREF_VALUE_TEXTURE_LOD, detail);
}

void SetForceFiltering(u32 on) {
    SetBothModes(GR_METRIC_TEXTURE_FILTER, on);
    PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, on);
}

void SetNoLod(u32 on) {
    MapSetPref(MAP_PREF_HIGH_DETAIL, on);
    PrefSetFlag(PREF_FLAG_NO_LOD, on);
}

void SetVsync(u32 on) {
    SetBothModes(GR_METRIC_VSYNC, on);
    PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, on);
}

// Takes a slider position but stores the converted device gamma, so the preference does not depend
// on the slider's range.
void SetGamma(u32 slider) {
    const u32 gamma = DlgOptGrSliderToGamma(slider);
    SetBothModes(GR_METRIC_GAMMA, gamma);
    PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, gamma);
}

// Writes the preference alone; no device or map call is made here.
void SetPlayerResolution(u32 on) {
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, on);
}

// The device is tested first, so the capability is asked for only when there is a device.
bool PostProcessOffered() {
    return GrDeviceExists() && PostProcDeviceIsCapable();
}

// The preference is stored even where post-processing is not offered; only the switch itself is
// skipped then.
void SetPostProcess(u32 on) {
    PrefSetFlag(PREF_FLAG_POST_PROCESS, on);
    if (!PostProcessOffered())
        return;
    // Acts only when the wanted state differs from the present one, so repeated calls from Apply
    // do not restart post-processing.
    if (on && !PostProcIsEnabled())
        PostProcDeviceReset();
    else if (!on && PostProcIsEnabled())
        PostProcShutdown();
}

// Holds the map's value to 1..3, the values the terrain list has rows for.
u32 TerrainQuality() {
    const u32 stored = MapGetPref(MAP_PREF_TEX_QUALITY);
    return u32(DlgOptClampToRange(stored, 1, 3));
}

// Gives the value of the selected row, or the fallback if the list is absent or has no selection.
// Callers pass the present setting or a default, so a missing control does no harm to a setting.
u32 SelectedValue(FrameId list, u32 fallback) {
    if (!list)
        return fallback;
    const u32 row = CtlDropListGetSelection(list);
    return row == CTL_DROPLIST_INDEX_NULL ? fallback : CtlDropListGetItemValue(list, row);
}

}  // namespace DlgOptGr

u32 DlgOptGrSliderToGamma(u32 g) {
    const double position = std::min(g, 1000u);
    // Maps 0..1000 linearly to a gamma of 0.5 to 3.5 in 16.16 fixed point: 0 gives 32768, 500
    // gives 131072 (2.0) and 1000 gives 229376. Positions above 1000 were cut off before.
    return u32(std::floor((position / 1000 * 3 + 0.5) * 65536));
}

u32 DlgOptGrGammaToSlider(u32 G) {
    const double gamma = G ? double(G) / 65536 : 1.0;
    // Computed in double so that a gamma below 0.5 becomes negative and is clamped to 0 rather
    // than wrapping around. A gamma of 2.0 gives 500, and 4.0 gives 1166, which is held to 1000.
    const double position = std::floor((gamma - 0.5) / 3 * 1000);
    return u32(std::clamp(position, 0.0, 1000.0));
}

// ---- the panel ---------------------------------------------------------------------------------

namespace {

using namespace DlgOptGr;

// The codes 1 to 5 belong to the labels in kLists and 7 to kGammaLabel; the remaining controls use
// the DLG_OPT_GR_ADV_ codes from 8 upwards. A new child needs a code outside all of these.
enum : u32 {
    CHILD_HEADER = 0,
    CHILD_FPS_LABEL = 6,
    CHILD_INTERFACE = DLG_OPT_GR_ADV_INTERFACE,
    CHILD_AUTO_DETECT = DLG_OPT_GR_ADV_AUTO_DETECT,
};
enum : u32 {
    TEXT_HEADER = 1366,
    TEXT_AUTO_DETECT = 1367,
    TEXT_INTERFACE = 1370,
    TEXT_NULL_INTERFACE = 1372,
    LABEL_STYLES = 0x300,
    CONTROL_STYLES = 0x300,
    CHECK_STYLES = 0x8000 | 0x300,
    BUTTON_STYLES = 0x220000,
    HEADER_TEXT_STYLE = 8,
    LABEL_COLOR = 0xFFFFEAB8,
    // Gamma 1.0 lies at (1.0 - 0.5) / 3 * 1000 = 166.67, rounded down as in DlgOptGrGammaToSlider.
    GAMMA_ONE = 166,  // the slider position of gamma 1.0
};
// One bit for each setting that Apply writes only on request. A new bit must be added to
// PENDING_ALL too, or auto-detection would leave its setting out.
enum : u32 {
    PENDING_GAMMA = 1,
    PENDING_SHADER = 2,
    PENDING_TEXTURE = 4,
    PENDING_VSYNC = 8,
    PENDING_ALL = 15,
};

// One list item; the value is what the matching setter receives, not the row number.
struct Row {
    u32 text;
    u32 value;
};
struct List {
    u32 label, code;
    const char16_t *labelName, *listName;
    u32 labelText;
    const Row *rows;
    // Written by hand in kLists, so it has to be changed together with the row array it counts.
    u32 rowCount;
};
const Row kTerrainRows[] = {{1389, 1}, {1390, 2}, {1391, 3}};
const Row kReflectionRows[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The values run downwards here, so row 0 holds 2; code must go through the item value and not the
// row.
const Row kTextureRows[] = {{1407, 2}, {1408, 1}, {1409, 0}};
const Row kShadowRows[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
const Row kShaderRows[] = {{44169, 1}, {44170, 2}, {44171, 3}};
// Covers 0 to 3, the range to which Refresh clamps the stored preference.
const Row kFpsRows[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};
const List kLists[] = {
    {1, DLG_OPT_GR_ADV_TERRAIN, u"TxtTerrainQlty", u"CboTerrainQlty", 1388, kTerrainRows, 3},
    {2, DLG_OPT_GR_ADV_REFLECTIONS, u"TxtReflectQlty", u"CboReflectQlty", 1383, kReflectionRows, 4},
    {3, DLG_OPT_GR_ADV_TEXTURE, u"TxtTextureQlty", u"CboTextureQlty", 1406, kTextureRows, 3},
    {4, DLG_OPT_GR_ADV_SHADOWS, u"TxtShadowQlty", u"CboShadowQlty", 1400, kShadowRows, 5},
    {5, DLG_OPT_GR_ADV_SHADER, u"TxtShaderQlty", u"CboShaderQlty", 44168, kShaderRows, 3},
    {CHILD_FPS_LABEL, DLG_OPT_GR_ADV_FPS, u"TxtFps", u"CboFpsLimit", 78865, kFpsRows, 4},
};
constexpr u32 kGammaLabel = 7, kGammaText = 1368;

struct Check {
    u32 code;
    const char16_t *layoutName;
    u32 text;
};
// The order is also the order of the check boxes on the panel, as BuildLayout walks this table.
const Check kChecks[] = {
    {DLG_OPT_GR_ADV_FORCE_FILTERING, u"ChkForceFiltering", 73189},
    {DLG_OPT_GR_ADV_POST_PROCESS, u"ChkPostProcess", 1365},
    {DLG_OPT_GR_ADV_VSYNC, u"ChkVsync", 1369},
    {DLG_OPT_GR_ADV_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122},
    {DLG_OPT_GR_ADV_NO_LOD, u"ChkNoLod", 78869},
};

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

class AdvancedPanel : public CtlObject {
public:
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;

    // PENDING_ bits set by OnNotify or AutoDetect just before Apply, which clears them all at its
    // end.
    u32 m_pending = 0;
    // Set while a relayout timer is running, so that further resizes start no second one.
    bool m_relayoutPending = false;
};

FrameId Child(FrameId panel, u32 code) {
    return FrameGetChild(panel, code);
}

void SetCheck(FrameId panel, u32 code, bool checked) {
    if (const FrameId box = Child(panel, code))
        CtlBtnSetCheck(box, checked);
}

// A missing box reads as 0, the same as an unchecked one.
u32 Checked(FrameId panel, u32 code) {
    const FrameId box = Child(panel, code);
    return box && CtlBtnGetCheck(box) ? 1 : 0;
}

u32 ListValue(FrameId panel, u32 code, u32 fallback) {
    return SelectedValue(Child(panel, code), fallback);
}

// Loads the controls from the live state: the device, the map, the shadow setting and, for the
// frame-rate cap, player resolution and the no-LOD box, the preferences. It runs at creation and
// whenever the page has set a preset.
void Refresh(FrameId panel) {
    const i32 fps = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_FPS), u32(std::clamp(fps, 0, 3)));
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_SHADER), GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_LEVEL));
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_SHADOWS), AvGetShadowPref(0));
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_TERRAIN), TerrainQuality());
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_REFLECTIONS), MapGetPref(MAP_PREF_REFLECTIONS));
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_TEXTURE), GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_DETAIL));
    SetCheck(panel, DLG_OPT_GR_ADV_FORCE_FILTERING, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_FILTER) != 0);
    const bool offered = PostProcessOffered();
    SetCheck(panel, DLG_OPT_GR_ADV_POST_PROCESS, offered && PostProcIsEnabled());
    // Without a capable device the box is unchecked and disabled; Apply then leaves the preference
    // alone.
    if (const FrameId box = Child(panel, DLG_OPT_GR_ADV_POST_PROCESS))
        FrameEnable(box, offered);
    SetCheck(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION) != 0);
    // Gamma is read from the full-screen mode even in a window, unlike the metrics above, which
    // come from the current mode.
    if (const FrameId gamma = Child(panel, DLG_OPT_GR_ADV_GAMMA))
        CtlSliderSetValue(gamma, i32(DlgOptGrGammaToSlider(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA))));
    SetCheck(panel, DLG_OPT_GR_ADV_VSYNC, GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0);
    SetCheck(panel, DLG_OPT_GR_ADV_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD) != 0);
}

// Writes the panel's controls to the engine and the preferences after any single change. Settings
// without a pending bit are written again each time, with the present value as the fallback for
// most lists.
void Apply(FrameId panel, AdvancedPanel *obj) {
    PrefSetEnum(PREF_ENUM_FPS_LIMIT, i32(ListValue(panel, DLG_OPT_GR_ADV_FPS, 0)));
    UiSetFrameRateCap(0);
    if (obj->m_pending & PENDING_SHADER)
        SetShader(ListValue(panel, DLG_OPT_GR_ADV_SHADER, GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_LEVEL)));
    SetShadows(ListValue(panel, DLG_OPT_GR_ADV_SHADOWS, AvGetShadowPref(0)));
    SetTerrain(ListValue(panel, DLG_OPT_GR_ADV_TERRAIN, TerrainQuality()));
    SetReflections(ListValue(panel, DLG_OPT_GR_ADV_REFLECTIONS, MapGetPref(MAP_PREF_REFLECTIONS)));
    SetNoLod(Checked(panel, DLG_OPT_GR_ADV_NO_LOD));
    if (obj->m_pending & PENDING_TEXTURE)
        SetTexture(ListValue(panel, DLG_OPT_GR_ADV_TEXTURE, GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_DETAIL)));
    SetForceFiltering(Checked(panel, DLG_OPT_GR_ADV_FORCE_FILTERING));
    // Needed because the disabled box reads as unchecked: without this test, any change on the
    // panel would store post-processing as off.
    if (PostProcessOffered())
        SetPostProcess(Checked(panel, DLG_OPT_GR_ADV_POST_PROCESS));
    // Follows the terrain, reflection and no-LOD settings above, so that one call covers them all.
    MapApplyTerrainPrefs();
    if (obj->m_pending & PENDING_VSYNC)
        SetVsync(Checked(panel, DLG_OPT_GR_ADV_VSYNC));
    // The slider is coarser than the device value, so gamma is written only when asked for.
    // Otherwise changing the shadows, say, would turn a gamma of 65536 into position 166 and store
    // it as 65404.
    if (obj->m_pending & PENDING_GAMMA)
        if (const FrameId gamma = Child(panel, DLG_OPT_GR_ADV_GAMMA))
            SetGamma(u32(std::max(CtlSliderGetValue(gamma), 0)));
    SetPlayerResolution(Checked(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION));
    obj->m_pending = 0;
    // Lets the page run ReadDevice, which also moves its quality slider to fit the new details.
    FrameNotify(panel, DLG_OPT_GR_ADV_NOTIFY_APPLIED, nullptr, nullptr);
}

// Puts the recommended settings into the controls and lets Apply write them, so the panel and the
// engine agree afterwards. The shader and frame-rate lists are not touched and keep their
// selections.
void AutoDetect(FrameId panel, AdvancedPanel *obj) {
    PrefGraphicsDefaults recommended = {};
    PrefGetRecommendedGraphics(TRUE, &recommended);
    SetCheck(panel, DLG_OPT_GR_ADV_FORCE_FILTERING, recommended.optionFlag != 0);
    SetCheck(panel, DLG_OPT_GR_ADV_POST_PROCESS, PostProcessOffered() && recommended.postProcess != 0);
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_REFLECTIONS), recommended.reflections);
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_SHADOWS), recommended.shadowQuality);
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_TERRAIN), recommended.terrainQuality);
    DlgOptSelectValue(Child(panel, DLG_OPT_GR_ADV_TEXTURE), recommended.textureLod);
    // Vertical sync on, the next two boxes off and gamma at 1.0 are fixed choices that do not come
    // from the recommendation.
    SetCheck(panel, DLG_OPT_GR_ADV_VSYNC, true);
    SetCheck(panel, DLG_OPT_GR_ADV_PLAYER_RESOLUTION, false);
    SetCheck(panel, DLG_OPT_GR_ADV_NO_LOD, false);
    if (const FrameId gamma = Child(panel, DLG_OPT_GR_ADV_GAMMA))
        CtlSliderSetValue(gamma, GAMMA_ONE);
    // Without these bits Apply would skip the texture, vertical sync and gamma values just placed
    // in the controls.
    obj->m_pending = PENDING_ALL;
    Apply(panel, obj);
}

void OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId panel = hdr->frameId;
    if (const FrameId header = FrameCreate(panel, LABEL_STYLES, CHILD_HEADER, UiCtlTextProc, Coded(TEXT_HEADER), u"TxtHeader"))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    const u32 color = LABEL_COLOR;
    for (const List &l : kLists) {
        if (const FrameId label = FrameCreate(panel, LABEL_STYLES, l.label, UiCtlTextProc, Coded(l.labelText), l.labelName))
            CtlTextSetColor(label, &color);
        const FrameId list = FrameCreate(panel, CONTROL_STYLES, l.code, UiCtlDropListProc, nullptr, l.listName);
        if (!list)
            continue;
        for (u32 i = 0; i < l.rowCount; ++i)
            CtlDropListAddItem(list, TextEncodeId(l.rows[i].text), l.rows[i].value);
    }
    // A frame rate given as a program parameter takes the choice away from the list.
    if (const FrameId fps = Child(panel, DLG_OPT_GR_ADV_FPS))
        FrameEnable(fps, ParamGetValue(PARAM_FPS) == 0);
    if (const FrameId label = FrameCreate(panel, LABEL_STYLES, kGammaLabel, UiCtlTextProc, Coded(kGammaText), u"TxtGamma"))
        CtlTextSetColor(label, &color);
    // The same 0..1000 that the two gamma conversions work with; a change here needs a change
    // there.
    static const CtlSliderRange gammaRange = {0, 1000};
    FrameCreate(panel, CONTROL_STYLES, DLG_OPT_GR_ADV_GAMMA, UiCtlSliderProc, const_cast<CtlSliderRange *>(&gammaRange),
                u"SliderGamma");
    for (const Check &c : kChecks)
        FrameCreate(panel, CHECK_STYLES, c.code, UiCtlBtnProc, Coded(c.text), c.layoutName);
    FrameCreate(panel, BUTTON_STYLES, CHILD_AUTO_DETECT, UiCtlBtnProc, Coded(TEXT_AUTO_DETECT), u"BtnAutoDetect");
    // The line naming the interface exists only with the null interface, so BuildLayout has to
    // check for it.
    if (GrDeviceGetInterface(nullptr) == GR_INTERFACE_NULL) {
        const char16_t *text = TextEncode(TEXT_INTERFACE, TEXT_PARAM_CODED_1, TextEncodeId(TEXT_NULL_INTERFACE), 0);
        FrameCreate(panel, LABEL_STYLES, CHILD_INTERFACE, UiCtlTextProc, const_cast<char16_t *>(text), u"TxtInterface");
    }
    // Comes last because values can be selected only in lists that already have their rows.
    Refresh(panel);
}

void OnRefresh(const FrameMsgHdr *hdr, void *, void *) {
    Refresh(hdr->frameId);
}

// Sorts notifications from the children: resizes ask for a new layout, and a real change in a
// control ends in Apply. Controls whose setting has a pending bit set it first, since Apply tests
// the bits and then clears them.
void OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId panel = hdr->frameId;
    AdvancedPanel *obj = CtlInstancePtr<AdvancedPanel>(hdr);
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    const u32 code = notify->controlId, id = notify->notifyId;
    // Taken from any child, unlike on the page, where the code is limited to labels and panel.
    if (id == FRAME_NOTIFY_RESIZE) {
        if (!obj->m_relayoutPending) {
            obj->m_relayoutPending = true;
            FrameSetTimer(panel, 0, 0);
        }
        return;
    }
    const bool listChange = id == CTL_DROPLIST_NOTIFY_SELECT;
    const bool boxChange = id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED;
    switch (code) {
    case DLG_OPT_GR_ADV_TERRAIN:
    case DLG_OPT_GR_ADV_REFLECTIONS:
    case DLG_OPT_GR_ADV_SHADOWS:
    case DLG_OPT_GR_ADV_FPS:
        if (listChange)
            Apply(panel, obj);
        break;
    case DLG_OPT_GR_ADV_TEXTURE:
    case DLG_OPT_GR_ADV_SHADER:
        if (listChange) {
            obj->m_pending |= code == DLG_OPT_GR_ADV_TEXTURE ? PENDING_TEXTURE : PENDING_SHADER;
            Apply(panel, obj);
        }
        break;
    case DLG_OPT_GR_ADV_GAMMA:
        if (id == CTL_SLIDER_NOTIFY_CHANGE) {
            obj->m_pending |= PENDING_GAMMA;
            Apply(panel, obj);
        }
        break;
    case DLG_OPT_GR_ADV_VSYNC:
        if (boxChange) {
            obj->m_pending |= PENDING_VSYNC;
            Apply(panel, obj);
        }
        break;
    case DLG_OPT_GR_ADV_FORCE_FILTERING:
    case DLG_OPT_GR_ADV_POST_PROCESS:
    case DLG_OPT_GR_ADV_PLAYER_RESOLUTION:
    case DLG_OPT_GR_ADV_NO_LOD:
        if (boxChange)
            Apply(panel, obj);
        break;
    case CHILD_AUTO_DETECT:
        if (id == CTL_BTN_NOTIFY_CLICK)
            AutoDetect(panel, obj);
        break;
    default:
        break;
    }
}

void OnTimer(const FrameMsgHdr *hdr, void *msgData, void *) {
    // Only timer 0, the one OnNotify starts, belongs to the layout.
    if (static_cast<const FrameMsgTimer *>(msgData)->code != 0)
        return;
    AdvancedPanel *obj = CtlInstancePtr<AdvancedPanel>(hdr);
    obj->m_relayoutPending = false;
    // BuildLayout only adds controls, so the old entries have to go first.
    obj->m_layout.Clear();
    obj->BuildLayout(&obj->m_layout);
    FrameInvalidateSize(hdr->frameId);
}

// The refresh message needs no registration, as the page sends it straight to this panel.
FrameProc AdvancedPanel::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return DlgOptHandler<OnCreate>;
    case FRAME_MSG_NOTIFY: return DlgOptHandler<OnNotify>;
    case FRAME_MSG_TIMER: return DlgOptHandler<OnTimer>;
    case DLG_OPT_GR_ADV_MSG_REFRESH: return DlgOptHandler<OnRefresh>;
    default: return nullptr;
    }
}

// The header, a label and its control a row, the check boxes, then the button.
void AdvancedPanel::BuildLayout(Ui::CLayout *layout) {
    layout->BeginColumn(3, 0, FALSE);
    layout->AddControl(CHILD_HEADER, 3, 0, TRUE);
    for (const List &l : kLists) {
        layout->BeginRow(3, 0, TRUE);
        layout->AddControl(l.label, 0, 1, TRUE);
        layout->AddControl(l.code, 3, 1, TRUE);
        layout->End();
    }
    // The gamma row is laid out by hand because its control is a slider and not part of kLists.
    layout->BeginRow(3, 0, TRUE);
    layout->AddControl(kGammaLabel, 0, 1, TRUE);
    layout->AddControl(DLG_OPT_GR_ADV_GAMMA, 3, 1, TRUE);
    layout->End();
    for (const Check &c : kChecks)
        layout->AddControl(c.code, 0, 0, TRUE);
    layout->AddControl(CHILD_AUTO_DETECT, 0, 0, TRUE);
    if (FrameGetChild(m_frameId, CHILD_INTERFACE))
        layout->AddControl(CHILD_INTERFACE, 0, 0, TRUE);
    layout->End();
}

}  // namespace

int DlgOptGrAdvancedProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<AdvancedPanel>::Proc(hdr, msgData, result);
}
