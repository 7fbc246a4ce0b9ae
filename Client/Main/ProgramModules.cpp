#include "Client/Main/ProgramModules.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"

void ProgramRegisterModules() {
    RtlRegisterModules();
    EventRegister();
}
