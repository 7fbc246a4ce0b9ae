/*
 * Carries out device command buffers without drawing anything: it reads the records, logs them and
 * plays the part of a back end towards the callback table given at context creation.
 * DdiRecordExecute feeds each record to Dispatch, which answers queries, changes the device's
 * context or runs a batch of draws. Draws pull geometry, textures and shaders through the
 * callbacks, keep copies and mark the ids as held until a destroy command clears them. Commands
 * that work on a device need a context created first. The contexts, log, draws and injected
 * statuses sit in one global state that the query functions at the end read, and nothing here
 * locks it.
 */
#include "Engine/Gr/DdiRecord/DdiRecord.h"

#include <map>
#include <memory>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"

namespace {

// The chunk id a back end asks binary shaders for ("DX9S", four characters in file order).
constexpr u32 GR_MATERIAL_CHUNK_DX9S_ID = 0x53395844;

// The memory figure, 256u << 20, is 268435456 bytes. The mode count has to match the list, since
// QueryMode checks an index against it, and the first mode also serves ApplySettings as the
// fallback size.
const DdiRecordAdapter s_defaultAdapter = {
    u"Recording adapter",
    0,
    256u << 20,
    4,
    {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}, {1920, 1080, 32, 60}},
};

// A status to be returned in place of running a command. The count falls with each use; at zero
// the entry stays in the list but is passed over.
struct Injection {
    u32 type, status, count;
};

// The inherited part is what DdiRecordGetContext hands out; the containers here are reached
// through the functions of this file.
struct Context : DdiRecordContext {
    // One bit per id, in words that grow on demand: id 70 is bit 6 of word 2. A set bit means the
    // back end holds something for that id.
    std::vector<std::vector<u32>> marked;  // per id type, bit words
    std::map<u32, DdiRecordGeometry> geosets;   // buffers built from the geoset callbacks
    std::map<u32, DdiRecordGeometry> dynasets;  // the last output of each dynaset
    std::map<u32, DdiRecordTexture> textures;   // copies fetched through the texture callbacks
    std::map<u32, DdiRecordShader> shaders;     // material shaders pulled through the callbacks
    std::map<u32, std::vector<u32>> textureSets;
};

// Contexts are indexed by device, and an empty pointer is a device without a context.
struct State {
    DdiRecordAdapter adapter = s_defaultAdapter;
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<Injection> injections;
    std::vector<u8> log;  // entries below, kept between frames
    std::vector<DdiRecordDraw> draws;
    u32 batches = 0;
    u32 buffers = 0;
    BOOL logging = TRUE;
    u32 textureFormats = ~0u;  // bit per format the device takes
};
State s_state;

// Log entries: {u32 kind, u32 a, u32 b, u32 c, bytes...}.
enum : u32 { LOG_EXEC, LOG_RECORD, LOG_BAD };

// Shares the return value with the status codes but does not leave this file: DdiRecordExecute
// turns it into DDI_ERR_FAILED.
constexpr u32 STOP = 0xFFFFFFFF;
// Ids start at 1: a draw naming model 0 was made by hand and has no matrices to ask for.
constexpr u32 NO_MODEL = 0;

// Appends a 16-byte header and the payload, so a 20-byte record takes 36 bytes. WalkLog finds the
// next entry from c, so for kinds other than LOG_EXEC c must equal count.
void LogEntry(u32 kind, u32 a, u32 b, u32 c, const void *bytes, u32 count) {
    if (!s_state.logging)
        return;
    // An offset is kept and not a pointer, because the resize may move the whole log.
    size_t at = s_state.log.size();
    s_state.log.resize(at + 16 + count);
    u8 *out = &s_state.log[at];
    StoreU32Le(out, kind);
    StoreU32Le(out + 4, a);
    StoreU32Le(out + 8, b);
    StoreU32Le(out + 12, c);
    if (count)
        memcpy(out + 16, bytes, count);
}

// Offsets of the 8-byte address fields of a type.
u32 AddressFields(u32 type, u32 *offsets) {
    u32 n = 0;
    switch (type) {
    case DDI_CMD_GET_DEVICE_INFO:
        offsets[n++] = DDI_DEVICE_INFO_OUT_FLAG;
        offsets[n++] = DDI_DEVICE_INFO_BUFFER;
        break;
    case DDI_CMD_GET_WINDOW:
        offsets[n++] = DDI_GET_WINDOW_OUT;
        break;
    case DDI_CMD_CREATE_CONTEXT:
        offsets[n++] = DDI_CREATE_CALLBACKS;
        break;
    case DDI_CMD_CAPTURE:
        offsets[n++] = DDI_CAPTURE_COPY;
        offsets[n++] = DDI_CAPTURE_BITS;
        break;
    case DDI_CMD_QUERY_CAPS:
        offsets[n++] = DDI_CAPS_DESC;
        offsets[n++] = DDI_CAPS_CAPS;
        offsets[n++] = DDI_CAPS_VIDEO_MEMORY;
        break;
    case DDI_CMD_QUERY_MODE:
        offsets[n++] = DDI_MODE_WIDTH;
        offsets[n++] = DDI_MODE_HEIGHT;
        offsets[n++] = DDI_MODE_COLOR_BITS;
        offsets[n++] = DDI_MODE_REFRESH;
        break;
    case DDI_CMD_PERF_GRAPH_SAMPLE:
        offsets[n++] = DDI_GRAPH_VALUES;
        break;
    case DDI_CMD_DRAW_DYNASET:
    case DDI_CMD_DRAW_GEOSET:
        offsets[n++] = DDI_DRAW_CONSTANTS;
        break;
    default:
        break;
    }
    return n;
}

// Addresses differ from run to run: the log keeps only whether each was set.
void MaskAddresses(u8 *copy, u32 type, u32 bytes) {
    // Four is the most that AddressFields fills, for DDI_CMD_QUERY_MODE. A type with more address
    // fields needs a larger array here.
    u32 offsets[4];
    // A field is masked only if all eight of its bytes lie inside the record, so a short record is
    // not written past its end.
    for (u32 i = 0, n = AddressFields(type, offsets); i < n; i++)
        if (offsets[i] + 8 <= bytes)
            StoreU64Le(copy + offsets[i], LoadU64Le(copy + offsets[i]) ? 1 : 0);
}

void LogRecord(u32 deviceIndex, const DdiRecord &rec, u32 bytes) {
    if (!s_state.logging)
        return;
    size_t at = s_state.log.size();
    LogEntry(LOG_RECORD, deviceIndex, rec.type, bytes, rec.data, bytes);
    u8 *copy = &s_state.log[at + 16];
    // Only the log's copy is masked. The command buffer keeps its real addresses, which Dispatch
    // uses afterwards.
    MaskAddresses(copy, rec.type, bytes);
    if (rec.type != DDI_CMD_DRAW_BATCH)
        return;
    // The records inside a batch carry addresses too. They are found by reading the original batch
    // and masked at the same distance from the start of the copy.
    CDdiReader reader = CDdiReader::Batch(rec);
    DdiRecord sub;
    while (reader.Next(&sub) == DDI_READ_RECORD)
        MaskAddresses(copy + (sub.data - rec.data), sub.type, sub.size);
}

// Null both for an index beyond the list and for a device whose context was destroyed.
Context *FindContext(u32 deviceIndex) {
    return deviceIndex < s_state.contexts.size() ? s_state.contexts[deviceIndex].get() : nullptr;
}

// The first entry for the type with uses left wins and loses one use. If a type has status X
// injected twice and then Y once, its next three commands answer X, X, Y.
BOOL Injected(u32 type, u32 *status) {
    for (Injection &inj : s_state.injections) {
        if (inj.type == type && inj.count) {
            inj.count--;
            *status = inj.status;
            return TRUE;
        }
    }
    return FALSE;
}

// A type or id beyond the stored words counts as unmarked, so ids from a command can be tested
// without a range check first.
BOOL TestMark(const Context *ctx, u32 type, u32 id) {
    if (type >= ctx->marked.size() || id / 32 >= ctx->marked[type].size())
        return FALSE;
    return (ctx->marked[type][id / 32] >> (id % 32)) & 1;
}

void Mark(Context *ctx, u32 deviceIndex, u32 type, u32 id) {
    // The outer list is sized once to DDI_IDS, so the type must lie below that for the index that
    // follows.
    if (ctx->marked.size() <= type)
        ctx->marked.resize(DDI_IDS);
    std::vector<u32> &words = ctx->marked[type];
    if (words.size() <= id / 32)
        words.resize(id / 32 + 1);
    // The core is told only when the bit goes from clear to set. Repeated draws of the same id
    // therefore report it once, until a destroy command clears the bit.
    if (!((words[id / 32] >> (id % 32)) & 1)) {
        words[id / 32] |= 1u << (id % 32);
        ctx->callbacks->GrIdMarkDirty(deviceIndex, type, id);
    }
}

void LogBad(u32 deviceIndex, u32 offset, const char *reason) {
    u32 length = StrLen(reason);
    // The length goes in twice: as the payload size and as field c, from which WalkLog reads that
    // size back.
    LogEntry(LOG_BAD, deviceIndex, offset, length, reason, length);
    LogMsg(LOG_TYPE_ERROR, "Recording back end: device %u: bad record at offset %u: %s", deviceIndex,
           offset, reason);
}

// Logs the reason and returns the failure status, so a caller can refuse a command in one
// statement.
u32 Refuse(const char *what, u32 deviceIndex, u32 type) {
    LogMsg(LOG_TYPE_ERROR, "Recording back end: device %u, command %u: %s", deviceIndex, type, what);
    return DDI_ERR_FAILED;
}

void StoreFog(Context *ctx, const u8 *rec) {
    float start = DdiGetFloat(rec, DDI_FOG_START);
    float end = DdiGetFloat(rec, DDI_FOG_END);
    // Fog is on for a nonzero end that is not before the start. When it is off, the colour and
    // vector keep their earlier values.
    ctx->fogOn = end != 0 && end >= start;
    if (!ctx->fogOn)
        return;
    ctx->fogColor = DdiGetU32(rec, DDI_FOG_COLOR);
    float range = end - start;
    ctx->fogVector[0] = start;
    ctx->fogVector[1] = end;
    // Start and end may be equal here, and the factors are then 0 instead of a division by zero.
    // For start 100 and end 300 the vector is 100, 300, 0.005, 1.5.
    ctx->fogVector[2] = range ? 1 / range : 0;
    ctx->fogVector[3] = range ? end / range : 0;
}

void StoreHaze(Context *ctx, const u8 *rec) {
    float start = DdiGetFloat(rec, DDI_HAZE_START);
    float end = DdiGetFloat(rec, DDI_HAZE_END);
    // Unlike fog, haze needs the end strictly beyond the start, so the divisions below need no
    // guard. Start 100 and end 300 give 100, 0.0025, 0.005, 1.5.
    ctx->hazeOn = end > start;
    if (!ctx->hazeOn)
        return;
    float range = end - start;
    ctx->hazeVector[0] = start;
    ctx->hazeVector[1] = 1 / (2 * range);
    ctx->hazeVector[2] = 1 / range;
    ctx->hazeVector[3] = end / range;
}

u32 QueryCaps(const u8 *rec) {
    const DdiRecordAdapter &adapter = s_state.adapter;
    // There is a single adapter, number 0. Each output address may be null, and that value is then
    // left out.
    if (DdiGetU32(rec, DDI_CAPS_ADAPTER) != 0)
        return DDI_ERR_NO_DEVICE;
    u32 chars = DdiGetU32(rec, DDI_CAPS_DESC_CHARS);
    if (char16_t *desc = DdiGetAddr<char16_t>(rec, DDI_CAPS_DESC); desc && chars)
        StrCopy(desc, adapter.description, chars);
    if (u32 *caps = DdiGetAddr<u32>(rec, DDI_CAPS_CAPS))
        *caps = adapter.caps;
    if (u32 *memory = DdiGetAddr<u32>(rec, DDI_CAPS_VIDEO_MEMORY))
        *memory = adapter.videoMemory;
    return DDI_OK;
}

u32 QueryMode(const u8 *rec) {
    const DdiRecordAdapter &adapter = s_state.adapter;
    if (DdiGetU32(rec, DDI_MODE_ADAPTER) != 0)
        return DDI_ERR_NO_DEVICE;
    u32 index = DdiGetU32(rec, DDI_MODE_INDEX);
    // Lets a caller list the modes by counting up until this answer: with the default adapter 0 to
    // 3 succeed and 4 gives DDI_ERR_NO_MORE.
    if (index >= adapter.modeCount)
        return DDI_ERR_NO_MORE;
    const DdiRecordMode &mode = adapter.modes[index];
    const u32 values[4] = {mode.width, mode.height, mode.colorBits, mode.refreshRate};
    const u32 fields[4] = {DDI_MODE_WIDTH, DDI_MODE_HEIGHT, DDI_MODE_COLOR_BITS, DDI_MODE_REFRESH};
    for (u32 i = 0; i < 4; i++)
        if (u32 *out = DdiGetAddr<u32>(rec, fields[i]))
            *out = values[i];
    return DDI_OK;
}

u32 CreateContext(u32 deviceIndex, const u8 *rec) {
    // Devices may be created in any order; lower indices without a context stay empty pointers.
    if (s_state.contexts.size() <= deviceIndex)
        s_state.contexts.resize(deviceIndex + 1);
    auto ctx = std::make_unique<Context>();
    // Assigning through the base reference resets just the plain part and leaves the derived
    // containers alone.
    DdiRecordContext &plain = *ctx;
    plain = {};
    ctx->callbacks = DdiGetAddr<const DdiCallbacks>(rec, DDI_CREATE_CALLBACKS);
    if (!ctx->callbacks)
        return Refuse("no callback table", deviceIndex, DDI_CMD_CREATE_CONTEXT);
    // The viewport starts as the full range, from 0, 0 to 1, 1.
    ctx->viewport[2] = ctx->viewport[3] = 1;
    // What the adapter reports at creation, in every mode.
    for (u32 mode = 0; mode < GR_MODES; mode++) {
        ctx->callbacks->GrDeviceDdiSetMetric(deviceIndex, mode, GR_METRIC_DEVICE_ID, 0, FALSE);
        ctx->callbacks->GrDeviceDdiSetMetric(deviceIndex, mode, GR_METRIC_VENDOR_ID, 0, FALSE);
        ctx->callbacks->GrDeviceDdiSetMetric(deviceIndex, mode, GR_METRIC_VIDEO_MEMORY,
                                            s_state.adapter.videoMemory, FALSE);
    }
    // The context is stored only once everything has succeeded, so a refused creation leaves an
    // earlier context of this device in place. Until this line the callbacks above run with the
    // new context not yet findable.
    s_state.contexts[deviceIndex] = std::move(ctx);
    return DDI_OK;
}

u32 ApplySettings(Context *ctx, u32 deviceIndex, const u8 *rec) {
    ctx->lastPendingMask = DdiGetU32(rec, DDI_APPLY_MASK);
    u32 mode;
    // A failed mode query is not an error: the command succeeds and the size stays as it was.
    if (!ctx->callbacks->GrDeviceDdiGetMode(deviceIndex, &mode))
        return DDI_OK;  // nothing to size before a mode is chosen
    u32 width = 0, height = 0;
    const DdiRecordMode &first = s_state.adapter.modes[0];
    // A metric that is missing or zero falls back to the adapter's first mode, so with the default
    // adapter an unset size becomes 640 x 480.
    if (!ctx->callbacks->GrDeviceDdiGetMetric(deviceIndex, GR_METRIC_WIDTH, &width) || !width)
        width = first.width;
    if (!ctx->callbacks->GrDeviceDdiGetMetric(deviceIndex, GR_METRIC_HEIGHT, &height) || !height)
        height = first.height;
    ctx->width = width;
    ctx->height = height;
    // The size actually chosen is reported back, so that the core sees the fallback values too.
    ctx->callbacks->GrDeviceDdiSetMetric(deviceIndex, mode, GR_METRIC_WIDTH, width, FALSE);
    ctx->callbacks->GrDeviceDdiSetMetric(deviceIndex, mode, GR_METRIC_HEIGHT, height, FALSE);
    return DDI_OK;
}

u32 GraphSample(Context *ctx, u32 deviceIndex, const u8 *rec) {
    u32 graphId = DdiGetU32(rec, DDI_GRAPH_ID);
    const float *values = DdiGetAddr<const float>(rec, DDI_GRAPH_VALUES);
    const char16_t *title = nullptr;
    u32 seriesCount = 0, toggleCount = 0, toggles = 0;
    const char16_t *const *seriesNames = nullptr;
    const char16_t *const *toggleNames = nullptr;
    const u32 *colors = nullptr;
    float range[2];
    ctx->callbacks->GrPerfGraphDdiGetData(graphId, &title, &seriesCount, &seriesNames, &colors,
                                          range, &toggleCount, &toggleNames, &toggles);
    // The counts were preset to zero, and no series is taken to mean that the graph no longer
    // exists.
    if (!seriesCount)
        return Refuse("sample of a graph that is gone", deviceIndex, DDI_CMD_PERF_GRAPH_SAMPLE);
    if (!values)
        return Refuse("sample without values", deviceIndex, DDI_CMD_PERF_GRAPH_SAMPLE);
    // Read the sample as the overlay would.
    volatile float sum = 0;
    // The sum is volatile so that the compiler cannot drop these reads. The values address has to
    // cover seriesCount floats.
    for (u32 i = 0; i < seriesCount; i++)
        sum = sum + values[i];
    Mark(ctx, deviceIndex, DDI_ID_PERF_GRAPH, graphId);
    return DDI_OK;
}

u32 DestroyId(Context *ctx, u32 deviceIndex, const u8 *rec) {
    u32 type = DdiGetU32(rec, DDI_DESTROY_ID_TYPE);
    u32 id = DdiGetU32(rec, DDI_DESTROY_ID_ID);
    // Refuses ids that hold nothing here, which includes a second destroy of the same id.
    if (!TestMark(ctx, type, id))
        return Refuse("destroy of an id never marked", deviceIndex, DDI_CMD_DESTROY_ID);
    // TestMark has shown that this word exists. With the bit clear, the next use of the id builds
    // it again and reports it again.
    ctx->marked[type][id / 32] &= ~(1u << (id % 32));
    if (type == DDI_ID_GEOSET)
        ctx->geosets.erase(id);
    if (type == DDI_ID_DYNASET)
        ctx->dynasets.erase(id);
    if (type == DDI_ID_TEXTURE)
        ctx->textures.erase(id);
    if (type == DDI_ID_SHADER)
        ctx->shaders.erase(id);
    if (type == DDI_ID_TEXTURE_SET)
        ctx->textureSets.erase(id);
    return DDI_OK;
}

// No back buffer is kept: the copy routine is handed none, as by a device that has nothing to read.
u32 Capture(const u8 *rec) {
    // The record carries the routine as a plain address. Without one there is nothing to hand the
    // image to, and the command counts as unsupported.
    DdiCaptureCopyFn copy = (DdiCaptureCopyFn)DdiGetAddr<void>(rec, DDI_CAPTURE_COPY);
    if (!copy)
        return DDI_ERR_UNSUPPORTED;
    // These arrays live on the stack, so the routine may use the argument block only during the
    // call.
    u32 dims[2] = {DdiGetU32(rec, DDI_CAPTURE_WIDTH), DdiGetU32(rec, DDI_CAPTURE_HEIGHT)};
    u32 none[2] = {0, 0};
    DdiCaptureArgs args{DdiGetAddr<void>(rec, DDI_CAPTURE_BITS), DdiGetU32(rec, DDI_CAPTURE_FORMAT),
                        dims, nullptr, 0, none, 0};
    copy(&args);
    return DDI_OK;
}

// ---- textures ------------------------------------------------------------------------------------

// Formats 15 to 22 are stored in 4 x 4 blocks.
BOOL IsBlockFormat(u32 format) {
    return format >= 15 && format <= 22;
}

// Row pitch and bytes of one level as the device stores it.
void LevelShape(u32 format, u32 bitsPerPixel, u32 width, u32 height, u32 *pitch, u32 *bytes) {
    // Sizes are rounded up to whole blocks, and a block takes twice bitsPerPixel bytes. A 10 x 6
    // level at 4 bits has 3 x 2 blocks, a pitch of 24 and 48 bytes. Outside the block formats, 10
    // x 6 at 32 bits has a pitch of 40 and 240 bytes.
    if (IsBlockFormat(format)) {
        u32 cols = (width + 3) / 4, rows = (height + 3) / 4;
        *pitch = cols * bitsPerPixel * 2;  // 16 texels a block
        *bytes = *pitch * rows;
    } else {
        *pitch = width * bitsPerPixel / 8;
        *bytes = *pitch * height;
    }
}

// The texture info flag of a texture that is drawn into.
constexpr u32 kTextureRenderTarget = 0x10000;

// Fetches a texture as a back end does when it first needs it: its info, the first format of its
// fallback list the device takes, then every level.
u32 BuildTexture(Context *ctx, u32 deviceIndex, u32 id) {
    const DdiCallbacks *cb = ctx->callbacks;
    // A marked texture is already built, so preloads and draws may ask for the same id repeatedly
    // at no cost.
    if (TestMark(ctx, DDI_ID_TEXTURE, id))
        return DDI_OK;
    // The refusals below name the preload command even when the build was started by drawing a
    // texture set, which matters when reading the message log.
    if (!cb->GrTextureDdiIsValid(id))
        return Refuse("texture id not valid", deviceIndex, DDI_CMD_PRELOAD_TEXTURES);
    DdiRecordTexture tex;
    tex.type = cb->GrTextureDdiGetType(id);
    cb->GrTextureDdiGetInfo(id, tex.dims, &tex.levels, &tex.flags);
    u32 bpp = 0;
    // Candidates are tried in the order of the fallback list. The loop ends with a format the
    // device takes or when the callback has no further candidate.
    for (u32 candidate = 0;; ++candidate) {
        if (!cb->GrTextureDdiGetLevelFormat(id, candidate, &tex.format, &bpp))
            return Refuse("no texture format the device takes", deviceIndex,
                          DDI_CMD_PRELOAD_TEXTURES);
        // The mask has 32 bits, so a higher format number is rejected before it is used as a
        // shift.
        if (tex.format < 32 && ((s_state.textureFormats >> tex.format) & 1))
            break;
    }
    u32 faces = tex.type == DDI_TEXTURE_2D ? 1 : 6;
    // Levels are stored face by face, so a level's index in levelData is face * levels + level:
    // with 3 levels, face 2 level 1 is entry 7.
    for (u32 face = 0; face < faces; ++face) {
        for (u32 level = 0; level < tex.levels; ++level) {
            // Each level halves the size, and a side that reaches 0 counts as 1: level 3 of a 16 x
            // 4 texture is 2 x 1.
            u32 w = tex.dims[0] >> level, h = tex.dims[1] >> level, pitch, bytes;
            LevelShape(tex.format, bpp, w ? w : 1, h ? h : 1, &pitch, &bytes);
            std::vector<u8> data(bytes);
            // A render target's contents are what the device draws into it: the core keeps no
            // bits for it, and its levels start cleared.
            const bool drawnInto = tex.flags & kTextureRenderTarget;
            // The buffer was created zeroed, so a render target stays cleared. So do the faces of
            // a cube texture when the table has no cube callback.
            if (!drawnInto && tex.type == DDI_TEXTURE_2D)
                cb->DdiTextureBlt(id, data.data(), tex.format, pitch, level);
            else if (!drawnInto && cb->DdiTextureCubeBlt)
                cb->DdiTextureCubeBlt(id, face, data.data(), tex.format, pitch, level);
            tex.levelData.push_back(std::move(data));
        }
    }
    // The copy is stored and marked before the source bits may be discarded below; after that
    // point the stored copy is what remains for the query functions.
    ctx->textures[id] = std::move(tex);
    Mark(ctx, deviceIndex, DDI_ID_TEXTURE, id);
    // A transfer-device texture lives on in the device only.
    if (ctx->textures[id].flags & 0x20000)
        cb->GrTextureDdiDiscardBits(id);
    return DDI_OK;
}

// The record holds a bit mask of ids in 32-bit words: bit 6 of word 2 asks for texture 70.
u32 PreloadTextures(Context *ctx, u32 deviceIndex, const u8 *rec) {
    u32 words = DdiGetU32(rec, DDI_PRELOAD_WORDS);
    for (u32 w = 0; w < words; ++w) {
        u32 bits = DdiGetU32(rec, DDI_PRELOAD_BITS + 4 * w);
        for (u32 b = 0; b < 32; ++b)
            if ((bits >> b) & 1) {
                u32 status = BuildTexture(ctx, deviceIndex, w * 32 + b);
                // The first failure ends the command. Textures built before it stay built and
                // marked.
                if (status != DDI_OK)
                    return status;
            }
    }
    return DDI_OK;
}

u32 UpdateTextureRect(Context *ctx, u32 deviceIndex, const u8 *rec) {
    u32 id = DdiGetU32(rec, DDI_TEXRECT_TEXTURE);
    // Only a texture that already has stored levels can be updated; this command does not build
    // one.
    auto found = ctx->textures.find(id);
    if (found == ctx->textures.end())
        return Refuse("rectangle of a texture never built", deviceIndex,
                      DDI_CMD_UPDATE_TEXTURE_RECT);
    DdiRecordTexture &tex = found->second;
    u32 rect[4];
    for (u32 i = 0; i < 4; ++i)
        rect[i] = DdiGetU32(rec, DDI_TEXRECT_X0 + 4 * i);
    std::vector<void *> levels;
    // The callback gets pointers straight into the stored levels and so writes the rectangle into
    // the kept copy. The pointers serve this one call only.
    for (std::vector<u8> &level : tex.levelData)
        levels.push_back(level.data());
    // The target position is the rectangle's first corner, so the pixels land where they lie in
    // the source.
    Coord2u pos{rect[0], rect[1]};
    Coord2u dims{tex.dims[0], tex.dims[1]};
    ctx->callbacks->DdiTextureBltRect(id, levels.data(), tex.format, &pos, &dims, 0, rect,
                                      tex.levels);
    tex.rectUpdates++;
    return DDI_OK;
}

// Bytes a vertex of a format takes: a geoset holds one texture set per bit present; a dynaset's
// buffer counts sets up to the highest one present.
u32 VertexBytes(u32 fvf, bool dynaset) {
    // For fvf 0x205 the bits 0x1 and 0x4 take 24 bytes, and the set bits are binary 10. A geoset
    // adds 8 for the one set present, 32 in all; a dynaset adds 8 for each of the two sets up to
    // it, 40 in all.
    u32 bytes = 0;
    for (u32 bit : {0x1u, 0x4u, 0x10u, 0x20u, 0x40u})
        bytes += (fvf & bit) ? 12 : 0;
    bytes += (fvf & 0x2) ? 4 : 0;
    bytes += (fvf & 0x8) ? 4 : 0;
    for (u32 sets = (fvf >> 8) & 0xFF; sets; sets >>= 1)
        bytes += (dynaset || (sets & 1)) ? 8 : 0;
    return bytes;
}

// The first draw of a geoset builds the back end's buffers from the two geoset callbacks.
u32 DrawGeoset(Context *ctx, u32 deviceIndex, const u8 *rec) {
    const u32 id = DdiGetU32(rec, DDI_DRAW_GEOMETRY);
    // A marked geoset already has its copy, so later draws do not call the core for it again.
    if (TestMark(ctx, DDI_ID_GEOSET, id))
        return DDI_OK;
    DdiRecordGeometry geo;
    u32 indexCount, vertexCount, usedCount, fvf;
    const u16 *indices;
    const void *vertices;
    ctx->callbacks->GrGeosetGetIndexInfo(id, &indexCount, &indices, &usedCount);
    ctx->callbacks->GrGeosetGetVertexInfo(id, &vertexCount, &vertices, &fvf);
    if (usedCount > vertexCount)
        return Refuse("geoset uses more vertices than it has", deviceIndex, DDI_CMD_DRAW_GEOSET);
    // Each index must fall below the used count, because that count becomes the copy's vertexCount
    // and bounds the vertices that LogDraw goes through.
    for (u32 i = 0; i < indexCount; i++)
        if (indices[i] >= usedCount)
            return Refuse("geoset index out of range", deviceIndex, DDI_CMD_DRAW_GEOSET);
    geo.fvf = fvf;
    geo.vertexCount = usedCount;
    // Bytes for all vertices are copied, though the stored count covers just the used ones.
    geo.vertices.assign((const u8 *)vertices, (const u8 *)vertices + (size_t)vertexCount * VertexBytes(fvf, false));
    geo.indices.assign(indices, indices + indexCount);
    ctx->geosets[id] = std::move(geo);
    // The mark comes last, so a refused geoset stays unmarked and is tried again at its next draw.
    Mark(ctx, deviceIndex, DDI_ID_GEOSET, id);
    return DDI_OK;
}

// Every draw of a dynaset has it write into fresh buffers of the back end.
u32 DrawDynaset(Context *ctx, u32 deviceIndex, const u8 *rec) {
    const DdiCallbacks *cb = ctx->callbacks;
    const u32 id = DdiGetU32(rec, DDI_DRAW_GEOMETRY);
    DdiRecordGeometry geo;
    geo.fvf = cb->GrDynasetDdiGetFvf(id);
    geo.vertexCount = cb->GrDynasetDdiGetVertexCount(id);
    // The core writes into these arrays directly, so both must have their full size before
    // GrDynasetOutputVertices runs. The stride must follow the dynaset rule of VertexBytes.
    geo.vertices.resize((size_t)geo.vertexCount * VertexBytes(geo.fvf, true));
    // Stays null for a draw without a model, and the output callback is then given no matrix.
    const GrMatrix *matrix = nullptr;
    if (DdiGetU32(rec, DDI_DRAW_MODEL) != NO_MODEL)
        cb->GrModelGetSubmodelMatrix(DdiGetU32(rec, DDI_DRAW_MODEL), DdiGetU32(rec, DDI_DRAW_SUBMODEL),
                                     &matrix);
    geo.indices.resize(cb->GrDynasetDdiGetIndexCount(id));
    // Starts at 2, neither TRUE nor FALSE, so the stored geometry shows whether the callback set
    // it.
    BOOL transformed = 2;
    cb->GrDynasetOutputVertices(geo.vertexCount, geo.vertices.data(), geo.fvf,
                                (u32)geo.indices.size(), geo.indices.data(), id,
                                DdiGetU32(rec, DDI_DRAW_VIEW), matrix, &transformed, 0);
    geo.transformed = transformed;
    // Replaces the output of the previous draw: only the latest one can be looked up, while
    // LogDraw has already kept the earlier clip positions.
    ctx->dynasets[id] = std::move(geo);
    Mark(ctx, deviceIndex, DDI_ID_DYNASET, id);
    return DDI_OK;
}

// ---- material shaders ----------------------------------------------------------------------------

// Pulls a shader once, as a back end builds its shader object: a binary shader's "DX9S" chunk,
// else its passes at the largest capacity each takes.
const DdiRecordShader &BuildShader(Context *ctx, u32 deviceIndex, u32 id) {
    // The result is cached even when the shader turned out invalid, so it is not pulled again
    // until its id is destroyed. Map entries do not move, which keeps the returned reference good
    // while other shaders are added.
    auto found = ctx->shaders.find(id);
    if (found != ctx->shaders.end())
        return found->second;
    const DdiCallbacks *cb = ctx->callbacks;
    DdiRecordShader sh;
    if (cb->GrMaterialDdiIsBinary(id)) {
        unsigned count;
        const u32 *transforms;
        const u8 *chunk = (const u8 *)cb->GrMaterialDdiGetBinaryShader(id, GR_MATERIAL_CHUNK_DX9S_ID,
                                                                       &sh.flags, &count, &transforms);
        if (chunk) {
            sh.binary = TRUE;
            sh.valid = TRUE;
            // The copy takes the 8 header bytes plus the length stored at offset 4: a length of
            // 100 gives 108 bytes. A binary shader without this chunk goes on to the pass loop.
            sh.chunk.assign(chunk, chunk + 8 + LoadU32Le(chunk + 4));
        }
    }
    for (unsigned pass = 0; !sh.binary && pass < DDI_RECORD_MAX_PASSES; ++pass) {
        // The callback gets the settled sizes of the earlier passes together with the capacity
        // offered for this one.
        unsigned counts[DDI_RECORD_MAX_PASSES];
        for (unsigned p = 0; p < pass; ++p)
            counts[p] = (unsigned)sh.passes[p].size();
        GrStageDef records[DDI_RECORD_MAX_STAGES];
        BOOL last = FALSE, answered = FALSE;
        unsigned capacity = DDI_RECORD_MAX_STAGES;
        // Offers the largest capacity first and one less after each refusal, down to 2. The count
        // is set anew each time, because a refusal may have overwritten it.
        for (; capacity >= 2; --capacity) {
            counts[pass] = capacity;
            if (cb->GrMaterialDdiGetPassState(id, pass, counts, records, &sh.flags, &last)) {
                answered = TRUE;
                break;
            }
            sh.refusals++;
            // A refusal is expected to leave two records behind, the second with alphaOp 24.
            // Anything else is reported, but the search goes on.
            if (counts[pass] != 2 || records[1].alphaOp != 24)
                Refuse("refusal without the default records", deviceIndex, DDI_CMD_VALIDATE_MATERIAL);
        }
        // An accepted pass must have at least 2 records and no more than were offered. Otherwise
        // the loop ends with the shader still not valid.
        if (!answered || counts[pass] < 2 || counts[pass] > capacity)
            break;
        sh.passes.emplace_back(records, records + counts[pass]);
        sh.capacities.push_back(capacity);
        // Only a pass reported as the last one completes the shader. Running out of passes without
        // it leaves the shader invalid.
        if (last) {
            sh.valid = TRUE;
            break;
        }
    }
    // An invalid shader is marked too, so a destroy command for it is accepted and clears the
    // cached result.
    Mark(ctx, deviceIndex, DDI_ID_SHADER, id);
    return ctx->shaders[id] = std::move(sh);
}

u32 ValidateMaterial(Context *ctx, u32 deviceIndex, const u8 *rec) {
    return BuildShader(ctx, deviceIndex, DdiGetU32(rec, DDI_VALIDATE_SHADER)).valid ? DDI_OK
                                                                                     : DDI_ERR_UNSUPPORTED;
}

// The batch state a draw is made with.
struct BatchState {
    // The invalid ids stand until the batch sets a shader or texture set. RunBatch makes a new
    // state per batch, so nothing carries over from one batch to the next.
    u32 shaderId = DDI_INVALID_ID, shaderFlags = 0;
    u32 textureSetId = DDI_INVALID_ID;
    float textureSetDepth = 0;
};

// Row vector v (4 floats) times a 4 x 4 matrix in the back end's layout.
void RowTimes(float out[4], const float v[4], const float *m) {
    // The product is built in a temporary because LogDraw passes the same array as input and
    // output. For v = 0, 0, 0, 1 the result is m[12] to m[15], the matrix's last row.
    float r[4];
    for (u32 c = 0; c < 4; c++)
        r[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    memcpy(out, r, sizeof(r));
}

// Logs a draw with the clip-space position of each vertex of its geometry.
void LogDraw(Context *ctx, u32 deviceIndex, const u8 *rec, u32 type, const BatchState &state) {
    const DdiCallbacks *cb = ctx->callbacks;
    DdiRecordDraw draw;
    draw.deviceIndex = deviceIndex;
    draw.batch = s_state.batches;
    draw.type = type;
    draw.modelId = DdiGetU32(rec, DDI_DRAW_MODEL);
    draw.submodel = DdiGetU32(rec, DDI_DRAW_SUBMODEL);
    draw.geometryId = DdiGetU32(rec, DDI_DRAW_GEOMETRY);
    draw.viewId = DdiGetU32(rec, DDI_DRAW_VIEW);
    draw.shaderId = state.shaderId;
    draw.shaderFlags = state.shaderFlags;
    draw.textureSetId = state.textureSetId;
    draw.textureSetDepth = state.textureSetDepth;
    draw.materialFlags = DdiGetU32(rec, DDI_DRAW_MATERIAL_FLAGS);
    draw.color = DdiGetU32(rec, DDI_DRAW_COLOR);
    draw.run = DdiGetU32(rec, DDI_DRAW_RUN);
    draw.lightMask = DdiGetU32(rec, DDI_DRAW_LIGHT_MASK);
    // Keeps the lights a draw asks for that no command has set: mask 101 with only light 0 set
    // leaves 100 in binary.
    draw.unsetLights = draw.lightMask & ~ctx->lightsSet;
    const u8 *constants = DdiGetAddr<const u8>(rec, DDI_DRAW_CONSTANTS);
    u32 constantCount = DdiGetU32(rec, DDI_DRAW_CONSTANT_COUNT);
    // A null address means no constants, whatever the count says. They are copied, so the logged
    // draw does not depend on the command buffer.
    for (u32 i = 0; constants && i < constantCount; i++) {
        DdiRecordDrawConstant c;
        memcpy(&c, constants + i * DDI_CONSTANT_BYTES, sizeof(c));
        draw.constants.push_back(c);
    }
    unsigned boneCount = 0;
    // Without a model no matrices are asked for and boneCount stays 0, which also skips the clip
    // positions below.
    if (draw.modelId != NO_MODEL) {
        const float *bones = nullptr;
        cb->GrModelGetBoneMatrices4x4(draw.modelId, draw.submodel, &boneCount, &bones);
        // Each bone is a 4 x 4 matrix, so 16 floats are copied per bone.
        draw.bones.assign(bones, bones + 16 * boneCount);
        Coord3f eye;
        cb->GrViewGetMatrices(draw.viewId, draw.view, draw.projection, &eye);
    }

    const DdiRecordGeometry *geo = nullptr;
    // Geosets and dynasets are numbered separately, so the draw's type decides which map its id
    // belongs to.
    if (type == DDI_CMD_DRAW_GEOSET) {
        auto found = ctx->geosets.find(draw.geometryId);
        geo = found == ctx->geosets.end() ? nullptr : &found->second;
    } else {
        auto found = ctx->dynasets.find(draw.geometryId);
        geo = found == ctx->dynasets.end() ? nullptr : &found->second;
    }
    // Clip positions need stored geometry, the position bit in its format and at least one bone;
    // otherwise the draw is logged without them.
    if (geo && (geo->fvf & 0x1) && boneCount) {
        // The stride must be computed by the same rule that sized the buffer, hence the flag for
        // dynasets.
        const u32 stride = VertexBytes(geo->fvf, type == DDI_CMD_DRAW_DYNASET);
        draw.clip.resize(4 * (size_t)geo->vertexCount);
        for (u32 i = 0; i < geo->vertexCount; i++) {
            const u8 *v = geo->vertices.data() + (size_t)i * stride;
            float p[4] = {0, 0, 0, 1};
            memcpy(p, v, 12);
            // Vertices that the dynaset already transformed skip the bone step and go straight to
            // view and projection.
            if (!geo->transformed) {
                // The bone number is the lowest byte of the word after the 12 position bytes. A
                // number beyond the bones, or a format without that word, uses bone 0.
                u32 group = (geo->fvf & 0x2) ? LoadU32Le(v + 12) & 0xFF : 0;
                RowTimes(p, p, &draw.bones[16 * (group < boneCount ? group : 0)]);
            }
            // The order is bone, view, projection. The matrices multiply a row vector, so each
            // step takes the result of the one before.
            RowTimes(p, p, draw.view);
            RowTimes(p, p, draw.projection);
            memcpy(&draw.clip[4 * (size_t)i], p, sizeof(p));
        }
    }
    s_state.draws.push_back(std::move(draw));
}

// The textures of a set are built at their first draw, as a back end does.
void DrawTextureSet(Context *ctx, u32 deviceIndex, const u8 *rec) {
    u32 id = DdiGetU32(rec, DDI_TEXSET_ID);
    unsigned count = 0;
    const u32 *ids = nullptr;
    ctx->callbacks->GrMaterialDdiGetTextures(id, &count, &ids);
    // The id list is copied at each draw of the set, so a changed set shows up here even though
    // its mark is already there.
    ctx->textureSets[id].assign(ids, ids + count);
    // Empty slots and ids the core no longer knows are passed over, so they do not produce a
    // refusal.
    for (unsigned i = 0; i < count; i++)
        if (ids[i] != DDI_INVALID_ID && ctx->callbacks->GrTextureDdiIsValid(ids[i]))
            BuildTexture(ctx, deviceIndex, ids[i]);
    Mark(ctx, deviceIndex, DDI_ID_TEXTURE_SET, id);
}

u32 RunBatch(u32 deviceIndex, const DdiRecord &batch) {
    CDdiReader reader = CDdiReader::Batch(batch);
    DdiRecord sub;
    u32 result;
    Context *ctx = FindContext(deviceIndex);
    BatchState state;
    while ((result = reader.Next(&sub)) == DDI_READ_RECORD) {
        if (!ctx)
            continue;
        switch (sub.type) {
        case DDI_CMD_DRAW_GEOSET:
        case DDI_CMD_DRAW_DYNASET:
            // The status is not looked at: a draw whose geoset is refused is still logged, without
            // clip positions, and the batch goes on.
            if (sub.type == DDI_CMD_DRAW_GEOSET)
                DrawGeoset(ctx, deviceIndex, sub.data);
            else
                DrawDynaset(ctx, deviceIndex, sub.data);
            if (s_state.logging)
                LogDraw(ctx, deviceIndex, sub.data, sub.type, state);
            break;
        case DDI_CMD_DRAW_SHADER:
            state.shaderId = DdiGetU32(sub.data, DDI_SHADER_ID);
            state.shaderFlags = DdiGetU32(sub.data, DDI_SHADER_FLAGS);
            BuildShader(ctx, deviceIndex, state.shaderId);
            break;
        case DDI_CMD_DRAW_TEXTURE_SET:
            state.textureSetId = DdiGetU32(sub.data, DDI_TEXSET_ID);
            state.textureSetDepth = DdiGetFloat(sub.data, DDI_TEXSET_DEPTH);
            DrawTextureSet(ctx, deviceIndex, sub.data);
            break;
        default:
            break;
        }
    }
    // Counted after the records, so a draw's batch number starts at 0 with the first batch since
    // the log was cleared.
    s_state.batches++;
    if (result == DDI_READ_BAD) {
        // The inner reader counts from the first sub-record, so the batch's own offset and header
        // size are added to give the place in the whole buffer.
        LogBad(deviceIndex, batch.offset + DDI_BATCH_BYTES + reader.Offset(), reader.Reason());
        return STOP;
    }
    return DDI_OK;
}

// STOP from a batch whose sub-records the reader refused: the buffer stops there.
u32 Dispatch(u32 deviceIndex, const DdiRecord &rec) {
    u32 status;
    // An injected status replaces the command altogether: it is logged, but nothing of it is
    // carried out.
    if (Injected(rec.type, &status))
        return status;
    const u8 *data = rec.data;
    // These commands must work before any context exists, so they are handled ahead of the context
    // lookup.
    switch (rec.type) {
    case DDI_CMD_QUERY_CAPS:
        return QueryCaps(data);
    case DDI_CMD_QUERY_MODE:
        return QueryMode(data);
    case DDI_CMD_CREATE_CONTEXT:
        return CreateContext(deviceIndex, data);
    case DDI_CMD_CAPTURE:
        return Capture(data);
    case DDI_CMD_GET_DEVICE_INFO:
    case DDI_CMD_GET_WINDOW:
    case DDI_CMD_SET_CURSOR:
        if (rec.type == DDI_CMD_GET_WINDOW)
            if (void **out = DdiGetAddr<void *>(data, DDI_GET_WINDOW_OUT))
                *out = nullptr;  // no window: nothing is shown
        return rec.type == DDI_CMD_GET_WINDOW ? DDI_OK : DDI_ERR_UNSUPPORTED;
    case 19:
    case 31:
        return Refuse("no such command", deviceIndex, rec.type);
    default:
        break;
    }
    if (rec.type >= DDI_CMD_TYPES)
        return Refuse("no such command", deviceIndex, rec.type);
    Context *ctx = FindContext(deviceIndex);
    // A missing context gets its own status in place of the general failure that Refuse returns.
    if (!ctx) {
        Refuse("no context", deviceIndex, rec.type);
        return DDI_ERR_NO_DEVICE;
    }
    switch (rec.type) {
    case DDI_CMD_DESTROY_DEVICE:
        // Drops the context with its marks and copies. The slot stays in the list as an empty
        // pointer, so other device indices do not shift.
        s_state.contexts[deviceIndex].reset();
        return DDI_OK;
    case DDI_CMD_SET_FOG:
        StoreFog(ctx, data);
        return DDI_OK;
    case DDI_CMD_SET_HAZE:
        StoreHaze(ctx, data);
        return DDI_OK;
    case DDI_CMD_SET_VIEWPORT:
        for (u32 i = 0; i < 4; i++)
            ctx->viewport[i] = DdiGetFloat(data, DDI_VIEWPORT_X0 + 4 * i);
        return DDI_OK;
    case DDI_CMD_SET_CLIP_PLANES: {
        u32 count = DdiGetU32(data, DDI_CLIP_COUNT);
        // Checked before anything is stored, so a refused command leaves the earlier planes and
        // their count in place.
        if (count > arrsize(ctx->clipPlanes))
            return Refuse("too many clip planes", deviceIndex, rec.type);
        ctx->clipPlaneCount = count;
        for (u32 i = 0; i < count; i++)
            for (u32 j = 0; j < 4; j++)
                ctx->clipPlanes[i][j] = DdiGetFloat(data, DDI_CLIP_PLANES + 16 * i + 4 * j);
        return DDI_OK;
    }
    case DDI_CMD_SET_LIGHT: {
        u32 slot = DdiGetU32(data, DDI_LIGHT_SLOT);
        // The limit guards the arrays and also the shift that records the slot in lightsSet, which
        // LogDraw compares with each draw's light mask.
        if (slot >= DDI_RECORD_LIGHTS)
            return Refuse("light slot out of range", deviceIndex, rec.type);
        ctx->lightType[slot] = DdiGetU32(data, DDI_LIGHT_TYPE);
        ctx->lightsSet |= 1u << slot;
        for (u32 i = 0; i < 11; i++)
            ctx->lightData[slot][i] = DdiGetFloat(data, DDI_LIGHT_DATA + 4 * i);
        return DDI_OK;
    }
    case DDI_CMD_ENABLE_PERF_HUD:
        ctx->perfHud = DdiGetU32(data, DDI_PERF_HUD_ON) != 0;
        return DDI_OK;
    case DDI_CMD_APPLY_SETTINGS:
        return ApplySettings(ctx, deviceIndex, data);
    case DDI_CMD_PERF_GRAPH_SAMPLE:
        return GraphSample(ctx, deviceIndex, data);
    case DDI_CMD_DESTROY_ID:
        return DestroyId(ctx, deviceIndex, data);
    case DDI_CMD_DRAW_BATCH:
        return RunBatch(deviceIndex, rec);
    case DDI_CMD_PRELOAD_TEXTURES:
        return PreloadTextures(ctx, deviceIndex, data);
    case DDI_CMD_UPDATE_TEXTURE_RECT:
        return UpdateTextureRect(ctx, deviceIndex, data);
    case DDI_CMD_VALIDATE_MATERIAL:
        return ValidateMaterial(ctx, deviceIndex, data);
    default:
        return DDI_OK;  // only logged
    }
}

}  // namespace

u32 DdiRecordExecute(u32 deviceIndex, u32 bytes, const void *commands) {
    // The entry is written before the result is known, so its position is kept and the result
    // filled in at the end.
    size_t execAt = s_state.log.size();
    LogEntry(LOG_EXEC, deviceIndex, bytes, 0, nullptr, 0);
    s_state.buffers++;
    CDdiReader reader(commands, bytes);
    DdiRecord rec;
    u32 result = DDI_OK;
    u32 read;
    while ((read = reader.Next(&rec)) == DDI_READ_RECORD) {
        // Logged before it is dispatched, so refused and injected commands appear in the log as
        // well.
        LogRecord(deviceIndex, rec, rec.advance);
        // A failed record does not end the buffer unless it returns STOP, and each record's status
        // replaces the one before.
        result = Dispatch(deviceIndex, rec);
        if (result == STOP) {
            result = DDI_ERR_FAILED;
            break;
        }
        // A loss or a driver error is reported through the callbacks, not the answer.
        if (result == DDI_ERR_DEVICE_LOST || result == DDI_ERR_DRIVER)
            result = DDI_OK;
    }
    // A record that cannot be read ends the buffer, since the start of the next one is unknown.
    // The records before it have already been carried out.
    if (read == DDI_READ_BAD) {
        LogBad(deviceIndex, reader.Offset(), reader.Reason());
        result = DDI_ERR_FAILED;
    }
    // Field c of the exec entry sits 12 bytes into its header. With logging off there is no entry
    // to fill in.
    if (s_state.logging)
        StoreU32Le(&s_state.log[execAt + 12], result);
    return result;
}

void DdiRecordSetAdapter(const DdiRecordAdapter *adapter) {
    // The adapter is copied, so the caller's structure need not live on. Null brings the default
    // back.
    s_state.adapter = adapter ? *adapter : s_defaultAdapter;
}

const DdiRecordAdapter *DdiRecordGetAdapter() {
    return &s_state.adapter;
}

void DdiRecordInjectStatus(u32 type, u32 status, u32 count) {
    // Entries add up: a second injection for the same type takes effect once the first is used up.
    s_state.injections.push_back({type, status, count});
}

void DdiRecordLoseDevice(u32 deviceIndex) {
    // The loss is only announced to the core. The context, its marks and its copies stay as they
    // are.
    if (Context *ctx = FindContext(deviceIndex))
        ctx->callbacks->GrDeviceDdiNotifyLost(deviceIndex);
}

const DdiRecordContext *DdiRecordGetContext(u32 deviceIndex) {
    // The pointer holds until that device's context is destroyed or created anew, or
    // DdiRecordReset runs.
    return FindContext(deviceIndex);
}

BOOL DdiRecordIsMarked(u32 deviceIndex, u32 type, u32 id) {
    const Context *ctx = FindContext(deviceIndex);
    return ctx && TestMark(ctx, type, id);
}

template <class Fn>
static void WalkLog(Fn fn) {
    const std::vector<u8> &log = s_state.log;
    // Steps from header to header, so it relies on the exact layout that LogEntry writes.
    for (size_t at = 0; at < log.size();) {
        u32 kind = LoadU32Le(&log[at]);
        u32 a = LoadU32Le(&log[at + 4]);
        u32 b = LoadU32Le(&log[at + 8]);
        u32 c = LoadU32Le(&log[at + 12]);
        // Field c of an exec entry is its result, not a length, and such an entry has no payload.
        // Taking c as a size there would lose the place in the log.
        u32 bytes = kind == LOG_EXEC ? 0 : c;
        fn(kind, a, b, c, &log[at + 16], bytes);
        at += 16 + bytes;
    }
}

std::string DdiRecordDump() {
    std::string out;
    // The longest exec line, with three ten-digit numbers, takes 38 characters and fits.
    char line[64];
    WalkLog([&](u32 kind, u32 a, u32 b, u32 c, const u8 *bytes, u32 count) {
        switch (kind) {
        case LOG_EXEC:
            snprintf(line, sizeof(line), "exec %u %u %u\n", a, b, c);
            out += line;
            break;
        case LOG_RECORD:
            out += ' ';
            // Record bytes are printed as hex, with addresses already reduced to 0 or 1, so dumps
            // of two runs can be compared as text.
            for (u32 i = 0; i < count; i++) {
                snprintf(line, sizeof(line), "%02x", bytes[i]);
                out += line;
            }
            out += '\n';
            break;
        default:
            out += "bad ";
            out.append((const char *)bytes, count);
            out += '\n';
            break;
        }
    });
    return out;
}

// Lists the types in log order, separated by spaces. A batch is followed by its sub-records in
// brackets: type T holding A and B reads T[A B].
std::string DdiRecordTypes() {
    std::string out;
    WalkLog([&](u32 kind, u32, u32 type, u32 count, const u8 *bytes, u32) {
        if (kind != LOG_RECORD)
            return;
        if (!out.empty())
            out += ' ';
        out += std::to_string(type);
        if (type != DDI_CMD_DRAW_BATCH)
            return;
        // Wraps the logged bytes as a batch record so the ordinary reader can go through them
        // again. Masking changed only address fields, so the sub-record types are still readable.
        DdiRecord batch = {bytes, DDI_BATCH_BYTES, type, 0, count};
        CDdiReader reader = CDdiReader::Batch(batch);
        DdiRecord sub;
        out += '[';
        for (BOOL first = TRUE; reader.Next(&sub) == DDI_READ_RECORD; first = FALSE)
            out += (first ? "" : " ") + std::to_string(sub.type);
        out += ']';
    });
    return out;
}

std::vector<std::vector<u8>> DdiRecordFind(u32 type) {
    std::vector<std::vector<u8>> found;
    WalkLog([&](u32 kind, u32, u32 recType, u32, const u8 *bytes, u32 count) {
        // Only top-level records are compared; a draw inside a batch is not found by its own type.
        // The results are copies with masked addresses.
        if (kind == LOG_RECORD && recType == type)
            found.emplace_back(bytes, bytes + count);
    });
    return found;
}

u32 DdiRecordBufferCount() {
    // Counts the buffers executed since the last clear, including those run while logging was off.
    return s_state.buffers;
}

// Clears what was recorded, while contexts, marks, injected statuses and the adapter stay.
void DdiRecordClearLog() {
    s_state.log.clear();
    s_state.buffers = 0;
    s_state.draws.clear();
    s_state.batches = 0;
}

const std::vector<DdiRecordDraw> &DdiRecordGetDraws() {
    // This is the live list: later draws extend it and DdiRecordClearLog empties it, so a caller
    // that needs the draws for longer must copy them.
    return s_state.draws;
}

void DdiRecordSetLogging(BOOL on) {
    // Turning it off also stops the list of draws. Commands are still carried out, ids marked and
    // buffers and batches counted.
    s_state.logging = on;
}

const DdiRecordGeometry *DdiRecordGetGeoset(u32 deviceIndex, u32 id) {
    Context *ctx = FindContext(deviceIndex);
    if (!ctx)
        return nullptr;
    // The pointer leads into the context's map, so it goes stale when the geoset is destroyed.
    auto it = ctx->geosets.find(id);
    return it == ctx->geosets.end() ? nullptr : &it->second;
}

const DdiRecordGeometry *DdiRecordGetDynaset(u32 deviceIndex, u32 id) {
    Context *ctx = FindContext(deviceIndex);
    if (!ctx)
        return nullptr;
    // Shows the output of the latest draw. The next draw of the same dynaset overwrites the
    // geometry this pointer leads to.
    auto it = ctx->dynasets.find(id);
    return it == ctx->dynasets.end() ? nullptr : &it->second;
}

const DdiRecordTexture *DdiRecordGetTexture(u32 deviceIndex, u32 id) {
    const Context *ctx = FindContext(deviceIndex);
    if (!ctx)
        return nullptr;
    auto found = ctx->textures.find(id);
    return found == ctx->textures.end() ? nullptr : &found->second;
}

const DdiRecordShader *DdiRecordGetShader(u32 deviceIndex, u32 id) {
    const Context *ctx = FindContext(deviceIndex);
    if (!ctx)
        return nullptr;
    // A shader that was pulled but failed is returned too; its valid field tells the difference.
    // Null means it was not pulled or has been destroyed.
    auto found = ctx->shaders.find(id);
    return found == ctx->shaders.end() ? nullptr : &found->second;
}

const std::vector<u32> *DdiRecordGetTextureSet(u32 deviceIndex, u32 id) {
    const Context *ctx = FindContext(deviceIndex);
    if (!ctx)
        return nullptr;
    // Gives the ids as they were when the set was last drawn, including empty slots.
    auto found = ctx->textureSets.find(id);
    return found == ctx->textureSets.end() ? nullptr : &found->second;
}

void DdiRecordSetTextureFormats(u32 mask) {
    // Bit n allows format n. It affects textures built afterwards; those already built keep the
    // format they were given.
    s_state.textureFormats = mask;
}

void DdiRecordReset() {
    s_state.textureFormats = ~0u;
    // The contexts go without any callback to the core, so pointers handed out earlier become
    // stale and each device has to be created again.
    s_state.contexts.clear();
    s_state.injections.clear();
    s_state.adapter = s_defaultAdapter;
    s_state.logging = TRUE;
    DdiRecordClearLog();
}
