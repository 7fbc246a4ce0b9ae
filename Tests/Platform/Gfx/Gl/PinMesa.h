// GL tests on Mesa: its libraries stay mapped after the last context goes, so that LeakSanitizer
// can still symbolise what they allocated. Call before SDL starts.
#pragma once

#include <dlfcn.h>

inline void PinMesa() {
    static const char *const kLibs[] = {
        "libEGL.so.1", "libEGL_mesa.so.0", "libglapi.so.0", "libGLX_mesa.so.0",
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so",
    };
    for (const char *lib : kLibs)
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
