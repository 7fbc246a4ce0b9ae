/*
 * Every status query writes a debug line and yields 0.
 */
#include "Client/Ui/Dialog/DlgOptionsNotYet.h"

#include "Base/Rtl/Log.h"

int DlgOptSoundDeviceStatus() {
    LogMsg(LOG_TYPE_DEBUG, "DlgOptSoundDeviceStatus: the sound engine reports no device status yet");
    return 0;
}
