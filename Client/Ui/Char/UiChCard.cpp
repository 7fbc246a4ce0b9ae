// Stand-in bodies until the cards' pictures are written.
#include <new>

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Char/UiChCard.h"
#include "Client/Ui/UiChModel.h"

struct UiChCard {
    CharSummary summary;
    UiChModel *model;
};

UiChCard *UiChCardCreate(const CharSummary *summary, UiChModel *model) {
    UiChCard *card = new UiChCard{*summary, model};
    if (model)
        model->AddRef();
    return card;
}

void UiChCardDestroy(UiChCard *card) {
    if (!card)
        return;
    if (card->model)
        card->model->Release();
    delete card;
}

const CharSummary *UiChCardGetSummary(const UiChCard *card) { return &card->summary; }

void UiChCardRename(UiChCard *card, const char16_t *name) {
    StrCopy(card->summary.name, name, arrsize(card->summary.name));
}

u32 UiChCardArtForRegion(u32) { return UI_CH_CARD_ART_UNKNOWN; }
u32 UiChCardArt(const CharSummary *) { return UI_CH_CARD_ART_UNKNOWN; }

void UiChPortraitsInit(UiChPortraits *portraits) { *portraits = {}; }
void UiChPortraitsRelease(UiChPortraits *portraits) { *portraits = {}; }
HGrMaterial UiChPortraitRender(UiChPortraits *, UiChCard *) { return {}; }
void UiChSelectorPaintBand(FrameId, const void *) {}
