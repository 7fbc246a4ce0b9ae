#include "Client/Main/ProgramModules.h"

#include "Base/Rtl/Prop.h"

void ProgramRegisterModules() {
    RtlRegisterModules();
}
