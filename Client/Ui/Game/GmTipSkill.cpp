#include "Client/Ui/Game/GmTipSkill.h"

#include "Client/Ui/UiSeam.h"

int GmTipSkillProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmTipSkillProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
