// The developer's text-style sheet: every text style's sample and description, then the named
// colours in markup.
#include <cstdarg>
#include <iterator>

#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgDev.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_LITERAL = 8,
    TEXT_SAMPLE = 41,
    BASE_STYLES = 0x20,
    VIEW_STYLES = 0x20300,
    CHROME_FLAGS = 89,
    DESCRIPTION_COLOR = 0xFFC7F0FE,
    COLOR_TEXT_STYLE = 9,
};

// Indexed by the style value. There are twelve names, so a value from 12 on is described as "?".
const char16_t *const kStyleNames[] = {u"BODY",          u"BODY_EMPHASIS",     u"BODY_DEEMPHASIS", u"CONTROL",
                                       u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT", u"TITLEBAR",     u"HEADER_1",
                                       u"HEADER_2",      u"BANNER_SUB",        u"BANNER",          u"CINECAPTION"};
// Indexed by the font value. The order differs from the style names, so the two tables can't be
// merged.
const char16_t *const kFontNames[] = {u"BODY",     u"BODY_EMPHASIS", u"TITLEBAR",   u"HEADER_1",
                                      u"HEADER_2", u"CINECAPTION",   u"BANNER_SUB", u"BANNER"};
// The position is the bit number: Bold is 0x1, Shadow 0x10, Underline 0x100. Inserting a name in
// the middle would rename the bits after it.
const char16_t *const kEffectNames[] = {u"Bold",         u"Hotkey",      u"Inverse",   u"Outline",  u"Shadow",
                                        u"Shadow Inverse", u"Shadow Soft", u"Strikeout", u"Underline"};
// Each name serves as both the colour reference and the visible text. The array size is fixed, so
// a dropped entry would leave a null pointer for Fill to format.
const char16_t *const kColorNames[DLG_DEV_TEXT_COLORS] = {
    u"@CinName",   u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",  u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",    u"@Quest",        u"@Warning"};

// N is deduced from the array, so the bounds check follows the table when names are added.
template <size_t N>
const char16_t *NameOf(const char16_t *const (&names)[N], u32 index) {
    return index < N ? names[index] : u"?";
}

// One call formats into a buffer of 256 units, terminator included, which is why the description
// is built in several calls.
void Append(std::u16string *out, const char16_t *fmt, ...) {
    char16_t piece[256];
    va_list args;
    va_start(args, fmt);
    StrPrintfV(piece, std::size(piece), fmt, args);
    va_end(args);
    *out += piece;
}

// "(Bold, Shadow)": the named bits in order, "?" for the rest.
void AppendEffects(std::u16string *out, u32 effects) {
    if (!effects)
        return;
    *out += u" (";
    u32 left = effects;
    bool first = true;
    // 0x11 gives " (Bold, Shadow)". Each named bit is cleared from left as it is written, so what
    // remains has no name.
    for (u32 bit = 0; bit < std::size(kEffectNames); ++bit) {
        if (!(left & (1u << bit)))
            continue;
        left &= ~(1u << bit);
        if (!first)
            *out += u", ";
        *out += kEffectNames[bit];
        first = false;
    }
    // 0x200 alone gives " (?)", and 0x201 gives " (Bold, ?)".
    if (left)
        *out += first ? u"?" : u", ?";
    *out += u")";
}

FrameId AddItem(FrameId list, u32 code, FrameProc proc, const char16_t *coded) {
    return CtlFrameListAddItem(list, 0, code, proc, const_cast<char16_t *>(coded));
}

// Adds codes 0 to 29 as pairs of sample and description, then 30 to 44 for the colours.
void Fill(FrameId list) {
    for (u32 index = 0; index < DLG_DEV_TEXT_STYLES; ++index) {
        const TextStyleConst *style = ConstTxtStyleGet(index);
        if (const FrameId sample = AddItem(list, 2 * index, UiCtlTextProc, TextEncodeId(TEXT_SAMPLE)))
            FrameSetTextStyle(sample, style->style);
        // Created without text because the description is plain text, set afterwards, while the
        // create parameter takes coded text.
        if (const FrameId description = AddItem(list, 2 * index + 1, UiCtlTextProc, nullptr)) {
            // 0xC7, 0xF0 and 0xFE pack to 0xC7F0FE. The masks keep a channel from spilling into
            // its neighbour. The record's size member is passed on as the effect bits.
            const u32 rgb = (style->red & 0xFF) << 16 | (style->green & 0xFF) << 8 | (style->blue & 0xFF);
            const std::u16string text =
                DlgDevTextDescribe(style->style, style->font, style->size, rgb, FrameTextStyleGetHeight(style->style));
            CtlTextSetText(description, text.c_str());
            const u32 color = DESCRIPTION_COLOR;
            CtlTextSetColor(description, &color);
        }
    }
    for (u32 i = 0; i < DLG_DEV_TEXT_COLORS; ++i) {
        char16_t markup[64];
        // Yields, for example, <c=@Quest>@Quest</c>. The longest names have 13 characters and make
        // 34 in all, well within the buffer.
        StrPrintf(markup, std::size(markup), u"<c=%s>%s</c>", kColorNames[i], kColorNames[i]);
        const char16_t *coded = TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, markup, 0);
        if (const FrameId item = AddItem(list, DLG_DEV_TEXT_FIRST_COLOR + i, CtlTextMlProc, coded))
            FrameSetTextStyle(item, COLOR_TEXT_STYLE);
    }
}

// Holds no state of its own; it supplies the layout, a single view filling the column, and the
// create handler.
class TextSheet : public CtlObject {
public:
    static FrameProc Handler(u32 msgId);
    void BuildLayout(Ui::CLayout *layout) override {
        layout->BeginColumn(3, 3, FALSE);
        layout->AddControl(DLG_DEV_TEXT_CHILD_VIEW, 3, 3, TRUE);
        layout->End();
    }
};

// If the view can't be made, the dialog stays with its title and no content.
int OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    const FrameId dialog = hdr->frameId;
    FrameSetTitle(dialog, TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"DlgDevText", 0));
    const FrameId view = FrameCreate(dialog, VIEW_STYLES, DLG_DEV_TEXT_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
    if (!view)
        return 0;
    CtlViewSetPage(view, 0, CtlFrameListProc, nullptr);
    FrameId list = 0;
    // The items belong to the list inside the view, so the page's frame is asked for first. If
    // nothing answers, list stays 0 and no items are added.
    FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
    if (list)
        Fill(list);
    return 0;
}

FrameProc TextSheet::Handler(u32 msgId) {
    return msgId == FRAME_MSG_CREATE ? OnCreate : nullptr;
}

}  // namespace

// The base styles are answered here and the chrome is added at FRAME_MSG_CREATED; other messages
// go through the TextSheet instance.
int DlgDevTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->styles |= BASE_STYLES;
        return 0;
    case FRAME_MSG_CREATED:
        // The chrome goes on once the frame is made: a new class moves the list the create
        // message's header points into, so the header's instance slot is not read after it.
        FrameAddClass(hdr->frameId, UiCtlDlgProc, CHROME_FLAGS);
        return FrameDefProc(hdr, msgData, result);
    default:
        break;
    }
    return CtlInstance<TextSheet>::Proc(hdr, msgData, result);
}

// Builds one line per property and ends with a blank line that separates it from the next sample.
// The colour 0xC7F0FE is shown as 0xC7F0FE (199, 240, 254).
std::u16string DlgDevTextDescribe(u32 style, u32 font, u32 effects, u32 rgb, float height) {
    std::u16string out;
    Append(&out, u"    * Style: %s (%d)\n    * Font: %s (%d)\n", NameOf(kStyleNames, style), int(style),
           NameOf(kFontNames, font), int(font));
    Append(&out, u"    * Effects: %#x", effects);
    AppendEffects(&out, effects);
    out += u"\n";
    const u32 r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    Append(&out, u"    * Color (RGB): 0x%02X%02X%02X (%u, %u, %u)\n", r, g, b, r, g, b);
    Append(&out, u"    * Height: %.1f\n\n", double(height));
    return out;
}
