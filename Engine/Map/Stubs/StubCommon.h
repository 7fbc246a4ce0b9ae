// Shared shape of the element stand-ins: an empty record per element, one debug line per call.
#pragma once

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Stubs/MapStubs.h"

// Has no semicolon of its own, so the caller writes one. The first argument must be the format
// string.
#define MAP_STUB_LOG(...) LogMsg(LOG_TYPE_DEBUG, __VA_ARGS__)

// Defines the record type and the four shared calls, so it belongs in one source file per element;
// a second use would define the same functions twice. The prefix is turned into a string and
// joined to the log format: CubeMap with 12 bytes and a deps pointer logs "CubeMapImport(12, 1)".
// Import returns a fresh record whatever the data holds, so it never reports a bad chunk. The
// caller owns the record from Create or Import and gives it back through Destroy.
#define MAP_STUB_ELEMENT_DEFINE(Prefix, Type)                                                    \
    struct Type {                                                                               \
        int unused;                                                                             \
    };                                                                                          \
    Type *Prefix##Create() {                                                                    \
        MAP_STUB_LOG(#Prefix "Create()");                                                       \
        return new Type();                                                                      \
    }                                                                                           \
    Type *Prefix##Import(u32 bytes, const void *, const char16_t *deps) {                       \
        MAP_STUB_LOG(#Prefix "Import(%u, %d)", bytes, deps ? 1 : 0);                            \
        return new Type();                                                                      \
    }                                                                                           \
    BOOL Prefix##Bloat(u32 bytes, const void *, const char16_t *, TArray<u8> *) {               \
        MAP_STUB_LOG(#Prefix "Bloat(%u)", bytes);                                               \
        return TRUE;                                                                            \
    }                                                                                           \
    void Prefix##Destroy(Type *element) {                                                       \
        MAP_STUB_LOG(#Prefix "Destroy()");                                                      \
        delete element;                                                                         \
    }
