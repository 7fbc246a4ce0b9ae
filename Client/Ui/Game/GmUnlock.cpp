// Unlock notices: their children by kind, the queue protocol, the chat line and the layout.
#include "Client/Ui/Game/GmUnlock.h"

#include <algorithm>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmNotify.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/UiMapPicture.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr float kFadeSeconds = 1.0f;
constexpr u32 kChatChannel = 10;

// Indexed by the GM_UNLOCK_* kind, as are the two tables below, so a new kind needs an entry in
// each at its own position. Kind 2, a map, takes title 1155, chat text 1158 and the map picture
// child.
constexpr u32 kTitleText[GM_UNLOCK_KINDS] = {55785, 1154, 1155, 1156};
constexpr u32 kChatText[GM_UNLOCK_KINDS] = {55786, 1157, 1158, 1159};
constexpr u32 kPictureChild[GM_UNLOCK_KINDS] = {GM_UNLOCK_CHILD_DOLL, GM_UNLOCK_CHILD_IMAGE, GM_UNLOCK_CHILD_MAP,
                                                GM_UNLOCK_CHILD_SKILL};

constexpr u32 kTitleStyles = 0x80300, kNameStyles = 0x80300, kDescriptionStyles = 0x300;
constexpr u32 kTitleTextStyle = 9, kNameTextStyle = 8, kDescriptionTextStyle = 0;
constexpr u32 kNameColor = 0xFFFFEAB8;
constexpr u32 kDollStyles = 0xD000;
constexpr u32 kPictureStyles = 0x2000;
constexpr u32 kTexOp = 7, kTexFlags = 18, kMaterialFlags = 992;

constexpr float kPictureSide = 64, kPvpPictureWidth = 52;
constexpr float kPictureGap = 8, kNameGap = 2, kMeasureGap = 4, kDescriptionMinWidth = 200;
constexpr u32 kPicturePlace = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;
constexpr u32 kLinePlace = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V;
constexpr u32 kDescriptionPlace = FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V;

void *Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}

// One per notice frame, reached through the frame's parameter. OnCreate allocates it, even for a
// notice that has nothing to show, and OnDestroy frees it along with the composite and model it
// holds.
struct UnlockBlurb {
    FrameId frameId;
    u32 kind;
    float displaySeconds;   // 0 until known
    bool empty;             // nothing to show: leaves its queue when shown
    bool shown;             // the chat line went out
    std::u16string name;    // coded
    HComposite composite;
    HModel model;
};

// Asserts on a frame without state, so it may be used between OnCreate and OnDestroy but not for
// messages that can come earlier, such as FRAME_MSG_GET_BASE.
UnlockBlurb *Self(const FrameMsgHdr *hdr) {
    auto *self = static_cast<UnlockBlurb *>(*hdr->param);
    ASSERT(self && "unlockBlurb");
    return self;
}

std::u16string Coded(u32 textId) {
    return TextEncodeId(textId);
}

// A coded text from outside: kept when it is one, else left out.
std::u16string Checked(const char16_t *coded) {
    // Null and empty are tested before TextValidateCoded reads the text. Each of these failures
    // gives an empty string; for the description that means no text to decode and the minimum
    // display time.
    return coded && coded[0] && TextValidateCoded(coded) ? std::u16string(coded) : std::u16string();
}

// An empty text is passed as null rather than as an empty string. Clearing the mouse flags keeps
// the child out of mouse handling, so a click on the text is left to the notice, which closes on
// it.
FrameId MakeText(FrameId id, u32 styles, u32 code, const std::u16string &coded, u32 textStyle) {
    const FrameId text =
        FrameCreate(id, styles, code, CtlTextMlProc, coded.empty() ? nullptr : const_cast<char16_t *>(coded.c_str()),
                    nullptr);
    FrameSetTextStyle(text, textStyle);
    FrameSetMouseFlags(text, 0, ~0u);
    return text;
}

void MakePvpImage(FrameId id, u32 textureFile) {
    // No picture for an unlock whose record names none.
    if (!textureFile)
        return;
    HGrTexture texture = CompositeLoadTexture(textureFile);
    if (!texture)
        return;
    const unsigned texOp = kTexOp;
    const u32 texFlags = kTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, kMaterialFlags, 0);
    // The reference taken by loading is dropped before the material is checked, so both outcomes
    // release the texture.
    HandleClose(texture);
    if (!material)
        return;
    CtlImgImage image = {material, {1, 1}, {0, 0}, {kPvpPictureWidth, kPictureSide}};
    FrameCreate(id, kPictureStyles, GM_UNLOCK_CHILD_IMAGE, CtlImgProc, &image, nullptr);
    HandleClose(material);
}

// Fills the composite and model of the state, which stay there until OnDestroy closes them. The
// update tick is registered here because a hero notice has to pass its opacity on to the doll
// while it fades.
void MakeDoll(UnlockBlurb *self, const u32 *words) {
    const FrameId doll = FrameCreate(self->frameId, kDollStyles, GM_UNLOCK_CHILD_DOLL, GmDollProc, nullptr, nullptr);
    FrameAddClass(doll, UiCtlFrameSkinProc, UI_CTL_PANEL_FLAG_OVERLAY);
    FrameSetMouseFlags(doll, 0, ~0u);
    const Coord3f origin = {0, 0, 0};
    self->composite = CompositeCreateFromFiles(words[2], words[3], &origin, &self->model, nullptr);
    FrameSendMsg(doll, DOLL_MSG_MODEL, self->model, nullptr);
    FrameRegisterMsg(self->frameId, FRAME_MSG_UPDATE_TICK);
}

// The title, name and description by kind, with the picture; an empty description is none.
void MakeChildren(UnlockBlurb *self, const void *data, std::u16string *description) {
    // Stores the coded name in the state, because Show needs it later for the chat line, and hands
    // the description back to OnCreate, which needs it just once. Ids are used here directly as
    // table indices, so GmUnlockIsShowable must have accepted the unlock first.
    const FrameId id = self->frameId;
    switch (self->kind) {
    case GM_UNLOCK_HERO: {
        const auto *words = static_cast<const u32 *>(data);
        const HeroConst *hero = ConstHeroGet(words[0]);
        self->name = Coded(hero->nameText);
        *description = Coded(hero->text3);
        MakeDoll(self, words);
        break;
    }
    case GM_UNLOCK_PVP: {
        const auto *notice = static_cast<const AccountUnlockNotice *>(data);
        self->name = Checked(notice->text);
        *description = Checked(notice->secondText);
        MakePvpImage(id, notice->itemKind);
        break;
    }
    case GM_UNLOCK_MAP: {
        const u32 map = static_cast<const CharWordPair *>(data)->a;
        const MissionClientData *mission = ConstMissionGetClientData(map);
        self->name = Coded(mission->nameText);
        *description = Coded(mission->descriptionText);
        const FrameId picture = FrameCreate(id, kPictureStyles, GM_UNLOCK_CHILD_MAP, UiMapPictureProc, Value(map), nullptr);
        FrameSetMouseFlags(picture, 0, ~0u);
        break;
    }
    case GM_UNLOCK_SKILL: {
        const u32 skill = *static_cast<const u32 *>(data);
        self->name = Coded(ConstSkillGet(skill)->nameText);
        // A skill without a description leaves the string empty, which OnCreate takes as nothing
        // to read.
        if (const char16_t *text = GmSkillGetDescription(skill))
            *description = text;
        const FrameId icon = FrameCreate(id, 0, GM_UNLOCK_CHILD_SKILL, GmCtlSkImageProc, nullptr, nullptr);
        FrameSetMouseFlags(icon, 0, ~0u);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, Value(skill), nullptr);
        break;
    }
    default:
        ASSERT(!"No valid case for switch variable 'unlock.type'");
    }
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const auto *unlock = static_cast<const GmUnlock *>(*static_cast<void **>(msgData));
    ASSERT(unlock && "msg.createParam");
    ASSERT(unlock->kind < GM_UNLOCK_KINDS && "No valid case for switch variable 'unlock.type'");
    const FrameId id = hdr->frameId;
    // The state goes into the frame before any child is made, so a message that arrives while the
    // children are being created finds it through Self.
    auto *self = new UnlockBlurb{id, unlock->kind, 0, false, false, {}, nullptr, nullptr};
    *hdr->param = self;
    // The notice starts transparent, because it may have to wait in its queue; Show fades it in.
    FrameSetOpacity(id, 0);
    if (!GmUnlockIsShowable(*unlock)) {
        // The frame stays alive without children, and Show starts the drop timer when the queue
        // reaches it. Destroying it here would pull it away in the middle of its own creation.
        self->empty = true;
        return;
    }
    std::u16string description;
    MakeChildren(self, unlock->data, &description);
    MakeText(id, kTitleStyles, GM_UNLOCK_CHILD_TITLE, Coded(kTitleText[self->kind]), kTitleTextStyle);
    const FrameId name = MakeText(id, kNameStyles, GM_UNLOCK_CHILD_NAME, self->name, kNameTextStyle);
    FrameSendMsg(name, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<u32 *>(&kNameColor), nullptr);
    FrameSetUserValue(name, self->kind);
    MakeText(id, kDescriptionStyles, GM_UNLOCK_CHILD_DESCRIPTION, description, kDescriptionTextStyle);
    // Nothing to read: the time is known at once.
    if (description.empty())
        self->displaySeconds = GmUnlockGetDisplayTime(nullptr);
}

// Runs when the queue activates the notice, and again from OnDescriptionDecoded if the reading
// time was not known then. Whichever of the two comes last starts the fade.
void Show(UnlockBlurb *self) {
    const FrameId id = self->frameId;
    if (self->empty) {
        FrameSetTimer(id, GM_NOTIFY_TIMER_DROP, 0);
        return;
    }
    if (self->displaySeconds <= 0)
        return;
    FrameKillTimer(id, GM_NOTIFY_TIMER_SHOW);
    FrameFade(id, 0, 1, kFadeSeconds, 0);
    // The timer starts together with the fade-in, so the fade is added to the reading time: a 6 s
    // notice is set to 7 s. The kill above drops a timer left from an earlier activation.
    FrameSetTimer(id, GM_NOTIFY_TIMER_SHOW, self->displaySeconds + kFadeSeconds);
    // A repeated activation restarts the fade and the timer but posts no second chat line.
    if (!self->shown) {
        self->shown = true;
        const u32 textId = kChatText[self->kind];
        CommCliPostText(kChatChannel, TextEncode(textId, TEXT_PARAM_CODED_1, self->name.c_str(), 0));
        LogMsg(LOG_TYPE_DEBUG, "UnlockBlurb: a kind %u notice shows for %.2f s; chat line %u posted", self->kind,
               double(self->displaySeconds), textId);
    }
    FrameActivate(id);
}

void OnDescriptionDecoded(UnlockBlurb *self) {
    // The first known time stands; a later decode neither changes it nor restarts the notice.
    if (self->displaySeconds > 0)
        return;
    TArray<char16_t> text;
    CtlTextMlGetText(FrameGetChild(self->frameId, GM_UNLOCK_CHILD_DESCRIPTION), &text);
    self->displaySeconds = GmUnlockGetDisplayTime(text.Count() ? text.Ptr() : u"");
    if (GmNotifyIsShown(self->frameId))
        Show(self);
}

float PictureWidth(const UnlockBlurb *self) {
    return self->kind == GM_UNLOCK_PVP ? kPvpPictureWidth : kPictureSide;
}

// Works by shrinking one margin rectangle from piece to piece, so the order of placements is the
// layout. For a PvP notice the picture takes 52 and the gap 8, and the title, name and description
// start 60 from the left. A missing child is passed over, but the gaps are reserved all the same.
void Layout(const UnlockBlurb *self, const Coord2f &client) {
    const FrameId id = self->frameId;
    Rect2f margins = {0, 0, client.x, client.y};
    if (const FrameId picture = FrameGetChild(id, kPictureChild[self->kind])) {
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        params.width = PictureWidth(self);
        params.height = kPictureSide;
        FrameMarginsPlace(picture, kPicturePlace, &margins, &params);
    }
    FrameMarginsReserve(kPictureGap, FRAME_MARGINS_LEFT, &margins);
    FrameMarginsParams params = {};
    if (const FrameId title = FrameGetChild(id, GM_UNLOCK_CHILD_TITLE))
        FrameMarginsPlace(title, kLinePlace, &margins, &params);
    FrameMarginsReserve(kNameGap, FRAME_MARGINS_TOP, &margins);
    if (const FrameId name = FrameGetChild(id, GM_UNLOCK_CHILD_NAME))
        FrameMarginsPlace(name, kLinePlace, &margins, &params);
    FrameMarginsReserve(FrameGetTextHeight(id), FRAME_MARGINS_TOP, &margins);
    if (const FrameId description = FrameGetChild(id, GM_UNLOCK_CHILD_DESCRIPTION))
        FrameMarginsPlace(description, kDescriptionPlace, &margins, &params);
}

Coord2f MeasureChild(FrameId id, u32 code, float width) {
    Coord2f size = {0, 0};
    if (const FrameId child = FrameGetChild(id, code)) {
        const Coord2f available = {width, 0};
        FrameMeasure(&size, child, &available);
    }
    return size;
}

// Follows Layout's arrangement: picture and gap beside the widest text. With 150 available, a PvP
// notice leaves 150 - 52 - 8 = 90 for title and name, but the description is measured at its
// minimum of 200, so the result is at least 200 + 52 + 8 = 260 wide.
void Measure(const UnlockBlurb *self, FrameMsgMeasure *measure) {
    const FrameId id = self->frameId;
    const float picture = FrameGetChild(id, kPictureChild[self->kind]) ? PictureWidth(self) : 0;
    const float textWidth = std::max(measure->available.x - picture - kPictureGap, 0.0f);
    const Coord2f title = MeasureChild(id, GM_UNLOCK_CHILD_TITLE, textWidth);
    const Coord2f name = MeasureChild(id, GM_UNLOCK_CHILD_NAME, textWidth);
    const float descriptionWidth = std::max(textWidth, kDescriptionMinWidth);
    Coord2f description = MeasureChild(id, GM_UNLOCK_CHILD_DESCRIPTION, descriptionWidth);
    description.x = std::max(description.x, kDescriptionMinWidth);
    const float width = std::max({title.x, name.x, description.x}) + picture + kPictureGap;
    const float text = title.y + name.y + kMeasureGap + FrameGetTextHeight(id) + description.y;
    *measure->size = {width, std::max(picture ? kPictureSide : 0.0f, text)};
}

void OnDestroy(const FrameMsgHdr *hdr) {
    // The model and composite stay null for the other kinds and for an empty notice, hence the
    // tests. The parameter is cleared so that a later Self asserts instead of reading freed
    // memory.
    UnlockBlurb *self = Self(hdr);
    if (self->model)
        HandleClose(self->model);
    if (self->composite)
        HandleClose(self->composite);
    delete self;
    *hdr->param = nullptr;
}

// Returns false on each call, so a check can log and refuse in one expression. The log is
// throttled because the ids come from the server and may repeat.
bool Refuse(const char *what, u32 kind, u32 id) {
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "UnlockBlurb: a kind %u unlock with %s %u; no notice", kind,
                    what, id);
    return false;
}

}  // namespace

float GmUnlockGetDisplayTime(const char16_t *description) {
    if (!description)
        return GM_UNLOCK_MIN_SECONDS;
    return std::max(GmTextGetDisplayTime(description), GM_UNLOCK_MIN_SECONDS);
}

bool GmUnlockIsShowable(const GmUnlock &unlock) {
    // OnCreate calls this before an id is used as a table index. Zero is refused for heroes and
    // skills but accepted as a PvP unlock index and as a map id.
    ASSERT(unlock.kind < GM_UNLOCK_KINDS && "No valid case for switch variable 'unlock.type'");
    if (!unlock.data) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "UnlockBlurb: a kind %u unlock without data; no notice",
                        unlock.kind);
        return false;
    }
    switch (unlock.kind) {
    case GM_UNLOCK_HERO: {
        const u32 hero = static_cast<const u32 *>(unlock.data)[0];
        return hero && hero < HEROES ? true : Refuse("hero", unlock.kind, hero);
    }
    case GM_UNLOCK_PVP: {
        const u32 index = static_cast<const AccountUnlockNotice *>(unlock.data)->unlockIndex;
        return index < ITEM_PVP_UNLOCK_COUNT ? true : Refuse("unlock index", unlock.kind, index);
    }
    case GM_UNLOCK_MAP: {
        const u32 map = static_cast<const CharWordPair *>(unlock.data)->a;
        return map < MISSIONS ? true : Refuse("map", unlock.kind, map);
    }
    default: {
        const u32 skill = *static_cast<const u32 *>(unlock.data);
        return skill && skill < SKILLS ? true : Refuse("skill", unlock.kind, skill);
    }
    }
}

// Cases that break pass the message on to FrameDefProc after their own work; cases that return end
// it here.
int UnlockBlurbProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        if (base->styles)
            *base->styles |= FRAME_STYLE_TOPLEVEL;
        *base->baseProc = UiCtlTipProc;
        if (base->baseFlags)
            *base->baseFlags = UI_CTL_TIP_CLOSE;
        return 0;
    }
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == GM_UNLOCK_CHILD_DESCRIPTION && notify->notifyId == CTL_TEXTML_NOTIFY_DECODED)
            OnDescriptionDecoded(Self(hdr));
        break;
    }
    case UI_FRAME_QUEUE_WND_MSG_ACTIVATE:
        Show(Self(hdr));
        return 1;
    case UI_FRAME_QUEUE_WND_MSG_HIDE:
        if (result)
            *static_cast<int *>(result) = 0;
        GmNotifyFadeOut(id);
        return 1;
    case FRAME_MSG_TIMER:
        GmNotifyOnTimer(id, static_cast<const FrameMsgTimer *>(msgData)->code);
        return 0;
    case FRAME_MSG_MOUSE_BUTTON:
        if (static_cast<const FrameMsgMouse *>(msgData)->button == 0) {
            // The frame is being destroyed from here on, so the message is not passed to
            // FrameDefProc with its id.
            FrameDestroy(id);
            return 0;
        }
        break;
    case FRAME_MSG_UPDATE_TICK:
        // Hands the notice's current opacity to the doll on each tick, so the model fades with the
        // frame around it.
        if (const FrameId doll = FrameGetChild(id, GM_UNLOCK_CHILD_DOLL)) {
            float opacity = FrameGetOpacity(id);
            FrameSendMsg(doll, DOLL_MSG_OPACITY, &opacity, nullptr);
        }
        break;
    case FRAME_MSG_SIZE:
        Layout(Self(hdr), static_cast<const FrameMsgSize *>(msgData)->clientSize);
        return 0;
    case FRAME_MSG_MEASURE:
        Measure(Self(hdr), static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
