// The developer's 3-D sound dialog: fall-off and distances into the sound engine, and a slider per
// sound category whose value only stays with the dialog.
#include <algorithm>
#include <cstdarg>
#include <iterator>

#include "Base/Rtl/Str.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgDev.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"

namespace {

// The GROUP_ values index both kGroups and the group array in s_values, so their order must stay
// that of the kGroups rows.
enum : u32 {
    TEXT_LITERAL = 8,
    BASE_STYLES = 0x20,
    GROUP_FALL_OFF = 0,
    GROUP_MIN = 1,
    GROUP_MAX = 2,
    GROUP_DEFAULT = 3,
};
// Form layout: the four groups side by side, then the default labels, then a row a category.
constexpr int kRowHeight = 24, kGroupStep = 96, kInset = 10, kWidth = 404;
// The groups take three rows (name, slider, value) and the two default labels a fourth, so the
// categories start at 4 * 24 = 96.
constexpr int kCategoryTop = 4 * kRowHeight;
// 96 + 23 * 24 + 10 = 658, with the inset left free below the last row.
constexpr int kHeight = kCategoryTop + int(DLG_DEV_SOUND_CATEGORIES) * kRowHeight + kInset;

// Ranges and initial values are whole slider steps. ShowGroup and Apply3d turn them into units:
// the first three groups are hundredths, the default distance is taken whole.
struct Group {
    const char16_t *name;
    CtlSliderRange range;
    i32 initial;
};
const Group kGroups[DLG_DEV_SOUND_GROUPS] = {
    {u"FallOff", {0, 300}, 150},
    {u"MinDist", {0, 100}, 30},
    {u"MaxDist", {1, 1000}, 400},
    {u"DefDist", {0, 500}, 40},
};
// The sliders start at 0, which is the upper end of this range.
const CtlSliderRange kCategoryRange = {-4000, 0};

struct Category {
    const char *name;
    u32 key;
};
// A key of 0 means not worked out yet; InitKeys fills it from the name.
Category s_categories[DLG_DEV_SOUND_CATEGORIES] = {
    {"default", 0}, {"fires", 0},   {"watfall", 0}, {"shrine", 0},  {"skillb", 0},  {"skills", 0},
    {"skillw", 0},  {"axehit", 0},  {"hamhit", 0},  {"swohit", 0},  {"arrhit", 0},  {"maghit", 0},
    {"woosh", 0},   {"plyvoc", 0},  {"monvoc", 0},  {"ambloop", 0}, {"ambone", 0},  {"feet", 0},
    {"chamhit", 0}, {"caxehit", 0}, {"cmaghit", 0}, {"carrhit", 0}, {"speech", 0},
};

// kGroups has to stay above this line: within one source file, objects are initialised in order of
// definition. The empty braces set every category to 0.
DlgDevSoundValues s_values = {{kGroups[0].initial, kGroups[1].initial, kGroups[2].initial, kGroups[3].initial}, {}};
// Counts live dialogs. It is 0 before a create and 0 again after the matching destroy.
unsigned s_instance = 0;

// Skips names that already have a key, so it can be called from both OnCreate and
// DlgDevSoundCategoryKey in either order.
void InitKeys() {
    for (Category &c : s_categories)
        if (!c.key)
            c.key = SndNameKey(c.name);
}

// A null literal makes a label without text, which one of the Show functions then fills through
// SetLabel.
FrameId MakeLabel(FrameId dialog, u32 code, const char16_t *literal) {
    const char16_t *coded = literal ? TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, literal, 0) : nullptr;
    return FrameCreate(dialog, 0, code, UiCtlTextProc, const_cast<char16_t *>(coded), nullptr);
}

void SetLabel(FrameId dialog, u32 code, const char16_t *fmt, ...) {
    const FrameId label = FrameGetChild(dialog, code);
    if (!label)
        return;
    char16_t text[64];
    va_list args;
    va_start(args, fmt);
    StrPrintfV(text, std::size(text), fmt, args);
    va_end(args);
    CtlTextSetText(label, text);
}

// The value label is the third code of the group's row. With the initial values the four labels
// read 1.50, 30%, 400% and 40'.
void ShowGroup(FrameId dialog, u32 group) {
    const i32 v = s_values.group[group];
    const u32 code = group * 3 + 2;
    switch (group) {
    case GROUP_FALL_OFF: SetLabel(dialog, code, u"%.2f", double(v) / 100); break;
    case GROUP_MIN:
    case GROUP_MAX: SetLabel(dialog, code, u"%u%%", u32(v)); break;
    default: SetLabel(dialog, code, u"%u'", u32(v)); break;
    }
}

// Minimum and maximum are percentages of the default distance: 40 with 30% and 400% gives 12.00'
// and 160.00'. Taking def as a double keeps the fractions.
void ShowDefaults(FrameId dialog) {
    const double def = s_values.group[GROUP_DEFAULT];
    SetLabel(dialog, DLG_DEV_SOUND_DEF_MIN, u"DefMinDist: %.2f'", def * s_values.group[GROUP_MIN] / 100);
    SetLabel(dialog, DLG_DEV_SOUND_DEF_MAX, u"DefMaxDist: %.2f'", def * s_values.group[GROUP_MAX] / 100);
}

void ShowCategory(FrameId dialog, u32 category) {
    SetLabel(dialog, DlgDevSoundCategorySlider(category) + 1, u"%d", s_values.category[category]);
}

// The initial values 150, 30, 400 and 40 go out as 1.5, 0.3, 4.0 and 480.
void Apply3d() {
    const i32 *g = s_values.group;
    SndSet3dParams(float(g[GROUP_FALL_OFF]) / 100, float(g[GROUP_MIN]) / 100, float(g[GROUP_MAX]) / 100,
                   float(g[GROUP_DEFAULT] * 12));
}

void MakeSlider(FrameId dialog, u32 code, const CtlSliderRange &range, i32 value) {
    if (const FrameId slider = FrameCreate(dialog, 0, code, UiCtlSliderProc, const_cast<CtlSliderRange *>(&range), nullptr))
        CtlSliderSetValue(slider, value);
}

// Lays the children out as rows of code, x, y, width, height, flags and two zeros. The codes must
// be those OnCreate gave the children.
void RegisterForm(FrameId dialog) {
    int controls[DLG_DEV_SOUND_CONTROLS][8];
    const int flags = int(FORM_ANCHOR_L | FORM_ANCHOR_T);
    unsigned n = 0;
    // The array is sized by DLG_DEV_SOUND_CONTROLS, so a further control needs that constant
    // raised first: 4 * 3 + 2 + 23 * 3 = 83.
    const auto add = [&](u32 code, int x, int y, int w) {
        const int c[8] = {int(code), x, y, w, kRowHeight, flags, 0, 0};
        std::copy(std::begin(c), std::end(c), controls[n++]);
    };
    // Leaves a gap of 6 between groups: they start at x 10, 106, 202 and 298, each 90 wide.
    const int column = kGroupStep - 6;
    for (u32 g = 0; g < DLG_DEV_SOUND_GROUPS; ++g)
        for (u32 part = 0; part < 3; ++part)
            add(g * 3 + part, kInset + int(g) * kGroupStep, int(part) * kRowHeight, column);
    const int half = (kWidth - 2 * kInset) / 2;
    add(DLG_DEV_SOUND_DEF_MIN, kInset, 3 * kRowHeight, half);
    add(DLG_DEV_SOUND_DEF_MAX, kInset + half, 3 * kRowHeight, half);
    // Name at x 10 to 100, slider at 106 to 336, value at 342 to 394, which leaves the inset of 10
    // at the right edge.
    for (u32 c = 0; c < DLG_DEV_SOUND_CATEGORIES; ++c) {
        const u32 first = DLG_DEV_SOUND_FIRST_CATEGORY + c * 3;
        const int y = kCategoryTop + int(c) * kRowHeight;
        add(first, kInset, y, 90);
        add(first + 1, kInset + 96, y, 230);
        add(first + 2, kInset + 332, y, kWidth - 2 * kInset - 332);
    }
    ASSERT(n == DLG_DEV_SOUND_CONTROLS);
    const int defSize[2] = {kWidth, kHeight};
    FrameRegisterForm(dialog, u"GmView-DlgDevSound", defSize, n, controls);
}

void OnCreate(FrameId dialog) {
    ASSERT(!s_instance++ && "!s_instance++");
    InitKeys();
    FrameSetTitle(dialog, TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"DlgDevSound", 0));
    for (u32 g = 0; g < DLG_DEV_SOUND_GROUPS; ++g) {
        MakeLabel(dialog, g * 3, kGroups[g].name);
        MakeSlider(dialog, g * 3 + 1, kGroups[g].range, s_values.group[g]);
        MakeLabel(dialog, g * 3 + 2, nullptr);
        ShowGroup(dialog, g);
    }
    MakeLabel(dialog, DLG_DEV_SOUND_DEF_MIN, nullptr);
    MakeLabel(dialog, DLG_DEV_SOUND_DEF_MAX, nullptr);
    ShowDefaults(dialog);
    // The longest category name has 7 characters, so 16 units hold each with its terminator.
    char16_t name[16];
    for (u32 c = 0; c < DLG_DEV_SOUND_CATEGORIES; ++c) {
        const u32 first = DLG_DEV_SOUND_FIRST_CATEGORY + c * 3;
        StrPrintf(name, std::size(name), u"%S", s_categories[c].name);
        MakeLabel(dialog, first, name);
        MakeSlider(dialog, first + 1, kCategoryRange, s_values.category[c]);
        MakeLabel(dialog, first + 2, nullptr);
        ShowCategory(dialog, c);
    }
    RegisterForm(dialog);
    const Coord2u size = {u32(kWidth), u32(kHeight)};
    FrameSetDefSize(dialog, &size);
}

// Recovers the row from the child code, stores the slider's value and refreshes what depends on
// it.
void OnNotify(FrameId dialog, const FrameMsgNotify *notify) {
    if (notify->notifyId != CTL_SLIDER_NOTIFY_CHANGE)
        return;
    const u32 code = notify->controlId;
    const i32 value = i32(reinterpret_cast<intptr_t>(notify->notifyData));
    if (code < DLG_DEV_SOUND_DEF_MIN) {
        // In each row of three the slider is the middle code. Code 4 leaves remainder 1 and
        // belongs to group 1, the minimum distance.
        if (code % 3 != 1)
            return;
        const u32 group = code / 3;
        s_values.group[group] = value;
        ShowGroup(dialog, group);
        // The default labels are computed from three of the groups, so they are redrawn with each
        // group change, and Apply3d sends all four values together.
        ShowDefaults(dialog);
        Apply3d();
        return;
    }
    // Keeps out the two default labels, codes 12 and 13, which would make the subtraction below
    // wrap around.
    if (code < DLG_DEV_SOUND_FIRST_CATEGORY || code >= DLG_DEV_SOUND_CONTROLS)
        return;
    if ((code - DLG_DEV_SOUND_FIRST_CATEGORY) % 3 != 1)
        return;
    // Code 18 is 4 past the first category: remainder 1 marks a slider, and 4 / 3 = 1 selects
    // "fires".
    const u32 category = (code - DLG_DEV_SOUND_FIRST_CATEGORY) / 3;
    s_values.category[category] = value;
    ShowCategory(dialog, category);
}

}  // namespace

int DlgDevSoundProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= BASE_STYLES;
        return 0;
    case FRAME_MSG_CREATE:
        OnCreate(dialog);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT(!--s_instance && "!--s_instance");
        break;
    case FRAME_MSG_NOTIFY:
        if (msgData)
            OnNotify(dialog, static_cast<const FrameMsgNotify *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

const DlgDevSoundValues &DlgDevSoundGetValues() {
    return s_values;
}

const char *DlgDevSoundCategoryName(u32 category) {
    ASSERT(category < DLG_DEV_SOUND_CATEGORIES);
    return s_categories[category].name;
}

// Fills the keys itself, so it also answers before a dialog has been opened.
u32 DlgDevSoundCategoryKey(u32 category) {
    ASSERT(category < DLG_DEV_SOUND_CATEGORIES);
    InitKeys();
    return s_categories[category].key;
}

// Restores only the stored values. Apply3d is not called, so the sound engine keeps the parameters
// it was last given.
void DlgDevSoundResetForTest() {
    for (u32 g = 0; g < DLG_DEV_SOUND_GROUPS; ++g)
        s_values.group[g] = kGroups[g].initial;
    for (i32 &v : s_values.category)
        v = 0;
    s_instance = 0;
}
