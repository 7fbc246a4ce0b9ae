// The root frame's chat: the client modules' chat messages formatted into the chat log, the chat's
// start with each play period, the names of the chat edit line, and the play-time reminder.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatEdit.h"
#include "Client/Comm/CommCli.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiRootPriv.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kChatMsgs[] = {UI_MSG_CHAT_LOG_ADD, UI_MSG_CHAT_AGENT_MESSAGE, UI_MSG_CHAT_NAMED_MESSAGE,
                             UI_MSG_CHAT_PLAYER_MESSAGE};
constexpr u32 kNameMsgs[] = {UI_MSG_GUILD_UPDATE,       UI_MSG_GUILD_RESET,        UI_MSG_GUILD_MEMBER_ADD,
                             UI_MSG_GUILD_MEMBER_REMOVE, UI_MSG_GUILD_MEMBER_UPDATE, UI_MSG_PARTY_JOINED,
                             UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_REMOVED};

constexpr unsigned kChannelObserver = 11;
constexpr unsigned kChannelPlayTime = 2;
// The coded text a name that cannot be had becomes, as the text resolver makes it.
constexpr unsigned kTextUnknown = 0;

bool s_chatStarted;

constexpr i32 kPlayTimeNoticeMinutes = 60;
constexpr i32 kPlayTimeLongMinutes = 120;

// The line's channel and coded text come from the game server: a line the log could not keep
// sound is refused here with a log line.
bool LineIsSound(const char *what, u32 channel, const char16_t *text) {
    if (channel < COMM_TYPES && text && TextValidateCoded(text))
        return true;
    LogMsg(LOG_TYPE_ERROR, "Chat line refused (%s): channel %u, %s text", what, channel, text ? "invalid" : "no");
    return false;
}

// A coded name from outside, or the unknown name when it is missing or broken.
const char16_t *CodedName(const char16_t *name) {
    return name && TextValidateCoded(name) ? name : TextEncodeId(kTextUnknown);
}

// Literal texts from outside: a missing one is empty.
const char16_t *Literal(const char16_t *text) {
    return text ? text : u"";
}

void AddLine(u32 channel, const char16_t *speaker, const char16_t *text, unsigned textId = UI_ROOT_TEXT_CHAT_LINE) {
    ChatLogAddText(TextEncode(textId, TEXT_PARAM_CODED_1, speaker, TEXT_PARAM_CODED_2, text, 0), channel);
}

void OnChat(u32 msgId, const void *data) {
    switch (msgId) {
    case UI_MSG_CHAT_LOG_ADD: {
        const auto *line = static_cast<const CharChatLine *>(data);
        if (LineIsSound("log", line->channel, line->text))
            ChatLogAddText(line->text, line->channel);
        break;
    }
    case UI_MSG_CHAT_AGENT_MESSAGE: {
        const auto *line = static_cast<const CharChatAgent *>(data);
        if (LineIsSound("agent", line->channel, line->text))
            AddLine(line->channel, CodedName(line->data), line->text);
        break;
    }
    case UI_MSG_CHAT_NAMED_MESSAGE: {
        const auto *line = static_cast<const CharChatNamed *>(data);
        if (!LineIsSound("named", line->channel, line->text))
            break;
        const char16_t *name = Literal(line->sender), *title = Literal(line->data);
        if (!title[0]) {
            ChatLogAddText(TextEncode(UI_ROOT_TEXT_CHAT_LINE, TEXT_PARAM_LITERAL_1, name, TEXT_PARAM_CODED_2,
                                      line->text, 0),
                           line->channel);
            break;
        }
        const char16_t *titled =
            TextEncode(UI_ROOT_TEXT_NAME_TITLE, TEXT_PARAM_LITERAL_1, name, TEXT_PARAM_LITERAL_2, title, 0);
        AddLine(line->channel, titled, line->text);
        break;
    }
    case UI_MSG_CHAT_PLAYER_MESSAGE: {
        const auto *line = static_cast<const CharChatPlayer *>(data);
        if (!LineIsSound("player", line->channel, line->text))
            break;
        const bool observed = line->channel == kChannelObserver && MissionCliIsObserver();
        AddLine(line->channel, CodedName(CharCliPlayerGetName(line->player)), line->text,
                observed ? UI_ROOT_TEXT_CHAT_LINE_OBSERVED : UI_ROOT_TEXT_CHAT_LINE);
        break;
    }
    default:
        break;
    }
}

void OnLogout(FrameId root, const UiLogoutMsg *msg) {
    CommCliClearHistory();
    FrameKillTimer(root, UI_ROOT_TIMER_PLAY_TIME);
    if (!msg || (!msg->playStarts && !msg->value))
        return;
    ChatInit();
    s_chatStarted = true;
    for (u32 msgId : kChatMsgs)
        FrameRegisterMsg(root, msgId);
    FrameSetTimer(root, UI_ROOT_TIMER_PLAY_TIME, UI_ROOT_PLAY_TIME_PERIOD);
}

}  // namespace

void UiRootSubscribeNames(FrameId root) {
    for (u32 msgId : kNameMsgs)
        FrameRegisterMsg(root, msgId);
}

bool UiRootChatMsg(FrameId root, u32 msgId, const void *data) {
    if (msgId == UI_MSG_LOGOUT) {
        OnLogout(root, static_cast<const UiLogoutMsg *>(data));
        return true;
    }
    for (u32 chat : kChatMsgs) {
        if (msgId == chat) {
            if (data)
                OnChat(msgId, data);
            return true;
        }
    }
    for (u32 names : kNameMsgs) {
        if (msgId == names) {
            ChatEditRefreshNames();
            return true;
        }
    }
    return false;
}

void UiRootReleaseWhispers() {
    if (s_chatStarted)
        ChatLogReleaseWhispers();
}

void UiRootChatEnd() {
    ChatClear();
    s_chatStarted = false;
}

void UiRootPlayTimeReminder() {
    UiContext *context = UiContextGet();
    const u32 now = TimeGetMinutes();
    // Signed: a clock set back says nothing until it passes the last notice again.
    if (i32(now - context->lastPlayTimeNoticeMinutes) < kPlayTimeNoticeMinutes)
        return;
    context->lastPlayTimeNoticeMinutes = now;
    const i32 played = i32(now - context->playStartMinutes);
    const u32 textId = played > kPlayTimeLongMinutes ? UI_ROOT_TEXT_PLAY_TIME_LONG : UI_ROOT_TEXT_PLAY_TIME;
    const char16_t *elapsed = ConstTimeFormatDuration(played > 0 ? unsigned(played) * 60 : 0);
    CommCliPostText(kChannelPlayTime, TextEncode(textId, TEXT_PARAM_CODED_1, elapsed, 0));
}
