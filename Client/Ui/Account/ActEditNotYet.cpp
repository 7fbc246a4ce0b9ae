// The account-edit wizard's object until its pages land.
#include "Client/Ui/Account/ActEditNotYet.h"

#include "Base/Rtl/Log.h"

ActEdit::ActEdit() : m_state(ACT_EDIT_STATES, 0) {}

void ActEdit::OnCreate(void *) {
    LogMsg(LOG_TYPE_DEBUG, "Account-edit stand-in: created on frame %u without pages", m_frameId);
}
