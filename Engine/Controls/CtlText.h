// The passive controls: the text label (coded or literal text with colour, text flags and the
// style's alignment), the image control (a material's texture window scaled by one of four modes,
// with texture transforms and point mapping) and the image-list control (one image of a list).
// All three are transparent to the mouse when created; a window that sets mouse flags on an image
// control gets its mouse-over, button and drag-end messages as notifications.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

// ---- text label ----------------------------------------------------------------------------------
// Create parameter: a coded text or null.
int CtlTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_TEXT_STYLE_ALIGN_HCENTER = 0x4000,
    CTL_TEXT_STYLE_ALIGN_RIGHT = 0x8000,
    CTL_TEXT_STYLE_ALIGN_BOTTOM = 0x10000,
    CTL_TEXT_STYLE_ALIGN_VCENTER = 0x20000,
    CTL_TEXT_STYLE_SINGLE_LINE = 0x80000,   // also: one line high before there is text
    CTL_TEXT_STYLE_ALIGN_MASK = 0xBC000,
    CTLTEXT_STYLE_MODEL = 0x100000,         // keeps its line models to recolour them
};
enum : u32 {
    CTL_TEXT_MSG_GET_CODED_TEXT = 70,  // result: TArray<char16_t>
    CTL_TEXT_MSG_GET_COLOR = 71,       // result: u32
    CTL_TEXT_MSG_GET_TEXT = 72,        // result: TArray<char16_t>
    CTL_TEXT_MSG_SET_MODEL_COLOR = 73, // data: const u32 *
    CTL_TEXT_MSG_SET_COLOR = 74,       // data: const u32 *
    CTL_TEXT_MSG_SET_TEXT_FLAGS = 75,  // data: the flags
    CTL_TEXT_MSG_SET_CODED_TEXT = 76,  // data: const char16_t *
    CTL_TEXT_MSG_SET_TEXT = 77,        // data: const char16_t *
};
// notifyData: the decode request's value.
constexpr u32 CTL_TEXT_NOTIFY_DECODED = 6;

// The coded (or literal) text with its terminator; an empty string when there is none.
void CtlTextGetCodedText(FrameId frameId, TArray<char16_t> *codedText);
// The shown text with its terminator; an empty string while a decode is pending.
void CtlTextGetText(FrameId frameId, TArray<char16_t> *decodedText);
void CtlTextSetColor(FrameId frameId, const u32 *color);
void CtlTextSetCodedText(FrameId frameId, const char16_t *codedText);
void CtlTextSetText(FrameId frameId, const char16_t *text);

// ---- image ------------------------------------------------------------------------------------------
// Create parameter and CTL_IMG_MSG_SET_IMAGE: the material is duplicated.
struct CtlImgImage {
    HGrMaterial material;
    Coord2f uvSize;
    Coord2f uvPos;
    Coord2f size;
};
struct CtlImgTransform {
    u32 index;
    float rows[3][4];
};
struct CtlImgTransforms {
    u32 count;
    const CtlImgTransform *entries;
};
int CtlImgProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_IMG_STYLE_FILL = 0x2000,         // keeps the aspect, covers the frame, crops centred
    CTL_IMG_STYLE_FILL_ORIGIN = 0x4000,  // as fill, cropping the far side
    CTL_IMG_STYLE_FIT = 0x8000,          // keeps the aspect inside the frame, centred
};
enum : u32 {
    CTL_IMG_MSG_NORMAL_TO_POINT = 70,  // data: const Coord2f * {u, v}; result: Coord2f
    CTL_IMG_MSG_POINT_TO_NORMAL = 71,  // data: const Coord2f *; result: Coord2f {u, v}
    CTL_IMG_MSG_SET_IMAGE = 72,        // data: const CtlImgImage *
    CTL_IMG_MSG_SET_TRANSFORMS = 73,   // data: const CtlImgTransforms *
};
enum : u32 {
    CTL_IMG_NOTIFY_MOUSE_OVER = 6,     // the over flag
    CTL_IMG_NOTIFY_MOUSE_BUTTON = 7,   // the FrameMsgMouse
    CTL_IMG_NOTIFY_DRAG_END = 8,       // the FrameMsgDrag
};
// What a scaling mode draws for a frame and an image of those sizes: the quad, the image rect
// that points map over, and the texture window (in/out).
void CtlImgScale(u32 styles, const Coord2f *frameSize, const Coord2f *size, Rect2f *quad, Rect2f *image,
                 Coord2f *uvSize, Coord2f *uvPos);
void CtlImgSetImage(FrameId frameId, HGrMaterial material, const Coord2f *size, const Coord2f *uvSize,
                    const Coord2f *uvPos);

// ---- image-list cell -------------------------------------------------------------------------------
// Create parameter: a CtlImageListImage or null; the list is duplicated.
struct CtlImageListImage {
    HFrameImageList imageList;
    u32 index;
};
int CtlImageListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 CTL_IMAGELIST_NONE = 0xFFFFFFFFu;
enum : u32 {
    CTL_IMAGELIST_MSG_GET_IMAGE = 70,  // result: CtlImageListImage (a duplicate handle, or null)
    CTL_IMAGELIST_MSG_GET_INDEX = 71,  // result: u32
    CTL_IMAGELIST_MSG_SET_INDEX = 72,  // data: the index
    CTL_IMAGELIST_MSG_SET_IMAGE = 73,  // data: const CtlImageListImage *
};
// Either output may be null; a list handed out is the caller's to close.
void CtlImageListGetImage(FrameId frameId, HFrameImageList *imageList, u32 *index);
u32 CtlImageListGetIndex(FrameId frameId);
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, u32 index);
