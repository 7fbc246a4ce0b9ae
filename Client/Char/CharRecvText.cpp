// Server messages on texts, chat, notices, commands, stats and titles. Chat lines use the coded
// text the chunk messages gathered, checked before anything reads it; messages that break the
// order the server keeps are dropped with the dispatch's line.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharRecvShared.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Download/Download.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextParser.h"

namespace {

// A joined text may not grow past this many units; one that would is thrown away whole.
constexpr unsigned TEXT_BUFFER_LIMIT = 64 * 1024;
// Bounds of the parameter range that ResolvePlayers has replaced with player names.
constexpr unsigned TEXT_PLAYER_FIRST = 13, TEXT_PLAYER_LAST = 15;
// Text ids that ChatPlayerLine appends to a line according to the sex of its speaker.
constexpr unsigned TEXT_SUFFIX_FEMALE = 10, TEXT_SUFFIX_MALE = 11;
constexpr u32 PREFETCH_FLAGS = 0x14;

// Appends a chunk to a text buffer, joining it to the text the buffer holds.
void TextJoin(TArray<char16_t> *buffer, const CharMsgReader &r) {
    char16_t chunk[122];
    r.String(1, chunk, 122);
    unsigned n = StrLen(chunk);
    // Count includes the terminator, so the new chunk starts on top of it. A buffer holding "abc"
    // has Count 4 and start 3; adding "de" sets Count to 6.
    unsigned start = buffer->Count() ? buffer->Count() - 1 : 0;
    // The 1 is room for the terminator. After an overflow the buffer is empty, so a further chunk
    // of the same text starts a new one instead of continuing it.
    if (start + n + 1 > TEXT_BUFFER_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: text of message 0x%x past %u units dropped", r.Id(), TEXT_BUFFER_LIMIT);
        buffer->Free();
        return;
    }
    buffer->SetCount(start + n + 1);
    // Copies n + 1 units so that the terminator comes along; the next join and the readers rely on
    // it.
    std::copy(chunk, chunk + n + 1, buffer->Ptr() + start);
}

// The pending chat text: null when empty, or when it is not valid coded text (logged, and the
// caller stops). *valid tells which.
const char16_t *PendingText(CharCliContext *c, bool *valid) {
    *valid = true;
    // A Count of 1 is a lone terminator, so this covers a buffer never filled and one filled with
    // empty chunks. *valid stays true, as an empty text is not an error here.
    if (c->chatText.Count() <= 1 || !c->chatText[0])
        return nullptr;
    // Must come before ResolvePlayers and TextConcatId, which work on the text as coded text.
    if (!TextValidateCoded(c->chatText.Ptr())) {
        LogMsg(LOG_TYPE_ERROR, "Invalid coded string received from server");
        *valid = false;
        return nullptr;
    }
    return c->chatText.Ptr();
}

// Null passes through, so a message without pending text can still be posted with a null text.
const char16_t *ResolvePlayers(const char16_t *text) {
    return text ? TextResolveParams(text, TEXT_PLAYER_FIRST, TEXT_PLAYER_LAST, CharCliPlayerGetName) : nullptr;
}

// A player of the table whose plain name is on the ignore list.
bool PlayerIgnored(CharCliContext *c, u32 player) {
    // Player 0 and indexes beyond the table have no name to test, so they count as not ignored.
    if (!player || player >= c->players.Count())
        return false;
    const char16_t *name = c->players[player].plainName;
    return name && FriendCliIsIgnored(name);
}

// Handles 0x5d and 0x60 alike up to the resolved text. 0x60 then posts the text with the player
// index, while 0x5d adds a suffix for the speaker's sex and posts a plain log line. The early
// returns are fine for the buffer because Chat frees it afterwards.
void ChatPlayerLine(CharCliContext *c, const CharMsgReader &r) {
    u32 player = r.U32(1), channel = r.U32(2);
    bool valid;
    const char16_t *text = PendingText(c, &valid);
    if (!valid || PlayerIgnored(c, player))
        return;
    text = ResolvePlayers(text);
    if (r.Id() == 0x60) {
        CharChatPlayer n = {channel, text, player};
        CharCliPost(UI_MSG_CHAT_PLAYER_MESSAGE, &n);
        return;
    }
    // A line without a player is taken as spoken by the own player, which matters only for
    // choosing the suffix.
    u32 speaker = player ? player : c->ownPlayerId;
    // With no text, no speaker or a speaker outside the table, the line is posted without a
    // suffix.
    if (text && speaker && speaker < c->players.Count()) {
        u32 sex = CharDataAppearanceGet(CHAR_APPEARANCE_SEX, c->players[speaker].data.words[3]);
        text = TextConcatId(text, sex ? TEXT_SUFFIX_FEMALE : TEXT_SUFFIX_MALE);
    }
    CharChatLine n = {channel, text};
    CharCliPost(UI_MSG_CHAT_LOG_ADD, &n);
}

// 0x5c only gathers and returns, keeping the buffer for the message that will use it. The other
// ids must leave by break, not return, so that the free at the end runs.
void Chat(CharCliContext *c, const CharMsgReader &r) {
    bool valid;
    switch (r.Id()) {
        case 0x5c:
            TextJoin(&c->chatText, r);
            return;
        case 0x5d:
        case 0x60:
            ChatPlayerLine(c, r);
            break;
        case 0x5e: {
            // An empty text is accepted here and goes out as null; only an invalid one stops the
            // message.
            const char16_t *text = PendingText(c, &valid);
            if (!valid)
                break;
            char16_t data[8];
            r.String(3, data, 8);
            CharChatAgent n = {r.U32(2), ResolvePlayers(text), data, r.U32(1), 0};
            CharCliPost(UI_MSG_CHAT_AGENT_MESSAGE, &n);
            break;
        }
        case 0x5f: {
            const char16_t *text = PendingText(c, &valid);
            // This message needs a text, so an empty one is an error as well. PendingText has
            // already logged the invalid case, and testing valid avoids logging it twice.
            if (!text) {
                if (valid)
                    LogMsg(LOG_TYPE_ERROR, "Invalid coded string received from server");
                break;
            }
            char16_t sender[32], data[6];
            r.String(2, sender, 32);
            r.String(3, data, 6);
            // The sender comes by name in the message, so the ignore list is asked directly, not
            // through the player table as PlayerIgnored does.
            if (FriendCliIsIgnored(sender))
                break;
            CharChatNamed n = {r.U32(1), ResolvePlayers(text), sender, data};
            CharCliPost(UI_MSG_CHAT_NAMED_MESSAGE, &n);
            break;
        }
    }
    // Runs for ignored and invalid lines too; otherwise their text would be joined to the front of
    // the next line.
    c->chatText.Free();
}

// 0x7f gathers chunks in npcText, separate from the chat buffer, and 0x80 consumes them.
void Npc(CharCliContext *c, const CharMsgReader &r) {
    if (r.Id() == 0x7f) {
        TextJoin(&c->npcText, r);
        return;
    }
    AgentId agent = r.U32(1);
    // Done before the text is checked, so the character turns to the agent even if the text is
    // then refused.
    if (c->playerControlledChar)
        c->playerControlledChar->FaceAgent(agent);
    bool empty = c->npcText.Count() <= 1 || !c->npcText[0];
    if (!empty && !CharRecvCodedTexts(r, {c->npcText.Ptr()})) {
        // The refused text has to go as well, or the next 0x7f would append to it.
        c->npcText.Free();
        return;
    }
    // The notice points into npcText, so the buffer is freed only after the post. An empty text is
    // sent as null and the notice still goes out.
    CharGadgetText n = {1, agent, empty ? nullptr : c->npcText.Ptr()};
    CharCliPost(UI_MSG_GADGET_TEXT, &n);
    c->npcText.Free();
}

void AccountName(CharCliContext *c, const CharMsgReader &r) {
    CharCliAccountName *record = c->acctNameData;
    // 0x30 needs the record to be missing, 0x31 and 0x32 need it to exist. For 0x30 with no record
    // both sides are true and the message passes; for 0x31 with no record they differ and it is
    // dropped.
    if ((r.Id() == 0x30) != !record) {
        WorldDrop(r.Id(), record ? "account name data already set" : "account name data not set");
        return;
    }
    char16_t name[32];
    switch (r.Id()) {
        case 0x30:
            // 0x30 creates the record and falls through to set name and values; 0x31 sets the name
            // alone and 0x32 the values alone. The braces zero the record, so the FREE below meets
            // a null name the first time.
            record = c->acctNameData = new CharCliAccountName{};
            [[fallthrough]];
        case 0x31:
            r.String(1, name, 32);
            FREE(record->name);
            record->name = StrDup(name);
            if (r.Id() == 0x31)
                break;
            [[fallthrough]];
        case 0x32:
            // In 0x30 the name takes field 1 and the six values start at field 2; 0x32 has no
            // name, so they start at field 1.
            for (unsigned i = 0; i < 6; ++i)
                record->values[i] = r.U32((r.Id() == 0x30 ? 2 : 1) + i);
            break;
    }
    // Indexed by id minus 0x30, so the order must follow 0x30, 0x31, 0x32.
    const u32 msgs[] = {UI_MSG_ACCT_NAME_DATA_INIT, UI_MSG_ACCT_NAME_DATA_NAME, UI_MSG_ACCT_NAME_DATA_VALUES};
    CharCliPost(msgs[r.Id() - 0x30], record);
}

// Texts and commands that go to the user interface as they come.
void Notices(const CharMsgReader &r) {
    char16_t text1[128], text2[128];
    switch (r.Id()) {
        case 0x33:
            r.String(1, text1, 64);
            if (CharRecvCodedTexts(r, {text1}))
                CharCliPost(UI_MSG_ANNOUNCEMENT, text1);
            return;
        case 0x3c: {
            r.String(1, text1, 8);
            r.String(2, text2, 128);
            if (!CharRecvCodedTexts(r, {text1, text2}))
                return;
            // Empty texts go out as null, which CharRecvCodedTexts also lets pass as no text.
            CharScreenLabel n = {*text1 ? text1 : nullptr, *text2 ? text2 : nullptr, r.U32(3), -1.0f, r.U32(4)};
            CharCliPost(UI_MSG_SCREEN_LABEL, &n);
            return;
        }
        case 0x79: {
            u32 hintId = r.U32(1);
            // Ids with this bit belong to hints the client makes itself, so the server may not use
            // one.
            if (hintId & UiMsgHint::HINT_ID_BIT_CLIENT) {
                WorldDrop(r.Id(), "hint id of the client");
                return;
            }
            r.String(2, text1, 8);
            // Seconds past about 49 days would wrap the milliseconds: they saturate.
            u64 ms = std::min<u64>((u64)r.U32(3) * 1000 + 500, 0xFFFFFFFFu);
            // ms fits 32 bits by now: 3 seconds give 3500, while 4294967 seconds would give
            // 4294967500 and are held at 4294967295.
            UiMsgHint n = {hintId, text1, r.U32(4), (u32)ms, r.U32(5)};
            CharCliPost(UI_MSG_HINT, &n);
            return;
        }
        case 0x7a: {
            u32 hintId = r.U32(1);
            CharCliPost(UI_MSG_HINT_REMOVE, &hintId);
            return;
        }
        case 0x7d: {
            r.String(2, text1, 128);
            if (!CharRecvCodedTexts(r, {text1}))
                return;
            CharNpcService n = {r.U32(1), text1, r.U32(3), r.U32(4)};
            CharCliPost(UI_MSG_NPC_SERVICE, &n);
            return;
        }
        case 0x81: {
            // The last word only says whether SkillInventoryGetCopies gives a nonzero result for
            // the skill in field 2; the number of copies is not passed on.
            const u32 n[3] = {r.U32(1), r.U32(2), SkillInventoryGetCopies(r.U32(2)) ? 1u : 0u};
            CharCliPost(UI_MSG_OPEN_SKILL_PLACE, n);
            return;
        }
        case 0x82: {
            u32 value = r.U32(1), flags = r.U32(3);
            // Field 2 selects the window. Kinds 3 to 5 ignore the value and flags, and an unknown
            // kind is passed over without a drop line.
            switch (r.U32(2)) {
                case 0: {
                    // The second flag is passed unshifted: flags 3 gives 1 and 2, so a receiver
                    // must test the last word for nonzero, not for 1.
                    const u32 n[3] = {value, flags & 1, flags & 2};
                    CharCliPost(UI_MSG_OPEN_ACCOUNT_STORAGE, n);
                    return;
                }
                case 1:
                    CharCliPost(UI_MSG_OPEN_AUTO_TOURNAMENT, &value);
                    return;
                case 2: {
                    CharWordPair n = {value, flags};
                    CharCliPost(UI_MSG_OPEN_FEAT_BOARD, &n);
                    return;
                }
                case 3:
                    CharCliPost(UI_MSG_OPEN_HAIRSTYLE, nullptr);
                    return;
                case 4:
                    CharCliPost(UI_MSG_OPEN_MERCENARY_ROSTER, nullptr);
                    return;
                case 5:
                    CharCliPost(UI_MSG_EXTERNAL_PAGE_WAIT_REQUEST, nullptr);
                    return;
            }
            return;
        }
        case 0x9d: {
            r.String(2, text1, 32);
            r.String(4, text2, 122);
            if (!CharRecvCodedTexts(r, {text1, text2}))
                return;
            CharAgentDialogue n = {r.U32(1), text1, text2, 0, r.U32(3)};
            CharCliPost(UI_MSG_AGENT_DIALOGUE, &n);
            return;
        }
        case 0xa4: {
            r.String(2, text1, 122);
            if (!CharRecvCodedTexts(r, {text1}))
                return;
            CharSpeechBubble n = {r.U32(1), text1, {}};
            CharCliPost(UI_MSG_AGENT_SPEECH_BUBBLE, &n);
            return;
        }
        case 0xbf: {
            r.String(4, text1, 128);
            r.String(5, text2, 128);
            if (!CharRecvCodedTexts(r, {text1, text2}))
                return;
            // The notice mixes the fields: number 1, text 4, number 2, text 5, number 3.
            CharMessage158 n = {r.U32(1), text1, r.U32(2), text2, r.U32(3)};
            CharCliPost(UI_MSG_CHAR_MESSAGE_158, &n);
            return;
        }
        case 0xfc: {
            r.String(1, text1, 32);
            if (!CharRecvCodedTexts(r, {text1}))
                return;
            CharVoteDialog n = {r.U32(2), text1};
            CharCliPost(UI_MSG_OPEN_VOTE_DIALOG, &n);
            return;
        }
    }
}

void Prefetch(CharCliContext *c, const CharMsgReader &r) {
    u32 file = r.U32(1);
    unsigned at;
    if (!file) {
        WorldDrop(r.Id(), "file id 0");
        return;
    }
    // A file already in the list was requested before and is skipped. The search also gives at,
    // the place that keeps the list sorted for the next search.
    if (c->prefetch.BinarySearch(file, &at) || !CharRecvListRoom(r, c->prefetch.Count(), 1))
        return;
    c->prefetch.Insert(file, at);
    DownloadRequest(1, &file, PREFETCH_FLAGS);
}

// The preferences are written before either notice is posted, so a receiver that reads them finds
// the new seed, the count and the flags. The loop relies on the five flag ids being consecutive.
void SealedDeck(const CharMsgReader &r) {
    u32 agent = r.U32(1), seed = r.U32(2);
    PrefSetValue(PREF_VALUE_SEALED_SEED, seed);
    PrefSetValue(PREF_VALUE_SEALED_COUNT, 20);
    for (unsigned flag = PREF_FLAG_SEALED_C0; flag <= PREF_FLAG_SEALED_C4; ++flag)
        PrefSetFlag(flag, 1);
    CharCliPost(UI_MSG_SKILL_TEMPLATE_RESET, &seed);
    CharCliPost(UI_MSG_SKILLBAR_CHANGED, &agent);
}

void Stats(CharCliContext *c, const CharMsgReader &r) {
    switch (r.Id()) {
        case 0xe8:
            // A stat's first value is taken silently; later changes are announced in stat order.
            for (u32 i = 0; i < CHAR_STATS; ++i) {
                u32 v = r.U32(1 + i);
                CharCliStat &stat = c->stat[i];
                // An announced value of 0 counts as no value yet. A stat going 0, 5, 7 is
                // announced only for the step to 7, and a step from 0 back up is silent again.
                bool announce = stat.announced && stat.announced != v;
                // Stored before the post, so a receiver reads the new value of stat i. Stats after
                // i in the same message still hold their old values at that moment.
                stat.pending = stat.announced = v;
                if (announce)
                    CharCliPost(UI_MSG_CHAR_STAT_CHANGED, &i);
            }
            return;
        case 0xe9: case 0xea: case 0xeb: case 0xec: {
            // The index runs from 0 to 3 and also picks the notice, so the four
            // UI_MSG_FACTION_VALUE ids must be consecutive and in the same order.
            unsigned i = r.Id() - 0xe9;
            c->factionValues[i] = r.U32(1);
            CharCliPost(UI_MSG_FACTION_VALUE_0 + i, nullptr);
            return;
        }
        case 0xee: {
            u32 bits = r.U32(1), mask = r.U32(2);
            // Positions outside mask keep their old state, those inside are taken from bits: old
            // 6, mask 3 and bits 1 give 5.
            c->visibilityFlags = bits | (c->visibilityFlags & ~mask);
            CharWordPair n = {mask, c->visibilityFlags};
            CharCliPost(UI_MSG_EQUIP_VISIBILITY_FLAGS, &n);
            return;
        }
        case 0x6f: {
            c->partyFormation = r.U32(1);
            CharCliPost(UI_MSG_PARTY_FORMATION_VALUE, &c->partyFormation);
            return;
        }
    }
}

// Gives the entry at index, growing the table to reach it. Skipped entries are zeroed because
// their text pointers are later freed or tested for null. The pointer is good only until the table
// grows again.
template <class T>
T *GrowZeroed(TArray<T> *table, unsigned index) {
    if (index >= table->Count()) {
        unsigned old = table->Count();
        table->SetCount(index + 1);
        table->Zero(old, index + 1 - old);
    }
    return table->Ptr(index);
}

void Titles(CharCliContext *c, const CharMsgReader &r) {
    char16_t name[8];
    u32 index = r.U32(1);
    switch (r.Id()) {
        // Tiers are stored silently; only the two title messages break out of the switch and reach
        // the notice at the end.
        case 0xf2: {
            CharCliTitleTier *tier = GrowZeroed(&c->titleTiers, index);
            tier->flags = r.U32(2);
            tier->value = r.U32(3);
            r.String(4, name, 8);
            CharRecvTextReplace(&tier->name, name);
            return;
        }
        case 0xf5: {
            CharCliTitle *title = GrowZeroed(&c->titles, index);
            title->id = r.U32(2);
            title->current = r.U32(3);
            // Six values from fields 4 to 9, followed by the two texts in fields 10 and 11.
            for (unsigned i = 0; i < 6; ++i)
                title->track[i] = r.U32(4 + i);
            r.String(10, name, 8);
            CharRecvTextReplace(&title->name, name);
            r.String(11, name, 8);
            CharRecvTextReplace(&title->text, name);
            break;
        }
        case 0xf4:
            // A title counts as known once 0xf5 has stored a text for it. An index past the table,
            // a gap, or a title whose text was empty is ignored, and no notice is posted.
            if (index >= c->titles.Count() || !c->titles[index].text)
                return;
            c->titles[index].current = r.U32(2);
            break;
    }
    CharCliPost(UI_MSG_TITLE_DATA, &index);
}

}  // namespace

// Routes by id as CharCliRecvMissionMsg does: true even when the handler dropped the message,
// false only for ids outside this group. Chat and npc chunks are routed to the same handler as the
// messages that consume them.
bool CharCliRecvTextMsg(const CharMsgReader &r) {
    CharCliContext *c = CharCliGetContext();
    switch (r.Id()) {
        case 0x30: case 0x31: case 0x32:
            AccountName(c, r);
            return true;
        case 0x5c: case 0x5d: case 0x5e: case 0x5f: case 0x60:
            Chat(c, r);
            return true;
        case 0x7f: case 0x80:
            Npc(c, r);
            return true;
        case 0x33: case 0x3c: case 0x79: case 0x7a: case 0x7d: case 0x81: case 0x82: case 0x9d: case 0xa4:
        case 0xbf: case 0xfc:
            Notices(r);
            return true;
        case 0x69:
            Prefetch(c, r);
            return true;
        case 0xde:
            SealedDeck(r);
            return true;
        case 0xe8: case 0xe9: case 0xea: case 0xeb: case 0xec: case 0xee: case 0x6f:
            Stats(c, r);
            return true;
        case 0xf2: case 0xf5: case 0xf4:
            Titles(c, r);
            return true;
    }
    return false;
}
