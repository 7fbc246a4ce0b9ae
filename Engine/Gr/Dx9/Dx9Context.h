// The back end's state per graphics-core device index.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Platform/Gfx/GfxApi.h"

// Objects of the back end's later parts; the context only holds them.
struct DxBufferAllocator;
struct DxBufferAlloc;
struct DxDeclCache;
struct DxPerfHud;
struct DxShader;
struct DxShaderCache;
struct DxTexture;

constexpr unsigned DX_LIGHT_SLOTS = 32;
constexpr unsigned DX_VS_CONSTANT_SHADOW = 53;
constexpr unsigned DX_PS_CONSTANT_SHADOW = 8;

// A light slot as command 29 fills it.
struct DxLight {
    u32 type;  // GR_LIGHT_DIRECTIONAL (0) or GR_LIGHT_OMNI (1)
    float vector[3];  // direction, or position of an omni light
    float diffuse[4];  // red, green, blue, 0
    float ambient[4];
    float farScale;  // 32 / far distance
    float far;       // far distance, at most 1e19
};

constexpr unsigned DX_MAX_BATCH_LIGHTS = 8;  // of each kind per draw
constexpr unsigned DX_DRAW_BUILTIN_CONSTANTS = 54;

// The stream source and indices last set (the buffer module compares against them).
struct DxSelectedBuffers {
    IGfxIndexBuffer *indices;
    IGfxVertexBuffer *stream;
    u32 stride;
    u32 fvf;
};

// What the draw code last set on the device, so that unchanged states are not sent again
// (Dx9Draw.h). Sub-command pointers point into the batch being executed.
struct DxSelectedState {
    float cameraPosition[4];
    const u8 *textures;  // texture-set record last bound
    u32 colorWrite;
    u32 textureFactor;
    u32 depthBias;  // float bits
    u32 zFunc;
    u32 zWrite;
    u32 zEnable;
    u32 viewId;  // view whose matrices are loaded
    // The program they were loaded into: its registers hold them, another program's need them again.
    const IGfxVertexShader *viewShader;
    u32 ambientColor;  // last AMBIENT
    DxSelectedBuffers buffers;
    const u8 *item;  // draw record being drawn
    float ambient[4];  // summed ambient of the item's lights
    u32 dirCount;
    i32 dirLights[DX_MAX_BATCH_LIGHTS];
    u32 omniCount;
    i32 omniLights[DX_MAX_BATCH_LIGHTS];
    u32 drawFlags;  // effective draw flags last applied
    float projection[16], view[16], viewProj[16];
    u32 texturePass;  // pass for which textures were bound
    const u8 *shader;  // material record of the pass being drawn
    u32 samplerCount, texCoordCount;
    u32 registers[DX_DRAW_BUILTIN_CONSTANTS];  // per built-in constant: register handle or -1
};

struct DxGeosetIndexCache {
    DxBufferAlloc *alloc;
    u32 indexCount;
};
struct DxGeosetVertexCache {
    DxBufferAlloc *alloc;
    u32 fvf;
    BOOL softwareTransformed;
};
struct DxPlane {
    float v[4];
};

constexpr unsigned DX_SHADOW_STAGES = 7;
constexpr unsigned DX_TEXTURE_SAMPLERS = 7;

// What the device holds of the states shaders set, so that a pass costs one call per state that
// really changes. A clear mask bit means the state sits at its default.
struct DxStateShadow {
    u32 renderMask[2];
    u32 renderValue[64];
    u32 samplerMask[DX_SHADOW_STAGES];
    u32 samplerValue[DX_SHADOW_STAGES][32];
    u32 stageMask[DX_SHADOW_STAGES];
    u32 stageValue[DX_SHADOW_STAGES][32];
    IGfxPixelShader *pixelShader;
    IGfxVertexShader *vertexShader;
    u32 vertexFormat;
};

// Allocated zero-filled (value-initialised) by the create command; DdiContextInit sets up the
// arrays.
struct DxContext {
    u32 clipPlanes;
    u32 deviceIndex;
    BOOL depthDisabled;
    DxAdapterDesc adapterInfo;
    IGfxDevice *device;
    BOOL devLost;
    BOOL drawInBatch;
    BOOL driverError;
    u32 frameCounter;
    u32 videoMemoryTotal;
    u32 frameResourceBytes;

    float fogColor[4];  // r, g, b in 0..1, then 1
    u32 fogArgb;
    BOOL fogOn;
    float hazeVector[4];
    BOOL hazeOn;
    float fogVector[4];

    BOOL inScene;
    DxLight lights[DX_LIGHT_SLOTS];
    u32 skinningMatrixLimit;
    u32 multisampleQuality;
    u32 multisampleType;
    DxPerfHud *perfHud;
    float pixelConstants[DX_PS_CONSTANT_SHADOW][4];
    u32 shaderQuality;
    BOOL softwareVertexProcessing;
    BOOL stencilPresent;
    BOOL filterOption;
    float vertexConstants[DX_VS_CONSTANT_SHADOW][4];
    DxSelectedState selected;

    DxBufferAllocator *bufferAllocator;
    TArray<DxGeosetIndexCache> geosetIndexCache;
    TArray<DxGeosetVertexCache> geosetVertexCache;
    IGfxSurface *backBuffer;
    GfxSurfaceDesc backBufferDesc;
    TArray<DxPlane> storedClipPlanes;
    u32 clipFrustumId;
    void *cursorIcon;
    i32 cursorHotSpot[2];
    u32 cursorTextureId;
    IGfxSurface *depthSurface;
    IGfxSurface *largeDepthSurface;
    u32 largeDepthSize[2];
    u32 depthFormat;
    u32 desktopMode[4];  // width, height, refresh rate, format
    i32 workArea[4];
    u32 deviceMode[4];
    u64 lastPresentTime;  // 100-nanosecond units
    u32 minFrameTime;     // milliseconds, 0 = no limit
    u32 devMode;          // GR_MODE_*
    i32 clientRect[4];
    i32 windowFrame[4];
    IGfxSurface *captureSurface;
    u32 captureSize[3];  // width, height, format
    u32 devRenderTarget;
    float viewport[4];  // x0, y0, x1, y1 as fractions
    void *monitor;
    void *devWindow;
    u32 pendingSettings;

    DxDeclCache *declCache;  // Dx9Fvf.h
    TArray<DxShader *> shaders;  // by material id (Dx9Shader.h)
    DxShader *shaderHead;        // every live shader object, oldest first
    DxShader *shaderTail;
    DxShaderCache *shaderCache;
    DxStateShadow shadow;
    TArray<DxTexture *> textures;  // by texture id (Dx9Tex.h)
    DxTexture *texHead;            // every texture object, oldest use first
    DxTexture *texTail;
    u32 texSupportedFormats;        // bit per GR format: a texture may have it
    u32 texSupportedRenderTargets;  // bit per GR format: a render-target texture may have it
    u32 texDetailSkip;              // levels dropped from every texture
    u32 texReducedCount;            // textures whose lodLevel is above the skip
    u32 texLastReduceFrame;
    u32 texFrameBytes;  // distinct textures used in this frame
    u32 texSamplerCount;
    u32 texSamplerIds[DX_TEXTURE_SAMPLERS];
    u32 timeLastMs;    // grTime: the millisecond clock when last read
    u32 timeMs;        // grTime in milliseconds, below 8 hours
    BOOL timeStarted;

    void *devSdlWindow;    // the game window as SDL knows it (devWindow is its input-layer handle)
    BOOL videoStarted;     // the create command started SDL video for this context
};

// Sets the growth steps of the context's arrays.
void DdiContextInit(DxContext *context);
enum : u32 { DDI_CONTEXT_DELETE = 1 };
// Frees the context's arrays, and the record itself with DDI_CONTEXT_DELETE.
void DdiContextDestroy(DxContext *context, u32 flags);
