// The account context.
#include "Client/Account/AcctCli.h"

#include "Base/Rtl/Prop.h"
#include "Client/Account/AcctCliInt.h"

namespace {

void *CreateSlot() {
    AccountCliContext *c = new AccountCliContext;
    c->features.SetGrowStep(21);
    c->effects.SetGrowStep(12);
    c->unlocks.SetGrowStep(21);
    c->stageUnlocks.SetGrowStep(21);
    return c;
}

void DestroySlot(void *state) {
    AccountCliContext *c = (AccountCliContext *)state;
    AcctStoreDestroy(&c->templates);
    delete c;
}

}  // namespace

AccountCliContext *AccountCliGetContext() {
    void *slot = PropGetSlot(PROP_SLOT_ACCOUNT);
    ASSERT(slot);
    return (AccountCliContext *)slot;
}

void AccountCliRegister() {
    PropRegisterCreate(PROP_SLOT_ACCOUNT, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_ACCOUNT, DestroySlot);
}

// ---- connection ----------------------------------------------------------------------------------
void AccountCliOnConnect() {}

void AccountCliReset() {
    AccountCliContext *c = AccountCliGetContext();
    c->features.SetCount(0);
    c->effects.SetCount(0);
    c->stagePool.SetCount(0);
    c->stageUnlocks.SetCount(0);
    c->stagePvpUnlocks.Clear();
}
