// UI messages of the quest, map, text and merchant messages of the character client, with their
// payloads. Texts and list pointers in a payload are valid only while it is posted; a message
// marked "value" passes a pointer to one const u32.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharUiMsg.h"

enum : u32 {
    // ---- challenges, missions, the explored map and markers
    UI_MSG_QUEST_ADDED                      = 0x10000149,  // CharQuestNotice
    UI_MSG_QUEST_UPDATED                    = 0x1000014A,  // CharQuestNotice
    // UI_MSG_QUEST_MARKER 0x1000014C (CharUiMsg.h): CharQuestNotice
    UI_MSG_QUEST_REMOVED                    = 0x1000014D,  // value: id
    UI_MSG_QUEST_ACTIVE                     = 0x1000014E,  // CharQuestNotice
    UI_MSG_QUEST_STATE                      = 0x1000014F,  // CharQuestNotice
    UI_MSG_QUEST_COMPLETE                   = 0x10000150,  // CharRewardNotice
    UI_MSG_QUEST_COMPLETE_2                 = 0x10000151,  // CharRewardNotice
    UI_MSG_QUEST_COMPLETE_MISSION_MEDAL     = 0x10000152,  // CharMedalNotice
    UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL = 0x10000153,  // UiMsgQuestCompleteMissionNonMedal
    UI_MSG_QUEST_COMPLETE_4                 = 0x10000154,  // CharRewardNotice
    UI_MSG_QUEST_LOG_ENTRY                  = 0x10000155,  // CharQuestLogNotice
    UI_MSG_QUEST_LOG_REMOVED                = 0x10000156,  // value: id
    UI_MSG_QUEST_LOG_DATA                   = 0x10000157,  // value: id
    UI_MSG_CHAR_NAME_TEXT                   = 0x10000147,  // CharTextValue
    UI_MSG_CHAR_TEXT_CLEARED                = 0x10000148,  // none
    UI_MSG_CHAR_BITSETS                     = 0x100000C5,  // none
    UI_MSG_CHAR_BIT_SET                     = 0x100000C0,  // CharWordPair {bit, value}
    UI_MSG_ACCOUNT_ITEM_NOTICE              = 0x10000146,  // u32[3] {0, 0, 1}
    UI_MSG_MAP_EXPLORED_CHANGED             = 0x1000008E,  // none
    UI_MSG_MAP_MARKER                       = 0x1000008F,  // value: marker index
    UI_MSG_PARTY_FLAG_POINT                 = 0x1000009F,  // CharFlagPoint
    UI_MSG_COMPASS_PING                     = 0x1000009C,  // CharCompassPing
    UI_MSG_COMPASS_PATH                     = 0x1000009D,  // CharCompassPath
    UI_MSG_EFFECT_LIST_ADD                  = 0x10000046,  // CharWordPair {agent, value}
    UI_MSG_SCORE_HISTORY_REPLACED           = 0x10000159,  // none
    UI_MSG_SCORE_HISTORY_SLICE_ADDED        = 0x1000015A,  // value: time-slice count
    UI_MSG_EFFECT_STATUS_PAIR               = 0x1000006C,  // CharWordPair {a, b}

    // ---- texts, chat, notices, commands, stats and titles
    UI_MSG_ACCT_NAME_DATA_INIT       = 0x1000002A,  // CharCliAccountName
    UI_MSG_ACCT_NAME_DATA_NAME       = 0x1000002B,  // CharCliAccountName
    UI_MSG_ACCT_NAME_DATA_VALUES     = 0x1000002C,  // CharCliAccountName
    UI_MSG_ANNOUNCEMENT              = 0x10000028,  // the text
    UI_MSG_SCREEN_LABEL              = 0x10000029,  // CharScreenLabel
    UI_MSG_CHAT_LOG_ADD              = 0x1000007E,  // CharChatLine
    UI_MSG_CHAT_AGENT_MESSAGE        = 0x1000007F,  // CharChatAgent
    UI_MSG_CHAT_NAMED_MESSAGE        = 0x10000080,  // CharChatNamed
    UI_MSG_CHAT_PLAYER_MESSAGE       = 0x10000081,  // CharChatPlayer
    UI_MSG_GADGET_TEXT               = 0x100000A4,  // CharGadgetText
    UI_MSG_HINT                      = 0x100000DF,  // UiMsgHint
    UI_MSG_HINT_REMOVE               = 0x100000E0,  // value: hint id
    UI_MSG_NPC_SERVICE               = 0x100000A1,  // CharNpcService
    UI_MSG_OPEN_SKILL_PLACE          = 0x100000A3,  // u32[3] {agent, skill, held}
    UI_MSG_OPEN_ACCOUNT_STORAGE      = 0x10000040,  // u32[3] {value, flags & 1, flags & 2}
    UI_MSG_OPEN_AUTO_TOURNAMENT      = 0x10000041,  // value
    UI_MSG_OPEN_FEAT_BOARD           = 0x10000042,  // CharWordPair {value, flags}
    UI_MSG_OPEN_HAIRSTYLE            = 0x10000043,  // none
    UI_MSG_OPEN_MERCENARY_ROSTER     = 0x10000044,  // none
    UI_MSG_EXTERNAL_PAGE_WAIT_REQUEST = 0x10000045, // none
    UI_MSG_FACTION_VALUE_0           = 0x10000067,  // none, and the next three
    UI_MSG_AGENT_DIALOGUE            = 0x1000000C,  // CharAgentDialogue
    UI_MSG_AGENT_SPEECH_BUBBLE       = 0x10000017,  // CharSpeechBubble
    UI_MSG_CHAR_MESSAGE_158          = 0x10000158,  // CharMessage158
    UI_MSG_OPEN_VOTE_DIALOG          = 0x1000006D,  // CharVoteDialog
    UI_MSG_SKILL_TEMPLATE_RESET      = 0x10000061,  // value: seed
    UI_MSG_SKILLBAR_CHANGED          = 0x1000005E,  // value: agent
    // UI_MSG_CHAR_STAT_CHANGED 0x10000066 (CharUiMsg.h): value: stat index
    UI_MSG_EQUIP_VISIBILITY_FLAGS    = 0x1000006B,  // CharWordPair {mask, new flags}
    UI_MSG_PARTY_FORMATION_VALUE     = 0x10000035,  // value
    UI_MSG_TITLE_DATA                = 0x10000065,  // value: title index

    // ---- merchants, quotes and accumulated lists
    UI_MSG_ACCUM_INT_LIST            = 0x100000B3,  // CharAccumNotice and the records below
    UI_MSG_VENDOR_QUOTE_15           = 0x100000B6,  // CharVendorQuote15
    UI_MSG_VENDOR_QUOTE              = 0x100000B7,  // CharVendorQuote
    UI_MSG_VENDOR_QUOTE_16           = 0x100000B8,  // CharVendorQuote16
    UI_MSG_OPEN_SKILL_CAPTURE        = 0x10000052,  // CharSkillCapture
    UI_MSG_SKILL_CAPTURE_DONE        = 0x10000053,  // none
    UI_MSG_TRANSACTION_RESULT        = 0x100000B4,  // CharWordPair {kind, result}
    UI_MSG_TRANSACTION_DONE          = 0x100000B9,  // value: kind
    UI_MSG_VENDOR_ITEMS              = 0x100000BA,  // u32[3] {15, a, b}
    UI_MSG_VENDOR_PRICE              = 0x100000BB,  // CharWordPair {item, price}
    UI_MSG_UNLOCK_HERO_RESULT        = 0x100000B5,  // CharUnlockHeroResult
};

struct CharWordPair {
    u32 a, b;
};
struct CharTextValue {
    const char16_t *text;
    u32 value;
};

// ---- challenges and rewards
struct CharQuestNotice {
    u32 id;
    float x, y;  // +infinity: no marker
    u32 plane;
    u32 zero;
    u32 mission;
    u32 flags;
};
struct CharReward {
    u32 kind;  // 4
    u32 a, b, c;
};
struct CharRewardNotice {
    u32 zero;
    u32 count;
    const CharReward *rewards;
};
struct UiMsgQuestCompleteMissionNonMedal {
    enum : u32 { COMPLETION_FLAG_PRIMARY = 1, COMPLETION_FLAG_SECONDARY = 2 };
    CharRewardNotice notice;
    u32 flags;                  // flagsB & 3
    u32 completionFlagsGained;  // flagsA & 3
};
struct CharMissionReward {
    u32 kind, a, b, c;
    u32 spare[4];
};
struct CharMedalNotice {
    const char16_t *text;
    u32 count;
    const CharMissionReward *rewards;
    u32 medal;
};
struct CharQuestLogNotice {
    u32 id;
    const char16_t *text;
    u32 value;
};
struct CharFlagPoint {
    float x, y;
    u32 plane, zero;
};
struct CharCompassPing {
    u32 source, value, count;
    const CharKnot *knots;
};
struct CharCompassPath {
    int x, y;
    u32 value;
};

// ---- texts and chat
struct CharScreenLabel {
    const char16_t *text1, *text2;  // null when empty
    u32 a;
    float f;  // -1
    u32 b;
};
struct CharChatLine {
    u32 channel;
    const char16_t *text;
};
struct CharChatAgent {
    u32 channel;
    const char16_t *text, *data;
    u32 agent, zero;
};
struct CharChatNamed {
    u32 channel;
    const char16_t *text, *sender, *data;
};
struct CharChatPlayer {
    u32 channel;
    const char16_t *text;
    u32 player;
};
struct CharGadgetText {
    u32 one, agent;
    const char16_t *text;  // null when empty
};
struct UiMsgHint {
    enum : u32 { HINT_ID_BIT_CLIENT = 0x10000000 };
    u32 hintId;
    const char16_t *data;
    u32 value1, milliseconds, value2;
};
struct CharNpcService {
    u32 service;
    const char16_t *text;
    u32 agent, value;
};
struct CharAgentDialogue {
    u32 agent;
    const char16_t *name, *text;
    u32 zero, value;
};
struct CharSpeechBubble {
    u32 agent;
    const char16_t *text;
    u32 zero[2];
};
struct CharMessage158 {
    u32 a;
    const char16_t *text1;
    u32 b;
    const char16_t *text2;
    u32 c;
};
struct CharVoteDialog {
    u32 kind;
    const char16_t *text;
};

// ---- merchants: every accumulated-list notice starts with the four words of CharAccumNotice
struct CharAccumNotice {
    u32 kind, agent, word2, flag;
};
struct CharAccumText {  // 0xc4
    CharAccumNotice head;
    float one;
    u32 count;
    const u32 *values;  // the list from its second value
    const char16_t *text;
    u32 first;
};
struct CharAccumList {  // 0xc6
    CharAccumNotice head;
    u32 count;
    const u32 *values;
};
struct CharAccumWords {  // 0xc7, 0xc8, 0xcc: the words the message has
    CharAccumNotice head;
    u32 words[3];
};
struct CharAccumFloatList {  // 0xc9
    CharAccumNotice head;
    float value;
    u32 count;
    const u32 *values;
};
struct CharAccumPair {
    u32 value, flag;
};
struct CharAccumPairs {  // 0xca
    CharAccumNotice head;
    u32 count;
    const CharAccumPair *pairs;
};
struct CharVendorQuote15 {
    u32 kind, count;
    const u32 *values;
};
struct CharVendorQuote {
    u32 kind, count;
    const u32 *values0, *values1;
};
struct CharVendorQuote16 {
    u32 kind, count0;
    const u32 *values0;
    u32 count1;
    const u32 *values1;
};
struct CharSkillCapture {
    u32 count1;
    const u32 *values1;
    u32 count0;
    const u32 *values0;
};
struct CharCliHeroData;
struct CharUnlockHeroResult {
    u32 value, count;
    const CharCliHeroData *heroes;
};
