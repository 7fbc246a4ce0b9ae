/*
 * Lets the user type a character name, guild name or guild tag and shows, while typing, which
 * naming rules the text meets. The control owns a mode list, an edit, a status text, an
 * explanation and one child frame per rule line. A mode change rebuilds the rule lines and then
 * validates; a text change only validates. Validation runs the text through UiNameCheckText, which
 * works without any frame, and passes the outcome to the children by messages. The parent is
 * notified last and can then query name, length and validity.
 */
#include "Client/Ui/UiNameCreator.h"

#include <algorithm>
#include <array>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"
#include "Net/GameLib/Name.h"

namespace {

enum : u32 {
    TEXT_MODE_LABEL = 1165,
    TEXT_MODE_FIRST = 1166,         // + mode
    TEXT_VACANT = 1171,             // the count of characters that still fit
    TEXT_FULL = 1172,
    TEXT_TOO_SHORT = 1173,
    TEXT_EXPLANATION_FIRST = 1174,  // + mode; mode 0 has none
    TEXT_NO_MODE = 3,
    // One past the last real mode, so it fails each mode < NAME_MODES test. It stands for a mode
    // not set yet.
    MODE_NONE = NAME_MODES,
    // The class given to a typed character that should stand out in the edit; characters without a
    // complaint get 0.
    MARK = 1,
};

constexpr u32 kPlainStyles = 0x300;
constexpr u32 kRuleLabelStyles = 0x20300;
constexpr u32 kNameEditStyles = 0x92E300;
constexpr u32 kTagEditStyles = 0x922300;
// Layout places the edit at this width and Measure reports the same width for it, so both must use
// this constant.
constexpr float kEditWidth = 250;

// Rows tried in order; a row matches when the flags hold any of its bits. The minimum-length line
// stands for NAME_RULE_FLAG_MINIMUM_CHARS and the maximum-length line for
// NAME_RULE_FLAG_MAXIMUM_CHARS, whatever their bit values.
constexpr UiNameRuleLine kRows[] = {
    {0, NAME_RULE_FLAG_MINIMUM_CHARS},
    {1, NAME_RULE_FLAG_MAXIMUM_CHARS},
    {3, NAME_RULE_FLAG_NATIVE_CHAR},
    {4, NAME_RULE_FLAG_TWO_WORDS},
    {5, NAME_RULE_FLAG_NO_SPACES},
    {2, NAME_RULE_FLAG_NO_FOREIGN_CHARS | NAME_RULE_FLAG_NO_DIGITS},
};

// Failed and passed text of each rule line by mode (0: the line has no text in that mode).
constexpr u32 kScriptTexts[NAME_MODES] = {1193, 1195, 1197, 1199, 1201};
// Used for guild tags in place of kScriptTexts, whatever the mode. As in the tables, the passed
// text is the next id: 1203 failed, 1204 passed.
constexpr u32 kTagScriptText = 1203;
constexpr u32 kNativeTexts[NAME_MODES] = {18430, 1185, 0, 1187, 1189};

// Guild tags have one set of rule flags for all modes; guild and character names take theirs by
// mode.
u32 RuleFlags(u32 type, u32 mode) {
    return type == UI_NAME_CREATOR_GUILD_TAG ? NameGetGuildTagRuleFlags() : NameGetRuleFlags(mode);
}

void Lengths(u32 type, u32 mode, int *min, int *max) {
    switch (type) {
    case UI_NAME_CREATOR_GUILD: NameGetGuildLength(mode, min, max); break;
    case UI_NAME_CREATOR_GUILD_TAG: NameGetGuildTagLength(mode, min, max); break;
    default: NameGetCharacterLength(mode, min, max); break;
    }
}

// Guild names share the character modes; only tags use the guild list. Both depend on the
// account's territory, and the count comes back through the pointer.
const u32 *Modes(u32 type, unsigned *count) {
    const auto territory = unsigned(VcGetAccountTerritory());
    return type == UI_NAME_CREATOR_GUILD_TAG ? NameGetGuildModes(territory, count)
                                             : NameGetCharacterModes(territory, count);
}

// ---- rule lines -------------------------------------------------------------------------------------

HFrameImageList s_ruleImages;
// Kept apart from the image list because creating the list can fail and leave it null while the
// class is still initialised.
bool s_ruleClassInit;

// Create parameter of a rule line. It lives on the stack of RebuildRules, so the line copies the
// fields and keeps no pointer to it.
struct RuleParam {
    u32 check;
    u32 type;
};

struct RuleLine {
    FrameId frame;
    u32 type;
    u32 check;
    bool passed;
    // Starts as MODE_NONE and gets its real value from the first FRAME_MSG_EX.
    u32 mode;
};

// Each rule has its failed text at an id and its passed text at the next one, so adding pass
// selects between them: a failed minimum length gives 1179, a passed one 1180. Returns null when
// the native-character rule has no text in the mode, as in mode 2.
const char16_t *RuleText(const RuleLine &line) {
    // Must come before the table lookups below, which are indexed by mode; a line that has just
    // been created still holds MODE_NONE.
    if (line.mode >= NAME_MODES)
        return TextEncode(TEXT_NO_MODE, TEXT_PARAM_NUM_1, -1, 0);
    int min = 0, max = 0;
    Lengths(line.type, line.mode, &min, &max);
    const u32 pass = line.passed ? 1 : 0;
    switch (line.check) {
    case 0: return TextEncode(1179 + pass, TEXT_PARAM_NUM_1, min, 0);
    case 1: return TextEncode(1181 + pass, TEXT_PARAM_NUM_1, max, 0);
    case 2:
        return TextEncodeId((line.type == UI_NAME_CREATOR_GUILD_TAG ? kTagScriptText : kScriptTexts[line.mode]) + pass);
    case 3: return kNativeTexts[line.mode] ? TextEncodeId(kNativeTexts[line.mode] + pass) : nullptr;
    case 4: return TextEncodeId(1191 + pass);
    default: return TextEncodeId(1205 + pass);
    }
}

void RuleRefresh(const RuleLine &line) {
    if (const FrameId label = FrameGetChild(line.frame, UI_NAME_RULE_CHILD_LABEL)) {
        const char16_t *text = RuleText(line);
        // A null text becomes an empty string, so the label loses the text of the previous mode.
        CtlTextSetCodedText(label, text ? text : u"");
    }
    if (const FrameId image = FrameGetChild(line.frame, UI_NAME_RULE_CHILD_IMAGE))
        CtlImageListSetImage(image, s_ruleImages, line.passed ? UI_NAME_IMAGE_PASSED : UI_NAME_IMAGE_FAILED);
}

// Class messages come first and manage the mark images shared by all rule lines; the rest work on
// the RuleLine held in the frame's parameter slot. FRAME_MSG_EX sets the mode and FRAME_MSG_EX + 1
// the passed state, and each redraws only on a real change.
int RuleLineProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_ruleClassInit && "!sm_imageList");
        s_ruleClassInit = true;
        s_ruleImages = UiNameMarkImagesCreate();
        return 0;
    }
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(s_ruleClassInit && "sm_imageList");
        s_ruleClassInit = false;
        if (s_ruleImages)
            HandleClose(s_ruleImages);
        s_ruleImages = nullptr;
        return 0;
    default:
        break;
    }
    if (!hdr->param)
        return FrameDefProc(hdr, msgData, result);
    auto *line = static_cast<RuleLine *>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto *param = static_cast<const RuleParam *>(*static_cast<void **>(msgData));
        ASSERT(param && "msg.createParam");
        ASSERT(param->check < UI_NAME_RULE_CHECKS && "m_rulesCheck < RULE_CHECKS");
        // The parameter slot owns this object until FRAME_MSG_DESTROY deletes it. A new line
        // counts as failed until Validate reports otherwise.
        line = new RuleLine{frame, param->type, param->check, false, MODE_NONE};
        *hdr->param = line;
        CtlImageListImage image = {s_ruleImages, UI_NAME_IMAGE_FAILED};
        // Without a mark image list the child is created with no image parameter, so a failed art
        // load does not stop the line from showing its text.
        FrameCreate(frame, kPlainStyles, UI_NAME_RULE_CHILD_IMAGE, CtlImageListProc, s_ruleImages ? &image : nullptr, nullptr);
        FrameCreate(frame, kRuleLabelStyles, UI_NAME_RULE_CHILD_LABEL, CtlTextProc, nullptr, nullptr);
        RuleRefresh(*line);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete line;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_EX: {
        const auto mode = u32(reinterpret_cast<uintptr_t>(msgData));
        // NAME_MODES itself is allowed, because it equals MODE_NONE.
        ASSERT(mode <= NAME_MODES);
        if (line && line->mode != mode) {
            line->mode = mode;
            RuleRefresh(*line);
        }
        return 1;
    }
    case FRAME_MSG_EX + 1: {
        const bool passed = reinterpret_cast<uintptr_t>(msgData) != 0;
        if (line && line->passed != passed) {
            line->passed = passed;
            RuleRefresh(*line);
        }
        return 1;
    }
    case FRAME_MSG_SIZE: {
        // The mark on the left, the text beside it.
        const Coord2f client = static_cast<const FrameMsgSize *>(msgData)->clientSize;
        Rect2f margins = {0, 0, client.x, client.y};
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, 32, 32, 0, 0, 0, 0};
        if (const FrameId image = FrameGetChild(frame, UI_NAME_RULE_CHILD_IMAGE))
            FrameMarginsPlace(image, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_H, &margins, &params);
        // Clears the fixed 32 x 32 input used for the mark, so that it does not apply to the
        // label.
        params = {};
        if (const FrameId label = FrameGetChild(frame, UI_NAME_RULE_CHILD_LABEL))
            FrameMarginsPlace(label, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_H, &margins, &params);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        Coord2f text = {0, 0};
        // The label may use what the mark leaves over, never less than 0: 200 available gives 168,
        // and 20 gives 0. The 32 is added back to the width below, and the height is at least the
        // mark's, so a text 18 high still gives a row of 32.
        const Coord2f room = {measure->available.x > 32 ? measure->available.x - 32 : 0, measure->available.y};
        if (const FrameId label = FrameGetChild(frame, UI_NAME_RULE_CHILD_LABEL))
            FrameMeasure(&text, label, &room);
        *measure->size = {32 + text.x, std::max(32.0f, text.y)};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the control ------------------------------------------------------------------------------------

struct NameCreator {
    FrameId frame;
    u32 type;
    // Result of the last Validate; UI_NAME_MSG_IS_VALID reads it without checking the text again.
    bool valid;
    u32 mode;
    // The rules that apply in the current mode, in display order. Frames of other rules may still
    // exist as hidden children.
    std::vector<UiNameRuleLine> lines;
};

NameCreator *Object(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "hdr.param");
    return static_cast<NameCreator *>(*hdr->param);
}

// Returns the raw text of the edit, or an empty string when there is no edit. The buffer has one
// extra unit for the terminator.
std::u16string EditText(FrameId frame) {
    const FrameId edit = FrameGetChild(frame, UI_NAME_CHILD_EDIT);
    if (!edit)
        return {};
    std::u16string text(CtlEditGetTextLength(edit) + 1, 0);
    CtlEditGetText(edit, u32(text.size()), text.data());
    // Cuts the terminator off again, so that size() is the true length, which
    // UI_NAME_MSG_GET_LENGTH reports.
    text.resize(StrLen(text.c_str()));
    return text;
}

// Needs the mode and the rule lines of that mode in place, so RebuildRules has to run first after
// a mode change.
void Validate(NameCreator &c) {
    const FrameId edit = FrameGetChild(c.frame, UI_NAME_CHILD_EDIT);
    const std::u16string typed = EditText(c.frame);
    UiNameCheck check;
    UiNameCheckText(c.type, c.mode, typed.c_str(), &check);
    if (edit) {
        // Points into check.marks, which lives only until this function returns.
        const CtlEditCharClasses classes = {u32(check.marks.size()), check.marks.data()};
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_CHAR_CLASSES, const_cast<CtlEditCharClasses *>(&classes), nullptr);
    }
    // Only the vacant text takes a number; the other status texts are sent as plain ids.
    if (const FrameId status = FrameGetChild(c.frame, UI_NAME_CHILD_STATUS))
        CtlTextMlSetCodedText(status, check.statusTextId == TEXT_VACANT
                                          ? TextEncode(TEXT_VACANT, TEXT_PARAM_NUM_1, check.vacant, 0)
                                          : TextEncodeId(check.statusTextId));
    // A line passes when none of its bits failed. The line that joins the foreign-character and
    // digit rules therefore fails as soon as either one does.
    for (const UiNameRuleLine &line : c.lines)
        if (const FrameId rule = FrameGetChild(c.frame, UI_NAME_CHILD_RULE_FIRST + line.check))
            FrameSendMsg(rule, FRAME_MSG_EX + 1, reinterpret_cast<void *>(uintptr_t(!(check.failedFlags & line.bits))), nullptr);
    // Tests all failed flags and not just those with a line, so a failure that no line shows still
    // makes the name invalid.
    c.valid = check.failedFlags == 0;
}

// Hides every rule line, then shows those the selected mode needs. Line frames are created on
// first need and kept for reuse, so switching back to an earlier mode only shows them again.
void RebuildRules(NameCreator &c) {
    for (u32 check = 0; check < UI_NAME_RULE_CHECKS; ++check)
        if (const FrameId rule = FrameGetChild(c.frame, UI_NAME_CHILD_RULE_FIRST + check))
            FrameShow(rule, false);
    const FrameId modes = FrameGetChild(c.frame, UI_NAME_CHILD_MODES);
    // Takes the value stored with the selected item and not its position, since the territory's
    // list need not start at mode 0 or be complete. Without a mode list the result is MODE_NONE,
    // which the assert below rejects.
    c.mode = modes ? CtlDropListGetItemValue(modes, CtlDropListGetSelection(modes)) : MODE_NONE;
    ASSERT(c.mode < NAME_MODES && "nameMode < NAME_MODES");
    UiNameRuleLine lines[UI_NAME_RULE_CHECKS];
    c.lines.assign(lines, lines + UiNameRuleLines(RuleFlags(c.type, c.mode), lines));
    for (const UiNameRuleLine &line : c.lines) {
        const u32 code = UI_NAME_CHILD_RULE_FIRST + line.check;
        FrameId rule = FrameGetChild(c.frame, code);
        if (!rule) {
            RuleParam param = {line.check, c.type};
            rule = FrameCreate(c.frame, kPlainStyles, code, RuleLineProc, &param, nullptr);
        }
        if (!rule)
            continue;
        FrameShow(rule, true);
        FrameSetSiblingOrder(rule, 1, 0);
        // Sent to reused lines as well as new ones, because the texts and length limits of a rule
        // can differ by mode.
        FrameSendMsg(rule, FRAME_MSG_EX, reinterpret_cast<void *>(uintptr_t(c.mode)), nullptr);
    }
    // A different set of lines changes both the height Measure reports and the positions Layout
    // gives.
    FrameInvalidateSize(c.frame);
    FrameInvalidateLayout(c.frame);
}

void SetExplanation(NameCreator &c) {
    const FrameId label = FrameGetChild(c.frame, UI_NAME_CHILD_EXPLANATION);
    if (!label)
        return;
    // Mode 0 must stay hidden, since it has no text of its own; mode 2 shows text 1176. Once
    // hidden, the label also drops out of Rows and takes no space.
    const bool shown = c.type != UI_NAME_CREATOR_GUILD_TAG && c.mode != 0;
    if (shown)
        CtlTextSetCodedText(label, TextEncodeId(TEXT_EXPLANATION_FIRST + c.mode));
    FrameShow(label, shown);
}

// The order matters: the lines must fit the mode before Validate marks them, and the notification
// goes last so that a listener asking for validity gets the new result.
void Changed(NameCreator &c, bool modeChanged) {
    if (modeChanged) {
        RebuildRules(c);
        SetExplanation(c);
    }
    Validate(c);
    FrameNotify(c.frame, UI_NAME_NOTIFY_CHANGED, nullptr, nullptr);
}

// Builds the children, fills the mode list and brings rules, explanation and status to their first
// state. It calls the steps directly instead of Changed, which would also notify the parent.
void Create(NameCreator &c) {
    const FrameId frame = c.frame;
    const FrameId modes = FrameCreate(frame, kPlainStyles, UI_NAME_CHILD_MODES, UiCtlDropListProc, nullptr, nullptr);
    FrameCreate(frame, c.type == UI_NAME_CREATOR_GUILD_TAG ? kTagEditStyles : kNameEditStyles, UI_NAME_CHILD_EDIT,
                UiCtlEditProc, nullptr, nullptr);
    FrameCreate(frame, kPlainStyles, UI_NAME_CHILD_EXPLANATION, CtlTextProc, nullptr, nullptr);
    FrameCreate(frame, kPlainStyles, UI_NAME_CHILD_MODE_LABEL, CtlTextProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_MODE_LABEL)), nullptr);
    FrameCreate(frame, kPlainStyles, UI_NAME_CHILD_STATUS, CtlTextMlProc, nullptr, nullptr);

    unsigned count = 0;
    const u32 *list = Modes(c.type, &count);
    ASSERT(list && "nameModes");
    ASSERT(count && "nameModeCount");
    // Each item carries its mode as value and shows the text TEXT_MODE_FIRST + mode: mode 3 shows
    // text 1169. The first item is selected here because RebuildRules reads the selection.
    if (modes) {
        for (unsigned i = 0; i < count; ++i)
            CtlDropListAddItem(modes, TextEncodeId(TEXT_MODE_FIRST + list[i]), list[i]);
        CtlDropListSetSelection(modes, 0);
        // With a single mode there is nothing to choose, so list and label are hidden. The list
        // still exists, and RebuildRules goes on reading the mode from it.
        if (count == 1) {
            FrameShow(modes, false);
            if (const FrameId label = FrameGetChild(frame, UI_NAME_CHILD_MODE_LABEL))
                FrameShow(label, false);
        }
    }
    RebuildRules(c);
    SetExplanation(c);
    Validate(c);
}

// The shown children from the top with the gap before each; the edit at a fixed width.
struct Row {
    FrameId frame;
    float gapBefore;
    bool fixedWidth;
};

// Gives Layout and Measure the same rows, order and gaps, so the measured height fits the
// placement. With a text height of 16 the gaps are 4 before the edit, 8 before the status and each
// rule, and 16 before the explanation; the first row has none.
std::vector<Row> Rows(const NameCreator &c) {
    const float line = FrameGetTextHeight(c.frame);
    std::vector<Row> rows;
    // Missing or hidden children are skipped together with their gap, so they leave no hole.
    auto add = [&](u32 code, float gap, bool fixed = false) {
        const FrameId child = FrameGetChild(c.frame, code);
        if (child && FrameIsShown(child))
            rows.push_back({child, rows.empty() ? 0 : gap, fixed});
    };
    add(UI_NAME_CHILD_MODE_LABEL, 0);
    add(UI_NAME_CHILD_MODES, 0);
    const FrameId edit = FrameGetChild(c.frame, UI_NAME_CHILD_EDIT);
    if (edit)
        rows.push_back({edit, rows.empty() ? 0 : line / 4, true});
    add(UI_NAME_CHILD_STATUS, line / 2);
    add(UI_NAME_CHILD_EXPLANATION, line);
    for (const UiNameRuleLine &rule : c.lines)
        add(UI_NAME_CHILD_RULE_FIRST + rule.check, line / 2);
    return rows;
}

void Layout(const NameCreator &c, const Coord2f &client) {
    Rect2f margins = {0, 0, client.x, client.y};
    // Each placement takes its height off the top of margins, so the next row starts below it.
    for (const Row &row : Rows(c)) {
        if (row.gapBefore > 0)
            FrameMarginsReserve(row.gapBefore, FRAME_MARGINS_TOP, &margins);
        FrameMarginsParams params = {};
        u32 flags = FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_V | FRAME_MARGINS_LEFT;
        if (row.fixedWidth) {
            params.inputMask = FrameMarginsParams::INPUT_WIDTH;
            params.width = kEditWidth;
        } else {
            flags |= FRAME_MARGINS_FILL_H;
        }
        FrameMarginsPlace(row.frame, flags, &margins, &params);
    }
}

// The width is that of the widest row and the height the sum of rows and gaps: rows of 20 and 24
// with a gap of 4 give 48. Each row is measured against the full available size, not against what
// earlier rows leave.
void Measure(const NameCreator &c, FrameMsgMeasure *measure) {
    Coord2f size = {0, 0};
    for (const Row &row : Rows(c)) {
        Coord2f child = {0, 0};
        FrameMeasure(&child, row.frame, &measure->available);
        if (row.fixedWidth)
            child.x = kEditWidth;
        size.x = std::max(size.x, child.x);
        size.y += row.gapBefore + child.y;
    }
    *measure->size = size;
}

}  // namespace

// The caller owns the list and closes it. On failure the result is null and a line is logged, so
// callers must handle null.
HFrameImageList UiNameMarkImagesCreate() {
    char16_t path[3];
    FileMakeArchivePath(UI_NAME_RULE_ART, path);
    const Coord2u cell = {32, 32}, art = {64, 64};
    const HFrameImageList list = FrameImageListCreate(0, 7, 18, &cell, &art, path, 4);
    if (!list)
        LogMsg(LOG_TYPE_ERROR, "Name marks: no image list from art %u", UI_NAME_RULE_ART);
    return list;
}

// Writes the lines in the order of kRows and returns how many there are. The array must have room
// for UI_NAME_RULE_CHECKS entries.
unsigned UiNameRuleLines(u32 ruleFlags, UiNameRuleLine lines[UI_NAME_RULE_CHECKS]) {
    unsigned count = 0;
    for (const UiNameRuleLine &row : kRows) {
        if (!(ruleFlags & row.bits))
            continue;
        // Takes the matched bits out, so a later row can't match on a bit that already has its
        // line.
        ruleFlags &= ~row.bits;
        lines[count++] = row;
    }
    return count;
}

// Checks a text without touching any frame: gives the failed rules, the room left, the status text
// and a mark for each typed character.
void UiNameCheckText(u32 creatorType, u32 nameMode, const char16_t *typed, UiNameCheck *out) {
    ASSERT(creatorType < UI_NAME_CREATOR_TYPES && "m_creatorType < NAME_CREATOR_TYPES");
    ASSERT(typed);
    ASSERT(out);
    char16_t src[UI_NAME_MAX_CHARS + 1] = {};
    // The validators get a bounded copy, while the marks below are still sized by the full typed
    // text.
    StrCopy(src, typed, UI_NAME_MAX_CHARS + 1);
    char16_t cleaned[UI_NAME_MAX_CHARS + 1] = {};
    u32 failed = 0;
    unsigned vacant = 0;
    switch (creatorType) {
    case UI_NAME_CREATOR_GUILD:
        NameValidateGuild(cleaned, src, UI_NAME_MAX_CHARS + 1, nameMode, &failed, &vacant);
        break;
    case UI_NAME_CREATOR_GUILD_TAG:
        NameValidateGuildTag(cleaned, src, UI_NAME_MAX_CHARS + 1, nameMode, &failed, &vacant);
        break;
    default:
        NameValidateCharacter(cleaned, src, UI_NAME_MAX_CHARS + 1, nameMode, &failed, &vacant);
        break;
    }
    out->failedFlags = failed;
    out->vacant = vacant;
    // Too short wins over the other two, even though such a name has room left. Otherwise 5 vacant
    // characters give TEXT_VACANT and none give TEXT_FULL.
    out->statusTextId = (failed & NAME_RULE_FLAG_MINIMUM_CHARS) ? u32(TEXT_TOO_SHORT) : vacant ? u32(TEXT_VACANT) : u32(TEXT_FULL);
    const unsigned typedLength = StrLen(typed), cleanLength = StrLen(cleaned);
    // One entry per typed character. A character is marked when the cleaned text has u'#' at its
    // place or has already ended: five typed characters cleaned to "Ab#d" give 0, 0, 1, 0, 1. An
    // empty cleaned text marks everything.
    out->marks.assign(typedLength, 0);
    for (unsigned i = 0; i < typedLength; ++i)
        out->marks[i] = (!cleanLength || i >= cleanLength || cleaned[i] == u'#') ? u32(MARK) : 0u;
}

int UiNameCreatorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Class messages and messages without a parameter slot have no object to work on, so the cases
    // below may dereference hdr->param.
    if (hdr->msgId == FRAME_MSG_CLASS_INIT || hdr->msgId == FRAME_MSG_CLASS_UNINIT || !hdr->param)
        return FrameDefProc(hdr, msgData, result);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        const auto type = u32(reinterpret_cast<uintptr_t>(*static_cast<void **>(msgData)));
        ASSERT(type < UI_NAME_CREATOR_TYPES && "m_creatorType < NAME_CREATOR_TYPES");
        // Stored in the slot before Create runs, so that messages reaching this frame while its
        // children are being set up find the object. FRAME_MSG_DESTROY deletes it.
        auto *c = new NameCreator{frame, type, false, MODE_NONE, {}};
        *hdr->param = c;
        FrameAddClass(frame, CtlDefProc, 0);
        Create(*c);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete static_cast<NameCreator *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        // A notification without an object goes to the default handling, because Object would
        // assert.
        if (!*hdr->param)
            break;
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == UI_NAME_CHILD_MODES && notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            Changed(*Object(hdr), true);
            return 1;
        }
        if (notify->controlId == UI_NAME_CHILD_EDIT && notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            Changed(*Object(hdr), false);
            return 1;
        }
        break;
    }
    case FRAME_MSG_ENABLE: {
        const bool enable = reinterpret_cast<uintptr_t>(msgData) != 0;
        // Passes the state on to each direct child, so the edit and the mode list follow the
        // control.
        for (FrameId child = FrameGetRelative(frame, FRAME_REL_FIRST_SIBLING, 0); child;
             child = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, child))
            FrameEnable(child, enable);
        break;
    }
    case FRAME_MSG_FOCUS:
        // Gaining the focus hands it on to the edit; losing it needs nothing here.
        if (msgData)
            if (const FrameId edit = FrameGetChild(frame, UI_NAME_CHILD_EDIT))
                FrameSetFocus(edit);
        break;
    case FRAME_MSG_SIZE:
        if (*hdr->param)
            Layout(*Object(hdr), static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (*hdr->param) {
            Measure(*Object(hdr), static_cast<FrameMsgMeasure *>(msgData));
            return 0;
        }
        break;
    case UI_NAME_MSG_GET_NAME: {
        auto *get = static_cast<UiNameGetName *>(msgData);
        ASSERT(get && get->buffer && get->length && "dest");
        // Copies the text as typed, not the cleaned form from validation, bounded by the caller's
        // length. The caller can ask UI_NAME_MSG_IS_VALID whether it meets the rules.
        StrCopy(get->buffer, EditText(frame).c_str(), get->length);
        return 1;
    }
    case UI_NAME_MSG_GET_LENGTH:
        ASSERT(msgData && "textLen");
        *static_cast<u32 *>(msgData) = u32(EditText(frame).size());
        return 1;
    case UI_NAME_MSG_IS_VALID:
        // Answers 0 when there is no object, so a missing control state never counts as a valid
        // name.
        ASSERT(msgData && "nameIsValid");
        *static_cast<int *>(msgData) = *hdr->param && Object(hdr)->valid ? 1 : 0;
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
