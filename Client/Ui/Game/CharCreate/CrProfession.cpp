// The profession page: cards rebuilt on every chapter or sex change, the name and the description
// of the context's profession.
#include "Client/Ui/Game/CharCreate/CrProfession.h"

#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrPage.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Offers the professions as a carousel of cards and shows the name and description of the
// context's current one. Selecting a card only sends a request to the context; the labels change
// when the context answers with its profession message. A chapter or sex change rebuilds the cards
// and, with them, the list that maps a card's index to its profession. OnCreate registers for
// those messages after the children and cards are in place.
constexpr u32 kProfessions = 10;
constexpr u32 kDescriptionStyles = 0x24100, kNameStyles = 0x24000;
constexpr u32 kNameTextStyle = 8;
constexpr float kDescriptionTop = 68;
const float kTexRect[4] = {0, 0, 0.8984375f, 0.876953125f};

// Languages whose profession names are shown apart from the description.
bool ShowsName(LANGUAGE language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

class CrProfession;
// The live pages, kept by constructor and destructor so that a page can be found by its frame.
std::vector<CrProfession *> &Live() {
    static std::vector<CrProfession *> s_live;
    return s_live;
}

class CrProfession : public CrPage {
public:
    CrProfession() { Live().push_back(this); }
    ~CrProfession() override { std::erase(Live(), this); }

    // A chapter change touches only the cards and a profession change only the labels, while a sex
    // change renews both. Returning false marks the message as not handled here.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *, void *, int *answer) {
        switch (hdr->msgId) {
        case CR_MSG_SEX_CHANGED:
            UiCtlInstancePtr<CrProfession>(hdr)->Build();
            UiCtlInstancePtr<CrProfession>(hdr)->SetLabels();
            break;
        case CR_MSG_CHAPTER_CHANGED:
            UiCtlInstancePtr<CrProfession>(hdr)->Build();
            break;
        case CR_MSG_PROFESSION_CHANGED:
            UiCtlInstancePtr<CrProfession>(hdr)->SetLabels();
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(void *data) override {
        // Must come first: it stores the context that Build and SetLabels read.
        CrPage::OnCreate(data);
        const FrameId frame = m_frameId;
        const FrameId description = FrameCreate(frame, kDescriptionStyles, CR_PROFESSION_CHILD_DESCRIPTION, CtlTextProc, nullptr, nullptr);
        FrameAddClass(description, UiCtlTipProc, 0);
        const FrameId name = FrameCreate(frame, kNameStyles, CR_PROFESSION_CHILD_NAME, CtlTextProc, nullptr, u"Name");
        FrameSetTextStyle(name, kNameTextStyle);
        FrameAddClass(name, UiCtlTipProc, 0);
        Build();
        SetLabels();
        FrameApplyForm(frame, u"CharCreate-Profession");
        ShowName();
        for (u32 msg : {CR_MSG_CHAPTER_CHANGED, CR_MSG_PROFESSION_CHANGED, CR_MSG_SEX_CHANGED, u32(FRAME_MSG_LANGUAGE_CHANGED)})
            FrameRegisterMsg(frame, msg);
    }
    void OnLanguageChanged(void *) override { ShowName(); }
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        const FrameId description = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION);
        if (!size || !description)
            return;
        Coord2f measured;
        // The description may use at most half the page's width for its lines.
        const Coord2f limit = {size->clientSize.x / 2, 0};
        FrameMeasure(&measured, description, &limit);
        // Centred, with its top edge 68 below the page's. On an 800 x 600 page a text of 400 x 50
        // goes to x 200 and y 482, counted from the bottom, so its top is at 532.
        const Coord2f pos = {(size->clientSize.x - measured.x) / 2, size->clientSize.y - kDescriptionTop - measured.y};
        FrameSetRectAnchored(description, &pos, &measured, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (!notify || notify->controlId != CR_PAGE_CHILD_CARDS || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECTED)
            return;
        const UiCardSelectNotice *notice = CrPageSelection(notify->notifyData);
        ASSERT(notice && notice->index < m_offered.size() && "index < m_count");
        // The index counts cards, not professions, since those not offered have no card.
        m_context->RequestProfession(m_offered[notice->index]);
        if (notice->activate)
            AskNext();
    }

    // Profession by card index: with 1, 2 and 5 offered, index 2 stands for profession 5.
    std::vector<u32> m_offered;

private:
    void Build() {
        // Cleared together with the carousel's replacement, so that indices and cards keep
        // matching.
        m_offered.clear();
        const UiCardSelectParams params = {0.33296216f, 1.3f, 0, 0.98898900f, 1.0f,
                                           m_context->GetChapter() == 1 ? 8u : 10u};
        const FrameId cards = MakeCards(params);
        for (u32 profession = 1; profession <= kProfessions; ++profession) {
            if (!m_context->IsProfessionOffered(profession))
                continue;
            // Recorded before the card can be selected, because OnNotify asserts that a selected
            // index lies within this list.
            m_offered.push_back(profession);
            // The pictures are numbered in profession order, starting at profession 1: profession
            // 3 uses the first number plus 2.
            HGrMaterial material = UiCardSelectPictureMaterial(CR_PROFESSION_ART_FIRST + profession - 1);
            AddCard(cards, material, kTexRect, ConstCharGetProfessionText2(profession), UI_CARD_SELECT_LABEL_SIDEWAYS);
            // Releases this function's handle once the card message has been sent; each pass
            // creates a new one.
            HandleClose(material);
            // Profession 1 comes first in the loop, so its card has index 0. If it is not offered,
            // Build selects nothing.
            if (profession == 1)
                SelectCard(u32(m_offered.size() - 1));
        }
    }
    void SetLabels() {
        const u32 profession = m_context->GetProfession();
        const u32 nameText = ConstCharGetProfessionName(profession);
        CtlTextSetCodedText(FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME), TextEncodeId(nameText));
        // The description table has entries for professions 1 to 10 only, at index profession - 1.
        // For another value the name is still set and the description keeps its previous text.
        if (profession >= 1 && profession <= kProfessions)
            CtlTextSetCodedText(FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION),
                                TextEncode(CR_PROFESSION_DESCRIPTION[profession - 1], TEXT_PARAM_ID_1, nameText, 0));
    }
    // Runs at creation and again on a language change, as the choice depends only on the current
    // language.
    void ShowName() { FrameShow(FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME), ShowsName(TextGetLanguage())); }
};

}  // namespace

int CrProfessionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CrProfession>::Proc(hdr, msgData, result);
}

std::vector<u32> CrProfessionGetOfferedForTest(FrameId page) {
    // Returns a copy of the page's list, or an empty one if no live page has this frame.
    for (CrProfession *self : Live())
        if (self->m_frameId == page)
            return self->m_offered;
    return {};
}
