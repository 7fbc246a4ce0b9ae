/*
 * Keeps a ring of recently sent chat lines so the server can ask for one again by slot index.
 * CommCliSendChat stores each line and advances the ring before it tries to send. An incoming
 * 0x105 message passes through CommMsgDispatch to Handle, which gives the stored line to the
 * resend procedure. Separately, CommCliRegister installs the hooks that post coded texts to the
 * chat log and map channel result codes to text ids.
 */
#include "Client/Comm/CommCli.h"

#include <iterator>
#include <optional>
#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/WorldMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextParser.h"
#include "Net/Msg/MsgFieldShort.h"

namespace {

using namespace MsgFieldShort;

// The last lines sent, for the server's resend request; lives until the process ends.
std::optional<std::u16string> s_sentLines[COMM_SENT_LINES];
// Slot the next line will be written to; once the ring is full it holds the oldest line.
u32 s_sentPos;
void (*s_resend)(const char16_t *line) = VcResendText;

// The parameter codes that name a player.
constexpr unsigned TEXT_PLAYER_FIRST = 13, TEXT_PLAYER_LAST = 15;

const MsgField s_send_0x63[] = {0x63, U32, STR(COMM_CHAT_UNITS)};
const MsgField s_recv_0x105[] = {0x105, U32};
const MsgSendEntry s_send[] = {{s_send_0x63, (unsigned)std::size(s_send_0x63)}};
const MsgRecvEntry s_recv[] = {{s_recv_0x105, (unsigned)std::size(s_recv_0x105), CommMsgDispatch}};

// Handle indexes the ring with field 1 without testing it, so this bound must stay tied to the
// array size.
const WorldMsgBound s_bounds[] = {
    {0x105, 1, WORLD_BOUND_BELOW, COMM_SENT_LINES, "resend index above 15"},
};

void Handle(const WorldMsgReader &r) {
    const u32 index = r.U32(1);
    const std::optional<std::u16string> &line = s_sentLines[index];
    if (!line) {
        LogMsg(LOG_TYPE_DEBUG, "Comm: resend of empty line %u ignored", index);
        return;
    }
    s_resend(line->c_str());
}

void ClearLines() {
    for (std::optional<std::u16string> &line : s_sentLines)
        line.reset();
}

// Chat result codes of the authentication server and their texts.
struct ChannelText {
    u32 code, textId;
};
constexpr ChannelText s_channelTexts[] = {
    {2, 1646},   {118, 1646}, {23, 501},   {28, 715},   {31, 1275}, {36, 499},  {37, 500},   {44, 1268},
    {52, 1922},  {53, 1920},  {54, 1921},  {55, 1918},  {65, 1924}, {91, 502},  {117, 1919}, {123, 1294},
    {231, 83574},
};

// Codes 2 and 118 both give 1646; a code not in the table, such as 3, gives 0.
u32 ChannelGetText(u32 code) {
    for (const ChannelText &entry : s_channelTexts)
        if (entry.code == code)
            return entry.textId;
    return 0;
}

// Coded texts may come from the server through the calling client: an invalid one is dropped.
void PostText(u32 channel, const char16_t *coded) {
    if (!coded || !TextValidateCoded(coded)) {
        LogMsg(LOG_TYPE_ERROR, "Invalid coded string received from server");
        return;
    }
    const char16_t *text = TextResolveParams(coded, TEXT_PLAYER_FIRST, TEXT_PLAYER_LAST, CharCliPlayerGetName);
    // The root frame stores what the chat window is told; storing here too would log it twice.
    const CharChatLine line = {channel, text};
    WorldUiPost(UI_MSG_CHAT_LOG_ADD, &line);
}

}  // namespace

BOOL CommCliSendChat(const char16_t *text, u32 value) {
    if (!text) {
        LogMsg(LOG_TYPE_ERROR, "CommCliSendChat: no text, nothing sent");
        return FALSE;
    }
    // Stored whole and before the connection test, so a line that could not be sent still takes a
    // slot and can be resent.
    s_sentLines[s_sentPos] = text;
    // With 16 slots, position 15 wraps to 0.
    s_sentPos = (s_sentPos + 1) % COMM_SENT_LINES;
    if (!WorldSendReady()) {
        LogMsg(LOG_TYPE_ERROR, "Chat line not sent: no game connection (kept for resend)");
        return FALSE;
    }
    char16_t cut[COMM_CHAT_UNITS];
    size_t units = 0;
    // Stops one unit early to leave room for the terminator; the rest of a longer line is not
    // sent.
    for (; units + 1 < COMM_CHAT_UNITS && text[units]; ++units)
        cut[units] = text[units];
    cut[units] = 0;
    // Field numbers follow s_send_0x63, where entry 0 is the message id, so the value is 1 and the
    // text 2.
    WorldMsgWriter w(&s_send[0]);
    w.Set(1, value);
    w.SetString(2, cut);
    WorldSend(w.Record(), w.Bytes());
    return TRUE;
}

// The slot is a ring index, not an age. The pointer holds only until that slot is overwritten or
// cleared; an empty or out-of-range slot gives null.
const char16_t *CommCliGetSentLine(u32 slot) {
    return slot < COMM_SENT_LINES && s_sentLines[slot] ? s_sentLines[slot]->c_str() : nullptr;
}

u32 CommCliGetSentPos() {
    return s_sentPos;
}

void CommCliSetResendForTest(void (*proc)(const char16_t *line)) {
    s_resend = proc ? proc : VcResendText;
}

// Leaves the write position alone, so slot numbering carries on; CommCliReset also restarts it at
// 0.
void CommCliClearHistory() {
    ClearLines();
}

void CommCliReset() {
    s_sentPos = 0;
    ClearLines();
}

void CommCliRegister() {
    // Other clients' entries stay as they filled them.
    WorldProcs procs = *WorldGetProcs();
    procs.commPostText = PostText;
    procs.commChannelGetText = ChannelGetText;
    WorldSetProcs(&procs);
}

void CommCliRegisterFormats() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *CommMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *CommMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

int CommMsgDispatch(const void *msg, void *) {
    static const WorldMsgModule s_module = {s_recv, s_bounds, Handle};
    return WorldMsgDispatch(s_module, msg);
}
