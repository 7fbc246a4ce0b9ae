// Forms: named layouts of a window's children, loaded from profile files or registered from code,
// bound to the children by layout name or child code and answered to the layout pass.
#include <math.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/FramePriv.h"

namespace {

// Sorted by nameHash, which LowerBound relies on; new forms go in at the place it returns.
std::vector<FrameFormSpec> &Specs() {
    return FrameCtx().formSpecs;
}
// Only ever appended to. Each form's controls lie in one run, and frames keep indices into this
// list, so removing or reordering entries would bind them to other controls.
std::vector<FrameFormControl> &Controls() {
    return FrameCtx().formControls;
}

std::vector<FrameFormSpec>::iterator LowerBound(u32 hash) {
    return std::lower_bound(Specs().begin(), Specs().end(), hash,
                            [](const FrameFormSpec &spec, u32 h) { return spec.nameHash < h; });
}

// The pointer goes into the vector and is good only until the next form is inserted.
const FrameFormSpec *FindForm(u32 hash) {
    auto it = LowerBound(hash);
    return it != Specs().end() && it->nameHash == hash ? &*it : nullptr;
}

// Unknown characters are ignored. An axis with neither of its letters has no anchor, and AxisPos
// then keeps the control centred.
u32 Letters(const char16_t *text) {
    u32 flags = 0;
    for (; *text; ++text)
        switch (*text) {
        case u'B': case u'b': flags |= FORM_ANCHOR_B; break;
        case u'L': case u'l': flags |= FORM_ANCHOR_L; break;
        case u'R': case u'r': flags |= FORM_ANCHOR_R; break;
        case u'S': case u's': flags |= FORM_ANCHOR_S; break;
        case u'T': case u't': flags |= FORM_ANCHOR_T; break;
        default: break;
        }
    return flags;
}

bool Fits(int value, int low, int high) {
    return value >= low && value <= high;
}

// Reads one control's seven fields; false (logged) when a number does not fit its field.
bool ReadControl(HProfile profile, const char16_t *section, const char16_t *key, FrameFormControl *control) {
    int v[7] = {};
    // Field 4 holds the anchor letters, which LoadSection reads as a string, so it is left out
    // here.
    static const unsigned kNumbers[] = {0, 1, 2, 3, 5, 6};
    for (unsigned index : kNumbers)
        v[index] = ProfileGetInt(profile, section, key, 0, index);
    // Checked before the casts below, which would wrap silently: a width of 70000 would become
    // 4464.
    if (!Fits(v[0], INT16_MIN, INT16_MAX) || !Fits(v[1], INT16_MIN, INT16_MAX) || !Fits(v[2], 0, UINT16_MAX) ||
        !Fits(v[3], 0, UINT16_MAX) || !Fits(v[5], 0, UINT16_MAX) || !Fits(v[6], 0, UINT16_MAX)) {
        LogMsg(LOG_TYPE_ERROR, u"Frame: Control '%s' in form '%s' has a value out of range; skipped.", key, section);
        return false;
    }
    control->x = i16(v[0]);
    control->y = i16(v[1]);
    control->width = u16(v[2]);
    control->height = u16(v[3]);
    control->minWidth = u16(v[5]);
    control->minHeight = u16(v[6]);
    return true;
}

void LoadSection(HProfile profile, const char16_t *section) {
    const u32 formHash = StrHashI(section);
    // Forms are known only by hash, so the first one keeps the name, and the second is refused
    // before any control is added.
    if (FindForm(formHash)) {
        LogMsg(LOG_TYPE_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", section);
        return;
    }
    const int defW = ProfileGetInt(profile, section, u"DefSize", 0, 0);
    const int defH = ProfileGetInt(profile, section, u"DefSize", 0, 1);
    // The run of controls starts at the current end of the list, so nothing else may append to it
    // until this section is done.
    FrameFormSpec spec = {formHash, 0, 0, u32(Controls().size()), 0};
    if (!Fits(defW, 0, UINT16_MAX) || !Fits(defH, 0, UINT16_MAX))
        LogMsg(LOG_TYPE_ERROR, u"Frame: Form '%s' has a 'DefSize' out of range; 0 taken.", section);
    else
        spec.defWidth = u16(defW), spec.defHeight = u16(defH);
    std::vector<u32> keyHashes;
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t *key = ProfileKeyEnumNext(keys)) {
        if (StrCmpI(key, u"DefSize") == 0)
            continue;
        const u32 keyHash = StrHashI(key);
        // Children are found by this hash, so a second key with the same one could not be told
        // apart; the first wins.
        if (std::find(keyHashes.begin(), keyHashes.end(), keyHash) != keyHashes.end()) {
            LogMsg(LOG_TYPE_ERROR,
                   u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                   key, section);
            continue;
        }
        keyHashes.push_back(keyHash);
        FrameFormControl control = {keyHash, formHash, Letters(ProfileGetString(profile, section, key, u"", 4)), 0, 0,
                                    0, 0, 0, 0};
        if (!ReadControl(profile, section, key, &control))
            continue;
        // Only an axis anchored solely to its left or top side does without DefSize; stretching,
        // right or bottom anchoring and centring all subtract it. A missing one is logged, but the
        // control is still added.
        if (!(control.flags & FORM_ANCHOR_S)) {
            if ((control.flags & (FORM_ANCHOR_L | FORM_ANCHOR_R)) != FORM_ANCHOR_L && !spec.defWidth)
                LogMsg(LOG_TYPE_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key,
                       section);
            if ((control.flags & (FORM_ANCHOR_T | FORM_ANCHOR_B)) != FORM_ANCHOR_T && !spec.defHeight)
                LogMsg(LOG_TYPE_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key,
                       section);
        }
        Controls().push_back(control);
        ++spec.controlCount;
    }
    HandleClose(keys);
    // Inserted last, once the control count is final.
    Specs().insert(LowerBound(formHash), spec);
}

const FrameFormControl *ControlOf(const Frame *frame) {
    // A negative index means that no form control is bound to the frame.
    const i32 index = frame->form.ctlSpec;
    if (index < 0 || size_t(index) >= Controls().size())
        return nullptr;
    return &Controls()[size_t(index)];
}

const FrameFormSpec *FormOfControl(const FrameFormControl &control) {
    const FrameFormSpec *spec = FindForm(control.formHash);
    // Controls are added together with their form, so the form has to be there.
    ASSERT(spec);
    return spec;
}

int Round(float value) {
    return int(lroundf(value));
}

// The parent size the control measures against: the parent's client, or the screen with S.
void ReferenceSize(const FrameFormControl &control, const Coord2u *parentClient, int *pw, int *ph) {
    if (control.flags & FORM_ANCHOR_S) {
        Coord2f screen;
        FrameGetScreenSize(&screen);
        *pw = Round(screen.x);
        *ph = Round(screen.y);
    } else {
        *pw = int(parentClient->x);
        *ph = int(parentClient->y);
    }
}

// With both sides anchored, the control grows and shrinks with the parent: width 200 in a form of
// 800 becomes 400 in a parent of 1000. At 500 the sum is -100, which is raised to 1. A size of 0
// stays 0 even then.
int AxisSize(bool low, bool high, int size, int parent, int def) {
    if (low && high && size)
        return std::max(1, size + parent - def);
    return size;
}

// Keeps the distance to the anchored side, or to the centre without one. Take pos 600, size 100,
// form 800, parent 1000 and an actual frame of 120. The low side gives 600. The high side gives
// 780, so the right edge is at 900 and the margin of 100 is kept. Centring gives 690, whose middle
// is 250 past the parent's, as in the form.
int AxisPos(bool low, bool high, int pos, int size, int parent, int def, int frame) {
    if (low)
        return pos;
    if (high)
        return size + pos + parent - def - frame;
    return parent / 2 + size / 2 + pos - def / 2 - frame / 2;
}

}  // namespace

// ---- the layout's questions ----------------------------------------------------------------------------------

bool FrameFormControlSize(const Frame *frame, const Coord2u *parentClient, Coord2f *size) {
    const FrameFormControl *control = ControlOf(frame);
    if (!control)
        return false;
    const FrameFormSpec *form = FormOfControl(*control);
    int pw, ph;
    ReferenceSize(*control, parentClient, &pw, &ph);
    const u32 f = control->flags;
    size->x = float(AxisSize(f & FORM_ANCHOR_L, f & FORM_ANCHOR_R, control->width, pw, form->defWidth));
    size->y = float(AxisSize(f & FORM_ANCHOR_T, f & FORM_ANCHOR_B, control->height, ph, form->defHeight));
    return true;
}

bool FrameFormControlPos(const Frame *frame, const Coord2u *parentClient, const Coord2f *size,
                         const Coord2f *parentPos, Coord2f *pos) {
    const FrameFormControl *control = ControlOf(frame);
    if (!control)
        return false;
    const FrameFormSpec *form = FormOfControl(*control);
    int pw, ph;
    ReferenceSize(*control, parentClient, &pw, &ph);
    const u32 f = control->flags;
    // Both sizes go in: the control's designed width fixes the margin, and the frame's actual
    // width is what has to fit it.
    int x = AxisPos(f & FORM_ANCHOR_L, f & FORM_ANCHOR_R, control->x, control->width, pw, form->defWidth,
                    Round(size->x));
    int y = AxisPos(f & FORM_ANCHOR_T, f & FORM_ANCHOR_B, control->y, control->height, ph, form->defHeight,
                    Round(size->y));
    // The position so far is relative to the screen; taking off the parent's place makes it
    // relative to the parent, as for the other controls.
    if (f & FORM_ANCHOR_S) {
        x -= Round(parentPos->x);
        y -= Round(parentPos->y);
    }
    *pos = {float(x), float(y)};
    return true;
}

// Answers with the control's own minimum size; the DefSize of a form comes from
// FrameFormAppliedDefSize.
bool FrameFormDefSize(const Frame *frame, Coord2u *size) {
    const FrameFormControl *control = ControlOf(frame);
    if (!control)
        return false;
    *size = {control->minWidth, control->minHeight};
    return true;
}

bool FrameFormAppliedDefSize(const Frame *frame, Coord2u *size) {
    // All bits set stands for a frame to which no form was applied.
    const FrameFormSpec *form = frame->form.formHash == 0xFFFFFFFFu ? nullptr : FindForm(frame->form.formHash);
    if (!form)
        return false;
    *size = {form->defWidth, form->defHeight};
    return true;
}

// ---- the api ---------------------------------------------------------------------------------------------------

void FrameLoadFormFile(const char16_t *filename) {
    ASSERT(filename && "filename");
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, filename)) {
        char16_t name[OS_MAX_PATH];
        FileDisplayNameInit(name, arrsize(name), filename);
        LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %s", name);
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections))
        LoadSection(profile, section);
    // From here on FrameApplyForm reports forms it cannot find.
    FrameCtx().formFileLoaded = true;
    HandleClose(sections);
    HandleClose(profile);
}

void FrameRegisterForm(FrameId frameId, const char16_t *formName, const int defSize[2], unsigned formControlCount,
                       const int (*formControls)[8]) {
    ASSERT(formName && "formName");
    ASSERT(formControlCount && "formControlCount");
    ASSERT(formControls && "formControls");
    ASSERT(defSize);
    const u32 formHash = StrHashI(formName);
    // A form already known under this name, from a file or an earlier call, is kept, and the
    // numbers passed here are then ignored.
    if (!FindForm(formHash)) {
        const FrameFormSpec spec = {formHash, u16(defSize[0]), u16(defSize[1]), u32(Controls().size()),
                                    formControlCount};
        for (unsigned i = 0; i < formControlCount; ++i) {
            const int *c = formControls[i];
            // Each row holds child code, x, y, width, height, anchor flags, minimum width and
            // minimum height. The added flag tells FrameApplyForm that nameHash is a child code
            // and not a hash.
            Controls().push_back({u32(c[0]), formHash, u32(c[5]) | FORM_CONTROL_CODE, i16(c[1]), i16(c[2]), u16(c[3]),
                                  u16(c[4]), u16(c[6]), u16(c[7])});
        }
        Specs().insert(LowerBound(formHash), spec);
    }
    FrameApplyForm(frameId, formName);
}

void FrameApplyForm(FrameId frameId, const char16_t *formName) {
    ASSERT(formName && "formName");
    // An id of 0 means the root frame.
    Frame *frame = FrameIdGetObject(frameId ? frameId : FrameGetRoot());
    const FrameFormSpec *spec = FindForm(StrHashI(formName));
    if (!spec) {
        // The children keep their places; once a form file is loaded, the file lacks this form.
        std::vector<u32> &reported = FrameCtx().formsReportedMissing;
        const u32 hash = StrHashI(formName);
        // Each missing name is logged once, and not at all before a form file has been loaded.
        if (FrameCtx().formFileLoaded && std::find(reported.begin(), reported.end(), hash) == reported.end()) {
            reported.push_back(hash);
            LogMsg(LOG_TYPE_ERROR, u"Frame: missing form '%s'", formName);
        }
        return;
    }
    frame->form.formHash = spec->nameHash;
    for (u32 i = spec->firstControl; i < spec->firstControl + spec->controlCount; ++i) {
        const FrameFormControl &control = Controls()[i];
        Frame *child = nullptr;
        if (control.flags & FORM_CONTROL_CODE) {
            const FrameId id = FrameGetChild(frame->id, control.nameHash);
            child = id ? FrameIdGetObject(id) : nullptr;
        } else {
            child = FrameTreeFindByNameHash(frame, control.nameHash);
        }
        // A control without a child is skipped; this call binds only children that exist now.
        if (!child)
            continue;
        // An index rather than a pointer, since the list may move as forms are added. The queued
        // layout reads it through FrameFormControlSize and FrameFormControlPos.
        child->form.ctlSpec = i32(i);
        FrameRectQueue(child);
    }
}
