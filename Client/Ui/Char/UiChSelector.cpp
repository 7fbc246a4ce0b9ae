// The selection screen's card frame: the carousel with a card a slot, the cards' portraits drawn
// after each rendered frame, and the band under them.
#include "Client/Ui/Char/UiChSelector.h"

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Char/UiChCard.h"
#include "Client/Ui/Char/UiChDialogs.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiScreen.h"

namespace {

// Keeps an array of character cards in step with a carousel child: entry i of the array belongs to
// the carousel's card i, and a null entry is an empty slot. The screen's messages enter through
// ClassMsg, whose handlers change the array and the carousel together, and a selection made in the
// carousel goes back to the parent through OnNotify with the character's name added. After a
// rendered frame OnRenderDone draws portraits for the cards in view and hands their materials to
// the carousel. OnCreate has to run before a card is added, because Add needs both the carousel
// and the empty-slot material.
constexpr u32 kCardsStyles = 0x80;
const UiCardSelectParams kCardParams = {0.4f, 0.4f, 0, 1, 1, 8};

class Selector;
// A function-local static, so the list exists by the time the first Selector registers itself. The
// constructor adds and the destructor erases, which is what lets Find turn a frame id into an
// instance.
std::vector<Selector *> &Live() {
    static std::vector<Selector *> live;
    return live;
}

class Selector : public UiCtlHandler {
public:
    Selector() {
        m_cards.SetGrowStep(64);
        Live().push_back(this);
    }
    ~Selector() override {
        // Clear has to come before Free: it destroys the cards through the pointers that the array
        // still holds.
        Clear();
        m_cards.Free();
        UiChPortraitsRelease(&m_portraits);
        if (m_emptyFallback)
            HandleClose(m_emptyFallback);
        std::erase(Live(), this);
    }

    void OnCreate(void *) override {
        // The create parameter is passed as a pointer to mutable data, so the constant defaults
        // are copied to a local first.
        UiCardSelectParams params = kCardParams;
        FrameCreate(m_frameId, kCardsStyles, UI_CH_SELECTOR_CHILD_CARDS, UiCardSelectProc, &params, nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
        UiChPortraitsInit(&m_portraits);
        // The carousel takes no card without a material.
        if (!m_portraits.emptyMaterial)
            m_emptyFallback = UiCardSelectPictureMaterial(UI_CH_CARD_ART_EMPTY);
    }
    // The fallback is loaded only when the portrait set came up without an empty material. It
    // belongs to this object, which closes it, while the portraits' own material goes with
    // UiChPortraitsRelease.
    HGrMaterial EmptyMaterial() const {
        return m_portraits.emptyMaterial ? m_portraits.emptyMaterial : m_emptyFallback;
    }
    void OnPaint(void *data) override { UiChSelectorPaintBand(m_frameId, data); }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (!notify || notify->controlId != UI_CH_SELECTOR_CHILD_CARDS ||
            notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECTED || !notify->notifyData)
            return;
        const auto *choice = static_cast<const UiCardSelectNotice *>(notify->notifyData);
        ASSERT(choice->index < m_cards.Count() && "index < m_cards.Count()");
        // The notice lives on this stack frame and its name comes from the card's summary, so a
        // receiver that needs either later has to copy it.
        UiChSelectorNotice out = {Name(choice->index), choice->activate, choice->index};
        FrameNotify(m_frameId, UI_CH_SELECTOR_NOTIFY_SELECTED, &out, nullptr);
    }
    void OnRenderDone(void *) override {
        // Portraits cost a render per card on each frame, so nothing is drawn while they are off
        // or the frame is hidden, and the loop passes over empty slots and cards that the carousel
        // reports as off its arc.
        if (!m_portraits.on || !FrameIsVisible(m_frameId))
            return;
        for (u32 i = 0; i < m_cards.Count(); ++i) {
            if (!m_cards[i])
                continue;
            int wanted = 0;
            u32 index = i;
            FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_IS_ON_ARC, &index, &wanted);
            if (!wanted)
                continue;
            // A null material sends nothing, so the carousel is not asked to replace the picture
            // it already shows.
            if (HGrMaterial material = UiChPortraitRender(&m_portraits, m_cards[i])) {
                UiCardSelectMaterial set = {i, material};
                FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_SET_MATERIAL, &set, nullptr);
            }
        }
    }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    FrameId Cards() const { return FrameGetChild(m_frameId, UI_CH_SELECTOR_CHILD_CARDS); }
    // Null means either an empty slot or an index past the end. Find tests the entry itself first,
    // so it does not compare against a null name.
    const char16_t *Name(u32 index) const {
        return index < m_cards.Count() && m_cards[index] ? UiChCardGetSummary(m_cards[index])->name : nullptr;
    }
    // The index of the card of that name; -1 for none.
    u32 Find(const char16_t *name) const {
        // An empty name counts as no name. Otherwise the lowest matching index wins.
        if (!name || !name[0])
            return UI_CH_SLOT_NONE_INDEX;
        for (u32 i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i] && !StrCmp(Name(i), name, arrsize(CharSummary{}.name)))
                return i;
        return UI_CH_SLOT_NONE_INDEX;
    }
    void Add(const UiChSelectAnnounce *announce) {
        UiChCard *card = announce && announce->summary ? UiChCardCreate(announce->summary, announce->model) : nullptr;
        // The null entry for an empty slot is added too, together with a carousel card below.
        // Skipping either one would shift the later indices of one side against the other.
        m_cards.Add(card);
        UiCardSelectCard item = {1, EmptyMaterial(), {0, 0, 1, 1}};
        FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_ADD, &item, nullptr);
    }
    void Clear() {
        // The carousel child may already be gone when the destructor calls this, so it is looked
        // up and tested before the message is sent.
        if (FrameId cards = Cards())
            FrameSendMsg(cards, UI_CARD_SELECT_MSG_CLEAR, nullptr, nullptr);
        for (UiChCard *card : m_cards)
            UiChCardDestroy(card);
        m_cards.SetCount(0);
    }
    void Select(const char16_t *name) {
        u32 index = Find(name);
        ASSERT((index == UI_CH_SLOT_NONE_INDEX || index < m_cards.Count()) &&
               "index == (unsigned)-1 || index < m_cards.Count()");
        // The carousel has no "none": it keeps the card it had.
        if (index != UI_CH_SLOT_NONE_INDEX)
            FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_SELECT, &index, nullptr);
    }
    void Remove(const char16_t *name) {
        const u32 index = Find(name);
        if (index == UI_CH_SLOT_NONE_INDEX) {
            LogMsg(LOG_TYPE_ERROR, u"Character cards: no card of '%s' to remove", name ? name : u"");
            return;
        }
        UiChCardDestroy(m_cards[index]);
        // The slot stays and only its card goes: removing B from A, B, C leaves A, null, C, with C
        // still at index 2. The null also keeps Clear from destroying the same card a second time.
        m_cards[index] = nullptr;
        UiCardSelectMaterial set = {index, EmptyMaterial()};
        FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_SET_MATERIAL, &set, nullptr);
    }
    void Rename(const UiChRenameNotice *names) {
        // Both names are copied before the card is touched, so the rename does not read the notice
        // while the card changes. The slot, its index and its material stay as they were.
        char16_t oldName[20], newName[20];
        StrCopy(oldName, names->oldName, arrsize(oldName));
        StrCopy(newName, names->newName, arrsize(newName));
        const u32 index = Find(oldName);
        if (index == UI_CH_SLOT_NONE_INDEX) {
            LogMsg(LOG_TYPE_ERROR, u"Character cards: no card of '%s' to rename", oldName);
            return;
        }
        UiChCardRename(m_cards[index], newName);
    }

    static constexpr u32 UI_CH_SLOT_NONE_INDEX = 0xFFFFFFFF;
    // Owns the cards; they are released through UiChCardDestroy in Clear and Remove.
    TArray<UiChCard *> m_cards;
    UiChPortraits m_portraits = {};
    HGrMaterial m_emptyFallback = nullptr;
};

bool Selector::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    // The range test relies on the message numbers being contiguous from ADD to RENAME. False
    // leaves the message unhandled here, as happens when no instance is attached yet. A number
    // inside the range without a case would be reported as handled and do nothing.
    if (hdr->msgId < UI_CH_SELECTOR_MSG_ADD || hdr->msgId > UI_CH_SELECTOR_MSG_RENAME || !hdr->param || !*hdr->param)
        return false;
    Selector *self = UiCtlInstancePtr<Selector>(hdr);
    *answer = 0;
    switch (hdr->msgId) {
    case UI_CH_SELECTOR_MSG_ADD:
        self->Add(static_cast<const UiChSelectAnnounce *>(msgData));
        break;
    case UI_CH_SELECTOR_MSG_CLEAR:
        self->Clear();
        break;
    case UI_CH_SELECTOR_MSG_SELECT:
        self->Select(static_cast<const char16_t *>(msgData));
        break;
    case UI_CH_SELECTOR_MSG_GET_SELECTED: {
        // The index is returned through msgData, not through result. It starts at -1, which
        // remains the answer if the carousel writes nothing.
        ASSERT(msgData && "index");
        int selected = -1;
        FrameSendMsg(self->Cards(), UI_CARD_SELECT_MSG_GET_SELECTION, nullptr, &selected);
        *static_cast<int *>(msgData) = selected;
        break;
    }
    case UI_CH_SELECTOR_MSG_REMOVE:
        self->Remove(static_cast<const char16_t *>(msgData));
        break;
    case UI_CH_SELECTOR_MSG_RENAME:
        if (msgData)
            self->Rename(static_cast<const UiChRenameNotice *>(msgData));
        break;
    default:
        break;
    }
    return true;
}

Selector *Find(FrameId frameId) {
    for (Selector *self : Live())
        if (self->m_frameId == frameId)
            return self;
    return nullptr;
}

}  // namespace

int UiChSelectorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<Selector>::Proc(hdr, msgData, result);
}

u32 UiChSelectorCountForTest(FrameId frameId) {
    const Selector *self = Find(frameId);
    // 0 stands both for a frame that is no selector and for a selector without slots.
    return self ? self->m_cards.Count() : 0;
}

const char16_t *UiChSelectorNameForTest(FrameId frameId, u32 index) {
    const Selector *self = Find(frameId);
    return self ? self->Name(index) : nullptr;
}
