// Our graphics device layer: a factory that lists adapters and creates devices, and devices of
// reference-counted resources. Method names and every number (states, values, formats, vertex
// format bits, declaration types, results) are those the back end already speaks, so content that
// carries raw state numbers passes through unchanged.
//
// Forms, chosen by GfxCreateFactory from the environment variable VY_GFX:
//   unset or empty  the default form "gl" (the OpenGL device, when registered); where it cannot
//                   start here (no display, SDL's dummy video driver, no OpenGL 4.5 adapter) the
//                   null device, with one log line saying why
//   "null"   the recording null device (GfxNull.h): every call is one text line
//   "none"   no factory at all (the back end then runs as if no device layer were installed)
//   other    a form registered with GfxRegisterForm (the OpenGL device registers "gl"); a named
//            form never falls back: one that cannot start here is the caller's error
#pragma once

#include "Base/Os/OsTypes.h"

// ---------------------------------------------------------------------------------------------
// Results. Failures have the top bit set.
enum GfxResult : u32 {
    // Zero is the success code of this list. The enum is unscoped, so its values pass straight
    // into the u32 results that the interfaces below return.
    GFX_OK                      = 0,
    GFX_ERR_NOTAVAILABLE        = 0x8876086A,
    // A lost device differs from DEVICENOTRESET: the first has to be waited out, while the second
    // says that Reset can now be tried.
    GFX_ERR_DEVICELOST          = 0x88760868,
    GFX_ERR_DEVICENOTRESET      = 0x88760869,
    GFX_ERR_DRIVERINTERNALERROR = 0x88760827,
    GFX_ERR_OUTOFVIDEOMEMORY    = 0x8876017C,
    GFX_ERR_INVALIDCALL         = 0x8876086C,
    GFX_E_OUTOFMEMORY           = 0x8007000E,
};
// The cast turns the top bit into the sign: 0x8876086C becomes negative and counts as a failure,
// while 0 and any value up to 0x7FFFFFFF do not. Apply it to result codes only, since some methods
// below answer plain amounts in the same u32 type.
inline bool GfxFailed(u32 result) {
    return (i32)result < 0;
}

// ---------------------------------------------------------------------------------------------
// Render states and their values.
enum GfxRenderState : u32 {
    // The numbering has gaps, for example from 9 to 14, so a loop over the range meets numbers
    // that have no name here.
    GFX_RS_ZENABLE = 7, GFX_RS_FILLMODE = 8, GFX_RS_SHADEMODE = 9, GFX_RS_ZWRITEENABLE = 14,
    GFX_RS_ALPHATESTENABLE = 15, GFX_RS_LASTPIXEL = 16, GFX_RS_SRCBLEND = 19,
    GFX_RS_DESTBLEND = 20, GFX_RS_CULLMODE = 22, GFX_RS_ZFUNC = 23, GFX_RS_ALPHAREF = 24,
    GFX_RS_ALPHAFUNC = 25, GFX_RS_DITHERENABLE = 26, GFX_RS_ALPHABLENDENABLE = 27,
    GFX_RS_FOGENABLE = 28, GFX_RS_SPECULARENABLE = 29, GFX_RS_FOGCOLOR = 34,
    GFX_RS_FOGTABLEMODE = 35, GFX_RS_FOGSTART = 36, GFX_RS_FOGEND = 37, GFX_RS_FOGDENSITY = 38,
    GFX_RS_RANGEFOGENABLE = 48, GFX_RS_STENCILENABLE = 52, GFX_RS_STENCILFAIL = 53,
    GFX_RS_STENCILZFAIL = 54, GFX_RS_STENCILPASS = 55, GFX_RS_STENCILFUNC = 56,
    GFX_RS_STENCILREF = 57, GFX_RS_STENCILMASK = 58, GFX_RS_STENCILWRITEMASK = 59,
    // From here the numbers jump from 60 to 128 and then to 136.
    GFX_RS_TEXTUREFACTOR = 60, GFX_RS_WRAP0 = 128, GFX_RS_CLIPPING = 136, GFX_RS_LIGHTING = 137,
    GFX_RS_AMBIENT = 139, GFX_RS_FOGVERTEXMODE = 140, GFX_RS_COLORVERTEX = 141,
    GFX_RS_LOCALVIEWER = 142, GFX_RS_NORMALIZENORMALS = 143, GFX_RS_DIFFUSEMATERIALSOURCE = 145,
    GFX_RS_SPECULARMATERIALSOURCE = 146, GFX_RS_AMBIENTMATERIALSOURCE = 147,
    GFX_RS_EMISSIVEMATERIALSOURCE = 148, GFX_RS_VERTEXBLEND = 151, GFX_RS_CLIPPLANEENABLE = 152,
    GFX_RS_POINTSIZE = 154, GFX_RS_MULTISAMPLEANTIALIAS = 161, GFX_RS_MULTISAMPLEMASK = 162,
    GFX_RS_INDEXEDVERTEXBLENDENABLE = 167, GFX_RS_COLORWRITEENABLE = 168, GFX_RS_BLENDOP = 171,
    GFX_RS_SCISSORTESTENABLE = 174, GFX_RS_SLOPESCALEDEPTHBIAS = 175,
    // The CCW states hold a second set of stencil operations and a second comparison for two-sided
    // stencil; the reference and the masks have no second copy in this list.
    GFX_RS_TWOSIDEDSTENCILMODE = 185, GFX_RS_CCW_STENCILFAIL = 186, GFX_RS_CCW_STENCILZFAIL = 187,
    GFX_RS_CCW_STENCILPASS = 188, GFX_RS_CCW_STENCILFUNC = 189, GFX_RS_BLENDFACTOR = 193,
    // The three ALPHA states that follow give the alpha channel its own factors and operation,
    // apart from SRCBLEND, DESTBLEND and BLENDOP.
    GFX_RS_SRGBWRITEENABLE = 194, GFX_RS_DEPTHBIAS = 195, GFX_RS_SEPARATEALPHABLENDENABLE = 206,
    GFX_RS_SRCBLENDALPHA = 207, GFX_RS_DESTBLENDALPHA = 208, GFX_RS_BLENDOPALPHA = 209,
    // One past the highest state, 209, and not the number of states. An array of this size can be
    // indexed by the raw state number, with the slots in the gaps unused.
    GFX_RS_COUNT = 210,
};
enum : u32 {
    // Factors start at 1, so a zeroed variable does not mean GFX_BLEND_ZERO. The numbers 12 and 13
    // are not named.
    GFX_BLEND_ZERO = 1, GFX_BLEND_ONE = 2, GFX_BLEND_SRCCOLOR = 3, GFX_BLEND_INVSRCCOLOR = 4,
    GFX_BLEND_SRCALPHA = 5, GFX_BLEND_INVSRCALPHA = 6, GFX_BLEND_DESTALPHA = 7,
    GFX_BLEND_INVDESTALPHA = 8, GFX_BLEND_DESTCOLOR = 9, GFX_BLEND_INVDESTCOLOR = 10,
    GFX_BLEND_SRCALPHASAT = 11, GFX_BLEND_BLENDFACTOR = 14, GFX_BLEND_INVBLENDFACTOR = 15,
};
enum : u32 {
    GFX_BLENDOP_ADD = 1, GFX_BLENDOP_SUBTRACT = 2, GFX_BLENDOP_REVSUBTRACT = 3,
    GFX_BLENDOP_MIN = 4, GFX_BLENDOP_MAX = 5,
};
enum : u32 {
    // Less one, a value is a three-bit mask of the outcomes that pass: 1 for less, 2 for equal, 4
    // for greater. NOTEQUAL is 6, and 6 - 1 = 5 = 4 + 1, so greater or less passes; ALWAYS is 8,
    // and 8 - 1 = 7 holds the three of them.
    GFX_CMP_NEVER = 1, GFX_CMP_LESS = 2, GFX_CMP_EQUAL = 3, GFX_CMP_LESSEQUAL = 4,
    GFX_CMP_GREATER = 5, GFX_CMP_NOTEQUAL = 6, GFX_CMP_GREATEREQUAL = 7, GFX_CMP_ALWAYS = 8,
};
// No culling is 1 and not 0, so a zeroed field names no cull mode.
enum : u32 { GFX_CULL_NONE = 1, GFX_CULL_CW = 2, GFX_CULL_CCW = 3 };
enum : u32 {
    GFX_STENCILOP_KEEP = 1, GFX_STENCILOP_ZERO = 2, GFX_STENCILOP_REPLACE = 3,
    // The SAT forms stop at the ends of the stencil range, while INCR and DECR wrap round: in an
    // 8-bit buffer 255 stays 255 with INCRSAT and becomes 0 with INCR.
    GFX_STENCILOP_INCRSAT = 4, GFX_STENCILOP_DECRSAT = 5, GFX_STENCILOP_INVERT = 6,
    GFX_STENCILOP_INCR = 7, GFX_STENCILOP_DECR = 8,
};
enum : u32 { GFX_FILL_POINT = 1, GFX_FILL_WIREFRAME = 2, GFX_FILL_SOLID = 3 };
// Unlike the fill and cull modes, this list starts at 0, so a zeroed value does mean no fog.
enum : u32 { GFX_FOG_NONE = 0, GFX_FOG_EXP = 1, GFX_FOG_EXP2 = 2, GFX_FOG_LINEAR = 3 };

// Texture stage states, operations and arguments.
enum GfxTextureStageState : u32 {
    // A stage's colour and alpha are set up apart, each with its own operation and arguments.
    GFX_TSS_COLOROP = 1, GFX_TSS_COLORARG1 = 2, GFX_TSS_COLORARG2 = 3, GFX_TSS_ALPHAOP = 4,
    GFX_TSS_ALPHAARG1 = 5, GFX_TSS_ALPHAARG2 = 6, GFX_TSS_BUMPENVMAT00 = 7,
    GFX_TSS_BUMPENVMAT01 = 8, GFX_TSS_BUMPENVMAT10 = 9, GFX_TSS_BUMPENVMAT11 = 10,
    GFX_TSS_TEXCOORDINDEX = 11, GFX_TSS_BUMPENVLSCALE = 22, GFX_TSS_BUMPENVLOFFSET = 23,
    // ARG0 is the third argument, used by the three-input operations MULTIPLYADD and LERP; its
    // number lies far from those of ARG1 and ARG2.
    GFX_TSS_TEXTURETRANSFORMFLAGS = 24, GFX_TSS_COLORARG0 = 26, GFX_TSS_ALPHAARG0 = 27,
    // The count is the highest state, 32, plus one, so it sizes an array indexed by raw number; 12
    // to 21 are among its unnamed slots.
    GFX_TSS_RESULTARG = 28, GFX_TSS_CONSTANT = 32, GFX_TSS_COUNT = 33,
};
enum : u32 {
    // DISABLE is 1, so zero is not a way to switch a stage off.
    GFX_TOP_DISABLE = 1, GFX_TOP_SELECTARG1 = 2, GFX_TOP_SELECTARG2 = 3, GFX_TOP_MODULATE = 4,
    // The 2X and 4X forms scale the product after multiplying: 0.5 times 0.5 gives 0.25, 0.5 and
    // 1.0 for the three MODULATE operations.
    GFX_TOP_MODULATE2X = 5, GFX_TOP_MODULATE4X = 6, GFX_TOP_ADD = 7, GFX_TOP_ADDSIGNED = 8,
    GFX_TOP_ADDSIGNED2X = 9, GFX_TOP_SUBTRACT = 10, GFX_TOP_ADDSMOOTH = 11,
    GFX_TOP_BLENDDIFFUSEALPHA = 12, GFX_TOP_BLENDTEXTUREALPHA = 13,
    GFX_TOP_BLENDFACTORALPHA = 14, GFX_TOP_BLENDTEXTUREALPHAPM = 15,
    GFX_TOP_BLENDCURRENTALPHA = 16, GFX_TOP_PREMODULATE = 17,
    GFX_TOP_MODULATEALPHA_ADDCOLOR = 18, GFX_TOP_MODULATECOLOR_ADDALPHA = 19,
    GFX_TOP_MODULATEINVALPHA_ADDCOLOR = 20, GFX_TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    GFX_TOP_BUMPENVMAP = 22, GFX_TOP_BUMPENVMAPLUMINANCE = 23, GFX_TOP_DOTPRODUCT3 = 24,
    GFX_TOP_MULTIPLYADD = 25, GFX_TOP_LERP = 26,
};
// The low four bits pick one source, and the two higher bits modify what is read from it. 0x12 is
// the complement of the texture value; masking it with SELECTMASK gives back 2, GFX_TA_TEXTURE.
// Compare the masked value, since a modifier would make a plain comparison miss.
enum : u32 {
    GFX_TA_DIFFUSE = 0, GFX_TA_CURRENT = 1, GFX_TA_TEXTURE = 2, GFX_TA_TFACTOR = 3,
    GFX_TA_SPECULAR = 4, GFX_TA_TEMP = 5, GFX_TA_CONSTANT = 6, GFX_TA_SELECTMASK = 0xF,
    GFX_TA_COMPLEMENT = 0x10, GFX_TA_ALPHAREPLICATE = 0x20,
};
// PROJECTED is a flag added to a count: 256 | 3 = 259 asks for three coordinates with the
// projective divide. Take the flag off before reading the count.
enum : u32 {
    GFX_TTFF_DISABLE = 0, GFX_TTFF_COUNT1 = 1, GFX_TTFF_COUNT2 = 2, GFX_TTFF_COUNT3 = 3,
    GFX_TTFF_COUNT4 = 4, GFX_TTFF_PROJECTED = 256,
};
// The generation mode lies in the upper 16 bits, which leaves the low 16 for the index of a
// coordinate set: 0x20001 is the camera-space position with index 1. The modes are numbers, not
// flags. 0x30000 has the bits of both 0x10000 and 0x20000, so compare the whole upper half instead
// of testing single bits.
enum : u32 {
    GFX_TSS_TCI_PASSTHRU = 0, GFX_TSS_TCI_CAMERASPACENORMAL = 0x10000,
    GFX_TSS_TCI_CAMERASPACEPOSITION = 0x20000, GFX_TSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
    GFX_TSS_TCI_SPHEREMAP = 0x40000,
};

// Sampler states and values.
enum GfxSamplerState : u32 {
    GFX_SAMP_ADDRESSU = 1, GFX_SAMP_ADDRESSV = 2, GFX_SAMP_ADDRESSW = 3,
    GFX_SAMP_BORDERCOLOR = 4, GFX_SAMP_MAGFILTER = 5, GFX_SAMP_MINFILTER = 6,
    GFX_SAMP_MIPFILTER = 7, GFX_SAMP_MIPMAPLODBIAS = 8, GFX_SAMP_MAXMIPLEVEL = 9,
    // COUNT is 14 although the highest state named here is 11, so an array of this size has spare
    // slots at 12 and 13 as well as at 0.
    GFX_SAMP_MAXANISOTROPY = 10, GFX_SAMP_SRGBTEXTURE = 11, GFX_SAMP_COUNT = 14,
};
enum : u32 {
    // Addressing modes start at 1; a zeroed sampler array has to be filled with real values before
    // it describes a valid state.
    GFX_TADDRESS_WRAP = 1, GFX_TADDRESS_MIRROR = 2, GFX_TADDRESS_CLAMP = 3,
    GFX_TADDRESS_BORDER = 4, GFX_TADDRESS_MIRRORONCE = 5,
};
enum : u32 {
    // Here 0 is a real value. For MIPFILTER, NONE means that the lower mip levels are not sampled.
    GFX_TEXF_NONE = 0, GFX_TEXF_POINT = 1, GFX_TEXF_LINEAR = 2, GFX_TEXF_ANISOTROPIC = 3,
};

// Transforms.
enum : u32 {
    // The named values are far apart: the first texture matrix is 16 and the world matrix 256, so
    // a table indexed by these numbers needs more than 256 entries.
    GFX_TS_VIEW = 2, GFX_TS_PROJECTION = 3, GFX_TS_TEXTURE0 = 16, GFX_TS_WORLD = 256,
};

// ---------------------------------------------------------------------------------------------
// Formats.
enum GfxFormat : u32 {
    // Names list the channels from the highest bits to the lowest. A8R8G8B8 therefore lies in
    // little-endian memory as the bytes B, G, R, A, and A8B8G8R8 as R, G, B, A. An X channel takes
    // up room but carries no meaning.
    GFX_FMT_UNKNOWN = 0, GFX_FMT_R8G8B8 = 20, GFX_FMT_A8R8G8B8 = 21, GFX_FMT_X8R8G8B8 = 22,
    GFX_FMT_R5G6B5 = 23, GFX_FMT_X1R5G5B5 = 24, GFX_FMT_A1R5G5B5 = 25, GFX_FMT_A4R4G4B4 = 26,
    GFX_FMT_R3G3B2 = 27, GFX_FMT_A8 = 28, GFX_FMT_A8R3G3B2 = 29, GFX_FMT_X4R4G4B4 = 30,
    GFX_FMT_A2B10G10R10 = 31, GFX_FMT_A8B8G8R8 = 32, GFX_FMT_X8B8G8R8 = 33,
    GFX_FMT_G16R16 = 34, GFX_FMT_A2R10G10B10 = 35, GFX_FMT_A16B16G16R16 = 36,
    GFX_FMT_A8P8 = 40, GFX_FMT_P8 = 41, GFX_FMT_L8 = 50, GFX_FMT_A8L8 = 51, GFX_FMT_A4L4 = 52,
    GFX_FMT_V8U8 = 60, GFX_FMT_L6V5U5 = 61, GFX_FMT_X8L8V8U8 = 62, GFX_FMT_Q8W8V8U8 = 63,
    // The depth formats begin here, mixed in number with L16; the S part of a name gives the
    // stencil bits, so D24S8 has 8 and D24X8 none.
    GFX_FMT_V16U16 = 64, GFX_FMT_D16_LOCKABLE = 70, GFX_FMT_D32 = 71, GFX_FMT_D15S1 = 73,
    GFX_FMT_D24S8 = 75, GFX_FMT_D24X8 = 77, GFX_FMT_D24X4S4 = 79, GFX_FMT_D16 = 80,
    GFX_FMT_L16 = 81, GFX_FMT_D32F_LOCKABLE = 82, GFX_FMT_D24FS8 = 83,
    // These three describe the contents of buffers, not of surfaces. INDEX16 means two bytes an
    // index and INDEX32 four.
    GFX_FMT_VERTEXDATA = 100, GFX_FMT_INDEX16 = 101, GFX_FMT_INDEX32 = 102,
    GFX_FMT_R16F = 111, GFX_FMT_G16R16F = 112, GFX_FMT_A16B16G16R16F = 113,
    GFX_FMT_R32F = 114, GFX_FMT_G32R32F = 115, GFX_FMT_A32B32G32R32F = 116,
    // The compressed formats are four-character codes: 0x31545844 is the bytes 44 58 54 31 in
    // little-endian memory, which spell "DXT1". They are far too large to index a table, so code
    // that looks formats up by number has to treat them apart.
    GFX_FMT_DXT1 = 0x31545844, GFX_FMT_DXT2 = 0x32545844, GFX_FMT_DXT3 = 0x33545844,
    GFX_FMT_DXT4 = 0x34545844, GFX_FMT_DXT5 = 0x35545844,
};

// Vertex format bits.
enum : u32 {
    // The position kind is a code within the mask, not a set of flags. XYZB1, 0x6, contains the
    // bits of both XYZ and XYZRHW, so mask first and then compare for equality. 0x4000 belongs to
    // the mask because XYZW is 0x4002.
    GFX_FVF_POSITION_MASK = 0x400E, GFX_FVF_XYZ = 0x2, GFX_FVF_XYZRHW = 0x4,
    GFX_FVF_XYZB1 = 0x6, GFX_FVF_XYZB2 = 0x8, GFX_FVF_XYZB3 = 0xA, GFX_FVF_XYZB4 = 0xC,
    GFX_FVF_XYZB5 = 0xE, GFX_FVF_XYZW = 0x4002, GFX_FVF_NORMAL = 0x10, GFX_FVF_PSIZE = 0x20,
    // The number of texture coordinate sets is a four-bit field: in 0x212, which is XYZ, NORMAL
    // and two sets, (0x212 & 0xF00) >> 8 gives 2.
    GFX_FVF_DIFFUSE = 0x40, GFX_FVF_SPECULAR = 0x80, GFX_FVF_TEXCOUNT_MASK = 0xF00,
    // The LASTBETA bits say that the last blend value of an XYZB format holds packed matrix
    // indices and not a weight.
    GFX_FVF_TEXCOUNT_SHIFT = 8, GFX_FVF_LASTBETA_UBYTE4 = 0x1000,
    GFX_FVF_LASTBETA_D3DCOLOR = 0x8000,
};

// Vertex declarations.
enum : u8 {
    // The types have a gap from 8 to 15. The u8 base matches the Type field of GfxVertexElement,
    // so a value goes in without narrowing.
    GFX_DECLTYPE_FLOAT1 = 0, GFX_DECLTYPE_FLOAT2 = 1, GFX_DECLTYPE_FLOAT3 = 2,
    GFX_DECLTYPE_FLOAT4 = 3, GFX_DECLTYPE_D3DCOLOR = 4, GFX_DECLTYPE_UBYTE4 = 5,
    GFX_DECLTYPE_SHORT2 = 6, GFX_DECLTYPE_SHORT4 = 7, GFX_DECLTYPE_UBYTE4N = 8,
    GFX_DECLTYPE_FLOAT16_2 = 15, GFX_DECLTYPE_FLOAT16_4 = 16, GFX_DECLTYPE_UNUSED = 17,
};
enum : u8 { GFX_DECLMETHOD_DEFAULT = 0 };
enum : u8 {
    GFX_DECLUSAGE_POSITION = 0, GFX_DECLUSAGE_BLENDWEIGHT = 1, GFX_DECLUSAGE_BLENDINDICES = 2,
    GFX_DECLUSAGE_NORMAL = 3, GFX_DECLUSAGE_PSIZE = 4, GFX_DECLUSAGE_TEXCOORD = 5,
    // POSITIONT marks positions that are already transformed, the counterpart of XYZRHW among the
    // format bits; it is a usage of its own and not an index of POSITION.
    GFX_DECLUSAGE_TANGENT = 6, GFX_DECLUSAGE_BINORMAL = 7, GFX_DECLUSAGE_POSITIONT = 9,
    GFX_DECLUSAGE_COLOR = 10, GFX_DECLUSAGE_FOG = 11,
};
// Two u16 and four u8 members make eight bytes without padding. Elements are passed as a bare
// array, so the end marker is what bounds it.
struct GfxVertexElement {
    u16 Stream;  // 0xFF ends the list
    // In bytes from the start of a vertex within its stream.
    u16 Offset;
    u8 Type;
    u8 Method;
    u8 Usage;
    // Tells elements of the same usage apart, such as the first and second TEXCOORD set.
    u8 UsageIndex;
};
// Put this last in an element array. CreateVertexDeclaration receives no count, so a reader has
// nothing else to stop at.
constexpr GfxVertexElement GFX_DECL_END = {0xFF, 0, GFX_DECLTYPE_UNUSED, 0, 0, 0};

// ---------------------------------------------------------------------------------------------
// Resources, usage, pools, locks, primitives, clears.
enum GfxPool : u32 {
    // DEFAULT is 0, so a zeroed description names the default pool.
    GFX_POOL_DEFAULT = 0, GFX_POOL_MANAGED = 1, GFX_POOL_SYSTEMMEM = 2, GFX_POOL_SCRATCH = 3,
};
// These are flags and may be combined: a dynamic, write-only buffer is 0x200 | 0x8 = 0x208.
enum : u32 {
    GFX_USAGE_RENDERTARGET = 0x1, GFX_USAGE_DEPTHSTENCIL = 0x2, GFX_USAGE_WRITEONLY = 0x8,
    GFX_USAGE_SOFTWAREPROCESSING = 0x10, GFX_USAGE_DYNAMIC = 0x200,
    GFX_USAGE_AUTOGENMIPMAP = 0x400,
};
// DISCARD gives up the old contents, while NOOVERWRITE promises to leave alone the data that
// earlier draws may still read. A buffer filled piece by piece uses NOOVERWRITE to append and
// DISCARD when it starts again at offset 0. Breaking the promise can corrupt draws that are still
// pending.
enum : u32 {
    GFX_LOCK_READONLY = 0x10, GFX_LOCK_NOSYSLOCK = 0x800, GFX_LOCK_NOOVERWRITE = 0x1000,
    GFX_LOCK_DISCARD = 0x2000, GFX_LOCK_DONOTWAIT = 0x4000, GFX_LOCK_NO_DIRTY_UPDATE = 0x8000,
};
// The gaps in the numbers mean that a type is to be compared by name and not by range.
enum GfxResourceType : u32 {
    GFX_RTYPE_SURFACE = 1, GFX_RTYPE_TEXTURE = 3, GFX_RTYPE_CUBETEXTURE = 5,
    GFX_RTYPE_VERTEXBUFFER = 6, GFX_RTYPE_INDEXBUFFER = 7,
};
// The draw calls take a number of primitives and not of vertices, so the kind decides how much is
// read. Four triangles need 12 vertices as a list, but 6 as a strip or a fan; four lines need 8 as
// a list and 5 as a strip.
enum GfxPrimitiveType : u32 {
    GFX_PT_POINTLIST = 1, GFX_PT_LINELIST = 2, GFX_PT_LINESTRIP = 3, GFX_PT_TRIANGLELIST = 4,
    GFX_PT_TRIANGLESTRIP = 5, GFX_PT_TRIANGLEFAN = 6,
};
// Flags for Clear, which may be joined: 1 | 2 | 4 = 7 clears colour, depth and stencil in one
// call.
enum : u32 { GFX_CLEAR_TARGET = 1, GFX_CLEAR_ZBUFFER = 2, GFX_CLEAR_STENCIL = 4 };
// Faces go in pairs by axis, positive first: face / 2 is the axis and face % 2 is 1 for the
// negative side, so face 3 is negative Y.
enum : u32 {
    GFX_CUBEMAP_FACE_POSITIVE_X = 0, GFX_CUBEMAP_FACE_NEGATIVE_X = 1,
    GFX_CUBEMAP_FACE_POSITIVE_Y = 2, GFX_CUBEMAP_FACE_NEGATIVE_Y = 3,
    GFX_CUBEMAP_FACE_POSITIVE_Z = 4, GFX_CUBEMAP_FACE_NEGATIVE_Z = 5,
};

// ---------------------------------------------------------------------------------------------
// Devices, presentation and capabilities.
enum GfxDevType : u32 { GFX_DEVTYPE_HAL = 1, GFX_DEVTYPE_REF = 2, GFX_DEVTYPE_SW = 3 };
// The SOFTWARE, HARDWARE and MIXED bits are alternatives for where vertices are processed; the
// other bits can be added to the one chosen.
enum : u32 {
    GFX_CREATE_FPU_PRESERVE = 0x2, GFX_CREATE_MULTITHREADED = 0x4, GFX_CREATE_PUREDEVICE = 0x10,
    GFX_CREATE_SOFTWARE_VERTEXPROCESSING = 0x20, GFX_CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    GFX_CREATE_MIXED_VERTEXPROCESSING = 0x80,
};
// From 2 up the value equals the number of samples, but 1 is not one sample: it is the NONMASKABLE
// kind, whose strength is chosen by the separate quality value.
enum GfxMultisampleType : u32 {
    GFX_MULTISAMPLE_NONE = 0, GFX_MULTISAMPLE_NONMASKABLE = 1, GFX_MULTISAMPLE_2_SAMPLES = 2,
    GFX_MULTISAMPLE_3_SAMPLES = 3, GFX_MULTISAMPLE_4_SAMPLES = 4, GFX_MULTISAMPLE_8_SAMPLES = 8,
    GFX_MULTISAMPLE_16_SAMPLES = 16,
};
enum : u32 { GFX_SWAPEFFECT_DISCARD = 1, GFX_SWAPEFFECT_FLIP = 2, GFX_SWAPEFFECT_COPY = 3 };
// IMMEDIATE sets the top bit alone, so it is negative when read as a signed number; keep it in a
// u32 and compare for equality.
enum : u32 {
    GFX_PRESENT_INTERVAL_DEFAULT = 0, GFX_PRESENT_INTERVAL_ONE = 1,
    GFX_PRESENT_INTERVAL_IMMEDIATE = 0x80000000,
};
enum : u32 { GFX_BACKBUFFER_TYPE_MONO = 0 };

// Capability bits the back end reads.
enum : u32 {
    GFX_CAPS2_FULLSCREENGAMMA = 0x20000, GFX_CAPS2_CANCALIBRATEGAMMA = 0x100000,
    GFX_CURSORCAPS_COLOR = 0x1,
    GFX_DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, GFX_DEVCAPS_HWRASTERIZATION = 0x80000,
    GFX_PTEXTURECAPS_POW2 = 0x2, GFX_PTEXTURECAPS_ALPHA = 0x4,
    GFX_PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100, GFX_PTEXTURECAPS_CUBEMAP = 0x800,
    GFX_PTEXTURECAPS_MIPMAP = 0x4000, GFX_PTEXTURECAPS_MIPCUBEMAP = 0x10000,
    // Filter bits are grouped by use: minification from bit 8, mip selection from bit 16 and
    // magnification from bit 24.
    GFX_PTFILTERCAPS_MINFPOINT = 0x100, GFX_PTFILTERCAPS_MINFLINEAR = 0x200,
    GFX_PTFILTERCAPS_MINFANISOTROPIC = 0x400, GFX_PTFILTERCAPS_MIPFPOINT = 0x10000,
    GFX_PTFILTERCAPS_MIPFLINEAR = 0x20000, GFX_PTFILTERCAPS_MAGFPOINT = 0x1000000,
    GFX_PTFILTERCAPS_MAGFLINEAR = 0x2000000, GFX_PTFILTERCAPS_MAGFANISOTROPIC = 0x4000000,
};
// Shader version tokens.
constexpr u32 GfxVsVersion(u32 major, u32 minor) {
    // Version 3.0 gives 0xFFFE0300. The major number lies above the minor, so tokens of the same
    // kind can be compared with < and >=, as long as both parts stay below 256.
    return 0xFFFE0000 | (major << 8) | minor;
}
constexpr u32 GfxPsVersion(u32 major, u32 minor) {
    // Version 2.0 gives 0xFFFF0200. The upper half differs from that of vertex tokens, so a
    // comparison between the two kinds says nothing about their versions.
    return 0xFFFF0000 | (major << 8) | minor;
}

// The capability facts the back end reads of an adapter's device.
struct GfxCaps {
    u32 DeviceType;
    u32 AdapterOrdinal;
    u32 Caps2;
    u32 CursorCaps;
    u32 DevCaps;
    u32 TextureCaps;
    // Takes the PTFILTERCAPS bits, as the cube field below does. Cube textures have their own word
    // because their filtering support can differ.
    u32 TextureFilterCaps;
    u32 CubeTextureFilterCaps;
    u32 MaxTextureWidth;
    u32 MaxTextureHeight;
    u32 MaxAnisotropy;
    // Stages and simultaneous textures are separate limits: a stage may combine values without
    // reading a texture, so this number can be the larger.
    u32 MaxTextureBlendStages;
    u32 MaxSimultaneousTextures;
    u32 MaxActiveLights;
    u32 MaxUserClipPlanes;
    u32 MaxPrimitiveCount;
    // The largest index value, not a count: 65535 here allows 65536 different vertices.
    u32 MaxVertexIndex;
    u32 MaxStreams;
    // Holds a whole token, so compare it with GfxVsVersion(2, 0) and not with a plain 2.
    // PixelShaderVersion pairs with GfxPsVersion in the same way.
    u32 VertexShaderVersion;
    u32 MaxVertexShaderConst;
    u32 PixelShaderVersion;
};

struct GfxAdapterIdentifier {
    char Driver[512];
    char Description[512];
    u64 DriverVersion;  // a.b.c.d as 16-bit parts, a highest
    u32 VendorId;
    u32 DeviceId;
    u32 SubSysId;
    u32 Revision;
};

struct GfxDisplayMode {
    u32 Width;
    u32 Height;
    u32 RefreshRate;
    // Holds a GfxFormat number but is declared as u32, so an unnamed value can pass through it.
    u32 Format;
};

// What the adapter's memory report says (the video-memory query behind a factory of adapters).
struct GfxAdapterMemory {
    // Sixty-four bits leave room for 4 GB and more, which the u32 total of GetAvailableVidMem
    // cannot express.
    u64 DedicatedVideoMemory;
    u64 SharedSystemMemory;
    // UTF-16 units, unlike the char Description of GfxAdapterIdentifier; text has to be converted
    // between the two, not copied.
    char16_t Description[128];
};

// CreateDevice and Reset take this through a non-const pointer, so a caller should not count on
// its fields being unchanged afterwards. Keep a separate copy if the values asked for are needed
// again.
struct GfxPresentParameters {
    u32 BackBufferWidth;
    u32 BackBufferHeight;
    u32 BackBufferFormat;
    u32 BackBufferCount;
    u32 MultiSampleType;
    u32 MultiSampleQuality;
    u32 SwapEffect;
    void *hDeviceWindow;
    BOOL Windowed;
    // AutoDepthStencilFormat matters when this is TRUE; the device then makes the depth buffer
    // itself.
    BOOL EnableAutoDepthStencil;
    u32 AutoDepthStencilFormat;
    u32 Flags;
    u32 FullScreen_RefreshRateInHz;
    u32 PresentationInterval;
};

// Returned for plain surfaces as well as for texture levels, where Width and Height are those of
// the level and not of level 0.
struct GfxSurfaceDesc {
    u32 Format;
    u32 Type;
    u32 Usage;
    u32 Pool;
    u32 MultiSampleType;
    u32 MultiSampleQuality;
    u32 Width;
    u32 Height;
};
struct GfxBufferDesc {
    u32 Format;
    u32 Type;
    u32 Usage;
    u32 Pool;
    u32 Size;
    // Concerns vertex buffers: CreateVertexBuffer takes an fvf argument, while CreateIndexBuffer
    // takes a format instead.
    u32 FVF;
};
struct GfxLockedRect {
    // Bytes from one row to the next, which may be more than the pixels fill. Row y starts at
    // pBits + y * Pitch counted in bytes; with 100 pixels of 4 bytes and a pitch of 512, row 2
    // starts at 1024 and not at 800. For the DXT formats a row is a row of 4x4 blocks.
    int Pitch;
    void *pBits;
};
struct GfxRect {
    // Right and bottom lie just outside the area, so {0, 0, 64, 32} covers 64 by 32 pixels.
    i32 left, top, right, bottom;
};
struct GfxViewport {
    u32 X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct GfxGammaRamp {
    // Entries cover the full 16-bit range. A ramp that changes nothing has i * 257 at entry i,
    // which takes 255 to 65535.
    u16 red[256], green[256], blue[256];
};
struct GfxRasterStatus {
    BOOL InVBlank;
    u32 ScanLine;
};

// ---------------------------------------------------------------------------------------------
// Objects. Every object is reference-counted: Release at 0 frees it.
class IGfxUnknown {
public:
    // Take one reference for each further holder of a pointer and give each back with one Release;
    // a missing Release leaks the object, and an extra one can free it under another holder.
    virtual u32 AddRef() = 0;
    virtual u32 Release() = 0;

protected:
    // Protected, so code that holds an interface pointer cannot delete it and has to go through
    // Release.
    virtual ~IGfxUnknown() = default;
};

class IGfxSurface : public IGfxUnknown {
public:
    virtual u32 GetDesc(GfxSurfaceDesc *desc) = 0;
    // The pointer and pitch written to locked are for use until UnlockRect; do not keep them past
    // it.
    virtual u32 LockRect(GfxLockedRect *locked, const GfxRect *rect, u32 flags) = 0;
    virtual u32 UnlockRect() = 0;
};

// The common base lets SetTexture and UpdateTexture take flat and cube textures through the same
// parameter type.
class IGfxBaseTexture : public IGfxUnknown {
public:
    // Answers the count itself and not a result code.
    virtual u32 GetLevelCount() = 0;
    virtual u32 SetLOD(u32 lod) = 0;
    virtual void PreLoad() = 0;
    // Answers the previous priority.
    virtual u32 SetPriority(u32 priority) = 0;
};

class IGfxTexture : public IGfxBaseTexture {
public:
    virtual u32 GetLevelDesc(u32 level, GfxSurfaceDesc *desc) = 0;
    // The surface comes back through the second argument, while the return value carries the
    // result; check that before using the pointer.
    virtual u32 GetSurfaceLevel(u32 level, IGfxSurface **surface) = 0;
    // Locks a single level, and UnlockRect must name the same one.
    virtual u32 LockRect(u32 level, GfxLockedRect *locked, const GfxRect *rect, u32 flags) = 0;
    virtual u32 UnlockRect(u32 level) = 0;
    // Marks level 0's rectangle (NULL: all) for the next UpdateTexture from this texture.
    virtual u32 AddDirtyRect(const GfxRect *rect) = 0;
};

class IGfxCubeTexture : public IGfxBaseTexture {
public:
    virtual u32 GetLevelDesc(u32 level, GfxSurfaceDesc *desc) = 0;
    // Each of the six faces has its own level chain, so a surface is named by face and level
    // together.
    virtual u32 GetCubeMapSurface(u32 face, u32 level, IGfxSurface **surface) = 0;
    virtual u32 LockRect(u32 face, u32 level, GfxLockedRect *locked, const GfxRect *rect,
                         u32 flags) = 0;
    virtual u32 UnlockRect(u32 face, u32 level) = 0;
    // Marks one face; a change to several faces needs a call for each.
    virtual u32 AddDirtyRect(u32 face, const GfxRect *rect) = 0;
};

class IGfxVertexBuffer : public IGfxUnknown {
public:
    virtual u32 GetDesc(GfxBufferDesc *desc) = 0;
    // Offset and size are in bytes, not vertices: with a 32-byte vertex, ten vertices from number
    // 10 on are offset 320 and size 320.
    virtual u32 Lock(u32 offset, u32 bytes, void **data, u32 flags) = 0;
    virtual u32 Unlock() = 0;
};

class IGfxIndexBuffer : public IGfxUnknown {
public:
    virtual u32 GetDesc(GfxBufferDesc *desc) = 0;
    // In bytes here too, so index 100 lies at offset 200 with INDEX16 and at 400 with INDEX32.
    virtual u32 Lock(u32 offset, u32 bytes, void **data, u32 flags) = 0;
    virtual u32 Unlock() = 0;
};

// This and the two shader classes add no methods: they are handles that a caller creates, hands
// back to the device and releases.
class IGfxVertexDeclaration : public IGfxUnknown {};
class IGfxVertexShader : public IGfxUnknown {};
class IGfxPixelShader : public IGfxUnknown {};

// Apply writes the block's stored values to the device; Capture goes the other way and refreshes
// them from the device's current state.
class IGfxStateBlock : public IGfxUnknown {
public:
    virtual u32 Apply() = 0;
    virtual u32 Capture() = 0;
};

class IGfxDevice : public IGfxUnknown {
public:
    // Life and presentation.
    virtual u32 TestCooperativeLevel() = 0;
    // An amount, not a result code: GfxFailed would take 0x80000000 or more for an error.
    virtual u32 GetAvailableTextureMem() = 0;
    virtual u32 EvictManagedResources() = 0;
    virtual u32 GetDeviceCaps(GfxCaps *caps) = 0;
    virtual u32 GetDisplayMode(u32 swapChain, GfxDisplayMode *mode) = 0;
    virtual u32 Reset(GfxPresentParameters *params) = 0;
    virtual u32 Present(const GfxRect *source, const GfxRect *dest, void *window,
                        const void *dirtyRegion) = 0;
    virtual u32 GetRasterStatus(u32 swapChain, GfxRasterStatus *status) = 0;
    // Returns nothing, so a caller cannot learn from the call whether the ramp took effect.
    virtual void SetGammaRamp(u32 swapChain, u32 flags, const GfxGammaRamp *ramp) = 0;
    virtual void GetGammaRamp(u32 swapChain, GfxGammaRamp *ramp) = 0;
    virtual u32 SetCursorProperties(u32 hotX, u32 hotY, IGfxSurface *image) = 0;
    virtual void SetCursorPosition(int x, int y, u32 flags) = 0;
    // Answers a BOOL, so GfxFailed does not apply.
    virtual BOOL ShowCursor(BOOL show) = 0;

    // Resources.
    virtual u32 CreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                              IGfxTexture **texture, void *shared) = 0;
    virtual u32 CreateCubeTexture(u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                                  IGfxCubeTexture **texture, void *shared) = 0;
    virtual u32 CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, u32 pool,
                                   IGfxVertexBuffer **buffer, void *shared) = 0;
    virtual u32 CreateIndexBuffer(u32 bytes, u32 usage, u32 format, u32 pool,
                                  IGfxIndexBuffer **buffer, void *shared) = 0;
    // Takes no pool, unlike the offscreen surface below.
    virtual u32 CreateRenderTarget(u32 width, u32 height, u32 format, u32 multiSample,
                                   u32 multiSampleQuality, BOOL lockable, IGfxSurface **surface,
                                   void *shared) = 0;
    // The BOOL means discard here but lockable in CreateRenderTarget, at the same place in the
    // argument list; the compiler will not notice a mix-up.
    virtual u32 CreateDepthStencilSurface(u32 width, u32 height, u32 format, u32 multiSample,
                                          u32 multiSampleQuality, BOOL discard,
                                          IGfxSurface **surface, void *shared) = 0;
    virtual u32 CreateOffscreenPlainSurface(u32 width, u32 height, u32 format, u32 pool,
                                            IGfxSurface **surface, void *shared) = 0;
    virtual u32 UpdateSurface(IGfxSurface *source, const GfxRect *sourceRect, IGfxSurface *dest,
                              const void *destPoint) = 0;
    // Brings rendered pixels back to dest, from where the processor can read them; this can make
    // it wait for the graphics hardware to finish.
    virtual u32 GetRenderTargetData(IGfxSurface *renderTarget, IGfxSurface *dest) = 0;
    // Copies the dirty parts of a system-memory texture into a default-pool texture of the same
    // type, format and level chain.
    virtual u32 UpdateTexture(IGfxBaseTexture *source, IGfxBaseTexture *dest) = 0;
    virtual u32 GetBackBuffer(u32 swapChain, u32 index, u32 type, IGfxSurface **surface) = 0;
    virtual u32 StretchRect(IGfxSurface *source, const GfxRect *sourceRect, IGfxSurface *dest,
                            const GfxRect *destRect, u32 filter) = 0;
    virtual u32 SetRenderTarget(u32 index, IGfxSurface *surface) = 0;
    virtual u32 GetRenderTarget(u32 index, IGfxSurface **surface) = 0;
    virtual u32 SetDepthStencilSurface(IGfxSurface *surface) = 0;
    virtual u32 GetDepthStencilSurface(IGfxSurface **surface) = 0;

    // Frames.
    virtual u32 BeginScene() = 0;
    virtual u32 EndScene() = 0;
    // The flags decide which of color, z and stencil are used; a value whose flag is not set has
    // no effect. Count is the number of entries in rects.
    virtual u32 Clear(u32 count, const GfxRect *rects, u32 flags, u32 color, float z,
                      u32 stencil) = 0;
    virtual u32 SetViewport(const GfxViewport *viewport) = 0;
    // The 16 in the parameter is a note to the reader: the array is passed as a pointer, so a
    // shorter one compiles too.
    virtual u32 SetTransform(u32 state, const float matrix[16]) = 0;
    virtual u32 SetClipPlane(u32 index, const float plane[4]) = 0;
    virtual u32 SetScissorRect(const GfxRect *rect) = 0;

    // States.
    virtual u32 SetRenderState(u32 state, u32 value) = 0;
    virtual u32 SetSamplerState(u32 sampler, u32 type, u32 value) = 0;
    virtual u32 SetTextureStageState(u32 stage, u32 type, u32 value) = 0;
    virtual u32 SetTexture(u32 stage, IGfxBaseTexture *texture) = 0;
    virtual u32 CreateStateBlock(u32 type, IGfxStateBlock **block) = 0;
    virtual u32 BeginStateBlock() = 0;
    // Ends the recording begun by BeginStateBlock and hands over the block that holds the states
    // set in between.
    virtual u32 EndStateBlock(IGfxStateBlock **block) = 0;

    // Vertex input and shaders.
    virtual u32 SetFVF(u32 fvf) = 0;
    // The array has to end with GFX_DECL_END.
    virtual u32 CreateVertexDeclaration(const GfxVertexElement *elements,
                                        IGfxVertexDeclaration **decl) = 0;
    virtual u32 SetVertexDeclaration(IGfxVertexDeclaration *decl) = 0;
    // Both offset and stride are in bytes, and the stride has to match the layout that SetFVF or
    // SetVertexDeclaration describes.
    virtual u32 SetStreamSource(u32 stream, IGfxVertexBuffer *buffer, u32 offset,
                                u32 stride) = 0;
    virtual u32 SetIndices(IGfxIndexBuffer *buffer) = 0;
    // tokens holds tokenCount words: a program whose end token is not among them is refused.
    virtual u32 CreateVertexShader(const u32 *tokens, u32 tokenCount, IGfxVertexShader **shader) = 0;
    virtual u32 CreatePixelShader(const u32 *tokens, u32 tokenCount, IGfxPixelShader **shader) = 0;
    virtual u32 SetVertexShader(IGfxVertexShader *shader) = 0;
    virtual u32 SetPixelShader(IGfxPixelShader *shader) = 0;
    // Start and count4 count registers of four floats: a 4x4 matrix has count4 = 4, for which data
    // must hold 16 floats.
    virtual u32 SetVertexShaderConstantF(u32 start, const float *data, u32 count4) = 0;
    virtual u32 SetPixelShaderConstantF(u32 start, const float *data, u32 count4) = 0;
    virtual u32 SetSoftwareVertexProcessing(BOOL software) = 0;

    // Draws.
    virtual u32 DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount) = 0;
    // The base is added to each index read, so index 5 with base 100 fetches vertex 105. It is
    // signed and may be negative. minIndex and vertexCount describe the range of index values
    // before the base is added. Ten triangles of a list read 30 indices from startIndex on.
    virtual u32 DrawIndexedPrimitive(u32 type, int baseVertex, u32 minIndex, u32 vertexCount,
                                     u32 startIndex, u32 primitiveCount) = 0;
    // Reads vertices from the caller's memory and not from a stream: two listed triangles with a
    // stride of 20 need 2 * 3 * 20 = 120 readable bytes.
    virtual u32 DrawPrimitiveUP(u32 type, u32 primitiveCount, const void *vertices,
                                u32 stride) = 0;
};

class IGfxFactory : public IGfxUnknown {
public:
    virtual u32 GetAdapterCount() = 0;
    virtual u32 GetAdapterIdentifier(u32 adapter, u32 flags, GfxAdapterIdentifier *id) = 0;
    virtual u32 GetDeviceCaps(u32 adapter, u32 deviceType, GfxCaps *caps) = 0;
    // The count for one adapter and one format; EnumAdapterModes takes mode numbers from 0 to one
    // below it, with the same two arguments.
    virtual u32 GetAdapterModeCount(u32 adapter, u32 format) = 0;
    virtual u32 EnumAdapterModes(u32 adapter, u32 format, u32 mode, GfxDisplayMode *out) = 0;
    virtual u32 GetAdapterDisplayMode(u32 adapter, GfxDisplayMode *out) = 0;
    // Answers a result code and not a BOOL. GFX_OK is 0, so using it directly as a condition would
    // turn the meaning round; the other Check methods work alike.
    virtual u32 CheckDeviceType(u32 adapter, u32 deviceType, u32 displayFormat,
                                u32 backBufferFormat, BOOL windowed) = 0;
    virtual u32 CheckDeviceFormat(u32 adapter, u32 deviceType, u32 adapterFormat, u32 usage,
                                  u32 resourceType, u32 checkFormat) = 0;
    virtual u32 CheckDepthStencilMatch(u32 adapter, u32 deviceType, u32 adapterFormat,
                                       u32 renderTargetFormat, u32 depthFormat) = 0;
    virtual u32 CheckDeviceMultiSampleType(u32 adapter, u32 deviceType, u32 surfaceFormat,
                                           BOOL windowed, u32 type, u32 *qualityLevels) = 0;
    // The adapter's memory report; NOTAVAILABLE when the layer cannot tell.
    virtual u32 GetAdapterMemory(u32 adapter, GfxAdapterMemory *out) = 0;
    // Total local video memory for 3-D surfaces; NOTAVAILABLE when the layer cannot tell.
    virtual u32 GetAvailableVidMem(u32 adapter, u32 *totalBytes) = 0;
    // The device arrives through the last argument and the result through the return value.
    virtual u32 CreateDevice(u32 adapter, u32 deviceType, void *focusWindow, u32 behaviorFlags,
                             GfxPresentParameters *params, IGfxDevice **device) = 0;
    // TRUE when device windows must be made for OpenGL (SDL_WINDOW_OPENGL).
    virtual BOOL NeedsGlWindow() { return FALSE; }
};

// The factory of the form named by VY_GFX (the default form when unset or empty, see above), or
// NULL when a named form is not available here. The caller owns one reference.
IGfxFactory *GfxCreateFactory();
// The form the program draws with when VY_GFX names none.
constexpr const char *GFX_DEFAULT_FORM = "gl";

// Makes a form available to GfxCreateFactory under name (a string that outlives the program);
// create answers NULL when the form cannot run here, with its own log line. tryCreate, where
// given, serves the default choice: NULL without a log line and the reason in why (whyChars
// units) where the form cannot start here, so that the choice logs one line. A second
// registration of a name replaces the first.
using GfxCreateFactoryFn = IGfxFactory *(*)();
using GfxTryFactoryFn = IGfxFactory *(*)(char *why, unsigned whyChars);
// Register a form before the GfxCreateFactory call that is to find it. Without tryCreate the form
// has no quiet way to report why it cannot start.
void GfxRegisterForm(const char *name, GfxCreateFactoryFn create, GfxTryFactoryFn tryCreate = nullptr);
