// The general options page: the text and audio languages, the chat filter, the clock, the check
// boxes bound to flag preferences and the floating-text and camera sliders.
#include <algorithm>
#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Chat/Chat.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Dialog/DlgOptionsPriv.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Builds one options page from static tables of check boxes, labels and sliders plus four
// drop-down lists, and writes each change by the user straight to the preferences. Creation makes
// the children, disables the language lists and asks for each language's own name; the decoded
// names come back as messages, and the last one needed enables and refills the lists.
// Notifications from children go through one handler, keyed by the child code. Resizes of the
// lower-numbered children are gathered into one zero-delay timer, which rebuilds the layout.
enum : u32 {
    CHILD_LANGUAGES_TEXT = 0,
    CHILD_AUDIO_TEXT = 1,
    CHILD_FILTER_TEXT = 2,
    CHILD_CLOCK_TEXT = 3,
    CHILD_CLOCK = 4,
    CHILD_FLOATER_LABEL = 26,
    CHILD_FOV_LABEL = 27,
    CHILD_ROTATE_LABEL = 28,
    CHILD_HEADER = 29,
    CHILD_LANGUAGES = 30,
    CHILD_AUDIO = 31,
    CHILD_FILTER = 32,
    CHILD_FLOATER = 33,
    CHILD_FOV = 34,
    CHILD_ROTATE = 35,
    // Children with codes below this trigger a new layout when they resize: the labels, the check
    // boxes and the clock list. The header (29) and the controls from 30 up do not.
    CHILD_RELAYOUT_LIMIT = 29,
};
enum : u32 {
    TEXT_HEADER = 38702,
    TEXT_LANGUAGE_RESTRICTED = 2573,
    TEXT_LANGUAGE_WITH_NATIVE = 71289,
    TEXT_AUDIO_FOLLOWS_TEXT = 56291,
    TEXT_REFUSED_RESERVED = 1382,
    TEXT_REFUSED_STORE = 40930,
};
// AUDIO_FOLLOWS_TEXT is an item value in the audio list, not a language, so it must be tested for
// before a value is cast to LANGUAGE. NATIVE_NAMES sizes the name array and also bounds the
// language numbers that are asked for, 0 to 10.
enum : u32 {
    CHECK_STYLES = 0x8000 | 0x300,
    LABEL_STYLES = 0x300,
    LIST_LABEL_STYLES = 0x20000 | 0x300,
    CONTROL_STYLES = 0x300,
    HEADER_TEXT_STYLE = 8,
    TIMER_RELAYOUT = 0,
    KOREAN_RATINGS_TERRITORY = 1,
    LANGUAGE_RESTRICTED = 7,
    NATIVE_NAMES = 11,
    AUDIO_FOLLOWS_TEXT = 0xFFFF,
    PREF_FLAG_SHOW_KOREAN_RATINGS = 18,
};
constexpr float kLabelGap = 10, kHeaderGap = 3;

// Ties a check box to a flag preference. With inverted set, the box shows the opposite of the
// flag: flag 23 at 1 leaves CheckMouseDisableWalk unchecked. The code must be unique among all
// children of the page, since FindCheck claims every notification that carries it.
struct Check {
    u32 code;
    const char16_t *layoutName;
    u32 text;
    u32 flag;
    bool inverted;
};
// In the order of the column.
const Check kChecks[] = {
    {5, u"CheckCompassLock", 78871, 92, false},
    {7, u"CheckMouseDisableWalk", 1393, 23, true},
    {8, u"CheckMouseInvertVertical", 1394, 22, false},
    {23, u"CheckWalkDoubleTap", 1415, 66, false},
    {6, u"CheckMouseDisableAction", 1392, 21, true},
    {21, u"CheckTargetHighlight", 1405, 59, false},
    {24, u"CheckWindowDisableClose", 55111, 69, false},
    {14, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {13, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {25, u"CheckFloaterSkillShowText", 56289, 17, false},
    {19, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {20, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {22, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {10, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {11, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {12, u"CheckChatTimestamps", 100271, 86, false},
    {15, u"CheckInventoryCollapseBags", 100286, 87, false},
    {16, u"CheckInventoryShowRarity", 100287, 88, false},
    {17, u"CheckNameplatesShowOther", 1476, 89, false},
    {18, u"CheckNameplatesShowTargets", 1478, 90, false},
    {9, u"CheckShowKoreanRatings", 73953, PREF_FLAG_SHOW_KOREAN_RATINGS, false},
};

struct Label {
    u32 code;
    const char16_t *layoutName;
    u32 text;
    u32 styles;
};
const Label kLabels[] = {
    {CHILD_LANGUAGES_TEXT, u"LanguagesText", 1377, LIST_LABEL_STYLES},
    {CHILD_AUDIO_TEXT, u"LanguagesAudioText", 56290, LIST_LABEL_STYLES},
    {CHILD_FILTER_TEXT, u"FilterText", 1378, LIST_LABEL_STYLES},
    {CHILD_CLOCK_TEXT, u"ClockText", 78873, LIST_LABEL_STYLES},
    {CHILD_FLOATER_LABEL, u"FloaterScaleLabel", 31686, LABEL_STYLES},
    {CHILD_FOV_LABEL, u"CameraFovLabel", 100272, LABEL_STYLES},
    {CHILD_ROTATE_LABEL, u"CameraRotateLabel", 100273, LABEL_STYLES},
};

// The range serves twice: its address is handed to the slider at creation, and its bounds limit
// the stored preference before it is shown.
struct Slider {
    u32 code;
    const char16_t *layoutName;
    CtlSliderRange range;
    u32 pref;
};
const Slider kSliders[] = {
    {CHILD_FLOATER, u"FloaterScaleSlider", {0, 100}, PREF_VALUE_FLOATER_SCALE},
    {CHILD_FOV, u"CameraFovSlider", {50, 100}, PREF_VALUE_CAMERA_FOV},
    {CHILD_ROTATE, u"CameraRotateSlider", {25, 175}, PREF_VALUE_CAMERA_ROTATION_SPEED},
};

// The label and control of each row.
const u32 kRows[][2] = {
    {CHILD_LANGUAGES_TEXT, CHILD_LANGUAGES}, {CHILD_AUDIO_TEXT, CHILD_AUDIO}, {CHILD_FILTER_TEXT, CHILD_FILTER},
    {CHILD_CLOCK_TEXT, CHILD_CLOCK},         {CHILD_FLOATER_LABEL, CHILD_FLOATER}, {CHILD_FOV_LABEL, CHILD_FOV},
    {CHILD_ROTATE_LABEL, CHILD_ROTATE},
};

// The index of a text is its item value and also the number stored in the preference, so
// reordering either table changes the meaning of saved settings.
const u32 kFilterTexts[] = {1379, 1380, 1381};
const u32 kClockTexts[] = {78874, 78875, 78876};

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// m_nativeNames is indexed by language number and filled one entry at a time as decoded texts
// arrive. m_relayoutPending is true from the first child resize until the timer has fired, so only
// one timer is outstanding.
class GeneralPage : public CtlObject {
public:
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override;

    std::u16string m_nativeNames[NATIVE_NAMES];
    bool m_relayoutPending = false;
};

FrameId Child(FrameId page, u32 code) {
    return FrameGetChild(page, code);
}

// A name shorter than two UTF-16 units counts as not loaded, the same test LanguageRowText uses.
// One such entry is enough to keep OnTextDecoded from enabling the lists.
bool NativeNamesComplete(const GeneralPage *obj) {
    return std::all_of(std::begin(obj->m_nativeNames), std::end(obj->m_nativeNames),
                       [](const std::u16string &name) { return name.size() >= 2; });
}

// The row text of a language: its name, in the restricted wrapper for language 7, and with its
// own name beside it while another language is shown.
const char16_t *LanguageRowText(const GeneralPage *obj, LANGUAGE language) {
    // The text is built from the inside out: the name, then the restricted wrapper for language 7,
    // then the pairing with the native name. Language 7 can therefore end up with both wrappers.
    const u32 nameText = LangGetNameText(language);
    const char16_t *name = int(language) == int(LANGUAGE_RESTRICTED)
                               ? TextEncode(TEXT_LANGUAGE_RESTRICTED, TEXT_PARAM_CODED_1, TextEncodeId(nameText), 0)
                               : TextEncodeId(nameText);
    const int index = int(language);
    // The index is checked before the array is read, because an offered language may lie outside 0
    // to 10. Such a language, or one whose native name has not arrived, gets its plain name.
    if (language != UiLanguageGet(UI_LANGUAGE_USE_TEXT) && index >= 0 && index < int(NATIVE_NAMES) &&
        obj->m_nativeNames[index].size() >= 2)
        return TextEncode(TEXT_LANGUAGE_WITH_NATIVE, TEXT_PARAM_CODED_1, name, TEXT_PARAM_LITERAL_2,
                          obj->m_nativeNames[index].c_str(), 0);
    return name;
}

// Rebuilds both lists from nothing, so it can be called again whenever names arrive or the
// language changes without leaving duplicate rows. It ends by selecting the rows that match the
// current settings.
void FillLanguageLists(FrameId page, const GeneralPage *obj) {
    const FrameId text = Child(page, CHILD_LANGUAGES), audio = Child(page, CHILD_AUDIO);
    if (text)
        FrameSendMsg(text, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    if (audio) {
        FrameSendMsg(audio, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // This item has to be added first: OnAudioLanguage goes back to it by selecting row 0.
        CtlDropListAddItem(audio, TextEncodeId(TEXT_AUDIO_FOLLOWS_TEXT), AUDIO_FOLLOWS_TEXT);
    }
    const unsigned offered = LangGetOfferedCount();
    for (unsigned i = 0; i < offered; ++i) {
        const LANGUAGE language = LangGetOffered(i);
        if (!ChatIsLanguageValid(u32(language)))
            continue;
        if (text && UiLanguageIsUsable(language, UI_LANGUAGE_USE_TEXT, nullptr))
            CtlDropListAddItem(text, LanguageRowText(obj, language), u32(language));
        // Audio has one more condition than text, LangIsSupported, so the two lists can differ in
        // length and the same row may stand for different languages.
        if (audio && LangIsSupported(language) && UiLanguageIsUsable(language, UI_LANGUAGE_USE_AUDIO, nullptr))
            CtlDropListAddItem(audio, LanguageRowText(obj, language), u32(language));
    }
    DlgOptSelectValue(text, u32(UiLanguageGet(UI_LANGUAGE_USE_TEXT)));
    // While audio follows text, the follow item is selected rather than the language it currently
    // resolves to.
    if (audio)
        DlgOptSelectValue(audio, PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? AUDIO_FOLLOWS_TEXT
                                                                           : u32(UiLanguageGet(UI_LANGUAGE_USE_AUDIO)));
}

void EnableLanguageLists(FrameId page, bool enable) {
    for (u32 code : {u32(CHILD_LANGUAGES), u32(CHILD_AUDIO)})
        if (const FrameId list = Child(page, code))
            FrameEnable(list, enable);
}

// Only two reasons have a message. Any other reason, including the initial 0, ends here without a
// dialog.
void ShowRefusal(int reason, LANGUAGE language) {
    const u32 text = reason == UI_LANGUAGE_REASON_RESERVED ? u32(TEXT_REFUSED_RESERVED)
                     : reason == UI_LANGUAGE_REASON_STORE  ? u32(TEXT_REFUSED_STORE)
                                                           : 0u;
    if (!text)
        return;
    const char16_t *message = TextEncode(text, TEXT_PARAM_CODED_1, TextEncodeId(LangGetNameText(language)), 0);
    UiErrorDlgCreate(0, 0, message, FALSE, FALSE);
}

// The row is turned into a language through the item value, because skipped languages make row
// numbers differ from language numbers.
void OnTextLanguage(FrameId page, u32 row) {
    const FrameId list = Child(page, CHILD_LANGUAGES);
    const LANGUAGE language = LANGUAGE(CtlDropListGetItemValue(list, row));
    if (language == UiLanguageGet(UI_LANGUAGE_USE_TEXT))
        return;
    int reason = 0;
    if (UiLanguageSet(language, UI_LANGUAGE_USE_TEXT, &reason)) {
        // Audio set to follow the text is moved along here; a refusal of the audio change is not
        // reported, as no reason is asked for.
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            UiLanguageSet(language, UI_LANGUAGE_USE_AUDIO, nullptr);
        return;
    }
    // The text language was not changed, so the list is moved back from the refused row to the
    // language still in use. The handle was looked up before UiLanguageSet ran and is therefore
    // tested again.
    if (FrameIsValid(list))
        DlgOptSelectValue(list, u32(UiLanguageGet(UI_LANGUAGE_USE_TEXT)));
    ShowRefusal(reason, language);
}

void OnAudioLanguage(FrameId page, u32 row) {
    const FrameId list = Child(page, CHILD_AUDIO);
    const u32 value = CtlDropListGetItemValue(list, row);
    const bool match = value == AUDIO_FOLLOWS_TEXT;
    // Read before the flag is overwritten below, since the refusal path needs the earlier state.
    const bool wasMatching = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) != 0;
    if (wasMatching && match)
        return;
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, match ? 1 : 0);
    // The follow value 0xFFFF is replaced by the current text language here and never reaches
    // UiLanguageSet.
    const LANGUAGE language = match ? UiLanguageGet(UI_LANGUAGE_USE_TEXT) : LANGUAGE(value);
    // The flag alone may be the whole change. If text and audio are both language 2 and the user
    // goes from the follow item to language 2 itself, the flag drops to 0 and no language is set.
    if (language == UiLanguageGet(UI_LANGUAGE_USE_AUDIO))
        return;
    int reason = 0;
    if (UiLanguageSet(language, UI_LANGUAGE_USE_AUDIO, &reason))
        return;
    if (!FrameIsValid(list))
        return;
    // Audio was following the text and a separate language was refused: the flag returns to 1 and
    // row 0, the follow item, is selected again.
    if (wasMatching) {
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
        CtlDropListSetSelection(list, 0);
    } else if (UiLanguageGet(UI_LANGUAGE_USE_AUDIO) != LANGUAGE_INVALID) {
        DlgOptSelectValue(list, u32(UiLanguageGet(UI_LANGUAGE_USE_AUDIO)));
    }
    ShowRefusal(reason, language);
}

// Each item's value is its index in texts. A stored selection past the end falls on the last item:
// 9 with three texts selects 2. The count must be at least 1, because count - 1 is unsigned and
// would wrap at 0.
FrameId MakeList(FrameId page, u32 code, const char16_t *layoutName, const u32 *texts, unsigned count, u32 selected) {
    const FrameId list = FrameCreate(page, CONTROL_STYLES, code, UiCtlDropListProc, nullptr, layoutName);
    if (!list)
        return 0;
    for (unsigned i = 0; i < count; ++i)
        CtlDropListAddItem(list, TextEncodeId(texts[i]), i);
    CtlDropListSetSelection(list, std::min(selected, count - 1));
    return list;
}

// Each name is requested while its own language is the current text language, which is what makes
// it come out in that language. The language number travels with the request and returns as the
// value OnTextDecoded uses as index.
void RequestNativeNames(FrameId page) {
    const LANGUAGE shown = TextGetLanguage();
    for (int language = int(NATIVE_NAMES) - 1; language >= 0; --language) {
        TextSetLanguage(LANGUAGE(language));
        FrameDecodeText(page, TextEncodeId(LangGetNameText(LANGUAGE(language))), u32(language));
    }
    // Without this the text language would stay at 0, the last one the loop sets.
    TextSetLanguage(shown);
}

void OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId page = hdr->frameId;
    GeneralPage *obj = CtlInstancePtr<GeneralPage>(hdr);
    if (const FrameId header = FrameCreate(page, LABEL_STYLES, CHILD_HEADER, UiCtlTextProc, Coded(TEXT_HEADER), u"HeaderText"))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    const int territory = VcGetAccountTerritory();
    for (const Check &check : kChecks) {
        // The ratings box is made only for accounts of one territory; elsewhere its flag is left
        // untouched by this page.
        if (check.flag == PREF_FLAG_SHOW_KOREAN_RATINGS && territory != KOREAN_RATINGS_TERRITORY)
            continue;
        const FrameId box = FrameCreate(page, CHECK_STYLES, check.code, UiCtlBtnProc, Coded(check.text), check.layoutName);
        // The != applies the inversion: a set flag on an inverted box gives true != true, so the
        // box is unchecked. OnNotify uses the same expression in the other direction.
        if (box)
            CtlBtnSetCheck(box, (PrefGetFlag(check.flag) != 0) != check.inverted);
    }
    for (const Label &label : kLabels)
        FrameCreate(page, label.styles, label.code, UiCtlTextProc, Coded(label.text), label.layoutName);
    FrameCreate(page, CONTROL_STYLES, CHILD_LANGUAGES, UiCtlDropListProc, nullptr, u"LanguagesDropList");
    FrameCreate(page, CONTROL_STYLES, CHILD_AUDIO, UiCtlDropListProc, nullptr, u"LanguagesAudioDropList");
    // In territories 5 and 6 the list still shows the current level but cannot be changed.
    if (const FrameId filter = MakeList(page, CHILD_FILTER, u"FilterDropList", kFilterTexts, 3, PrefGetChatFilterLevel()))
        if (territory == 5 || territory == 6)
            FrameEnable(filter, false);
    MakeList(page, CHILD_CLOCK, u"ClockDropList", kClockTexts, 3, PrefGetValue(PREF_VALUE_CLOCK_MODE));
    for (const Slider &s : kSliders) {
        const FrameId slider = FrameCreate(page, CONTROL_STYLES, s.code, UiCtlSliderProc, const_cast<CtlSliderRange *>(&s.range),
                                           s.layoutName);
        if (slider)
            CtlSliderSetValue(slider, DlgOptClampToRange(PrefGetValue(s.pref), s.range.min, s.range.max));
    }
    // Disabled before the names are asked for: names already loaded decode at once and enable them.
    EnableLanguageLists(page, false);
    RequestNativeNames(page);
    FrameRegisterMsg(page, FRAME_MSG_LANGUAGE_CHANGED);
    // Fills the lists with whatever names are present by now, so they are not empty while
    // disabled. OnTextDecoded fills them again once the names are complete.
    FillLanguageLists(page, obj);
}

void OnTextDecoded(const FrameMsgHdr *hdr, void *msgData, void *) {
    GeneralPage *obj = CtlInstancePtr<GeneralPage>(hdr);
    const auto *decoded = static_cast<const FrameMsgTextDecoded *>(msgData);
    ASSERT(decoded->value < NATIVE_NAMES && "language < arrsize(m_decodedNativeLanguageNames)");
    // A null text is stored as an empty string, since a std::u16string cannot be assigned from a
    // null pointer. The entry then counts as not loaded.
    obj->m_nativeNames[decoded->value] = decoded->text ? decoded->text : u"";
    if (!NativeNamesComplete(obj))
        return;
    EnableLanguageLists(hdr->frameId, true);
    FillLanguageLists(hdr->frameId, obj);
}

// The rows depend on the shown language, which is the one listed without its native name beside
// it, so both lists are rebuilt and not just reselected.
void OnLanguageChanged(const FrameMsgHdr *hdr, void *, void *) {
    FillLanguageLists(hdr->frameId, CtlInstancePtr<GeneralPage>(hdr));
}

void OnTimer(const FrameMsgHdr *hdr, void *msgData, void *) {
    if (static_cast<const FrameMsgTimer *>(msgData)->code != TIMER_RELAYOUT)
        return;
    GeneralPage *obj = CtlInstancePtr<GeneralPage>(hdr);
    // Cleared before the rebuild, so that a resize caused by the new layout can schedule another
    // pass.
    obj->m_relayoutPending = false;
    // BuildLayout only appends, so the old entries have to go first.
    obj->m_layout.Clear();
    obj->BuildLayout(&obj->m_layout);
    FrameInvalidateSize(hdr->frameId);
}

// Returns null for codes that belong to no check box, which lets OnNotify go on to the lists and
// sliders.
const Check *FindCheck(u32 code) {
    for (const Check &check : kChecks)
        if (check.code == code)
            return &check;
    return nullptr;
}

void OnNotify(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId page = hdr->frameId;
    GeneralPage *obj = CtlInstancePtr<GeneralPage>(hdr);
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    const u32 code = notify->controlId, id = notify->notifyId;
    // The notification carries a number inside the pointer, not an address: a row for lists, a
    // position for sliders.
    const u32 value = u32(reinterpret_cast<uintptr_t>(notify->notifyData));
    // A child's first resize lays the page out again once the frame pass is over.
    if (code < CHILD_RELAYOUT_LIMIT && id == FRAME_NOTIFY_RESIZE) {
        // Several children can resize in one pass; the first starts the timer and the rest find
        // the flag set.
        if (!obj->m_relayoutPending) {
            obj->m_relayoutPending = true;
            FrameSetTimer(page, TIMER_RELAYOUT, 0);
        }
        return;
    }
    if (const Check *check = FindCheck(code)) {
        // Unchecking an inverted box gives false != true, so its flag becomes 1. Other
        // notifications from a check box are dropped by the return below.
        if (id == CTL_BTN_NOTIFY_CHECKED || id == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetFlag(check->flag, (id == CTL_BTN_NOTIFY_CHECKED) != check->inverted ? 1 : 0);
        return;
    }
    const UiScreenTable *screens = UiScreenTableGet();
    switch (code) {
    case CHILD_CLOCK:
        // The row can be stored as it is, because MakeList gives each item its row as value. The
        // language lists have no such match and go through their own handlers.
        if (id == CTL_DROPLIST_NOTIFY_SELECT)
            PrefSetValue(PREF_VALUE_CLOCK_MODE, value);
        break;
    case CHILD_FILTER:
        if (id == CTL_DROPLIST_NOTIFY_SELECT) {
            PrefSetChatFilterLevel(value);
            FrameBroadcastMsg(UI_MSG_CUSTOMIZE_PARTY, reinterpret_cast<void *>(uintptr_t(value)), nullptr);
        }
        break;
    case CHILD_FLOATER:
        // The sliders save on release only, so dragging does not write the preference at every
        // step.
        if (id == CTL_SLIDER_NOTIFY_RELEASE)
            PrefSetValue(PREF_VALUE_FLOATER_SCALE, value);
        break;
    case CHILD_FOV:
        if (id == CTL_SLIDER_NOTIFY_RELEASE) {
            PrefSetValue(PREF_VALUE_CAMERA_FOV, value);
            // The screen table may lack this function; the preference is saved either way.
            if (screens->gmApiSetCameraFov)
                screens->gmApiSetCameraFov(float(value));
        }
        break;
    case CHILD_ROTATE:
        if (id == CTL_SLIDER_NOTIFY_RELEASE) {
            PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, value);
            if (screens->gmApiSetCameraRate)
                screens->gmApiSetCameraRate(float(value) / 100);
        }
        break;
    case CHILD_LANGUAGES:
        if (id == CTL_DROPLIST_NOTIFY_SELECT)
            OnTextLanguage(page, value);
        break;
    case CHILD_AUDIO:
        if (id == CTL_DROPLIST_NOTIFY_SELECT)
            OnAudioLanguage(page, value);
        break;
    default:
        break;
    }
}

FrameProc GeneralPage::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return DlgOptHandler<OnCreate>;
    case FRAME_MSG_NOTIFY: return DlgOptHandler<OnNotify>;
    case FRAME_MSG_TEXT_DECODED: return DlgOptHandler<OnTextDecoded>;
    case FRAME_MSG_LANGUAGE_CHANGED: return DlgOptHandler<OnLanguageChanged>;
    case FRAME_MSG_TIMER: return DlgOptHandler<OnTimer>;
    default: return nullptr;
    }
}

// Stacks the header, the label and control rows, and then the check boxes in table order. OnTimer
// calls it again after a child has resized, so it must take its measurements afresh each time.
void GeneralPage::BuildLayout(Ui::CLayout *layout) {
    layout->BeginColumn(3, 0, FALSE);
    layout->AddControl(CHILD_HEADER, 3, 0, TRUE);
    layout->AddSpace(kHeaderGap, 0, 0);
    // One width is worked out for all rows and set as the minimum of every label, which lines the
    // controls up in a column.
    const Coord2f labelDims = {DlgOptLabelWidth(m_frameId, kRows, kLabelGap), 0};
    for (const auto &row : kRows) {
        layout->BeginRow(3, 0, TRUE);
        layout->AddControl(row[0], 0, 1, TRUE)->SetDims(&labelDims, Ui::CLayout::DIMS_TYPE_MIN);
        layout->AddControl(row[1], 3, 1, TRUE);
        layout->End();
    }
    for (const Check &check : kChecks)
        layout->AddControl(check.code, 0, 0, TRUE);
    layout->End();
}

}  // namespace

int DlgOptGeneralProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<GeneralPage>::Proc(hdr, msgData, result);
}
