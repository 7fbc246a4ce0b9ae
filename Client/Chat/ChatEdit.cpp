/*
 * Keeps the edit line's state in one process-wide object: sent lines with a recall cursor, reply
 * names, two saved fragments and a packed set of completion names. Recall works through a cursor
 * that is placed lazily from an anchor, which adding a line updates and a reset leaves alone. The
 * name set is rebuilt from scratch out of reply names, party, online friends and guild members,
 * and is posted to the UI only when its contents differ. Rebuilds are started by enabling,
 * clearing, a new reply name or a list-change message, and do nothing while names are disabled.
 */
#include "Client/Chat/ChatEdit.h"

#include <string.h>

#include <deque>
#include <string>

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Chat/Chat.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildMembers.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// The client messages of friend and guild list changes.
constexpr u32 kFriendListChanged = 38;
constexpr u32 kFriendStatusChanged = 44;
// The coded text a completion name is carried in.
constexpr unsigned kNameTextId = 8;

struct Fragment {
    TArray<char16_t> text;  // terminated once set; empty (no terminator) after a clear
    u32 hadFocus = 0;
};

struct ChatEditState {
    bool namesEnabled = false;
    // Oldest first. The cursor sits between lines: after cursor lines, or nowhere when unlinked;
    // anchor is the line an unlinked cursor is placed after (none: at the end).
    std::deque<std::u16string> history;
    bool cursorLinked = false;
    // Counts lines rather than naming one: with cursor 2 the line last given is history[1], and
    // history[2] is the next newer.
    size_t cursor = 0;
    long anchor = -1;
    std::deque<std::u16string> replyNames;  // most recent first
    Fragment message, whisperName;
    // The set as last broadcast; a rebuild is compared with it.
    ChatNameSet nameSet;
};

// Made once and never destroyed: nothing runs on it at exit.
ChatEditState &State() {
    static ChatEditState *s_state = new ChatEditState;
    return *s_state;
}

void OnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages carry their procedure).
    if (!msg.proc && (msg.msgId == kFriendListChanged || msg.msgId == kFriendStatusChanged))
        ChatEditRefreshNames();
}

// The list changes matter only while the set is kept; without an event context (tools, tests)
// nobody posts them.
void Listen(bool on) {
    if (!EventContextGetActive())
        return;
    // Removing the handler first keeps a single registration when names are enabled twice in a
    // row.
    EventUnregisterHandler(EVENT_MESSAGE, OnMessage);
    if (on)
        EventRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
}

void EmptyFragment(Fragment *f) {
    f->text.SetCountFewer(0);
    f->hadFocus = 0;
}

void SetFragment(Fragment *f, const char16_t *text, u32 hadFocus) {
    f->text.Assign(text, StrLen(text) + 1);
    f->hadFocus = hadFocus;
}

// A cleared fragment holds no units at all, not even a terminator, so the caller is given a lone
// zero unit instead.
void GetFragment(const Fragment &f, TArray<char16_t> *text, u32 *hadFocus) {
    if (f.text.Count())
        text->Assign(f.text.Ptr(), f.text.Count());
    else
        text->Assign(u"", 1);
    *hadFocus = f.hadFocus;
}

// The terminator is stored with each text, because it is what separates the names in the packed
// set.
void AppendName(TArray<char16_t> *set, const char16_t *name) {
    const char16_t *coded = TextEncode(kNameTextId, TEXT_PARAM_LITERAL_1, name, 0);
    set->AddN(coded, StrLen(coded) + 1);
}

// Places an unlinked cursor after the anchor; the placement is the first step.
bool PlaceCursor(ChatEditState &s) {
    if (s.cursorLinked)
        return false;
    s.cursorLinked = true;
    // With three lines and anchor 1 the cursor becomes 2, so the older step gives history[1] and
    // the newer step history[2]. Without an anchor it becomes 3, behind the newest line.
    s.cursor = s.anchor >= 0 ? (size_t)s.anchor + 1 : s.history.size();
    return true;
}

}  // namespace

void ChatEditClear() {
    ChatEditState &s = State();
    s.replyNames.clear();
    s.cursorLinked = false;
    s.cursor = 0;
    s.history.clear();
    s.anchor = -1;
    EmptyFragment(&s.message);
    EmptyFragment(&s.whisperName);
    // Runs after the reply names are emptied, so a rebuilt set draws only on party, friends and
    // guild.
    ChatEditRefreshNames();
    Listen(false);
}

void ChatEditEnableNames() {
    // Must be set before the refresh below, which returns at once while names are disabled.
    State().namesEnabled = true;
    Listen(true);
    ChatEditRefreshNames();
}

void ChatEditDisableNames() {
    State().namesEnabled = false;
    Listen(false);
}

void ChatEditAddHistory(const char16_t *text) {
    const unsigned length = text ? StrLen(text) : 0;
    ASSERT(length);
    ChatEditState &s = State();
    // The recalled line was sent unchanged, so only the anchor moves to it. After recalling and
    // resending B from A, B, C and then a reset, the older step gives B again and the newer step
    // gives C, which lets a run of lines be replayed in order.
    if (s.cursorLinked && s.cursor > 0 && s.history[s.cursor - 1] == text) {
        s.anchor = (long)s.cursor - 1;
        return;
    }
    s.history.emplace_back(text);
    // Dropping the oldest line shifts every index down by one, so the cursor shifts too and keeps
    // following the same line.
    if (s.history.size() > CHAT_EDIT_HISTORY_MAX) {
        s.history.pop_front();
        if (s.cursor > 0)
            --s.cursor;
    }
    // Set after the drop, so that it is the new line's final index.
    s.anchor = (long)s.history.size() - 1;
}

const char16_t *ChatEditHistoryOlder() {
    ChatEditState &s = State();
    if (s.history.empty())
        return nullptr;
    // The step that places the cursor does not move it as well, otherwise the first call would
    // skip the anchored line. At cursor 1 there is nothing older, and the oldest line is repeated.
    if (!PlaceCursor(s) && s.cursor >= 2)
        --s.cursor;
    if (!s.cursor)  // only when the line it followed was dropped as the oldest
        s.cursor = 1;
    return s.history[s.cursor - 1].c_str();
}

const char16_t *ChatEditHistoryNewer() {
    ChatEditState &s = State();
    PlaceCursor(s);
    if (s.cursor >= s.history.size())
        return nullptr;
    // The line is read before the cursor moves past it, so a following older step goes back to the
    // line before this one.
    return s.history[s.cursor++].c_str();
}

// Only unlinks the cursor; the anchor stays and decides where the next recall starts.
void ChatEditHistoryReset() {
    State().cursorLinked = false;
}

void ChatEditAddReplyName(const char16_t *name) {
    ChatEditState &s = State();
    if (!s.namesEnabled || !name)
        return;
    for (auto it = s.replyNames.begin(); it != s.replyNames.end(); ++it)
        if (!StrCmp(it->c_str(), name, CHAT_EDIT_NAME_UNITS)) {
            // The string is moved out first because erase destroys its element. The stored text
            // goes to the front, not the new argument, and the return leaves the loop before the
            // invalidated iterator is used again.
            std::u16string held = std::move(*it);
            s.replyNames.erase(it);
            s.replyNames.push_front(std::move(held));
            return;
        }
    if (s.replyNames.size() >= CHAT_EDIT_REPLY_NAMES_MAX)
        s.replyNames.pop_back();
    s.replyNames.emplace_front(name);
    ChatEditRefreshNames();
}

const char16_t *ChatEditGetLastReplyName() {
    ChatEditState &s = State();
    return s.replyNames.empty() ? nullptr : s.replyNames.front().c_str();
}

void ChatEditGetFragmentMessage(TArray<char16_t> *text, u32 *hadFocus) {
    GetFragment(State().message, text, hadFocus);
}

void ChatEditGetFragmentWhisperName(TArray<char16_t> *text, u32 *hadFocus) {
    GetFragment(State().whisperName, text, hadFocus);
}

void ChatEditSetFragmentMessage(const char16_t *text, u32 hadFocus) {
    SetFragment(&State().message, text ? text : u"", hadFocus);
}

void ChatEditSetFragmentWhisperName(const char16_t *text, u32 hadFocus) {
    SetFragment(&State().whisperName, text ? text : u"", hadFocus);
}

void ChatEditGetNameSet(TArray<char16_t> *packedEncodedTextSet) {
    const TArray<char16_t> &set = State().nameSet.packed;
    packedEncodedTextSet->Assign(set.Ptr(), set.Count());
}

void ChatEditRefreshNames() {
    ChatEditState &s = State();
    if (!s.namesEnabled)
        return;
    // Without an own name the empty string stands in, so the comparisons below have a string to
    // work with.
    const char16_t *own = GuildCliGetPlayerName();
    if (!own)
        own = u"";
    TArray<char16_t> set;
    for (const std::u16string &name : s.replyNames)
        if (StrCmp(name.c_str(), own))
            AppendName(&set, name.c_str());

    const u32 self = MissionCliGetPlayerId();
    for (u32 i = 0, n = PartyCliGetPlayerCount(0); i < n; ++i) {
        const PartyPlayer *p = PartyCliGetPlayer(0, i);
        // The player's own entry is recognised by id here, while the other sources are compared by
        // name.
        if (!p || !(p->playerFlags & PARTY_PLAYER_FLAG_0) || p->playerId == self)
            continue;
        const char16_t *account = CharCliPlayerGetAccountNameAlt(p->playerId);
        if (!account) {
            LogMsg(LOG_TYPE_DEBUG, "Chat names: party player %u has no name yet", p->playerId);
            continue;
        }
        char16_t name[CHAT_EDIT_NAME_UNITS];
        ChatCopyName(name, account, CHAT_EDIT_NAME_UNITS);
        // The copy stops before a word starting with a bracket, so an account name that begins
        // with one leaves nothing to offer.
        if (name[0])
            AppendName(&set, name);
    }

    u32 cursor = 0;
    while (const char16_t *name = FriendCliEnumOnline(&cursor))
        if (StrCmp(name, own))
            AppendName(&set, name);

    // The guild enumeration needs its own start; the cursor still holds the friend list's
    // position.
    cursor = 0;
    while (const GuildMember *m = GuildCliMemberEnum(&cursor))
        if (m->value4 && StrCmp(m->displayName, own))
            AppendName(&set, m->displayName);

    TArray<char16_t> &old = s.nameSet.packed;
    // Counts are in 16-bit units, hence the factor 2 for memcmp: 6 units are 12 bytes. Two empty
    // sets count as equal without touching their pointers.
    if (set.Count() == old.Count() && (!set.Count() || !memcmp(set.Ptr(), old.Ptr(), set.Count() * 2)))
        return;
    // Stored before the post, because the message carries a pointer to this set and its receivers
    // must find the new names there.
    old.Assign(set.Ptr(), set.Count());
    WorldUiPost(UI_MSG_CHAT_EDIT_CHANGED, &s.nameSet);
}
