// Loading, creating, freeing and converting map files, and opening a map with its one re-bloat.
#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Base/File/File.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/MapFile.h"

// Turns the bytes of a map file into a MapContext and rewrites a map from one stage to the next.
// Loading and converting both walk the map type's element list in order and let the callbacks of
// each kind do the work, since later elements read what earlier ones left in the record or the
// bloat state. MapOpen reads a file and hands it to MapLoadData. When that fails for an archive
// file, it goes through MapBloatAndStore and MapWriteStage to rebuild the stored stream, then
// loads again. A record that fails halfway is taken apart in reverse order, so callers get a full
// map or null.
static const char *const s_stageText[MAP_STAGES] = {"Raw", "Stripped", "Bloated"};
// Indexed by chunk type, so the order must match MAP_CHUNK_TYPE_DATA (0) and MAP_CHUNK_TYPE_DEPS
// (1).
static const char *const s_typeText[2] = {"Data", "Dependencies"};

namespace {
// The printable name of a map file for messages.
struct DisplayName {
    char16_t text[OS_MAX_PATH];
    // Used as a temporary inside a LogMsg call: it lives until that full statement ends, so text
    // stays valid for the call but must not be kept longer.
    explicit DisplayName(const char16_t *path) { FileDisplayNameInit(text, arrsize(text), path); }
};
}  // namespace

// The tests short-circuit in this order, so EventIsPlayback is reached only with a prop context
// whose event slot is set.
BOOL MapIsPlayback() {
    // Threads without an event context (downloads, tools) never replay a recording.
    return PropContextGet() && PropGetSlot(PROP_SLOT_EVENT) && EventIsPlayback();
}

// stage and chunkType index the text tables without a range check, so callers must pass a stage
// below MAP_STAGES and a chunk type of 0 or 1. The tables hold narrow strings, hence %S beside the
// %s of the char16_t file name.
void MapLogChunkError(const char16_t *fileName, BOOL missing, unsigned kind, unsigned stage,
                      unsigned chunkType) {
    LogMsg(LOG_TYPE_ERROR, u"Map '%s' %S chunk '%S %S %S'", DisplayName(fileName).text,
           missing ? "missing" : "corrupt", MapGetChunkInfo(kind)->name, s_stageText[stage],
           s_typeText[chunkType]);
}

// Runs before the image is opened, so data of another riff type gets its own message instead of a
// general read error.
static BOOL IsValidRiffType(const char16_t *fileName, u32 bytes, const void *data) {
    unsigned type = RiffGetType(bytes, data);
    if (type == 1 || type == 3)
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, u"Map '%s' is not a valid riff type", DisplayName(fileName).text);
    return FALSE;
}

// The caller owns the returned handle and must close it. Null means the reason is already logged;
// a truncated file logs two lines, because clearing riff also leads into the second test.
static HRiff OpenImage(const char16_t *fileName, u32 bytes, const void *data) {
    HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data);
    // A cut file would load with the kinds it lost made up empty.
    if (riff && !RiffIsWhole(riff)) {
        LogMsg(LOG_TYPE_ERROR, u"Map '%s' is truncated", DisplayName(fileName).text);
        HandleClose(riff);
        riff = nullptr;
    }
    if (!riff)
        LogMsg(LOG_TYPE_ERROR, u"Map '%s' could not be read", DisplayName(fileName).text);
    return riff;
}

// Reads a kind's dependency list into names (double-terminated). In a map from the archive every
// name must be an archive file: later steps open those files, some for writing.
static BOOL ReadDeps(const char16_t *fileName, HRiff riff, u32 chunkId, TArray<char16_t> *names) {
    unsigned bytes;
    // A kind without a dependency chunk is no error: names stays empty and the caller goes on to
    // the data chunk.
    const void *data = RiffChunkRead(riff, chunkId, &bytes);
    if (!data)
        return TRUE;
    // MapPathRead appends, so the caller must empty names before each kind or the previous kind's
    // files would be handed on as well.
    BOOL ok = MapPathRead(bytes, data, names);
    RiffChunkRelease(riff, chunkId);
    if (ok && ExtractArchiveFileId(fileName, nullptr)) {
        // This walk comes before the closing terminator is added, so it steps from name to name up
        // to the end of the array and meets no empty one.
        for (const char16_t *name = names->Ptr(); name < names->Term(); name += StrLen(name) + 1) {
            if (!ExtractArchiveFileId(name, nullptr)) {
                LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid filename '%s'", name);
                ok = FALSE;
                break;
            }
        }
    }
    // The extra zero closes the list: "a\0b\0" becomes "a\0b\0\0". It also makes the count nonzero
    // for a chunk that was read but held no names, so the kind still counts as present.
    if (ok)
        names->Add(0);
    return ok;
}

static MapContext *AllocRecord(unsigned mapType) {
    // The parentheses zero the whole record. Element pointers thus start null and params.rect
    // starts as all zeroes until the parameters are loaded.
    MapContext *map = new MapContext();
    map->type = (int)mapType;
    map->renderFlags = ~0u;
    map->renderModels.SetGrowStep(64);
    for (TArray<MapMissionStart> &starts : map->mission.starts)
        starts.SetGrowStep(16);
    // The overlays belong to the record and not to a listed element, which is why FreeRecord, not
    // a destroy callback, gives them back.
    map->overlays = MapOverlaysCreate();
    return map;
}

// Deleting the record frees its arrays but not the elements behind its raw pointers, so
// DestroyElements must run first.
static void FreeRecord(MapContext *map) {
    MapOverlaysDestroy(map->overlays);
    delete map;
}

static void DestroyElements(MapContext *map, const MapTypeInfo *type, unsigned count) {
    // Goes backwards so that an element is gone before the ones it may have been built on. Testing
    // before the decrement suits the unsigned index: a count of 3 visits 2, 1, 0, and a count of 0
    // visits nothing.
    for (unsigned i = count; i-- > 0;) {
        if (MapDestroyFn destroy = MapGetChunkInfo(type->list[i].id)->destroy)
            destroy(type->stage, map);
    }
}

// Any failure logs its reason, undoes what was built and returns null. word goes to the load
// callbacks untouched.
MapContext *MapLoadData(unsigned mapType, const char16_t *fileName, u32 word, u32 bytes,
                        const void *data, MsProgress *progress) {
    ASSERT(mapType < MAP_TYPES);
    ASSERT(fileName && bytes && data);
    if (!IsValidRiffType(fileName, bytes, data))
        return nullptr;
    HRiff riff = OpenImage(fileName, bytes, data);
    if (!riff)
        return nullptr;
    MapContext *map = AllocRecord(mapType);
    const MapTypeInfo *type = MapGetTypeInfo(mapType);
    TArray<char16_t> names;
    names.SetGrowStep(4096);
    // Each element takes an equal part of the progress, 0.05 for a list of 20. Each push needs its
    // pop, so every early exit from the loop pops first.
    float share = 1.0f / (float)type->count;

    // Declared outside the loop because its final value tells the outcome: short of count means
    // the loop broke off at that element.
    unsigned i = 0;
    for (; i < type->count; ++i) {
        unsigned kind = type->list[i].id;
        const MapChunkInfo *info = MapGetChunkInfo(kind);
        ASSERT(info->load);
        MsProgressPush(progress, share);
        names.SetCount(0);
        if (!ReadDeps(fileName, riff, MapChunkId(kind, MAP_CHUNK_TYPE_DEPS, type->stage), &names)) {
            MapLogChunkError(fileName, FALSE, kind, type->stage, MAP_CHUNK_TYPE_DEPS);
            MsProgressPop(progress);
            break;
        }
        // The id joins kind, chunk type and stage: terrain data (kind 2) at stage 2 is 0x20000002,
        // its dependencies 0x21000002.
        u32 dataId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, type->stage);
        unsigned dataBytes;
        const void *chunk = RiffChunkRead(riff, dataId, &dataBytes);
        // A kind counts as present when it has data or dependencies, so a load callback can be
        // called with a null chunk and a list of names.
        if (!chunk && !names.Count()) {
            // Every element trusts the map rectangle: parameters are never made up.
            if (!info->create || kind == MAP_CHUNK_PARAMS) {
                MapLogChunkError(fileName, TRUE, kind, type->stage, MAP_CHUNK_TYPE_DATA);
                MsProgressPop(progress);
                break;
            }
            const float *rect = map->params.rect;
            // The made-up element takes its size from the loaded parameters: a rect of -3072,
            // -3072, 3072, 3072 gives 6144 by 6144. A kind listed ahead of the parameters would
            // see a size of 0 by 0.
            const float size[2] = {rect[2] - rect[0], rect[3] - rect[1]};
            BOOL created = info->create(size, mapType, type->stage, progress, map);
            MsProgressPop(progress);
            if (!created) {
                MapLogChunkError(fileName, TRUE, kind, type->stage, MAP_CHUNK_TYPE_DATA);
                break;
            }
            continue;
        }
        // deps is null rather than an empty list when the kind has none. The chunk is released
        // right after the call.
        BOOL ok = info->load(type->stage, fileName, mapType, word, dataBytes, chunk,
                             names.Count() ? names.Ptr() : nullptr, progress, map);
        if (chunk)
            RiffChunkRelease(riff, dataId);
        MsProgressPop(progress);
        if (!ok) {
            MapLogChunkError(fileName, FALSE, kind, type->stage, MAP_CHUNK_TYPE_DATA);
            break;
        }
    }
    HandleClose(riff);
    // The elements before i are complete and are undone here, after the riff has been closed.
    if (i < type->count) {
        DestroyElements(map, type, i);
        FreeRecord(map);
        return nullptr;
    }
    // Comes after the loop and the failure exit, so a map that did not load whole does not apply
    // its variant.
    MapParamsApplyVariant(&map->params);
    return map;
}

// Kinds without a create callback are skipped and leave their record pointers null. Unlike
// MapLoadData, every element gets the caller's size instead of one taken from the parameters.
MapContext *MapCreateEmpty(unsigned mapType, const float size[2], MsProgress *progress) {
    ASSERT(mapType < MAP_TYPES);
    MapContext *map = AllocRecord(mapType);
    const MapTypeInfo *type = MapGetTypeInfo(mapType);
    float share = 1.0f / (float)type->count;
    for (unsigned i = 0; i < type->count; ++i) {
        MsProgressPush(progress, share);
        BOOL created = TRUE;
        if (MapCreateFn create = MapGetChunkInfo(type->list[i].id)->create)
            created = create(size, mapType, type->stage, progress, map);
        MsProgressPop(progress);
        if (!created) {
            // With i + 1 the undo includes the element whose create returned FALSE, so its destroy
            // callback runs on whatever that create left behind.
            DestroyElements(map, type, i + 1);
            FreeRecord(map);
            return nullptr;
        }
    }
    return map;
}

// map must not be null, and its type must still be the one it was made with, since the type picks
// the list of elements to destroy.
void MapFree(MapContext *map) {
    ASSERT(map);
    ModelSetTextureVariant(0);
    const MapTypeInfo *type = MapGetTypeInfo((unsigned)map->type);
    DestroyElements(map, type, type->count);
    FreeRecord(map);
}

// ---- converting to a stage -------------------------------------------------------------------------
static BOOL WriteDeps(const TArray<char16_t> &names, MapNameTranslateFn translate, void *param,
                      TArray<u8> *out) {
    // With no translator the list goes out as it came; ReadDeps has already closed it with the
    // double terminator MapPathWrite needs.
    if (!translate) {
        MapPathWrite(names.Ptr(), out);
        return TRUE;
    }
    TArray<char16_t> translated;
    for (const char16_t *name = names.Ptr(); *name; name += StrLen(name) + 1) {
        // Room for the longest name, 259 units, and its terminator.
        char16_t buffer[260];
        const char16_t *dst = translate(name, buffer, param);
        ASSERT(dst);
        // Copied before the next call because the translator may return buffer itself, which the
        // next name reuses. The count includes the terminator.
        translated.AddN(dst, StrLen(dst) + 1);
    }
    translated.Add(0);
    MapPathWrite(translated.Ptr(), out);
    return TRUE;
}

// The terrain goes before the zones because it registers with them. Clearing the state at the end
// leaves no dangling pointers behind.
static void DestroyBloatState(MapBloatState *state) {
    if (state->terrain)
        TerrainDestroy(state->terrain);
    if (state->props)
        PropsDestroy(state->props);
    if (state->zones)
        ZonesDestroy(state->zones);
    if (state->collision)
        CollisionDestroy(state->collision);
    *state = MapBloatState{};
}

// Reads the chunks of the stage below, lets each kind's bloat callback rework them, and writes a
// new riff to out only if every kind succeeded. Edit maps are limited to the raw stage.
BOOL MapWriteStage(const char16_t *fileName, u32 bytes, const void *data, unsigned mapType,
                   unsigned stage, MsProgress *progress, TArray<u8> *out,
                   MapNameTranslateFn translate, void *param) {
    ASSERT(fileName && bytes && data);
    ASSERT(mapType < MAP_TYPES);
    ASSERT(stage < MAP_STAGES);
    ASSERT(mapType != MAP_TYPE_EDIT || stage == MAP_STAGE_RAW);
    ASSERT(out);
    out->SetGrowStep(131072);
    if (!IsValidRiffType(fileName, bytes, data))
        return FALSE;
    // Stage 2 is made from stage 1 chunks, so terrain data read as 0x10000002 is written as
    // 0x20000002. Stage 0 has nothing below it and reads its own stage.
    unsigned srcStage = stage ? stage - 1 : 0;
    HRiff srcRiff = OpenImage(fileName, bytes, data);
    if (!srcRiff)
        return FALSE;
    const MapTypeInfo *type = MapGetTypeInfo(mapType);
    HRiff dstRiff = RiffCreate(type->riffType);
    ASSERT(dstRiff);
    // Carries imported elements between kinds within this one run; it starts zeroed and is
    // destroyed before the function returns.
    MapBloatState state{};
    TArray<char16_t> names;
    names.SetGrowStep(4096);
    float share = 1.0f / (float)type->count;

    BOOL ok = TRUE;
    for (unsigned i = 0; ok && i < type->count; ++i) {
        unsigned kind = type->list[i].id;
        const MapChunkInfo *info = MapGetChunkInfo(kind);
        MsProgressPush(progress, share);
        names.SetCount(0);
        // A kind flagged MAP_LIST_NO_DEPS keeps names empty, so its bloat gets null deps and no
        // dependency chunk is written for it.
        if (!(type->list[i].flags & MAP_LIST_NO_DEPS) &&
            !ReadDeps(fileName, srcRiff, MapChunkId(kind, MAP_CHUNK_TYPE_DEPS, srcStage), &names)) {
            MapLogChunkError(fileName, FALSE, kind, srcStage, MAP_CHUNK_TYPE_DEPS);
            ok = FALSE;
        } else {
            u32 srcId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, srcStage);
            unsigned srcBytes;
            const void *src = RiffChunkRead(srcRiff, srcId, &srcBytes);
            // If both are absent, no chunk is written for the kind; MapLoadData then makes the
            // element when the result is loaded.
            if (src || names.Count()) {
                u32 dstId = MapChunkId(kind, MAP_CHUNK_TYPE_DATA, stage);
                TArray<u8> *dst = RiffChunkWriteBegin(dstRiff, dstId);
                dst->SetGrowStep(131072);
                BOOL bloated = TRUE;
                if (info->bloat)
                    bloated = info->bloat(stage, mapType, srcBytes, src,
                                          names.Count() ? names.Ptr() : nullptr, &state, progress, dst);
                // A missing bloat callback, or one that succeeds without output, means the source
                // bytes are copied unchanged. A callback can therefore just import into state and
                // leave dst empty.
                if (bloated && !dst->Count() && src)
                    dst->AddN((const u8 *)src, srcBytes);
                // The chunk is ended even after a failed bloat; the destination riff is then
                // discarded unwritten.
                RiffChunkWriteEnd(dstRiff, dstId);
                if (src)
                    RiffChunkRelease(srcRiff, srcId);
                if (!bloated) {
                    MapLogChunkError(fileName, FALSE, kind, srcStage, MAP_CHUNK_TYPE_DATA);
                    ok = FALSE;
                } else if (names.Count()) {
                    // Written after the data chunk has ended, so only one destination chunk is
                    // open at a time.
                    u32 depsId = MapChunkId(kind, MAP_CHUNK_TYPE_DEPS, stage);
                    WriteDeps(names, translate, param, RiffChunkWriteBegin(dstRiff, depsId));
                    RiffChunkWriteEnd(dstRiff, depsId);
                }
            } else if (!info->create || kind == MAP_CHUNK_PARAMS) {
                MapLogChunkError(fileName, TRUE, kind, srcStage, MAP_CHUNK_TYPE_DATA);
                ok = FALSE;
            } else if (kind == MAP_CHUNK_ZONES && !state.zones) {
                // As loading does: the terrain registers with an empty zones element.
                const float *r = state.params.rect;
                // Takes the rect from the bloat state, so the parameters must have been imported
                // by an earlier list entry; until then it is all zeroes.
                const Rect2f rect{r[0], r[1], r[2], r[3]};
                state.zones = ZonesCreate(&rect, state.params.flags);
                if (!state.zones) {
                    MapLogChunkError(fileName, TRUE, kind, srcStage, MAP_CHUNK_TYPE_DATA);
                    ok = FALSE;
                }
            } else if (kind == MAP_CHUNK_PROPS && !state.props) {
                // As loading does: an empty element the later kinds read.
                const float *r = state.params.rect;
                const Rect2f rect{r[0], r[1], r[2], r[3]};
                state.props = PropsCreate(&rect);
                if (!state.props) {
                    MapLogChunkError(fileName, TRUE, kind, srcStage, MAP_CHUNK_TYPE_DATA);
                    ok = FALSE;
                }
            }
        }
        MsProgressPop(progress);
    }
    DestroyBloatState(&state);
    if (ok)
        RiffWrite(dstRiff, out);
    HandleClose(srcRiff);
    HandleClose(dstRiff);
    return ok;
}

// ---- opening and storing --------------------------------------------------------------------------
// The whole content of a file into *content; FALSE when it cannot be opened or is empty.
static BOOL ReadWholeFile(HFile file, TArray<u8> *content) {
    // Emptied first, so a failed second read cannot leave the content of the first attempt behind.
    content->SetCount(0);
    if (!file)
        return FALSE;
    unsigned bytes = 0;
    const void *data = FileRead(file, &bytes);
    if (data && bytes)
        content->AddN((const u8 *)data, bytes);
    if (data)
        FileReleaseData(file, data);
    // Takes over the handle and closes it, which lets callers pass the result of OpenMapFile
    // straight in, null included.
    HandleClose(file);
    return content->Count() != 0;
}

static HFile OpenMapFile(const char16_t *fileName, u32 fileId, unsigned stream) {
    // An id of 0 means the name is no archive file; the path is then opened directly and stream is
    // ignored. Stream 0 holds the data as delivered, stream 1 the bloated map.
    if (fileId)
        return FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    return FileOpen(fileName, FILE_OPEN_READ, nullptr);
}

MapContext *MapOpen(const char16_t *fileName, unsigned mapType, u32 word, TArray<u8> *buffer,
                    MsProgress *progress) {
    ASSERT(fileName);
    MapContext *map = nullptr;
    // A filled buffer is loaded as it is, without reading a file and without the re-bloat on
    // failure.
    if (buffer && buffer->Count()) {
        map = MapLoadData(mapType, fileName, word, buffer->Count(), buffer->Ptr(), progress);
    } else if (!StrCmp(fileName, u"(null)")) {
        // Two 3072-unit chunks a side.
        const float size[2] = {6144.0f, 6144.0f};
        map = MapCreateEmpty(mapType, size, progress);
        ASSERT(map);
        return map;
    } else {
        u32 fileId = ExtractArchiveFileId(fileName, nullptr);
        TArray<u8> content;
        // Attempt 0 loads stream 1. If reading or loading fails, attempt 1 rebuilds stream 1 from
        // stream 0 and reads it back; a failure there ends the loop with map still null.
        for (unsigned attempt = 0; attempt < 2 && !map; ++attempt) {
            if (attempt) {
                // Only archive files are re-bloated, once, from the stream as delivered.
                if (!fileId)
                    break;
                LogMsg(LOG_TYPE_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.",
                       DisplayName(fileName).text);
                TArray<u8> packed;
                if (!ReadWholeFile(OpenMapFile(fileName, fileId, 0), &packed)) {
                    LogMsg(LOG_TYPE_ERROR, u"Map '%s' has no stream to re-bloat",
                           DisplayName(fileName).text);
                    break;
                }
                // The re-bloat gets a progress of its own without a callback, so its steps do not
                // count towards the caller's.
                MsProgress bloatProgress;
                MsProgressInit(&bloatProgress, nullptr, nullptr);
                TArray<u8> out;
                if (!MapBloatAndStore(fileId, mapType, packed.Count(), packed.Ptr(), &out,
                                      &bloatProgress))
                    break;
            }
            if (!ReadWholeFile(OpenMapFile(fileName, fileId, 1), &content))
                continue;
            // Filled before the load, so the caller's buffer holds the last content read even if
            // that content fails to load.
            if (buffer)
                buffer->Assign(content.Ptr(), content.Count());
            map = MapLoadData(mapType, fileName, word, content.Count(), content.Ptr(), progress);
        }
    }
    if (!map && !MapIsPlayback())
        LogMsg(LOG_TYPE_ERROR, u"Map '%s' failed to load", DisplayName(fileName).text);
    return map;
}

BOOL MapBloatAndStore(u32 fileId, unsigned mapType, u32 bytes, const void *data, TArray<u8> *out,
                      MsProgress *progress) {
    char16_t name[3];
    // The archive path serves the messages, and it also tells ReadDeps that this map is from the
    // archive, which turns on its check of the dependency names.
    FileMakeArchivePath(fileId, name);
    out->SetCount(0);
    if (!MapWriteStage(name, bytes, data, mapType, MAP_STAGE_BLOAT, progress, out, nullptr, nullptr))
        return FALSE;
    // Opened only after the conversion succeeded, so a failed bloat leaves the stored stream as it
    // was. If opening fails, out still holds the converted map although the result is FALSE.
    HFile file = FileOpenArchiveStream(nullptr, fileId, 1, FILE_OPEN_WRITE, nullptr);
    if (!file) {
        if (!MapIsPlayback())
            LogMsg(LOG_TYPE_ERROR, u"Map '%s' could not be opened for writing",
                   DisplayName(name).text);
        return FALSE;
    }
    FileWrite(file, out->Ptr(), out->Count());
    HandleClose(file);
    return TRUE;
}

BOOL MapBloatFile(u32 fileId, u32 bytes, const void *data, TArray<u8> *out,
                  MsProgressCallback callback, void *param) {
    // Rejected here with a message because MapWriteStage asserts on empty input.
    if (!bytes || !data) {
        LogMsg(LOG_TYPE_ERROR, "Map %#08x: nothing to bloat", fileId);
        return FALSE;
    }
    MsProgress progress;
    MsProgressInit(&progress, callback, param);
    TArray<u8> temp;
    temp.SetGrowStep(256);
    // The result is stored in the archive either way; temp merely stands in when the caller does
    // not want the bytes.
    return MapBloatAndStore(fileId, MAP_TYPE_CLIENT, bytes, data, out ? out : &temp, &progress);
}

BOOL MapBloatTerrainTexture(u32 bytes, const void *data, TArray<u8> *out) {
    return TerrainTextureBloat(bytes, data, out);
}
