/*
 * Runs the one-item and the two-item tooltip through a shared frame procedure, told apart by a
 * flag. Creation copies the create record into a Tip kept in the frame's param slot, makes the
 * text children and fills them from the item client. The layout code then holds no texts of its
 * own: measuring and sizing look the children up by code and work with what they contain. A
 * name-changed message refills the children of the matching item, and destruction frees the Tip.
 */
#include "Client/Ui/Game/GmTipItem.h"

#include <algorithm>
#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kChildStyles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kNameTextStyle = 7;
constexpr u32 kTextNone = 1;
constexpr float kGap = 5;
constexpr u32 kPlace = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_V;
// A size without a limit, for the arithmetic of the measures.
constexpr float kUnbounded = 1e9f;

struct Tip {
    FrameId frameId;
    u32 items[2];   // the second is 0 for a one-item tip
    u32 textFlags;
    bool pair;
};

// Valid only between the create and destroy messages, while the param slot holds the Tip; an empty
// slot is fatal.
Tip *TipOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Tip *>(*hdr->param);
}

FrameId MakeText(FrameId parent, u32 code) {
    const FrameId child = FrameCreate(parent, kChildStyles, code, CtlTextMlProc, nullptr, nullptr);
    if (child)
        FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    return child;
}

// The item's texts; an item the item client does not know (it may go while the tip shows) gets no
// name and the plain description.
void SetTexts(const Tip *t, u32 item, u32 nameCode, u32 descriptionCode) {
    const char16_t *name = u"", *description = nullptr;
    // The item is checked on each fill, not just at creation, because a refill can come after the
    // item has gone.
    if (ItemCliValidate(item))
        ItemCliGetText(item, t->textFlags, 0, 0, &name, &description);
    else
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmTipItem: item %u unknown", item);
    // Both may live in scratch storage the next coded text reuses. An empty coded text is no
    // text: string 1 stands for none.
    std::u16string nameText = name ? name : u"", descriptionText = description ? description : u"";
    const std::u16string none = TextEncodeId(kTextNone);
    if (nameText.empty())
        nameText = none;
    if (descriptionText.empty())
        descriptionText = none;
    if (const FrameId child = FrameGetChild(t->frameId, nameCode)) {
        FrameSetTextStyle(child, kNameTextStyle);
        CtlTextMlSetCodedText(child, nameText.c_str());
    }
    if (const FrameId child = FrameGetChild(t->frameId, descriptionCode))
        CtlTextMlSetCodedText(child, descriptionText.c_str());
}

void Fill(const Tip *t, unsigned which) {
    if (which == 0)
        SetTexts(t, t->items[0], GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION);
    else
        SetTexts(t, t->items[1], GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B);
}

// The meaning of the create parameter depends on pair: the two records differ in layout, so the
// procedure given to the frame must match the record passed with it. Both item ids must be
// nonzero, since 0 marks an absent second item.
void OnCreate(const FrameMsgHdr *hdr, void *msgData, bool pair) {
    ASSERT(!*hdr->param && "!obj");
    const void *param = *static_cast<void **>(msgData);
    ASSERT(param && "msg.createParam");
    Tip *t = new Tip{hdr->frameId, {0, 0}, 0, pair};
    if (pair) {
        const auto *create = static_cast<const GmTipItemPairCreate *>(param);
        t->items[0] = create->itemA;
        t->items[1] = create->itemB;
        t->textFlags = create->textFlags;
        ASSERT(t->items[1] && "itemId");
    } else {
        const auto *create = static_cast<const GmTipItemCreate *>(param);
        t->items[0] = create->itemId;
        t->textFlags = create->textFlags;
    }
    *hdr->param = t;
    ASSERT(t->items[0] && "itemId");
    MakeText(t->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION);
    MakeText(t->frameId, GM_TIP_ITEM_CHILD_NAME);
    // Filling looks the children up by code, so they have to exist first.
    Fill(t, 0);
    if (pair) {
        MakeText(t->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION_B);
        MakeText(t->frameId, GM_TIP_ITEM_CHILD_NAME_B);
        Fill(t, 1);
    }
    FrameRegisterMsg(t->frameId, UI_MSG_ITEM_NAME_CHANGED);
}

// Measures one text child within w by h; a missing child takes no room.
Coord2f Measure(FrameId child, float w, float h) {
    Coord2f out = {0, 0};
    // FrameMeasure takes a limit of 0 as none: nothing left measures nothing.
    if (!child || h <= 0)
        return out;
    // Turns the unbounded height back into the 0 that FrameMeasure reads as no limit. A remainder
    // slightly under kUnbounded goes through as a real but huge limit.
    const Coord2f limit = {w, h >= kUnbounded ? 0 : h};
    FrameMeasure(&out, child, &limit);
    return out;
}

// GmTipMeasurePair.
Coord2f MeasurePair(FrameId tip, u32 nameCode, u32 descriptionCode, float w, float h) {
    const Coord2f name = Measure(FrameGetChild(tip, nameCode), w, h);
    // The name is served first and the description gets the height left over, so a short tooltip
    // cuts into the description before the name.
    float width = std::min(w, name.x), height = std::min(name.y, h);
    const Coord2f description = Measure(FrameGetChild(tip, descriptionCode), w, h - height);
    // The gap counts only when there is a description. A name of 120 by 16 over a description of
    // 300 by 40 starts it at 21 and gives 300 by 61. With h at 50, the description is offered 34;
    // if it uses all of that, 21 + 34 is clamped to 50.
    const float start = description.y == 0 ? height : std::min(height + kGap, h);
    width = std::min(w, std::max(width, description.x));
    height = std::min(start + description.y, h);
    return {width, height};
}

void OnMeasure(const Tip *t, FrameMsgMeasure *measure) {
    // An available size of 0 or less means no limit: the width then falls back to
    // GM_TIP_ITEM_MAX_WIDTH, which also caps larger offers, and the height to kUnbounded.
    const float w = measure->available.x > 0 ? std::min(measure->available.x, GM_TIP_ITEM_MAX_WIDTH) : GM_TIP_ITEM_MAX_WIDTH;
    const float h = measure->available.y > 0 ? measure->available.y : kUnbounded;
    const Coord2f a = MeasurePair(t->frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, w, h);
    if (!t->pair) {
        *measure->size = a;
        return;
    }
    // The second item stands half a text line below the first: heights of 61 and 40 with a text
    // height of 16 give 61 + 8 + 40 = 109.
    const Coord2f b = MeasurePair(t->frameId, GM_TIP_ITEM_CHILD_NAME_B, GM_TIP_ITEM_CHILD_DESCRIPTION_B, w,
                                  std::max(0.0f, h - a.y));
    *measure->size = {std::max(a.x, b.x), a.y + FrameGetTextHeight(t->frameId) / 2 + b.y};
}

void Place(FrameId tip, u32 code, Rect2f *rest) {
    if (const FrameId child = FrameGetChild(tip, code)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(child, kPlace, rest, &params);
    }
}

// Each placement takes its height off the top of rest, so the order of these calls is the order on
// screen, and the gaps must be reserved between them.
void OnSize(const Tip *t, const FrameMsgSize *size) {
    Rect2f rest = {0, 0, size->clientSize.x, size->clientSize.y};
    Place(t->frameId, GM_TIP_ITEM_CHILD_NAME, &rest);
    FrameMarginsReserve(kGap, FRAME_MARGINS_TOP, &rest);
    Place(t->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION, &rest);
    if (!t->pair)
        return;
    FrameMarginsReserve(FrameGetTextHeight(t->frameId) / 2, FRAME_MARGINS_TOP, &rest);
    Place(t->frameId, GM_TIP_ITEM_CHILD_NAME_B, &rest);
    FrameMarginsReserve(kGap, FRAME_MARGINS_TOP, &rest);
    Place(t->frameId, GM_TIP_ITEM_CHILD_DESCRIPTION_B, &rest);
}

int Proc(const FrameMsgHdr *hdr, void *msgData, void *result, bool pair) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData, pair);
        break;
    case FRAME_MSG_DESTROY:
        delete TipOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        OnSize(TipOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(TipOf(hdr), static_cast<FrameMsgMeasure *>(msgData));
        break;
    case UI_MSG_ITEM_NAME_CHANGED: {
        const Tip *t = TipOf(hdr);
        // A message without data yields 0, which matches no item. In a pair showing the same item
        // twice, both halves are refilled.
        const u32 item = msgData ? *static_cast<const u32 *>(msgData) : 0;
        for (unsigned which = 0; which < (t->pair ? 2u : 1u); ++which)
            if (item && item == t->items[which])
                Fill(t, which);
        // Handled here in full; unlike the create, size and measure messages, this one does not go
        // on to FrameDefProc.
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

int GmTipItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return Proc(hdr, msgData, result, false);
}

int GmTipItemPairProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return Proc(hdr, msgData, result, true);
}
