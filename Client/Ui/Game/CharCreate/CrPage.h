// What the chapter, profession and sex pages share: the page object with its context, and the
// carousel each page keeps as child 0.
#pragma once

#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Game/CharCreate/CrChapter.h"
#include "Client/Ui/UiCardSelect.h"

class CrContext;

class CrPage : public UiCtlHandler {
public:
    void OnCreate(void *data) override;
    // Shown again: the cards fade in anew.
    void OnShow(void *data) override;

protected:
    FrameId Cards() const { return FrameGetChild(m_frameId, CR_PAGE_CHILD_CARDS); }
    // A new carousel in place of the old one.
    FrameId MakeCards(const UiCardSelectParams &params);
    // A card on an archive picture, with its label.
    void AddCard(FrameId cards, HGrMaterial material, const float texRect[4], u32 labelText, u32 labelFlags);
    void SelectCard(u32 index);
    void AskNext();

    CrContext *m_context = nullptr;
    u32 m_cardCount = 0;  // cards of the carousel
};

// The carousel's selection notice of a page notification, or null.
const UiCardSelectNotice *CrPageSelection(const void *notifyData);
