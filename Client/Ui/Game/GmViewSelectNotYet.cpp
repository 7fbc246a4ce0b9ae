// Stand-in for the selection's interaction until it lands: the call is recorded.
#include "Client/Ui/Game/GmView.h"

#include "Client/Ui/UiSeam.h"

void GmViewGameSelect(u32 agent, BOOL forceGoTo, u32 selectFlags) {
    UiSeamCall("GmViewGameSelect(%u, %d, %u)", agent, forceGoTo, selectFlags);
}
