// The chapter page: the chapters' cards, chapter 3 chosen at first; a confirmed card also moves on.
#include "Client/Ui/Game/CharCreate/CrChapter.h"

#include "Base/Rtl/Handle.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrPage.h"

namespace {

// Fills a card carousel with one card per chapter and passes the chosen chapter to the shared
// CrContext. OnCreate runs the base class first, then builds the cards and preselects the last
// one. Later picks come back through OnNotify, and a pick that also activates its card asks for
// the next page.
const UiCardSelectParams kParams = {0.5f, 0.5f, 0, 0.5f, 1.0f, 5};
const float kFullTexture[4] = {0, 0, 1, 1};

class CrChapter : public CrPage {
public:
    void OnCreate(void *data) override {
        CrPage::OnCreate(data);
        Build();
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (!notify || notify->controlId != CR_PAGE_CHILD_CARDS || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECTED)
            return;
        const UiCardSelectNotice *notice = CrPageSelection(notify->notifyData);
        ASSERT(notice && notice->index != ~0u && "chapter");
        // Card indexes start at 0 and chapters at 1, so card 2 sets chapter 3.
        m_context->SetChapter(notice->index + 1);
        if (notice->activate)
            AskNext();
    }

private:
    void Build() {
        const FrameId cards = MakeCards(kParams);
        for (u32 chapter = 1; chapter <= CR_CHAPTER_CARDS; ++chapter) {
            HGrMaterial material = UiCardSelectPictureMaterial(CR_CHAPTER_ART[chapter - 1]);
            AddCard(cards, material, kFullTexture, ConstChapterGetNameText(chapter), 0);
            HandleClose(material);
        }
        SelectCard(CR_CHAPTER_CARDS - 1);
        // Sets the context to match the preselected card, index 2, which is chapter 3.
        m_context->SetChapter(CR_CHAPTER_CARDS);
    }
};

}  // namespace

int CrChapterProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CrChapter>::Proc(hdr, msgData, result);
}
