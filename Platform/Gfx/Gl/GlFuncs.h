// The OpenGL entry points the device uses, looked up at run time through SDL so that nothing
// links the GL library: a machine without OpenGL still starts and reports it.
#pragma once

#include <GL/glcorearb.h>

// The list is written once and expanded twice: into the members of GlFuncs and into the lookups of
// GlFuncsLoad(). Adding a line here is enough for both. X(PFNGLCLEARPROC, Clear) becomes the
// member `PFNGLCLEARPROC Clear;` and a lookup of "glClear", so names go in without their gl
// prefix. The loader casts each address to the given type, so a type that does not fit its name
// still compiles. Every entry is required: one that a context lacks makes the whole load fail.
// Avoid // comments inside the list, because the joined lines would swallow the entries after
// them.
#define VY_GL_FUNCS(X)                                                              \
    X(PFNGLGETSTRINGPROC, GetString)                                                \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                            \
    X(PFNGLGETERRORPROC, GetError)                                                  \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                            \
    X(PFNGLENABLEPROC, Enable)                                                      \
    X(PFNGLDISABLEPROC, Disable)                                                    \
    X(PFNGLVIEWPORTPROC, Viewport)                                                  \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                              \
    X(PFNGLSCISSORPROC, Scissor)                                                    \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                            \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                              \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                              \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                          \
    X(PFNGLCLEARPROC, Clear)                                                        \
    X(PFNGLFINISHPROC, Finish)                                                      \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                            \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                              \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                              \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                              \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                            \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                      \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                            \
    X(PFNGLTEXSTORAGE2DPROC, TexStorage2D)                                          \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                        \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                  \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                            \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                  \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)      \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                    \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                              \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                    \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                          \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                    \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                      \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                    \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                        \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                        \
    X(PFNGLCREATESHADERPROC, CreateShader)                                          \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                          \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                        \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                            \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                  \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                          \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                        \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                          \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                            \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                          \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                        \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                              \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                    \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                              \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                    \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                              \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D)                    \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                        \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                        \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                                    \
    X(PFNGLMAPNAMEDBUFFERRANGEPROC, MapNamedBufferRange)                            \
    X(PFNGLUNMAPNAMEDBUFFERPROC, UnmapNamedBuffer)                                  \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                              \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                              \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)                    \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)                  \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)                    \
    X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, DisableVertexArrayAttrib)                  \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)                    \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)                  \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                      \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                      \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                      \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                            \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                              \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                        \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                              \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                \
    X(PFNGLCULLFACEPROC, CullFace)                                                  \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                            \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                        \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                            \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                                \
    X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate)

// A plain table of function pointers, called as `funcs.Clear(mask)`. The members have no
// initialisers, so a local GlFuncs holds indeterminate pointers until it is loaded or written as
// `GlFuncs f = {}`. Use it only after GlFuncsLoad() has returned true. After a failure it is
// partly filled: if ClipControl were the missing one, GetString, GetIntegerv and GetError would be
// set, ClipControl would be null, and Enable and everything after it would be untouched. The
// pointers come from the context that was current during the load, so a new context calls for a
// new load.
struct GlFuncs {
// Turns one list entry into one member declaration. The semicolon belongs here because the list
// puts no separator between its entries. The member keeps the short name, so it does not collide
// with a gl-prefixed function declared by a GL header. The macro is undefined straight after use,
// which leaves VY_GL_FUNCS as the only macro this header adds for its includers.
#define VY_GL_MEMBER(type, name) type name;
    // The macro is passed by name, without parentheses, so it is not expanded until the list has
    // put it in place of X. The result begins `PFNGLGETSTRINGPROC GetString; PFNGLGETINTEGERVPROC
    // GetIntegerv;`. Members follow the order of the list and the loader walks the same order, so
    // the name it logs is the first absent one in the list, not necessarily the only one.
    VY_GL_FUNCS(VY_GL_MEMBER)
#undef VY_GL_MEMBER
};

// Fills funcs from the current context; false (with the missing name logged) when an entry point
// is absent.
bool GlFuncsLoad(GlFuncs *funcs);
