// The markup text: a coded text with a small tag language (line breaks, paragraphs, indentation,
// bulleted items, bold, underline, strikeout, colours, text styles, images from the archive or a
// supplied list, anchors that report an id, literal quotes). The control decodes the text, draws
// plain text into its own content layer and makes images and anchors child frames: image
// controls and text buttons. Parsing is forgiving: a malformed tag or parameter is logged and
// skipped.
//
// Markup comes from string files and from literal texts of servers and players: it is outside
// data. An anchor's text= parameter is data for the window that receives the click; a window that
// makes an address of it opens it as other outside addresses are opened (through the launcher's
// checks), never as a command.
#pragma once

#include "Engine/Controls/Ctl.h"

// Create parameter: the coded text or null. Answers no base request.
int CtlTextMlProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_TEXTML_STYLE_SINGLE_LINE = 0x2000,      // every snippet laid out on one line
    CTL_TEXTML_STYLE_HIDE_ANCHORS = 0x4000,     // anchor text is not shown; anchors are reported
    CTL_TEXTML_STYLE_ANCHOR_ON_PRESS = 0x8000,  // anchor buttons click on the press
};
enum : u32 {
    CTL_TEXTML_MSG_REFRESH = 70,
    CTL_TEXTML_MSG_GET_ANCHOR_TEXT = 71,        // data: const CtlTextMlAnchorQuery *; result: char16_t buffer
    CTL_TEXTML_MSG_GET_ANCHOR_PARAM = 72,       // data: const CtlTextMlAnchorQuery *; result: char16_t buffer
    CTL_TEXTML_MSG_GET_TEXT = 73,               // result: TArray<char16_t>
    CTL_TEXTML_MSG_GET_CODED_TEXT = 74,         // result: TArray<char16_t>
    CTL_TEXTML_MSG_SET_LINK_COLOR = 75,         // data: const u32 *
    CTL_TEXTML_MSG_SET_ANCHOR_TEXT_FLAGS = 76,  // data: the flags
    CTL_TEXTML_MSG_SET_HOVER_COLOR = 77,        // data: const u32 *
    CTL_TEXTML_MSG_SET_TEXT_COLOR = 78,         // data: const u32 *
    CTL_TEXTML_MSG_SET_DECODE_PARAM = 79,       // data: the value
    CTL_TEXTML_MSG_SET_TEXT_FLAGS = 80,         // data: the flags
    CTL_TEXTML_MSG_SET_CODED_TEXT = 82,         // data: const char16_t *
    CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES = 83,  // data: const CtlTextMlSetImagesMsg *
};
enum : u32 {
    CTL_TEXTML_NOTIFY_ANCHORS = 6,       // notifyData: const CtlTextMlAnchorList *
    CTL_TEXTML_NOTIFY_ANCHOR_CLICK = 7,  // notifyData: the anchor id; notifyParam: the child's parameter
    CTL_TEXTML_NOTIFY_EDIT_DECODED = 8,  // notifyParam: TArray<char16_t> * the parent may rewrite
    CTL_TEXTML_NOTIFY_DECODED = 9,       // notifyData: the decode request's value
};
struct CtlTextMlAnchorQuery {
    u32 anchorId;
    u32 bufferChars;
};
struct CtlTextMlSetImagesMsg {
    const char16_t *codedText;
    u32 imageCount;
    const char16_t *const *imageFilenames;
};
struct CtlTextMlAnchorEntry {
    u32 anchorId;
    char16_t *text;
};
struct CtlTextMlAnchorList {
    const CtlTextMlAnchorEntry *entries;  // null when there are none
    u32 count;
};

void CtlTextMlGetAnchorText(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars);
void CtlTextMlGetAnchorParam(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars);
void CtlTextMlGetText(FrameId frameId, TArray<char16_t> *decodedText);
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t> *codedText);
void CtlTextMlSetHoverColor(FrameId frameId, const u32 *color);
void CtlTextMlSetTextColor(FrameId frameId, const u32 *color);
void CtlTextMlSetDecodeParam(FrameId frameId, u32 value);
void CtlTextMlSetTextFlags(FrameId frameId, u32 flags);
void CtlTextMlSetCodedText(FrameId frameId, const char16_t *codedText);

// The bullet of list items for every markup text (null releases it). Until one is set, list
// items indent without a bullet.
void CtlTextMlSetBullet(const char16_t *bulletFilename, const Coord2f *artSize, const Coord2f *viewPos,
                        const Coord2f *viewSize, const Coord2f *offset);

// ---- the parser and layout engine --------------------------------------------------------------------
constexpr u32 CTL_TEXTML_PARAM_TEXT_CHARS = 128;

// The style in force at a point of the text.
struct CtlTextMlStyle {
    u32 anchorId;         // of the innermost open anchor; 0xFFFFFFFF when it has none
    u32 linkColor;
    u32 anchorTextFlags;
    u32 hoverColor;
    u32 textColor;        // 0: the text style's colour
    u32 textFlags;
    u32 textStyle;        // 0xFFFFFFFF: the frame's own
    u32 indentLevel;
    u32 inAnchor;
    char16_t anchorParam[CTL_TEXTML_PARAM_TEXT_CHARS];
};

enum : u32 {
    CTL_TEXTML_PARAM_HALIGN,
    CTL_TEXTML_PARAM_ART_SIZE,
    CTL_TEXTML_PARAM_CONSUME_V,
    CTL_TEXTML_PARAM_FILE_ID,
    CTL_TEXTML_PARAM_COLOR,
    CTL_TEXTML_PARAM_SIZE,
    CTL_TEXTML_PARAM_HOVER_COLOR,
    CTL_TEXTML_PARAM_TEXT_FLOW,
    CTL_TEXTML_PARAM_VIEW_POS,
    CTL_TEXTML_PARAM_VIEW_SIZE,
    CTL_TEXTML_PARAM_VALUE,  // "="
    CTL_TEXTML_PARAM_TEXT,
    CTL_TEXTML_TAG_PARAMS,
};
enum : u32 {
    CTL_TEXTML_TAG_BR,
    CTL_TEXTML_TAG_BRX,
    CTL_TEXTML_TAG_IMG,
    CTL_TEXTML_TAG_P,
    CTL_TEXTML_TAG_QUOTE,
    CTL_TEXTML_TAG_A,
    CTL_TEXTML_TAG_B,
    CTL_TEXTML_TAG_C,
    CTL_TEXTML_TAG_FONT,
    CTL_TEXTML_TAG_INDENT,
    CTL_TEXTML_TAG_LI,
    CTL_TEXTML_TAG_U,
    CTL_TEXTML_TAG_S,
    CTL_TEXTML_TAGS,
};
constexpr u32 CTL_TEXTML_TOKEN_OPEN = 0x40000000u;   // opening form of a paired tag
constexpr u32 CTL_TEXTML_TOKEN_CLOSE = 0xC0000000u;  // closing form
constexpr u32 CTL_TEXTML_TOKEN_ID_MASK = 0x3FFFFFFFu;
constexpr u32 CTL_TEXTML_TOKEN_NONE = 0xFFFFFFFFu;   // no tag name matched

struct CtlTextMlTagParams {
    u32 specifiedParams;  // bit N: parameter N was given
    Coord2f artSize;
    u32 halign;           // 1 center, 2 left, 3 right
    u32 consumeV;
    u32 fileId;
    u32 textFlow;
    u32 color;
    Coord2f size;
    u32 hoverColor;
    Coord2f viewPos;
    Coord2f viewSize;
    u32 value;            // "="
    char16_t text[CTL_TEXTML_PARAM_TEXT_CHARS];
};

namespace CtlTextMl {

// Each anchor button holds one as its user value.
struct AnchorParam {
    u32 anchorId;
    char16_t text[CTL_TEXTML_PARAM_TEXT_CHARS];
};

// Lays out, measures or records up to *charCount characters of text from *offset within the
// current line (relative to rect's left and top edges; y is 0 or below), moving *offset to where
// they end; writes the characters taken to *charCount and the box they cover to *bounds (empty:
// x0 > x1).
using TextCallback = void (*)(const CtlTextMlStyle *style, const Rect2f *rect, Coord2f *offset, Rect2f *bounds,
                              u32 *charCount, const char16_t *text, void *param);
// pos is the image's lower-left corner.
using ImageCallback = void (*)(const CtlTextMlStyle *style, HGrMaterial material, const Coord2f *pos,
                               const Coord2f *size, const Coord2f *artSize, const Coord2f *viewPos,
                               const Coord2f *viewSize, void *param);

// Parses and lays out text inside rect (y up; the layout starts at the top), calling the callbacks
// for every snippet and image. lineHeight is the frame's own text height. Without an image
// callback images are placed but never loaded.
void Markup(const CtlTextMlStyle *base, float lineHeight, const Rect2f *rect, Rect2f *outBounds,
            const char16_t *text, const HGrMaterial *images, unsigned imageCount, ImageCallback imageCallback,
            TextCallback textCallback, void *param);

// Reads one tag at *text (which starts with "<"), moving *text past its ">" (or to the end): the
// token (CTL_TEXTML_TOKEN_NONE when no name matched) and its parameters. Errors are logged.
void ReadTag(const char16_t **text, u32 *token, CtlTextMlTagParams *params);

// The style a base and a row of opened tags give.
void BuildStyle(const CtlTextMlStyle *base, unsigned count, const u32 *tags, const CtlTextMlTagParams *params,
                CtlTextMlStyle *out);

}  // namespace CtlTextMl

// The default base style: link colour 0xFF64BEEB, underlined anchors, hover colour 0xFF78D2FF,
// the text style's colour and the frame's style.
void CtlTextMlDefaultStyle(CtlTextMlStyle *style);
