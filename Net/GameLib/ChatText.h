// Rules for text that players send each other. The character rule replaces by '#' what a chat
// line may not contain in the player's territory; the word filter hides listed words by
// overwriting their letters with '-'. Both take any text, however long and whatever its units.
#pragma once

#include "Base/Os/OsTypes.h"

// Failure flags of ChatTextFilter.
constexpr u32 CHAT_TEXT_FAIL_TRUNCATED = 0x1;
constexpr u32 CHAT_TEXT_FAIL_INVALID_CHAR = 0x2;  // a control unit or one outside every block
constexpr u32 CHAT_TEXT_FAIL_NOT_ALLOWED = 0x8;   // a unit the territory does not allow

// Returned when any failure flag is set.
constexpr u32 CHAT_TEXT_ERROR = 138;

// Territories above 7 count as 0; territory 7 and unrestricted allow every block.
constexpr unsigned CHAT_TERRITORIES = 8;

// Copies src into dst (at most maxDstChars units with the terminator), replacing what is not
// allowed; a text that does not fit loses its last copied unit to the terminator.
u32 ChatTextFilter(char16_t *dst, const char16_t *src, unsigned maxDstChars, unsigned territory,
                   BOOL unrestricted, u32 *failureFlags);

// Hides listed words in place at filter level 1 to 3; other levels leave the text untouched.
void ChatFilterProfanity(char16_t *text, unsigned level);

// One node of the built-in word trie. ch is in the filter's normalised form; the children of a
// node are consecutive records sorted by ch; the root's children are the first records.
struct FilterRec {
    u16 ch;
    u16 firstChild;
    u16 childCount;
    u8 level[3];  // action at filter levels 1, 2 and 3
};

// Actions of a node.
constexpr u8 CHAT_FILTER_CONTINUE = 0;       // only continues longer words
constexpr u8 CHAT_FILTER_ANYWHERE = 1;       // a word ends here wherever it began, no space inside
constexpr u8 CHAT_FILTER_ACROSS_SPACES = 2;  // a word ends here even across spaces, punctuation
constexpr u8 CHAT_FILTER_WORD_START = 3;     // ... if it began at a word start, no space inside
constexpr u8 CHAT_FILTER_WHOLE_WORD = 4;     // ... only as a whole word

constexpr unsigned CHAT_FILTER_RECORDS = 2139;
constexpr unsigned CHAT_FILTER_ROOT_CHILDREN = 172;
extern const FilterRec g_chatFilterRecs[CHAT_FILTER_RECORDS];

// The filter's normalised form of one unit: full-width ASCII and case folded, punctuation and
// symbols made spaces, katakana made hiragana.
char16_t ChatFilterNormalize(char16_t ch);
