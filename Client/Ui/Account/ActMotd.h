// The message of the day: the login screen's panel of collapsible announcements (form "Motd"),
// and the rules it builds its list with: the file's flag tokens, the client's own flags, the
// seasonal windows and the two weekly rotations.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"

constexpr unsigned ACT_MOTD_SEASONAL_ROWS = 14;
constexpr u32 ACT_MOTD_TEXT_LITERAL = 100298;  // a list item's text id: show its literal
constexpr u32 ACT_MOTD_FILE_ID = 10;
constexpr u32 ACT_MOTD_CLICK_SOUND = 175330;
constexpr unsigned ACT_MOTD_TOKEN_LOG_UNITS = 64;  // of an unknown token quoted in the log

// The bits of blank- or tab-separated tokens, each beginning with a known word (ASCII case
// ignored), OR-ed into *bits (0 for an empty list). FALSE at a token that begins with no known
// word; *bits then holds the tokens before it.
BOOL ActMotdParseFlags(const char16_t *tokens, u32 *bits);
// The same, with the refused token's start and length (up to the next blank, tab or end).
BOOL ActMotdParseFlagsEx(const char16_t *tokens, u32 *bits, const char16_t **badToken, unsigned *badUnits);
// The flags of this client: its territory's bit (-1 counts as 0) and its text language's bit.
u32 ActMotdClientFlags(int territory, unsigned language);
// A seasonal announcement's window, built at the year of nowSeconds (TimeGetSeconds units),
// holds that moment strictly inside. FALSE for a row past the table.
BOOL ActMotdSeasonalOpen(unsigned row, u32 nowSeconds);
// The seasonal row's header and body text ids.
void ActMotdSeasonalTexts(unsigned row, u32 *header, u32 *body);
// The week's announcements: header and body of the first rotation, then of the second.
void ActMotdWeeklyTexts(u32 nowMinutes, u32 out[4]);

// ---- the panel (child 4 of the login screen) --------------------------------------------------------
int ActMotdProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_MOTD_CHILD_ANNOUNCE = 0,
    ACT_MOTD_CHILD_LIST = 1,  // a scroll view whose page is the frame list of items
};
// One announcement of the list (the creation parameter of its item).
struct ActMotdItem {
    const char16_t *header;  // literals, shown when the text id is ACT_MOTD_TEXT_LITERAL
    const char16_t *body;
    u32 headerText;
    u32 bodyText;
    BOOL expanded;
};
// Tests: where the panel takes the server territory from (null: VcGetAuthWelcome).
void ActMotdSetTerritorySourceForTest(int (*territory)(int *value));
// The list item: children 0 the toggle, 1 the header, 2 the body (shown while expanded).
int ActMotdItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_MOTD_ITEM_CHILD_TOGGLE = 0,
    ACT_MOTD_ITEM_CHILD_HEADER = 1,
    ACT_MOTD_ITEM_CHILD_BODY = 2,
    ACT_MOTD_ITEM_MSG_IS_EXPANDED = 70,  // answers 1 while expanded
};
// An announcement of the list as the panel collects it.
struct ActMotdEntry {
    std::u16string header, body;  // literals
    u32 headerText, bodyText;
};
// The file's sections that match these client flags, in file order ("ChatFilter" skipped; a
// section with an unknown token dropped with a log line).
void ActMotdCollectFile(HProfile profile, u32 clientFlags, std::vector<ActMotdEntry> *out);
// The seasonal announcements open at nowSeconds, then the two rotations' of nowMinutes.
void ActMotdCollectBuiltIn(u32 nowSeconds, u32 nowMinutes, std::vector<ActMotdEntry> *out);
