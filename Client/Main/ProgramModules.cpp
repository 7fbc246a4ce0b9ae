#include "Client/Main/ProgramModules.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"

void ProgramRegisterModules() {
    RtlRegisterModules();
    EventRegister();
    GrRegister();
    ImgRegisterAll();
    Dx9Register();
}
