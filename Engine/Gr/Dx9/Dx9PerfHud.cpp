// The performance overlay.
#include "Engine/Gr/Dx9/Dx9PerfHud.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Base/Os/OsStr.h"
#include "Base/Os/Window/OsWindow.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Tex.h"

namespace {

// Draws one selected graph of sampled values, with axis, legend and toggles, over the finished
// frame. A sample command creates its graph on first sight, from data the callback supplies, and
// writes one point per series into the rings. Drawing a frame compares the back buffer's size with
// the last layout, rebuilds lines and text quads when size or toggles changed, then submits them.
// Rings get their points only from a layout, so samples arriving before the first one are dropped.
// Graphs are indexed by id, and index 0 as the current one means that none has been chosen yet.
constexpr u32 kWhite = 0xFFFFFFFF;
constexpr unsigned kMaxTextBytes = 256;

struct Rect {
    float l, t, r, b;
};

void AddVertex(std::vector<DxPerfColorVertex> *list, float x, float y, u32 color) {
    list->push_back({x, y, 0.0f, 1.0f, color});
}

// Every line adds its own two vertices, because the list is drawn as separate lines and its size
// halved gives the primitive count.
void AddLine(std::vector<DxPerfColorVertex> *list, float x0, float y0, float x1, float y1,
             u32 color) {
    AddVertex(list, x0, y0, color);
    AddVertex(list, x1, y1, color);
}

void AddRect(std::vector<DxPerfColorVertex> *list, const Rect &r, u32 color) {
    AddLine(list, r.l, r.t, r.r, r.t, color);
    AddLine(list, r.r, r.t, r.r, r.b, color);
    AddLine(list, r.r, r.b, r.l, r.b, color);
    AddLine(list, r.l, r.b, r.l, r.t, color);
}

// Two strokes: in a 16-pixel box at the origin they run from (1, 8) to about (5.3, 14) and on to
// (15, 1).
void AddCheck(std::vector<DxPerfColorVertex> *list, const Rect &r, u32 color) {
    const float midX = r.l + (r.r - r.l) / 3, lowY = r.b - 2;
    AddLine(list, r.l + 1, (r.t + r.b) / 2, midX, lowY, color);
    AddLine(list, midX, lowY, r.r - 1, r.t + 1, color);
}

// One 128 x 16 quad showing text row `row`, top-left corner at (x, y).
void AddTextQuad(std::vector<DxPerfTexVertex> *list, int x, int y, u32 row, float rowHeight,
                 u32 color) {
    const float l = (float)x, t = (float)y, r = l + DX_PERF_TEXT_WIDTH, b = t + DX_PERF_ROW_HEIGHT;
    // rowHeight is the fraction of the texture one row covers. In a 256-high texture it is 0.0625,
    // so row 9 spans v from 0.5625 to 0.625.
    const float v0 = (float)row * rowHeight, v1 = (float)(row + 1) * rowHeight;
    const DxPerfTexVertex corners[6] = {
        {l, t, 0, 1, color, 0, v0}, {r, t, 0, 1, color, 1, v0}, {l, b, 0, 1, color, 0, v1},
        {l, b, 0, 1, color, 0, v1}, {r, t, 0, 1, color, 1, v0}, {r, b, 0, 1, color, 1, v1},
    };
    list->insert(list->end(), corners, corners + 6);
}

// Smallest power of two not below v: 48 gives 64, 0 gives 1. v must not exceed 0x80000000, or p
// would shift out to 0 and the loop never end.
u32 RoundUpPow2(u32 v) {
    u32 p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// A managed A8R8G8B8 texture 128 wide with one 16-pixel row per text, white with the text's
// coverage in alpha; NULL when the device refuses it.
IGfxTexture *TextTexture(IGfxDevice *device, u32 count, const char *const texts[]) {
    // No texts still count as one row, so the height is never zero. Code computing row fractions
    // has to repeat this rounding to hit the right rows.
    const u32 height = RoundUpPow2(DX_PERF_ROW_HEIGHT * (count ? count : 1));
    IGfxTexture *texture = nullptr;
    if (GfxFailed(device->CreateTexture(DX_PERF_TEXT_WIDTH, height, 1, 0, GFX_FMT_A8R8G8B8,
                                        GFX_POOL_MANAGED, &texture, nullptr)) ||
        !texture)
        return nullptr;
    std::vector<u8> coverage((size_t)DX_PERF_TEXT_WIDTH * height);
    OsTextCoverage(DX_PERF_ROW_HEIGHT, count, texts, coverage.data(), DX_PERF_TEXT_WIDTH, height);
    GfxLockedRect locked = {};
    if (GfxFailed(texture->LockRect(0, &locked, nullptr, 0)) || !locked.pBits)
        return texture;
    for (u32 y = 0; y < height; ++y) {
        // The locked pitch may be wider than 128 pixels, so each row is addressed through it
        // rather than by running on.
        u32 *row = (u32 *)((u8 *)locked.pBits + (size_t)y * (size_t)locked.Pitch);
        const u8 *src = coverage.data() + (size_t)y * DX_PERF_TEXT_WIDTH;
        for (u32 x = 0; x < DX_PERF_TEXT_WIDTH; ++x)
            row[x] = ((u32)src[x] << 24) | 0x00FFFFFF;
    }
    texture->UnlockRect(0);
    return texture;
}

// The same from UTF-16 texts.
IGfxTexture *TextTexture16(IGfxDevice *device, u32 count, const char16_t *const texts[]) {
    // One block with a fixed slot per text. It is never resized, so the pointers kept in utf8 stay
    // valid until the texture is filled. A null text becomes an empty row.
    std::vector<char> storage((size_t)count * kMaxTextBytes);
    std::vector<const char *> utf8(count);
    for (u32 i = 0; i < count; ++i) {
        char *dest = storage.data() + (size_t)i * kMaxTextBytes;
        OsStrToAnsi(dest, texts[i] ? texts[i] : u"", (int)kMaxTextBytes);
        utf8[i] = dest;
    }
    return TextTexture(device, count, utf8.data());
}

void Release(IGfxTexture **texture) {
    if (*texture)
        (*texture)->Release();
    *texture = nullptr;
}

// The rings are created empty, one per series, and the zeroed layout size makes the first render
// lay the graph out. The names, colours and texts are copied or drawn into textures here, so the
// graph keeps no pointer to the caller's arrays.
DxPerfGraph *GraphCreate(u32 graphId, const char16_t *title, u32 seriesCount,
                         const char16_t *const *seriesNames, const u32 *seriesColors,
                         const float range[2], u32 toggleCount, const char16_t *const *toggleNames,
                         u32 toggles, IGfxDevice *device) {
    auto *g = new DxPerfGraph{};
    g->graphId = graphId;
    g->minimum = range[0];
    g->maximum = range[1];
    g->seriesCount = seriesCount;
    g->toggles = toggles;
    g->toggleCount = toggleCount;
    g->seriesColors.assign(seriesColors, seriesColors + seriesCount);
    g->namesTexture = TextTexture16(device, seriesCount, seriesNames);
    if (toggleCount)
        g->toggleTexture = TextTexture16(device, toggleCount, toggleNames);
    // The layout picks these by row number: 0 the title, 1 the legend heading, 2 the toggle
    // heading.
    const char16_t *titles[3] = {title, u"Legend", u"Toggles"};
    g->titleTexture = TextTexture16(device, 3, titles);
    g->rings.resize(seriesCount);
    return g;
}

void GraphDestroy(DxPerfGraph *g) {
    Release(&g->titleTexture);
    Release(&g->axisTexture);
    Release(&g->namesTexture);
    Release(&g->toggleTexture);
    delete g;
}

void FreeGraphs(DxPerfHud *hud) {
    for (DxPerfGraph *&g : hud->graphs) {
        if (g)
            GraphDestroy(g);
        g = nullptr;
    }
}

// Walks the slots circularly, skipping empty ones. With graphs at 2 and 5 of six slots, forward
// from 5 passes 0 and 1 and picks 2, and backwards from 2 picks 5. When every slot is empty
// current keeps its value, so users must still test the slot. The list needs at least one slot,
// which IDxPerfHudCreate provides.
void SelectNext(DxPerfHud *hud, BOOL backwards) {
    const u32 count = (u32)hud->graphs.size();
    u32 index = hud->current;
    if (!backwards) {
        do {
            index = (index + 1) % count;
            if (hud->graphs[index]) {
                hud->current = index;
                return;
            }
        } while (index != hud->current);
        return;
    }
    do {
        index = index ? index - 1 : count - 1;
    } while (!hud->graphs[index] && index != hud->current);
    hud->current = index;
}

void MakeAxisLabels(DxPerfGraph *g, IGfxDevice *device, const Rect &plot, float plotHeight) {
    // The range is fixed when the graph is created, so the label texture is made once. Only the
    // quads depend on the layout.
    if (!g->axisTexture) {
        char labels[10][16];
        const char *texts[10];
        for (unsigned j = 1; j <= 10; ++j) {
            DxPerfAxisLabel(g->minimum, g->maximum, j, labels[j - 1]);
            texts[j - 1] = labels[j - 1];
        }
        g->axisTexture = TextTexture(device, 10, texts);
    }
    g->axisQuads.clear();
    const float rowHeight = (float)DX_PERF_ROW_HEIGHT / DX_PERF_AXIS_TEX_HEIGHT;
    // Quads run from the top down while rows hold labels from low to high, hence 9 - i: the top
    // quad shows row 9, the maximum. Moving up by 8 centres the 16-pixel text on its grid line.
    for (u32 i = 0; i < 10; ++i)
        AddTextQuad(&g->axisQuads, (int)floorf(plot.r) + 1,
                    (int)floorf(plot.t + plotHeight * (float)i / 10) - 8, 9 - i, rowHeight, kWhite);
}

// Answers the toggle box, all zero without a toggle texture.
Rect LayoutToggles(DxPerfGraph *g, float left, float right, float legendBottom) {
    g->toggleQuads.clear();
    if (!g->toggleTexture)
        return {0, 0, 0, 0};
    const Rect box = {left, legendBottom + 20, right, legendBottom + 20 + 20.0f * g->toggleCount};
    AddRect(&g->lines, box, kWhite);
    // Must round as TextTexture did for the same count: three toggles make 48 pixels, a 64-high
    // texture and rows of 0.25.
    const float rowHeight = (float)DX_PERF_ROW_HEIGHT / RoundUpPow2(DX_PERF_ROW_HEIGHT * g->toggleCount);
    for (u32 i = 0; i < g->toggleCount; ++i) {
        const int yi = (int)floorf(box.t) + 2 + 20 * (int)i;
        const Rect check = {box.l + 2, (float)yi, box.l + 18, (float)yi + 16};
        AddRect(&g->lines, check, kWhite);
        // Bit i belongs to toggle i, the same numbering IDxPerfHudOnChar uses for its keys.
        const bool on = (g->toggles >> i) & 1;
        if (on)
            AddCheck(&g->lines, check, kWhite);
        AddTextQuad(&g->toggleQuads, (int)floorf(box.l) + 20, yi, i, rowHeight,
                    on ? kWhite : DX_PERF_TOGGLE_OFF_COLOR);
    }
    return box;
}

// The count is in primitives, not vertices; an empty list makes no device call.
void Draw(IGfxDevice *device, u32 type, u32 count, const void *vertices, u32 stride) {
    if (count)
        device->DrawPrimitiveUP(type, count, vertices, stride);
}

void DrawText(IGfxDevice *device, IGfxTexture *texture, const std::vector<DxPerfTexVertex> &quads) {
    device->SetTexture(0, texture);
    Draw(device, GFX_PT_TRIANGLELIST, (u32)quads.size() / 3, quads.data(),
         sizeof(DxPerfTexVertex));
}

}  // namespace

// A range whose span is a multiple of ten gets whole numbers, others two decimals: label 3 is "30"
// for 0 to 100 and "0.30" for 0 to 1. Longer text is cut to 15 characters.
void DxPerfAxisLabel(float minimum, float maximum, unsigned j, char out[16]) {
    const float span = maximum - minimum;
    const float value = minimum + ((float)j / 10) * span;
    snprintf(out, 16, fmodf(span, 10.0f) < 0.01f ? "%0.0f" : "%0.2f", (double)value);
}

// The device pointer is kept without taking a reference, so the device has to outlive the overlay.
DxPerfHud *IDxPerfHudCreate(IGfxDevice *device) {
    auto *hud = new DxPerfHud{};
    hud->device = device;
    hud->graphs.push_back(nullptr);
    hud->enabled = TRUE;
    return hud;
}

void IDxPerfHudEnable(DxPerfHud *hud, BOOL enable) {
    hud->enabled = enable;
}

void IDxPerfHudDestroy(DxPerfHud *hud) {
    if (!hud)
        return;
    FreeGraphs(hud);
    delete hud;
}

void IDxPerfHudCycle(DxPerfHud *hud, BOOL backwards) {
    SelectNext(hud, backwards);
}

// Digits switch bits 0 to 9 and lower-case a to v bits 10 to 31; w to z wrap round to bits 0 to 3.
// Other characters, capitals included, are ignored.
void IDxPerfHudOnChar(DxPerfHud *hud, char ch) {
    const u8 c = (u8)ch;
    u32 bit;
    if (c >= '0' && c <= '9')
        bit = c - '0';
    else if (c >= 'a' && c <= 'z')
        bit = (c - 'a' + 10) % 32;
    else
        return;
    DxPerfGraph *g = hud->current < hud->graphs.size() ? hud->graphs[hud->current] : nullptr;
    if (!g)
        return;
    g->toggles ^= 1u << bit;
    // Makes the next render redo the layout, which is where the check marks are drawn.
    g->togglesChanged = TRUE;
    if (auto setToggles = DdiGetCallbacks()->GrPerfGraphDdiSetToggles)
        setToggles(g->graphId, g->toggles);
}

// Overwrites one point in every series at the shared cursor, so the trace sweeps from left to
// right and starts over. values must hold seriesCount floats.
void IDxPerfGraphAddSample(DxPerfGraph *g, const float values[]) {
    if (g->rings.empty() || g->rings[0].empty())
        return;
    const u32 n = (u32)g->rings[0].size();
    // A resize can shorten the rings without moving the cursor.
    if (g->cursor >= n)
        g->cursor = 0;
    const float top = g->plot[3], bottom = g->plot[1], span = g->maximum - g->minimum;
    for (u32 s = 0; s < g->seriesCount; ++s) {
        // An empty range, or a value that is not a number, lies on the bottom edge.
        float t = span > 0 ? (values[s] - g->minimum) / span : 0.0f;
        if (!(t > 0))
            t = 0;
        else if (t > 1)
            t = 1;
        // Only y changes, as x was fixed by the layout. Screen y grows downwards: 25 in a range of
        // 0 to 100, with top 100 and bottom 300, gives t 0.25 and y 250.
        g->rings[s][g->cursor].y = top + (1 - t) * (bottom - top);
    }
    if (++g->cursor == n)
        g->cursor = 0;
}

// Derives all positions from the buffer size. At 800 x 600 the plot is 360 high, from y 120 to 480
// and x 4 to 612, with 304 points per series. The rings are reset only on a real size change, so a
// toggle switch keeps the recorded trace.
void IDxPerfGraphLayout(DxPerfGraph *g, IGfxDevice *device, u32 width, u32 height) {
    const bool resized = width != g->layoutWidth || height != g->layoutHeight;
    g->layoutWidth = width;
    g->layoutHeight = height;
    g->togglesChanged = FALSE;
    if (width < DX_PERF_MIN_WIDTH) {
        // Too narrow for a plot: no points, so samples are ignored until the buffer grows.
        for (auto &ring : g->rings)
            ring.clear();
        g->lines.clear();
        return;
    }
    const i32 w = (i32)width;
    const u32 plotHeight = 60 * height / 100;
    const float top = (float)((height - plotHeight) / 2), bottom = top + (float)plotHeight;
    const Rect plot = {4, top, (float)(w - 188), bottom};
    g->plot[0] = plot.l;
    g->plot[1] = plot.b;
    g->plot[2] = plot.r;
    g->plot[3] = plot.t;
    if (resized) {
        // One point every two pixels. DX_PERF_MIN_WIDTH must not fall below 192, or this unsigned
        // subtraction could wrap.
        const u32 n = (width - 192) / 2;
        for (u32 s = 0; s < g->seriesCount; ++s) {
            auto &ring = g->rings[s];
            ring.clear();
            // New points lie on the bottom edge until samples overwrite them.
            for (u32 k = 0; k < n; ++k)
                AddVertex(&ring, (float)(4 + 2 * k), bottom, g->seriesColors[s]);
        }
    }
    g->lines.clear();
    AddRect(&g->lines, plot, kWhite);
    // Nine inner lines split the plot into tenths, matching the axis labels.
    for (u32 i = 1; i <= 9; ++i) {
        const float y = top + (float)plotHeight * (float)i / 10;
        AddLine(&g->lines, 5, y, plot.r, y, DX_PERF_GRID_COLOR);
    }
    MakeAxisLabels(g, device, plot, (float)plotHeight);

    const float boxLeft = (float)(w - 124), boxRight = (float)(w - 4);
    const Rect legend = {boxLeft, top, boxRight, top + 16.0f * g->seriesCount};
    AddRect(&g->lines, legend, kWhite);
    g->nameQuads.clear();
    const float namesRow = (float)DX_PERF_ROW_HEIGHT / RoundUpPow2(DX_PERF_ROW_HEIGHT * g->seriesCount);
    for (u32 i = 0; i < g->seriesCount; ++i)
        AddTextQuad(&g->nameQuads, (int)floorf(boxLeft) + 2, (int)floorf(top) + 16 * (int)i, i,
                    namesRow, g->seriesColors[i]);

    // The toggle box hangs 20 pixels below the legend, leaving room for its heading, so the legend
    // has to be placed first.
    const Rect toggles = LayoutToggles(g, boxLeft, boxRight, legend.b);

    const float titleRow = (float)DX_PERF_ROW_HEIGHT / DX_PERF_TITLE_TEX_HEIGHT;
    g->titleQuads.clear();
    AddTextQuad(&g->titleQuads, (int)floorf(plot.l) + 1, (int)floorf(top) - 16, 0, titleRow, kWhite);
    AddTextQuad(&g->titleQuads, (int)floorf(boxLeft) + 1, (int)floorf(top) - 16, 1, titleRow, kWhite);
    // An all-zero box means there are no toggles, and so no heading.
    if (toggles.l || toggles.t || toggles.r || toggles.b)
        AddTextQuad(&g->titleQuads, (int)floorf(toggles.l) + 1, (int)floorf(toggles.t) - 16, 2,
                    titleRow, kWhite);
}

// Opens a scene of its own, so it must be called with none open. It changes device state directly;
// IDxPerfHudDrawFrame does the bookkeeping around it.
void IDxPerfHudRender(DxPerfHud *hud, IGfxDevice *device) {
    if (!hud->enabled)
        return;
    if (!hud->current)
        SelectNext(hud, FALSE);
    if (!hud->current || !hud->graphs[hud->current])
        return;
    DxPerfGraph *g = hud->graphs[hud->current];
    IGfxSurface *backBuffer = nullptr;
    if (GfxFailed(device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &backBuffer)) ||
        !backBuffer)
        return;
    GfxSurfaceDesc desc = {};
    const u32 described = backBuffer->GetDesc(&desc);
    // Released before the result is looked at, so the failure path gives back the reference from
    // GetBackBuffer too.
    backBuffer->Release();
    if (GfxFailed(described))
        return;
    if (desc.Width != g->layoutWidth || desc.Height != g->layoutHeight || g->togglesChanged)
        IDxPerfGraphLayout(g, device, desc.Width, desc.Height);
    if (desc.Width < DX_PERF_MIN_WIDTH)
        return;

    device->BeginScene();
    device->SetFVF(DX_PERF_COLOR_FVF);
    Draw(device, GFX_PT_LINELIST, (u32)g->lines.size() / 2, g->lines.data(),
         sizeof(DxPerfColorVertex));
    device->SetFVF(DX_PERF_COLOR_FVF);
    // A strip of n points has n - 1 segments; the size test keeps an empty ring from wrapping to a
    // huge count.
    for (const auto &ring : g->rings)
        Draw(device, GFX_PT_LINESTRIP, ring.size() > 1 ? (u32)ring.size() - 1 : 0, ring.data(),
             sizeof(DxPerfColorVertex));
    device->SetFVF(DX_PERF_TEX_FVF);
    DrawText(device, g->axisTexture, g->axisQuads);
    DrawText(device, g->titleTexture, g->titleQuads);
    DrawText(device, g->namesTexture, g->nameQuads);
    if (!g->toggleQuads.empty())
        DrawText(device, g->toggleTexture, g->toggleQuads);
    // Leaves no overlay texture bound to the device after the draw.
    device->SetTexture(0, nullptr);
    device->EndScene();
}

// A missing overlay, an invalid id or a graph without series is not an error: the sample is
// dropped and the command answers DDI_OK.
u32 IDxPerfGraphSampleCmd(DxContext *c, const void *record) {
    DxPerfHud *hud = c ? c->perfHud : nullptr;
    if (!hud)
        return DDI_OK;
    const u32 graphId = DdiGetU32(record, DDI_GRAPH_ID);
    const float *values = DdiGetAddr<const float>(record, DDI_GRAPH_VALUES);
    if (graphId == DDI_INVALID_ID)
        return DDI_OK;
    // Ids index the list directly, so it grows to the largest id seen, with empty slots between.
    if (hud->graphs.size() <= graphId)
        hud->graphs.resize((size_t)graphId + 1, nullptr);
    DxPerfGraph *g = hud->graphs[graphId];
    if (!g) {
        const DdiCallbacks *cb = DdiGetCallbacks();
        const char16_t *title = u"";
        u32 seriesCount = 0, toggleCount = 0, toggles = 0;
        const char16_t *const *seriesNames = nullptr, *const *toggleNames = nullptr;
        const u32 *colors = nullptr;
        float range[2] = {0, 0};
        if (cb->GrPerfGraphDdiGetData)
            cb->GrPerfGraphDdiGetData(graphId, &title, &seriesCount, &seriesNames, &colors, range,
                                      &toggleCount, &toggleNames, &toggles);
        // No graph is stored, so the next sample for this id asks the callback again.
        if (!seriesCount)
            return DDI_OK;
        // The toggle states are the bits of one 32-bit word.
        if (toggleCount > 32)
            toggleCount = 32;
        g = GraphCreate(graphId, title, seriesCount, seriesNames, colors, range, toggleCount,
                        toggleNames, toggles, hud->device);
        if (cb->GrIdMarkDirty)
            cb->GrIdMarkDirty(c->deviceIndex, DDI_ID_PERF_GRAPH, graphId);
        hud->graphs[graphId] = g;
    }
    if (values)
        IDxPerfGraphAddSample(g, values);
    return DDI_OK;
}

void IDxPerfGraphDestroyId(DxContext *c, u32 graphId) {
    DxPerfHud *hud = c ? c->perfHud : nullptr;
    if (!hud || graphId >= hud->graphs.size() || !hud->graphs[graphId])
        return;
    GraphDestroy(hud->graphs[graphId]);
    // The slot is emptied before choosing a successor, so SelectNext cannot settle on the
    // destroyed graph.
    hud->graphs[graphId] = nullptr;
    if (graphId == hud->current)
        SelectNext(hud, FALSE);
}

// The overlay is created by the first request to show it. Hiding only clears the flag, so its
// graphs stay and go on taking samples.
u32 IDxPerfHudCmdEnable(DxContext *c, const void *record) {
    if (!c || !c->device)
        return DDI_ERR_NO_DEVICE;
    if (c->devLost)
        return DDI_ERR_DEVICE_LOST;
    const BOOL show = DdiGetU32(record, DDI_PERF_HUD_ON) != 0;
    if (!c->perfHud) {
        if (show)
            c->perfHud = IDxPerfHudCreate(c->device);
    } else {
        IDxPerfHudEnable(c->perfHud, show);
    }
    return DDI_OK;
}

// Puts the device into a simple state, draws, then drops the draw code's record of the vertex
// declaration, because the overlay sets its vertex formats without going through it.
void IDxPerfHudDrawFrame(DxContext *c) {
    if (!c->perfHud || c->devLost || !c->perfHud->enabled)
        return;
    Dx9ShaderSetSimpleState(c);
    // The overlay's vertices are pre-transformed and its texture takes stage 0: the draw code's
    // record of both must not survive it.
    if (c->shadow.vertexShader) {
        c->device->SetVertexShader(nullptr);
        c->shadow.vertexShader = nullptr;
    }
    IDxTextureUnbindAll(c);
    IDxPerfHudRender(c->perfHud, c->device);
    IDxDrawForgetDeclaration(c);
}
