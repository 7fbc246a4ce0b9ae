// The binding to the device layer's factory.
#include "Engine/Gr/Dx9/Dx9Bind.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Enum.h"

// Holds the one factory binding that all callers share. The factory is created and its adapters
// enumerated on first need, and both go when the last counted reference does. IDxD3dGet loads but
// takes no reference.
static DxBinding s_binding;

DxBinding *IDxD3dBinding() {
    return &s_binding;
}

void IDxCheckResult(u32 result, const char *file, int line) {
    if (!GfxFailed(result))
        return;
    static char s_text[64];
    StrPrintf(s_text, sizeof(s_text), "!FAILED(result), result = 0x%x", result);
    ErrAssertFailed(s_text, file, line);
}

BOOL IDxLoadDirect3D(DxBinding *binding) {
    if (!binding->d3d) {
        binding->d3d = GfxCreateFactory();
        if (!binding->d3d)
            return FALSE;
    }
    IDxEnumAdapters(binding->d3d);
    return TRUE;
}

IGfxFactory *IDxD3dGet() {
    if (!s_binding.d3d && !IDxLoadDirect3D(&s_binding))
        return nullptr;
    return s_binding.d3d;
}

// The count rises before the load and stays up if that fails, so FALSE still leaves a reference to
// release.
BOOL IDxD3dAcquire() {
    ++s_binding.m_refCount;
    return IDxD3dGet() != nullptr;
}

static void Unload() {
    IDxEnumFree();
    if (s_binding.d3d)
        s_binding.d3d->Release();
    // Cleared so that the next IDxD3dGet creates a new factory.
    s_binding.d3d = nullptr;
}

void IDxD3dRelease() {
    ASSERT(s_binding.m_refCount);
    if (!--s_binding.m_refCount)
        Unload();
}

void IDxD3dUnloadForTest() {
    ASSERT(!s_binding.m_refCount);
    Unload();
}
