// Notify texts, hints and blurbs: their timing and the queue protocol.
#include "Client/Ui/Game/GmNotify.h"

#include <algorithm>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Length of the fades in and out for all three notices; it is also added to the time that notify
// texts and hints stay up.
constexpr float kFadeSeconds = 1.0f;
// Shortest time between the start of a notify text's fade-in and the start of its fade-out.
constexpr float kNotifyFloorSeconds = 4.0f;
constexpr u32 kTimerShow = GM_NOTIFY_TIMER_SHOW;
constexpr u32 kTimerDrop = GM_NOTIFY_TIMER_DROP;

constexpr u32 kNotifyLabelStyles = CTL_TEXT_STYLE_ALIGN_VCENTER | CTL_TEXT_STYLE_ALIGN_HCENTER |
                                   FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
constexpr u32 kHintTextStyle = 7, kLineTextStyle = 7, kHeadingTextStyle = 8;
constexpr u32 kHintTextStyles = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
constexpr u32 kHintImageStyles = CTL_IMG_STYLE_FIT;
constexpr float kHintIconSide = 48, kHintGap = 6;
constexpr u32 kHintTextureFlags = 16, kHintTexOp = 7, kHintTexFlags = 18, kHintMaterialFlags = 992;
constexpr u32 kBlurbListStyles =
    u32(CTL_FRAMELIST_STYLE_FIT_WIDTH) | u32(FRAME_STYLE_FILL_PARENT) | u32(FRAME_STYLE_PARENT_LAYOUT);
constexpr u32 kLineTextStyles = FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kBulletStyles = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
// GmBlurbProc tests these two codes and kTimerDrop in one chain, so the three must stay distinct.
constexpr u32 kTimerBlurbHold = 0, kTimerBlurbHidden = 1;
constexpr float kLineInset = 2, kBulletGap = 4;

// Packs a number into the message data pointer. Zero becomes a null pointer, which the blurb line
// reads as "hide the bullet".
void *Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}


// The answer of the window procs to the queue's hide message; the sender may pass no result to
// fill in.
void Answer0(void *result) {
    if (result)
        *static_cast<int *>(result) = 0;
}

// The order matters: null and empty strings are turned away before the validator reads the text.
bool Usable(const char16_t *coded) {
    return coded && coded[0] && TextValidateCoded(coded);
}

// ---- notify text -------------------------------------------------------------------------------------

struct NotifyText {
    FrameId frameId;
    float shownSeconds;   // 0 until the text is decoded
    // Set when the text is null, empty or not coded. The frame is still created and goes away by
    // the drop timer once the queue activates it.
    bool empty;
};

// The frame's param slot owns the object from FRAME_MSG_CREATE to FRAME_MSG_DESTROY, so this must
// not be called outside that span.
NotifyText *Notify(const FrameMsgHdr *hdr) {
    auto *self = static_cast<NotifyText *>(*hdr->param);
    ASSERT(self && "notifyText");
    return self;
}

// Reached from two sides, the queue's activation and the end of decoding, which may come in either
// order. Whichever comes second finds both conditions met and starts the fade and the timer.
void NotifyShow(NotifyText *self) {
    const FrameId id = self->frameId;
    if (self->empty) {
        // The frame is destroyed from its own timer message, not in the middle of the queue's
        // activation call.
        FrameSetTimer(id, kTimerDrop, 0);
        return;
    }
    // Activated before the text was decoded, so the reading time is still unknown. NotifyDecoded
    // calls again once it has the time.
    if (self->shownSeconds <= 0)
        return;
    FrameFade(id, 0, 1, kFadeSeconds, 0);
    // A timer left from an earlier show would end this one too soon. The new time runs from the
    // start of the fade-in, so that second is part of shownSeconds.
    FrameKillTimer(id, kTimerShow);
    FrameSetTimer(id, kTimerShow, self->shownSeconds);
}

void NotifyCreate(const FrameMsgHdr *hdr, void *msgData) {
    const FrameId id = hdr->frameId;
    // msgData points at the create parameter, which is itself a pointer, hence the double step.
    const auto *record = static_cast<const WorldText *>(*static_cast<void **>(msgData));
    ASSERT(record && "msg.createParam");
    auto *self = new NotifyText{id, 0, !Usable(record->text)};
    *hdr->param = self;
    if (self->empty)
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmNotifyText: a notify text that is %s; not shown",
                        record->text && record->text[0] ? "not a coded text" : "empty");
    // The label is created even for an unusable text, with null content, because the measure code
    // asks for child 0 without a check.
    const FrameId label = FrameCreate(id, kNotifyLabelStyles, 0, CtlTextProc,
                                      self->empty ? nullptr : const_cast<char16_t *>(record->text), nullptr);
    FrameSetTextStyle(label, GM_NOTIFY_TEXT_STYLE);
    FrameSetMouseFlags(id, 0, ~0u);
    // Invisible until NotifyShow fades it in; until then the frame exists but waits for the queue.
    FrameSetOpacity(id, 0);
}

// The first decode fixes the time and later ones are ignored. The guard works because the computed
// time is at least kNotifyFloorSeconds and so cannot be 0.
void NotifyDecoded(NotifyText *self) {
    if (self->shownSeconds > 0)
        return;
    TArray<char16_t> text;
    CtlTextGetText(FrameGetChild(self->frameId, 0), &text);
    // An empty array may have no buffer, so a literal empty string stands in for it; the floor
    // then decides the time.
    self->shownSeconds = GmNotifyTextShownSeconds(text.Count() ? text.Ptr() : u"");
    // If the queue has already activated the frame, that call returned without doing anything and
    // the show must start here. Otherwise the later activation finds the time ready.
    if (GmNotifyIsShown(self->frameId))
        NotifyShow(self);
}

// ---- hint --------------------------------------------------------------------------------------------

struct Hint {
    FrameId frameId;
    // Time at full opacity, without the fade-in. With 0, HintShow starts neither a fade nor a
    // timer.
    float seconds;
    // Either names a slot of the skill bar, whose skill then becomes the icon, or is just passed
    // on in the broadcast when the hint is shown.
    u32 kind;
    // Set when the hint's picture does not load; a missing or bad text does not set it.
    bool empty;
};

Hint *HintOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Hint *>(*hdr->param);
    ASSERT(self && "hint");
    return self;
}

// The skill in the own bar's slot, 0 for none.
u32 SlotSkill(u32 slot) {
    u32 skill = 0, copy = 0;
    CharCliSkillGetHotKey(CharCliAgentGetControlled(), slot, &skill, &copy);
    // An id beyond the table is treated like an empty slot, so the hint goes without an icon
    // instead of passing a bad id to the skill image.
    if (skill >= SKILLS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmHint: slot %u holds skill %u beyond the table", slot,
                        skill);
        return 0;
    }
    return skill;
}

// The picture's material, null when it does not load.
HGrMaterial HintMaterial(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, kHintTextureFlags);
    if (!texture)
        return nullptr;
    const unsigned texOp = kHintTexOp;
    const u32 texFlags = kHintTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, kHintMaterialFlags, 0);
    // The local texture handle is released whether or not the material was made. The material
    // handle belongs to the caller, who has to close it.
    HandleClose(texture);
    return material;
}

// Builds at most one picture, the skill icon for a slot kind or else the file picture, and then
// the text. A picture that fails to load cancels the whole hint, while a bad text is merely left
// out.
void HintCreate(const FrameMsgHdr *hdr, void *msgData) {
    const FrameId id = hdr->frameId;
    const auto *msg = static_cast<const UiMsgHint *>(*static_cast<void **>(msgData));
    ASSERT(msg && "msg.createParam");
    // Milliseconds to seconds: 4500 becomes 4.5.
    auto *self = new Hint{id, float(msg->milliseconds) / 1000.0f, msg->value2, false};
    *hdr->param = self;
    FrameSetTextStyle(id, kHintTextStyle);
    // Half-open range: GM_HINT_KIND_SLOT_FIRST is slot 0, and the last slot is CHAR_SKILL_HOTKEYS
    // - 1. The lower bound also keeps the unsigned subtraction below from wrapping.
    const bool slotKind = self->kind >= GM_HINT_KIND_SLOT_FIRST && self->kind < GM_HINT_KIND_SLOT_FIRST + CHAR_SKILL_HOTKEYS;
    if (slotKind) {
        // An empty slot gives 0: no icon is made and the hint shows its text alone.
        if (const u32 skill = SlotSkill(self->kind - GM_HINT_KIND_SLOT_FIRST)) {
            const FrameId icon = FrameCreate(id, 0, GM_HINT_CHILD_ICON, GmCtlSkImageProc, nullptr, nullptr);
            FrameSetMouseFlags(icon, 0, ~0u);
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, Value(skill), nullptr);
        }
    } else if (msg->value1) {
        if (HGrMaterial material = HintMaterial(msg->value1)) {
            CtlImgImage image = {material, {1, 1}, {0, 0}, {GM_HINT_IMAGE_SIDE, GM_HINT_IMAGE_SIDE}};
            FrameCreate(id, kHintImageStyles, GM_HINT_CHILD_IMAGE, CtlImgProc, &image, nullptr);
            HandleClose(material);
        } else {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmHint: hint %u's picture %u does not load; not shown",
                            msg->hintId, msg->value1);
            self->empty = true;
        }
    }
    // Skipped when the picture failed, since that hint is dropped at activation anyway.
    if (!self->empty && msg->data && msg->data[0]) {
        if (TextValidateCoded(msg->data)) {
            const FrameId text =
                FrameCreate(id, kHintTextStyles, GM_HINT_CHILD_TEXT, CtlTextMlProc, const_cast<char16_t *>(msg->data), nullptr);
            FrameSetMouseFlags(text, 0, ~0u);
        } else {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmHint: hint %u's text is not a coded text; left out",
                            msg->hintId);
        }
    }
    FrameSetOpacity(id, 0);
}

void HintShow(Hint *self) {
    const FrameId id = self->frameId;
    if (self->empty) {
        // Same route as an empty notify text: GmNotifyOnTimer destroys the frame when the timer
        // message arrives.
        FrameSetTimer(id, kTimerDrop, 0);
        return;
    }
    if (self->seconds == 0)
        return;
    FrameKillTimer(id, kTimerShow);
    FrameFade(id, 0, 1, kFadeSeconds, 0);
    // The fade-in comes on top of the hint's own time: 4.5 seconds give a timer of 5.5, of which
    // the first second is the fade.
    FrameSetTimer(id, kTimerShow, self->seconds + kFadeSeconds);
    FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_FADE, Value(self->kind), nullptr);
    FrameActivate(id);
}

// The picture or icon at the top left, the text beside it.
FrameId HintPicture(FrameId id, float *side) {
    // The icon goes first; HintCreate makes one or the other, never both. The side is written even
    // when neither child exists, so callers have to test the returned frame and not the side.
    if (const FrameId icon = FrameGetChild(id, GM_HINT_CHILD_ICON)) {
        *side = kHintIconSide;
        return icon;
    }
    *side = GM_HINT_IMAGE_SIDE;
    return FrameGetChild(id, GM_HINT_CHILD_IMAGE);
}

// Serves both passes: with occupied it measures, without it places the children. Keeping both in
// one function makes them take the same steps, so the measured size fits the later placement. Each
// step shrinks margins for the next one, so the picture must come before the text.
void HintLayout(FrameId id, Rect2f *margins, Coord2f *occupied) {
    float side = 0;
    if (const FrameId picture = HintPicture(id, &side)) {
        FrameMarginsParams params = {};
        // The size comes from params, not from the child: the picture is a square of the given
        // side. An icon in a hint 300 wide takes 48, the gap 6, and 246 remain for the text.
        params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        params.width = params.height = side;
        constexpr u32 place = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;
        if (occupied) {
            FrameMarginsMeasure(picture, place, margins, occupied, &params);
            FrameMarginsReserveMeasure(kHintGap, FRAME_MARGINS_LEFT, margins, occupied);
        } else {
            FrameMarginsPlace(picture, place, margins, &params);
            FrameMarginsReserve(kHintGap, FRAME_MARGINS_LEFT, margins);
        }
    }
    // A hint may have no text child, either because none was sent or because it was not a coded
    // text.
    if (const FrameId text = FrameGetChild(id, GM_HINT_CHILD_TEXT)) {
        FrameMarginsParams params = {};
        constexpr u32 place = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H;
        if (occupied)
            FrameMarginsMeasure(text, place, margins, occupied, &params);
        else
            FrameMarginsPlace(text, place, margins, &params);
    }
}

// ---- blurb -------------------------------------------------------------------------------------------

enum : u32 {
    BLURB_FLAG_CLEARED = 1,   // the next line empties the list first
    BLURB_FLAG_SOUND = 2,     // the next show plays the sound
};

struct Blurb {
    FrameId frameId;
    // BLURB_FLAG_ bits; both are one-shot and are taken back by the code that acts on them.
    u32 flags;
    // Id for the next list item. It starts at 1 and keeps counting when the list is cleared, so a
    // new line does not reuse the id of a removed one.
    u32 nextItem;
};

Blurb *BlurbOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Blurb *>(*hdr->param);
    ASSERT(self && "blurb");
    return self;
}

// The list is created as child 0 in BlurbCreate and lives as long as the blurb.
FrameId BlurbList(FrameId id) {
    return FrameGetChild(id, 0);
}

// Hold and hidden belong to opposite phases, visible and fading out. Whoever starts one phase
// kills both timers first, so that the other phase cannot end it.
void KillBlurbTimers(FrameId id) {
    FrameKillTimer(id, kTimerBlurbHold);
    FrameKillTimer(id, kTimerBlurbHidden);
}

// The sound is optional: without the archive or the file the blurb appears silently.
void PlayBlurbSound() {
    if (!FileHasDefaultArchive() || !FileExists(nullptr, GM_BLURB_SOUND, 0))
        return;
    if (HSound sound = UiPlaySoundFile(GM_BLURB_SOUND, FALSE))
        SndDetach(sound);
}

// Runs on activation and again for each usable line that arrives while the blurb is active, which
// restarts the fade-in and gives the full hold time to the longer text.
void BlurbShow(Blurb *self) {
    const FrameId id = self->frameId;
    // Without this, a hidden timer from a fade-out still under way would hide the blurb just after
    // it came back.
    KillBlurbTimers(id);
    // Nothing to show (the window waits for its first line): out of the way at the next frame.
    if (CtlFrameListIsEmpty(BlurbList(id))) {
        FrameSetTimer(id, kTimerDrop, 0);
        return;
    }
    FrameFade(id, 0, 1, kFadeSeconds, 0);
    FrameSetTimer(id, kTimerBlurbHold, GM_BLURB_SECONDS);
    // The flag is used up here, so a line that joins a blurb already on screen restarts the show
    // without playing the sound again.
    if (self->flags & BLURB_FLAG_SOUND) {
        self->flags &= ~BLURB_FLAG_SOUND;
        PlayBlurbSound();
    }
    FrameActivate(id);
}

// Unlike the other notices, the blurb is not destroyed by its fade. The hidden timer asks the
// queue for the hide once the fade has run, so the frame stays shown long enough for the fade to
// be seen.
void BlurbFadeOut(FrameId id) {
    KillBlurbTimers(id);
    FrameFade(id, 1, 0, kFadeSeconds, 0);
    FrameSetTimer(id, kTimerBlurbHidden, kFadeSeconds);
}

// Closed or clicked: gone at once, also while it fades out after leaving the queue (the queue
// then has nothing to close and would wait for a hide that no timer sends any more).
void BlurbDismiss(FrameId id) {
    KillBlurbTimers(id);
    FrameSetOpacity(id, 0);
    FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_CLOSE, nullptr, nullptr);
    // If the queue answers the close with its hide message, BlurbFadeOut has just started the
    // hidden timer again. It is stopped here because the hide follows at once.
    KillBlurbTimers(id);
    if (FrameIsShown(id))
        FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
}

// The list has to be emptied before wasEmpty is read: the first line of a new blurb then counts as
// a first line, which arms the sound and hides its bullet.
void BlurbAddLine(Blurb *self, const char16_t *coded, u32 lineFlags) {
    const FrameId list = BlurbList(self->frameId);
    // The cleared message just sets the flag, so the old lines stay readable during the fade-out.
    // They are removed here, when a new line takes their place.
    if ((self->flags & BLURB_FLAG_CLEARED) || (lineFlags & GM_BLURB_LINE_NEW_BLURB)) {
        self->flags &= ~BLURB_FLAG_CLEARED;
        CtlFrameListClear(list);
    }
    // Must be read before the item is added, since the list is not empty afterwards.
    const bool wasEmpty = CtlFrameListIsEmpty(list);
    if (wasEmpty)
        self->flags |= BLURB_FLAG_SOUND;
    // A local that is gone on return, so the line's proc has to take the text and flags from it
    // while it is being created.
    CharTextValue line = {coded, lineFlags};
    CtlFrameListAddItem(list, 0, self->nextItem++, GmBlurbLineProc, &line);
    FrameId first = 0;
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
    // A lone line has no bullet. The first line is added to an empty list and gets 0, which hides
    // its bullet; the second finds one line there and sends 1, which brings the first line's
    // bullet back. Later lines keep the bullet they were created with.
    if (first)
        FrameSendMsg(first, GM_BLURB_LINE_MSG_SET_BULLET, Value(wasEmpty ? 0 : 1), nullptr);
}

// Lines come from the server: one that is not a coded text is left out.
bool BlurbLineUsable(const char16_t *coded) {
    if (Usable(coded))
        return true;
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmBlurb: a blurb line that is %s; left out",
                    coded && coded[0] ? "not a coded text" : "empty");
    return false;
}

void BlurbCreate(const FrameMsgHdr *hdr) {
    const FrameId id = hdr->frameId;
    auto *self = new Blurb{id, 0, 1};
    *hdr->param = self;
    const FrameId list = FrameCreate(id, kBlurbListStyles, 0, CtlFrameListProc, nullptr, nullptr);
    FrameSetMouseFlags(list, 0, ~0u);
    FrameSetMouseFlags(id, FRAME_MOUSE_LEFT, 0);
    FrameAddClass(id, UiCtlTipProc, UI_CTL_TIP_CLOSE);
    FrameRegisterMsg(id, UI_MSG_CHAR_NAME_TEXT);
    FrameRegisterMsg(id, UI_MSG_CHAR_TEXT_CLEARED);
    // Picks up the lines that were there before this window; later ones arrive as
    // UI_MSG_CHAR_NAME_TEXT. The flags in value work here too, so a line that starts a new blurb
    // removes those read before it.
    unsigned cursor = 0;
    CharCliTextValue line = {};
    while (CharCliLabelTextEnum(&cursor, &line))
        if (BlurbLineUsable(line.text))
            BlurbAddLine(self, line.text, line.value);
    FrameSetOpacity(id, 0);
}

// A line for an active blurb restarts the show directly. Otherwise the blurb asks for a place in
// the queue and is shown when the queue activates it.
void BlurbOnLine(Blurb *self, const CharTextValue *line) {
    if (!line || !BlurbLineUsable(line->text))
        return;
    BlurbAddLine(self, line->text, line->value);
    if (GmNotifyIsShown(self->frameId)) {
        BlurbShow(self);
        return;
    }
    // Set even if the list already had lines, as the blurb is coming back on screen and should be
    // heard.
    self->flags |= BLURB_FLAG_SOUND;
    FrameNotify(self->frameId, UI_FRAME_QUEUE_NOTIFY_REQUEUE, nullptr, nullptr);
}

// Takes the available width up to the maximum, even when the lines are shorter; the height is what
// the list needs at that width.
void BlurbMeasure(FrameId id, FrameMsgMeasure *measure) {
    const float width = std::min(measure->available.x, GM_BLURB_MAX_WIDTH);
    const Coord2f available = {width, 0};
    Coord2f size = {0, 0};
    FrameMeasure(&size, BlurbList(id), &available);
    *measure->size = {width, size.y};
}

// ---- blurb line --------------------------------------------------------------------------------------

void LineLayout(FrameId id, Rect2f *margins, Coord2f *occupied) {
    // Measures or places by the same scheme as HintLayout. A hidden bullet takes neither width nor
    // gap, so a lone line starts at the left edge.
    const FrameId bullet = FrameGetChild(id, GM_BLURB_LINE_CHILD_BULLET);
    if (bullet && FrameIsShown(bullet)) {
        Coord2f size = {0, 0};
        FrameMeasureUnbounded(&size, bullet);
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        params.width = size.x;
        params.height = size.y;
        constexpr u32 place = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;
        if (occupied) {
            FrameMarginsMeasure(bullet, place, margins, occupied, &params);
            FrameMarginsReserveMeasure(kBulletGap, FRAME_MARGINS_LEFT, margins, occupied);
        } else {
            FrameMarginsPlace(bullet, place, margins, &params);
            FrameMarginsReserve(kBulletGap, FRAME_MARGINS_LEFT, margins);
        }
    }
    // The text child needs no check, because GmBlurbLineProc creates it for headings and plain
    // lines alike.
    FrameMarginsParams params = {};
    constexpr u32 place = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H;
    if (occupied)
        FrameMarginsMeasure(FrameGetChild(id, GM_BLURB_LINE_CHILD_TEXT), place, margins, occupied, &params);
    else
        FrameMarginsPlace(FrameGetChild(id, GM_BLURB_LINE_CHILD_TEXT), place, margins, &params);
}

}  // namespace

// Asks the queue through a notification. The answer starts at 0, so a notice that nobody answers
// for counts as not shown.
bool GmNotifyIsShown(FrameId notice) {
    int shown = 0;
    FrameNotify(notice, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, &shown);
    return shown != 0;
}

// For notices that are used once: the fade destroys the frame when it ends. The show timer is
// killed first so that it cannot start a second fade-out meanwhile.
void GmNotifyFadeOut(FrameId notice) {
    FrameKillTimer(notice, GM_NOTIFY_TIMER_SHOW);
    FrameFade(notice, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
}

// Shared by the notify text and the hint. Returns whether the code was one of the two; both
// callers ignore that and treat the timer message as handled.
bool GmNotifyOnTimer(FrameId notice, u32 code) {
    if (code == GM_NOTIFY_TIMER_SHOW) {
        GmNotifyFadeOut(notice);
        // Sent as the fade starts, so the queue does not have to wait for the frame to be
        // destroyed.
        FrameNotify(notice, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
        return true;
    }
    if (code == GM_NOTIFY_TIMER_DROP) {
        FrameKillTimer(notice, GM_NOTIFY_TIMER_DROP);
        FrameDestroy(notice);
        return true;
    }
    return false;
}

// The text's reading time plus the fade-in, but not less than the floor: 2 seconds give 3 and are
// raised to 4, while 5 seconds give 6.
float GmNotifyTextShownSeconds(const char16_t *text) {
    return std::max(GmTextGetDisplayTime(text) + kFadeSeconds, kNotifyFloorSeconds);
}

int GmNotifyTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        NotifyCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete Notify(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Control 0 is the label; its decoded notice is what makes the text's reading time known.
        if (notify->controlId == 0 && notify->notifyId == CTL_TEXT_NOTIFY_DECODED)
            NotifyDecoded(Notify(hdr));
        break;
    }
    case FRAME_MSG_TIMER:
        GmNotifyOnTimer(id, static_cast<const FrameMsgTimer *>(msgData)->code);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        const Coord2f available = {measure->available.x, 0};
        Coord2f size = {0, 0};
        // The label is measured at the full width offered, so a wrapped text decides the height
        // while the width is taken whole.
        FrameMeasure(&size, FrameGetChild(id, 0), &available);
        *measure->size = {measure->available.x, size.y};
        return 0;
    }
    case UI_FRAME_QUEUE_WND_MSG_ACTIVATE:
        NotifyShow(Notify(hdr));
        return 1;
    case UI_FRAME_QUEUE_WND_MSG_HIDE:
        Answer0(result);
        GmNotifyFadeOut(id);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmHintProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        // Adds to the styles already requested, whereas the base flags are replaced. Both pointers
        // may be null.
        if (base->styles)
            *base->styles |= FRAME_STYLE_TOPLEVEL;
        *base->baseProc = UiCtlHintProc;
        if (base->baseFlags)
            *base->baseFlags = UI_CTL_HINT_FLAG_CLOSE;
        return 0;
    }
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        HintCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        delete HintOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_TIMER:
        GmNotifyOnTimer(id, static_cast<const FrameMsgTimer *>(msgData)->code);
        return 0;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        // The whole client area is the start; HintLayout takes the picture, the gap and the text
        // from it in turn.
        Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
        HintLayout(id, &margins, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        Rect2f margins = {0, 0, measure->available.x, measure->available.y};
        Coord2f occupied = {0, 0};
        HintLayout(id, &margins, &occupied);
        *measure->size = occupied;
        return 0;
    }
    case UI_FRAME_QUEUE_WND_MSG_ACTIVATE:
        HintShow(HintOf(hdr));
        return 1;
    case UI_FRAME_QUEUE_WND_MSG_HIDE:
        Answer0(result);
        GmNotifyFadeOut(id);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmBlurbProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        BlurbCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete BlurbOf(hdr);
        *hdr->param = nullptr;
        break;
    case UI_MSG_CHAR_NAME_TEXT:
        BlurbOnLine(BlurbOf(hdr), static_cast<const CharTextValue *>(msgData));
        return 0;
    case UI_MSG_CHAR_TEXT_CLEARED:
        // Must be set here and not acted on: clearing the list now would blank the blurb before
        // its fade-out.
        BlurbOf(hdr)->flags |= BLURB_FLAG_CLEARED;
        BlurbFadeOut(id);
        FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
        return 0;
    case FRAME_MSG_QUERY_CLOSE:
        if (result)
            *static_cast<int *>(result) = 1;
        // A close request hides the blurb but keeps the frame, which goes on receiving lines and
        // can be queued again.
        BlurbDismiss(id);
        return 0;
    case FRAME_MSG_MOUSE_TRACK: {
        // The first button released inside the frame.
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button == 0 && mouse->inside) {
            BlurbDismiss(id);
            return 0;
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        BlurbMeasure(id, static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case FRAME_MSG_TIMER: {
        const u32 code = static_cast<const FrameMsgTimer *>(msgData)->code;
        // The hold time is over: the blurb leaves the queue at the start of its fade, and the hide
        // follows one second later from the hidden timer.
        if (code == kTimerBlurbHold) {
            BlurbFadeOut(id);
            FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
        } else if (code == kTimerBlurbHidden) {
            FrameKillTimer(id, kTimerBlurbHidden);
            FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
        } else if (code == kTimerDrop) {
            FrameKillTimer(id, kTimerDrop);
            // Still nothing to show: out of the queue and hidden, until a line asks again.
            if (CtlFrameListIsEmpty(BlurbList(id))) {
                FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
                FrameNotify(id, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
            }
        }
        return 0;
    }
    case UI_FRAME_QUEUE_WND_MSG_ACTIVATE:
        BlurbShow(BlurbOf(hdr));
        return 1;
    case UI_FRAME_QUEUE_WND_MSG_HIDE:
        Answer0(result);
        // Starts the fade; the frame is really hidden when the hidden timer sends its
        // notification.
        BlurbFadeOut(id);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// A line keeps no object of its own: its state is in its children, and the visibility of the
// bullet is what the layout reads.
int GmBlurbLineProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto *line = static_cast<const CharTextValue *>(*static_cast<void **>(msgData));
        ASSERT(line && "msg.createParam");
        const FrameId text =
            FrameCreate(id, kLineTextStyles, GM_BLURB_LINE_CHILD_TEXT, CtlTextMlProc, const_cast<char16_t *>(line->text), nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        // A heading gets no bullet child at all, so a later GM_BLURB_LINE_MSG_SET_BULLET leaves it
        // as it is.
        if (line->value & GM_BLURB_LINE_HEADING) {
            FrameSetTextStyle(text, kHeadingTextStyle);
        } else {
            FrameSetTextStyle(text, kLineTextStyle);
            const FrameId bullet = FrameCreate(id, kBulletStyles, GM_BLURB_LINE_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
            FrameSendMsg(bullet, UI_CTL_BULLET_MSG_SET, Value(0), nullptr);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = FrameInsets{0, kLineInset, 0, kLineInset};
        return 0;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
        LineLayout(id, &margins, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        Rect2f margins = {0, 0, measure->available.x, measure->available.y};
        Coord2f occupied = {0, 0};
        LineLayout(id, &margins, &occupied);
        *measure->size = occupied;
        return 0;
    }
    case GM_BLURB_LINE_MSG_SET_BULLET:
        if (const FrameId bullet = FrameGetChild(id, GM_BLURB_LINE_CHILD_BULLET)) {
            FrameShow(bullet, msgData != nullptr);
            // Showing or hiding the bullet changes the width left for the text and with it the
            // line's height, so the line must be measured again.
            FrameInvalidateSize(id);
        }
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
