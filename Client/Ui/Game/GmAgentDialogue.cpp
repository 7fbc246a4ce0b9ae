// The dialogue bubble: timing, showing, hurrying and closing, the portrait and the chat copy.
#include "Client/Ui/Game/GmAgentDialogue.h"

#include <algorithm>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs one dialogue bubble from creation to its fade out. OnCreate checks and stores the texts,
// makes the text children and leaves the bubble transparent. It can be shown once its time is
// known, either from the message or from the decoded body, and then by the show message or by the
// parent's yes to GM_AGENT_DIALOGUE_NOTIFY_MAY_SHOW. Show fades it in, starts the closing timer
// and copies the line to the chat; Hurry shortens what is left. Closing fades the frame out and
// destroys it, and the record goes with the frame.
constexpr u32 kTitleTextStyle = 8, kBodyTextStyle = 7;
constexpr u32 kTextStyles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kTimerClose = 0;
constexpr u32 kChatChannel = 11;
constexpr float kFadeSeconds = 1.0f;
constexpr float kExtraSeconds = 1.0f;

// The character doll's messages and styles.
constexpr u32 kDollStyles = 0x8000, kDollStylePlayer = 0x20000;
constexpr u32 kDollMsgAppearance = 71, kDollMsgModel = 74, kDollMsgOpacity = 78, kDollMsgView = 77,
              kDollMsgPreset = 82, kDollMsgPart = 83;
constexpr u32 kCompositeParts = 5;
constexpr float kPortraitSide = 70, kPortraitGap = 4;
// The placing flags work with the order in OnSize: the portrait takes its width from the remaining
// area, then the title takes its height, and the body gets what is left.
constexpr u32 kPlacePortraitLeft = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;
constexpr u32 kPlacePortraitRight = FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;
constexpr u32 kPlaceTitle = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V;
constexpr u32 kPlaceBody = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H;

struct Dialogue {
    FrameId frameId;
    // Meaningful once shown is set; Hurry checks that before using it.
    u32 shownAt;     // TimeGetMs when shown
    bool shown;
    u32 agentId;
    // Its meaning shifts: Show adds the extra second, and Hurry replaces it with the time still
    // left.
    float seconds;   // the display time; 0 while unknown
    std::u16string title, body;
};

// Good between create and destroy; outside that the parameter slot is null.
Dialogue *Self(const FrameMsgHdr *hdr) {
    return static_cast<Dialogue *>(*hdr->param);
}

// A coded text of the server's, or nothing when it is not one.
std::u16string Checked(const char16_t *coded, const char *what, u32 agentId) {
    if (!coded || !*coded)
        return {};
    // Checked before the text reaches a text control or the chat. A refused text becomes empty and
    // the bubble goes on without it.
    if (!TextValidateCoded(coded)) {
        LogMsg(LOG_TYPE_ERROR, "GmAgentDialogue: the %s of agent %u's line is not a valid coded text; left out", what,
               agentId);
        return {};
    }
    return coded;
}

int Ask(FrameId id, u32 notifyId) {
    // Stays 0 when nobody answers, so silence from the parent counts as no.
    int answer = 0;
    FrameNotify(id, notifyId, nullptr, &answer);
    return answer;
}

float ShownSeconds(const Dialogue *self) {
    // The unsigned difference survives the wrap of the millisecond counter: shown at 0xFFFFFF00
    // and read at 0x100 gives 512 ms, or 0.512 s.
    return float(i32(TimeGetMs() - self->shownAt)) / 1000.0f;
}

void PlaySound() {
    if (!FileHasDefaultArchive() || !FileExists(nullptr, GM_AGENT_DIALOGUE_SOUND, 0))
        return;
    if (HSound sound = UiPlaySoundFile(GM_AGENT_DIALOGUE_SOUND, FALSE))
        SndDetach(sound);
}

void SendDollOpacity(FrameId id) {
    if (const FrameId portrait = FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
        float opacity = FrameGetOpacity(id);
        FrameSendMsg(portrait, kDollMsgOpacity, &opacity, nullptr);
    }
}

// Called at creation and again by Show, which gives an agent whose model was not there at first a
// second chance. An existing portrait is left as it is.
void BuildPortrait(const Dialogue *self) {
    const FrameId id = self->frameId;
    if (FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_PORTRAIT))
        return;
    HModel model = nullptr;
    HComposite composite = nullptr;
    AvGetModelHandles(self->agentId, &model, &composite);
    const FrameProc dollProc = UiScreenTableGet()->gmDollProc;
    const FrameId portrait =
        model && dollProc ? FrameCreate(id, kDollStyles | (AvIsPlayer(self->agentId) ? kDollStylePlayer : 0),
                                        GM_AGENT_DIALOGUE_CHILD_PORTRAIT, dollProc, nullptr, nullptr)
                          : 0;
    if (portrait) {
        FrameAddClass(portrait, UiArtPanelProc, 0);
        u32 view[3] = {0, 0, 14};
        FrameSendMsg(portrait, kDollMsgView, view, nullptr);
        // An agent with a composite model is put together on the doll from its appearance and its
        // parts with their colours; another agent's model handle is passed as it is.
        if (const u32 appearance = CharCliAgentGetCompositeModel(self->agentId)) {
            FrameSendMsg(portrait, kDollMsgModel, nullptr, nullptr);
            // The message takes the number itself in the data pointer, not the address of a
            // variable.
            FrameSendMsg(portrait, kDollMsgAppearance, reinterpret_cast<void *>(uintptr_t(appearance)), nullptr);
            for (u32 part = 0; part < kCompositeParts; ++part) {
                const u32 file = CharCliAgentGetCompositePart(self->agentId, part);
                // Part slots without a file are skipped.
                if (!file)
                    continue;
                u32 record[3] = {file, 0, CharCliAgentGetCompositeColor(self->agentId, part)};
                FrameSendMsg(portrait, kDollMsgPart, record, nullptr);
            }
        } else {
            FrameSendMsg(portrait, kDollMsgModel, model, nullptr);
        }
        u32 preset[2] = {3, 1};
        FrameSendMsg(portrait, kDollMsgPreset, preset, nullptr);
        // Matches the new doll to the bubble's present opacity; the update tick then repeats this
        // so that the doll follows the fades.
        SendDollOpacity(id);
        FrameRegisterMsg(id, FRAME_MSG_UPDATE_TICK);
    } else {
        // Without a portrait there is nothing for the tick to update.
        FrameUnregisterMsg(id, FRAME_MSG_UPDATE_TICK);
    }
    // The doll holds what it needs of the copy.
    if (composite)
        HandleClose(composite);
    if (model)
        HandleClose(model);
    FrameInvalidateLayout(id);
}

// Frame timers add up: a restart drops the one running.
void Restart(FrameId id, float seconds) {
    FrameKillTimer(id, kTimerClose);
    FrameSetTimer(id, kTimerClose, seconds);
}

void FadeOutAndGo(FrameId id) {
    // Stops a pending timer from calling Close during the fade.
    FrameKillTimer(id, kTimerClose);
    FrameFade(id, 1, 0, kFadeSeconds, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
}

void Close(FrameId id) {
    FadeOutAndGo(id);
    // The parent is told here but not in the GM_AGENT_DIALOGUE_MSG_CLOSE case, which calls
    // FadeOutAndGo directly.
    FrameNotify(id, GM_AGENT_DIALOGUE_NOTIFY_CLOSING, nullptr, nullptr);
}

void Show(Dialogue *self) {
    const FrameId id = self->frameId;
    // The time is unknown until the body is decoded. Such a call does nothing; OnBodyDecoded asks
    // the parent again once the time is there.
    if (self->seconds <= 0)
        return;
    BuildPortrait(self);
    FrameFade(id, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    // The extra second, within the cap when the parent asks for one (a 4-s line stays 4 s).
    self->seconds += kExtraSeconds;
    // With a cap of 4 s, a 2-s line runs 3 s and a 4-s line goes to 5 and back to 4; if the parent
    // does not ask for the cap, it runs the 5 s.
    if (Ask(id, GM_AGENT_DIALOGUE_NOTIFY_CAP))
        self->seconds = std::min(self->seconds, GM_AGENT_DIALOGUE_CAP_SECONDS);
    Restart(id, self->seconds);
    PlaySound();
    if (!self->body.empty()) {
        const std::u16string body = self->body, title = self->title;
        // The line holds bare pointers into the copies above, which live until the broadcast and
        // the log call are done.
        CharChatAgent line = {kChatChannel, body.c_str(), title.c_str(), self->agentId, 1};
        FrameBroadcastMsg(UI_MSG_CHAT_AGENT_MESSAGE, &line, nullptr);
        LogMsg(LOG_TYPE_DEBUG, "GmAgentDialogue: agent %u's line copied to chat channel %u", self->agentId, kChatChannel);
    }
    self->shownAt = TimeGetMs();
    self->shown = true;
}

void Hurry(Dialogue *self) {
    const FrameId id = self->frameId;
    // A line not shown yet is timed when it shows.
    if (!self->shown)
        return;
    // Two ways to hurry: a line that has had its capped time closes at once if the parent agrees;
    // otherwise a longer line has its timer cut to the rest of the cap.
    const float elapsed = ShownSeconds(self);
    if (Ask(id, GM_AGENT_DIALOGUE_NOTIFY_MAY_SHOW) && elapsed >= GM_AGENT_DIALOGUE_CAP_SECONDS) {
        Close(id);
        return;
    }
    if (self->seconds > GM_AGENT_DIALOGUE_CAP_SECONDS) {
        // With a cap of 4 s and 1.5 s elapsed, 2.5 s remain; after 6 s the rest is 0. The stored
        // value is then within the cap, so another hurry does not restart the timer.
        self->seconds = std::max(0.0f, GM_AGENT_DIALOGUE_CAP_SECONDS - elapsed);
        Restart(id, self->seconds);
    }
}

void OnBodyDecoded(Dialogue *self) {
    // A time from the message, or one worked out by an earlier decode, is kept.
    if (self->seconds > 0)
        return;
    TArray<char16_t> text;
    CtlTextMlGetText(FrameGetChild(self->frameId, GM_AGENT_DIALOGUE_CHILD_BODY), &text);
    self->seconds = GmTextGetDisplayTime(text.Count() ? text.Ptr() : u"");
    // If the parent says no, the time stays stored and the bubble waits for
    // GM_AGENT_DIALOGUE_MSG_SHOW.
    if (Ask(self->frameId, GM_AGENT_DIALOGUE_NOTIFY_MAY_SHOW))
        Show(self);
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    const FrameId id = hdr->frameId;
    const auto *msg = static_cast<const CharAgentDialogue *>(*static_cast<void **>(msgData));
    ASSERT(msg && "msg.createParam");
    // The message's zero field is read as the display time in milliseconds: 4500 gives 4.5 s, and
    // 0 leaves the time open for OnBodyDecoded.
    auto *self = new Dialogue{id, 0, false, msg->agent, float(msg->zero) / 1000.0f, Checked(msg->name, "title", msg->agent),
                              Checked(msg->text, "body", msg->agent)};
    *hdr->param = self;
    const FrameId title =
        FrameCreate(id, kTextStyles, GM_AGENT_DIALOGUE_CHILD_TITLE, CtlTextMlProc,
                    self->title.empty() ? nullptr : const_cast<char16_t *>(self->title.c_str()), nullptr);
    const FrameId body = FrameCreate(id, kTextStyles, GM_AGENT_DIALOGUE_CHILD_BODY, CtlTextMlProc,
                                     self->body.empty() ? nullptr : const_cast<char16_t *>(self->body.c_str()), nullptr);
    FrameSetTextStyle(title, kTitleTextStyle);
    FrameSetTextStyle(body, kBodyTextStyle);
    FrameSetMouseFlags(title, 0, ~0u);
    FrameSetMouseFlags(body, 0, ~0u);
    // Keeps the bubble unseen while it waits; Show fades it in.
    FrameSetOpacity(id, 0);
    // Without a body no decode comes to time it by: it gets the time of an empty text.
    if (self->body.empty() && self->seconds <= 0)
        self->seconds = GmTextGetDisplayTime(u"");
    BuildPortrait(self);
}

// Shared by OnSize and OnMeasure, so the portrait is measured at the same 70 by 70 it is placed
// with.
FrameMarginsParams PortraitParams() {
    FrameMarginsParams params = {};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
    params.width = params.height = kPortraitSide;
    return params;
}

void OnSize(FrameId id, const FrameMsgSize *size) {
    // The remaining area, cut down by each placement: in a client 300 wide the portrait and its
    // gap take 74, leaving 226 for title and body.
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    const bool right = FrameTestStyles(id, GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT);
    if (const FrameId portrait = FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
        FrameMarginsParams params = PortraitParams();
        FrameMarginsPlace(portrait, right ? kPlacePortraitRight : kPlacePortraitLeft, &margins, &params);
        FrameMarginsReserve(kPortraitGap, right ? FRAME_MARGINS_RIGHT : FRAME_MARGINS_LEFT, &margins);
    }
    FrameMarginsParams params = {};
    FrameMarginsPlace(FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_TITLE), kPlaceTitle, &margins, &params);
    params = {};
    FrameMarginsPlace(FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_BODY), kPlaceBody, &margins, &params);
}

// Goes through the children in the same order and with the same flags as OnSize; a change to one
// needs the same change in the other, or the bubble's size will not fit its layout.
void OnMeasure(FrameId id, const FrameMsgMeasure *measure) {
    Rect2f margins = {0, 0, measure->available.x, measure->available.y};
    Coord2f occupied = {0, 0};
    const bool right = FrameTestStyles(id, GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT);
    if (const FrameId portrait = FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
        FrameMarginsParams params = PortraitParams();
        FrameMarginsMeasure(portrait, right ? kPlacePortraitRight : kPlacePortraitLeft, &margins, &occupied, &params);
        FrameMarginsReserveMeasure(kPortraitGap, right ? FRAME_MARGINS_RIGHT : FRAME_MARGINS_LEFT, &margins, &occupied);
    }
    FrameMarginsParams params = {};
    FrameMarginsMeasure(FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_TITLE), kPlaceTitle, &margins, &occupied, &params);
    params = {};
    FrameMarginsMeasure(FrameGetChild(id, GM_AGENT_DIALOGUE_CHILD_BODY), kPlaceBody, &margins, &occupied, &params);
    *measure->size = occupied;
}

}  // namespace

int GmAgentDialogueProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_UPDATE_TICK:
        SendDollOpacity(id);
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // A double click with button 0 removes the bubble at once, with no fade and no closing
        // notice to the parent.
        if (mouse->button == 0 && mouse->doubleClick) {
            FrameDestroy(id);
            return 0;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == GM_AGENT_DIALOGUE_CHILD_BODY && notify->notifyId == CTL_TEXTML_NOTIFY_DECODED)
            OnBodyDecoded(Self(hdr));
        break;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kTimerClose)
            Close(id);
        break;
    case FRAME_MSG_SIZE:
        OnSize(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // Default handling runs first because OnMeasure then overwrites the size with its own
        // result.
        const int answer = FrameDefProc(hdr, msgData, result);
        OnMeasure(id, static_cast<const FrameMsgMeasure *>(msgData));
        return answer;
    }
    case GM_AGENT_DIALOGUE_MSG_SHOW:
        Show(Self(hdr));
        return 1;
    case GM_AGENT_DIALOGUE_MSG_CLOSE:
        if (result)
            *static_cast<int *>(result) = 0;
        FadeOutAndGo(id);
        return 1;
    case GM_AGENT_DIALOGUE_MSG_HURRY:
        Hurry(Self(hdr));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
