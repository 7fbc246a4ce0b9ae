// The roleplay or PvP page: its buttons, title and two-card carousel, the bar it stands on and
// what it tells the pre-game scene.
#include "Client/Ui/UiCharCreatePrepare.h"

#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlBtnPage.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiCardSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kBackStyles = 0x22000, kNextStyles = 0x24000, kTitleStyles = 0x24000, kCardsStyles = 0x80;
constexpr u32 kTextTitle = 379, kTextRoleplay = 380, kTextPvp = 382;
constexpr u32 kCardsTextStyle = 9;

const UiCardSelectParams kCardParams = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};

void PlayClick() {
    UiPlaySoundFile(UI_PREPARE_SOUND_CLICK, FALSE);
}

class Prepare : public UiCtlHandler {
public:
    void OnCreate(void *) override {
        const FrameId frame = m_frameId;
        // The coded strings are members, not locals, so the pointers passed to FrameCreate stay
        // valid after OnCreate returns, until the handler goes or a member is assigned again.
        m_back = TextEncodeId(UI_TEXT_BTN_BACK);
        m_next = TextEncodeId(UI_TEXT_BTN_NEXT);
        m_title = TextEncodeId(kTextTitle);
        FrameCreate(frame, kBackStyles, UI_PREPARE_CHILD_BACK, UiCtlBtnProc, m_back.data(), u"Back");
        FrameCreate(frame, kNextStyles, UI_PREPARE_CHILD_NEXT, UiCtlBtnProc, m_next.data(), u"Next");
        const FrameId title = FrameCreate(frame, kTitleStyles, UI_PREPARE_CHILD_TITLE, UiCtlBtnTitleProc, m_title.data(), u"Title");
        FrameSetLayer(title, 1);
        // The carousel gets a writable local copy, so kCardParams stays const; the copy is gone
        // once OnCreate returns.
        UiCardSelectParams params = kCardParams;
        const FrameId cards = FrameCreate(frame, kCardsStyles, UI_PREPARE_CHILD_CARDS, UiCardSelectProc, &params, nullptr);
        FrameSetLayer(cards, -1);
        FrameSetTextStyle(cards, kCardsTextStyle);
        // The row order fixes the meaning of the choice: row 0 becomes card 0 (roleplay) and row 1
        // card 1 (PvP), and Choose sends that index to the parent. Swapping the rows would swap
        // the answers.
        const struct {
            u32 art, text;
        } rows[2] = {{UI_PREPARE_ART_ROLEPLAY, kTextRoleplay}, {UI_PREPARE_ART_PVP, kTextPvp}};
        for (u32 i = 0; i < 2; ++i) {
            HGrMaterial material = UiCardSelectPictureMaterial(rows[i].art);
            UiCardSelectCard card = {1, material, {0, 0, 1, 1}};
            FrameSendMsg(cards, UI_CARD_SELECT_MSG_ADD, &card, nullptr);
            // The picture handle is closed in the same pass that obtained it, but only after the
            // add message has returned.
            HandleClose(material);
            const std::u16string label = TextEncodeId(rows[i].text);
            // The label names its card by index i, so it can be set only after that card has been
            // added.
            UiCardSelectLabel set = {i, 0, cards, label.c_str()};
            FrameSendMsg(cards, UI_CARD_SELECT_MSG_SET_LABEL, &set, nullptr);
        }
        // Roleplay starts out selected; the selection waits until both cards exist.
        u32 first = 0;
        FrameSendMsg(cards, UI_CARD_SELECT_MSG_SELECT, &first, nullptr);
        FrameApplyForm(frame, u"CharCreate-PvpPvm");
    }
    // The bar is sized from the painted frame's own corners, x1 - x0 by y1 - y0; without paint
    // data nothing is drawn.
    void OnPaint(void *data) override {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        if (!paint)
            return;
        const float size[2] = {paint->frame.x1 - paint->frame.x0, paint->frame.y1 - paint->frame.y0};
        UiArtPaintBar(m_frameId, size, 0);
    }
    // The data is a flag carried in the pointer value and must not be dereferenced: non-null
    // replays the cards' fade, null does nothing.
    void OnShow(void *data) override {
        if (reinterpret_cast<uintptr_t>(data))
            FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_REPLAY_FADE, nullptr, nullptr);
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (!notify)
            return;
        switch (notify->controlId) {
        case UI_PREPARE_CHILD_BACK:
            if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
                return;
            // The page is disabled before the parent hears of it. Nothing in this class enables it
            // again, so a parent that keeps the page for reuse has to. Next leaves the page
            // enabled.
            FrameEnable(m_frameId, false);
            FrameNotify(m_frameId, UI_PREPARE_NOTIFY_BACK, nullptr, nullptr);
            PlayClick();
            return;
        case UI_PREPARE_CHILD_NEXT:
            if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
                return;
            Choose();
            PlayClick();
            return;
        case UI_PREPARE_CHILD_CARDS:
            // A double click on a card chooses at once; a single one only moves the selection.
            if (notify->notifyId == UI_CARD_SELECT_NOTIFY_SELECTED && notify->notifyData &&
                static_cast<const UiCardSelectNotice *>(notify->notifyData)->activate)
                Choose();
            return;
        default:
            return;
        }
    }

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, UI_PREPARE_CHILD_CARDS); }
    // Shared by Next and by a card's activation. The carousel writes its selected index through
    // the result pointer, and the index itself travels as the notification data: for PvP the
    // parent receives the pointer value 1, not an address.
    void Choose() {
        int selection = -1;
        FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_GET_SELECTION, nullptr, &selection);
        FrameNotify(m_frameId, UI_PREPARE_NOTIFY_CHOSEN, reinterpret_cast<void *>(intptr_t(selection)), nullptr);
    }

    std::u16string m_back, m_next, m_title;
};

}  // namespace

int UiCharCreatePrepareProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<Prepare>::Proc(hdr, msgData, result);
}
