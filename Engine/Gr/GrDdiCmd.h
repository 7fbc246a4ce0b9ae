// The seam between the graphics core and a back end: command records, the one reader that
// validates them, the back-end entry, status codes and the table of upward callbacks.
//
// A command buffer is a run of records packed back to back. Every record starts with
// {u32 size, u32 type}; its payload follows at offset 8. Words are little-endian and records stay
// 4-byte aligned. Address fields are 8 bytes wide in place (later fields move on by 4), so the
// layouts below differ from the 32-bit form wherever a record carries an address. Fields are read
// and written only through the accessors here, never by casting a struct over the bytes.
#pragma once

#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsTypes.h"

// Types defined with their own modules; the callbacks only pass pointers to them.
struct GrMatrix;
struct Coord2u;
struct Coord3f;

// ---------------------------------------------------------------------------------------------
// Back-end ids

enum : u32 {
    DDI_ID_TEXTURE_SET      = 0,
    DDI_ID_DEVICE           = 1,
    DDI_ID_DYNASET          = 2,
    DDI_ID_VIEW             = 3,
    DDI_ID_GEOSET           = 4,
    DDI_ID_MODEL            = 5,
    DDI_ID_PERF_GRAPH       = 6,
    DDI_ID_SHADER           = 7,
    DDI_ID_PROGRAM_A        = 8,
    DDI_ID_PROGRAM_B        = 9,
    DDI_ID_TEXTURE          = 10,
    DDI_IDS                 = 11,
};
constexpr u32 DDI_INVALID_ID = 0xFFFFFFFF;

// Texture kinds as the texture callbacks report them.
enum : u32 {
    DDI_TEXTURE_2D   = 0,
    DDI_TEXTURE_CUBE = 2,
};

// ---------------------------------------------------------------------------------------------
// Status codes of a back-end entry

enum : u32 {
    DDI_OK                = 0,
    DDI_ERR_SETTINGS      = 1,
    DDI_ERR_DEVICE_LOST   = 2,
    DDI_ERR_DRIVER        = 3,
    DDI_ERR_NO_DEVICE     = 4,
    DDI_ERR_NO_D3D        = 5,
    DDI_ERR_NO_MORE       = 6,
    DDI_ERR_UNSUPPORTED   = 7,
    DDI_ERR_OUT_OF_VIDMEM = 8,
    DDI_ERR_FAILED        = 9,
};

// Back-end interfaces a device can use.
enum : u32 {
    GR_INTERFACE_PROBE = 0,  // GrDeviceCreate and the queries: pick one
    GR_INTERFACE_DDI   = 1,  // the real back end, once one installs itself
    GR_INTERFACE_NULL  = 2,  // the absent back end
    GR_INTERFACES      = 3,
};

// Executes a command buffer for one device index synchronously and answers a status code.
typedef u32 (*DdiEntry)(u32 deviceIndex, u32 bytes, const void *commands);

// Installs the entry of an interface (1 or 2) and returns the previous one. A back end calls it
// from its register function; tests install recorders.
DdiEntry GrDeviceSetInterfaceEntry(u32 interfaceId, DdiEntry entry);
// The entry of the absent back end: reads nothing, answers DDI_ERR_UNSUPPORTED.
u32 DdiNullExecute(u32 deviceIndex, u32 bytes, const void *commands);

// ---------------------------------------------------------------------------------------------
// Modes, metrics, pending settings and counters the back end reads and reports

enum : u32 {
    GR_MODE_FULLSCREEN = 0,
    GR_MODE_HIDDEN     = 1,
    GR_MODE_WINDOWED   = 2,
    GR_MODES           = 3,
};

enum : u32 {
    GR_METRIC_COLOR_BITS            = 0,
    GR_METRIC_LOCKABLE_BACK_BUFFER  = 2,
    GR_METRIC_FRAME_RATE            = 3,
    GR_METRIC_GAMMA                 = 4,
    GR_METRIC_ANTIALIAS             = 5,
    GR_METRIC_WINDOW_X              = 6,
    GR_METRIC_WINDOW_Y              = 7,
    GR_METRIC_REFRESH_RATE          = 8,
    GR_METRIC_SHADER_LEVEL          = 9,
    GR_METRIC_WIDTH                 = 10,
    GR_METRIC_HEIGHT                = 11,
    GR_METRIC_TEXTURE_FILTER        = 12,
    GR_METRIC_TEXTURE_DETAIL        = 13,
    GR_METRIC_FILTER_OPTION         = 14,
    GR_METRIC_VSYNC                 = 15,
    GR_METRIC_BORDERLESS            = 16,
    GR_METRIC_DEVICE_ID             = 17,
    GR_METRIC_VENDOR_ID             = 18,
    GR_METRIC_CAPS                  = 19,
    GR_METRIC_ADAPTER_INFO_A        = 20,
    GR_METRIC_ADAPTER_INFO_B        = 21,
    GR_METRIC_DISPLAY_REFRESH       = 22,
    GR_METRIC_TEXTURE_MAX_CX        = 23,
    GR_METRIC_TEXTURE_MAX_CY        = 24,
    GR_METRIC_VIDEO_MEMORY          = 25,
    // Nonzero: the windowed client area is exactly the asked size and place, not kept on the
    // display's work area (the scripted runs' test windows).
    GR_METRIC_FIXED_SIZE            = 26,
    GR_METRICS                      = 27,
};

// Bits of the pending-settings mask carried by DDI_CMD_APPLY_SETTINGS.
enum : u32 {
    GR_PENDING_COLOR_BITS     = 0x1,
    GR_PENDING_CLIP_PLANES    = 0x2,
    GR_PENDING_METRIC_1       = 0x4,
    GR_PENDING_LOCKABLE       = 0x8,
    GR_PENDING_FRAME_RATE     = 0x10,
    GR_PENDING_GAMMA          = 0x20,
    GR_PENDING_FOG            = 0x40,
    GR_PENDING_ANTIALIAS      = 0x100,
    GR_PENDING_WINDOW_POS     = 0x400,
    GR_PENDING_PRESENT        = 0x800,
    GR_PENDING_SHADER_LEVEL   = 0x1000,
    GR_PENDING_SIZE           = 0x2000,
    GR_PENDING_TEXTURE_FILTER = 0x4000,
    GR_PENDING_TEXTURE_DETAIL = 0x8000,
    GR_PENDING_TITLE          = 0x10000,
    GR_PENDING_FILTER_OPTION  = 0x20000,
    GR_PENDING_VIEWPORT       = 0x40000,
    GR_PENDING_BORDERLESS     = 0x80000,
    GR_PENDING_ALL            = 0xFFF7FFFF,  // everything but GR_PENDING_BORDERLESS
};

enum : u32 {
    GR_COUNTER_RENDER_CALLS                 = 0,
    GR_COUNTER_MATRICES                     = 1,
    GR_COUNTER_DRAW_CALLS                   = 2,
    GR_COUNTER_FONT_PAGES                   = 3,
    GR_COUNTER_FRAMES                       = 4,
    GR_COUNTER_LIGHTS                       = 5,
    GR_COUNTER_MATERIALS                    = 6,
    GR_COUNTER_MATERIAL_PASSES              = 7,
    GR_COUNTER_MODELS                       = 8,
    GR_COUNTER_PARTICLES                    = 9,
    GR_COUNTER_SUBMODELS                    = 10,
    GR_COUNTER_SUBMODELS_DRAWN              = 11,
    GR_COUNTER_TRIANGLES                    = 12,
    GR_COUNTER_VERTICES                     = 13,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM  = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM  = 15,
    GR_COUNTER_VIDMEM_RESOURCES             = 16,
    GR_COUNTER_VIDMEM_TOTAL                 = 17,
    GR_COUNTERS                             = 18,
};

// ---------------------------------------------------------------------------------------------
// Command types

enum : u32 {
    DDI_CMD_CLEAR               = 0,
    DDI_CMD_SET_CLIP_PLANES     = 1,
    DDI_CMD_DESTROY_WINDOW      = 2,
    DDI_CMD_END_FRAME           = 3,
    DDI_CMD_SET_CURSOR          = 4,
    DDI_CMD_DESTROY_DEVICE      = 5,
    DDI_CMD_DISABLE_CAPS        = 6,
    DDI_CMD_GET_DEVICE_INFO     = 7,
    DDI_CMD_GET_WINDOW          = 8,
    DDI_CMD_SET_FOG             = 9,
    DDI_CMD_SET_HAZE            = 10,
    DDI_CMD_IME                 = 11,
    DDI_CMD_CREATE_CONTEXT      = 12,
    DDI_CMD_RESTART             = 13,
    DDI_CMD_ENABLE_PERF_HUD     = 14,
    DDI_CMD_PRESENT             = 15,
    DDI_CMD_CAPTURE             = 16,
    DDI_CMD_APPLY_SETTINGS      = 17,
    DDI_CMD_SET_RENDER_TARGET   = 18,
    DDI_CMD_SET_VIEWPORT        = 20,
    DDI_CMD_DRAW_BATCH          = 21,
    DDI_CMD_DRAW_TEXTURE_SET    = 22,
    DDI_CMD_DRAW_DYNASET        = 23,
    DDI_CMD_DRAW_GEOSET         = 24,
    DDI_CMD_DRAW_SHADER         = 25,
    DDI_CMD_QUERY_CAPS          = 26,
    DDI_CMD_QUERY_MODE          = 27,
    DDI_CMD_DESTROY_ID          = 28,
    DDI_CMD_SET_LIGHT           = 29,
    DDI_CMD_PERF_GRAPH_SAMPLE   = 30,
    DDI_CMD_VALIDATE_MATERIAL   = 32,
    DDI_CMD_PRELOAD_TEXTURES    = 33,
    DDI_CMD_UPDATE_TEXTURE_RECT = 34,
    DDI_CMD_TYPES               = 35,  // types 19, 31 and from here on name no command
};

// ---------------------------------------------------------------------------------------------
// Record layouts: byte offsets of every field and the record's size. Variable records give their
// fixed part; DDI_*_SIZE(n) gives the whole.

enum : u32 {
    DDI_HDR_SIZE = 0,  // u32 bytes of the whole record
    DDI_HDR_TYPE = 4,  // u32 command type
    DDI_HDR_BYTES = 8,

    DDI_CLEAR_FLAGS = 8,  // u32: 1 colour, 2 depth, 4 stencil
    DDI_CLEAR_COLOR = 12,
    DDI_CLEAR_BYTES = 16,

    DDI_CLIP_APPLY_NOW = 8,
    DDI_CLIP_COUNT     = 12,
    DDI_CLIP_PLANES    = 16,  // float[count][4]
    DDI_CLIP_BYTES     = 16,

    DDI_DESTROY_WINDOW_BYTES = 8,

    DDI_END_FRAME_TEXTURE = 8,
    DDI_END_FRAME_BYTES   = 12,

    DDI_CURSOR_TEXTURE   = 8,  // texture id or DDI_INVALID_ID
    DDI_CURSOR_HOTSPOT_X = 12,  // i32
    DDI_CURSOR_HOTSPOT_Y = 16,  // i32
    DDI_CURSOR_BYTES     = 20,

    DDI_DESTROY_DEVICE_BYTES = 8,

    DDI_DISABLE_CAPS_CAPS  = 8,
    DDI_DISABLE_CAPS_BYTES = 12,

    DDI_DEVICE_INFO_OUT_FLAG     = 8,   // address of a u32
    DDI_DEVICE_INFO_BUFFER_CHARS = 16,
    DDI_DEVICE_INFO_BUFFER       = 20,  // address of char16_t[bufferChars]
    DDI_DEVICE_INFO_BYTES        = 28,

    DDI_GET_WINDOW_OUT   = 8,  // address of a void * that receives the window
    DDI_GET_WINDOW_BYTES = 16,

    DDI_FOG_COLOR     = 8,
    DDI_FOG_START     = 12,  // float
    DDI_FOG_END       = 16,  // float
    DDI_FOG_APPLY_NOW = 20,
    DDI_FOG_BYTES     = 24,

    DDI_HAZE_START     = 8,   // float
    DDI_HAZE_END       = 12,  // float
    DDI_HAZE_APPLY_NOW = 16,
    DDI_HAZE_BYTES     = 20,

    DDI_IME_COMMAND = 8,
    DDI_IME_FIRST   = 12,
    DDI_IME_SECOND  = 16,
    DDI_IME_BYTES   = 20,

    DDI_CREATE_WINDOW_PARAM = 8,
    DDI_CREATE_CALLBACKS    = 12,  // address of the DdiCallbacks table
    DDI_CREATE_BYTES        = 20,

    DDI_RESTART_BYTES = 8,

    DDI_PERF_HUD_ON    = 8,
    DDI_PERF_HUD_BYTES = 12,

    DDI_PRESENT_FLAGS = 8,  // 1: the device was lost since the last present
    DDI_PRESENT_BYTES = 12,

    DDI_CAPTURE_COPY   = 8,   // address of a DdiCaptureCopyFn
    DDI_CAPTURE_FORMAT = 16,
    DDI_CAPTURE_WIDTH  = 20,
    DDI_CAPTURE_HEIGHT = 24,
    DDI_CAPTURE_BITS   = 28,  // address of the destination bits
    DDI_CAPTURE_BYTES  = 36,

    DDI_APPLY_MASK  = 8,
    DDI_APPLY_BYTES = 12,

    DDI_TARGET_TEXTURE   = 8,  // texture id or DDI_INVALID_ID (back buffer)
    DDI_TARGET_USE_DEPTH = 12,
    DDI_TARGET_BYTES     = 16,

    DDI_VIEWPORT_X0        = 8,  // floats, fractions of the target
    DDI_VIEWPORT_Y0        = 12,
    DDI_VIEWPORT_X1        = 16,
    DDI_VIEWPORT_Y1        = 20,
    DDI_VIEWPORT_APPLY_NOW = 24,
    DDI_VIEWPORT_BYTES     = 28,

    DDI_BATCH_AMBIENT     = 8,
    DDI_BATCH_BATCH_BYTES = 12,  // this header and every sub-record
    DDI_BATCH_BYTES       = 16,

    DDI_TEXSET_ID    = 8,
    DDI_TEXSET_DEPTH = 12,  // float
    DDI_TEXSET_BYTES = 16,

    DDI_DRAW_MODEL           = 8,
    DDI_DRAW_SUBMODEL        = 12,
    DDI_DRAW_GEOMETRY        = 16,  // dynaset id (type 23) or geoset id (type 24)
    DDI_DRAW_VIEW            = 20,
    DDI_DRAW_MATERIAL_FLAGS  = 24,
    DDI_DRAW_COLOR           = 28,
    DDI_DRAW_RUN             = 32,
    DDI_DRAW_LIGHT_MASK      = 36,
    DDI_DRAW_CONSTANTS       = 40,  // address of the {u32 id, float value[4]} table
    DDI_DRAW_CONSTANT_COUNT  = 48,
    DDI_DRAW_BYTES           = 52,

    DDI_SHADER_ID    = 8,
    DDI_SHADER_FLAGS = 12,
    DDI_SHADER_BYTES = 16,

    DDI_CAPS_ADAPTER      = 8,
    DDI_CAPS_DESC_CHARS   = 12,
    DDI_CAPS_DESC         = 16,  // address of char16_t[descChars] or NULL
    DDI_CAPS_CAPS         = 24,  // address of a u32 or NULL
    DDI_CAPS_VIDEO_MEMORY = 32,  // address of a u32 or NULL
    DDI_CAPS_BYTES        = 40,

    DDI_MODE_ADAPTER    = 8,
    DDI_MODE_INDEX      = 12,
    DDI_MODE_WIDTH      = 16,  // addresses of u32 results
    DDI_MODE_HEIGHT     = 24,
    DDI_MODE_COLOR_BITS = 32,
    DDI_MODE_REFRESH    = 40,
    DDI_MODE_BYTES      = 48,

    DDI_DESTROY_ID_TYPE  = 8,
    DDI_DESTROY_ID_ID    = 12,
    DDI_DESTROY_ID_BYTES = 16,

    DDI_LIGHT_SLOT  = 8,
    DDI_LIGHT_TYPE  = 12,
    DDI_LIGHT_DATA  = 16,  // float[11]
    DDI_LIGHT_BYTES = 60,

    DDI_GRAPH_ID     = 8,
    DDI_GRAPH_VALUES = 12,  // address of the graph's latest sample (float per series)
    DDI_GRAPH_BYTES  = 20,

    DDI_VALIDATE_SHADER = 8,
    DDI_VALIDATE_BYTES  = 12,

    DDI_PRELOAD_WORDS = 8,
    DDI_PRELOAD_BITS  = 12,  // u32[words]
    DDI_PRELOAD_BYTES = 12,

    DDI_TEXRECT_TEXTURE = 8,
    DDI_TEXRECT_X0      = 12,
    DDI_TEXRECT_Y0      = 16,
    DDI_TEXRECT_X1      = 20,
    DDI_TEXRECT_Y1      = 24,
    DDI_TEXRECT_BYTES   = 28,
};

constexpr u32 DDI_CLIP_SIZE(u32 count) {
    return DDI_CLIP_BYTES + 16 * count;
}
constexpr u32 DDI_PRELOAD_SIZE(u32 words) {
    return DDI_PRELOAD_BYTES + 4 * words;
}

// Entries of a draw record's constant table.
enum : u32 {
    DDI_CONSTANT_ID    = 0,
    DDI_CONSTANT_VALUE = 4,  // float[4]
    DDI_CONSTANT_BYTES = 20,
};

// Smallest valid size of each type (the fixed part of variable records); 0 for types that name
// no command.
constexpr u32 DdiMinRecordBytes(u32 type) {
    constexpr u32 sizes[DDI_CMD_TYPES] = {
        DDI_CLEAR_BYTES,          DDI_CLIP_BYTES,        DDI_DESTROY_WINDOW_BYTES,
        DDI_END_FRAME_BYTES,      DDI_CURSOR_BYTES,      DDI_DESTROY_DEVICE_BYTES,
        DDI_DISABLE_CAPS_BYTES,   DDI_DEVICE_INFO_BYTES, DDI_GET_WINDOW_BYTES,
        DDI_FOG_BYTES,            DDI_HAZE_BYTES,        DDI_IME_BYTES,
        DDI_CREATE_BYTES,         DDI_RESTART_BYTES,     DDI_PERF_HUD_BYTES,
        DDI_PRESENT_BYTES,        DDI_CAPTURE_BYTES,     DDI_APPLY_BYTES,
        DDI_TARGET_BYTES,         0,                     DDI_VIEWPORT_BYTES,
        DDI_BATCH_BYTES,          DDI_TEXSET_BYTES,      DDI_DRAW_BYTES,
        DDI_DRAW_BYTES,           DDI_SHADER_BYTES,      DDI_CAPS_BYTES,
        DDI_MODE_BYTES,           DDI_DESTROY_ID_BYTES,  DDI_LIGHT_BYTES,
        DDI_GRAPH_BYTES,          0,                     DDI_VALIDATE_BYTES,
        DDI_PRELOAD_BYTES,        DDI_TEXRECT_BYTES,
    };
    return type < DDI_CMD_TYPES ? sizes[type] : 0;
}

// Types that live only inside a draw batch.
constexpr bool DdiIsBatchSubRecord(u32 type) {
    return type >= DDI_CMD_DRAW_TEXTURE_SET && type <= DDI_CMD_DRAW_SHADER;
}

// ---------------------------------------------------------------------------------------------
// Field accessors (little-endian, any alignment). record is the record's first byte.

inline u32 DdiGetU32(const void *record, u32 offset) {
    return LoadU32Le((const u8 *)record + offset);
}
inline i32 DdiGetI32(const void *record, u32 offset) {
    return (i32)DdiGetU32(record, offset);
}
inline float DdiGetFloat(const void *record, u32 offset) {
    u32 bits = DdiGetU32(record, offset);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}
template <class T = void>
inline T *DdiGetAddr(const void *record, u32 offset) {
    return (T *)(uintptr_t)LoadU64Le((const u8 *)record + offset);
}
inline void DdiSetU32(void *record, u32 offset, u32 value) {
    StoreU32Le((u8 *)record + offset, value);
}
inline void DdiSetI32(void *record, u32 offset, i32 value) {
    DdiSetU32(record, offset, (u32)value);
}
inline void DdiSetFloat(void *record, u32 offset, float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    DdiSetU32(record, offset, bits);
}
inline void DdiSetAddr(void *record, u32 offset, const volatile void *address) {
    StoreU64Le((u8 *)record + offset, (u64)(uintptr_t)address);
}
// Function addresses travel in the same 8-byte fields.
template <class Fn>
inline void DdiSetFnAddr(void *record, u32 offset, Fn fn) {
    static_assert(sizeof(Fn) == sizeof(u64));
    u64 bits;
    memcpy(&bits, &fn, sizeof(bits));
    StoreU64Le((u8 *)record + offset, bits);
}
template <class Fn>
inline Fn DdiGetFnAddr(const void *record, u32 offset) {
    static_assert(sizeof(Fn) == sizeof(u64));
    u64 bits = LoadU64Le((const u8 *)record + offset);
    Fn fn;
    memcpy(&fn, &bits, sizeof(fn));
    return fn;
}
// Writes the header of a record.
inline void DdiSetHeader(void *record, u32 bytes, u32 type) {
    DdiSetU32(record, DDI_HDR_SIZE, bytes);
    DdiSetU32(record, DDI_HDR_TYPE, type);
}

// ---------------------------------------------------------------------------------------------
// The validating reader. Every consumer of a command buffer walks it with this and nothing else.
// A record is refused when its size is below 8 or below its type's layout (a clip-plane or
// preload record below its count's size too), when it runs past the bytes left, when a draw
// sub-record stands outside a batch or a batch inside one, or when a batch's batchBytes is below
// its header or leaves the buffer. Unknown types are handed on with their size: the consumer
// answers them.

struct DdiRecord {
    const u8 *data;  // the record's first byte; read it with the accessors above
    u32 size;        // its size word
    u32 type;        // its type word
    u32 offset;      // from the start of the buffer (of the batch, for sub-records)
    u32 advance;     // bytes to the next record at this level: size, or batchBytes for a batch
};

enum : u32 {
    DDI_READ_RECORD = 0,  // *record filled
    DDI_READ_END    = 1,  // no bytes left
    DDI_READ_BAD    = 2,  // refused; the reader stays at the bad record (Reason says why)
};

class CDdiReader {
public:
    CDdiReader(const void *commands, u32 bytes) : CDdiReader((const u8 *)commands, bytes, false) {}
    // The sub-records of a batch record this reader returned.
    static CDdiReader Batch(const DdiRecord &batch) {
        return CDdiReader(batch.data + DDI_BATCH_BYTES, batch.advance - DDI_BATCH_BYTES, true);
    }

    u32 Next(DdiRecord *record) {
        u32 left = m_bytes - m_offset;
        if (m_bad)
            return DDI_READ_BAD;
        if (!left)
            return DDI_READ_END;
        const u8 *data = m_data + m_offset;
        if (left < DDI_HDR_BYTES)
            return Refuse("record header past the end");
        u32 size = DdiGetU32(data, DDI_HDR_SIZE);
        u32 type = DdiGetU32(data, DDI_HDR_TYPE);
        if (size < DDI_HDR_BYTES)
            return Refuse("record size below its header");
        if (size > left)
            return Refuse("record past the end");
        if (size < DdiMinRecordBytes(type))
            return Refuse("record size below its type's layout");
        if (!m_inBatch && DdiIsBatchSubRecord(type))
            return Refuse("draw record outside a batch");
        if (m_inBatch && !DdiIsBatchSubRecord(type))
            return Refuse("record other than a draw record inside a batch");
        u32 advance = size;
        switch (type) {
        case DDI_CMD_DRAW_BATCH:
            advance = DdiGetU32(data, DDI_BATCH_BATCH_BYTES);
            if (advance < DDI_BATCH_BYTES || advance > left)
                return Refuse("batch bytes outside the buffer");
            break;
        case DDI_CMD_SET_CLIP_PLANES: {
            u32 count = DdiGetU32(data, DDI_CLIP_COUNT);
            if (count > (size - DDI_CLIP_BYTES) / 16)
                return Refuse("clip-plane count past the record");
            break;
        }
        case DDI_CMD_PRELOAD_TEXTURES: {
            u32 words = DdiGetU32(data, DDI_PRELOAD_WORDS);
            if (words > (size - DDI_PRELOAD_BYTES) / 4)
                return Refuse("preload word count past the record");
            break;
        }
        default:
            break;
        }
        *record = {data, size, type, m_offset, advance};
        m_offset += advance;
        return DDI_READ_RECORD;
    }

    // Why the last record was refused, or NULL.
    const char *Reason() const { return m_bad; }
    // Where the reader stands.
    u32 Offset() const { return m_offset; }

private:
    CDdiReader(const u8 *data, u32 bytes, bool inBatch)
        : m_data(data), m_bytes(bytes), m_inBatch(inBatch) {}
    u32 Refuse(const char *reason) {
        m_bad = reason;
        return DDI_READ_BAD;
    }

    const u8 *m_data;
    u32 m_bytes;
    u32 m_offset = 0;
    bool m_inBatch;
    const char *m_bad = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Capture copy routine carried by DDI_CMD_CAPTURE. The back end calls it with the back buffer;
// sourceBits is NULL when there is nothing to read.
struct DdiCaptureArgs {
    void *destBits;
    u32 destFormat;
    const u32 *destDims;  // width, height
    const void *sourceBits;
    u32 sourceFormat;
    const u32 *sourceDims;  // width, height
    u32 sourcePitch;
};
typedef void (*DdiCaptureCopyFn)(const DdiCaptureArgs *args);

// ---------------------------------------------------------------------------------------------
// Upward callbacks: the graphics core's operations a back end reaches while it executes a buffer,
// in slot order. DDI_CMD_CREATE_CONTEXT carries the table's address.

typedef void *GrWindowHandle;  // the back end's own window; opaque to the graphics core

// One stage of a pass as the material hands it to a back end; a pass is its texture stages
// followed by the frame record, which carries the frame-buffer blend in colorOp.
struct GrStageDef {
    i32 args;           // argument selection bits
    i32 colorOp;        // texture operation 0-23; in the frame record the frame blend
    i32 alphaOp;        // texture operation; 16 leaves alpha; 24 marks the frame record
    i32 texFlags;       // GR_TEXFLAG_* and the planner's bits
    i32 texture;        // texture layer of the material, or -1
    i32 texArray;       // coordinate set 0-7, or -1, -2, -3 for generated coordinates
    i32 texTransform;   // texture transform slot, or -1
    i32 pixelProgram;   // frame record of a program material: its pixel program, else -1
    i32 vertexProgram;  // frame record of a program material: its vertex program, else -1
};

struct DdiCallbacks {
    /* 0 */ void (*GrMaterialDdiGetTextures)(u32 textureSetId, unsigned *count, const u32 **textureIds);
    /* 1 */ void (*DebugMsg)(const char *format, ...);
    /* 2 */ void (*GrDeviceDdiGetConstants)(u32 deviceId, u32 *count, const float (**values)[4]);
    /* 3 */ BOOL (*GrDeviceDdiGetMetric)(u32 deviceId, u32 metric, u32 *out);
    /* 4 */ BOOL (*GrDeviceDdiGetMode)(u32 deviceId, u32 *mode);
    /* 5 */ GrWindowHandle (*GrDeviceDdiGetParentWindow)(u32 deviceId);
    /* 6 */ const char *(*GrDeviceDdiGetTitle)(u32 deviceId);
    /* 7 */ void (*GrDeviceDdiSetMetric)(u32 deviceId, u32 mode, u32 metric, u32 value, BOOL markPending);
    /* 8 */ void (*GrDeviceDdiSetMode)(u32 deviceId, u32 mode, BOOL markAllPending);
    /* 9 */ void (*GrDeviceDdiNotifyLost)(u32 deviceId);
    /* 10 */ u32 (*GrDynasetDdiGetFvf)(u32 dynasetId);
    /* 11 */ u32 (*GrDynasetDdiGetIndexCount)(u32 dynasetId);
    /* 12 */ u32 (*GrDynasetDdiGetVertexCount)(u32 dynasetId);
    /* 13 */ void (*GrDynasetOutputVertices)(u32 vertexCount, void *vertices, u32 fvf, u32 indexCount,
                                             u16 *indices, u32 dynasetId, u32 viewId,
                                             const GrMatrix *matrix, BOOL *transformed, u32 extra);
    /* 14 */ void (*GrFvfPlaneDistances)(float *out, const void *vertices, u32 fvf, unsigned count,
                                         const float *planes);
    /* 15 */ void (*GrFvfConvertVertices)(void *dest, u32 destFvf, const void *source, u32 sourceFvf,
                                          unsigned count, const GrMatrix *matrices);
    /* 16 */ void (*GrGeosetGetIndexInfo)(u32 geosetId, u32 *indexCount, const u16 **indices,
                                          u32 *vertexCount);
    /* 17 */ void (*GrGeosetGetVertexInfo)(u32 geosetId, u32 *vertexCount, const void **vertices,
                                           u32 *fvf);
    /* 18 */ void (*GrIdMarkDirty)(u32 deviceIndex, u32 type, u32 id);
    /* 19 */ u32 (*GrModelGetDebugId)(u32 modelId);
    /* 20 */ void (*GrPerfAddCounter)(u32 counter, i32 amount);
    /* 21 */ void (*GrPerfGraphDdiGetData)(u32 graphId, const char16_t **title, u32 *seriesCount,
                                           const char16_t *const **seriesNames,
                                           const u32 **seriesColors, float range[2], u32 *toggleCount,
                                           const char16_t *const **toggleNames, u32 *toggles);
    /* 22 */ void (*GrPerfGraphDdiSetToggles)(u32 graphId, u32 toggles);
    // records must have room for two whatever stageCount[pass] says: a pass that does not fit
    // is answered FALSE with two default records.
    /* 23 */ BOOL (*GrMaterialDdiGetPassState)(u32 shaderId, unsigned pass, unsigned stageCount[],
                                               GrStageDef *records, u32 *shaderFlags, BOOL *lastPass);
    /* 24 */ unsigned (*GrMaterialConstantRegister)(const char *name, unsigned registerCount);
    /* 25 */ const char *(*GrMaterialConstantGetName)(unsigned id);
    /* 26 */ const void *(*GrMaterialDdiGetBinaryShader)(u32 shaderId, u32 chunkId, u32 *shaderFlags,
                                                        unsigned *texTransformCount,
                                                        const u32 **texTransform);
    /* 27 */ void (*GrMaterialProgramDdiGetInfoA)(u32 programId, u32 *codeSize, const void **code,
                                                  u32 *constantCount, const char *const **constantNames);
    /* 28 */ void (*GrMaterialProgramDdiGetInfoB)(u32 programId, u32 *codeSize, const void **code,
                                                  u32 *constantCount, const char *const **constantNames);
    /* 29 */ BOOL (*GrMaterialDdiIsBinary)(u32 shaderId);
    /* 30 */ void (*GrTextureDdiDiscardBits)(u32 textureId);
    /* 31 */ void (*DdiTextureBlt)(u32 textureId, void *destBits, u32 destFormat, u32 destPitch,
                                   u32 level);
    /* 32 */ void (*DdiTextureBltRect)(u32 textureId, void *destBits, u32 destFormat,
                                       const Coord2u *destPos, const Coord2u *destDims, u32 destPitch,
                                       const u32 sourceRect[4], u32 levels);
    /* 33 */ void (*DdiTextureCubeBlt)(u32 textureId, u32 face, void *destBits, u32 destFormat,
                                       u32 destPitch, u32 level);
    /* 34 */ void (*GrTextureDdiGetInfo)(u32 textureId, u32 dims[2], u32 *levels, u32 *flags);
    /* 35 */ BOOL (*GrTextureDdiGetLevelFormat)(u32 textureId, u32 candidate, u32 *format,
                                                u32 *bitsPerPixel);
    /* 36 */ u32 (*GrTextureDdiGetType)(u32 textureId);
    /* 37 */ BOOL (*GrTextureDdiIsValid)(u32 textureId);
    /* 38 */ void (*GrViewGetMatrices)(u32 viewId, float outView[16], float outProj[16],
                                       Coord3f *outEye);
    /* 39 */ void (*GrModelGetViewBoneMatrices)(u32 viewId, u32 modelId, unsigned submodel,
                                                const float **out);
    /* 40 */ void (*GrModelGetSubmodelMatrix)(u32 modelId, unsigned submodel, const GrMatrix **out);
    /* 41 */ void (*GrModelGetBoneMatrices4x4)(u32 modelId, unsigned submodel, unsigned *count,
                                               const float **out);
    /* 42 */ void (*GrModelGetTexTransforms)(u32 modelId, unsigned count, const int *ids,
                                             const float **out);
    /* 43 */ void (*GrModelGetTexMatrices)(u32 modelId, unsigned count, const int *ids,
                                           const BOOL *full, const float **out);
};
constexpr unsigned DDI_CALLBACKS = 44;
static_assert(sizeof(DdiCallbacks) == DDI_CALLBACKS * sizeof(void *), "one pointer per slot");
