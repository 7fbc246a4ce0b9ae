// The choice of device layer form.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "Base/Rtl/Log.h"
#include "Platform/Gfx/GfxApi.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

struct Form {
    const char *name;
    GfxCreateFactoryFn create;
};
constexpr unsigned kMaxForms = 8;

struct Forms {
    std::mutex lock;
    Form forms[kMaxForms] = {};
    unsigned count = 0;
};
Forms &GetForms() {
    static Forms s_forms;
    return s_forms;
}

GfxCreateFactoryFn FindForm(const char *name) {
    Forms &f = GetForms();
    std::lock_guard<std::mutex> guard(f.lock);
    for (unsigned i = 0; i < f.count; ++i)
        if (!strcmp(f.forms[i].name, name))
            return f.forms[i].create;
    return nullptr;
}

}  // namespace

void GfxRegisterForm(const char *name, GfxCreateFactoryFn create) {
    Forms &f = GetForms();
    std::lock_guard<std::mutex> guard(f.lock);
    for (unsigned i = 0; i < f.count; ++i) {
        if (!strcmp(f.forms[i].name, name)) {
            f.forms[i].create = create;
            return;
        }
    }
    ASSERT(f.count < kMaxForms);
    f.forms[f.count++] = {name, create};
}

IGfxFactory *GfxCreateFactory() {
    const char *form = getenv("VY_GFX");
    if (!form || !*form || !strcmp(form, "null"))
        return GfxNullCreateFactory(nullptr);
    if (!strcmp(form, "none"))
        return nullptr;
    if (GfxCreateFactoryFn create = FindForm(form))
        return create();
    LogMsg(LOG_TYPE_ERROR, "Graphics device layer \"%s\" is not available", form);
    return nullptr;
}
