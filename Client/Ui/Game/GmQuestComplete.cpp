/*
 * Shows a finished quest or mission as a model animation with notes and reward texts, and posts
 * texts to the chat. GmQuestCompleteProc passes a completion message to OnCompletion, which picks
 * the animation and then replaces animation, notes and rewards in turn. The animation lives in the
 * Completion state, the two texts are child frames, and each of the three ends on its own timer. A
 * fourth timer polls once a second and destroys the frame when none is left. A part's old timer
 * must be killed before the part is replaced, or it would end the new one early.
 */
#include "Client/Ui/Game/GmQuestComplete.h"

#include "Base/File/File.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Ui/Game/GmCinematic.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Timer codes of the display frame. The first three each end one part of the display; TIMER_CHECK
// is armed again whenever it fires and finds something still showing.
enum : u32 {
    TIMER_ANIMATION = 0,
    TIMER_NOTES = 1,
    TIMER_REWARDS = 2,
    TIMER_CHECK = 3,
};
enum : u32 {
    TEXT_NONE = 3,
    TEXT_REWARD_LINE_BREAK = 2,
    TEXT_PRIMARY_DONE = 1235,
    TEXT_SECONDARY_DONE = 1236,
    TEXT_REWARD_A = 1237,
    TEXT_REWARD_AB = 61802,
    TEXT_REWARD_AC = 64899,
    TEXT_REWARD_ABC = 61803,
    TEXT_REWARDS_HEAD = 33631,
    TEXT_REWARD_ROW = 33630,
    TEXT_REWARD_CHAT = 33632,
};
constexpr u32 kMsgGetState = FRAME_MSG_EX;  // tests: result GmQuestCompleteState
constexpr u32 kChatChannel = 10;
constexpr u32 kNotesStyles = 0x80100;
constexpr u32 kRewardsStyles = 0x100;
constexpr u32 kModelFlags = 18;
constexpr u32 kPlayFlags = MODEL_PLAY_ONCE;
// First word of a reward row that is not a medal reward. It lies just outside the medal range
// 1..3, so that one word tells Rewards which layout to use.
constexpr u32 kSimpleReward = 4;
constexpr u32 kMedals = 4;  // medals 1..3; 0 is none
constexpr float kFadeSeconds = 1.0f;
constexpr float kShowSeconds = 7.0f;
constexpr float kCheckSeconds = 1.0f;
constexpr float kNotesGap = 70;
constexpr float kRewardsGap = 60;
// In radians: 1.308997 is 75 degrees.
constexpr float kFov = 1.308997f;
constexpr float kFar = 1000.0f;
constexpr u32 kClearDepth = 2;

constexpr u32 kQuestModel = 301094, kQuest2Model = 301107, kQuest4Model = 293044;
constexpr u32 kQuestAnim = 0x35e6ae29, kQuest4Anim = 0xd08981e2;
constexpr u32 kModeBModel = 293044, kMedalKind2Model = 175190, kMedalKind45Model = 229493, kNonMedalModel = 9179;

// State of one display, owned by the frame's param. The model and the light are both set or both
// null, and anim and seconds are zero while there is no model.
struct Completion {
    FrameId frameId = 0;
    HModel model = nullptr;
    HGrLight light = nullptr;
    GmQuestCompleteAnim anim = {};
    float seconds = 0;
    // Filled and emptied again within each Draw; kept here so that its storage can serve the next
    // frame.
    TArray<HGrModel> renderList;
};

Completion *Self(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Completion *>(*hdr->param);
    ASSERT(self && "m_completion");
    return self;
}

// One reward of either payload: the medal notice's rows have eight words, the others four.
struct RewardView {
    // Null for a CharRewardNotice, which makes Notes remove the old text and show none.
    const char16_t *notes;
    u32 count;
    const u32 *words;
    // Words from one row to the next: with a stride of 8, row 2 starts at word 16. The first four
    // words are read the same way in both layouts.
    unsigned stride;
    const u32 *Row(u32 i) const { return words + i * stride; }
};

// A null rewards pointer forces the count to 0, so Rewards returns before it reads row 0.
RewardView ViewOf(const CharRewardNotice *n) {
    return {nullptr, n->rewards ? n->count : 0, reinterpret_cast<const u32 *>(n->rewards), 4};
}
RewardView ViewOf(const CharMedalNotice *n) {
    return {n->text, n->rewards ? n->count : 0, reinterpret_cast<const u32 *>(n->rewards), 8};
}

// Accepts 1, 2 and 3. The test also guards the medal - 1 table index in GmQuestCompleteMedalAnim.
bool IsMedal(u32 medal) {
    return medal >= 1 && medal < kMedals;
}

// The kind word of the current map's record; MISSIONS when no map is known.
u32 MapKind() {
    const u32 mission = MissionCliGetMission();
    return mission < MISSIONS ? ConstMissionGetClientData(mission)->worldList : MISSIONS;
}

// Falls back to text 3 when no map is known, so that the record lookup is never made with an index
// out of range.
const char16_t *MapName() {
    const u32 mission = MissionCliGetMission();
    return TextEncodeId(mission < MISSIONS ? ConstMissionGetClientData(mission)->nameText : TEXT_NONE);
}

// Brings the state back to "no animation". The render list goes first because its handles belong
// to the model instance. The nulled model pointer is what stops Draw from running and lets
// TIMER_CHECK close the display.
void ReleaseModel(Completion *self) {
    self->renderList.SetCountFewer(0);
    HandleCloseSafe(self->model);
    HandleCloseSafe(self->light);
    self->model = nullptr;
    self->light = nullptr;
    self->anim = {};
    self->seconds = 0;
}

// A new completion replaces the animation even when it brings none of its own.
void StopAnimation(Completion *self) {
    // Without this the old timer would fire after the release and trip the model assert in
    // OnTimer, or cut a newer animation short.
    FrameKillTimer(self->frameId, TIMER_ANIMATION);
    ReleaseModel(self);
}

// Ends the running animation first, then builds the new one in locals and stores it in self only
// when the model has the wanted sequence. A failure therefore leaves the state cleared, not half
// filled.
void Play(Completion *self, const GmQuestCompleteAnim &anim) {
    StopAnimation(self);
    ASSERT(anim.modelFile && "modelFileName");
    char16_t path[3];
    FileMakeArchivePath(anim.modelFile, path);
    const Coord3f origin = {0, 0, 0};
    HModel model = ModelCreate(path, &origin, kModelFlags, nullptr);
    u32 count = 0, first = 0;
    ModelGetSequenceRange(model, anim.animationId, &count, &first);
    // Model files are content: one without the animation shows the notes and rewards alone.
    if (count < 1) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "Completion: model %u has no sequence of animation %#x", anim.modelFile, anim.animationId);
        // The model has not reached self yet, so ReleaseModel would never find it; it has to be
        // closed here.
        HandleClose(model);
        return;
    }
    ModelPlaySequence(model, anim.animationId, kPlayFlags);
    static const unsigned char kWhite[3] = {255, 255, 255};
    HGrLight light = GrLightCreate(GR_LIGHT_DIRECTIONAL, kWhite, 1.0f);
    const Coord3f direction = {1, -1, 1};
    GrLightSetDirection(light, &direction, FALSE);
    GrLightSetAmbient(light, kWhite, 0.5f);
    // The light stays off except while Draw renders, so that it does not light anything else.
    GrLightDisable(light);
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(model, first, &info);
    self->model = model;
    self->light = light;
    self->anim = anim;
    self->seconds = info.duration;
    // The timer runs for exactly the length of the first matching sequence, and OnTimer then
    // releases the model and the light.
    FrameSetTimer(self->frameId, TIMER_ANIMATION, info.duration);
}

// Renders the model with a camera of its own over what is already on screen. Each transform, model
// view and fog state pushed here is popped again, so the rest of the frame is drawn with its
// former settings. Needs a live model, which GmQuestCompleteProc checks.
void Draw(Completion *self, const FrameMsgRender *render) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(self->frameId, kFov, kFar, 0);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // Up is -z, so the eye sits 35 units above the origin and 250 away along y. That is about 252
    // units from the model's origin, well inside the far distance of 1000.
    const Coord3f eye = {0, 250, -35}, target = {0, 0, 0}, up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const u32 black = 0;
    // Depth left by earlier drawing could otherwise hide parts of the model.
    GrDeviceClear(nullptr, kClearDepth, &black);
    GrLightEnable(self->light);
    ModelViewPush();
    Coord3f centre, ray;
    // The model view is derived from the screen centre, so this must follow the projection and
    // look-at set above; before them it would describe the previous camera.
    GrTransformScreenToWorld(&centre, 0, 0, FALSE);
    GrTransformScreenToDirection(&ray, 0, 0);
    ModelViewSet(centre.x, centre.y, centre.z, ray.x, ray.y, ray.z);
    self->renderList.SetCountFewer(0);
    // Advances the animation by the elapsed time and collects what there is to draw. The list is
    // emptied beforehand so that no entry of an earlier frame is drawn.
    ModelUpdate(self->model, render->elapsed, &self->renderList, 0);
    ModelViewPop();
    const unsigned count = self->renderList.Count();
    if (count) {
        GrModelsSetView(count, self->renderList.Ptr());
        GrDevicePushFog(nullptr);
        // Fog and haze are zeroed so that the scene's settings do not tint the model.
        GrDeviceSetFog(nullptr, &black, 0.0f, 0.0f);
        GrDeviceSetHaze(nullptr, 0.0f, 0.0f);
        GrDeviceRenderModels(nullptr, count, self->renderList.Ptr(), 0);
        GrDevicePopFog(nullptr);
    }
    GrLightDisable(self->light);
    // The list's handles belong to the instance.
    self->renderList.SetCountFewer(0);
    // Popped in the reverse order of the pushes.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Creates one of the two text children, invisible at first and faded in over one second. The
// caller must have removed an older child with the same code.
FrameId MakeText(FrameId parent, u32 styles, u32 code, const char16_t *coded) {
    const FrameId text = FrameCreate(parent, styles, code, CtlTextMlProc, const_cast<char16_t *>(coded), nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    FrameAddClass(text, UiCtlTipProc, 0);
    FrameSetOpacity(text, 0);
    FrameFade(text, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    return text;
}

void DestroyChild(FrameId parent, u32 code) {
    if (const FrameId child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

// Replaces the notes child. The old text and its timer go first even when the new completion has
// no notes; a timer left running would fade the new text early or trip the assert in FadeOut on a
// missing child.
void Notes(Completion *self, const char16_t *notes) {
    const FrameId id = self->frameId;
    FrameKillTimer(id, TIMER_NOTES);
    DestroyChild(id, GM_QUEST_COMPLETE_CHILD_NOTES);
    // Covers a null pointer as well as an empty string.
    if (!notes || !*notes)
        return;
    // The notes come with the message, so they are checked before the text control or the chat
    // gets them. Invalid notes are dropped, while the animation and the rewards still show.
    if (!TextValidateCoded(notes)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Completion: notes are not a valid coded text");
        return;
    }
    MakeText(id, kNotesStyles, GM_QUEST_COMPLETE_CHILD_NOTES, notes);
    // The 7 seconds include the fade-in of 1 second; the fade-out comes on top, so the text is
    // gone about 8 seconds after its creation.
    FrameSetTimer(id, TIMER_NOTES, kShowSeconds);
    CommCliPostText(kChatChannel, notes);
}

// Picks the text by which amounts are non-zero and packs them without a gap. For a = 500, b = 0, c
// = 2 it takes TEXT_REWARD_AC with 500 as number 1 and 2 as number 2. A zero a gives text 3
// whatever b and c hold. The final 0 ends each parameter list.
const char16_t *SimpleRewardText(TArray<char16_t> *buffer, const u32 *row) {
    const u32 a = row[1], b = row[2], c = row[3];
    if (!a)
        return TextBufferSetId(buffer, TEXT_NONE);
    if (b && c)
        return TextBufferSet(buffer, TEXT_REWARD_ABC, TEXT_PARAM_NUM_1, a, TEXT_PARAM_NUM_2, b, TEXT_PARAM_NUM_3, c, 0);
    if (b)
        return TextBufferSet(buffer, TEXT_REWARD_AB, TEXT_PARAM_NUM_1, a, TEXT_PARAM_NUM_2, b, 0);
    if (c)
        return TextBufferSet(buffer, TEXT_REWARD_AC, TEXT_PARAM_NUM_1, a, TEXT_PARAM_NUM_2, c, 0);
    return TextBufferSet(buffer, TEXT_REWARD_A, TEXT_PARAM_NUM_1, a, 0);
}

// Replaces the rewards child and, if asked, repeats the rewards in the chat. The first row decides
// the layout: a simple reward is one text, while medal rewards become a heading with one line per
// row. As in Notes, the old timer and child go before the first early return.
void Rewards(Completion *self, const RewardView &view, bool withChat) {
    const FrameId id = self->frameId;
    FrameKillTimer(id, TIMER_REWARDS);
    DestroyChild(id, GM_QUEST_COMPLETE_CHILD_REWARDS);
    if (!view.count)
        return;
    TArray<char16_t> text;
    // Row 0 exists here because an empty view has already returned.
    const bool simple = view.Row(0)[0] == kSimpleReward;
    if (simple) {
        // The server's lists are outside data: a simple reward stands alone, the rest is dropped.
        if (view.count > 1)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "Completion: a simple reward came with %u others; only it is shown", view.count - 1);
        SimpleRewardText(&text, view.Row(0));
    } else {
        TextBufferSetId(&text, TEXT_REWARDS_HEAD);
        // Stays false when every row was skipped; the heading alone is then not shown.
        bool any = false;
        for (u32 i = 0; i < view.count; ++i) {
            const u32 *row = view.Row(i);
            if (!IsMedal(row[0])) {
                LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Completion: reward of medal %u skipped", row[0]);
                continue;
            }
            // The break comes before each row, which parts the first one from the heading and
            // leaves none at the end.
            TextBufferAppendId(&text, TEXT_REWARD_LINE_BREAK);
            TextBufferAppend(&text, TEXT_REWARD_ROW, TEXT_PARAM_NUM_1, row[1], TEXT_PARAM_NUM_2, row[2],
                             TEXT_PARAM_NUM_3, row[3], TEXT_PARAM_CODED_1,
                             TextEncodeId(ConstCharGetMissionMedalText(row[0])), 0);
            any = true;
        }
        if (!any)
            return;
    }
    ASSERT(text.Count() && "codedRewardsBlurb.Ptr()");
    MakeText(id, kRewardsStyles, GM_QUEST_COMPLETE_CHILD_REWARDS, text.Ptr());
    FrameSetTimer(id, TIMER_REWARDS, kShowSeconds);
    if (!withChat)
        return;
    if (simple) {
        CommCliPostText(kChatChannel, text.Ptr());
        return;
    }
    // The chat gets a separate line for each medal row, with the map's name added, in place of the
    // text block with its heading. Rows that are no medal were logged in the loop above and are
    // passed over silently here.
    for (u32 i = 0; i < view.count; ++i) {
        const u32 *row = view.Row(i);
        if (!IsMedal(row[0]))
            continue;
        const char16_t *line = TextEncode(TEXT_REWARD_CHAT, TEXT_PARAM_NUM_1, row[1], TEXT_PARAM_NUM_2, row[2],
                                          TEXT_PARAM_NUM_3, row[3], TEXT_PARAM_CODED_1,
                                          TextEncodeId(ConstCharGetMissionMedalText(row[0])), TEXT_PARAM_CODED_2,
                                          MapName(), 0);
        ASSERT(line && "codedText");
        CommCliPostText(kChatChannel, line);
    }
}


// Keeps an older animation from playing on beside the texts of a completion that has none.
void PlayOrStop(Completion *self, BOOL found, const GmQuestCompleteAnim &anim) {
    if (found)
        Play(self, anim);
    else
        StopAnimation(self);
}

// Maps each message to its animation and payload type, then runs the same sequence: animation,
// notes, rewards. The payload is cast by message id alone, so a new case must name the type that
// is really sent with it.
void OnCompletion(Completion *self, u32 msgId, const void *payload) {
    if (!payload) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Completion: message %#x without its record", msgId);
        return;
    }
    switch (msgId) {
    case UI_MSG_QUEST_COMPLETE:
    case UI_MSG_QUEST_COMPLETE_2: {
        Play(self, {msgId == UI_MSG_QUEST_COMPLETE ? kQuestModel : kQuest2Model, kQuestAnim});
        const RewardView view = ViewOf(static_cast<const CharRewardNotice *>(payload));
        Notes(self, view.notes);
        // Of the five messages, just UI_MSG_QUEST_COMPLETE keeps its rewards out of the chat.
        Rewards(self, view, msgId == UI_MSG_QUEST_COMPLETE_2);
        break;
    }
    case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL: {
        const auto *msg = static_cast<const CharMedalNotice *>(payload);
        GmQuestCompleteAnim anim = {};
        const BOOL found = GmQuestCompleteMedalAnim(msg->medal, MapKind(), PartyCliIsModeB(), &anim);
        if (!found)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Completion: no animation for medal %u in a map of kind %u",
                            msg->medal, MapKind());
        PlayOrStop(self, found, anim);
        const RewardView view = ViewOf(msg);
        Notes(self, view.notes);
        Rewards(self, view, true);
        break;
    }
    case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL: {
        const auto *msg = static_cast<const UiMsgQuestCompleteMissionNonMedal *>(payload);
        GmQuestCompleteAnim anim = {};
        const BOOL found =
            GmQuestCompleteNonMedalAnim(msg->flags, msg->completionFlagsGained, MapKind(), PartyCliIsModeB(), &anim);
        if (!found)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "Completion: no animation for flags %#x, gained %#x, in a map of kind %u", msg->flags,
                            msg->completionFlagsGained, MapKind());
        PlayOrStop(self, found, anim);
        const RewardView view = ViewOf(&msg->notice);
        Notes(self, view.notes);
        // The two tests are independent: a message that gained both flags posts both lines, after
        // the notes and before the rewards.
        if (msg->completionFlagsGained & UiMsgQuestCompleteMissionNonMedal::COMPLETION_FLAG_PRIMARY)
            CommCliPostText(kChatChannel, TextEncodeId(TEXT_PRIMARY_DONE));
        if (msg->completionFlagsGained & UiMsgQuestCompleteMissionNonMedal::COMPLETION_FLAG_SECONDARY)
            CommCliPostText(kChatChannel, TextEncodeId(TEXT_SECONDARY_DONE));
        Rewards(self, view, true);
        break;
    }
    case UI_MSG_QUEST_COMPLETE_4: {
        Play(self, {kQuest4Model, kQuest4Anim});
        const RewardView view = ViewOf(static_cast<const CharRewardNotice *>(payload));
        Notes(self, view.notes);
        Rewards(self, view, true);
        break;
    }
    default:
        break;
    }
}

void OnCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    auto *self = new Completion;
    self->frameId = hdr->frameId;
    *hdr->param = self;
    FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    // Registers by range, so the completion ids must stay consecutive and a new one must fall
    // between these two ends.
    for (u32 msgId = UI_MSG_QUEST_COMPLETE; msgId <= UI_MSG_QUEST_COMPLETE_4; ++msgId)
        FrameRegisterMsg(hdr->frameId, msgId);
    // The first check comes a second after creation, which leaves time for the first completion to
    // arrive; an immediate one would find the display empty and destroy it.
    FrameSetTimer(hdr->frameId, TIMER_CHECK, kCheckSeconds);
}

// Closes the handles still held when the frame goes in the middle of an animation. A null param
// means there is nothing to free.
void OnDestroy(const FrameMsgHdr *hdr) {
    auto *self = static_cast<Completion *>(*hdr->param);
    if (!self)
        return;
    ReleaseModel(self);
    self->renderList.Free();
    delete self;
    *hdr->param = nullptr;
}

Coord2f Measure(FrameId child, float width) {
    Coord2f size;
    const Coord2f available = {width, 0};
    FrameMeasure(&size, child, &available);
    return size;
}

// The notes below the upper cinematic bar, the rewards above the lower one.
void OnSize(FrameId id, const FrameMsgSize *msg) {
    Coord2f root;
    FrameGetRect(FrameGetRoot(), nullptr, &root, nullptr, nullptr);
    // The bar height comes from the root's size, not the display's own. For a root of 1024 x 768
    // it is about 107.
    const float e = GmCinematicBarHeight(root.x, root.y);
    const float width = msg->clientSize.x, height = msg->clientSize.y;
    if (const FrameId notes = FrameGetChild(id, GM_QUEST_COMPLETE_CHILD_NOTES)) {
        const Coord2f size = Measure(notes, width);
        // y grows upward. With a height of 768, a bar of 107 and notes 40 tall, the lower edge
        // lies at 768 - 40 - 70 - 107 = 551; the rewards below start at 107 + 60 = 167.
        const Coord2f pos = {(width - size.x) / 2, height - size.y - kNotesGap - e};
        FrameSetRect(notes, &pos, &size);
    }
    if (const FrameId rewards = FrameGetChild(id, GM_QUEST_COMPLETE_CHILD_REWARDS)) {
        const Coord2f size = Measure(rewards, width);
        const Coord2f pos = {(width - size.x) / 2, e + kRewardsGap};
        FrameSetRect(rewards, &pos, &size);
    }
}

// The fade destroys the child at its end, and that is what lets TIMER_CHECK see the text as gone.
// The assert holds because the text timers are set right after the child is made and killed before
// it is removed.
void FadeOut(FrameId id, u32 code) {
    const FrameId child = FrameGetChild(id, code);
    ASSERT(child && "completionTextFrameId");
    FrameFade(child, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
}

// FALSE when the display destroyed itself.
bool OnTimer(Completion *self, const FrameMsgTimer *timer) {
    const FrameId id = self->frameId;
    switch (timer->code) {
    case TIMER_ANIMATION:
        // Both are set whenever this timer runs: Play arms it last, and StopAnimation kills it
        // before releasing them.
        ASSERT(self->model && "m_model");
        ASSERT(self->light && "m_light");
        ReleaseModel(self);
        break;
    case TIMER_NOTES:
        FadeOut(id, GM_QUEST_COMPLETE_CHILD_NOTES);
        break;
    case TIMER_REWARDS:
        FadeOut(id, GM_QUEST_COMPLETE_CHILD_REWARDS);
        break;
    case TIMER_CHECK:
        // A text that is still fading out is still a child, so the display outlives the fade. A
        // completion arriving before this test passes simply reuses the display.
        if (!self->model && !FrameGetChild(id, GM_QUEST_COMPLETE_CHILD_NOTES) &&
            !FrameGetChild(id, GM_QUEST_COMPLETE_CHILD_REWARDS)) {
            // Destroying the frame deletes self in OnDestroy, so neither may be touched after
            // this; the false return makes the caller leave at once.
            FrameDestroy(id);
            return false;
        }
        FrameSetTimer(id, TIMER_CHECK, kCheckSeconds);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace

BOOL GmQuestCompleteMedalAnim(u32 medal, u32 kind, BOOL modeB, GmQuestCompleteAnim *out) {
    ASSERT(out);
    *out = {};
    // The output is already zeroed, so each FALSE return leaves modelFile at 0.
    if (!IsMedal(medal))
        return FALSE;
    // Both tables are indexed by medal - 1 and differ in their first entry alone. Medal 2 in a map
    // of kind 4 gives model 229493 with 0x36375250; mode B changes just the model.
    static const u32 kModeBAnims[3] = {0xeed59343, 0x36375250, 0x3000a470};
    static const u32 kAnims[3] = {0x31e4da33, 0x36375250, 0x3000a470};
    // The kind must match in mode B too, although the mode-B model does not depend on it.
    const bool mapped = kind == 2 || kind == 4 || kind == 5;
    if (!mapped)
        return FALSE;
    if (modeB)
        *out = {kModeBModel, kModeBAnims[medal - 1]};
    else
        *out = {kind == 2 ? kMedalKind2Model : kMedalKind45Model, kAnims[medal - 1]};
    return TRUE;
}

// Mode B looks at the union of old and gained flags, while the other mode asks what was gained now
// and what flags held beside it. Gaining primary with secondary in flags gives 0x36375250 in mode
// B and 0xcb8a2e7f otherwise. The kind matters in mode B alone.
BOOL GmQuestCompleteNonMedalAnim(u32 flags, u32 gained, u32 kind, BOOL modeB, GmQuestCompleteAnim *out) {
    ASSERT(out);
    *out = {};
    constexpr u32 kPrimary = UiMsgQuestCompleteMissionNonMedal::COMPLETION_FLAG_PRIMARY;
    constexpr u32 kSecondary = UiMsgQuestCompleteMissionNonMedal::COMPLETION_FLAG_SECONDARY;
    if (!(gained & (kPrimary | kSecondary)))
        return FALSE;
    if (modeB) {
        if (kind != 0 && kind != 1)
            return FALSE;
        const u32 both = flags | gained;
        if (both & kPrimary)
            *out = {kModeBModel, both & kSecondary ? 0x36375250u : 0xeed59343u};
        else
            *out = {kModeBModel, 0xeffc3528u};
        return TRUE;
    }
    // Primary wins when both are gained at once: with flags 0 the result is 0xeed59343, since
    // flags and not gained is asked for the secondary bit.
    if (gained & kPrimary)
        *out = {kNonMedalModel, flags & kSecondary ? 0xcb8a2e7fu : 0xeed59343u};
    else
        *out = {kNonMedalModel, flags & kPrimary ? 0xb23844d1u : 0xeffc3528u};
    return TRUE;
}

// Routes frame messages to the helpers above. Cases that break go on to FrameDefProc; those that
// return have dealt with the message fully.
int GmQuestCompleteProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr);
        break;
    case FRAME_MSG_RENDER:
        if (Completion *self = Self(hdr); self->model)
            Draw(self, static_cast<const FrameMsgRender *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        OnSize(hdr->frameId, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_TIMER:
        // The display has destroyed itself, so the default handling must not run on it.
        if (!OnTimer(Self(hdr), static_cast<const FrameMsgTimer *>(msgData)))
            return 0;
        break;
    case kMsgGetState: {
        const Completion *self = Self(hdr);
        *static_cast<GmQuestCompleteState *>(result) = {self->anim, self->seconds};
        return 0;
    }
    case UI_MSG_QUEST_COMPLETE:
    case UI_MSG_QUEST_COMPLETE_2:
    case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL:
    case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL:
    case UI_MSG_QUEST_COMPLETE_4:
        OnCompletion(Self(hdr), hdr->msgId, msgData);
        // The new texts have no place yet; the layout pass this asks for brings the size message
        // in which OnSize measures and places them.
        FrameInvalidateLayout(hdr->frameId);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

bool GmQuestCompleteGetStateForTest(FrameId frameId, GmQuestCompleteState *out) {
    // The class check matters because the handler reads the frame's param as a Completion, which
    // holds just for frames of this proc.
    if (!FrameIsValid(frameId) || !FrameHasClass(frameId, GmQuestCompleteProc))
        return false;
    FrameSendMsg(frameId, kMsgGetState, nullptr, out);
    return true;
}
