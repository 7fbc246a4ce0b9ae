// The choice of device layer form.
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Platform/Gfx/GfxApi.h"
#include "Platform/Gfx/GfxNull.h"

IGfxFactory *GfxCreateFactory() {
    const char *form = getenv("VY_GFX");
    if (!form || !*form || !strcmp(form, "null"))
        return GfxNullCreateFactory(nullptr);
    if (strcmp(form, "none"))
        LogMsg(LOG_TYPE_ERROR, "Graphics device layer \"%s\" is not available", form);
    return nullptr;
}
