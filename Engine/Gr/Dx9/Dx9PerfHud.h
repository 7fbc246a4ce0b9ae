// The performance overlay: the back end's copy of the graphics core's performance graphs (id kind
// 6), drawn one at a time over the finished frame as screen-space lines and text quads with
// user-pointer draws. Samples go into rings of points in place; text is rendered once per graph
// into managed textures. Tab picks the graph, Alt with a letter or digit flips a toggle.
#pragma once

#include <vector>

#include "Engine/Gr/Dx9/Dx9Context.h"

constexpr u32 DX_PERF_TEXT_WIDTH = 128;
constexpr u32 DX_PERF_ROW_HEIGHT = 16;
constexpr u32 DX_PERF_TITLE_TEX_HEIGHT = 64;
constexpr u32 DX_PERF_AXIS_TEX_HEIGHT = 256;
// Below this back-buffer width a ring would have fewer than two points: nothing is drawn or kept.
constexpr u32 DX_PERF_MIN_WIDTH = 196;

constexpr u32 DX_PERF_GRID_COLOR = 0xFF7F7F7F;
constexpr u32 DX_PERF_TOGGLE_OFF_COLOR = 0xFFC0C0C0;

// Pre-transformed vertices: z 0, rhw 1.
struct DxPerfColorVertex {
    float x, y, z, rhw;
    u32 color;
};
struct DxPerfTexVertex {
    float x, y, z, rhw;
    u32 color;
    float u, v;
};
constexpr u32 DX_PERF_COLOR_FVF = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE;
constexpr u32 DX_PERF_TEX_FVF = GFX_FVF_XYZRHW | GFX_FVF_DIFFUSE | (1u << GFX_FVF_TEXCOUNT_SHIFT);

struct DxPerfGraph {
    u32 cursor;
    u32 layoutWidth, layoutHeight;
    float plot[4];  // left, bottom, right, top; y grows downward
    IGfxTexture *titleTexture;
    std::vector<DxPerfTexVertex> titleQuads;
    u32 graphId;
    IGfxTexture *axisTexture;
    std::vector<DxPerfTexVertex> axisQuads;
    IGfxTexture *namesTexture;
    std::vector<DxPerfTexVertex> nameQuads;
    float minimum, maximum;
    std::vector<u32> seriesColors;
    u32 seriesCount;
    u32 toggles;
    BOOL togglesChanged;
    u32 toggleCount;
    IGfxTexture *toggleTexture;
    std::vector<DxPerfTexVertex> toggleQuads;
    std::vector<std::vector<DxPerfColorVertex>> rings;  // one per series, all of one length
    std::vector<DxPerfColorVertex> lines;                // pairs: a line list
};

struct DxPerfHud {
    u32 current;  // index into graphs; 0 = none
    IGfxDevice *device;
    std::vector<DxPerfGraph *> graphs;  // by graph id; entry 0 is always NULL
    BOOL enabled;
};

DxPerfHud *IDxPerfHudCreate(IGfxDevice *device);
void IDxPerfHudEnable(DxPerfHud *hud, BOOL enable);
void IDxPerfHudDestroy(DxPerfHud *hud);
// Draws the current graph over the back buffer; the caller sets the simple state first.
void IDxPerfHudRender(DxPerfHud *hud, IGfxDevice *device);
// Tab (backwards with Shift) and a system character of the game window.
void IDxPerfHudCycle(DxPerfHud *hud, BOOL backwards);
void IDxPerfHudOnChar(DxPerfHud *hud, char ch);

// Commands 30 (graph sample; always 0) and 28 with kind 6.
u32 IDxPerfGraphSampleCmd(DxContext *context, const void *record);
void IDxPerfGraphDestroyId(DxContext *context, u32 graphId);
// Command 14: device needed, 2 while lost; creates the overlay on the first show.
u32 IDxPerfHudCmdEnable(DxContext *context, const void *record);
// Present and capture: the overlay over the frame, unless there is none or the device is lost.
void IDxPerfHudDrawFrame(DxContext *context);

// Lays the graph out for a back buffer of width x height (done by the draw when the size or the
// toggles changed).
void IDxPerfGraphLayout(DxPerfGraph *graph, IGfxDevice *device, u32 width, u32 height);
void IDxPerfGraphAddSample(DxPerfGraph *graph, const float values[]);
// The text of value label j (1 to 10) of a range.
void DxPerfAxisLabel(float minimum, float maximum, unsigned j, char out[16]);
