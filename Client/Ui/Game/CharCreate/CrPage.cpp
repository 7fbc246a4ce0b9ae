// The pages' shared part.
#include "Client/Ui/Game/CharCreate/CrPage.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Text/TextCoded.h"

namespace {
// Handles the context pointer and the card carousel for the creation pages. A page calls
// MakeCards, then AddCard once per card, then SelectCard with a zero-based index. The running card
// count ties each label to the card just added.
constexpr u32 kCardsStyles = 0x80;
constexpr u32 kCardsTextStyle = 9;
}  // namespace

void CrPage::OnCreate(void *data) {
    // The data points at the create parameter, which is the context pointer.
    m_context = data ? *static_cast<CrContext **>(data) : nullptr;
    ASSERT(m_context && "msg.createParam");
}

void CrPage::OnShow(void *data) {
    if (reinterpret_cast<uintptr_t>(data) && Cards())
        FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_REPLAY_FADE, nullptr, nullptr);
}

FrameId CrPage::MakeCards(const UiCardSelectParams &params) {
    // The new carousel takes the same child id, so the old one goes first.
    if (const FrameId old = Cards())
        FrameDestroy(old);
    UiCardSelectParams copy = params;
    const FrameId cards = FrameCreate(m_frameId, kCardsStyles, CR_PAGE_CHILD_CARDS, UiCardSelectProc, &copy, nullptr);
    FrameSetTextStyle(cards, kCardsTextStyle);
    // Label indices start from 0 again with the new carousel.
    m_cardCount = 0;
    return cards;
}

void CrPage::AddCard(FrameId cards, HGrMaterial material, const float texRect[4], u32 labelText, u32 labelFlags) {
    UiCardSelectCard card = {1, material, {texRect[0], texRect[1], texRect[2], texRect[3]}};
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_ADD, &card, nullptr);
    // The count before the increment is the index of the card just added, so the add message must
    // come first.
    UiCardSelectLabel label = {m_cardCount++, labelFlags, cards, TextEncodeId(labelText)};
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr);
}

void CrPage::SelectCard(u32 index) {
    FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_SELECT, &index, nullptr);
}

void CrPage::AskNext() {
    FrameNotify(m_frameId, CR_PAGE_NOTIFY_NEXT, nullptr, nullptr);
}

const UiCardSelectNotice *CrPageSelection(const void *notifyData) {
    return static_cast<const UiCardSelectNotice *>(notifyData);
}
