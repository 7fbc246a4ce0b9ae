#include "Client/Ui/Game/GmView.h"

// Until the view lands: no view.
void GmViewGetDims(float out[2]) {
    out[0] = out[1] = 0.0f;
}

u32 GmViewGetFlags() {
    return 0;
}
