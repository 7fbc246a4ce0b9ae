// Dependency lists and the Header element.
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapFile.h"

// Appends the names, each with its terminator, to whatever the list already holds. An invalid name
// takes the list back to its length on entry and fails the read, while a cut-off last name is
// dropped alone and the read succeeds.
BOOL MapPathRead(u32 bytes, const void *data, TArray<char16_t> *names) {
    ASSERT(bytes && data && names);
    const u8 *cursor = (const u8 *)data;
    const u8 *end = cursor + bytes;
    if (bytes < 5) {
        LogMsg(LOG_TYPE_ERROR, "MapPath: Invalid size");
        return FALSE;
    }
    u32 signature = LoadU32Le(cursor);
    // Both signatures lead to the same version check and the same layout.
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_TYPE_ERROR, "MapPath: Invalid signature (expected %x, found %x)",
               MAP_PATH_SIGNATURE, signature);
        return FALSE;
    }
    if (cursor[4] != MAP_PATH_VERSION) {
        LogMsg(LOG_TYPE_ERROR, "MapPath: Invalid version (found %u, expected %u)", cursor[4],
               MAP_PATH_VERSION);
        return FALSE;
    }
    cursor += 5;
    unsigned oldCount = names->Count();
    // Names sit at odd offsets: each unit is loaded, never read through a cast pointer.
    while (end - cursor >= 2) {
        unsigned start = names->Count();
        BOOL terminated = FALSE;
        for (; end - cursor >= 2; cursor += 2) {
            char16_t unit = LoadU16Le(cursor);
            names->Add(unit);
            if (!unit) {
                cursor += 2;
                terminated = TRUE;
                break;
            }
        }
        unsigned length = names->Count() - start - (terminated ? 1 : 0);
        if (!terminated) {
            // A name without its terminator is not a name: stop where the readable list ends.
            names->SetCountFewer(start);
            break;
        }
        // An empty name is refused because it would end the list for a walker such as the one in
        // MapPathWrite.
        if (!length || length > MAP_PATH_MAX_NAME) {
            // Logged before the list is cut, while the name and its terminator are still in it.
            LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid filename '%s'", names->Ptr(start));
            names->SetCountFewer(oldCount);
            return FALSE;
        }
    }
    return TRUE;
}

// Takes names that follow each other, each with its terminator, up to an empty name. That closing
// empty name is not written, since MapPathRead refuses one and takes the end of the data as the
// end of the list.
void MapPathWrite(const char16_t *names, TArray<u8> *out) {
    u8 header[5];
    StoreU32Le(header, MAP_PATH_SIGNATURE);
    header[4] = MAP_PATH_VERSION;
    out->AddN(header, 5);
    for (const char16_t *name = names; *name; name += StrLen(name) + 1) {
        unsigned length = StrLen(name);
        if (length > MAP_PATH_MAX_NAME)
            LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid filename '%s'", name);
        BOOL pathValid = length <= MAP_PATH_MAX_NAME;
        ASSERT(pathValid);
        // Runs to length inclusive, so the terminator goes out too.
        for (unsigned i = 0; i <= length; ++i) {
            u8 unit[2];
            StoreU16Le(unit, name[i]);
            out->AddN(unit, 2);
        }
    }
}

// Checks magic and version and takes nothing from the data. Only a wrong version is logged.
BOOL MapHeaderLoad(u32 bytes, const void *data) {
    if (bytes < 8 || LoadU32Le(data) != MAP_HEADER_MAGIC)
        return FALSE;
    u32 version = LoadU32Le((const u8 *)data + 4);
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_TYPE_ERROR, "Map incorrect header version (found %u, expected %u)", version,
               MAP_HEADER_VERSION);
        return FALSE;
    }
    return TRUE;
}

void MapHeaderWrite(TArray<u8> *out) {
    u8 header[8];
    StoreU32Le(header, MAP_HEADER_MAGIC);
    StoreU32Le(header + 4, MAP_HEADER_VERSION);
    out->AddN(header, 8);
}
