// The stand-ins fill the shell's screen table until their screens land and fill it themselves.
#include "Client/Ui/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/Account/ActCrEmail.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Dialog/DlgBox.h"
#include "Client/Ui/Dialog/DlgDev.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmRegister.h"
#include "Client/Ui/Seams/GmCtl.h"
#include "Client/Ui/UiCharCreatePrepare.h"
#include "Client/Ui/UiNameCreator.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiScreen.h"

namespace {

// The table hands out a pointer, so the credentials are kept in a static. Each call overwrites it:
// a pointer from an earlier call then shows the newer values.
const ActLoginCreateParam *InitialCredentials() {
    static ActLoginCreateParam s_param;
    s_param = ActLoginGetInitialCredentials();
    return &s_param;
}

}  // namespace

// Works on a copy of the current table and writes it back whole, so entries not assigned here keep
// the values they had.
void UiSeamsRegister() {
    UiScreenTable table = *UiScreenTableGet();
    table.actFrLogin = ActFrLogin;
    table.actFrLoginSubmit = ActFrLoginSubmit;
    table.actLoginInitialCredentials = InitialCredentials;
    table.actEmailPageProc = ActCrEmailProc;
    table.dlgNetCancelProc = DlgNetCancelProc;
    table.dlgOptionsProc = DlgOptionsProc;
    table.dlgDevSoundProc = DlgDevSoundProc;
    table.dlgDevTextProc = DlgDevTextProc;
    table.uiNameCreatorProc = UiNameCreatorProc;

    table.uiPregameProc = UiPregameProc;
    table.charCreatePrepareProc = UiCharCreatePrepareProc;
    table.charCreateProc = CharCreateProc;
    table.actCreateProc = ActCreateProc;
    table.actDlgConciseSkillTextOffer = ActDlgConciseSkillTextOffer;

    table.gmDollProc = GmDollProc;
    table.gmCtlColorProc = GmCtlColorProc;
    table.gmCtlItemProc = GmCtlItemProc;
    // This must come before the register calls below. They fill entries of their own, and storing
    // the copy after them would put back the older values it was taken with.
    UiScreenTableSet(&table);
    // The screens that have landed fill their own entries.
    UiChSelectRegister();
    // Runs after the table is stored, like its neighbours, so that what it fills in stays.
    ActEditRegister();
    GmRegister();
    StoreRegister();
}
