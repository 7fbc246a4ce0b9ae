/*
 * Shows a two-line caption that fills its parent and runs itself on timers: the main line fades in
 * after the delay, the sub-text follows a second later, and the whole frame fades out and is
 * destroyed once the hold has passed. Both show functions fill a GmLabelCreate and go through
 * Create, which first sends away the labels in s_labels. Hold and fade outlive that structure
 * packed into the frame's param word, where the timer handler reads them back.
 */
#include "Client/Ui/Game/GmLabel.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    CHILD_TEXT = 0,
    CHILD_SUB_TEXT = 1,
};
enum : u32 {
    TIMER_SHOW_TEXT = 0,
    TIMER_SHOW_SUB_TEXT = 1,
    TIMER_FADE_OUT = 2,
};
enum : u32 {
    TEXT_STYLE_MAIN = 10,
    TEXT_STYLE_SUB_LARGE = 8,
    TEXT_STYLE_SUB = 9,
};
enum : u32 {
    TEXT_GUILD_NAME_TAG = 510,
    TEXT_ALLIANCE = 33061,
};
constexpr u32 kTextStyles = 0x24100;
constexpr float kLineGap = 12;
constexpr float kSubTextDelay = 1.0f;
constexpr float kClearSeconds = 1.0f;
constexpr float kDefaultHold = 4.0f;
constexpr float kDefaultFade = 2.0f;
constexpr u32 kMapNoLabel = 646;
constexpr float kMapDelay = 3.0f;
constexpr float kMapHold = 6.0f;
constexpr float kMapFade = 2.0f;

// The live labels' frame ids, ascending.
std::vector<FrameId> s_labels;

// Sorting after each insertion keeps the ascending order that the binary search in RemoveLive
// depends on.
void AddLive(FrameId label) {
    s_labels.push_back(label);
    std::sort(s_labels.begin(), s_labels.end());
}

// The id may be absent: GmLabelClearAll empties the list while its frames are still fading, and
// their destroy messages arrive later. Without the equality test, lower_bound could hand back a
// newer label and that one would be erased.
void RemoveLive(FrameId label) {
    const auto it = std::lower_bound(s_labels.begin(), s_labels.end(), label);
    if (it != s_labels.end() && *it == label)
        s_labels.erase(it);
}

// Hold and fade in whole seconds, one word: hold << 16 | fade.
u32 WholeSeconds(float seconds) {
    // Rounds to the nearest second and clamps to 16 bits so that neither half can spill into the
    // other: 2.4 becomes 2, a negative time 0, and 70000 becomes 65535.
    return u32(std::clamp(lroundf(seconds), 0l, 0xFFFFl));
}
// A hold of 6 and a fade of 2 pack to 0x60002, from which HoldOf reads 6 and FadeOf reads 2.
u32 PackTimes(float hold, float fade) {
    return WholeSeconds(hold) << 16 | WholeSeconds(fade);
}
float HoldOf(const FrameMsgHdr *hdr) {
    return float(uintptr_t(*hdr->param) >> 16);
}
float FadeOf(const FrameMsgHdr *hdr) {
    return float(uintptr_t(*hdr->param) & 0xFFFF);
}

// Null and empty text both reach the control as null, and colour 0 leaves the style's own colour
// alone. The line starts at opacity 0, so it stays unseen until its timer in OnTimer fades it in.
FrameId MakeLine(FrameId label, u32 code, const char16_t *text, u32 style, u32 colour) {
    const FrameId line = FrameCreate(label, kTextStyles, code, CtlTextProc,
                                     const_cast<char16_t *>(text && *text ? text : nullptr), nullptr);
    FrameSetTextStyle(line, style);
    if (colour)
        CtlTextSetColor(line, &colour);
    FrameSetOpacity(line, 0);
    return line;
}

void OnCreate(const FrameMsgHdr *hdr, const GmLabelCreate *data) {
    const FrameId label = hdr->frameId;
    // Clears every mouse flag of the caption, which covers its whole parent.
    FrameSetMouseFlags(label, 0, ~0u);
    AddLive(label);
    ASSERT(data && "data.createParam");
    MakeLine(label, CHILD_TEXT, data->text, TEXT_STYLE_MAIN, data->colour);
    MakeLine(label, CHILD_SUB_TEXT, data->subText, data->subTextStyle, data->colour);
    *hdr->param = reinterpret_cast<void *>(uintptr_t(PackTimes(data->hold, data->fade)));
    // Only the first timer starts here; its handler starts the other two, so the hold does not run
    // during the delay.
    FrameSetTimer(label, TIMER_SHOW_TEXT, data->delay);
}

// One block centred in the label: the sub-text below, the main line 12 units above it.
void OnSize(FrameId label, const FrameMsgSize *size) {
    const FrameId textId = FrameGetChild(label, CHILD_TEXT);
    const FrameId subTextId = FrameGetChild(label, CHILD_SUB_TEXT);
    ASSERT(textId && "textId");
    ASSERT(subTextId && "subTextId");
    Coord2f text, subText;
    FrameMeasureUnbounded(&text, textId);
    FrameMeasureUnbounded(&subText, subTextId);
    const float width = size->clientSize.x, height = size->clientSize.y;
    // Positions grow upwards. In a label 400 high with a main line of 40 and a sub-text of 20, the
    // block is 72 high, so the sub-text sits at 164 and the main line at 196, ending at 236 with
    // 164 left above. The gap is counted even when the sub-text is empty.
    const float subY = (height - (text.y + subText.y + kLineGap)) / 2;
    const Coord2f subPos = {(width - subText.x) / 2, subY};
    const Coord2f textPos = {(width - text.x) / 2, subY + subText.y + kLineGap};
    FrameSetRect(subTextId, &subPos, &subText);
    FrameSetRect(textId, &textPos, &text);
}

void OnTimer(const FrameMsgHdr *hdr, const FrameMsgTimer *timer) {
    const FrameId label = hdr->frameId;
    const float fade = FadeOf(hdr);
    switch (timer->code) {
    case TIMER_SHOW_TEXT:
        FrameFade(FrameGetChild(label, CHILD_TEXT), 0, 1, fade, 0);
        FrameSetTimer(label, TIMER_SHOW_SUB_TEXT, kSubTextDelay);
        // The hold counts from the start of the fade-in, not its end. With the map label's times
        // (3, 6, 2) the main line starts to appear at 3 s, the sub-text at 4 s, and the label
        // starts to leave at 9 s and is gone at 11 s.
        FrameSetTimer(label, TIMER_FADE_OUT, HoldOf(hdr));
        break;
    case TIMER_SHOW_SUB_TEXT:
        FrameFade(FrameGetChild(label, CHILD_SUB_TEXT), 0, 1, fade, 0);
        break;
    case TIMER_FADE_OUT:
        FrameFade(label, 1, 0, fade, FRAME_FADE_DESTROY);
        break;
    default:
        break;
    }
}

// The clear must come before the creation, or the new label would be sent away with the old ones.
// The structure lives on the caller's stack, so OnCreate has to take what it needs while
// FrameCreate runs.
FrameId Create(FrameId parentId, u32 childCode, const GmLabelCreate *create) {
    GmLabelClearAll();
    return FrameCreate(parentId, 0, childCode, GmLabelProc, const_cast<GmLabelCreate *>(create), nullptr);
}

// The kinds that always get a label; the others only in an outpost.
bool AlwaysLabelled(unsigned kind) {
    return kind == 2 || kind == 14 || kind == 18;
}

// The result is a text id, 0 for no sub-text. Kind 4 is not listed because GmLabelShowMap builds
// its line from the hall's guild instead of asking here.
u32 KindSubText(unsigned kind) {
    switch (kind) {
    case 0: return 819;
    case 1: case 12: case 15: return 23682;
    case 2: case 14: return 23681;
    case 5: case 6: return 31435;
    case 7: return 818;
    case 8: return 1213;
    case 9: return 820;
    case 10: return 32240;
    case 11: return 31434;
    case 13: return 32241;
    case 18: return 71287;
    case 19: return 77605;
    default: return 0;
    }
}

// The hall's guild as text 510; null (with a line) when the client does not know the guild, which
// is the server's state, not ours.
const char16_t *GuildHallText(unsigned mission) {
    const u32 guildId = GuildCliGetHallGuildId();
    const char16_t *name = guildId ? GuildCliGetName(guildId) : nullptr;
    if (!name) {
        LogMsg(LOG_TYPE_ERROR, "Label: the guild of the hall in map %u is not known (guild %u).", mission, guildId);
        return nullptr;
    }
    const char16_t *tag = GuildCliGetTag(guildId);
    // A missing tag becomes an empty string so that the second parameter still has its value; the
    // closing 0 ends the list.
    return TextEncode(TEXT_GUILD_NAME_TAG, TEXT_PARAM_LITERAL_1, name, TEXT_PARAM_LITERAL_2, tag ? tag : u"", 0);
}

}  // namespace

FrameId GmLabelShow(FrameId parentId, u32 childCode, const GmLabelText *text) {
    ASSERT(text);
    const bool hasSubText = text->subText && *text->subText;
    // The large style needs both the flag and a sub-text that is not empty. Unlike the map label,
    // this one starts with no delay.
    GmLabelCreate create = {text->text,
                            text->subText,
                            hasSubText && text->subTextLarge ? u32(TEXT_STYLE_SUB_LARGE) : u32(TEXT_STYLE_SUB),
                            text->colour,
                            0,
                            text->holdSeconds > 0 ? text->holdSeconds : kDefaultHold,
                            kDefaultFade};
    return Create(parentId, childCode, &create);
}

FrameId GmLabelShowMap(FrameId parentId) {
    const u32 mission = MissionCliGetMission();
    // The range test has to precede the record lookup below. Returning 0 here or for the map kind
    // leaves labels already on screen alone, since only Create clears them.
    if (mission >= MISSIONS || mission == kMapNoLabel)
        return 0;
    const MissionClientData *record = ConstMissionGetClientData(mission);
    const unsigned kind = GmMissionGetMapKind(mission);
    if (!AlwaysLabelled(kind) && MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return 0;
    const char16_t *subText = nullptr;
    u32 subTextStyle = TEXT_STYLE_SUB;
    if (kind == 4) {
        subText = GuildHallText(mission);
        subTextStyle = TEXT_STYLE_SUB_LARGE;
    } else if (const u32 id = KindSubText(kind)) {
        subText = TextEncodeId(id);
    }
    // An alliance found for the map is added to the sub-text: if there already is one, both go as
    // coded parameters into text 33061, otherwise the alliance's name and tag stand alone. Either
    // way the line takes the large style.
    if (record->ordinal1)
        if (const GuildTerritoryRecord *alliance = GuildCliFindMapRecord(mission)) {
            const char16_t *allianceText = TextEncode(TEXT_GUILD_NAME_TAG, TEXT_PARAM_LITERAL_1, alliance->name,
                                                      TEXT_PARAM_LITERAL_2, alliance->tag, 0);
            subText = subText ? TextEncode(TEXT_ALLIANCE, TEXT_PARAM_CODED_1, subText, TEXT_PARAM_CODED_2,
                                           allianceText, 0)
                              : allianceText;
            subTextStyle = TEXT_STYLE_SUB_LARGE;
        }
    GmLabelCreate create = {TextEncodeId(record->nameText), subText, subTextStyle, 0, kMapDelay, kMapHold, kMapFade};
    return Create(parentId, 0, &create);
}

void GmLabelClearAll() {
    for (FrameId label : s_labels) {
        // All three timers go first: a pending one could still fade a line in, or start a second
        // fade-out, on a label that is already leaving.
        for (u32 timer : {TIMER_SHOW_TEXT, TIMER_SHOW_SUB_TEXT, TIMER_FADE_OUT})
            FrameKillTimer(label, timer);
        // RemoveLive edits the list this loop walks, so the fade must not destroy the frame within
        // the call; its length has to stay above zero.
        FrameFade(label, 1, 0, kClearSeconds, FRAME_FADE_DESTROY);
    }
    // The frames live on until their fade ends, but leaving the list now keeps a second clear from
    // restarting that fade.
    s_labels.clear();
}

int GmLabelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_FILL_PARENT;
        return 0;
    case FRAME_MSG_CREATE:
        // For this message msgData points to the create parameter's pointer, hence the extra
        // dereference.
        OnCreate(hdr, static_cast<const GmLabelCreate *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_DESTROY:
        RemoveLive(hdr->frameId);
        break;
    case FRAME_MSG_SIZE:
        OnSize(hdr->frameId, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_TIMER:
        OnTimer(hdr, static_cast<const FrameMsgTimer *>(msgData));
        break;
    default:
        break;
    }
    // Messages handled above go on to the default procedure as well, except the base query, which
    // returns early.
    return FrameDefProc(hdr, msgData, result);
}
