/*
 * Gives each window procedure listed below one shared behaviour: hand the message to UiSeamProc
 * under the procedure's own name.
 */
#include "Client/Ui/Game/GmWindowsNotYet.h"

#include "Client/Ui/UiSeam.h"

// #Name turns the argument into the form's name, so procedures with identical bodies stay
// distinguishable.
#define GM_STAND_IN(Name)                                                        \
    int Name(const FrameMsgHdr *hdr, void *msgData, void *result) {              \
        static const UiSeamForm form = {#Name, nullptr, nullptr};                \
        return UiSeamProc(form, hdr, msgData, result);                           \
    }

GM_STAND_IN(GmChatProc)
GM_STAND_IN(CompassProc)
GM_STAND_IN(PtFrameProc)
GM_STAND_IN(PtObservedPartiesProc)
GM_STAND_IN(ObAutoProc)
GM_STAND_IN(ScoreSummaryProc)
GM_STAND_IN(BkMainProc)
GM_STAND_IN(GmMapWorldProc)
GM_STAND_IN(AtFloatProc)
GM_STAND_IN(AtModelNumberProc)
GM_STAND_IN(AtModelTextProc)
GM_STAND_IN(AtMonologProc)
GM_STAND_IN(AtNameProc)
GM_STAND_IN(AtPartyProc)

const char16_t *GuildCliGetText(unsigned index) {
    // Null is the header's "unset" answer, whatever the index.
    UiSeamCall("GuildCliGetText(%u)", index);
    return nullptr;
}
