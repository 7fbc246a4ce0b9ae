// The chat log: the last 512 chat lines, the authentication server's chat notices turned into
// chat lines, whispers (held until the interface is ready for them) and their recent senders.
#include <algorithm>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "Base/Event/EvtApi.h"
#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatEdit.h"
#include "Client/Chat/ChatInt.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Party/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Trade/TradeCli.h"
#include "Client/World/World.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"

namespace {

// ChatLogAddText accepts a line on this channel but stores nothing, so it uses up none of the 512
// slots.
constexpr u32 kLoggedNever = 7;
constexpr u32 kNoticeChannel = 10;
constexpr u32 kWhisperChannel = 14;
// Three minutes. A sender silent for that long is forgotten, and the next whisper from that name
// plays the sound again.
constexpr u32 kSenderKeepMs = 180000;
constexpr u32 kWhisperSound = 152357;
constexpr unsigned kPrefWhisperFriendsOnly = 85;
// Notice 46's texts: 256 units each after the code and the number.
constexpr unsigned kServerTextUnits = 256;

struct ChatLine {
    u32 channel;
    u64 time;
    std::u16string text;
};

struct RecentSender {
    std::u16string name;
    u32 lastTime;
};

// The senders map points into senderList, so a name must enter and leave both together. The list
// stays sorted by lastTime because a sender heard again moves to the back.
struct ChatLog {
    // The slot the next line goes into. Once the ring is full, this is also the slot of the oldest
    // line.
    u32 head = 0;
    // FALSE in a new log, so whispers queue in s_held until ChatLogReleaseWhispers.
    BOOL released = FALSE;
    std::unique_ptr<ChatLine> lines[CHAT_LOG_LINES];
    std::list<RecentSender> senderList;  // oldest first
    std::unordered_map<std::u16string, std::list<RecentSender>::iterator> senders;
};

struct HeldWhisper {
    u32 value;
    char16_t sender[CHAT_SENDER_UNITS];
    std::u16string text;
};

std::unique_ptr<ChatLog> s_log;
std::deque<HeldWhisper> s_held;

BOOL IsPartyMemberByName(const char16_t *name) {
    const u32 player = CharCliPlayerFindByPlainName(name);
    return player && PartyCliFindPlayer(0, player, nullptr);
}

const ChatWhisperLookups s_clientLookups = {IsPartyMemberByName, FriendCliGetRelation, TradeCliIsPartnerName};
ChatWhisperLookups s_lookups = s_clientLookups;

struct ChannelPref {
    u32 channel;
    u32 pref;
};
// Channel first, then the preference flag that hides it. Channels 1 and 11 share flag 9; a channel
// without an entry here, such as 10 or 14, cannot be hidden.
constexpr ChannelPref kChannelPrefs[] = {{0, 4}, {1, 9}, {11, 9}, {3, 8}, {6, 6}, {9, 7}, {12, 10}};

// Copies at most units - 1 units of a field that may lack its terminator.
std::u16string FieldText(const u8 *data, unsigned units) {
    // The string keeps a terminator of its own behind the last unit, so StrLen stops there even
    // when the field fills all its units without one.
    std::u16string out(units, u'\0');
    memcpy(out.data(), data, units * sizeof(char16_t));
    out.resize(StrLen(out.c_str()));
    return out;
}

// Without the preference everyone passes. With it, party members pass first, then relations 1 and
// 3; relation 4 passes only while the sender is also the trade partner, and 0 (not in the table)
// fails.
BOOL SenderMayWhisper(const char16_t *sender) {
    if (!PrefGetFlag(kPrefWhisperFriendsOnly))
        return TRUE;
    if (s_lookups.isPartyMember(sender))
        return TRUE;
    const u32 relation = s_lookups.friendRelation(sender);
    return relation == 1 || relation == 3 || (relation == 4 && s_lookups.isTradePartner(sender));
}

// Needs s_log: OnWhisper checks it first and ChatLogReleaseWhispers asserts it. The right to
// whisper is decided here and not on arrival, so a held whisper is judged by the preferences and
// relations at its release.
void ProcessWhisper(const HeldWhisper &w) {
    if (!SenderMayWhisper(w.sender))
        return;
    const u32 now = TimeGetMs();
    ChatLog &log = *s_log;
    // The oldest sender is in front, so the loop may stop at the first one still fresh. The signed
    // difference survives the wrap of the millisecond clock: last heard at 0xFFFFFFF0 and now
    // 0x2BF10 gives 0x2BF20, which is 180000, and the sender expires.
    while (!log.senderList.empty() && (i32)(now - log.senderList.front().lastTime) >= (i32)kSenderKeepMs) {
        // The map entry goes first, as its key is read from the list node that pop_front destroys.
        log.senders.erase(log.senderList.front().name);
        log.senderList.pop_front();
    }
    auto found = log.senders.find(w.sender);
    if (found == log.senders.end()) {
        char16_t sound[3];
        FileMakeArchivePath(kWhisperSound, sound);
        SndPlay(sound, 0x40);
        log.senderList.push_back({w.sender, now});
        log.senders[w.sender] = std::prev(log.senderList.end());
    } else {
        found->second->lastTime = now;
        // Splicing moves the node without copying it, so the iterator kept in the map stays valid.
        log.senderList.splice(log.senderList.end(), log.senderList, found->second);
    }
    ChatEditAddReplyName(w.sender);
    CommCliPostText(kWhisperChannel, TextEncode(1645, TEXT_PARAM_LITERAL_1, w.sender, TEXT_PARAM_CODED_1,
                                                w.text.c_str(), 0));
}

// The layout is fixed: 4 bytes of value, CHAT_SENDER_UNITS units of name, then text up to the end
// of the message. At least one unit of text must be there.
void OnWhisper(const u8 *data, u32 bytes) {
    constexpr unsigned kTextAt = 4 + 2 * CHAT_SENDER_UNITS;
    if (bytes < kTextAt + 2) {
        LogMsg(LOG_TYPE_ERROR, "Chat: whisper notice of %u bytes is too short", bytes);
        return;
    }
    HeldWhisper w;
    memcpy(&w.value, data, 4);
    memcpy(w.sender, data + 4, sizeof(w.sender));
    // The name may fill its whole field, so the last unit is forced to be the terminator.
    w.sender[CHAT_SENDER_UNITS - 1] = 0;
    w.text = FieldText(data + kTextAt, (bytes - kTextAt) / 2);
    // The filter gets a copy of the name, so nothing it changes reaches w.sender, which the
    // lookups, the reply names and the chat line use. The text is filtered in place.
    char16_t sender[CHAT_SENDER_UNITS];
    memcpy(sender, w.sender, sizeof(sender));
    const unsigned level = PrefGetChatFilterLevel();
    if (ChatFilterText(sender, level) || !sender[0] || ChatFilterText(w.text.data(), level) || !w.text[0])
        return;
    // The filter may have ended the text early inside the buffer; the string's length has to
    // follow.
    w.text.resize(StrLen(w.text.c_str()));
    // Filtered first: censoring may touch the coded words, which must still be valid after.
    if (!TextValidateCoded(w.text.c_str())) {
        LogMsg(LOG_TYPE_ERROR, "Invalid coded string received from server");
        return;
    }
    if (s_log && s_log->released) {
        ProcessWhisper(w);
        return;
    }
    if (s_held.size() >= CHAT_HELD_WHISPERS_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Chat: %u whispers held, the oldest is dropped", CHAT_HELD_WHISPERS_MAX);
        s_held.pop_front();
    }
    s_held.push_back(std::move(w));
}

void OnServerText(const u8 *data, u32 bytes) {
    constexpr unsigned kNameAt = 8;
    constexpr unsigned kTextAt = kNameAt + 2 * kServerTextUnits;
    if (bytes < 8) {
        LogMsg(LOG_TYPE_ERROR, "Chat: server text notice of %u bytes is too short", bytes);
        return;
    }
    u32 code, number;
    memcpy(&code, data, 4);
    memcpy(&number, data + 4, 4);
    const u32 textId = CommCliChannelGetText(code);
    if (!textId)
        return;
    // A field the message does not reach is empty, and a cut one gives what is there. With 600
    // bytes the name has its full 256 units and the coded text, which starts at 520, has (600 -
    // 520) / 2 = 40.
    auto field = [&](unsigned at) {
        return bytes > at ? FieldText(data + at, std::min((bytes - at) / 2, kServerTextUnits)) : std::u16string();
    };
    const std::u16string name = field(kNameAt), coded = field(kTextAt);
    if (!coded.empty() && !TextValidateCoded(coded.c_str())) {
        LogMsg(LOG_TYPE_ERROR, "Invalid coded string received from server");
        return;
    }
    // Code 123 starts a login and posts no line. It gets this far only if the code has a text and
    // any coded text is valid.
    if (code == 123) {
        VcLogin(nullptr, nullptr, nullptr);
        return;
    }
    // Code 118 posts two lines: this one, then the code's own text below.
    if (code == 118)
        CommCliPostText(kNoticeChannel, TextEncode(1917, TEXT_PARAM_LITERAL_1, name.c_str(), 0));
    if (code == 118 || code == 2)
        ChatEditAddReplyName(name.c_str());
    if (code == 231) {
        const u32 notice[3] = {0, 0, 1};
        WorldUiPost(UI_MSG_ACCOUNT_ITEM_NOTICE, notice);
    }
    // An empty coded text is no parameter at all.
    if (coded.empty())
        CommCliPostText(kNoticeChannel,
                        TextEncode(textId, TEXT_PARAM_NUM_1, number, TEXT_PARAM_LITERAL_1, name.c_str(), 0));
    else
        CommCliPostText(kNoticeChannel, TextEncode(textId, TEXT_PARAM_NUM_1, number, TEXT_PARAM_LITERAL_1,
                                                   name.c_str(), TEXT_PARAM_CODED_1, coded.c_str(), 0));
}

// The network layer names the entry of the account's message list by its 16-byte id.
void OnMessageAdded(const u8 *data, u32 bytes) {
    if (bytes < 16)
        return;
    VcMessageEntry entry;
    if (VcGetMessageEntry(data, &entry))
        CommCliPostText(kNoticeChannel, TextEncode(1891, TEXT_PARAM_LITERAL_1, entry.name, 0));
}

void OnEvent(const EventHdr *, const void *payload) {
    EventMessage msg;
    const void *data = EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages carry their procedure).
    if (!msg.proc)
        ChatOnClientMessage(msg.msgId, data, msg.bytes);
}

}  // namespace

void ChatOnClientMessage(u32 msgId, const void *payload, u32 bytes) {
    if (msgId < 45 || msgId > 50)
        return;
    const u8 *data = (const u8 *)payload;
    // Stays 0 when the message is shorter than 4 bytes, and the cases below then treat it like a
    // code of 0 that was sent.
    u32 code = 0;
    if (bytes >= 4)
        memcpy(&code, data, 4);
    switch (msgId) {
        case 45:
            OnWhisper(data, bytes);
            break;
        case 46:
            OnServerText(data, bytes);
            break;
        case 47:
            if (code)
                CommCliPostText(13, TextEncodeId(1925));
            break;
        case 48:
            OnMessageAdded(data, bytes);
            break;
        case 49: {
            // Code 0 has the fixed text 1890; a code without a text posts nothing.
            const u32 textId = code ? CommCliChannelGetText(code) : 1890;
            if (!textId)
                break;
            const std::u16string text = bytes > 4 ? FieldText(data + 4, (bytes - 4) / 2) : u"";
            CommCliPostText(kNoticeChannel, TextEncode(textId, TEXT_PARAM_LITERAL_1, text.c_str(), 0));
            break;
        }
        case 50:
            CommCliPostText(kNoticeChannel, TextEncode(1892, TEXT_PARAM_NUM_1, code, 0));
            // From 30 upward a second line follows the one with the number.
            if (code >= 30)
                CommCliPostText(kNoticeChannel, TextEncodeId(1926));
            break;
    }
}

void ChatInit() {
    // The handler goes with the log: a second init must not hear each notice twice.
    if (!s_log) {
        s_log = std::make_unique<ChatLog>();
        EventRegisterHandler(EVENT_MESSAGE, OnEvent, 0);
    }
    ChatEditClear();
}

// The handler is removed along with the log, which lets the next ChatInit register it again. Held
// whispers are dropped unprocessed.
void ChatClear() {
    if (s_log) {
        s_held.clear();
        EventUnregisterHandler(EVENT_MESSAGE, OnEvent);
        s_log.reset();
    }
    ChatEditClear();
}

BOOL ChatLogAddText(const char16_t *text, unsigned channel) {
    ASSERT(text);
    if (!s_log)
        return 0;
    if (channel == kLoggedNever)
        return 1;
    ChatLog &log = *s_log;
    // Replacing the slot frees the line that was there, 512 lines back, and with it any text
    // pointer ChatLogEnum returned for it.
    log.lines[log.head].reset(new ChatLine{channel, TimeGetFileTime(), text});
    log.head = (log.head + 1) % CHAT_LOG_LINES;
    return 1;
}

// Walks from the oldest line to the newest. Start with *position at 0 and pass it back unchanged;
// null means the end, with *channel at COMM_TYPES. The text belongs to the log and lasts until its
// slot is reused or ChatClear runs.
const char16_t *ChatLogEnum(unsigned *position, unsigned *channel, u64 *time) {
    ASSERT(position);
    ASSERT(channel);
    ASSERT(time);
    *channel = COMM_TYPES;
    *time = 0;
    if (!s_log)
        return nullptr;
    for (; *position < CHAT_LOG_LINES; ++*position) {
        // Until the ring has filled, the slots from head on are empty and skipped. After three
        // lines head is 3, positions 0 to 508 find nothing, and 509 gives slot 0, the first line.
        const ChatLine *line = s_log->lines[(s_log->head + *position) % CHAT_LOG_LINES].get();
        if (line) {
            // Moved on before returning, so that the next call does not give the same line again.
            ++*position;
            *channel = line->channel;
            *time = line->time;
            return line->text.c_str();
        }
    }
    return nullptr;
}

unsigned ChatGetChannelPrefId(unsigned channel) {
    const unsigned commType = channel;
    ASSERT(commType < COMM_TYPES);
    for (const ChannelPref &p : kChannelPrefs)
        if (p.channel == channel)
            return p.pref;
    // PREF_FLAGS stands for no preference; ChatIsChannelHidden tests for it before reading a flag.
    return PREF_FLAGS;
}

BOOL ChatIsChannelHidden(unsigned channel) {
    const unsigned pref = ChatGetChannelPrefId(channel);
    return pref != PREF_FLAGS && PrefGetFlag(pref);
}

// Refuses just the number that ChatLogAddText leaves out of the log.
BOOL ChatIsLanguageValid(u32 value) {
    return value != kLoggedNever;
}

// Affects whispers that arrive from now on; those already posted stay in the chat.
void ChatLogHoldWhispers() {
    if (s_log)
        s_log->released = FALSE;
}

void ChatLogReleaseWhispers() {
    ASSERT(s_log);
    s_log->released = TRUE;
    // Taken first: a whisper processed here must not find the queue it came from.
    std::deque<HeldWhisper> held;
    held.swap(s_held);
    for (const HeldWhisper &w : held)
        ProcessWhisper(w);
}

static bool IsNameSpace(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

// Copies word by word and stops before a word that begins with a round or square bracket: "Ann Lee
// [Tag]" gives "Ann Lee". A bracket inside a word does not stop it. At most units - 1 units are
// written before the terminator, so units must not be 0.
void ChatCopyName(char16_t *dst, const char16_t *src, unsigned units) {
    const unsigned destCharCount = units;
    ASSERT(destCharCount);
    unsigned n = 0;
    const char16_t *p = src;
    while (*p && n < units - 1) {
        const char16_t *space = p;
        while (IsNameSpace(*p))
            ++p;
        if (!*p || *p == u'(' || *p == u'[')
            break;
        const char16_t *end = p;
        while (*end && !IsNameSpace(*end))
            ++end;
        // The white space before a word is copied with it, once the word is known to belong to the
        // name.
        for (const char16_t *q = space; q < end && n < units - 1; ++q)
            dst[n++] = *q;
        p = end;
    }
    // A name cut short ends in its last word, never in the white space before the next one.
    while (n && IsNameSpace(dst[n - 1]))
        --n;
    dst[n] = 0;
}

void ChatSetWhisperLookupsForTest(const ChatWhisperLookups *lookups) {
    s_lookups = lookups ? *lookups : s_clientLookups;
}

unsigned ChatGetHeldWhisperCountForTest() {
    return (unsigned)s_held.size();
}
