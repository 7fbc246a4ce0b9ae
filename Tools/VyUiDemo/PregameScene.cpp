// The demo's pre-game scene (see PregameScene.h).
#include "Tools/VyUiDemo/PregameScene.h"

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Seams/UiChSelect.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiPregame.h"

namespace {

constexpr u32 kSelectPage = 1;
constexpr u32 kAnnounce = 7, kFocus = 15;

void Announce(FrameId page, const char16_t *name, u32 appearance) {
    CharSummary character = {};
    StrCopy(character.name, name, arrsize(character.name));
    // The short form: the appearance word alone.
    character.summaryBytes = 8;
    memcpy(character.summary, &appearance, sizeof(appearance));
    UiChModel *model = new UiChModel;
    model->AddRef();
    UiChSelectAnnounce announce = {&character, model};
    FrameNotify(page, kAnnounce, &announce, nullptr);
    model->Release();
}

}  // namespace

FrameId PregameSceneBuild() {
    const FrameId scene = FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, nullptr, nullptr);
    const FrameId page = FrameGetChild(scene, kSelectPage);
    if (!page)
        return scene;
    Announce(page, u"Aldric Venn", 0x00100001);
    Announce(page, u"Mirela Stone", 0x00200000);
    FrameNotify(page, kFocus, const_cast<char16_t *>(u"Aldric Venn"), nullptr);
    return scene;
}
