// The programmable half of the GL device: vertex input (formats and declarations as vertex-array
// attribute formats), vertex and pixel programs, user clip planes, the fragment shader of the texture-stage states, render
// and sampler states as GL state, the constants in a uniform buffer, and the draws.
#pragma once

#include <memory>

#include "Platform/Gfx/GfxApi.h"
#include "Platform/Gfx/Gl/GlFuncs.h"

class CGlPipeline;

// One per device; every call needs the device's context current.
class CGlDraw {
public:
    CGlDraw();
    ~CGlDraw();
    bool Init(GlFuncs *gl);
    // Frees the GL objects (the context is current) and the references held.
    void Free();

    // Puts GL's fixed state back to what clears, copies and presentation expect; the next draw
    // applies the device's states again.
    void Neutral();
    // States back to the device's defaults and nothing bound, as after a reset.
    void Reset();
    void SetViewport(const GfxViewport &viewport);
    void SetDepthFormat(u32 format);

    u32 SetRenderState(u32 state, u32 value);
    u32 SetSamplerState(u32 sampler, u32 type, u32 value);
    u32 SetTextureStageState(u32 stage, u32 type, u32 value);
    // Notes the texture bound to a stage (bound to its unit by the caller).
    void NoteTexture(u32 stage, IGfxBaseTexture *texture, u32 kind);
    u32 SetTransform(u32 state, const float matrix[16]);
    u32 SetScissorRect(const GfxRect &rect);

    u32 SetFVF(u32 fvf);
    u32 CreateVertexDeclaration(IGfxDevice *device, const GfxVertexElement *elements,
                                IGfxVertexDeclaration **decl);
    u32 SetVertexDeclaration(IGfxVertexDeclaration *decl);
    u32 SetStreamSource(u32 stream, IGfxVertexBuffer *buffer, u32 offset, u32 stride);
    u32 SetIndices(IGfxIndexBuffer *buffer);
    u32 CreateVertexShader(IGfxDevice *device, const u32 *tokens, u32 tokenCount,
                           IGfxVertexShader **shader);
    u32 SetVertexShader(IGfxVertexShader *shader);
    u32 SetVertexShaderConstantF(u32 start, const float *data, u32 count4);
    u32 CreatePixelShader(const u32 *tokens, u32 tokenCount, IGfxPixelShader **shader);
    u32 SetPixelShader(IGfxPixelShader *shader);
    u32 SetPixelShaderConstantF(u32 start, const float *data, u32 count4);
    u32 SetClipPlane(u32 index, const float plane[4]);

    u32 DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount);
    u32 DrawIndexedPrimitive(u32 type, int baseVertex, u32 minIndex, u32 vertexCount,
                             u32 startIndex, u32 primitiveCount);
    u32 DrawPrimitiveUP(u32 type, u32 primitiveCount, const void *vertices, u32 stride);

    // How many programs have been linked (each link is slow: the cache keeps them).
    u32 LinkCount() const;

private:
    std::unique_ptr<CGlPipeline> m_p;
};
