// Draw batches, light slots, constant shadows and matrices.
#include "Engine/Gr/Dx9/Dx9Draw.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"

namespace {

// Turns a draw batch record into device calls. IDxDrawBatch opens the scene, links the batch's
// draws into one process-wide list, grouped by vertex format where order allows, then walks that
// list, repeating a run of draws for each further pass of its material. A draw picks its vertex
// shader first, because that fills the register table the constant setters look in, and then sends
// states, constants and buffers. The selected and shadow parts of the context remember what the
// device holds so that equal values are skipped, which means they must be reset together with it.
// Lights are stored beforehand by IDxLightSet and picked per draw through a mask.
constexpr u32 kNone = 0xFFFFFFFF;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// grTime wraps after 8 hours.
constexpr u32 kTimeWrapMs = 8 * 3600 * 1000;
// Sizes the local arrays of both texture matrix functions. It fits in the constant ids too, since
// 39 to 46 leave room for eight texture transforms before the camera position at 47.
constexpr unsigned kTexCoordSets = 7;

// Pass flags (the shader module's).
enum : u32 {
    PASS_NO_COLOR_WRITE = 0x4,
    PASS_ALPHA_WRITE_ONLY = 0x8,
    PASS_KEEP_LESS_EQUAL = 0x10,
    PASS_NO_DEPTH_TEST = 0x20,
    PASS_NO_DEPTH_WRITE = 0x40,
    PASS_BUMP_MATRICES = 0x400,
    PASS_TEX_MATRICES = 0x800,
};
constexpr u32 kTransformBump = 0x100;  // texture-transform word: a bump matrix

// Built-in constant ids.
enum : u32 {
    // These ids index selected.registers. Names ending in 0 start runs addressed as id + i:
    // directional colours take 7 to 14, directional vectors 15 to 22, omni colours 23 to 30, omni
    // positions 31 to 38 and texture transforms 39 to 46.
    C_PROJECTION = 0,
    C_VIEW = 1,
    C_VIEW_PROJ = 2,
    C_WORLD = 3,
    C_WORLD_VIEW = 4,
    C_WORLD_VIEW_PROJ = 5,
    C_LIGHT_AMBIENT = 6,
    C_LIGHT_DIR_DIFFUSE0 = 7,
    C_LIGHT_DIR_DIR0 = 15,
    C_LIGHT_PT_DIFFUSE0 = 23,
    C_LIGHT_PT_POS0 = 31,
    C_TEX_TRANS0 = 39,
    C_CAMERA_POSITION = 47,
    C_MODEL_COLOR = 48,
    C_TIME = 49,
    C_HAZE_COLOR = 50,
    C_HAZE_HEIGHT = 51,
    C_HAZE_PARAMS = 52,
    C_BONES = 53,
};

// The process-wide draw list: one batch at a time uses it.
struct DrawList {
    DrawList() { entries.SetGrowStep(DX_DRAW_LIST_GROW); }
    // Entries link to one another by index and not by pointer, because adding an entry can move
    // the array.
    TArray<DxDrawListEntry> entries;
    // Index of the first entry to draw; -1 means that the batch has no draws.
    i32 head = -1;
};
DrawList s_list;

// A run of linked entries still being collected. A head of -1 marks it as empty, and then its key
// means nothing.
struct Chain {
    u32 key;
    i32 head, tail;
};

// Totals of one batch, handed to the performance counters after the walk. BindTextures raises
// materials and passes, the walk itself raises draws.
struct Counts {
    i32 draws, materials, passes;
};

const DdiCallbacks *Cb() {
    return DdiGetCallbacks();
}

// Gives the raw bits of a float for device states that take a 32-bit word, so 1.0f becomes
// 0x3F800000. Copying the bytes avoids reading the float through a pointer of another type.
u32 Bits(float f) {
    u32 b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

void Refuse(const char *why) {
    LogMsg(LOG_TYPE_ERROR, "DdiExecute: draw batch refused: %s", why);
}

// ---- the list ---------------------------------------------------------------------------------

void Flush(Chain chains[4], i32 *globalTail) {
    TArray<DxDrawListEntry> &list = s_list.entries;
    // Appends the chains in slot order, touching just the link from the old tail to the new head.
    // With chains 0→2 and 1→3 the result is 0→2→1→3. Within a chain the draws keep their batch
    // order.
    for (unsigned k = 0; k < 4; ++k) {
        Chain &chain = chains[k];
        if (chain.head < 0)
            continue;
        if (*globalTail < 0)
            s_list.head = chain.head;
        else
            list[(unsigned)*globalTail].next = chain.head;
        *globalTail = chain.tail;
        // An emptied chain can take a new vertex format in the next group.
        chain = {0, -1, -1};
    }
}

// Prepares one draw's geometry; the key is its vertex format word.
u32 PrepareEntry(DxContext *c, DxDrawListEntry *e) {
    // Geosets and dynasets are placed by different functions but yield the same outputs, so the
    // rest of the walk need not know which kind it draws. Only the geoset path needs the material
    // flags.
    const u8 *item = e->item;
    DxDrawGeometry draw = {DdiGetU32(item, DDI_DRAW_MODEL), DdiGetU32(item, DDI_DRAW_SUBMODEL),
                           DdiGetU32(item, DDI_DRAW_GEOMETRY), DdiGetU32(item, DDI_DRAW_VIEW),
                           DdiGetU32(item, DDI_DRAW_MATERIAL_FLAGS)};
    BOOL transformed = FALSE;
    u32 fvf = 0, count = 0;
    DxBufferAlloc *vertices = nullptr, *indices = nullptr;
    BOOL ok;
    if (DdiGetU32(item, DDI_HDR_TYPE) == DDI_CMD_DRAW_GEOSET)
        ok = IDxBufferPrepareGeoset(c, DdiGetU32(e->shader, DDI_SHADER_FLAGS), draw, &transformed,
                                    &fvf, &vertices, &indices, &count);
    else
        ok = IDxBufferPrepareDynaset(c, draw, &transformed, &fvf, &vertices, &indices, &count);
    e->softwareTransformed = transformed;
    // A draw whose geometry could not be placed is kept in order but not drawn.
    e->vertexAlloc = ok ? vertices : nullptr;
    e->indexAlloc = ok ? indices : nullptr;
    e->vertexCount = 0;
    // The vertex count is kept in the entry because an indexed draw call has to state how many
    // vertices its indices may span.
    if (e->vertexAlloc) {
        u32 first;
        IDxBufferGetRange(e->vertexAlloc, &first, &e->vertexCount);
    }
    return fvf;
}

bool BuildList(DxContext *c, const u8 *batch) {
    TArray<DxDrawListEntry> &list = s_list.entries;
    // The list is shared by all contexts, so what the previous batch left is dropped before
    // anything is linked.
    list.SetCountFewer(0);
    s_list.head = -1;
    Chain chains[4] = {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}, {0, -1, -1}};
    u32 group = 0;
    // A material or texture set applies to the draws after it until another record replaces it. A
    // draw needs a material, but may come before any texture set.
    const u8 *material = nullptr, *textures = nullptr;
    i32 globalTail = -1;
    DdiRecord batchRecord = {batch, DDI_BATCH_BYTES, DDI_CMD_DRAW_BATCH, 0,
                             DdiGetU32(batch, DDI_BATCH_BATCH_BYTES)};
    CDdiReader reader = CDdiReader::Batch(batchRecord);
    DdiRecord r;
    bool pending = false;  // a material or texture-set record waits for its draw
    for (;;) {
        u32 read = reader.Next(&r);
        // Drawing starts after the whole list is built, so a bad record anywhere in the batch
        // means that none of its draws reaches the device.
        if (read == DDI_READ_BAD) {
            Refuse(reader.Reason());
            return false;
        }
        if (read == DDI_READ_END)
            break;
        if (r.type == DDI_CMD_DRAW_SHADER) {
            material = r.data;
            pending = true;
            continue;
        }
        if (r.type == DDI_CMD_DRAW_TEXTURE_SET) {
            textures = r.data;
            pending = true;
            continue;
        }
        pending = false;
        if (!material) {
            Refuse("a draw before any material");
            return false;
        }
        u32 drawGroup = DdiGetU32(r.data, DDI_DRAW_RUN);
        // Reordering stays inside a group: when the number changes, the open chains are closed, so
        // later draws cannot move ahead of earlier groups. The starting value 0 needs no flush, as
        // the chains are then empty.
        if (drawGroup != group) {
            Flush(chains, &globalTail);
            group = drawGroup;
        }
        i32 index = (i32)list.Count();
        list.Add({r.data, textures, material, FALSE, nullptr, nullptr, 0, -1});
        // The reference is taken after Add, since growth could have moved the array, and it holds
        // until the next Add.
        DxDrawListEntry &e = list[(unsigned)index];
        u32 key = PrepareEntry(c, &e);
        unsigned k = 0;
        // The first three slots each serve one format; the fourth takes whatever is left, with
        // mixed formats in their given order. Formats A B C D E A for draws 0 to 5 put 0 and 5 in
        // the first slot, 1 and 2 in the next two, and 3 and 4 in the last, so the order becomes 0
        // 5 1 2 3 4.
        while (k < 3 && chains[k].head >= 0 && chains[k].key != key)
            ++k;
        Chain &chain = chains[k];
        chain.key = key;
        if (chain.head < 0)
            chain.head = index;
        else
            list[(unsigned)chain.tail].next = index;
        chain.tail = index;
    }
    // A material or texture set with no draw behind it refuses the batch, even when the draws
    // before it were well formed.
    if (pending) {
        Refuse("a material or texture-set record ends the batch");
        return false;
    }
    Flush(chains, &globalTail);
    if (globalTail >= 0)
        list[(unsigned)globalTail].next = -1;
    return true;
}

// ---- constants --------------------------------------------------------------------------------

// A built-in value through its register handle (-1: the pass does not use it).
void SetBuiltin(DxContext *c, u32 id, const float *v) {
    u32 handle = c->selected.registers[id];
    // This test has to come before the handle is split, or -1 would read as register 0xFFFF with a
    // count of 0xFFFF.
    if (handle == kNone)
        return;
    // The low half of a handle is the first register and the high half the number of registers.
    // 0x0004000A writes four registers from 10, so v must then hold sixteen floats; counts 0 and 1
    // both write one.
    if ((handle >> 16) <= 1)
        IDxSetVertexConstant(c, handle & 0xFFFF, v);
    else
        IDxSetVertexConstants(c, handle, v);
}

void SetBuiltinMatrix(DxContext *c, u32 id, const float m[16]) {
    // Matrices here are for row vectors, with the translation in the last row. Transposing a copy
    // puts one column in each register, so the shader can transform with one dot product per
    // output component, and the caller's matrix stays as it was.
    float t[16];
    memcpy(t, m, sizeof(t));
    IDxMatrixTranspose(t);
    SetBuiltin(c, id, t);
}

void ColorOf(u32 argb, float out[4]) {
    // Splits a packed colour into red, green, blue, alpha from 0 to 1. 0x80FF4000 gives 1, 0.251,
    // 0 and 0.502.
    out[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
    out[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
    out[2] = (float)(argb & 0xFF) / 255.0f;
    out[3] = (float)(argb >> 24) / 255.0f;
}

void SetRender(DxContext *c, u32 state, u32 value, u32 *cached, bool checked) {
    // The cached value must be what the device really holds, otherwise a needed state change is
    // skipped. IDxDrawResetSelected sets the starting values to suit.
    if (*cached == value)
        return;
    *cached = value;
    u32 result = c->device->SetRenderState(state, value);
    if (checked)
        DX_CHECK(result);
}

// ---- one entry --------------------------------------------------------------------------------

struct Walk {
    DxPassInfo pass;
    unsigned passIndex;
    // Set when the current draw begins a material or a further pass. It makes BindTextures bind
    // again even for the same texture set, since the new pass can map its samplers to other
    // layers.
    bool shaderChanged;
    Counts counts;
};

void BindTextures(DxContext *c, const DxDrawListEntry &e, Walk &w) {
    DxSelectedState &sel = c->selected;
    // The texture set is compared by the address of its record, not by content. That is why
    // EndBatch clears it: another batch may have a different record at the same address.
    if (!w.shaderChanged && e.textures == sel.textures && w.passIndex == sel.texturePass)
        return;
    sel.textures = e.textures;
    sel.texturePass = w.passIndex;
    unsigned layerCount = 0;
    const u32 *layerIds = nullptr;
    float scale = 0;
    // Without a texture set the layer count stays 0, so the loop below leaves every sampler of the
    // pass empty.
    if (e.textures) {
        Cb()->GrMaterialDdiGetTextures(DdiGetU32(e.textures, DDI_TEXSET_ID), &layerCount,
                                       &layerIds);
        scale = DdiGetFloat(e.textures, DDI_TEXSET_DEPTH);
    }
    u32 ids[DX_TEXTURE_SAMPLERS];
    unsigned samplers = w.pass.samplerCount < DX_TEXTURE_SAMPLERS ? w.pass.samplerCount
                                                                  : DX_TEXTURE_SAMPLERS;
    for (unsigned s = 0; s < samplers; ++s) {
        u32 layer = w.pass.layerWords[s];
        // A compiled material may name a layer its texture set lacks: that sampler stays empty.
        ids[s] = layer < layerCount ? layerIds[layer] : DDI_INVALID_ID;
    }
    IDxTextureBindSamplers(c, samplers, ids, scale);
    // This counts texture binds: a draw that reuses the bound textures adds nothing, while two
    // texture sets within one pass add two. Binds of the first pass also count as materials.
    ++w.counts.passes;
    if (!w.passIndex)
        ++w.counts.materials;
}

void SelectLights(DxContext *c, u32 lightMask, u32 drawFlags) {
    DxSelectedState &sel = c->selected;
    sel.dirCount = sel.omniCount = 0;
    for (unsigned i = 0; i < DX_MAX_BATCH_LIGHTS; ++i)
        sel.dirLights[i] = sel.omniLights[i] = -1;
    for (unsigned k = 0; k < 4; ++k)
        sel.ambient[k] = 0;
    // Slots are taken from the highest down, so when more lights are asked for than fit, the lower
    // slots lose. A mask of 0x15 gives the order 4, 2, 0.
    for (int slot = 31; slot >= 0; --slot) {
        if (!(lightMask & (1u << slot)))
            continue;
        const DxLight &light = c->lights[slot];
        if (light.type == 0) {
            if (sel.dirCount < DX_MAX_BATCH_LIGHTS && !(drawFlags & DX_DRAW_NO_DIRECTIONAL))
                sel.dirLights[sel.dirCount++] = slot;
        } else if (light.type == 1) {
            if (sel.omniCount < DX_MAX_BATCH_LIGHTS)
                sel.omniLights[sel.omniCount++] = slot;
        } else {
            FATAL("(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        }
        // Ambient is summed over the whole mask, including lights beyond the limit and directional
        // ones the draw flags shut out. The fourth component stays 0.
        for (unsigned k = 0; k < 3; ++k)
            sel.ambient[k] += light.ambient[k];
    }
}

void SetLightConstants(DxContext *c) {
    DxSelectedState &sel = c->selected;
    // Needs the lights chosen by SelectLights and the registers filled in by the vertex shader
    // selection, so it runs after both.
    SetBuiltin(c, C_LIGHT_AMBIENT, sel.ambient);
    for (unsigned i = 0; i < sel.dirCount; ++i) {
        const DxLight &light = c->lights[sel.dirLights[i]];
        const float dir[4] = {light.vector[0], light.vector[1], light.vector[2], 0};
        SetBuiltin(c, C_LIGHT_DIR_DIR0 + i, dir);
        SetBuiltin(c, C_LIGHT_DIR_DIFFUSE0 + i, light.diffuse);
    }
    for (unsigned i = 0; i < sel.omniCount; ++i) {
        const DxLight &light = c->lights[sel.omniLights[i]];
        // Omni lights carry their reach in the fourth components: a far of 64 gives 2 with the
        // position and 64 with the colour.
        const float pos[4] = {light.vector[0], light.vector[1], light.vector[2], light.far / 32};
        const float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.far};
        SetBuiltin(c, C_LIGHT_PT_POS0 + i, pos);
        SetBuiltin(c, C_LIGHT_PT_DIFFUSE0 + i, diffuse);
    }
    // With no directional light the first slot is set to zero, so a shader that reads it sees
    // black and not the light of an earlier draw.
    if (!sel.dirCount) {
        const float zero[4] = {};
        SetBuiltin(c, C_LIGHT_DIR_DIR0, zero);
        SetBuiltin(c, C_LIGHT_DIR_DIFFUSE0, zero);
    }
}

void SetDepthState(DxContext *c, unsigned pass, u32 passFlags, u32 materialFlags,
                   u32 drawFlags) {
    DxSelectedState &sel = c->selected;
    // Later passes normally test for equal depth, so they touch just the pixels where the same
    // geometry already set the depth. A pass flag or a draw flag can keep them at less-or-equal.
    u32 zFunc;
    if (c->depthDisabled)
        zFunc = GFX_CMP_ALWAYS;
    else if (pass > 0 && !(passFlags & PASS_KEEP_LESS_EQUAL) &&
             !(drawFlags & DX_DRAW_LATER_LESS_EQUAL))
        zFunc = GFX_CMP_EQUAL;
    else
        zFunc = GFX_CMP_LESSEQUAL;
    // Comes last so that it overrides the choices above, including the always-pass test used while
    // depth is disabled.
    if (drawFlags & DX_DRAW_DEPTH_EQUAL)
        zFunc = GFX_CMP_EQUAL;
    u32 zWrite;
    if (c->depthDisabled)
        zWrite = FALSE;
    else if ((materialFlags & 0x3800000) ||
             ((materialFlags & 0x4000000) &&
              (!(materialFlags & 0x400000) || (drawFlags & DX_DRAW_SORTED))))
        zWrite = FALSE;
    else
        zWrite = TRUE;
    if ((materialFlags & DX_MATERIAL_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
        zWrite = FALSE;
    u32 zEnable =
        (materialFlags & DX_MATERIAL_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST) ? 0 : 1;
    // Each later pass moves slightly nearer to the viewer: pass 2 gets -2/65535, about -0.00003.
    // The first pass is never biased. The state takes the float's raw bits.
    float bias = pass > 0 && (materialFlags & DX_MATERIAL_DEPTH_BIAS) ? -(float)pass / 65535.0f
                                                                       : 0.0f;
    SetRender(c, GFX_RS_ZFUNC, zFunc, &sel.zFunc, true);
    SetRender(c, GFX_RS_ZWRITEENABLE, zWrite, &sel.zWrite, true);
    SetRender(c, GFX_RS_ZENABLE, zEnable, &sel.zEnable, true);
    SetRender(c, GFX_RS_DEPTHBIAS, Bits(bias), &sel.depthBias, true);
}

void LoadView(DxContext *c, u32 viewId) {
    DxSelectedState &sel = c->selected;
    float view[16], proj[16];
    Coord3f eye;
    Cb()->GrViewGetMatrices(viewId, view, proj, &eye);
    // Three floats are copied; the fourth stays at the 1 that IDxDrawResetSelected wrote.
    memcpy(sel.cameraPosition, &eye, 3 * sizeof(float));
    const bool folded = c->adapterInfo.compatFlags & COMPAT_NO_USER_CLIP_PLANES;
    // The clip plane becomes the projection's near plane (planes since removed fold nothing).
    if (c->clipPlanes && folded && c->storedClipPlanes.Count()) {
        // Folding uses up the near plane, so there is room for a single plane and anything else is
        // fatal.
        if (c->clipPlanes != 1)
            FATAL("context->clipPlanes == 1");
        float m[16];
        // A plane moves into clip space through the inverse transpose of the matrix that moves
        // points, here view times projection.
        IDxMatrixMultiply(m, view, proj);
        IDxMatrixInvert(m);
        IDxMatrixTranspose(m);
        const float *plane = c->storedClipPlanes[0].v;
        float oblique[16];
        memcpy(oblique, kIdentity, sizeof(oblique));
        // Replacing the z column of an identity matrix with the clip-space plane makes the new z
        // the distance term of a point to that plane. It is 0 on the plane and negative behind it,
        // which is just what Direct3D clips at its near side.
        for (unsigned col = 0; col < 4; ++col)
            oblique[4 * col + 2] = plane[0] * m[col] + plane[1] * m[4 + col] +
                                   plane[2] * m[8 + col] + plane[3] * m[12 + col];
        IDxMatrixMultiply(proj, proj, oblique);
    }
    memcpy(sel.projection, proj, sizeof(proj));
    memcpy(sel.view, view, sizeof(view));
    IDxMatrixMultiply(sel.viewProj, view, proj);
    // With vertex shaders, Direct3D 9 takes user clip planes in clip space, so they depend on the
    // view and get the same inverse transpose. They are left alone when the stored frustum id
    // already matches this view.
    if (c->clipPlanes && !folded && c->clipFrustumId != viewId) {
        float m[16];
        memcpy(m, sel.viewProj, sizeof(m));
        IDxMatrixInvert(m);
        IDxMatrixTranspose(m);
        IDxDevSetClipFrustum(c, m, viewId);
    }
    SetBuiltinMatrix(c, C_VIEW, sel.view);
    SetBuiltinMatrix(c, C_PROJECTION, sel.projection);
    SetBuiltinMatrix(c, C_VIEW_PROJ, sel.viewProj);
    sel.viewId = viewId;
    // Remembered because the constants above went to registers of this very shader; another shader
    // may keep them elsewhere.
    sel.viewShader = c->shadow.vertexShader;
}

void SetTransforms(DxContext *c, const DxDrawListEntry &e) {
    DxSelectedState &sel = c->selected;
    u32 viewId = DdiGetU32(e.item, DDI_DRAW_VIEW);
    // The same view is loaded again after a change of vertex shader, to fill the new shader's
    // registers. This relies on the vertex shader being set before the transforms.
    if (viewId != sel.viewId || c->shadow.vertexShader != sel.viewShader)
        LoadView(c, viewId);
    float world[16];
    // Vertices already transformed on the processor need no further world matrix, and no bones are
    // sent for them.
    if (e.softwareTransformed) {
        memcpy(world, kIdentity, sizeof(world));
    } else {
        unsigned groupCount = 0;
        const float *bones = nullptr;
        Cb()->GrModelGetBoneMatrices4x4(DdiGetU32(e.item, DDI_DRAW_MODEL),
                                        DdiGetU32(e.item, DDI_DRAW_SUBMODEL), &groupCount, &bones);
        if (!groupCount)
            FATAL("groupCount");
        u32 handle = sel.registers[C_BONES];
        if (handle != kNone) {
            // Three rows per bone: the columns of its row-vector form.
            unsigned registers = 3 * groupCount;
            // A count in the handle limits the upload to the registers the shader has. Twenty
            // bones ask for 60 registers, but a handle with a count of 48 gets the first 48, that
            // is sixteen bones; a count of 0 sets no limit.
            if ((handle >> 16) && (handle >> 16) < registers)
                registers = handle >> 16;
            static thread_local TArray<float> s_rows;
            s_rows.SetCount(4 * registers);
            for (unsigned r = 0; r < registers; ++r)
                for (unsigned k = 0; k < 4; ++k)
                    s_rows[4 * r + k] = bones[16 * (r / 3) + 4 * k + r % 3];
            IDxSetVertexConstants(c, (handle & 0xFFFF) | registers << 16, s_rows.Ptr());
        }
        // The first bone's matrix stands for the whole model in the world constants.
        memcpy(world, bones, sizeof(world));
    }
    float m[16];
    SetBuiltin(c, C_CAMERA_POSITION, sel.cameraPosition);
    SetBuiltinMatrix(c, C_WORLD, world);
    IDxMatrixMultiply(m, world, sel.view);
    SetBuiltinMatrix(c, C_WORLD_VIEW, m);
    IDxMatrixMultiply(m, world, sel.viewProj);
    SetBuiltinMatrix(c, C_WORLD_VIEW_PROJ, m);
}

void SetPixelConstants(DxContext *c, const DxDrawListEntry &e, const DxConstantMap &map) {
    DxSelectedState &sel = c->selected;
    u32 drawFlags = DdiGetU32(e.item, DDI_DRAW_MATERIAL_FLAGS);
    bool directional = sel.dirCount && !(drawFlags & DX_DRAW_NO_DIRECTIONAL);
    const DxLight *first = sel.dirCount ? &c->lights[sel.dirLights[0]] : nullptr;
    u32 deviceCount = 0;
    const float(*deviceValues)[4] = nullptr;
    bool deviceAsked = false;
    // The map is a flat list of pairs, constant id then register; a single value left at the end
    // is ignored.
    for (size_t i = 0; i + 1 < map.size(); i += 2) {
        u32 id = map[i], reg = map[i + 1] & 0xFFFF;
        // Starting from zero gives light constants a defined value, black or a null direction,
        // when the draw has no directional light.
        float v[4] = {};
        switch (id) {
            case C_LIGHT_AMBIENT:
                memcpy(v, sel.ambient, sizeof(v));
                break;
            case C_LIGHT_DIR_DIFFUSE0:
                if (directional)
                    memcpy(v, first->diffuse, sizeof(v));
                break;
            case C_LIGHT_DIR_DIR0:
                if (first)
                    memcpy(v, first->vector, 3 * sizeof(float));
                break;
            case C_MODEL_COLOR:
                ColorOf(DdiGetU32(e.item, DDI_DRAW_COLOR), v);
                break;
            case C_HAZE_COLOR:
                memcpy(v, c->fogColor, sizeof(v));
                break;
            default:
                // A built-in id without a case above has no pixel value here, so its register is
                // left as it is.
                if (id < DX_DRAW_BUILTIN_CONSTANTS)
                    continue;
                // Device constants are fetched when the first named constant turns up and then
                // kept for the rest of the map.
                if (!deviceAsked && Cb()->GrDeviceDdiGetConstants) {
                    Cb()->GrDeviceDdiGetConstants(c->deviceIndex, &deviceCount, &deviceValues);
                    deviceAsked = true;
                }
                u32 k = id - DX_DRAW_BUILTIN_CONSTANTS;
                if (!Dx9ShaderFindNamedConstant(DdiGetAddr<const void>(e.item, DDI_DRAW_CONSTANTS),
                                                DdiGetU32(e.item, DDI_DRAW_CONSTANT_COUNT),
                                                deviceCount, deviceValues, k, v) &&
                    Cb()->DebugMsg) {
                    u32 model = DdiGetU32(e.item, DDI_DRAW_MODEL);
                    const char *name =
                        Cb()->GrMaterialConstantGetName ? Cb()->GrMaterialConstantGetName(k) : "";
                    u32 debugId = Cb()->GrModelGetDebugId ? Cb()->GrModelGetDebugId(model) : 0;
                    Cb()->DebugMsg("Shader constant %u (\"%s\") has not been set (model=0x%x.", k,
                                   name ? name : "", debugId);
                }
                break;
        }
        IDxSetPixelConstant(c, reg, v);
    }
}

void SetTexMatrices(DxContext *c, const DxDrawListEntry &e, const DxPassInfo &pass) {
    DxSelectedState &sel = c->selected;
    if (sel.texCoordCount > kTexCoordSets)
        FATAL("selected->texCoordCount <= arrsize(sourceCoords3d)");
    int ids[kTexCoordSets];
    BOOL full[kTexCoordSets];
    for (unsigned i = 0; i < sel.texCoordCount; ++i) {
        u32 word = pass.texTransformWords[i];
        // The low byte of the transform word is the id to ask for; -1 tells that the set has no
        // transform.
        ids[i] = word == kNone ? -1 : (int)(word & 0xFF);
        full[i] = (pass.texCoordWords[i] >> 16) & 1;
    }
    const float *matrices = nullptr;
    Cb()->GrModelGetTexMatrices(DdiGetU32(e.item, DDI_DRAW_MODEL), sel.texCoordCount, ids, full,
                                &matrices);
    // The second condition keeps the ids within the texture transforms, so they cannot run on into
    // the camera position. Sets without a transform are not written.
    for (unsigned i = 0; i < sel.texCoordCount && C_TEX_TRANS0 + i < C_CAMERA_POSITION; ++i)
        if (ids[i] != -1)
            SetBuiltinMatrix(c, C_TEX_TRANS0 + i, matrices + 16 * i);
}

// Bump matrices come from model transforms: the invalid marker reads as 0 and values past +-1
// are clamped, with one throttled line.
void SetBumpMatrices(DxContext *c, const DxDrawListEntry &e, const DxPassInfo &pass) {
    DxSelectedState &sel = c->selected;
    // More sets than the array holds are cut off here, where SetTexMatrices treats the same case
    // as fatal.
    unsigned count = sel.texCoordCount < kTexCoordSets ? sel.texCoordCount : kTexCoordSets;
    int ids[kTexCoordSets];
    for (unsigned i = 0; i < count; ++i) {
        u32 word = pass.texTransformWords[i];
        ids[i] = word == kNone ? -1 : (int)(word & 0xFF);
    }
    const float *values = nullptr;
    u32 model = DdiGetU32(e.item, DDI_DRAW_MODEL);
    Cb()->GrModelGetTexTransforms(model, count, ids, &values);
    for (unsigned coord = 0; coord < count; ++coord) {
        // Ordinary texture transforms share these words, so just the sets marked as bump matrices
        // go on to the stage states.
        u32 word = pass.texTransformWords[coord];
        if (word == kNone || !(word & kTransformBump))
            continue;
        bool clamped = false;
        for (unsigned k = 0; k < 4; ++k) {
            float v = values[4 * coord + k];
            if (Bits(v) == kNone || std::isnan(v)) {
                v = 0;
                clamped = true;
            } else if (std::fabs(v) > 1.0f) {
                v = v > 0 ? 1.0f : -1.0f;
                clamped = true;
            }
            // The four bump matrix states of a stage are numbered consecutively, so k picks the
            // element. They take float bits.
            DX_CHECK(c->device->SetTextureStageState(coord, GFX_TSS_BUMPENVMAT00 + k, Bits(v)));
        }
        if (clamped)
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "Bump matrix of model %u, coordinate set %u, out of range: clamped",
                            model, coord);
    }
}

void DrawEntry(DxContext *c, const DxDrawListEntry &e, Walk &w) {
    DxSelectedState &sel = c->selected;
    const u8 *item = e.item;
    u32 materialId = DdiGetU32(sel.shader, DDI_SHADER_ID);
    u32 materialFlags = DdiGetU32(sel.shader, DDI_SHADER_FLAGS);
    u32 drawFlags = DdiGetU32(item, DDI_DRAW_MATERIAL_FLAGS);
    u32 color = DdiGetU32(item, DDI_DRAW_COLOR);
    u32 passFlags = w.pass.passFlags;
    u32 fvf = IDxBufferGetFvf(e.vertexAlloc);

    BindTextures(c, e, w);

    // Vertices that bring their own diffuse colour are not lit, even with a lit material.
    const bool lit = (materialFlags & DX_MATERIAL_LIT) && !(fvf & GFX_FVF_DIFFUSE);
    if (lit) {
        SelectLights(c, DdiGetU32(item, DDI_DRAW_LIGHT_MASK), drawFlags);
    } else {
        // The counts must not linger from an earlier lit draw: they help to choose the vertex
        // shader below, and SetPixelConstants reads them too.
        sel.dirCount = sel.omniCount = 0;
    }

    // Everything below that sends a vertex constant depends on this call, because it fills
    // sel.registers for the chosen shader.
    Dx9ShaderSetVertexShader(c, materialId, drawFlags, w.passIndex, fvf, sel.dirCount,
                             sel.omniCount, DdiGetAddr<const void>(item, DDI_DRAW_CONSTANTS),
                             DdiGetU32(item, DDI_DRAW_CONSTANT_COUNT), sel.registers);
    if (lit)
        SetLightConstants(c);

    // Bit 8 is alpha alone and 15 is all four channels. When both pass flags are set, writing
    // nothing wins.
    u32 colorWrite = (passFlags & PASS_NO_COLOR_WRITE)     ? 0
                     : (passFlags & PASS_ALPHA_WRITE_ONLY) ? 8
                                                           : 15;
    SetRender(c, GFX_RS_COLORWRITEENABLE, colorWrite, &sel.colorWrite, false);
    // Zero wins when both flags are set. With neither, the factor of an earlier draw stays in
    // place.
    if (materialFlags & DX_MATERIAL_FACTOR_ZERO)
        SetRender(c, GFX_RS_TEXTUREFACTOR, 0, &sel.textureFactor, false);
    else if (materialFlags & DX_MATERIAL_FACTOR_COLOR)
        SetRender(c, GFX_RS_TEXTUREFACTOR, color, &sel.textureFactor, false);

    float modelColor[4];
    ColorOf(color, modelColor);
    SetBuiltin(c, C_MODEL_COLOR, modelColor);

    // Fog being off in the context is folded into the draw's own flag, so one cached word notices
    // a change from either side. Only the bits that differ lead to device calls.
    u32 effective = drawFlags | (c->fogOn ? 0u : (u32)DX_DRAW_NO_FOG);
    if (effective != sel.drawFlags) {
        u32 changed = effective ^ sel.drawFlags;
        if (changed & DX_DRAW_NO_FOG)
            DX_CHECK(c->device->SetRenderState(GFX_RS_FOGENABLE, !(effective & DX_DRAW_NO_FOG)));
        // The multisample state is left alone on a device created without multisampling.
        if ((changed & DX_DRAW_NO_MULTISAMPLE) && c->multisampleType)
            DX_CHECK(c->device->SetRenderState(GFX_RS_MULTISAMPLEANTIALIAS,
                                               !(effective & DX_DRAW_NO_MULTISAMPLE)));
        sel.drawFlags = effective;
    }

    SetDepthState(c, w.passIndex, passFlags, materialFlags, drawFlags);

    SetBuiltin(c, C_HAZE_COLOR, c->fogColor);
    SetBuiltin(c, C_HAZE_HEIGHT, c->hazeVector);
    SetBuiltin(c, C_HAZE_PARAMS, c->fogVector);

    // Has to follow the vertex shader selection, whose result it compares with the shader the view
    // was last loaded for.
    SetTransforms(c, e);

    if (w.pass.constantMap)
        SetPixelConstants(c, e, *w.pass.constantMap);

    // The clock is read just for shaders that use it, and all four components get the same
    // seconds.
    if (sel.registers[C_TIME] != kNone) {
        float seconds = IDxDrawTime(c);
        const float time[4] = {seconds, seconds, seconds, seconds};
        SetBuiltin(c, C_TIME, time);
    }

    if (passFlags & PASS_TEX_MATRICES)
        SetTexMatrices(c, e, w.pass);
    if (passFlags & PASS_BUMP_MATRICES)
        SetBumpMatrices(c, e, w.pass);

    IDxBufferSetStream(c, &sel.buffers, e.vertexAlloc);
    u32 first, count;
    IDxBufferGetRange(e.vertexAlloc, &first, &count);
    u32 result;
    if (e.indexAlloc) {
        IDxBufferSetIndices(c, &sel.buffers, e.indexAlloc);
        u32 firstIndex, indexCount;
        IDxBufferGetRange(e.indexAlloc, &firstIndex, &indexCount);
        // The indices count from the draw's own first vertex, so that vertex is passed as the base
        // and the lowest index is 0. A triangle list needs three indices each: 36 make 12
        // triangles.
        result = c->device->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, (int)first, 0,
                                                 e.vertexCount, firstIndex, indexCount / 3);
    } else {
        result = c->device->DrawPrimitive(GFX_PT_TRIANGLELIST, first, count / 3);
    }
    // The walk in IDxDrawBatch looks at the driver error after each entry and stops there.
    if (result == GFX_ERR_DRIVERINTERNALERROR)
        IDxDevSetDriverError(c);
}

void EndBatch(DxContext *c) {
    DxSelectedState &sel = c->selected;
    IGfxDevice *d = c->device;
    // Nothing stays bound between batches. Each unbinding is matched by clearing its cached copy
    // below; otherwise the next batch would take the buffer or shader as still set and skip it.
    DX_CHECK(d->SetStreamSource(0, nullptr, 0, 0));
    DX_CHECK(d->SetIndices(nullptr));
    c->drawInBatch = FALSE;
    IDxTextureUnbindAll(c);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    c->shadow.pixelShader = nullptr;
    c->shadow.vertexShader = nullptr;
    sel.textures = nullptr;
    // View ids can come back with other matrices in a later batch, so the next draw has to load
    // its view again.
    sel.viewId = kNone;
    sel.buffers.indices = nullptr;
    sel.buffers.stream = nullptr;
    sel.buffers.stride = 0;
    // Materials are compared by record address, which means nothing once the batch is over.
    sel.shader = nullptr;
}

}  // namespace

// ---- commands ---------------------------------------------------------------------------------

u32 IDxDrawBatch(DxContext *c, const void *record) {
    if (!c || !c->device) {
        LogMsg(LOG_TYPE_ERROR, "DdiExecute: draw batch without a device");
        return DDI_ERR_NO_DEVICE;
    }
    if (u32 result = IDxDevBeginScene(c))
        return result;
    // Tested apart from the result above, so that a lost device builds no list.
    if (c->devLost)
        return DDI_ERR_DEVICE_LOST;
    DxSelectedState &sel = c->selected;
    const u8 *batch = (const u8 *)record;
    u32 ambient = DdiGetU32(batch, DDI_BATCH_AMBIENT);
    if (ambient != sel.ambientColor) {
        sel.ambientColor = ambient;
        DX_CHECK(c->device->SetRenderState(GFX_RS_AMBIENT, ambient));
    }
    // All geometry is placed in its buffers here, before the first draw call is made.
    if (!BuildList(c, batch))
        return DDI_ERR_FAILED;
    // A batch without draws succeeds and leaves the bindings alone.
    if (s_list.head < 0)
        return DDI_OK;
    if (c->driverError)
        return DDI_ERR_DRIVER;

    TArray<DxDrawListEntry> &list = s_list.entries;
    c->drawInBatch = TRUE;
    Walk w = {};
    // True when the current material has no passes left, so the next change takes up a new
    // material; false when its run has to be drawn again.
    bool needShader = true;
    i32 passStart = s_list.head, cur = s_list.head;
    while (!c->devLost) {
        DxDrawListEntry *e = cur >= 0 ? &list[(unsigned)cur] : nullptr;
        sel.item = e ? e->item : nullptr;
        // A run is a stretch of neighbouring entries that share one material record. The same
        // material sent as two records makes two runs.
        if (e && e->shader == sel.shader) {
            w.shaderChanged = false;
        } else {
            w.shaderChanged = true;
            if (needShader) {
                // The list has ended and no pass is owed. If one were, the end of the list would
                // start the last run again, just as a new material does.
                if (!e)
                    break;
                sel.shader = e->shader;
                w.passIndex = 0;
                passStart = cur;
            } else {
                // The run ended and its material has more passes: draw it again.
                ++w.passIndex;
                // For a two-pass material on draws 0 and 1 and a one-pass material on draw 2, the
                // order is 0, 1 in pass 0, then 0, 1 in pass 1, then 2.
                cur = passStart;
                e = &list[(unsigned)cur];
                sel.item = e->item;
            }
            BOOL last = TRUE;
            // When a pass cannot begin, this entry is skipped; clearing the selected shader makes
            // the next entry start its material from pass 0.
            if (!Dx9ShaderBeginPass(c, DdiGetU32(sel.shader, DDI_SHADER_ID), w.passIndex, &w.pass,
                                    &last)) {
                needShader = true;
                sel.shader = nullptr;
                cur = e->next;
                continue;
            }
            needShader = last != FALSE;
            sel.samplerCount = w.pass.samplerCount;
            sel.texCoordCount = w.pass.texCoordCount;
        }
        // An entry without vertices still takes part in run and pass handling, but makes no draw
        // call.
        if (e->vertexAlloc) {
            DrawEntry(c, *e, w);
            ++w.counts.draws;
        }
        cur = e->next;
        if (c->driverError)
            break;
    }
    // Reached however the walk ends, by the end of the list, a lost device or a driver error, so
    // the bindings and caches are always cleared.
    EndBatch(c);
    if (Cb()->GrPerfAddCounter) {
        Cb()->GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, w.counts.draws);
        Cb()->GrPerfAddCounter(GR_COUNTER_MATERIALS, w.counts.materials);
        Cb()->GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, w.counts.passes);
    }
    return c->driverError ? DDI_ERR_DRIVER : DDI_OK;
}

u32 IDxLightSet(DxContext *c, const void *record) {
    u32 slot = DdiGetU32(record, DDI_LIGHT_SLOT);
    // Checked before the slot is used as an array index; a refused record changes no light.
    if (!c || slot >= DX_LIGHT_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "DdiExecute: light slot %u refused", slot);
        return DDI_ERR_FAILED;
    }
    // Floats 0 to 2 are the diffuse colour, 3 to 5 the ambient colour, the vector starts at 6 and
    // the last one is the far distance.
    float d[11];
    for (unsigned i = 0; i < 11; ++i)
        d[i] = DdiGetFloat(record, DDI_LIGHT_DATA + 4 * i);
    DxLight &light = c->lights[slot];
    light.type = DdiGetU32(record, DDI_LIGHT_TYPE);
    // Colours arrive blue first.
    light.diffuse[0] = d[2];
    light.diffuse[1] = d[1];
    light.diffuse[2] = d[0];
    light.diffuse[3] = 0;
    light.ambient[0] = d[5];
    light.ambient[1] = d[4];
    light.ambient[2] = d[3];
    light.ambient[3] = 0;
    memcpy(light.vector, d + 6, sizeof(light.vector));
    float far = d[10];
    // Uses the distance as it arrived: 64 gives 0.5, and an infinite one gives 0.
    light.farScale = 32.0f / far;
    // Caps huge or infinite distances at a value whose square, 1e38, still fits in a float.
    light.far = far > 1e19f ? 1e19f : far;
    return DDI_OK;
}

void IDxDrawResetSelected(DxContext *c) {
    DxSelectedState &sel = c->selected;
    sel = {};
    sel.cameraPosition[3] = 1;
    // No real mask has this value, so the first draw always sends its colour mask.
    sel.colorWrite = kNone;
    // This is also Direct3D's default texture factor, so an opaque white first draw rightly needs
    // no call.
    sel.textureFactor = kNone;
    // These three have to agree with the state of a fresh device, since SetRender sends nothing
    // for a value it believes is set.
    sel.zFunc = GFX_CMP_LESSEQUAL;
    sel.zWrite = 1;
    sel.zEnable = 1;
    sel.viewId = kNone;
    // The device starts with fog off: the first draw with fog on must say so.
    sel.drawFlags = DX_DRAW_NO_FOG;
    for (unsigned i = 0; i < DX_MAX_BATCH_LIGHTS; ++i)
        sel.dirLights[i] = sel.omniLights[i] = -1;
}

void IDxDrawForgetDeclaration(DxContext *c) {
    c->shadow.vertexFormat = 0;
}

// ---- constants --------------------------------------------------------------------------------

float IDxDrawTime(DxContext *context) {
    u32 now = TimeGetMs();
    if (!context->timeStarted)
        context->timeMs = now % kTimeWrapMs;
    else
        context->timeMs = (u32)(((u64)context->timeMs + (u32)(now - context->timeLastMs)) % kTimeWrapMs);
    context->timeStarted = TRUE;
    context->timeLastMs = now;
    return (float)context->timeMs / 1000.0f;
}

void IDxSetVertexConstant(DxContext *c, u32 reg, const float v[4]) {
    if (reg < DX_VS_CONSTANT_SHADOW) {
        float *shadow = c->vertexConstants[reg];
        // Compared as bytes, so 0 and -0 count as different while a NaN with the same bits counts
        // as equal. Registers past the shadow are sent every time.
        if (!memcmp(shadow, v, 4 * sizeof(float)))
            return;
        memcpy(shadow, v, 4 * sizeof(float));
    }
    c->device->SetVertexShaderConstantF(reg, v, 1);
}

void IDxSetVertexConstants(DxContext *c, u32 handle, const float *v) {
    u32 reg = handle & 0xFFFF, count = handle >> 16;
    if (!count)
        count = 1;
    // Runs reaching past the shadowed registers are written straight through.
    if (reg + count <= DX_VS_CONSTANT_SHADOW) {
        // The rows lie one after another, so the run is compared as one block, and a single
        // changed float sends all of it again.
        float *shadow = c->vertexConstants[reg];
        if (!memcmp(shadow, v, (size_t)count * 4 * sizeof(float)))
            return;
        memcpy(shadow, v, (size_t)count * 4 * sizeof(float));
    }
    c->device->SetVertexShaderConstantF(reg, v, count);
}

void IDxSetPixelConstant(DxContext *c, u32 reg, const float v[4]) {
    if (reg < DX_PS_CONSTANT_SHADOW) {
        float *shadow = c->pixelConstants[reg];
        // Compared as floats: -0 equals 0 and a NaN always differs.
        if (shadow[0] == v[0] && shadow[1] == v[1] && shadow[2] == v[2] && shadow[3] == v[3])
            return;
        memcpy(shadow, v, 4 * sizeof(float));
    }
    c->device->SetPixelShaderConstantF(reg, v, 1);
}

// ---- matrices ---------------------------------------------------------------------------------

void IDxMatrixMultiply(float out[16], const float a[16], const float b[16]) {
    // Building the product in a local array lets out be one of the inputs, as in LoadView, where
    // the projection is multiplied in place. For row vectors a applies first and b second.
    float r[16];
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    memcpy(out, r, sizeof(r));
}

void IDxMatrixInvert(float m[16]) {
    float inv[16];
    // Builds the adjugate from the cofactors, already transposed, so that dividing by the
    // determinant gives the inverse.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the cofactors just computed.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A reflection has a negative determinant and a real inverse: only a tiny magnitude is
    // singular.
    if (std::fabs(det) <= 1e-8f) {
        // A singular matrix comes back as all zeros with no other signal. The limit depends on
        // scale: a uniform scale of 0.01 has a determinant of 1e-6 and inverts, while 0.002 gives
        // 8e-9 and becomes zero.
        memset(m, 0, 16 * sizeof(float));
        return;
    }
    float scale = 1.0f / det;
    for (unsigned i = 0; i < 16; ++i)
        m[i] = inv[i] * scale;
}

void IDxMatrixTranspose(float m[16]) {
    // Visits just the elements above the diagonal, so each pair is swapped once; going over the
    // full square would swap them back.
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = i + 1; j < 4; ++j) {
            float t = m[4 * i + j];
            m[4 * i + j] = m[4 * j + i];
            m[4 * j + i] = t;
        }
}
