// The skill deck builder: the window in which the player chooses the eight skills of the own
// character or of a hero. It shows the agent's bar, the skills it may put there (or a preview
// page spelling out the bar's skills), the attribute points and list, and the secondary
// profession. The list's selection is remembered per agent in the in-game UI context.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Engine/Frame/Frame.h"

// The window (create parameter: pointer to the agent id, null for agent 0), its attribute panel,
// skill panel, preview page and the panel's view toggle.
int GmDeckBuilderProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmDeckBuilderAttribProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmDeckBuilderSkillPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmDeckBuilderPageProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmDeckBuilderToggleProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Control message of the attribute panel, the skill panel and the preview page; wparam the agent.
constexpr u32 DECK_BUILDER_MSG_SET_AGENT = 70;

// The character's flags the builder keeps: the attribute list open, and the skill panel showing
// its bar and list (1) or the preview page (0).
constexpr u32 PREF_FLAG_DECK_BUILDER_SHOW_ATTRIBUTES = 11;
constexpr u32 PREF_FLAG_DECK_BUILDER_SHOW_SKILL_LIST = 12;

// Children of the window.
enum : u32 {
    GM_DECK_BUILDER_CHILD_ATTRIB = 0,
    GM_DECK_BUILDER_CHILD_PROFESSIONS = 1,
    GM_DECK_BUILDER_CHILD_SEPARATOR = 2,
    GM_DECK_BUILDER_CHILD_PROFESSION_LABEL = 3,
    GM_DECK_BUILDER_CHILD_ROSTER = 4,
    GM_DECK_BUILDER_CHILD_SKILL_PANEL = 5,
    GM_DECK_BUILDER_CHILD_TEMPLATES = 6,
};
// Children of the attribute panel.
enum : u32 {
    GM_DECK_BUILDER_ATTRIB_CHILD_LIST = 0,
    GM_DECK_BUILDER_ATTRIB_CHILD_HEADER = 1,
};
// Children of the skill panel; the preview page is the page of the view.
enum : u32 {
    GM_DECK_BUILDER_PANEL_CHILD_TOGGLE = 0,
    GM_DECK_BUILDER_PANEL_CHILD_PREVIEW = 1,
    GM_DECK_BUILDER_PANEL_CHILD_BAR = 2,
    GM_DECK_BUILDER_PANEL_CHILD_LIST = 3,
    GM_DECK_BUILDER_PANEL_CHILD_EMPTY_NOTE = 4,   // only while the list is empty
    GM_DECK_BUILDER_PANEL_CHILD_MAP_NOTE = 5,     // only outside outposts
};
// Children of the preview page: one image and one text a bar slot.
constexpr u32 GM_DECK_BUILDER_PAGE_CHILD_IMAGE = 0;   // + slot
constexpr u32 GM_DECK_BUILDER_PAGE_CHILD_TEXT = 8;    // + slot

// The skills the list offers the agent, in list order, each after the PvP counterpart rule: the
// bar's own skills in a chapter-five mission; for the controlled character the sealed deck when
// it has a seed (every profession's skills only with allProfessions and at most 1,000 of them),
// else every owned skill once a copy; for a hero the account's unlocked skills of
// its professions and of none. Ids past the skill table are skipped with a line; an agent that is
// neither the controlled character nor a hero lists nothing, with a line.
void GmDeckBuilderListSkills(u32 agentId, const GmCtlSkListSealed &sealed, TArray<u32> *skills);
// The skill a list shows for a skill: its PvP counterpart in PvP maps, else the skill itself.
u32 GmDeckBuilderCounterpart(u32 skillId);
// The in-game UI context's word that remembers the list selection of an agent: 0 the controlled
// character, 1 + n the n-th hero of the character client; GM_DECK_SELECTIONS for none.
unsigned GmDeckBuilderSelectionWord(u32 agentId);
