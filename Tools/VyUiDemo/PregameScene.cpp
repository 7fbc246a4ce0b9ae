// The demo's pre-game scene (see PregameScene.h).
#include "Tools/VyUiDemo/PregameScene.h"

#include <cstring>

#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/UiPregame.h"

namespace {

CharSummary Character(const char16_t *name, u32 appearance) {
    CharSummary character = {};
    StrCopy(character.name, name, arrsize(character.name));
    // The short form: the appearance word alone.
    character.summaryBytes = 8;
    memcpy(character.summary, &appearance, sizeof(appearance));
    return character;
}

}  // namespace

FrameId PregameSceneBuild() {
    // The account the selection page lists: two characters, the first one current.
    VcAccountState *account = VcAuthAccount();
    account->characters = {Character(u"Aldric Venn", 0x00100001), Character(u"Mirela Stone", 0x00200000)};
    StrCopy(account->characterName, u"Aldric Venn", arrsize(account->characterName));
    return FrameCreate(FrameGetRoot(), FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, nullptr, nullptr);
}
