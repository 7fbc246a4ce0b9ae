// The info panel: the selected character's name, professions, kind, campaign, level and location
// in a column of labels, or one line when the summary could not be read; and its backdrop class.
#include "Client/Ui/Char/UiChInfo.h"

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharData.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/UiChSummary.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// These codes double as child control codes: OnCreate makes one label per code, and Label finds it
// again by the same code. The numbers do not give the screen order, which comes from kLabelOrder.
enum : u32 {
    LABEL_CAMPAIGN = 0,
    LABEL_LEVEL = 1,
    LABEL_LOCATION = 2,
    LABEL_NAME = 3,
    LABEL_PROFESSIONS = 4,
    LABEL_INVALID = 5,
    LABEL_KIND = 6,
};
// Order of creation and of rows from top to bottom. A code missing here would have no label, while
// Refresh would still address it; the Row arrays also take their size from this list.
constexpr u32 kLabelOrder[] = {LABEL_NAME, LABEL_PROFESSIONS, LABEL_KIND, LABEL_CAMPAIGN,
                               LABEL_LEVEL, LABEL_LOCATION, LABEL_INVALID};

enum : u32 {
    TEXT_NONE_PROFESSION = 3,
    TEXT_NAME = 8,
    TEXT_SUFFIX_SET = 10,
    TEXT_SUFFIX_UNSET = 11,
    TEXT_LOCATION = 455,
    TEXT_KIND_ROLEPLAY = 456,
    TEXT_KIND_PVP = 457,
    TEXT_LEVEL = 458,
    TEXT_INVALID = 460,
    TEXT_GUILD_HALL = 511,
    TEXT_TWO_PROFESSIONS = 767,
};

constexpr u32 kNameChars = 20;
// What the chapter query answers until a summary has been decoded, and again after one could not
// be.
constexpr u32 kNoChapter = 0xFFFFFFFF;
// First value that counts as no profession; ProfessionsText treats 11 and above like 0.
constexpr u32 kNoProfession = 11;
constexpr u32 kLastChapter = 5;
constexpr u32 kSuffixSlot = 6;
constexpr u32 kNameTextStyle = 8;
constexpr u32 kLabelStyles = 0x300;
constexpr float kInset = 15;
constexpr float kMinWidth = 256, kMinHeight = 140;

// Bit 0 is the kind, bit 1 the validity, and the visibility value starts at bit 2. The validity
// query shifts by a literal 1, so moving FLAG_VALID means changing that shift too.
constexpr u32 FLAG_PVP = 0x1, FLAG_VALID = 0x2;
constexpr unsigned FLAG_VISIBILITY_SHIFT = 2;

constexpr u32 kBackgroundArt = 296984;
constexpr float kBackgroundDrop = 36;

// State of one panel, owned through the frame's param from OnCreate until the destroy message
// deletes it. Refresh fills the fields from the decoded summary, and the query messages answer
// from them without another lookup.
struct UiChInfo {
    FrameId frameId;
    char16_t m_characterName[kNameChars];
    u32 chapter;
    u32 flags;
    u32 profPrimary;
    u32 profSecondary;
};

// Valid only between the create and destroy messages, while the param holds the object.
UiChInfo *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<UiChInfo *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

FrameId Label(const UiChInfo *info, u32 code) {
    return FrameGetChild(info->frameId, code);
}

void SetLabel(const UiChInfo *info, u32 code, const char16_t *coded) {
    CtlTextSetCodedText(Label(info, code), coded);
}

u32 ProfessionName(u32 profession) {
    return ConstCharGetProfessionName(profession);
}

// Two real professions give the combined text, otherwise one name or the "none" text. For example
// 3 and 5 give both names, 3 and 0 (or 3 and 11) give the name of 3, and 11 and 0 give
// TEXT_NONE_PROFESSION.
const char16_t *ProfessionsText(u32 primary, u32 secondary) {
    const u32 p = primary >= kNoProfession ? 0 : primary;
    if (secondary < kNoProfession && secondary != 0)
        return TextEncode(TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED_1, TextEncodeId(ProfessionName(p)),
                          TEXT_PARAM_CODED_2, TextEncodeId(ProfessionName(secondary)), 0);
    return TextEncodeId(p ? ProfessionName(p) : TEXT_NONE_PROFESSION);
}

// Looks the character up by name, decodes its summary, then sets label texts, label visibility and
// the cached fields together. It serves both creation and UI_CH_INFO_MSG_SHOW, so whatever the
// previous character left behind has to be overwritten or hidden here.
void Refresh(UiChInfo *info, const char16_t *name) {
    ASSERT(name && "name");
    StrCopy(info->m_characterName, name, kNameChars);
    CharSummary summary;
    // The result is not tested; the assertion on the name below is what ties the summary to the
    // requested character.
    VcFindCharacter(info->m_characterName, &summary);
    ASSERT(!StrCmp(info->m_characterName, summary.name) && "!StrCmp(m_characterName, characterInfo.characterName)");
    UiChSummary decoded;
    BOOL outdated = FALSE;
    // The stored byte count is capped so that Decode is not told of more bytes than
    // NET_CHARACTER_SUMMARY_MAX.
    const unsigned bytes = std::min<u32>(summary.summaryBytes, NET_CHARACTER_SUMMARY_MAX);
    // A summary that decodes but is marked outdated is treated like an unreadable one.
    const bool valid = decoded.Decode(bytes, summary.summary, &outdated) && !outdated;

    SetLabel(info, LABEL_NAME, TextEncode(TEXT_NAME, TEXT_PARAM_LITERAL_1, info->m_characterName, 0));
    // The descriptive labels and the invalid line exclude each other. The campaign label may be
    // hidden again further down.
    for (u32 code : {LABEL_CAMPAIGN, LABEL_LEVEL, LABEL_LOCATION, LABEL_PROFESSIONS, LABEL_KIND})
        FrameShow(Label(info, code), valid);
    FrameShow(Label(info, LABEL_INVALID), !valid);

    // Chosen before the validity test because the invalid line takes a suffix as well. The name
    // and location labels are set without one.
    const u32 suffix = CharDataAppearanceGet(kSuffixSlot, decoded.appearance) ? TEXT_SUFFIX_SET : TEXT_SUFFIX_UNSET;
    auto setSuffixed = [&](u32 code, const char16_t *coded) { SetLabel(info, code, TextConcatId(coded, suffix)); };

    // The cached fields are reset so that the queries do not go on answering for the previous
    // character.
    if (!valid) {
        info->chapter = kNoChapter;
        info->profPrimary = info->profSecondary = kNoProfession;
        info->flags = 0;
        setSuffixed(LABEL_INVALID, TextEncodeId(TEXT_INVALID));
        FrameInvalidateLayout(info->frameId);
        return;
    }
    info->chapter = decoded.chapter;
    info->profPrimary = decoded.GetProfession();
    info->profSecondary = decoded.profSecondary;
    // A PvP character with visibility value 1 gives 1 | 2 | (1 << 2) = 7.
    info->flags = (decoded.isPvp ? FLAG_PVP : 0) | FLAG_VALID | (decoded.visibilityFlag << FLAG_VISIBILITY_SHIFT);

    // A map the tables do not hold is shown as no map: the label keeps its text.
    const char16_t *location = nullptr;
    // The guild test comes first, so the map id is not consulted when it succeeds. The range test
    // keeps the table lookup within 1 to MISSIONS - 1.
    if (decoded.HasGuild())
        location = TextEncodeId(TEXT_GUILD_HALL);
    else if (decoded.mapId != 0 && decoded.mapId < MISSIONS)
        location = TextEncodeId(ConstMissionGetClientData(decoded.mapId)->nameText);
    if (location)
        SetLabel(info, LABEL_LOCATION, TextEncode(TEXT_LOCATION, TEXT_PARAM_CODED_1, location, 0));

    // A PvP character shows no campaign, so this undoes the showing done by the loop above.
    if (decoded.isPvp) {
        setSuffixed(LABEL_KIND, TextEncodeId(TEXT_KIND_PVP));
        FrameShow(Label(info, LABEL_CAMPAIGN), false);
    } else {
        setSuffixed(LABEL_KIND, TextEncodeId(TEXT_KIND_ROLEPLAY));
        // Without a campaign of its own the label would show the previous character's.
        const bool campaign = decoded.chapter >= 1 && decoded.chapter <= kLastChapter;
        if (campaign)
            setSuffixed(LABEL_CAMPAIGN, TextEncodeId(ConstChapterGetText2(decoded.chapter)));
        FrameShow(Label(info, LABEL_CAMPAIGN), campaign);
    }
    setSuffixed(LABEL_LEVEL, TextEncode(TEXT_LEVEL, TEXT_PARAM_NUM_1, decoded.level, 0));
    setSuffixed(LABEL_PROFESSIONS, ProfessionsText(info->profPrimary, info->profSecondary));
    // Rows are stacked from the labels shown at the time, so a change in text or visibility needs
    // a new layout.
    FrameInvalidateLayout(info->frameId);
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    ASSERT(!*hdr->param && "!*hdr.param");
    auto *info = new UiChInfo{hdr->frameId, {}, kNoChapter, 0, kNoProfession, kNoProfession};
    *hdr->param = info;
    // The labels must exist before Refresh below, which sets their texts by code.
    for (u32 code : kLabelOrder)
        FrameCreate(info->frameId, code == LABEL_INVALID ? 0 : kLabelStyles, code, CtlTextProc, nullptr, nullptr);
    CtlSendMsg75(Label(info, LABEL_NAME), kNameTextStyle);
    // At creation msgData points to the name pointer, hence the extra dereference;
    // UI_CH_INFO_MSG_SHOW passes the name itself.
    Refresh(info, *static_cast<const char16_t *const *>(msgData));
}

// The shown labels from top to bottom with their sizes.
struct Row {
    FrameId label;
    Coord2f size;
};
// Fills the first n entries and returns n; the rest of the array stays unset. Measuring and
// placing both use it, so they agree on which rows count.
unsigned ShownRows(const UiChInfo *info, Row rows[arrsize(kLabelOrder)]) {
    unsigned n = 0;
    for (u32 code : kLabelOrder) {
        const FrameId label = Label(info, code);
        if (!label || !FrameIsShown(label))
            continue;
        rows[n].label = label;
        FrameMeasureUnbounded(&rows[n].size, label);
        ++n;
    }
    return n;
}

// Widest row plus one inset, and the sum of the heights with a gap after each row, the last
// included. Two rows of 20 with a gap of 8 give a height of 56.
Coord2f Content(const UiChInfo *info) {
    Row rows[arrsize(kLabelOrder)];
    const unsigned n = ShownRows(info, rows);
    const float gap = FrameGetTextHeight(info->frameId) / 2;
    Coord2f size = {0, 0};
    for (unsigned i = 0; i < n; ++i) {
        size.x = std::max(size.x, rows[i].size.x);
        size.y += rows[i].size.y + gap;
    }
    size.x += kInset;
    return size;
}

// Y grows upward, so rows are placed by stepping down from y1. With y1 = 200, rows of 20 and a gap
// of 8, the first row starts at 200 - 15 - 20 = 165 and the second at 137.
void OnSize(const UiChInfo *info, const FrameMsgSize *size) {
    Row rows[arrsize(kLabelOrder)];
    const unsigned n = ShownRows(info, rows);
    const float gap = FrameGetTextHeight(info->frameId) / 2;
    // The name starts one inset down, clear of the panel art's top edge (the measure adds it).
    float top = size->frame.y1 - kInset;
    for (unsigned i = 0; i < n; ++i) {
        const Coord2f pos = {size->frame.x0 + kInset, top - rows[i].size.y};
        FrameSetRect(rows[i].label, &pos, &rows[i].size);
        top -= rows[i].size.y + gap;
    }
}

}  // namespace

int UiChInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete static_cast<UiChInfo *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        OnSize(Obj(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // The default handling runs first, so the size written below is the one that stays. The
        // width gets its second inset here: a widest label of 250 gives 250 + 15 + 15 = 280, while
        // one of 200 gives 230 and is raised to 256.
        const int answer = FrameDefProc(hdr, msgData, result);
        const Coord2f content = Content(Obj(hdr));
        *static_cast<const FrameMsgMeasure *>(msgData)->size = {std::max(kMinWidth, content.x + kInset),
                                                                std::max(kMinHeight, content.y + kInset)};
        return answer;
    }
    case UI_CH_INFO_MSG_GET_CHAPTER: {
        auto *out = static_cast<u32 *>(msgData);
        ASSERT(out && "chapter");
        *out = Obj(hdr)->chapter;
        return 1;
    }
    case UI_CH_INFO_MSG_GET_PVP: {
        auto *out = static_cast<u32 *>(msgData);
        ASSERT(out && "isPvp");
        *out = Obj(hdr)->flags & FLAG_PVP;
        return 1;
    }
    case UI_CH_INFO_MSG_GET_PROF_PRIMARY: {
        auto *out = static_cast<u32 *>(msgData);
        ASSERT(out && "profPrimary");
        *out = Obj(hdr)->profPrimary;
        return 1;
    }
    case UI_CH_INFO_MSG_GET_PROF_SECONDARY: {
        auto *out = static_cast<u32 *>(msgData);
        ASSERT(out && "profSecondary");
        *out = Obj(hdr)->profSecondary;
        return 1;
    }
    case UI_CH_INFO_MSG_GET_SUMMARY_VALID: {
        auto *out = static_cast<u32 *>(msgData);
        // FLAG_VALID is 2, so the shift turns it into 0 or 1.
        ASSERT(out && "summaryIsValid");
        *out = (Obj(hdr)->flags & FLAG_VALID) >> 1;
        return 1;
    }
    case UI_CH_INFO_MSG_SHOW:
        Refresh(Obj(hdr), static_cast<const char16_t *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiChInfoBackground(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1) {
            char16_t path[3];
            FileMakeArchivePath(kBackgroundArt, path);
            // Y grows upward, so lowering y0 extends the art 36 units below the frame's bottom
            // edge.
            const Rect2f rect = {paint->frame.x0, paint->frame.y0 - kBackgroundDrop, paint->frame.x1, paint->frame.y1};
            const Coord2u dims = {128, 128};
            const Coord2f uvPos = {0, 0}, uvSize = {128, 128};
            FrameAddArt(hdr->frameId, &rect, path, &dims, &uvPos, &uvSize, 7, 18, 1, nullptr);
        }
    }
    return FrameDefProc(hdr, msgData, result);
}
