// The choice of device layer form.
#include <stdio.h>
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
    GfxTryFactoryFn tryCreate;
};
constexpr unsigned kMaxForms = 8;

struct Forms {
    std::mutex lock;
    Form forms[kMaxForms] = {};
    unsigned count = 0;
};
Forms &GetForms() {
    // Built on the first call, so a registration that runs during static initialisation still
    // finds a constructed table.
    static Forms s_forms;
    return s_forms;
}

// Returns a copy taken under the lock; an unregistered name gives null functions, so callers test
// create.
Form FindForm(const char *name) {
    Forms &f = GetForms();
    std::lock_guard<std::mutex> guard(f.lock);
    for (unsigned i = 0; i < f.count; ++i)
        if (!strcmp(f.forms[i].name, name))
            return f.forms[i];
    return {name, nullptr, nullptr};
}

// The default form, or the null device with one line saying why the default cannot start here.
// Only the start falls back: whatever the default form's devices do later is theirs to report.
IGfxFactory *CreateDefault() {
    char why[256] = "";
    IGfxFactory *factory = nullptr;
    const Form form = FindForm(GFX_DEFAULT_FORM);
    // Three outcomes: no such form, a form that explains its own failure through why, or a bare
    // create whose null gets a stock reason.
    if (!form.create)
        snprintf(why, sizeof(why), "this program has no \"%s\" device", GFX_DEFAULT_FORM);
    else if (form.tryCreate)
        factory = form.tryCreate(why, sizeof(why));
    else if (!(factory = form.create()))
        snprintf(why, sizeof(why), "the \"%s\" device did not start", GFX_DEFAULT_FORM);
    if (factory)
        return factory;
    LogMsg(LOG_TYPE_DEBUG, "Drawing on the null device, which shows nothing: %s",
           why[0] ? why : "no reason given");
    return GfxNullCreateFactory(nullptr);
}

}  // namespace

void GfxRegisterForm(const char *name, GfxCreateFactoryFn create, GfxTryFactoryFn tryCreate) {
    Forms &f = GetForms();
    std::lock_guard<std::mutex> guard(f.lock);
    // Registering a name again replaces its functions in place and uses no new slot. The name
    // pointer itself is stored, so the string must outlive the table.
    for (unsigned i = 0; i < f.count; ++i) {
        if (!strcmp(f.forms[i].name, name)) {
            f.forms[i].create = create;
            f.forms[i].tryCreate = tryCreate;
            return;
        }
    }
    ASSERT(f.count < kMaxForms);
    f.forms[f.count++] = {name, create, tryCreate};
}

IGfxFactory *GfxCreateFactory() {
    const char *form = getenv("VY_GFX");
    // An unset or empty VY_GFX takes the default with its fallback; a form named there outright
    // gets none, so its failure returns null.
    if (!form || !*form)
        return CreateDefault();
    if (!strcmp(form, "null"))
        return GfxNullCreateFactory(nullptr);
    // Asks for no factory at all, hence null without an error line.
    if (!strcmp(form, "none"))
        return nullptr;
    if (GfxCreateFactoryFn create = FindForm(form).create)
        return create();
    LogMsg(LOG_TYPE_ERROR, "Graphics device layer \"%s\" is not available", form);
    return nullptr;
}
