// The message box: children by code, laid out on the margins of the client area.
#include "Engine/Dialog/DlgMsg.h"

#include <algorithm>

#include "Base/Event/EvtApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"

namespace {

// Every push button is at least 4.5 heights wide, has no indicator and follows the box's size and
// layout; its role adds Enter, Escape or both.
constexpr u32 kPushButton = 0x200000 | u32(CTL_BTN_STYLE_NO_INDICATOR) | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kBtnPlain = kPushButton;
constexpr u32 kBtnDefault = kPushButton | CTL_BTN_STYLE_DEFAULT;
constexpr u32 kBtnCancel = kPushButton | CTL_BTN_STYLE_CANCEL;
constexpr u32 kBtnSole = kPushButton | CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_CANCEL;
// Without the push button bits the check box keeps its indicator and has no minimum width.
constexpr u32 kCheckBox = u32(CTL_BTN_STYLE_TOGGLE) | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
// Scrolls vertically only, so the text's width is bound to the box while its height may outgrow
// it.
constexpr u32 kTextView = u32(CTL_VIEW_STYLE_SCROLL_ON_RIGHT) | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;

// The buttons from right to left.
constexpr u32 kButtonOrder[] = {DLG_MSG_CHILD_BTN_CANCEL, DLG_MSG_CHILD_BTN_OK, DLG_MSG_CHILD_BTN_NO,
                                DLG_MSG_CHILD_BTN_YES};

constexpr float kButtonMinWidth = 120;
constexpr float kImageSide = 56;
constexpr float kMinWidth = 330, kMinHeight = 130;

// One handle shared by every box, owned here: DlgMsgSetImageList sets it and QuitHandler closes
// it. While it is null, boxes are made without a picture from the list.
HFrameImageList s_imageList;

struct ButtonSpec {
    u32 code;
    u32 styles;
};

// The button set of the box's styles, in creation order; the count is returned.
unsigned ButtonSet(u32 styles, ButtonSpec out[3]) {
    const bool ok = styles & DLG_MSG_STYLE_BTN_OK, cancel = styles & DLG_MSG_STYLE_BTN_CANCEL;
    // Yes and No count only as a pair; either one alone is ignored.
    const bool yesNo = (styles & DLG_MSG_STYLE_BTN_YES) && (styles & DLG_MSG_STYLE_BTN_NO);
    // The order of the tests sets the precedence: OK with Cancel wins even when Yes and No are set
    // as well.
    if (ok && cancel) {
        out[0] = {DLG_MSG_CHILD_BTN_OK, kBtnDefault};
        out[1] = {DLG_MSG_CHILD_BTN_CANCEL, kBtnCancel};
        return 2;
    }
    if (yesNo && cancel) {
        out[0] = {DLG_MSG_CHILD_BTN_YES, kBtnDefault};
        out[1] = {DLG_MSG_CHILD_BTN_NO, kBtnPlain};
        out[2] = {DLG_MSG_CHILD_BTN_CANCEL, kBtnCancel};
        return 3;
    }
    if (yesNo) {
        out[0] = {DLG_MSG_CHILD_BTN_YES, kBtnDefault};
        out[1] = {DLG_MSG_CHILD_BTN_NO, kBtnCancel};
        return 2;
    }
    // Every other combination ends in a single button that answers both Enter and Escape, so no
    // box is left without one. A box with only the Yes style gets Cancel here.
    out[0] = {ok ? u32(DLG_MSG_CHILD_BTN_OK) : u32(DLG_MSG_CHILD_BTN_CANCEL), kBtnSole};
    return 1;
}

// Image 2 wins over image 0 when both styles are set; with neither, index 1 is used.
u32 ImageIndex(u32 styles) {
    if (styles & DLG_MSG_STYLE_IMAGE_2)
        return 2;
    return (styles & DLG_MSG_STYLE_IMAGE_0) ? 0 : 1;
}

FrameId Child(FrameId box, u32 code) {
    return FrameGetChild(box, code);
}

// Packs the list's image size, material and texture coordinates into one record for the image
// control. The material handle obtained here is closed once the message has been sent.
void ShowListImage(FrameId box, FrameId image) {
    const u32 index = ImageIndex(FrameTestStyles(box, 0xFFFFFFFFu));
    CtlImgImage record = {};
    FrameImageListGetImageDims(&record.size, s_imageList);
    record.material = FrameImageListGetMaterial(s_imageList, index, &record.uvSize, &record.uvPos);
    FrameSendMsg(image, CTL_IMG_MSG_SET_IMAGE, &record, nullptr);
    if (record.material)
        HandleClose(record.material);
}

// False when the box died while making its children.
bool CreateChildren(FrameId box, const char16_t *codedText) {
    // A mask of all ones reads back the whole style word.
    const u32 styles = FrameTestStyles(box, 0xFFFFFFFFu);
    FrameId image = 0;
    if (styles & DLG_MSG_STYLE_IMAGE_MASK)
        image = FrameCreate(box, 0, DLG_MSG_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
    // The text is a scroll view whose page is the markup control. The view passes messages it does
    // not know on to its page, so the text functions can be given the view's frame. This
    // description is needed only while the view is being created.
    CtlViewChild page = {0, CtlTextMlProc, nullptr};
    const FrameId text = FrameCreate(box, kTextView, DLG_MSG_CHILD_TEXT, CtlViewProc, &page, nullptr);
    ButtonSpec buttons[3];
    const unsigned count = ButtonSet(styles, buttons);
    // The box is tested before each button because creating a child can run code that destroys the
    // box.
    for (unsigned i = 0; i < count && FrameIsValid(box); ++i)
        FrameCreate(box, buttons[i].styles, buttons[i].code, CtlBtnProc, nullptr, nullptr);
    if (FrameIsValid(box) && (styles & DLG_MSG_STYLE_BTN_CHECK))
        FrameCreate(box, kCheckBox, DLG_MSG_CHILD_BTN_CHECK, CtlBtnProc, nullptr, nullptr);
    if (!FrameIsValid(box))
        return false;
    if (codedText && FrameIsValid(text))
        CtlTextMlSetCodedText(text, codedText);
    // Without a list the image frame stays empty until DLG_MSG_MSG_SET_IMAGE fills it.
    if (s_imageList && image && FrameIsValid(image))
        ShowListImage(box, image);
    return FrameIsValid(box);
}

// The skin classes a derived class names go onto the buttons and the text view.
void AddSkinClasses(FrameId box) {
    // Starts out null, so when no derived class answers, the children keep their plain look.
    DlgMsgClasses classes = {};
    FrameSendMsg(box, DLG_MSG_MSG_GET_CLASSES, nullptr, &classes);
    if (!FrameIsValid(box))
        return;
    if (classes.button)
        for (u32 code = DLG_MSG_CHILD_BTN_CANCEL; code <= DLG_MSG_CHILD_BTN_YES; ++code)
            if (const FrameId child = Child(box, code))
                FrameAddClass(child, classes.button, 0);
    if (classes.textView)
        if (const FrameId child = Child(box, DLG_MSG_CHILD_TEXT))
            FrameAddClass(child, classes.textView, 0);
}

// False when the box is gone afterwards (its parent destroyed it, or it closed itself).
bool NotifyAndClose(FrameId box, u32 code, uintptr_t data) {
    // The listener hears of the choice before the box closes, so it can still query the box, for
    // example for the check box state.
    FrameNotify(box, code, reinterpret_cast<void *>(data), nullptr);
    if (!FrameIsValid(box))
        return false;
    // With this style, closing the box is left to whoever listens.
    if (FrameTestStyles(box, DLG_MSG_STYLE_KEEP_OPEN))
        return true;
    FrameDestroy(box);
    return FrameIsValid(box);
}

// Turns the children's notifications into the box's own. After false the box is gone, and the
// caller must return without touching it.
bool ChildNotify(FrameId box, const FrameMsgNotify *n) {
    switch (n->controlId) {
    case DLG_MSG_CHILD_TEXT:
        // A clicked link ends the box just as a button does, with the link's data handed to the
        // listener.
        if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            return NotifyAndClose(box, DLG_MSG_NOTIFY_LINK, reinterpret_cast<uintptr_t>(n->notifyData));
        break;
    case DLG_MSG_CHILD_BTN_CHECK:
        if (n->notifyId == CTL_BTN_NOTIFY_CHECKED || n->notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            // The new state travels in the data pointer as 1 or 0. Ticking the box does not close
            // it.
            const uintptr_t checked = n->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0;
            FrameNotify(box, DLG_MSG_NOTIFY_CHECK, reinterpret_cast<void *>(checked), nullptr);
            return FrameIsValid(box);
        }
        break;
    case DLG_MSG_CHILD_BTN_CANCEL:
    case DLG_MSG_CHILD_BTN_NO:
    case DLG_MSG_CHILD_BTN_OK:
    case DLG_MSG_CHILD_BTN_YES: {
        if (n->notifyId != CTL_BTN_NOTIFY_CLICK)
            break;
        // Indexed by distance from the Cancel code, so the child codes must stay in the order
        // Cancel, one other, No, OK, Yes. The 0 fills the slot of that other code, which has no
        // case here.
        static const u32 kCodes[] = {DLG_MSG_NOTIFY_CANCEL, 0, DLG_MSG_NOTIFY_NO, DLG_MSG_NOTIFY_OK,
                                     DLG_MSG_NOTIFY_YES};
        return NotifyAndClose(box, kCodes[n->controlId - DLG_MSG_CHILD_BTN_CANCEL], 0);
    }
    default:
        break;
    }
    return true;
}

// The box's layout steps, shared by arranging (place) and measuring (occupied sizes).
class Margins {
public:
    // The starting rectangle is kept beside the shrinking one so that Reset can begin a new row of
    // children from the full area.
    Margins(FrameId box, bool place, const Rect2f &rect) : m_box(box), m_place(place), m_start(rect), m_rect(rect) {}
    void Reset() { m_rect = m_start; }
    FrameId Child(u32 code) const { return FrameGetChild(m_box, code); }
    // Places or measures the child into occupied.
    FrameMarginsParams Put(FrameId child, u32 flags, u32 inputMask, float w, float h, Coord2f *occupied) {
        // The mask says which of the two sizes count as input; the result fields start at zero and
        // the call fills them.
        FrameMarginsParams p = {inputMask, w, h, 0, 0, 0, 0};
        if (m_place)
            FrameMarginsPlace(child, flags, &m_rect, &p);
        else
            FrameMarginsMeasure(child, flags, &m_rect, occupied, &p);
        return p;
    }
    // Leaves a gap along an edge. A measure adds it to the occupied size; when placing, occupied
    // stays untouched.
    void Reserve(float amount, u32 edge, Coord2f *occupied) {
        if (m_place)
            FrameMarginsReserve(amount, edge, &m_rect);
        else
            FrameMarginsReserveMeasure(amount, edge, &m_rect, occupied);
    }
    // Hands out the remaining area for changes that must not count towards any occupied size.
    Rect2f &Rect() { return m_rect; }

private:
    FrameId m_box;
    bool m_place;
    Rect2f m_start;
    Rect2f m_rect;
};

// One pass over the children; for a measure, the content size.
Coord2f Layout(FrameId box, bool place, const Rect2f &rect) {
    Margins m(box, place, rect);
    // Separate totals for the button row, image, check row, gaps around the text, and the text
    // itself. They are combined only at the end, because some parts stack and others lie side by
    // side.
    Coord2f sb = {0, 0}, si = {0, 0}, sc = {0, 0}, sg = {0, 0}, st = {0, 0};
    float buttonsHeight = 0;
    for (u32 code : kButtonOrder)
        if (const FrameId button = m.Child(code)) {
            // Each button takes its width from the right edge, so the next one lands to its left.
            // The tallest sets the height of the row.
            const FrameMarginsParams p = m.Put(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H,
                                               FrameMarginsParams::INPUT_MIN_WIDTH, kButtonMinWidth, 0, &sb);
            buttonsHeight = std::max(buttonsHeight, p.resultHeight);
        }
    // The buttons used up width on the right that the rows above them may use, so the area is
    // restored and a full-width strip is cut off instead. The plain reserve keeps the strip out of
    // the totals, as the button total already holds it.
    m.Reset();
    FrameMarginsReserve(buttonsHeight, FRAME_MARGINS_BOTTOM, &m.Rect());
    const FrameId image = m.Child(DLG_MSG_CHILD_IMAGE);
    if (image) {
        // Takes width from the left, so the text ends up beside the image, 10 units away.
        m.Put(image, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_H,
              FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, kImageSide, kImageSide, &si);
        m.Reserve(10, FRAME_MARGINS_LEFT, &si);
    }
    // The check box stands above the buttons with 10 below it and 16 above. Without one, a single
    // gap of 14 parts the text from the buttons.
    if (const FrameId check = m.Child(DLG_MSG_CHILD_BTN_CHECK)) {
        m.Reserve(10, FRAME_MARGINS_BOTTOM, &sc);
        m.Put(check, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V, 0, 0, 0, &sc);
        m.Reserve(16, FRAME_MARGINS_BOTTOM, &sc);
    } else {
        m.Reserve(14, FRAME_MARGINS_BOTTOM, &sc);
    }
    m.Reserve(10, FRAME_MARGINS_TOP, &sg);
    if (image)
        m.Reserve(20, FRAME_MARGINS_RIGHT, &sg);
    // Comes last because the text gets whatever area the other parts have left.
    if (const FrameId text = m.Child(DLG_MSG_CHILD_TEXT))
        m.Put(text, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V, 0, 0, 0, &st);
    // The width is that of the widest row; the height adds the button and check rows to the taller
    // of image and text. Take buttons of 250 by 30, a check gap 14 high, an image of 66 by 56,
    // text gaps of 20 by 10 and a text of 200 by 40: that is 286 by 100, which the minimums raise
    // to 330 by 130.
    const float width = std::max({sb.x, sc.x, st.x + sg.x + si.x});
    const float height = sc.y + sb.y + std::max(si.y, st.y + sg.y);
    return {std::max(width, kMinWidth), std::max(height, kMinHeight)};
}

// The width to lay out in comes from the style and not from what is available: 360, or 560 when
// wide, plus 40 with an image. A wide box with an image is thus measured at 600.
void Measure(FrameId box, FrameMsgMeasure *msg) {
    float width = FrameTestStyles(box, DLG_MSG_STYLE_WIDE) ? 560.0f : 360.0f;
    if (FrameGetChild(box, DLG_MSG_CHILD_IMAGE))
        width += 40;
    *msg->size = Layout(box, false, {0, 0, width, msg->available.y});
}

// The button a label message names.
u32 LabelChild(u32 msgId) {
    switch (msgId) {
    case DLG_MSG_MSG_SET_BTN_CANCEL_TEXT: return DLG_MSG_CHILD_BTN_CANCEL;
    case DLG_MSG_MSG_SET_BTN_CHECK_TEXT: return DLG_MSG_CHILD_BTN_CHECK;
    case DLG_MSG_MSG_SET_BTN_NO_TEXT: return DLG_MSG_CHILD_BTN_NO;
    case DLG_MSG_MSG_SET_BTN_OK_TEXT: return DLG_MSG_CHILD_BTN_OK;
    // Stands for the Yes message, so only the five label messages may be passed in.
    default: return DLG_MSG_CHILD_BTN_YES;
    }
}

// A coded label for a button the box may lack.
void SetLabel(FrameId box, u32 code, const void *codedText) {
    const FrameId button = FrameGetChild(box, code);
    if (!button)
        return;
    CtlBtnSetCodedText(button, static_cast<const char16_t *>(codedText));
    // A new label can change the button's width and with it the box's size, so the content is
    // measured again.
    if (FrameIsValid(box))
        FrameInvalidateContent(box);
}

// Unlike a label for a missing button, which is ignored, asking for the check box of a box made
// without one is a caller's error.
FrameId CheckBox(FrameId box) {
    ASSERT(FrameTestStyles(box, DLG_MSG_STYLE_BTN_CHECK) && "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
    return FrameGetChild(box, DLG_MSG_CHILD_BTN_CHECK);
}

// Clearing the handle keeps later boxes from using a closed list and a second run from closing it
// twice.
void QuitHandler(const EventHdr *, const void *) {
    if (s_imageList)
        HandleClose(s_imageList);
    s_imageList = nullptr;
}

}  // namespace

// Cases that break reach the default procedure only if the box is still alive, since nearly every
// step here can run code that destroys it.
int DlgMsgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId box = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // Names the dialog procedure as the base and adds to the styles with an or, so those the
        // creator chose remain.
        auto *get = static_cast<FrameMsgGetBase *>(msgData);
        *get->baseProc = CtlDefDlgProc;
        *get->styles |= FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL;
        return 0;
    }
    case FRAME_MSG_CREATE:
        // The create data is a pointer to the caller's pointer, here the coded text, which may be
        // null.
        if (!CreateChildren(box, static_cast<const char16_t *>(*static_cast<void **>(msgData))))
            return 0;
        break;
    case FRAME_MSG_CREATED:
        // Done after creation, when the children that take the classes exist.
        AddSkinClasses(box);
        if (!FrameIsValid(box))
            return 0;
        break;
    case FRAME_MSG_NOTIFY:
        if (!ChildNotify(box, static_cast<const FrameMsgNotify *>(msgData)))
            return 0;
        break;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        // Only the placement matters here; the returned size is for measuring.
        Layout(box, true, {0, 0, size->clientSize.x, size->clientSize.y});
        if (!FrameIsValid(box))
            return 0;
        break;
    }
    case FRAME_MSG_MEASURE:
        Measure(box, static_cast<FrameMsgMeasure *>(msgData));
        if (!FrameIsValid(box))
            return 0;
        break;
    case DLG_MSG_MSG_GET_CHECK:
        ASSERT(result && "isChecked");
        *static_cast<int *>(result) = CtlBtnGetCheck(CheckBox(box)) ? 1 : 0;
        break;
    case DLG_MSG_MSG_SET_TEXT:
        CtlTextMlSetCodedText(FrameGetChild(box, DLG_MSG_CHILD_TEXT), static_cast<const char16_t *>(msgData));
        if (FrameIsValid(box))
            FrameInvalidateContent(box);
        break;
    case DLG_MSG_MSG_SET_CHECK:
        CtlBtnSetCheck(CheckBox(box), msgData != nullptr);
        break;
    case DLG_MSG_MSG_SET_BTN_CANCEL_TEXT:
    case DLG_MSG_MSG_SET_BTN_CHECK_TEXT:
    case DLG_MSG_MSG_SET_BTN_NO_TEXT:
    case DLG_MSG_MSG_SET_BTN_OK_TEXT:
    case DLG_MSG_MSG_SET_BTN_YES_TEXT:
        SetLabel(box, LabelChild(hdr->msgId), msgData);
        break;
    case DLG_MSG_MSG_SET_IMAGE:
        // A box made without an image style has no image frame, and the message then changes
        // nothing.
        if (const FrameId image = FrameGetChild(box, DLG_MSG_CHILD_IMAGE)) {
            FrameSendMsg(image, CTL_IMG_MSG_SET_IMAGE, msgData, nullptr);
            if (FrameIsValid(box))
                FrameInvalidateContent(box);
        }
        break;
    default:
        break;
    }
    if (!FrameIsValid(box))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

// The caller keeps its own handle. Boxes already open are unaffected, because the list is read
// only while a box makes its children.
void DlgMsgSetImageList(HFrameImageList imageList) {
    ASSERT(imageList && "imageList");
    // Duplicated before the old handle is closed, so passing in the list already in use cannot
    // release it in between.
    HFrameImageList next = HandleDuplicate(imageList);
    if (s_imageList)
        HandleClose(s_imageList);
    s_imageList = next;
    // Removing the handler first keeps it registered once, however often a list is set.
    EventUnregisterHandler(EVENT_QUIT, QuitHandler);
    EventRegisterHandler(EVENT_QUIT, QuitHandler, 0);
}
