// The environment element over any bytes: a name count byte (names "0", "1", ... in the name
// list), then the element. An element that imports is destroyed again and leaves no name behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Services/MapNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The sky and cloud layers make textures: the modules on an interactive context.
    static PropContext *s_context = [] {
        ProgramRegisterModules();
        PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        // The default context is current again at exit.
        atexit([] {
            PropContextSet(nullptr);
            PropContextDestroy(s_context);
        });
        return context;
    }();
    if (size < 1 || size > 1 << 20)
        return 0;
    std::u16string names;
    for (unsigned i = 0; i < data[0] % 40; ++i)
        names += std::u16string(1, (char16_t)(u'0' + i)) + u'\0';
    names += u'\0';
    const Rect2f rect = {-6144, -6144, 6144, 6144};
    unsigned before = MapNameGetCount();
    EnvElement *env = EnvImport(&rect, (u32)(size - 1), data + 1, names.c_str(), nullptr, nullptr);
    if (env) {
        const Coord3f target = {0, 0, 0}, direction = {0, 1, 0};
        EnvUpdate(env, nullptr, 0.1f, &target, &direction);
        EnvDestroy(env);
    }
    if (MapNameGetCount() != before)
        abort();
    return 0;
}
