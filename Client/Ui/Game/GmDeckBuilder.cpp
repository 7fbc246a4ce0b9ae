/*
 * Runs the deck builder window, in which the player picks an agent and edits its professions,
 * attributes and skill bar. The roster's choice goes to Select, which hands the agent to the
 * attribute panel, the skill panel and the template menu; the skill panel passes it on to the
 * preview page, the bar and the skill list. Each of the four frames with state keeps its own
 * object in the frame's parameter slot, from its create message to its destroy message. Open or
 * closed attributes and list or preview are preference flags: a click only writes the flag, and
 * the preference message that follows changes the frames. The skill selected for each agent
 * outlives the window in the in-game UI context.
 */
#include "Client/Ui/Game/GmDeckBuilder.h"

#include <algorithm>
#include <initializer_list>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Client/Ui/Game/GmDialogsNotYet.h"
#include "Client/Ui/Game/GmLevelProgress.h"
#include "Client/Ui/Game/GmPosseRoster.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// ---- texts, styles and numbers -----------------------------------------------------------------------

enum : u32 {
    kTextNone = 3,
    // One of these two texts is appended to a hero's profession entries, depending on a word of
    // the hero's pool record.
    kTextHeroSuffixSet = 10,
    kTextHeroSuffixClear = 11,
    kTextLiteral = GM_SKILL_TEXT_LITERAL,
    kTextTitle = 35886,
    kTextTitleChapterFive = 78942,
    kTextTitleWithName = 51772,
    kTextListCaption = 44160,
    kTextProfessionLabel = 44161,
    kTextProfessionPair = 44162,
    kTextMapNote = 43669,
    kTextMapNoteChapterFive = 78941,
    kTextEmptyList = 43670,
    kTextAttribPoints = 57737,
    kTextPreviewSkill = 58889,
    kTextPreviewEmpty = 58888,
    kTextPreviewEmptyChapterFive = 78940,
    kTextSealedDeck = 82871,
};

constexpr u32 kChildStyles = FRAME_STYLE_PARENT_SIZE;           // 0x100
constexpr u32 kSeparatorStyles = 0x300;
constexpr u32 kAttribListStyles = 0x1300;
constexpr u32 kGroupHeaderStyles = 0x300;
constexpr u32 kPreviewViewStyles = 0x20000;
constexpr u32 kBarStyles = SKILL_BAR_STYLE_SINGLE_ROW | SKILL_BAR_STYLE_ALWAYS_TIP | FRAME_STYLE_PARENT_SIZE;
constexpr u32 kListStyles = 0x1100;
constexpr u32 kNoteStyles = 0x24100;
constexpr u32 kPageChildStyles = 0x300;
constexpr u32 kToggleStyles = CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ACT_ON_PRESS;   // 0x18000

constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr u32 kLabelTextFlags = 16;
constexpr u32 kLabelTextStyle = 8;
constexpr int kNoteLayer = 1;
constexpr int kToggleLayer = 1;

constexpr u32 kChatChannelSystem = 10;
// One past the last slot index, so it cannot be mistaken for a real bar slot.
constexpr u32 kHotKeyFromOutside = CHAR_SKILL_HOTKEYS;
constexpr int kDropLeavesBar = 5;   // the bar's source slot empties when the drag ends
// Bits 0 to 10 set: a hero is offered these professions without asking the agent's own mask.
constexpr u32 kProfessionMaskAll = 0x7FF;
constexpr u32 kProfessionAll = 11;   // the sealed deck's selector of every profession
// A larger deck is filtered by profession even when every profession was chosen.
constexpr unsigned kSealedAllProfessionsMax = 1000;
constexpr unsigned kSealedDeckReserve = 64;
constexpr u32 kHeroSuffixWord = 4;   // the hero pool record's word at byte 28
constexpr u32 kMissionTypePvp = 4;
constexpr u32 kMissionFlagPvp = 0x40000;
constexpr u32 kPageAnchorClick = 1;
// The window's size before the player gives it one: room for the roster, the attribute header,
// the bar and a dozen list rows.
constexpr Coord2f kWindowSize = {520, 620};

// Layout flags of the framework's margins.
constexpr u32 kPlaceTopRow = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V;  // 0x130
// Consumes nothing from the margins, so it suits the last child placed in an area.
constexpr u32 kPlaceFill = FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V;  // 0x60
constexpr u32 kPlaceTopLeft = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V;  // 0x114
constexpr u32 kPlaceBarBottom = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_V;  // 0x103
constexpr u32 kPlaceTopCentre = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_V;  // 0x112
constexpr u32 kPlaceIcon = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_H;  // 0x94
// Also consumes nothing: PageRows itself takes the row's height from the margins once icon and
// text are both known.
constexpr u32 kPlaceText = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H;  // 0x30

// The view toggle's art: four cells of 64 x 16 on 64 x 64 ({0x3F9F, 0x0104}).
constexpr u32 kArtToggle = 277152;
// Lower than a 16 high art cell; painting extends the rectangle by kToggleArtRaise.
constexpr Coord2f kToggleSize = {64, 12};
constexpr float kToggleArtRaise = 5;
// Shared by all toggles; made in the toggle's class init and closed in its class uninit.
HFrameImageList s_toggleImageList;

// Message parameters are pointers, so ids and flags travel as pointer values. Word is the way back
// and keeps the low 32 bits.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

// The object of a frame of the builder, made on its creation.
template <class T>
T *ObjectOf(const FrameMsgHdr *hdr) {
    // A message that needs the object before its creation, or after the destroy case has cleared
    // the slot, trips this assert.
    ASSERT(hdr->param && *hdr->param && "ptr");
    return static_cast<T *>(*hdr->param);
}

// A message without data reads as 0. The handlers that compare the result with an agent also
// require their own agent to be non-zero, so the two zeros do not match.
u32 Deref(const void *data) {
    return data ? *static_cast<const u32 *>(data) : 0;
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

bool ChapterFive() {
    return MissionCliIsChapterFive() != 0;
}

// Casts const away only because create and message parameters are plain void pointers.
void *Coded(const char16_t *coded) {
    return const_cast<char16_t *>(coded);
}

// Turns plain characters into coded text, so that markup tags can be joined with coded names and
// descriptions.
const char16_t *Literal(const char16_t *text) {
    return TextEncode(kTextLiteral, TEXT_PARAM_LITERAL_1, text, 0);
}

// An agent's coded name, text 3 while it has none.
const char16_t *AgentName(u32 agentId) {
    const char16_t *name = agentId ? CharCliAgentGetName(agentId) : nullptr;
    return name && *name ? name : TextEncodeId(kTextNone);
}

bool IsHero(u32 agentId) {
    return agentId && CharCliHeroGetByAgent(agentId);
}

bool IsControlled(u32 agentId) {
    return agentId && agentId == CharCliAgentGetControlled();
}

// Accepts 0, so callers can pass the result of a child lookup directly; the notes, for one, come
// and go.
void Show(FrameId frameId, bool show) {
    if (frameId)
        FrameShow(frameId, show);
}

bool Shown(FrameId frameId) {
    return frameId && FrameIsShown(frameId);
}

// ---- the list's skills -----------------------------------------------------------------------------

bool PvpMap() {
    // Either the mission's flag or its type is enough. This switches the counterpart rule on.
    return (MissionCliGetMissionFlags() & kMissionFlagPvp) || MissionCliGetMissionType() == kMissionTypePvp;
}

// Adds a skill the list may take, after the counterpart rule; ids past the table are the server's
// and are skipped.
void AddSkill(TArray<u32> *skills, u32 skill, const char *source) {
    // Skill 0 is an empty slot, not an error, so it is dropped without a log line.
    if (!skill)
        return;
    if (skill >= SKILLS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GmDeckBuilder: %s skill %u is past the skill table; skipped", source, skill);
        return;
    }
    // Duplicates are kept on purpose of the list's numbering: two copies of one skill become two
    // rows.
    skills->Add(GmDeckBuilderCounterpart(skill));
}

// Walks from the last slot to the first, so the skills are listed in reverse bar order. The skill
// is preset to 0 for each slot, and AddSkill drops the empty ones.
void ListBar(u32 agentId, TArray<u32> *skills) {
    for (u32 hotKey = CHAR_SKILL_HOTKEYS; hotKey-- > 0;) {
        u32 skill = 0, copy = 0;
        CharCliSkillGetHotKey(agentId, hotKey, &skill, &copy);
        AddSkill(skills, skill, "bar");
    }
}

// Builds the whole deck from seed and count, for every profession, and filters afterwards. The
// same seed and count are thus the basis of both menu choices; only the filter differs.
void ListSealedDeck(u32 agentId, const GmCtlSkListSealed &sealed, TArray<u32> *skills) {
    TArray<u32> deck;
    deck.SetAlloc(kSealedDeckReserve, 0);
    ConstSealedDeckBuild(&deck, sealed.sealedSeed, sealed.sealedCount, kProfessionAll, FALSE);
    // With allProfessions set, a deck of 1000 skills is listed whole, while one of 1001 goes
    // through the profession filter.
    const bool everyProfession = sealed.allProfessions && deck.Count() <= kSealedAllProfessionsMax;
    const u32 primary = CharCliAgentGetProfPrimary(agentId), secondary = CharCliAgentGetProfSecondary(agentId);
    for (unsigned i = 0; i < deck.Count(); ++i) {
        const u32 skill = deck[i];
        // Must come before ConstSkillGet, which is asked for the record of this id.
        if (!skill || skill >= SKILLS)
            continue;
        const SkillConst *record = ConstSkillGet(skill);
        const bool elite = (record->flags & SKILLFLAG_ELITE) != 0;
        // Profession 0 belongs to everyone. With primary 1 and secondary 3, an ordinary skill of
        // profession 3 stays, an elite one of profession 3 goes, and anything of profession 5
        // goes.
        if (!everyProfession && record->profession && record->profession != primary &&
            (elite || record->profession != secondary))
            continue;
        AddSkill(skills, skill, "sealed");
    }
}

// Adds one entry for each owned copy, so a skill owned three times takes three rows. The cursor
// belongs to the enumeration and must start at 0.
void ListOwned(TArray<u32> *skills) {
    u32 cursor = 0, skill = 0, copies = 0;
    while (CharCliSkillInventoryEnum(&cursor, &skill, &copies)) {
        // The count is the server's; a bar holds no more copies than it has slots.
        if (copies > CHAR_SKILL_HOTKEYS) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "GmDeckBuilder: %u copies of skill %u owned; %u listed", copies, skill, CHAR_SKILL_HOTKEYS);
            // The cap also bounds the loop below, which would otherwise run as often as the
            // received count says.
            copies = CHAR_SKILL_HOTKEYS;
        }
        for (u32 copy = 0; copy < copies; ++copy)
            AddSkill(skills, skill, "owned");
    }
}

// Lists the account's unlocked skills that the hero may use. The unlocks are a bit set, 32 skills
// to a word: bit 5 of word 2 is skill 2 * 32 + 5 = 69. Unlike the sealed deck, elite skills of the
// secondary profession are kept.
void ListHero(u32 agentId, TArray<u32> *skills) {
    const u32 primary = CharCliAgentGetProfPrimary(agentId), secondary = CharCliAgentGetProfSecondary(agentId);
    TArray<u32> unlocks;
    AccountCliGetSkillUnlocks(&unlocks);
    for (unsigned word = 0; word < unlocks.Count(); ++word) {
        for (u32 bit = 0; bit < 32; ++bit) {
            if (!(unlocks[word] >> bit & 1))
                continue;
            const u32 skill = word * 32 + bit;
            if (skill >= SKILLS) {
                // Called for its log line only. Ids rise along the walk, so each further set bit
                // would be past the table too; returning here logs one skill instead of all of
                // them.
                AddSkill(skills, skill, "unlocked");
                return;
            }
            const SkillConst *record = ConstSkillGet(skill);
            // Skills of profession 0 pass; the others must match one of the hero's two
            // professions.
            if (record->profession && record->profession != primary && record->profession != secondary)
                continue;
            // CHAR_TITLES stands for "no title". Skills tied to a title and skills with either map
            // limit are not offered to heroes.
            if (record->title != CHAR_TITLES || (record->flags & (SKILLFLAG_MAP_LIMITED_A | SKILLFLAG_MAP_LIMITED_B)))
                continue;
            AddSkill(skills, skill, "unlocked");
        }
    }
}

// ---- the preview page -------------------------------------------------------------------------------

struct Page {
    FrameId frameId;
    // 0 until the panel names an agent; every slot then shows the text for an empty one.
    u32 agentId;
};

// Composes the text beside a preview icon: a line for an empty slot, or else name and description.
// The result is coded text with colour markup, meant for a CtlTextMl frame.
const char16_t *PreviewText(u32 agentId, u32 skill) {
    const char16_t *text;
    if (!skill) {
        text = TextEncodeId(ChapterFive() ? kTextPreviewEmptyChapterFive : kTextPreviewEmpty);
    } else {
        // The name gets its own colour tag, closed again before the description follows, inside
        // the grey that is wrapped around the whole text below.
        const char16_t *name = Literal(u"<c=@Label>");
        name = TextConcatId(name, ConstSkillGet(skill)->nameText);
        name = TextConcatCoded(name, Literal(u"</c>"));
        // The rank needs an agent the character client ranks: the controlled character or a hero.
        const bool ranked = IsControlled(agentId) || IsHero(agentId);
        const char16_t *description = ranked ? GmSkillGetDescriptionAtRank(skill, GmSkillGetAttribRank(skill, agentId))
                                             : GmSkillGetDescription(skill);
        text = TextEncode(kTextPreviewSkill, TEXT_PARAM_CODED_1, name, TEXT_PARAM_CODED_2, description, 0);
    }
    const char16_t *wrapped = TextConcatCoded(Literal(u"<c=#B0B0B0>"), text);
    return TextConcatCoded(wrapped, Literal(u"</c>"));
}

// Reads the whole bar again and sets icon and text of each slot. There is no update of a single
// slot, so it can be called after any change.
void PageRefresh(const Page *p) {
    for (u32 slot = CHAR_SKILL_HOTKEYS; slot-- > 0;) {
        // Stays 0 without an agent, which clears the icon and selects the empty-slot text.
        u32 skill = 0, copy = 0;
        if (p->agentId)
            CharCliSkillGetHotKey(p->agentId, slot, &skill, &copy);
        if (const FrameId image = FrameGetChild(p->frameId, GM_DECK_BUILDER_PAGE_CHILD_IMAGE + slot)) {
            FrameSendMsg(image, SKILL_IMAGE_MSG_SET_AGENT, Value(p->agentId), nullptr);
            FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(skill), nullptr);
        }
        if (const FrameId text = FrameGetChild(p->frameId, GM_DECK_BUILDER_PAGE_CHILD_TEXT + slot))
            CtlTextMlSetCodedText(text, PreviewText(p->agentId, skill));
    }
}

void PageCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Page *p = new Page{hdr->frameId, 0};
    *hdr->param = p;
    // Icons and texts are two runs of child codes, each a base plus the slot number. PageRefresh,
    // PageRows and the anchor test in the page's procedure rely on that.
    for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot)
        FrameCreate(p->frameId, kPageChildStyles, GM_DECK_BUILDER_PAGE_CHILD_IMAGE + slot, GmCtlSkImageProc, nullptr,
                    nullptr);
    for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot)
        FrameCreate(p->frameId, kPageChildStyles, GM_DECK_BUILDER_PAGE_CHILD_TEXT + slot, CtlTextMlProc, nullptr,
                    nullptr);
    // The agent is still 0 here, so this gives every slot its empty state before the first agent
    // arrives.
    PageRefresh(p);
    for (u32 msgId : {u32(UI_MSG_ATTRIB_CHANGED), u32(UI_MSG_SKILLBAR_CHANGED), u32(UI_MSG_TITLE_DATA),
                      u32(UI_MSG_PREF_FLAG_CHANGED)})
        FrameRegisterMsg(p->frameId, msgId);
}

void PageOnUiMsg(Page *p, u32 msgId, const void *data) {
    const u32 first = Deref(data);
    switch (msgId) {
    // Descriptions are written at the agent's attribute rank, so an attribute change alters the
    // texts even when the bar stays the same.
    case UI_MSG_ATTRIB_CHANGED:
        if (data && static_cast<const CharAttribChangedMsg *>(data)->agent == p->agentId && p->agentId)
            PageRefresh(p);
        break;
    case UI_MSG_SKILLBAR_CHANGED:
        if (p->agentId && first == p->agentId)
            PageRefresh(p);
        break;
    // Handled without comparing an agent.
    case UI_MSG_TITLE_DATA:
        PageRefresh(p);
        break;
    // The message reports all preference flags; only the one for concise descriptions changes
    // these texts.
    case UI_MSG_PREF_FLAG_CHANGED:
        if (data && first == PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS)
            PageRefresh(p);
        break;
    default:
        break;
    }
}

// One walk for the layout and the measure: each row an icon of three lines and the text beside
// it, a line apart. Returns the height the rows take.
float PageRows(FrameId page, const Rect2f &client, bool place) {
    // A line height of 12 gives an icon edge of 3 * 12 + 4 = 40.
    const float lineHeight = FrameGetTextHeight(page), iconEdge = 3 * lineHeight + 4;
    Rect2f margins = client;
    float height = 0;
    for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        const FrameId image = FrameGetChild(page, GM_DECK_BUILDER_PAGE_CHILD_IMAGE + slot);
        const FrameId text = FrameGetChild(page, GM_DECK_BUILDER_PAGE_CHILD_TEXT + slot);
        if (!image || !text)
            continue;
        // The gap goes above each row except slot 0, so there is none after the last row and the
        // height holds only the gaps between rows.
        if (slot) {
            FrameMarginsReserve(lineHeight, FRAME_MARGINS_TOP, &margins);
            height += lineHeight;
        }
        // Placing the icon and the gap beside it uses up the left margin. Both sides are put back
        // after the row; otherwise each row would begin further to the right than the one above.
        const float left = margins.x0, right = margins.x1;
        FrameMarginsParams iconParams = {};
        iconParams.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        iconParams.width = iconParams.height = iconEdge;
        FrameMarginsParams textParams = {};
        Coord2f occupied = {0, 0};
        if (place) {
            FrameMarginsPlace(image, kPlaceIcon, &margins, &iconParams);
            FrameMarginsReserve(lineHeight / 4, FRAME_MARGINS_LEFT, &margins);
            FrameMarginsPlace(text, kPlaceText, &margins, &textParams);
        } else {
            // The measure pass leaves the frames where they are and only collects the sizes.
            FrameMarginsMeasure(image, kPlaceIcon, &margins, &occupied, &iconParams);
            FrameMarginsReserveMeasure(lineHeight / 4, FRAME_MARGINS_LEFT, &margins, &occupied);
            FrameMarginsMeasure(text, kPlaceText | FRAME_MARGINS_CONSUME_V, &margins, &occupied, &textParams);
        }
        margins.x0 = left;
        margins.x1 = right;
        // The taller of the two sets the row: an icon of 40 beside a text of 60 takes 60, beside a
        // text of 24 it takes 40.
        const float row = std::max(iconParams.resultHeight, textParams.resultHeight);
        FrameMarginsReserve(row, FRAME_MARGINS_TOP, &margins);
        height += row;
    }
    return height;
}

// ---- the attribute panel ---------------------------------------------------------------------------

struct Attrib {
    FrameId frameId;
    u32 agentId;
};

// Renews only the header's caption with the attribute points; the attribute list gets its agent
// through a message of its own.
void AttribRebuild(const Attrib *a) {
    const char16_t *caption = TextEncodeId(kTextNone);
    // The points come with the agent's attribute state; until the server sent it there are none.
    if (a->agentId && AttribStateGet(a->agentId))
        caption = TextEncode(kTextAttribPoints, TEXT_PARAM_NUM_1, u32(CharCliAttribGetPointsAvail(a->agentId)),
                             TEXT_PARAM_NUM_2, CharCliAttribGetPointsExtra(a->agentId), 0);
    if (const FrameId header = FrameGetChild(a->frameId, GM_DECK_BUILDER_ATTRIB_CHILD_HEADER))
        FrameSendMsg(header, UI_CTL_GROUP_MSG_SET_NAME, Coded(caption), nullptr);
}

void AttribCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Attrib *a = new Attrib{hdr->frameId, 0};
    *hdr->param = a;
    // Read once for the first state of both the list and the header. Later changes come with the
    // preference message.
    const bool open = PrefGetFlag(PREF_FLAG_DECK_BUILDER_SHOW_ATTRIBUTES) != 0;
    if (const FrameId list = FrameCreate(a->frameId, kAttribListStyles, GM_DECK_BUILDER_ATTRIB_CHILD_LIST,
                                         AttribListProc, nullptr, nullptr))
        FrameShow(list, open);
    if (const FrameId header = FrameCreate(a->frameId, kGroupHeaderStyles, GM_DECK_BUILDER_ATTRIB_CHILD_HEADER,
                                           UiCtlGroupHeaderProc, Coded(TextEncodeId(kTextNone)), nullptr))
        FrameSendMsg(header, UI_CTL_GROUP_MSG_SET_OPEN, Value(open), nullptr);
    AttribRebuild(a);
    for (u32 msgId : {u32(UI_MSG_ATTRIB_POINTS), u32(UI_MSG_ATTRIB_STATE_VALUE), u32(UI_MSG_PREF_FLAG_CHANGED)})
        FrameRegisterMsg(a->frameId, msgId);
}

// Serves both passes: with a null measured it places the children, otherwise it only adds up the
// room they need.
void AttribLayout(FrameId panel, const Rect2f &client, Coord2f *measured) {
    Rect2f margins = client;
    Coord2f occupied = {0, 0};
    const FrameId header = FrameGetChild(panel, GM_DECK_BUILDER_ATTRIB_CHILD_HEADER);
    const FrameId list = FrameGetChild(panel, GM_DECK_BUILDER_ATTRIB_CHILD_LIST);
    // The order matters: the header takes its height from the top first, and the list gets what is
    // left.
    for (const auto &[child, flags] : {std::pair{header, kPlaceTopRow}, std::pair{list, kPlaceTopLeft}}) {
        // A closed list takes no room, which is how the panel shrinks to its header.
        if (!Shown(child))
            continue;
        FrameMarginsParams params = {};
        if (measured)
            FrameMarginsMeasure(child, flags, &margins, &occupied, &params);
        else
            FrameMarginsPlace(child, flags, &margins, &params);
    }
    if (measured)
        *measured = occupied;
}

// ---- the skill panel ------------------------------------------------------------------------------

struct Panel {
    FrameId frameId;
    u32 agentId;
    // A sealedSeed of 0 means no sealed deck; the character's owned skills are listed then.
    GmCtlSkListSealed sealed;
    // While the list is refilled its own selection moves (it selects the first entry): only the
    // player's choices, and the list's last one when it goes, are remembered.
    bool filling;
};

FrameId PanelChild(const Panel *p, u32 code) {
    return FrameGetChild(p->frameId, code);
}

// The page is not a direct child of the panel but sits inside the scroll view, so it is reached
// through the view, and is 0 when there is none.
FrameId PreviewPage(const Panel *p) {
    const FrameId view = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_PREVIEW);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// Gives an all-zero record outside sealed-deck maps. On such a map allProfessions still starts at
// 0, so the list begins with the character's own professions.
GmCtlSkListSealed SealedFromPrefs() {
    GmCtlSkListSealed sealed = {};
    if (!ConstIsSealedDeckMap(MissionCliGetMission()))
        return sealed;
    sealed.sealedSeed = PrefGetValue(PREF_VALUE_SEALED_SEED);
    sealed.sealedCount = PrefGetValue(PREF_VALUE_SEALED_COUNT);
    // Relies on the five preference flags having consecutive numbers from PREF_FLAG_SEALED_C0 on.
    for (u32 i = 0; i < 5; ++i)
        sealed.sealedC[i] = PrefGetFlag(PREF_FLAG_SEALED_C0 + i);
    return sealed;
}

// Flags 0 give a row that is neither greyed nor tagged.
void SendEntry(FrameId list, u32 skill) {
    GmCtlSkListEntry entry = {skill, 0};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, &entry, nullptr);
}

// Remembers the list's selection in the agent's word of the in-game UI context.
void StoreSelection(const Panel *p) {
    // The word is looked up from p->agentId, so this must run before the panel changes to another
    // agent.
    const unsigned word = GmDeckBuilderSelectionWord(p->agentId);
    const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST);
    if (word >= GM_DECK_SELECTIONS || !list)
        return;
    // Stays zero when nothing is selected, and that 0 is then stored in place of an older choice.
    GmCtlSkListEntry selection = {};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
    GmContext *context = GmContextGet();
    ASSERT(context && "gameContext");
    context->deckSelection[word] = selection.skillId;
}

// Makes the children's visibility match the preference flag and the empty note. It works from the
// current state alone and must run again after either has changed.
void ViewUpdate(const Panel *p) {
    const bool list = PrefGetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST) != 0;
    const FrameId emptyNote = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE);
    Show(PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_PREVIEW), !list);
    Show(PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_MAP_NOTE), list);
    Show(PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_BAR), list);
    Show(emptyNote, list);
    // The note stands in the list's place, so list and note are not shown together.
    Show(PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST), list && !emptyNote);
    Show(PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_TOGGLE), true);
}

// Common to the empty-list note and the map note. Returns 0 when the frame could not be made.
FrameId MakeNote(const Panel *p, u32 code, FrameProc proc, u32 textId) {
    const FrameId note = FrameCreate(p->frameId, kNoteStyles, code, proc, Coded(TextEncodeId(textId)), nullptr);
    if (note) {
        FrameAddClass(note, UiCtlTipProc, 0);
        FrameSetLayer(note, kNoteLayer);
    }
    return note;
}

void EmptyNoteUpdate(const Panel *p) {
    const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST);
    // Preset to 1 so that a missing list counts as an empty one.
    u32 empty = 1;
    if (list)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    const FrameId note = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE);
    // Acts only when the note's presence disagrees with the list: it is made when the list runs
    // empty and destroyed when the first entry comes. In the other cases the function returns
    // without a new layout.
    if (empty && !note)
        MakeNote(p, GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE, CtlTextProc, kTextEmptyList);
    else if (!empty && note)
        FrameDestroy(note);
    else
        return;
    // Needed after both changes, because the list's own visibility depends on whether the note
    // exists.
    ViewUpdate(p);
    FrameInvalidateLayout(p->frameId);
}

// The note belongs to maps that are not outposts. It is made at most once and destroyed if it is
// found in an outpost.
void MapNoteUpdate(const Panel *p) {
    const FrameId note = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_MAP_NOTE);
    if (Outpost()) {
        if (note)
            FrameDestroy(note);
        return;
    }
    if (note)
        return;
    // Names the bar as its sibling; PanelLayout gives the note the bar's rectangle.
    if (const FrameId shy = MakeNote(p, GM_DECK_BUILDER_PANEL_CHILD_MAP_NOTE, UiCtlTextShyProc,
                                     ChapterFive() ? kTextMapNoteChapterFive : kTextMapNote))
        FrameSendMsg(shy, UI_CTL_SHY_MSG_SET_SIBLING, Value(GM_DECK_BUILDER_PANEL_CHILD_BAR), nullptr);
}

// Adds one skill without rebuilding the list. It goes through a small array so that AddSkill
// applies the same checks and the same counterpart rule as in a full fill; the array ends up with
// one skill or none.
void ListAdd(Panel *p, u32 skill, const char *source) {
    TArray<u32> skills;
    AddSkill(&skills, skill, source);
    const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST);
    // Adding can move the list's selection, and that must not overwrite the remembered choice.
    p->filling = true;
    for (unsigned i = 0; list && i < skills.Count(); ++i)
        SendEntry(list, skills[i]);
    p->filling = false;
    EmptyNoteUpdate(p);
}

// Rebuilds the list from nothing and then restores the agent's remembered skill. The order is
// clear, add, update the empty note, select; filling stays set throughout.
void ListFill(Panel *p) {
    const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST);
    // Set before the clear: the selection lost there would otherwise be stored, and the remembered
    // skill would be gone before it could be selected again.
    p->filling = true;
    if (list) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
        TArray<u32> skills;
        GmDeckBuilderListSkills(p->agentId, p->sealed, &skills);
        for (unsigned i = 0; i < skills.Count(); ++i)
            SendEntry(list, skills[i]);
    }
    EmptyNoteUpdate(p);
    const unsigned word = GmDeckBuilderSelectionWord(p->agentId);
    if (list && word < GM_DECK_SELECTIONS) {
        GmContext *context = GmContextGet();
        ASSERT(context && "gameContext");
        // Selects the first copy of the remembered skill, if the new list has it. This must wait
        // until the entries are in.
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, Value(context->deckSelection[word]), nullptr);
    }
    p->filling = false;
}

// Switches the panel to another agent: keeps the old agent's selection, tells the children and
// refills the list, which brings back the new agent's selection.
void PanelSetAgent(Panel *p, u32 agentId) {
    if (agentId == p->agentId)
        return;
    // Must precede the assignment below, or the old agent's selection would land in the new
    // agent's word.
    StoreSelection(p);
    p->agentId = agentId;
    if (const FrameId page = PreviewPage(p))
        FrameSendMsg(page, DECK_BUILDER_MSG_SET_AGENT, Value(agentId), nullptr);
    if (const FrameId bar = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_BAR))
        FrameSendMsg(bar, SKILL_BAR_MSG_SET_AGENT, Value(agentId), nullptr);
    if (const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST)) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, Value(agentId), nullptr);
        const char16_t *caption = TextEncode(kTextListCaption, TEXT_PARAM_CODED_1, AgentName(agentId), 0);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_CAPTION, Coded(caption), nullptr);
    }
    ListFill(p);
}

void PanelCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Panel *p = new Panel{hdr->frameId, 0, {}, false};
    *hdr->param = p;
    if (const FrameId toggle = FrameCreate(p->frameId, kChildStyles, GM_DECK_BUILDER_PANEL_CHILD_TOGGLE,
                                           GmDeckBuilderToggleProc, nullptr, nullptr)) {
        FrameSetLayer(toggle, kToggleLayer);
        // The toggle is checked while the preview shows, so its state is the inverse of the
        // preference flag.
        CtlBtnSetCheck(toggle, !PrefGetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST));
    }
    CtlViewChild page = {0, GmDeckBuilderPageProc, nullptr};
    FrameCreate(p->frameId, kPreviewViewStyles, GM_DECK_BUILDER_PANEL_CHILD_PREVIEW, UiCtlViewProc, &page, nullptr);
    FrameCreate(p->frameId, kBarStyles, GM_DECK_BUILDER_PANEL_CHILD_BAR, GmSkBarProc, nullptr, nullptr);
    if (const FrameId list =
            FrameCreate(p->frameId, kListStyles, GM_DECK_BUILDER_PANEL_CHILD_LIST, GmCtlSkListProc, nullptr, nullptr))
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, Value(GM_CTL_SKILL_LIST_PREF_DECK_BUILDER), nullptr);
    // Must be set before ListFill, which chooses between sealed deck and owned skills by it.
    p->sealed = SealedFromPrefs();
    if (p->sealed.sealedSeed)
        CommCliPostText(kChatChannelSystem, TextEncodeId(kTextSealedDeck));
    // No agent is set yet, so this lists nothing and brings up the empty note.
    ListFill(p);
    MapNoteUpdate(p);
    // Comes last because it sets the visibility of all the children made above, including the map
    // note.
    ViewUpdate(p);
    for (u32 msgId : {u32(UI_MSG_AGENT_PROFESSIONS), u32(UI_MSG_SKILL_INVENTORY_REMOVED), u32(UI_MSG_SKILLBAR_CHANGED),
                      u32(UI_MSG_SKILLS_UNLOCKED), u32(UI_MSG_SKILL_INVENTORY_COUNT), u32(UI_MSG_SKILL_UNLOCK_SET),
                      u32(UI_MSG_SKILL_UNLOCKS_REPLACED), u32(UI_MSG_PREF_FLAG_CHANGED),
                      u32(UI_MSG_SKILL_TEMPLATE_RESET), u32(UI_MSG_SKILL_LIST_SELECT)})
        FrameRegisterMsg(p->frameId, msgId);
}

void PanelOnUiMsg(Panel *p, u32 msgId, const void *data) {
    const u32 first = Deref(data);
    const u32 agent = p->agentId;
    switch (msgId) {
    // Only a hero's list is refilled here; its filter depends on the hero's two professions.
    case UI_MSG_AGENT_PROFESSIONS:
        if (agent && first == agent && IsHero(agent))
            ListFill(p);
        break;
    // Here this message puts a skill into the character's list. ListAdd applies the counterpart
    // rule and removes the empty note if this is the first entry.
    case UI_MSG_SKILL_INVENTORY_REMOVED:
        if (data && IsControlled(agent))
            ListAdd(p, first, "added");
        break;
    // Only in chapter five is the list made from the bar, so only there does a bar change alter
    // it.
    case UI_MSG_SKILLBAR_CHANGED:
        if (agent && first == agent && ChapterFive())
            ListFill(p);
        break;
    case UI_MSG_SKILLS_UNLOCKED:
        if (IsControlled(agent))
            ListFill(p);
        break;
    // Here this message takes one entry out of the character's list, the last copy of the skill.
    case UI_MSG_SKILL_INVENTORY_COUNT:
        if (data && IsControlled(agent)) {
            p->filling = true;
            if (const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST))
                FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, Value(GmDeckBuilderCounterpart(first)), nullptr);
            p->filling = false;
            EmptyNoteUpdate(p);
        }
        break;
    // Replaces the deck's seed and sets a fixed count of 20 with all five flags on. The choice of
    // professions in allProfessions stays as it was.
    case UI_MSG_SKILL_TEMPLATE_RESET:
        p->sealed.sealedSeed = first;
        p->sealed.sealedCount = 20;
        for (u32 &on : p->sealed.sealedC)
            on = 1;
        ListFill(p);
        break;
    case UI_MSG_SKILL_UNLOCK_SET:
        if (data && IsHero(agent))
            ListAdd(p, first, "unlocked");
        break;
    case UI_MSG_SKILL_UNLOCKS_REPLACED:
        if (IsHero(agent))
            ListFill(p);
        break;
    case UI_MSG_PREF_FLAG_CHANGED: {
        // The data is a pair of words: the flag's number and its new value.
        const u32 *w = static_cast<const u32 *>(data);
        if (!w || w[0] != PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST)
            break;
        if (const FrameId toggle = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_TOGGLE))
            CtlBtnSetCheck(toggle, !w[1]);
        ViewUpdate(p);
        // The two views take different room, so size and layout are both invalidated once the
        // visibility has been changed.
        FrameInvalidateSize(p->frameId);
        FrameInvalidateLayout(p->frameId);
        break;
    }
    case UI_MSG_SKILL_LIST_SELECT:
        if (data) {
            // The whole record is replaced, the profession choice included, so the refill follows
            // the menu's deck and not the preferences read at creation.
            p->sealed = *static_cast<const GmCtlSkListSealed *>(data);
            ListFill(p);
        }
        break;
    default:
        break;
    }
}

// Returns 1 for a notification handled here; 0 lets the frame procedure go on to FrameDefProc.
int PanelOnNotify(Panel *p, const FrameMsgNotify *notify) {
    if (notify->controlId == GM_DECK_BUILDER_PANEL_CHILD_TOGGLE) {
        // Flips only the preference. Toggle state and view follow in PanelOnUiMsg when the flag's
        // change is reported.
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            PrefSetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST, !PrefGetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST));
        return 1;
    }
    if (notify->controlId != GM_DECK_BUILDER_PANEL_CHILD_LIST)
        return 0;
    switch (notify->notifyId) {
    // The last moment to take the selection from the list; p->agentId still names the agent it
    // belongs to.
    case FRAME_NOTIFY_DESTROYED:
        StoreSelection(p);
        return 1;
    case GM_CTL_SKILL_LIST_NOTIFY_SELECTION:
        // Selections that come from filling the list are not the player's and are not stored.
        if (!p->filling)
            StoreSelection(p);
        return 1;
    case GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE: {
        void *dims = notify->notifyParam;
        ASSERT(dims && "dragModelDims");
        // The bar writes its own icon size over the preset one, so the dragged icon matches the
        // bar. Without a bar the preset size stands.
        if (const FrameId bar = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_BAR))
            FrameSendMsg(bar, SKILL_BAR_MSG_GET_ICON_DIMS, dims, nullptr);
        return 1;
    }
    case GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW:
        // Skills can be dragged out of the list in an outpost only.
        if (auto *answer = static_cast<u32 *>(notify->notifyParam))
            *answer = Outpost() ? 1 : 0;
        return 1;
    default:
        return 0;
    }
}

// Places the children of whichever view is shown. Vertical coordinates grow upwards: y0 is the
// bottom edge and y1 the top.
void PanelLayout(const Panel *p, const FrameMsgSize *size) {
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    const FrameId toggle = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_TOGGLE);
    const FrameId bar = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_BAR);
    const FrameId preview = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_PREVIEW);
    if (Shown(bar)) {
        // The bar takes its strip from the lower half; the rest stays for the list.
        Rect2f half = margins;
        // In a panel 400 high the bar is placed within 0 to 200. If it takes 50 at the bottom, the
        // list's area begins at 50, and at 52 after the small gap below.
        half.y1 = (half.y0 + half.y1) / 2;
        FrameMarginsParams params = {};
        FrameMarginsPlace(bar, kPlaceBarBottom, &half, &params);
        margins.y0 = half.y0;
        const Coord2f barPos = {params.x, params.y}, barSize = {params.resultWidth, params.resultHeight};
        if (const FrameId note = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_MAP_NOTE))
            FrameSetRect(note, &barPos, &barSize);
        if (toggle) {
            Coord2f toggleSize = {0, 0};
            FrameMeasureUnbounded(&toggleSize, toggle);
            // Centred on the bar and resting on its upper edge. No room is reserved for it; its
            // raised layer from PanelCreate counts where it meets the list.
            const Coord2f pos = {barPos.x + (barSize.x - toggleSize.x) / 2, barPos.y + barSize.y};
            FrameSetRect(toggle, &pos, &toggleSize);
        }
        // The list's place, which the empty-list note takes while there is nothing to list.
        FrameMarginsReserve(2, FRAME_MARGINS_BOTTOM, &margins);
        if (const FrameId list = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_LIST)) {
            FrameMarginsParams listParams = {};
            // The list is placed even while it is hidden, because the empty note takes its
            // rectangle from the result.
            FrameMarginsPlace(list, kPlaceFill, &margins, &listParams);
            if (const FrameId note = PanelChild(p, GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE)) {
                const Coord2f pos = {listParams.x, listParams.y};
                const Coord2f dims = {listParams.resultWidth, listParams.resultHeight};
                FrameSetRect(note, &pos, &dims);
            }
        }
    }
    if (Shown(preview)) {
        // Lets the toggle and the preview begin 2 above the panel's own top edge.
        margins.y1 += 2;
        if (toggle) {
            FrameMarginsParams params = {};
            FrameMarginsPlace(toggle, kPlaceTopCentre, &margins, &params);
        }
        FrameMarginsReserve(4, FRAME_MARGINS_TOP, &margins);
        FrameMarginsParams params = {};
        FrameMarginsPlace(preview, kPlaceFill, &margins, &params);
    }
}

// ---- the window ---------------------------------------------------------------------------------

struct Window {
    FrameId frameId;
    // 0 while no agent is selected. Select is the place that changes it, so that children, title
    // and listeners follow.
    u32 agentId;
};

FrameId WindowChild(const Window *w, u32 code) {
    return FrameGetChild(w->frameId, code);
}

// A fault of the server's profession records: logged, and the list shows no selection.
void ProfessionFault(u32 agentId, u32 primary, u32 secondary, const char *what) {
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                    "GmDeckBuilder: agent %u has primary profession %u and secondary %u: %s; the profession list is "
                    "disabled",
                    agentId, primary, secondary, what);
}

// Builds the text of one entry of the profession list: both names for a secondary profession, the
// primary's alone for profession 0. Heroes get a suffix.
const char16_t *ProfessionEntryText(u32 primary, u32 profession, const CharCliHero *hero) {
    const char16_t *text;
    if (profession)
        text = TextEncode(kTextProfessionPair, TEXT_PARAM_CODED_1, TextEncodeId(ConstCharGetProfessionName(primary)),
                          TEXT_PARAM_CODED_2, TextEncodeId(ConstCharGetProfessionName(profession)), 0);
    else
        text = TextEncodeId(primary ? ConstCharGetProfessionName(primary) : kTextNone);
    if (hero) {
        const CharCliHeroData *data = CharCliHeroDataGet(hero->hero);
        if (!data) {
            // The entry stays usable without the record; it only lacks the suffix.
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmDeckBuilder: hero %u has no pool record",
                            hero->hero);
            return text;
        }
        text = TextConcatId(text, data->values[kHeroSuffixWord] ? kTextHeroSuffixSet : kTextHeroSuffixClear);
    }
    return text;
}

// Rebuilds the profession list for the current agent and selects its secondary profession. If the
// records do not fit together, the fault is logged and the list is disabled without a selection.
void ProfessionsFill(const Window *w) {
    const FrameId list = WindowChild(w, GM_DECK_BUILDER_CHILD_PROFESSIONS);
    if (!list)
        return;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    bool fault = false;
    const u32 agent = w->agentId;
    if (agent) {
        const CharCliHero *hero = CharCliHeroGetByAgent(agent);
        const u32 primary = CharCliAgentGetProfPrimary(agent), secondary = CharCliAgentGetProfSecondary(agent);
        const u32 mask = hero ? kProfessionMaskAll : CharCliAgentGetProfMask(agent);
        // Checked before the loop, since the entry texts look up the primary's name.
        if (primary >= CHAR_PROFESSIONS) {
            ProfessionFault(agent, primary, secondary, "no primary profession");
            fault = true;
        } else {
            // The current secondary is offered even if the mask lacks it, and "none" only while
            // there is no secondary. With primary 1, secondary 3 and mask bits 1, 2 and 5 set, the
            // entries are 2, 3 and 5.
            for (u32 profession = 0; profession < CHAR_PROFESSIONS; ++profession)
                if (profession == secondary || (profession && profession != primary && (mask >> profession & 1)))
                    CtlDropListAddItem(list, ProfessionEntryText(primary, profession, hero), profession);
            if (primary == secondary) {
                ProfessionFault(agent, primary, secondary, "the same profession twice");
                fault = true;
            } else {
                // Searches from the end. Without a match the last test still lowers index from 0
                // to 0xFFFFFFFF, and the check below depends on CTL_DROPLIST_INDEX_NULL being that
                // value.
                u32 index = CtlDropListGetCount(list);
                while (index-- > 0 && CtlDropListGetItemValue(list, index) != secondary) {
                }
                if (index == CTL_DROPLIST_INDEX_NULL) {
                    ProfessionFault(agent, primary, secondary, "the secondary is none of the list's");
                    fault = true;
                } else {
                    CtlDropListSetSelection(list, index);
                }
            }
        }
    }
    // Without an agent the list is empty, so the count test disables it too. A single entry would
    // leave nothing to choose.
    FrameEnable(list, !fault && Outpost() && CtlDropListGetCount(list) > 1);
}

void SetTitle(const Window *w) {
    const char16_t *title = TextEncodeId(ChapterFive() ? kTextTitleChapterFive : kTextTitle);
    // The agent's name is added only while the roster is visible, so a chapter-five mission keeps
    // the plain title.
    if (w->agentId && Shown(WindowChild(w, GM_DECK_BUILDER_CHILD_ROSTER)))
        title = TextEncode(kTextTitleWithName, TEXT_PARAM_CODED_1, title, TEXT_PARAM_CODED_2, AgentName(w->agentId), 0);
    FrameSetTitle(w->frameId, title);
}

// The one path by which the window changes its agent. Children are told first, then the window's
// own list and title are renewed, and the broadcast comes last, when the window is already
// consistent.
void Select(Window *w, u32 agentId) {
    // Choosing the same agent again does nothing, which spares the children a refill and the
    // listeners a broadcast.
    if (agentId == w->agentId)
        return;
    // Must be set before ProfessionsFill and SetTitle, which read it.
    w->agentId = agentId;
    for (u32 code : {GM_DECK_BUILDER_CHILD_ATTRIB, GM_DECK_BUILDER_CHILD_SKILL_PANEL, GM_DECK_BUILDER_CHILD_TEMPLATES})
        if (const FrameId child = WindowChild(w, code))
            FrameSendMsg(child, DECK_BUILDER_MSG_SET_AGENT, Value(agentId), nullptr);
    ProfessionsFill(w);
    SetTitle(w);
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_SELECT, Value(agentId), nullptr);
}

// Makes the children, hides most of them for chapter five, and takes over the roster's selection.
// createAgent may be null, in which case the roster's own selection stands.
void WindowCreate(const FrameMsgHdr *hdr, const u32 *createAgent) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Window *w = new Window{hdr->frameId, 0};
    *hdr->param = w;
    const FrameId id = w->frameId;
    // Needed for the window to get the drag and drop messages of skills pulled off the bar.
    FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
    if (const FrameId attrib = FrameCreate(id, kChildStyles, GM_DECK_BUILDER_CHILD_ATTRIB, GmDeckBuilderAttribProc,
                                           nullptr, nullptr))
        FrameAddClass(attrib, UiCtlPanelProc, 0);
    FrameCreate(id, kChildStyles, GM_DECK_BUILDER_CHILD_PROFESSIONS, UiCtlDropListProc, nullptr, nullptr);
    if (const FrameId templates = FrameCreate(id, kChildStyles, GM_DECK_BUILDER_CHILD_TEMPLATES,
                                              TemplatesStorageMenuProc, nullptr, nullptr))
        FrameSendMsg(templates, 71, Value(0), nullptr);
    FrameCreate(id, kSeparatorStyles, GM_DECK_BUILDER_CHILD_SEPARATOR, UiCtlDividerProc, nullptr, nullptr);
    if (const FrameId label = FrameCreate(id, kChildStyles, GM_DECK_BUILDER_CHILD_PROFESSION_LABEL, CtlTextProc,
                                          Coded(TextEncodeId(kTextProfessionLabel)), nullptr)) {
        CtlTextSetColor(label, &kLabelColor);
        FrameSendMsg(label, CTL_TEXT_MSG_SET_TEXT_FLAGS, Value(kLabelTextFlags), nullptr);
        FrameSetTextStyle(label, kLabelTextStyle);
    }
    const FrameId roster =
        FrameCreate(id, kChildStyles, GM_DECK_BUILDER_CHILD_ROSTER, GmPosseRosterProc, nullptr, nullptr);
    FrameCreate(id, kChildStyles, GM_DECK_BUILDER_CHILD_SKILL_PANEL, GmDeckBuilderSkillPanelProc, nullptr, nullptr);
    // A chapter-five mission edits the bar alone.
    if (ChapterFive())
        for (u32 code : {GM_DECK_BUILDER_CHILD_ATTRIB, GM_DECK_BUILDER_CHILD_PROFESSIONS,
                         GM_DECK_BUILDER_CHILD_TEMPLATES, GM_DECK_BUILDER_CHILD_SEPARATOR,
                         GM_DECK_BUILDER_CHILD_PROFESSION_LABEL, GM_DECK_BUILDER_CHILD_ROSTER})
            Show(WindowChild(w, code), false);
    const u32 agent = createAgent ? *createAgent : 0;
    // The wish goes to the roster, and the result is read back below. The window thus follows what
    // the roster really selected, even if that is another agent.
    if (roster && agent)
        FrameSendMsg(roster, POSSE_ROSTER_MSG_SELECT, Value(agent), nullptr);
    u32 selected = 0;
    if (roster)
        FrameSendMsg(roster, POSSE_ROSTER_MSG_GET_SELECTED, nullptr, &selected);
    // The children must all exist by now, because Select sends the agent to them.
    Select(w, selected);
    // The notice is cleared only if the player can actually see the attribute panel.
    if (Shown(WindowChild(w, GM_DECK_BUILDER_CHILD_ATTRIB)))
        PrefSetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE, 0);
    for (u32 msgId : {u32(UI_MSG_AGENT_SECONDARY_BITS), u32(UI_MSG_AGENT_PROFESSIONS), u32(UI_MSG_SKILLBAR_DRAG)})
        FrameRegisterMsg(id, msgId);
}

void WindowOnNotify(Window *w, const FrameMsgNotify *notify) {
    if (notify->notifyId != FRAME_NOTIFY_EX)
        return;
    if (notify->controlId == GM_DECK_BUILDER_CHILD_PROFESSIONS) {
        const FrameId list = WindowChild(w, GM_DECK_BUILDER_CHILD_PROFESSIONS);
        // The notification carries a row index, not a profession; the bound is checked before the
        // row's value is read.
        const u32 index = Word(notify->notifyData);
        // Nothing in the window changes here. ProfessionsFill runs again when one of the
        // profession messages arrives for this agent.
        if (list && w->agentId && index < CtlDropListGetCount(list))
            CharCliRequest64(w->agentId, CtlDropListGetItemValue(list, index));
    } else if (notify->controlId == GM_DECK_BUILDER_CHILD_ROSTER) {
        Select(w, Word(notify->notifyData));
    }
}

void WindowOnDragOver(const FrameMsgDrag *drag) {
    // Ignores other kinds of drag and leaves the drop target untouched for them.
    if (drag->code != MOUSE_OP_DRAG_SKILL || !drag->data || !drag->accept.target)
        return;
    const auto *op = static_cast<const GmSkillDrag *>(drag->data);
    // Only a skill from a bar slot is accepted, and only in an outpost; one dragged from the list
    // has no slot to empty.
    if (op->hotKeyIndex != kHotKeyFromOutside && Outpost())
        *drag->accept.target = kDropLeavesBar;
}

// A row of the template button, the label and the profession list, centred on one line.
void LayoutProfessionRow(const Window *w, Rect2f *margins) {
    const FrameId button = WindowChild(w, GM_DECK_BUILDER_CHILD_TEMPLATES);
    const FrameId label = WindowChild(w, GM_DECK_BUILDER_CHILD_PROFESSION_LABEL);
    const FrameId list = WindowChild(w, GM_DECK_BUILDER_CHILD_PROFESSIONS);
    // Chapter five hides all three, and the row then takes no height.
    if (!Shown(button) && !Shown(label) && !Shown(list))
        return;
    const Coord2f room = {margins->x1 - margins->x0, margins->y1 - margins->y0};
    Coord2f sizes[3] = {};
    const FrameId row[3] = {button, label, list};
    float rowHeight = 0;
    for (unsigned i = 0; i < 3; ++i) {
        if (row[i])
            FrameMeasure(&sizes[i], row[i], &room);
        rowHeight = std::max(rowHeight, sizes[i].y);
    }
    // y1 is the top edge, so the centre line lies half a row below it. Each child is centred on
    // this line by its own height.
    const float middle = margins->y1 - rowHeight / 2;
    // With x0 at 0, a button 20 wide and a label 60 wide, the three start at 1, 31 and 96.
    const float buttonX = margins->x0 + 1, labelX = buttonX + sizes[0].x + 10, listX = labelX + sizes[1].x + 5;
    // The list takes the rest of the width. The tiny minimum keeps the width positive when the
    // window is too narrow for it.
    sizes[2].x = std::max(1e-6f, margins->x1 - listX);
    const float xs[3] = {buttonX, labelX, listX};
    for (unsigned i = 0; i < 3; ++i) {
        if (!row[i])
            continue;
        const Coord2f pos = {xs[i], middle - sizes[i].y / 2};
        FrameSetRect(row[i], &pos, &sizes[i]);
    }
    FrameMarginsReserve(rowHeight, FRAME_MARGINS_TOP, margins);
}

// Works from the top down: roster, separator, profession row and attributes each take their height
// from the margins, and the skill panel fills what remains. Changing the order moves the parts on
// screen.
void WindowLayout(const Window *w, const FrameMsgSize *size) {
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    const FrameId roster = WindowChild(w, GM_DECK_BUILDER_CHILD_ROSTER);
    const FrameId separator = WindowChild(w, GM_DECK_BUILDER_CHILD_SEPARATOR);
    if (Shown(roster) || Shown(separator)) {
        FrameMarginsParams params = {};
        if (roster)
            FrameMarginsPlace(roster, kPlaceTopRow, &margins, &params);
        FrameMarginsReserve(3, FRAME_MARGINS_TOP, &margins);
        params = {};
        if (separator)
            FrameMarginsPlace(separator, kPlaceTopRow, &margins, &params);
    }
    LayoutProfessionRow(w, &margins);
    // While this panel is hidden, neither its height nor the gap under it is taken.
    if (const FrameId attrib = WindowChild(w, GM_DECK_BUILDER_CHILD_ATTRIB); Shown(attrib)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(attrib, kPlaceTopRow, &margins, &params);
        FrameMarginsReserve(6, FRAME_MARGINS_TOP, &margins);
    }
    if (const FrameId panel = WindowChild(w, GM_DECK_BUILDER_CHILD_SKILL_PANEL); Shown(panel)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(panel, kPlaceFill, &margins, &params);
    }
}

}  // namespace

// ---- the list's skills --------------------------------------------------------------------------------

u32 GmDeckBuilderCounterpart(u32 skillId) {
    // Outside PvP maps, and for 0 or an id past the table, the id comes back unchanged, so callers
    // need not check it first.
    if (!skillId || skillId >= SKILLS || !PvpMap())
        return skillId;
    const SkillConst *record = ConstSkillGet(skillId);
    // A relatedSkill past the table means there is no counterpart. A skill that already carries
    // the counterpart flag is kept, so it is not turned back into the other one.
    if (record->relatedSkill < SKILLS && !(record->flags & SKILLFLAG_COUNTERPART))
        return record->relatedSkill;
    return skillId;
}

// Chooses the source of the list: the bar in chapter five, the sealed deck or the owned skills for
// the controlled character, the account's unlocks for a hero.
void GmDeckBuilderListSkills(u32 agentId, const GmCtlSkListSealed &sealed, TArray<u32> *skills) {
    ASSERT(skills);
    // Whatever the array held is dropped first, so each early way out leaves an empty list.
    skills->SetCount(0);
    if (!agentId)
        return;
    // Tested before the kind of agent, so in chapter five heroes are listed from their bar too.
    if (ChapterFive()) {
        ListBar(agentId, skills);
    } else if (IsControlled(agentId)) {
        if (sealed.sealedSeed)
            ListSealedDeck(agentId, sealed, skills);
        else
            ListOwned(skills);
    } else if (IsHero(agentId)) {
        ListHero(agentId, skills);
    } else {
        // The server may take a hero away while its skills are shown.
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GmDeckBuilder: agent %u is neither the controlled character nor a hero; nothing listed",
                        agentId);
    }
}

// Gives the index into the context's deckSelection: 0 for the controlled character, from 1 on for
// heroes in the order of their enumeration, so the second hero has word 2. GM_DECK_SELECTIONS
// means there is no word, and callers must check for it before indexing.
unsigned GmDeckBuilderSelectionWord(u32 agentId) {
    if (!agentId)
        return GM_DECK_SELECTIONS;
    if (agentId == CharCliAgentGetControlled())
        return 0;
    unsigned cursor = 0;
    for (unsigned word = 1; word < GM_DECK_SELECTIONS; ++word) {
        const CharCliHero *hero = CharCliHeroEnum(&cursor);
        if (!hero)
            break;
        if (hero->agent == agentId)
            return word;
    }
    return GM_DECK_SELECTIONS;
}

// ---- frame procedures ----------------------------------------------------------------------------------

int GmDeckBuilderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        WindowCreate(hdr, static_cast<const u32 *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_DESTROY: {
        Window *w = ObjectOf<Window>(hdr);
        // Cleared before the broadcast, while the object still exists for listeners that come back
        // to this window. The object is deleted only after they have all run.
        w->agentId = 0;
        FrameBroadcastMsg(UI_MSG_DECK_BUILDER_SELECT, Value(0), nullptr);
        delete w;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_NOTIFY:
        if (msgData)
            WindowOnNotify(ObjectOf<Window>(hdr), static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_DRAG_OVER:
        if (msgData)
            WindowOnDragOver(static_cast<const FrameMsgDrag *>(msgData));
        return 1;
    case FRAME_MSG_DROP:
        // Only bar skills are answered, and the bar empties their slot when the drag ends.
        return 1;
    case FRAME_MSG_SIZE:
        WindowLayout(ObjectOf<Window>(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // The default size is cut down to the room there is: 400 x 700 available gives 400 x 620.
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        *measure->size = {std::min(kWindowSize.x, measure->available.x), std::min(kWindowSize.y, measure->available.y)};
        return 1;
    }
    case UI_MSG_AGENT_SECONDARY_BITS:
    case UI_MSG_AGENT_PROFESSIONS: {
        Window *w = ObjectOf<Window>(hdr);
        // These messages come for other agents too; only those for the agent on show renew the
        // list.
        if (w->agentId && Deref(msgData) == w->agentId)
            ProfessionsFill(w);
        return 1;
    }
    case UI_MSG_SKILLBAR_DRAG: {
        Window *w = ObjectOf<Window>(hdr);
        // The sender gets the window's agent through the result pointer, so the message needs a
        // receiver that is still alive, which the asserts check.
        auto *answer = static_cast<int *>(result);
        ASSERT(answer && "agentId");
        ASSERT(!FrameIsDestroying(w->frameId) && "!FrameIsDestroying(m_frameId)");
        *answer = int(w->agentId);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmDeckBuilderAttribProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        AttribCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete ObjectOf<Attrib>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // The header reports its new open state, which only goes into the preference here. The
        // list is shown or hidden in the preference case below.
        if (notify && notify->controlId == GM_DECK_BUILDER_ATTRIB_CHILD_HEADER &&
            notify->notifyId == UI_CTL_GROUP_NOTIFY_TOGGLED)
            PrefSetFlag(PREF_FLAG_DECK_BUILDER_SHOW_ATTRIBUTES, Word(notify->notifyData) ? 1 : 0);
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        AttribLayout(hdr->frameId, {0, 0, size->clientSize.x, size->clientSize.y}, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        AttribLayout(hdr->frameId, {0, 0, measure->available.x, measure->available.y}, measure->size);
        return 1;
    }
    case DECK_BUILDER_MSG_SET_AGENT: {
        Attrib *a = ObjectOf<Attrib>(hdr);
        const u32 agent = Word(msgData);
        // A repeated agent changes nothing and saves the list a rebuild.
        if (agent == a->agentId)
            return 1;
        a->agentId = agent;
        // msgData is the agent id itself, packed as a pointer value, and can be passed on as it
        // is.
        if (const FrameId list = FrameGetChild(a->frameId, GM_DECK_BUILDER_ATTRIB_CHILD_LIST))
            FrameSendMsg(list, 70, msgData, nullptr);
        AttribRebuild(a);
        return 1;
    }
    case UI_MSG_ATTRIB_POINTS:
    case UI_MSG_ATTRIB_STATE_VALUE: {
        Attrib *a = ObjectOf<Attrib>(hdr);
        if (a->agentId && Deref(msgData) == a->agentId)
            AttribRebuild(a);
        return 1;
    }
    case UI_MSG_PREF_FLAG_CHANGED: {
        const u32 *w = static_cast<const u32 *>(msgData);
        if (w && w[0] == PREF_FLAG_DECK_BUILDER_SHOW_ATTRIBUTES) {
            Show(FrameGetChild(hdr->frameId, GM_DECK_BUILDER_ATTRIB_CHILD_LIST), w[1] != 0);
            // The panel's height depends on whether the list is shown, so its size must be
            // measured again as well as its children placed.
            FrameInvalidateSize(hdr->frameId);
            FrameInvalidateLayout(hdr->frameId);
        }
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmDeckBuilderSkillPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        PanelCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete ObjectOf<Panel>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        // Notifications that PanelOnNotify does not handle fall through to FrameDefProc.
        if (msgData && PanelOnNotify(ObjectOf<Panel>(hdr), static_cast<const FrameMsgNotify *>(msgData)))
            return 1;
        break;
    case FRAME_MSG_SIZE:
        PanelLayout(ObjectOf<Panel>(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case DECK_BUILDER_MSG_SET_AGENT:
        PanelSetAgent(ObjectOf<Panel>(hdr), Word(msgData));
        return 1;
    default:
        // Ids from 0x10000000 up are UI messages, such as UI_MSG_SKILL_LIST_SELECT at 0x1000018F;
        // lower ones are frame and control messages and go to FrameDefProc.
        if (hdr->msgId >= 0x10000000) {
            PanelOnUiMsg(ObjectOf<Panel>(hdr), hdr->msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmDeckBuilderPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        PageCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete ObjectOf<Page>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // A click on anchor 1 in any slot's text leads to the list view. Setting the flag is
        // enough, since the panel listens for the preference message.
        if (notify && notify->controlId >= GM_DECK_BUILDER_PAGE_CHILD_TEXT &&
            notify->controlId < GM_DECK_BUILDER_PAGE_CHILD_TEXT + CHAR_SKILL_HOTKEYS &&
            notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK && Word(notify->notifyData) == kPageAnchorClick) {
            PrefSetFlag(PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST, 1);
            return 1;
        }
        break;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        PageRows(hdr->frameId, {0, 0, size->clientSize.x, size->clientSize.y}, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The page takes the full width offered and asks for the height of its rows, which the
        // surrounding scroll view can then scroll.
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        const float height = PageRows(hdr->frameId, {0, 0, measure->available.x, measure->available.y}, false);
        *measure->size = {measure->available.x, height};
        return 1;
    }
    case DECK_BUILDER_MSG_SET_AGENT: {
        Page *p = ObjectOf<Page>(hdr);
        const u32 agent = Word(msgData);
        // Refreshing composes all slot texts again, so it is skipped for an unchanged agent.
        if (agent != p->agentId) {
            p->agentId = agent;
            PageRefresh(p);
        }
        return 1;
    }
    default:
        if (hdr->msgId >= 0x10000000) {
            PageOnUiMsg(ObjectOf<Page>(hdr), hdr->msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmDeckBuilderToggleProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // The toggle builds on the standard button: the styles are added to those already set, and
        // messages not handled here go on to FrameDefProc.
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = UiCtlBtnProc;
        *base->styles |= kToggleStyles;
        return 0;
    }
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_toggleImageList && "!s_imageList");
        char16_t path[3];
        FileMakeArchivePath(kArtToggle, path);
        // 64 x 64 art holds four cells of 64 x 16, one above the other, which matches the count of
        // 4 below.
        const Coord2u image = {64, 16}, art = {64, 64};
        s_toggleImageList = FrameImageListCreate(19, 7, 26, &image, &art, path, 4);
        return 0;
    }
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(s_toggleImageList && "s_imageList");
        HandleClose(s_toggleImageList);
        s_toggleImageList = nullptr;
        return 0;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 0, 0, 0};
        return 1;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(msgData)->size = kToggleSize;
        return 1;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if ((paint->dirtyLayers & 1) && s_toggleImageList) {
            // Bit 1 of the cell number is the check and bit 0 the mouse: unchecked and not hovered
            // is cell 0, checked and hovered is cell 3.
            const u32 cell = (CtlBtnGetCheck(hdr->frameId) ? 2 : 0) + (FrameIsMouseOver(hdr->frameId) ? 1 : 0);
            Rect2f rect = paint->client;
            // y1 is the top edge, so the art reaches 5 above the frame: 12 high becomes 17.
            rect.y1 += kToggleArtRaise;
            FrameAddImage(hdr->frameId, &rect, s_toggleImageList, cell, 0, nullptr);
        }
        // Returning here means FrameDefProc does not see the paint message.
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
