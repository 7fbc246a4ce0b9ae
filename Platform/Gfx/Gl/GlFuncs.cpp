/*
 * Expands the entry-point list into one SDL lookup per name, storing each pointer in the table and
 * stopping at the first missing one, so later members keep whatever they held.
 */
#include "Platform/Gfx/Gl/GlFuncs.h"

#include <SDL2/SDL.h>

#include "Base/Rtl/Log.h"

bool GlFuncsLoad(GlFuncs *funcs) {
#define VY_GL_LOAD(type, name)                                                         \
    funcs->name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));           \
    if (!funcs->name) {                                                                \
        LogMsg(LOG_TYPE_ERROR, "OpenGL entry point gl%s is missing", #name);           \
        return false;                                                                  \
    }
    VY_GL_FUNCS(VY_GL_LOAD)
#undef VY_GL_LOAD
    return true;
}
