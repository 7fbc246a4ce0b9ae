/*
 * Shows skills in use as frames that fill, glow and fade. GmSkMonitorProc makes a list frame for
 * an agent at its first use or warm-up notice; the list then takes later notices itself and turns
 * them into progress entries, while GmSkWarmupProc does likewise for the controlled character with
 * bar-only entries. Entries are driven by messages: the skill first, then a duration or an end.
 * Each frame's state hangs off hdr->param from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. Rolling
 * child codes tie an entry to its timer, its notifications and the warm-up it stands for.
 */
#include "Client/Ui/Game/GmSkMonitor.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Packs a number into the pointer argument of a frame message; Word unpacks it. The step through
// uintptr_t matches the integer to the pointer's width before the cast.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

// Seconds from the server as the frames can take them: not a number or below 0 is 0.
float SaneSeconds(float seconds) {
    // Negated because a comparison with NaN is false: a test for seconds <= 0 would let NaN
    // through to the u32 conversion in SetDuration.
    if (!(seconds > 0))
        return 0;
    // The cap also catches infinity. 86400 seconds become 86,400,000 ms in SetDuration, which fits
    // a u32.
    return std::min(seconds, GM_CTL_SKILL_PROGRESS_MAX_SECONDS);
}

// A skill notice's agent and skill come from the server: a bad one is dropped with a line.
bool NoticeValid(const char *what, u32 agentId, u32 skillId) {
    // The agent bound is 0x1FFFFFF - 0x1000000 = 0xFFFFFF, so an accepted agent id plus
    // GM_SK_MONITOR_CHILD_FIRST stays below GM_SK_MONITOR_CHILD_TERM as a child code. The skill
    // bound keeps the assert in SetSkill from firing.
    if (agentId && agentId < GM_SK_MONITOR_CHILD_TERM - GM_SK_MONITOR_CHILD_FIRST && skillId && skillId < SKILLS)
        return true;
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmSkMonitor: %s of skill %u by agent %u ignored", what,
                    skillId, agentId);
    return false;
}

// A manual target wins; the automatic one counts while the manual one is 0.
u32 CurrentTarget() {
    const u32 manual = AvGetManualTarget();
    return manual ? manual : AvGetAutoTarget();
}

// ---- skill progress icon ----------------------------------------------------------------------------

struct Progress {
    FrameId frameId;
    u32 skillId;
    // Set by ProgressMove when the frame's centre is below the middle of the screen (y grows
    // upwards). ProgressSize then stacks the bar above the icon instead of below it.
    bool towardsHigh;
};

// A glow fades from 0 to opacity over fadeIn seconds, then back to 0 over fadeOut seconds.
struct GlowArt {
    u32 art;
    float fadeIn, opacity, fadeOut;
};
// Indexed by the glow's child code; row 0 is a filler because code 0 is the icon. The end glow,
// row 1, reaches 0.8 after 0.2 s and is back at 0 after another 1.1 s, 1.3 s in all.
const GlowArt s_glows[4] = {
    {0, 0, 0, 0},
    {155927, 0.2f, 0.8f, 1.1f},
    {155929, 0.2f, 1.0f, 0.7f},
    {155931, 1.3f, 0.7f, 2.5f},
};
// Indexed like s_glows. ProgressCreate puts the bar on layer 0 and the icon on layer 1, so the
// glows take 2 to 4.
const int s_glowLayers[4] = {0, 4, 3, 2};
constexpr u32 kGlowArtSide = 16;
// Of the 16 units of art width the x borders use 8 + 8 = 16 and leave no middle; of the height the
// y borders use 4 + 4 = 8 and leave 8.
constexpr float kGlowBorders[4] = {8, 4, 8, 4};   // at x0, y0, x1, y1
constexpr u32 kGlowContentLayer = 5;

// Skins and flashes of the action bar.
constexpr u32 kSkinInterrupted = 0, kSkinDone = 2, kSkinRunning = 3;
// Width over height from which ProgressSize puts the bar beside the icon: 130 by 100 counts as
// wide, 110 by 100 is stacked.
constexpr float kWideRatio = 1.2f;
constexpr u32 kChildStyles = FRAME_STYLE_PARENT_SIZE;

// Create parameter of GmCtlSkProgressGlowProc. GlowCreateFrame copies the fields it needs later
// into a Glow, so AddGlow can keep this on its stack.
struct GlowCreate {
    u32 art;
    u32 artWidth, artHeight;
    float borders[4];
    float fadeIn, opacity, fadeOut;
};

struct Glow {
    FrameId frameId;
    u32 art;
    u32 artWidth, artHeight;
    float borders[4];
    float fadeOut;
};

Progress *ProgressOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Progress *>(*hdr->param);
}

bool BarOnly(const Progress *p) {
    return FrameTestStyles(p->frameId, GM_CTL_SKILL_PROGRESS_STYLE_BAR_ONLY) != 0;
}

FrameId Bar(const Progress *p) {
    return FrameGetChild(p->frameId, GM_CTL_SKILL_PROGRESS_CHILD_BAR);
}

// Does nothing when the bar child is not there, so callers need no check of their own.
void SendBar(const Progress *p, u32 msgId, void *data) {
    if (const FrameId bar = Bar(p))
        FrameSendMsg(bar, msgId, data, nullptr);
}

// The icon is a square with the shorter side as its edge, at the left and the high-y end. A size
// of 200 by 50 gives 50 by 50 at {0, 0}; 40 by 100 gives 40 by 40 at {0, 60}. Bar-only frames get
// a zero size, which leaves the full width to the bar in ProgressSize.
void IconRect(const Progress *p, const Coord2f &size, Coord2f *pos, Coord2f *dims) {
    if (BarOnly(p)) {
        *pos = {0, size.y};
        *dims = {0, 0};
        return;
    }
    const float m = std::min(size.x, size.y);
    *pos = {0, size.y - m};
    *dims = {m, m};
}

void AddGlow(const Progress *p, u32 glow) {
    if (BarOnly(p))
        return;
    const GlowArt &art = s_glows[glow];
    GlowCreate create = {art.art, kGlowArtSide, kGlowArtSide, {kGlowBorders[0], kGlowBorders[1], kGlowBorders[2], kGlowBorders[3]},
                         art.fadeIn, art.opacity, art.fadeOut};
    // The child code doubles as the row in s_glows. No search for an existing glow of that code
    // comes first, so several siblings may share one; ProgressSize allows for that.
    const FrameId id = FrameCreate(p->frameId, kChildStyles, glow, GmCtlSkProgressGlowProc, &create, nullptr);
    if (!id)
        return;
    FrameSetLayer(id, s_glowLayers[glow]);
    // ProgressSize places glows when the frame is sized, so one added later has to be placed here
    // from the current size.
    Coord2f size = {0, 0}, pos, dims;
    FrameGetRect(p->frameId, nullptr, &size, nullptr, nullptr);
    IconRect(p, size, &pos, &dims);
    FrameSetRect(id, &pos, &dims);
}

// With full set, maximum and current both become 1, so the bar stands at 1 of 1 even when no
// duration was ever sent, as for an entry that ListAddEntry adds with 0 seconds. Without it the
// bar keeps the fill it had.
void End(const Progress *p, bool full) {
    AddGlow(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END);
    SendBar(p, UI_CTL_ACTION_MSG_SET_SKIN, Value(kSkinDone));
    SendBar(p, UI_CTL_ACTION_MSG_FLASH_B, nullptr);
    if (full) {
        SendBar(p, CTL_PROGRESS_MSG_SET_MAX, Value(1));
        SendBar(p, CTL_PROGRESS_MSG_SET_CURRENT, Value(1));
    }
}

// Rate 0 freezes the fill where it stands, since maximum and current are left alone. The two begin
// glows run together: one fades in over 0.2 s, the slow one over 1.3 s.
void Interrupt(const Progress *p) {
    float stop = 0;
    SendBar(p, CTL_PROGRESS_MSG_SET_RATE, &stop);
    AddGlow(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN);
    AddGlow(p, GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN_SLOW);
    SendBar(p, UI_CTL_ACTION_MSG_SET_SKIN, Value(kSkinInterrupted));
    SendBar(p, UI_CTL_ACTION_MSG_FLASH_A, nullptr);
}

void SetSkill(Progress *p, u32 skillId) {
    ASSERT(skillId < SKILLS && "skillId < SKILLS");
    // A new control holds skill 0, so sending 0 to it ends here as well.
    if (skillId == p->skillId)
        return;
    if (!BarOnly(p)) {
        const FrameId icon = FrameGetChild(p->frameId, GM_CTL_SKILL_PROGRESS_CHILD_ICON);
        ASSERT(icon && "iconFrameId");
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, Value(skillId), nullptr);
        if (skillId) {
            TipSkillMsgCreate tip = {skillId, 0, TIP_SKILL_POWER_DEFAULT, 0, 0};
            FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
        } else {
            FrameClearTip(icon);
        }
    }
    // A null text goes with skill 0, matching the tip cleared above. Bar-only frames skip the icon
    // part but still get the name on their bar.
    SendBar(p, CTL_PROGRESS_MSG_SET_CODED_TEXT,
            skillId ? const_cast<char16_t *>(TextEncodeId(ConstSkillGet(skillId)->nameText)) : nullptr);
    p->skillId = skillId;
}

// Reads one float, so a caller may pass an array whose first element is the duration. The bar
// counts in milliseconds: 1.5 s sets the maximum to 1500, and at a rate of 1000 a second it fills
// in 1.5 s. Rounding up keeps a positive duration at 1 ms or more.
void SetDuration(const Progress *p, const float *seconds) {
    ASSERT(seconds && "seconds");
    const double ms = std::ceil(double(SaneSeconds(*seconds)) * 1000);
    float rate = 1000;
    // The maximum and the start value go in before the rate, so the bar starts to run with its new
    // range in place.
    SendBar(p, CTL_PROGRESS_MSG_SET_MAX, Value(u32(ms)));
    SendBar(p, CTL_PROGRESS_MSG_SET_CURRENT, Value(0));
    SendBar(p, CTL_PROGRESS_MSG_SET_RATE, &rate);
    SendBar(p, UI_CTL_ACTION_MSG_SET_SKIN, Value(kSkinRunning));
}

void ProgressCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Progress *p = new Progress{hdr->frameId, 0, false};
    *hdr->param = p;
    // The icon depends on the style given at creation; the style is not stored in Progress but
    // asked from the frame on each use.
    if (!BarOnly(p)) {
        if (const FrameId icon = FrameCreate(p->frameId, kChildStyles, GM_CTL_SKILL_PROGRESS_CHILD_ICON,
                                             GmCtlSkImageProc, nullptr, nullptr))
            FrameSetLayer(icon, 1);
    }
    if (const FrameId bar = FrameCreate(p->frameId, kChildStyles, GM_CTL_SKILL_PROGRESS_CHILD_BAR,
                                        UiCtlProgressActionProc, nullptr, nullptr)) {
        FrameSetLayer(bar, 0);
        FrameSetMouseFlags(bar, 0, 0xFFFFFFFF);
        FrameSendMsg(bar, UI_CTL_ACTION_MSG_SET_SKIN, Value(kSkinRunning), nullptr);
    }
}

// Picks the side of the icon for a stacked bar, so that it points towards the roomier half of the
// screen.
void ProgressMove(Progress *p, const FrameMsgMove *move) {
    const FrameId parent = FrameGetParent(p->frameId);
    Rect2f parentRect = {0, 0, 0, 0};
    if (parent)
        FrameGetClientRect(parent, &parentRect);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // The move message gives a position relative to the parent, so the parent's y0 is added. With
    // y0 100, pos.y 20 and a height of 64 the centre is 100 + 20 + 32 = 152; on a screen 1080 high
    // that is below 540, so the bar goes towards high y.
    const float centre = parentRect.y0 + move->pos.y + move->size.y / 2;
    const bool towardsHigh = screen.y / 2 > centre;
    if (towardsHigh == p->towardsHigh)
        return;
    p->towardsHigh = towardsHigh;
    // The new side takes effect when ProgressSize runs again. The early return above avoids a new
    // layout for moves that stay in the same half.
    FrameInvalidateSize(p->frameId);
}

// Lays out icon, bar, glows and tip from one size. The icon square comes first because the bar's
// place and the glows' rectangle derive from it.
void ProgressSize(const Progress *p, const FrameMsgSize *msg) {
    const Coord2f size = msg->clientSize;
    Coord2f iconPos, iconDims;
    IconRect(p, size, &iconPos, &iconDims);
    const float m = iconDims.x;
    const FrameId icon = FrameGetChild(p->frameId, GM_CTL_SKILL_PROGRESS_CHILD_ICON);
    if (icon)
        FrameSetRect(icon, &iconPos, &iconDims);
    const FrameId bar = Bar(p);
    Coord2f barPos = {0, 0}, barDims = {0, 0};
    if (bar) {
        Coord2f measured;
        FrameMeasureUnbounded(&measured, bar);
        const float b = measured.y;
        // A height of 0 yields ratio 0, the stacked layout, instead of a division by zero.
        const float ratio = size.y > 0 ? size.x / size.y : 0;
        if (ratio >= kWideRatio) {
            // The bar takes the width left of the icon's square and is centred in height, never
            // taller than the frame. For 200 by 50 and a measured height of 20 it is 150 by 20 at
            // {50, 15}.
            barDims = {size.x - m, std::min(b, size.y)};
            barPos = {m, size.y / 2 - barDims.y / 2};
        } else {
            // The bar is as wide as the icon and touches its edge, which may lie outside the
            // frame. For 60 by 60 and a measured height of 12 it starts at y = 60 towards high y,
            // otherwise at 60 - 60 - 12 = -12.
            barDims = {m, b};
            barPos = {0, p->towardsHigh ? size.y : size.y - m - b};
        }
        FrameSetRect(bar, &barPos, &barDims);
    }
    // Children are walked one by one instead of asked for by code, because AddGlow may have made
    // more than one with the same code.
    for (u32 glow = GM_CTL_SKILL_PROGRESS_CHILD_GLOW_END; glow <= GM_CTL_SKILL_PROGRESS_CHILD_GLOW_BEGIN_SLOW; ++glow)
        for (FrameId child = FrameGetRelative(p->frameId, FRAME_REL_FIRST_DEPTH, 0); child;
             child = FrameGetRelative(p->frameId, FRAME_REL_NEXT_SIBLING, child))
            if (FrameGetChildId(child) == glow)
                FrameSetRect(child, &iconPos, &iconDims);
    if (icon) {
        // Moves the tip past the bar so that it does not cover it. In the 60 by 60 example the
        // offset is {0, 60 + 12 = 72} towards high y and {0, -12} otherwise.
        const Coord2f offset = {barPos.x - iconPos.x, barPos.y - iconPos.y + (p->towardsHigh ? barDims.y : 0)};
        FrameSetTipPlacement(icon, 3, p->towardsHigh ? 3 : 10, &offset);
    }
}

// ---- glow ---------------------------------------------------------------------------------------------

Glow *GlowOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Glow *>(*hdr->param);
}

void GlowCreateFrame(const FrameMsgHdr *hdr, void *createParam) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const auto *create = static_cast<const GlowCreate *>(createParam);
    ASSERT(create && "msg.createParam");
    ASSERT(create->art && "createParam.artworkStaticFilename");
    Glow *g = new Glow{hdr->frameId, create->art, create->artWidth, create->artHeight,
                       {create->borders[0], create->borders[1], create->borders[2], create->borders[3]}, create->fadeOut};
    *hdr->param = g;
    FrameSetMouseFlags(g->frameId, 0, 0xFFFFFFFF);
    FrameFade(g->frameId, 0, create->opacity, create->fadeIn, FRAME_FADE_FROM_SOURCE);
    // The timer fires when the fade-in is over, and its handler starts the fade-out. An fadeOut
    // that is not finite sets no timer, so the glow stays lit.
    if (std::isfinite(create->fadeOut))
        FrameSetTimer(g->frameId, 0, create->fadeIn);
}

void GlowPaint(const Glow *g, const FrameMsgPaint *paint) {
    // Layers are bits in dirtyLayers. The art lives on layer 5, bit value 32, so a paint without
    // that bit has nothing to add.
    if (!(paint->dirtyLayers & (1u << kGlowContentLayer)))
        return;
    char16_t path[3];
    FileMakeArchivePath(g->art, path);
    const Rect2f borders = {g->borders[0], g->borders[1], g->borders[2], g->borders[3]};
    const Coord2u dims = {g->artWidth, g->artHeight};
    FrameAddArtFrame(g->frameId, &paint->client, &borders, path, &dims, 4, 0, kGlowContentLayer, nullptr);
}

// ---- skill monitor --------------------------------------------------------------------------------

struct Monitor {
    FrameId frameId;
    u32 selectedAgentId;
    int layerCounter;
};

struct List {
    FrameId frameId;
    GmSkMonitorListState counters;
    int layerCounter;
};

// Holds a list from its create message to its destroy message without owning it; the frame's
// procedure deletes it. GmSkMonitorListGetState relies on this to tell a live list from an
// unrelated frame id.
std::unordered_map<FrameId, List *> &LiveLists() {
    static std::unordered_map<FrameId, List *> lists;
    return lists;
}

// term itself is not a valid code: from 0x1FFFFFE a fast code goes back to 0x1000000, since
// 0x1FFFFFF is the term.
u32 Advance(u32 code, u32 first, u32 term) {
    return code + 1 < term ? code + 1 : first;
}

bool IsFast(u32 code) {
    return code >= GM_SK_MONITOR_FAST_FIRST && code < GM_SK_MONITOR_FAST_TERM;
}

bool IsWarmup(u32 code) {
    return code >= GM_SK_MONITOR_WARMUP_FIRST && code < GM_SK_MONITOR_WARMUP_TERM;
}

Monitor *MonitorOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Monitor *>(*hdr->param);
}

List *ListOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<List *>(*hdr->param);
}

// Agent 5 has its list at code 0x1000005. Agent 0 stands for no selection and yields no frame, so
// MonitorOnSelect can pass it without a check.
FrameId ListFor(const Monitor *m, u32 agentId) {
    return agentId ? FrameGetChild(m->frameId, agentId + GM_SK_MONITOR_CHILD_FIRST) : 0;
}

// Creates an agent's list on its first valid notice. The check comes before the id is used as a
// child code.
void MonitorOnSkill(Monitor *m, u32 msgId, void *data) {
    const u32 *w = static_cast<const u32 *>(data);
    if (!w || !NoticeValid(msgId == UI_MSG_SKILL_USED ? "use" : "warm-up", w[0], w[1]))
        return;
    const u32 agentId = w[0];
    if (ListFor(m, agentId))
        return;   // the list has the message itself
    const FrameId list = FrameCreate(m->frameId, FRAME_STYLE_FILL_PARENT, agentId + GM_SK_MONITOR_CHILD_FIRST,
                                     GmSkMonitorListProc, Value(agentId), nullptr);
    if (!list)
        return;
    // The new list registers for skill messages only while it is being created, so the notice that
    // led to it is handed over directly. Without this the agent's first skill would be missing.
    FrameSendMsg(list, msgId, data, nullptr);
    // A list of an unselected agent still gathers entries at opacity 0, so selecting the agent
    // later shows what is already running.
    if (agentId != m->selectedAgentId)
        FrameSetOpacity(list, 0);
    else
        FrameSetLayer(list, m->layerCounter++);
}

// Swaps the visible list with two crossing fades of 0.1 s. A manual target of 0 only fades the old
// list out.
void MonitorOnSelect(Monitor *m, const AvUiSelectTargets *msg) {
    if (!msg)
        return;
    ASSERT(msg->manual < GM_SK_MONITOR_CHILD_TERM - GM_SK_MONITOR_CHILD_FIRST &&
           "msg.manualAgentId < (CHILD_MONITOR_TERM - CHILD_MONITOR_FIRST)");
    if (msg->manual == m->selectedAgentId)
        return;
    if (const FrameId old = ListFor(m, m->selectedAgentId))
        FrameFade(old, 1, 0, 0.1f, 0);
    if (const FrameId list = ListFor(m, msg->manual)) {
        FrameFade(list, 0, 1, 0.1f, 0);
        FrameSetLayer(list, m->layerCounter++);
    }
    // Stored even when the new target has no list yet: MonitorOnSkill compares against it to show
    // that list as soon as it is created.
    m->selectedAgentId = msg->manual;
}

// Used skills sit half the shorter side to the right and down, warm-ups at the origin: in a list
// of 60 by 60 a used skill is at {30, -30}. ListSize repeats this rule for existing entries, so
// the two must change together.
void ListPlace(const List *l, FrameId entry) {
    Coord2f size = {0, 0};
    FrameGetRect(l->frameId, nullptr, &size, nullptr, nullptr);
    const u32 code = FrameGetChildId(entry);
    const float s = std::min(size.x, size.y);
    const Coord2f pos = IsFast(code) ? Coord2f{s / 2, -s / 2} : Coord2f{0, 0};
    FrameSetRect(entry, &pos, &size);
}

// GmSkMonitorAddEntry.
void ListAddEntry(List *l, u32 code, u32 skillId, float seconds) {
    // The code passed in serves as child code here and as timer code below, which lets the list's
    // timer handler find the entry again.
    const FrameId entry = FrameCreate(l->frameId, FRAME_STYLE_PARENT_SIZE, code, GmCtlSkProgressProc, nullptr, nullptr);
    if (!entry)
        return;
    FrameSendMsg(entry, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, Value(skillId), nullptr);
    // Zero means a used skill with nothing to wait for, shown as finished at once. Callers pass 0
    // or a value from SaneSeconds, so NaN does not get here.
    if (seconds)
        FrameSendMsg(entry, GM_CTL_SKILL_PROGRESS_MSG_SET_DURATION, &seconds, nullptr);
    else
        FrameSendMsg(entry, GM_CTL_SKILL_PROGRESS_MSG_END_FULL, nullptr, nullptr);
    FrameFade(entry, 0, 1, 0.1f, FRAME_FADE_FROM_SOURCE);
    // A used skill starts to fade after 0 + 5 s; a warm-up of 2 s after 2 + 5 = 7 s. The timer
    // belongs to the list, not to the entry.
    FrameSetTimer(l->frameId, code, seconds + GM_SK_MONITOR_ENTRY_SECONDS);
    FrameSetLayer(entry, l->layerCounter++);
    ListPlace(l, entry);
}

// nextWarmupCode names the running warm-up while a child has that code, and the next free slot
// otherwise. Ending one moves the counter on, so a repeated end finds no child and does nothing,
// while the ended entry stays until its timer.
void ListEndWarmup(List *l, u32 msgId) {
    GmSkMonitorListState &c = l->counters;
    const FrameId entry = FrameGetChild(l->frameId, c.nextWarmupCode);
    if (!entry)
        return;
    FrameSendMsg(entry, msgId, nullptr, nullptr);
    c.nextWarmupCode = Advance(c.nextWarmupCode, GM_SK_MONITOR_WARMUP_FIRST, GM_SK_MONITOR_WARMUP_TERM);
}

void ListOnUiMsg(List *l, u32 msgId, void *data) {
    const u32 *w = static_cast<const u32 *>(data);
    GmSkMonitorListState &c = l->counters;
    // Registered messages reach every list, whichever agent they concern, so each list drops those
    // of other agents.
    if (!w || w[0] != c.agentId)
        return;
    const u32 skillId = w[1];
    switch (msgId) {
    case UI_MSG_SKILL_USED:
        if (!NoticeValid("use", w[0], skillId))
            return;
        ListAddEntry(l, c.nextFastCode, skillId, 0);
        c.nextFastCode = Advance(c.nextFastCode, GM_SK_MONITOR_FAST_FIRST, GM_SK_MONITOR_FAST_TERM);
        break;
    case UI_MSG_SKILL_WARMUP: {
        if (!NoticeValid("warm-up", w[0], skillId))
            return;
        const auto *warmup = static_cast<const AvUiSkillWarmup *>(data);
        // A child still at this code is a warm-up whose end never came. Moving on gives the new
        // one its own code; the old entry goes with its own timer.
        if (FrameGetChild(l->frameId, c.nextWarmupCode))
            c.nextWarmupCode = Advance(c.nextWarmupCode, GM_SK_MONITOR_WARMUP_FIRST, GM_SK_MONITOR_WARMUP_TERM);
        ListAddEntry(l, c.nextWarmupCode, skillId, SaneSeconds(warmup->untilRelease));
        break;
    }
    case UI_MSG_SKILL_EXECUTED:
        if (!skillId)
            return;
        // The entry is found by the counter, not by the skill id in the message; a skill id of 0
        // ends nothing.
        ListEndWarmup(l, GM_CTL_SKILL_PROGRESS_MSG_END);
        break;
    case UI_MSG_SKILL_INTERRUPTED:
        if (!skillId)
            return;
        ListEndWarmup(l, GM_CTL_SKILL_PROGRESS_MSG_INTERRUPT);
        break;
    default:
        return;
    }
    // Reached by notices that passed the checks above; the rejected ones returned earlier.
    if (c.agentId == CurrentTarget())
        GmHelpGuideGetSkillEntry(skillId);
}

void ListOnNotify(const List *l, const FrameMsgNotify *notify) {
    if (notify->notifyId != GM_CTL_SKILL_PROGRESS_NOTIFY_MOUSE)
        return;
    const auto *mouse = static_cast<const FrameMsgMouse *>(notify->notifyData);
    // Button 0 with the action key held is what calls a skill out; other mouse notices end here.
    if (!mouse || mouse->button != 0 || !GmKeyActionIsDown())
        return;
    const FrameId entry = FrameGetChild(l->frameId, notify->controlId);
    if (!entry)
        return;
    u32 skillId = 0;
    // The entry is asked for its skill because the list keeps codes, not skill ids. The reply
    // comes through the result pointer.
    FrameSendMsg(entry, GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skillId);
    CharCliRequest35(l->counters.agentId, skillId);   // calls out the agent's skill
}

void ListSize(const List *l, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y, s = std::min(w, h);
    const Coord2f dims = {w, h};
    for (FrameId child = FrameGetRelative(l->frameId, FRAME_REL_FIRST_DEPTH, 0); child;
         child = FrameGetRelative(l->frameId, FRAME_REL_NEXT_SIBLING, child)) {
        const u32 code = FrameGetChildId(child);
        // Each child must come from one of the two code ranges, as its position depends on the
        // range.
        ASSERT((IsFast(code) || IsWarmup(code)) && "childCode");
        const Coord2f pos = IsFast(code) ? Coord2f{s / 2, -s / 2} : Coord2f{0, 0};
        FrameSetRect(child, &pos, &dims);
    }
}

// ---- warm-up bar ------------------------------------------------------------------------------------

struct Warmup {
    FrameId frameId;
    // Code of the latest warm-up's entry, or one with no child once that warm-up has ended.
    u32 code;
    int layerCounter;
};

std::unordered_map<FrameId, Warmup *> &LiveWarmups() {
    static std::unordered_map<FrameId, Warmup *> bars;
    return bars;
}

Warmup *WarmupOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Warmup *>(*hdr->param);
}

void WarmupOnUiMsg(Warmup *b, u32 msgId, void *data) {
    const u32 *w = static_cast<const u32 *>(data);
    const u32 own = CharCliAgentGetControlled();
    // With no controlled character own is 0, and every notice is dropped.
    if (!w || !own || w[0] != own)
        return;
    switch (msgId) {
    case UI_MSG_SKILL_WARMUP: {
        const auto *warmup = static_cast<const AvUiSkillWarmup *>(data);
        // Negated so that NaN is refused along with anything under 1.5 s.
        if (!(warmup->untilRelease >= GM_SK_WARMUP_MIN_SECONDS) || !NoticeValid("warm-up", w[0], warmup->skillId))
            return;
        // Moves on before creating, so a new entry does not share a code with one that is still
        // fading. The first gets 0x1000001; its end moves the counter to 0x1000002, and the next
        // entry gets 0x1000003.
        b->code = Advance(b->code, GM_SK_WARMUP_CODE_FIRST, GM_SK_WARMUP_CODE_TERM);
        const FrameId entry =
            FrameCreate(b->frameId, GM_CTL_SKILL_PROGRESS_STYLE_BAR_ONLY | FRAME_STYLE_FILL_PARENT, b->code,
                        GmCtlSkProgressProc, nullptr, nullptr);
        if (!entry)
            return;
        // SetDuration reads the first value alone, so the bar runs over the time until release and
        // the total has no effect on it.
        float seconds[2] = {SaneSeconds(warmup->untilRelease), SaneSeconds(warmup->total)};
        FrameSendMsg(entry, GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL, Value(warmup->skillId), nullptr);
        FrameSendMsg(entry, GM_CTL_SKILL_PROGRESS_MSG_SET_DURATION, seconds, nullptr);
        FrameSetLayer(entry, b->layerCounter++);
        FrameFade(entry, 0, 1, 1, FRAME_FADE_FROM_SOURCE);
        break;
    }
    case UI_MSG_SKILL_EXECUTED:
    case UI_MSG_SKILL_INTERRUPTED: {
        const FrameId entry = FrameGetChild(b->frameId, b->code);
        // No child at the code means the warm-up was too short to be shown or has already ended.
        if (!entry)
            return;
        const bool done = msgId == UI_MSG_SKILL_EXECUTED;
        FrameSendMsg(entry, done ? GM_CTL_SKILL_PROGRESS_MSG_END : GM_CTL_SKILL_PROGRESS_MSG_INTERRUPT, nullptr, nullptr);
        // An interrupted entry fades over 2 s, a finished one over 1 s, and the fade destroys the
        // frame.
        FrameFade(entry, 1, 0, done ? 1.0f : 2.0f, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        b->code = Advance(b->code, GM_SK_WARMUP_CODE_FIRST, GM_SK_WARMUP_CODE_TERM);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// ---- frame procedures ----------------------------------------------------------------------------------

int GmCtlSkProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Control messages return 1 once handled; create, destroy, move and size go on to FrameDefProc
    // after the control's own work.
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ProgressCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete ProgressOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MOVE:
        ProgressMove(ProgressOf(hdr), static_cast<const FrameMsgMove *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        ProgressSize(ProgressOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Mouse notices of any child go up with their data; the done notice goes up for the bar
        // alone. The receiver sees this control's code as controlId, so an owner can tell its
        // entries apart.
        if (notify->notifyId == FRAME_NOTIFY_MOUSE)
            FrameNotify(hdr->frameId, GM_CTL_SKILL_PROGRESS_NOTIFY_MOUSE, notify->notifyData, notify->notifyParam);
        else if (notify->controlId == GM_CTL_SKILL_PROGRESS_CHILD_BAR && notify->notifyId == CTL_PROGRESS_NOTIFY_DONE)
            FrameNotify(hdr->frameId, GM_CTL_SKILL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
        return 1;
    }
    case GM_CTL_SKILL_PROGRESS_MSG_END:
    case GM_CTL_SKILL_PROGRESS_MSG_END_FULL:
        End(ProgressOf(hdr), hdr->msgId == GM_CTL_SKILL_PROGRESS_MSG_END_FULL);
        return 1;
    case GM_CTL_SKILL_PROGRESS_MSG_INTERRUPT:
        Interrupt(ProgressOf(hdr));
        return 1;
    case GM_CTL_SKILL_PROGRESS_MSG_GET_SKILL: {
        u32 *skillId = static_cast<u32 *>(result);
        ASSERT(skillId && "skillId");
        *skillId = ProgressOf(hdr)->skillId;
        return 1;
    }
    case GM_CTL_SKILL_PROGRESS_MSG_SET_SKILL:
        SetSkill(ProgressOf(hdr), Word(msgData));
        return 1;
    case GM_CTL_SKILL_PROGRESS_MSG_SET_DURATION:
        SetDuration(ProgressOf(hdr), static_cast<const float *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCtlSkProgressGlowProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // msgData points to the create parameter, not to the structure itself, hence one
        // dereference first.
        GlowCreateFrame(hdr, *static_cast<void **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        delete GlowOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        GlowPaint(GlowOf(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_TIMER: {
        const Glow *g = GlowOf(hdr);
        // Starts from the opacity reached so far, not from the nominal one, so the glow does not
        // jump.
        FrameFade(g->frameId, FrameGetOpacity(g->frameId), 0, g->fadeOut, 0);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmSkMonitorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        // Select messages report changes, so a target chosen before the monitor existed has to be
        // read here.
        const u32 selected = AvGetManualTarget();
        ASSERT(selected < GM_SK_MONITOR_CHILD_TERM - GM_SK_MONITOR_CHILD_FIRST &&
               "m_selectedAgentId < (CHILD_MONITOR_TERM - CHILD_MONITOR_FIRST)");
        *hdr->param = new Monitor{hdr->frameId, selected, 0};
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
        for (u32 msgId : {u32(UI_MSG_AGENT_DESTROYED), u32(UI_MSG_SELECT_TARGETS), u32(UI_MSG_SKILL_USED),
                          u32(UI_MSG_SKILL_WARMUP)})
            FrameRegisterMsg(hdr->frameId, msgId);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete MonitorOf(hdr);
        *hdr->param = nullptr;
        break;
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_WARMUP:
        MonitorOnSkill(MonitorOf(hdr), hdr->msgId, msgData);
        return 1;
    case UI_MSG_SELECT_TARGETS:
        MonitorOnSelect(MonitorOf(hdr), static_cast<const AvUiSelectTargets *>(msgData));
        return 1;
    case UI_MSG_AGENT_DESTROYED:
        if (msgData)
            if (const FrameId list = ListFor(MonitorOf(hdr), AvUiIdOf(msgData)))
                FrameDestroy(list);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmSkMonitorListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        // The agent id travels in the create parameter's pointer value, as MonitorOnSkill packed
        // it.
        const u32 agentId = Word(*static_cast<void **>(msgData));
        ASSERT(agentId && "m_agentId");
        List *l = new List{hdr->frameId, {agentId, GM_SK_MONITOR_WARMUP_FIRST, GM_SK_MONITOR_FAST_FIRST}, 0};
        *hdr->param = l;
        LiveLists()[hdr->frameId] = l;
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
        for (u32 msgId : {u32(UI_MSG_SKILL_EXECUTED), u32(UI_MSG_SKILL_USED), u32(UI_MSG_SKILL_INTERRUPTED),
                          u32(UI_MSG_SKILL_WARMUP)})
            FrameRegisterMsg(hdr->frameId, msgId);
        break;
    }
    case FRAME_MSG_DESTROY:
        // Erased before the delete, so the map never holds a pointer to a freed list.
        LiveLists().erase(hdr->frameId);
        delete ListOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_TIMER: {
        const u32 code = static_cast<const FrameMsgTimer *>(msgData)->code;
        ASSERT(((GM_SK_MONITOR_FAST_FIRST <= code) && (code < GM_SK_MONITOR_FAST_TERM)) ||
               ((GM_SK_MONITOR_WARMUP_FIRST <= code) && (code < GM_SK_MONITOR_WARMUP_TERM)));
        // The timer code is the entry's child code, see ListAddEntry. An entry must still exist
        // when its timer fires, otherwise the assert stops here.
        const FrameId entry = FrameGetChild(hdr->frameId, code);
        ASSERT(entry && "childFrameId");
        FrameFade(entry, 1, 0, 1, FRAME_FADE_DESTROY);
        return 1;
    }
    case FRAME_MSG_NOTIFY:
        ListOnNotify(ListOf(hdr), static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case FRAME_MSG_SIZE:
        ListSize(ListOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case UI_MSG_SKILL_EXECUTED:
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_INTERRUPTED:
    case UI_MSG_SKILL_WARMUP:
        ListOnUiMsg(ListOf(hdr), hdr->msgId, msgData);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The pointer reaches into the live list, so writes change its next codes; it is valid until the
// list frame is destroyed.
GmSkMonitorListState *GmSkMonitorListGetState(FrameId listId) {
    const auto it = LiveLists().find(listId);
    return it == LiveLists().end() ? nullptr : &it->second->counters;
}

int GmSkWarmupProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        Warmup *b = new Warmup{hdr->frameId, GM_SK_WARMUP_CODE_FIRST, 0};
        *hdr->param = b;
        LiveWarmups()[hdr->frameId] = b;
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
        for (u32 msgId : {u32(UI_MSG_SKILL_EXECUTED), u32(UI_MSG_SKILL_INTERRUPTED), u32(UI_MSG_SKILL_WARMUP)})
            FrameRegisterMsg(hdr->frameId, msgId);
        break;
    }
    case FRAME_MSG_DESTROY:
        LiveWarmups().erase(hdr->frameId);
        delete WarmupOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // A bar that ran out fades away even if no end notice came. This works for any entry code,
        // so entries replaced by a newer warm-up are removed too.
        if (notify->notifyId == GM_CTL_SKILL_PROGRESS_NOTIFY_DONE && notify->controlId >= GM_SK_WARMUP_CODE_FIRST &&
            notify->controlId < GM_SK_WARMUP_CODE_TERM)
            if (const FrameId entry = FrameGetChild(hdr->frameId, notify->controlId))
                FrameFade(entry, 1, 0, 1, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        // Height is 8% of the width, capped by the height on offer, but at least 20: a width of
        // 400 gives 32, a width of 200 gives 16 and so 20. The minimum wins over the cap.
        const float w = measure->available.x, h = measure->available.y;
        *measure->size = {w, std::max(20.0f, std::min(h, 0.08f * w))};
        return 1;
    }
    case UI_MSG_SKILL_EXECUTED:
    case UI_MSG_SKILL_INTERRUPTED:
    case UI_MSG_SKILL_WARMUP:
        WarmupOnUiMsg(WarmupOf(hdr), hdr->msgId, msgData);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// 0 lies outside the entry codes, so it cannot be mistaken for a real one.
u32 GmSkWarmupGetCode(FrameId barId) {
    const auto it = LiveWarmups().find(barId);
    return it == LiveWarmups().end() ? 0 : it->second->code;
}

void GmSkWarmupSetCodeForTest(FrameId barId, u32 code) {
    const auto it = LiveWarmups().find(barId);
    ASSERT(it != LiveWarmups().end());
    it->second->code = code;
}
