// The sound options page: the volume sliders, the quality, the device switches, the device's
// status, the music plug-in's icon and the restore of the sound defaults.
#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Dialog/DlgOptionsPriv.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndUtility.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Children are found by these codes. Labels take the odd codes 1 to 11 and each slider its label's
// code plus one, so 2 is the master's slider and 4 to 12 belong to the rows of kVolumes. With the
// codes listed here, 0 to 23 are all taken, and a new control needs a code above them.
enum : u32 {
    CHILD_HEADER = 0,
    CHILD_MASTER = 2,
    CHILD_BACKGROUND_TEXT = 14,
    CHILD_QUALITY_TEXT = 15,
    CHILD_QUALITY_LABEL = 16,
    CHILD_QUALITY = 17,
    CHILD_GLOBAL_FOCUS = 13,
    CHILD_STEREO = 18,
    CHILD_STATUS = 19,
    CHILD_HARDWARE3D = 20,
    CHILD_EAX = 21,
    CHILD_DEFAULTS = 22,
    CHILD_MUSIC_PLUG = 23,
};
enum : u32 {
    LABEL_STYLES = 0x300,
    SLIDER_STYLES = 0x300,
    CHECK_STYLES = 0x8300,
    BUTTON_STYLES = 0x220300,
    ICON_STYLES = 0x280,
    HEADER_TEXT_STYLE = 8,
    TEXT_HEADER = 1410,
    TEXT_STATUS = 83470,
    TEXT_DEFAULTS = 22,
    MASTER_DEFAULT = 100,
    // Serves both as the end of the quality slider's range in OnCreate and as the limit Refresh
    // passes to SetSlider, so the two cannot drift apart.
    QUALITY_MAX = 4,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE3D = 56,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    ART_MUSIC_PLUG = 153578,
};
constexpr float kHalfLine = 8, kIndent = 20;

// The five volume groups' sliders, after the master's.
struct Volume {
    // Code of the label; the slider's code is not stored but derived as label + 1.
    u32 label;
    u32 text;
    u32 type;
    // Preference that holds the volume as a percentage, while the sound engine works in fractions
    // of one.
    u32 pref;
};
// BuildLayout does not read this table but steps through the labels 3, 5, 7, 9 and 11, so the
// codes here must keep that sequence. A sixth row with label 13 would collide with
// CHILD_GLOBAL_FOCUS.
const Volume kVolumes[] = {
    {3, 1413, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {5, 1411, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {7, 1412, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {9, 38705, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {11, 38706, SND_TYPE_UI, PREF_VALUE_VOL_UI},
};
constexpr u32 kMasterLabel = 1, kMasterText = 78870;

// FrameCreate takes its creation parameter without const, hence the cast.
char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// Matches slider codes only: 4 finds the row with label 3, while a label's own code or the
// master's slider gives null, which sends OnNotify on to its switch.
const Volume *FindVolume(u32 sliderCode) {
    for (const Volume &v : kVolumes)
        if (v.label + 1 == sliderCode)
            return &v;
    return nullptr;
}

// States 1 to 4 map to the texts 83472 to 83475, so state 2 gives 83473. Any other state, negative
// ones included, falls back to 83471; the range test comes before the cast to unsigned for that
// reason.
u32 StatusText() {
    const int status = SndGetDeviceStatus();
    return status >= 1 && status <= 4 ? 83471 + u32(status) : 83471;
}

u32 Percent(float volume) {
    return u32(volume * 100 + 0.5f);
}

void SetSlider(FrameId page, u32 code, u32 value, i32 max) {
    if (const FrameId slider = FrameGetChild(page, code))
        CtlSliderSetValue(slider, DlgOptClampToRange(value, 0, max));
}

// Enabled and checked are set apart from each other, so a greyed box still shows a definite state.
void SetBox(FrameId page, u32 code, bool enabled, bool checked) {
    if (const FrameId box = FrameGetChild(page, code)) {
        FrameEnable(box, enabled);
        CtlBtnSetCheck(box, checked);
    }
}

// Brings the controls in line with the current settings. The master comes from its preference and
// the other volumes from the sound engine, so whoever changes the master must write the preference
// before calling this.
void Refresh(FrameId page) {
    SetSlider(page, CHILD_MASTER, PrefGetValue(PREF_VALUE_VOL_MASTER), 100);
    for (const Volume &v : kVolumes)
        SetSlider(page, v.label + 1, Percent(SndGetVolume(v.type)), 100);
    SetBox(page, CHILD_GLOBAL_FOCUS, true, SndGetGlobalFocus() != 0);
    SetSlider(page, CHILD_QUALITY, u32(SndGetQuality()), QUALITY_MAX);
    // The box is ticked only when the setting is on and the device has 3D channels; a device
    // without them shows it greyed and empty, even if the setting is on.
    const bool hardware = SndGetHardware3d() && SndDeviceHas3dChannels();
    SetBox(page, CHILD_HARDWARE3D, SndDeviceHas3dChannels() != 0, hardware);
    // EAX hangs on the 3D hardware setting: with that off, the box is greyed and unticked whatever
    // SndGetEax returns.
    SetBox(page, CHILD_EAX, SndGetHardware3d() && SndDeviceHasEax(), SndGetHardware3d() && SndGetEax());
    SetBox(page, CHILD_STEREO, true, SndGetOptimizeStereo() != 0);
    if (const FrameId status = FrameGetChild(page, CHILD_STATUS))
        CtlTextSetCodedText(status, TextEncode(TEXT_STATUS, TEXT_PARAM_CODED_1, TextEncodeId(StatusText()), 0));
}

// The sound engine is reset first and then read back, so the preferences receive the values it
// really holds. Refresh has to come last, since it reads both the engine and the master's
// preference.
void RestoreDefaults(FrameId page) {
    SndRestoreDefaults();
    PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SndGetOptimizeStereo() ? 1 : 0);
    PrefSetFlag(PREF_FLAG_SOUND_HARDWARE3D, SndGetHardware3d() ? 1 : 0);
    PrefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEax() ? 1 : 0);
    PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus() ? 1 : 0);
    // The master is not read back like the groups; the constant goes to the preference as 100 and
    // to the engine as 1.0.
    PrefSetValue(PREF_VALUE_VOL_MASTER, MASTER_DEFAULT);
    SndSetMasterScale(float(MASTER_DEFAULT) / 100);
    for (const Volume &v : kVolumes)
        PrefSetValue(v.pref, Percent(SndGetVolume(v.type)));
    PrefSetValue(PREF_VALUE_SOUND_QUALITY, u32(SndGetQuality()));
    Refresh(page);
}

// CtlInstance drives the page: Handler names the function for a message, and BuildLayout arranges
// the children that OnCreate made.
class SoundPage : public CtlObject {
public:
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;
};

// Creates the children without regard to their place on the page, which BuildLayout decides by
// code. Refresh must follow the last creation, because it looks the controls up by code and skips
// those it does not find.
void OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId page = hdr->frameId;
    if (const FrameId header = FrameCreate(page, LABEL_STYLES, CHILD_HEADER, UiCtlTextProc, Coded(TEXT_HEADER), nullptr))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    // Static, so the ranges outlive this call and their addresses stay valid for the sliders.
    static const CtlSliderRange percent = {0, 100}, quality = {0, QUALITY_MAX};
    FrameCreate(page, LABEL_STYLES, kMasterLabel, UiCtlTextProc, Coded(kMasterText), nullptr);
    FrameCreate(page, SLIDER_STYLES, CHILD_MASTER, UiCtlSliderProc, const_cast<CtlSliderRange *>(&percent), nullptr);
    for (const Volume &v : kVolumes) {
        FrameCreate(page, LABEL_STYLES, v.label, UiCtlTextProc, Coded(v.text), nullptr);
        FrameCreate(page, SLIDER_STYLES, v.label + 1, UiCtlSliderProc, const_cast<CtlSliderRange *>(&percent), nullptr);
    }
    FrameCreate(page, CHECK_STYLES, CHILD_GLOBAL_FOCUS, UiCtlBtnProc, Coded(50543), nullptr);
    FrameCreate(page, LABEL_STYLES, CHILD_BACKGROUND_TEXT, UiCtlTextProc, Coded(1414), nullptr);
    FrameCreate(page, LABEL_STYLES, CHILD_QUALITY_TEXT, UiCtlTextProc, Coded(50541), nullptr);
    FrameCreate(page, LABEL_STYLES, CHILD_QUALITY_LABEL, UiCtlTextProc, Coded(50542), nullptr);
    FrameCreate(page, SLIDER_STYLES, CHILD_QUALITY, UiCtlSliderProc, const_cast<CtlSliderRange *>(&quality), nullptr);
    FrameCreate(page, CHECK_STYLES, CHILD_HARDWARE3D, UiCtlBtnProc, Coded(38707), nullptr);
    FrameCreate(page, CHECK_STYLES, CHILD_EAX, UiCtlBtnProc, Coded(38708), nullptr);
    FrameCreate(page, CHECK_STYLES, CHILD_STEREO, UiCtlBtnProc, Coded(83476), nullptr);
    // Created without text; the Refresh below fills in the device's status.
    FrameCreate(page, LABEL_STYLES, CHILD_STATUS, UiCtlTextProc, nullptr, nullptr);
    FrameCreate(page, BUTTON_STYLES, CHILD_DEFAULTS, UiCtlBtnProc, Coded(TEXT_DEFAULTS), nullptr);
    FrameCreate(page, 0x300, CHILD_MUSIC_PLUG, DlgOptMusicPlugProc, nullptr, u"MusicPlugStatus");
    Refresh(page);
}

// Each change takes effect at once: it goes to the sound engine and to its preference in the same
// step, with no confirmation to wait for.
void OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId page = hdr->frameId;
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    const u32 code = notify->controlId, id = notify->notifyId;
    // The number travels inside the pointer itself; it is used only for slider changes, where it
    // is the new position.
    const u32 value = u32(reinterpret_cast<uintptr_t>(notify->notifyData));
    const bool checked = id == CTL_BTN_NOTIFY_CHECKED;
    // Needed beside checked, which is also false for notifications that have nothing to do with
    // the tick; without this test those would switch a setting off.
    const bool box = id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED;
    if (const Volume *v = FindVolume(code)) {
        if (id == CTL_SLIDER_NOTIFY_CHANGE) {
            // A slider at 35 gives the engine 0.35 and the preference 35.
            SndSetVolume(v->type, float(value) / 100);
            PrefSetValue(v->pref, value);
        }
        // Leaves for every notification of a volume slider, not just for changes.
        return;
    }
    switch (code) {
    case CHILD_MASTER:
        if (id == CTL_SLIDER_NOTIFY_CHANGE) {
            SndSetMasterScale(float(value) / 100);
            PrefSetValue(PREF_VALUE_VOL_MASTER, value);
        }
        break;
    case CHILD_QUALITY:
        if (id == CTL_SLIDER_NOTIFY_CHANGE) {
            SndSetQuality(int(value));
            PrefSetValue(PREF_VALUE_SOUND_QUALITY, value);
        }
        break;
    case CHILD_GLOBAL_FOCUS:
        if (box) {
            SndSetGlobalFocus(checked);
            PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, checked ? 1 : 0);
        }
        break;
    case CHILD_HARDWARE3D:
        if (box) {
            SndSetHardware3d(checked);
            PrefSetFlag(PREF_FLAG_SOUND_HARDWARE3D, checked ? 1 : 0);
            // Applies the enabling rule of Refresh to the EAX box alone, so the dependent box
            // follows the 3D switch immediately.
            if (const FrameId eax = FrameGetChild(page, CHILD_EAX)) {
                FrameEnable(eax, checked && SndDeviceHasEax());
                if (!checked)
                    CtlBtnSetCheck(eax, false);
            }
        }
        break;
    case CHILD_EAX:
        if (box) {
            SndSetEax(checked);
            PrefSetFlag(PREF_FLAG_SOUND_EAX, checked ? 1 : 0);
        }
        break;
    case CHILD_STEREO:
        if (box) {
            SndSetOptimizeStereo(checked);
            PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, checked ? 1 : 0);
        }
        break;
    case CHILD_DEFAULTS:
        if (id == CTL_BTN_NOTIFY_CLICK)
            RestoreDefaults(page);
        break;
    default:
        break;
    }
}

// Only creation and notifications have a function here; other messages get null.
FrameProc SoundPage::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return DlgOptHandler<OnCreate>;
    case FRAME_MSG_NOTIFY: return DlgOptHandler<OnNotify>;
    default: return nullptr;
    }
}

// Each BeginColumn or BeginRow needs its own End; the last End closes the outer column.
void SoundPage::BuildLayout(Ui::CLayout *layout) {
    layout->BeginColumn(3, 0, FALSE);
    layout->AddControl(CHILD_HEADER, 0, 0, TRUE);
    // Places six pairs, label above slider, for the labels 1 to 11 in steps of two, with a gap
    // before each pair but the first. The bound 11 is the last label in kVolumes and has to move
    // with it.
    for (u32 label = kMasterLabel; label <= 11; label += 2) {
        if (label != kMasterLabel)
            layout->AddSpace(kHalfLine, 0, 0);
        layout->AddControl(label, 0, 0, TRUE);
        layout->AddControl(label + 1, 3, 0, TRUE);
    }
    layout->AddControl(CHILD_GLOBAL_FOCUS, 0, 0, TRUE);
    layout->AddControl(CHILD_BACKGROUND_TEXT, 0, 0, TRUE);
    layout->AddControl(CHILD_QUALITY_TEXT, 0, 0, TRUE);
    layout->AddControl(CHILD_QUALITY_LABEL, 0, 0, TRUE);
    layout->AddControl(CHILD_QUALITY, 3, 0, TRUE);
    layout->AddSpace(kHalfLine, 0, 0);
    layout->AddControl(CHILD_HARDWARE3D, 0, 0, TRUE);
    // The row exists to indent the EAX box below the 3D switch it depends on.
    layout->BeginRow(3, 0, TRUE);
    layout->AddSpace(kIndent, 0, 0);
    layout->AddControl(CHILD_EAX, 0, 0, TRUE);
    layout->End();
    layout->AddSpace(kHalfLine, 0, 0);
    layout->AddControl(CHILD_STEREO, 0, 0, TRUE);
    layout->AddSpace(kHalfLine, 0, 0);
    layout->AddControl(CHILD_STATUS, 0, 0, TRUE);
    layout->BeginRow(3, 0, TRUE);
    layout->AddControl(CHILD_DEFAULTS, 0, 1, TRUE);
    layout->AddControl(CHILD_MUSIC_PLUG, 2, 1, TRUE);
    layout->End();
    layout->End();
}

// ---- music plug-in icon -----------------------------------------------------------------------------
struct PlugState {
    // Index of the cell in the image list that CreatePlugIcon builds.
    u32 image;
    u32 tipText;
};
// By plug-in state 1, 2 and 3.
const PlugState kPlugStates[] = {{1, 481}, {3, 482}, {0, 483}};

// A state outside 1 to 3 leaves the icon's frame empty. The table starts at state 1, so state 2
// reads entry 1: image 3 with text 482.
void CreatePlugIcon(FrameId icon) {
    const int state = SndGetMusicPluginState();
    if (state < 1 || state > 3)
        return;
    const PlugState &shown = kPlugStates[state - 1];
    char16_t path[3];
    FileMakeArchivePath(ART_MUSIC_PLUG, path);
    // Cells of 64 in art of 128 make two by two, so the valid indices are 0 to 3 and the images in
    // kPlugStates must stay within them.
    const Coord2u cell = {64, 64}, art = {128, 128};
    HFrameImageList images = FrameImageListCreate(0, 7, 18, &cell, &art, path, 4);
    CtlImageListImage image = {images, shown.image};
    if (const FrameId child = FrameCreate(icon, ICON_STYLES, 0, CtlImageListProc, &image, nullptr)) {
        const char16_t *tip = TextEncodeId(shown.tipText);
        // The size is in bytes and includes the terminator: a text of 10 characters passes (10 +
        // 1) * 2 = 22.
        FrameSetTip(child, 0, UiTipTextProc, const_cast<char16_t *>(tip), u32((StrLen(tip) + 1) * sizeof(char16_t)));
    }
    // Closed only after FrameCreate has used the list, and also when no child was created.
    HandleCloseSafe(images);
}

}  // namespace

int DlgOptSoundProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<SoundPage>::Proc(hdr, msgData, result);
}

// Creation adds the icon and then, like every other message, still goes to the default procedure,
// whose result is returned.
int DlgOptMusicPlugProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        CreatePlugIcon(hdr->frameId);
    return FrameDefProc(hdr, msgData, result);
}
