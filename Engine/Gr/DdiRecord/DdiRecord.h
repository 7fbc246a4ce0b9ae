// The recording back end: executes nothing, but reads every buffer through the shared reader,
// keeps the state a back end keeps (fog, haze, viewport, clip planes, light slots, the ids it
// marked), answers the queries for a configurable adapter and logs every buffer it ran. The
// graphics core's tests and benchmarks install it as interface 1.
#pragma once

#include <string>
#include <vector>

#include "Engine/Gr/GrDdiCmd.h"

constexpr u32 DDI_RECORD_MAX_MODES = 16;
constexpr u32 DDI_RECORD_LIGHTS = 32;

struct DdiRecordMode {
    u32 width, height, colorBits, refreshRate;
};

struct DdiRecordAdapter {
    char16_t description[64];
    u32 caps;
    u32 videoMemory;
    u32 modeCount;
    DdiRecordMode modes[DDI_RECORD_MAX_MODES];
};

// State of one device index.
struct DdiRecordContext {
    const DdiCallbacks *callbacks;
    BOOL fogOn;
    u32 fogColor;
    float fogVector[4];  // start, end, 1 / (end - start), end / (end - start)
    BOOL hazeOn;
    float hazeVector[4];  // start, 1 / (2 (end - start)), 1 / (end - start), end / (end - start)
    float viewport[4];
    u32 clipPlaneCount;
    float clipPlanes[32][4];
    u32 lightType[DDI_RECORD_LIGHTS];
    u32 lightsSet;  // a bit per slot a light has been sent to
    float lightData[DDI_RECORD_LIGHTS][11];
    BOOL perfHud;
    u32 width, height;  // back buffer after the last settings application
    u32 lastPendingMask;
};

u32 DdiRecordExecute(u32 deviceIndex, u32 bytes, const void *commands);

// The adapter the queries describe (NULL: the default recording adapter).
void DdiRecordSetAdapter(const DdiRecordAdapter *adapter);
const DdiRecordAdapter *DdiRecordGetAdapter();
// The next count records of a type answer status without running.
void DdiRecordInjectStatus(u32 type, u32 status, u32 count);
// Reports a device loss to the graphics core, as a back end does when its device goes.
void DdiRecordLoseDevice(u32 deviceIndex);
// The context of a device index, or NULL.
const DdiRecordContext *DdiRecordGetContext(u32 deviceIndex);
// TRUE when the device index holds back-end data for the id.
BOOL DdiRecordIsMarked(u32 deviceIndex, u32 type, u32 id);

// Geometry as the back end holds it: a geoset's buffers (built at its first draw, dropped with its
// id) or a dynaset's last output with its out flag.
struct DdiRecordGeometry {
    u32 fvf = 0;
    u32 vertexCount = 0;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    BOOL transformed = FALSE;
};
const DdiRecordGeometry *DdiRecordGetGeoset(u32 deviceIndex, u32 id);
const DdiRecordGeometry *DdiRecordGetDynaset(u32 deviceIndex, u32 id);

// A material shader as the back end pulled it (on VALIDATE_MATERIAL or its first DRAW_SHADER):
// a binary shader with a "DX9S" chunk keeps the chunk; any other is pulled pass by pass, each
// offered 7 records and one fewer after every FALSE, until the last pass or a pass that fits no
// capacity (then invalid: validation answers DDI_ERR_UNSUPPORTED).
constexpr unsigned DDI_RECORD_MAX_STAGES = 7;
constexpr unsigned DDI_RECORD_MAX_PASSES = 8;
struct DdiRecordShader {
    BOOL valid = FALSE;
    BOOL binary = FALSE;
    std::vector<u8> chunk;  // the "DX9S" chunk of a binary shader, header included
    u32 flags = 0;          // the shader flags of the last answer
    std::vector<std::vector<GrStageDef>> passes;
    std::vector<unsigned> capacities;  // capacity each pass was answered at
    unsigned refusals = 0;             // FALSE answers
};
const DdiRecordShader *DdiRecordGetShader(u32 deviceIndex, u32 id);
// The texture ids of a material texture set as its last DRAW_TEXTURE_SET fetched them.
const std::vector<u32> *DdiRecordGetTextureSet(u32 deviceIndex, u32 id);

// A texture as the back end fetched it (on a preload), in the first format of its fallback list
// that the device takes; levels of each face in turn. UPDATE_TEXTURE_RECT re-reads a rectangle.
struct DdiRecordTexture {
    u32 type = 0;
    u32 dims[2] = {};
    u32 levels = 0;
    u32 flags = 0;
    u32 format = 0;
    std::vector<std::vector<u8>> levelData;
    u32 rectUpdates = 0;
};
const DdiRecordTexture *DdiRecordGetTexture(u32 deviceIndex, u32 id);
// The formats the device takes, a bit per format (all by default).
void DdiRecordSetTextureFormats(u32 mask);

// The frame log: every buffer run, with its device index and answer, and its records. Address
// fields are logged as 1 (set) or 0 (NULL) so that the dump is the same on every run.
// Text form: "exec <device> <bytes> <status>", then per record " <hex of its bytes>", and
// "bad <reason>" where the reader refused a record.
std::string DdiRecordDump();
// Types of the records logged, in order (sub-records of batches included).
std::string DdiRecordTypes();
u32 DdiRecordBufferCount();
// The bytes of the records of a type logged so far (top level), oldest first.
std::vector<std::vector<u8>> DdiRecordFind(u32 type);
// Empties the log; its memory is kept, so a steady frame logs without allocating.
void DdiRecordClearLog();
// Turns the log off and on (on by default).
void DdiRecordSetLogging(BOOL on);

// One draw of a batch as the recording back end carried it out: the batch state it drew with, the
// record's fields, what the callbacks answered and the clip-space position (x, y, z, w) of every
// vertex it drew: position x bone (slot 41) x view x projection (slot 38), in the back end's
// row-vector layout. Kept while logging is on; emptied with the log.
struct DdiRecordDrawConstant {
    u32 id;
    float value[4];
};
struct DdiRecordDraw {
    u32 deviceIndex = 0;
    u32 batch = 0;  // the batch's number since the log was emptied
    u32 type = 0;   // DDI_CMD_DRAW_GEOSET or DDI_CMD_DRAW_DYNASET
    u32 modelId = 0, submodel = 0, geometryId = 0, viewId = 0;
    u32 shaderId = 0, shaderFlags = 0;
    u32 textureSetId = 0;
    float textureSetDepth = 0;
    u32 materialFlags = 0, color = 0, run = 0, lightMask = 0;
    u32 unsetLights = 0;  // bits of lightMask naming slots no light was ever sent to
    std::vector<DdiRecordDrawConstant> constants;
    std::vector<float> bones;  // 16 floats a matrix
    float view[16] = {}, projection[16] = {};
    std::vector<float> clip;  // 4 floats a vertex, in vertex order
};
const std::vector<DdiRecordDraw> &DdiRecordGetDraws();

// Back to the start: no contexts, no marks, an empty log, no injections, the default adapter.
void DdiRecordReset();
