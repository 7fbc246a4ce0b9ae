#include "Client/Ui/Game/GmSkHelpers.h"

#include "Client/Ui/UiSeam.h"

BOOL GmSkillIsAvailable(u32 skillId) {
    UiSeamCall("GmSkillIsAvailable(%u)", skillId);
    return TRUE;
}
