// The tab control: pages and their buttons as children, the button rows laid out along the top.
#include "Engine/Controls/CtlPage.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Engine/Controls/CtlBtn.h"

namespace {

constexpr u32 kButtonStyles = u32(FRAME_STYLE_PARENT_SIZE) | u32(CTL_BTN_STYLE_ACT_ON_PRESS);
constexpr u32 kFitStyles = CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH;

// Page 3 has the button ~3 = 0xFFFFFFFC, which reads as -4, so the sign bit alone tells the two
// kinds of child apart.
bool IsBtnCode(u32 code) {
    return i32(code) < 0;
}

// One per tab control, made on FRAME_MSG_CREATE, kept in *hdr->param and freed on
// FRAME_MSG_DESTROY. A helper that sends messages or creates frames may come back to find the
// control destroyed and this object freed, so it copies the frame id first and tests that before
// touching the object again.
struct CtlPage {
    FrameId frame = 0;
    // The selected page's code, -1 until the first Select. Only Select writes it.
    i32 current = -1;
    u32 rows = 1;  // button rows of the last layout
};

CtlPage *Page(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "*hdr.param");
    return static_cast<CtlPage *>(*hdr->param);
}

// Codes travel in the data pointer itself, not behind it. Arg packs the value and Code cuts it
// back to 32 bits, so a button code comes through unchanged.
u32 Code(const void *msgData) {
    return u32(reinterpret_cast<uintptr_t>(msgData));
}
void *Arg(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// Gives a copied list in sibling order, so callers can create frames or send messages while they
// loop over it.
std::vector<FrameId> Children(FrameId frame, bool buttons) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(frame, FRAME_REL_FIRST_SIBLING, 0); c;
         c = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, c))
        if (IsBtnCode(FrameGetChildId(c)) == buttons)
            out.push_back(c);
    return out;
}

// Counts the buttons that exist, shown or not. Without the style the answer is false even for one
// page.
bool SinglePage(FrameId frame) {
    return FrameTestStyles(frame, CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && Children(frame, true).size() < 2;
}

// Asks by message so that a skin can answer. The defaults are filled in first and stand if nothing
// answers. The message can run foreign code, so callers check the frame afterwards.
CtlPageMetrics Metrics(FrameId frame, bool singlePage) {
    CtlPageMetrics metrics = CTL_PAGE_DEFAULT_METRICS;
    FrameSendMsg(frame, CTL_PAGE_MSG_GET_METRICS, Arg(singlePage), &metrics);
    return metrics;
}

// The skin class of a page or button sits in a slot of its own, whose index the frame keeps.
void SetSkinClass(FrameId child, FrameProc proc, bool added) {
    if (!added) {
        // The frame's user value holds the slot index from here on, so nothing else may use it on
        // a page or button. A child needs this call once before any call with added set, which
        // reads the index back.
        FrameSetUserValue(child, FrameAddClass(child, proc, 0));
        return;
    }
    FrameSetClass(child, unsigned(FrameGetUserValue(child)), proc, 0);
}

// Hides the old page, shows the new one, then records, activates and notifies, in that order.
// Clicks arrive here through ChildNotify with notify set; Add and CTL_PAGE_MSG_SELECT pass false.
void Select(CtlPage *page, u32 code, bool notify) {
    ASSERT(!IsBtnCode(code) && "!IsBtnCode(code)");
    // Choosing the current page again does nothing, so the parent gets no second notification.
    if (page->current == i32(code))
        return;
    const FrameId frame = page->frame;
    const FrameId next = FrameGetChild(frame, code);
    ASSERT(next && "pageFrame");
    if (page->current >= 0) {
        const u32 old = u32(page->current);
        if (const FrameId oldPage = FrameGetChild(frame, old))
            FrameShow(oldPage, false);
        if (const FrameId oldButton = FrameGetChild(frame, ~old)) {
            CtlBtnSetCheck(oldButton, false);
            FrameSetLayer(oldButton, -1);
        }
        // Hiding and unchecking can run code that destroys the control, and page is freed with it.
        if (!FrameIsValid(frame))
            return;
    }
    FrameShow(next, true);
    if (const FrameId button = FrameGetChild(frame, ~code)) {
        CtlBtnSetCheck(button, true);
        // The selected button sits in layer 1 and the others in -1, the layer Add gives a new
        // button.
        FrameSetLayer(button, 1);
    }
    if (!FrameIsValid(frame))
        return;
    FrameInvalidateContent(frame);
    FrameInvalidateSize(frame);
    // With a fit style the wanted size follows the current page, so a new selection may need a new
    // layout. Without one, Layout has already given all pages the same rect.
    if (FrameTestStyles(frame, kFitStyles))
        FrameInvalidateLayout(frame);
    if (!FrameIsValid(frame))
        return;
    // Written only after the check above, since page would otherwise point to freed memory.
    page->current = i32(code);
    if (FrameIsValid(next))
        FrameActivate(next);
    // Activation may also destroy the control. From here only the local frame and code are used,
    // not page.
    if (notify && FrameIsValid(frame))
        FrameNotify(frame, CTL_PAGE_NOTIFY_CHANGED, Arg(code), nullptr);
}

// Creates the hidden page, then its button, gives both their skin classes, and selects the page if
// it is the control's first child. Returns 0 if the control or the new page does not survive.
FrameId Add(CtlPage *page, const CtlPageRecord *item) {
    ASSERT(item && "item");
    ASSERT(!IsBtnCode(item->code) && "!IsBtnCode(item.code)");
    const FrameId frame = page->frame;
    // Taken before the new frames exist, so the lists hold only the children that may need a new
    // skin below.
    const std::vector<FrameId> older = Children(frame, false), olderButtons = Children(frame, true);
    const bool hadChildren = FrameGetRelative(frame, FRAME_REL_FIRST_SIBLING, 0) != 0;
    const FrameId pageFrame = FrameCreate(frame, item->styles | FRAME_STYLE_PARENT_LAYOUT, item->code, item->proc,
                                          item->createParam, nullptr);
    if (!FrameIsValid(frame) || !pageFrame || !FrameIsValid(pageFrame))
        return 0;
    FrameShow(pageFrame, false);
    const FrameId button = FrameCreate(frame, kButtonStyles, ~item->code, CtlBtnProc, item->buttonParam, nullptr);
    if (!FrameIsValid(frame) || !button || !FrameIsValid(button))
        return 0;
    FrameSetLayer(button, -1);
    // Asked after the button is created, so the new page is counted.
    const bool single = SinglePage(frame);
    const CtlPageMetrics metrics = Metrics(frame, single);
    SetSkinClass(button, metrics.buttonClass, false);
    SetSkinClass(pageFrame, metrics.pageClass, false);
    if (!FrameIsValid(frame))
        return 0;
    if (!hadChildren) {
        if (single)
            FrameShow(button, false);
        // The first page becomes current without a notification.
        Select(page, item->code, false);
    } else if (FrameTestStyles(frame, CTL_PAGE_STYLE_HIDE_SINGLE_TAB)) {
        // Going from one page to two turns the single-page metrics into the normal ones, so the
        // older children have their classes replaced. Without the style the flag was false from
        // the start and their classes already match.
        for (FrameId child : older)
            if (FrameIsValid(child))
                SetSkinClass(child, metrics.pageClass, true);
        for (FrameId child : olderButtons)
            if (FrameIsValid(child)) {
                SetSkinClass(child, metrics.buttonClass, true);
                // Undoes the hiding of the lone first button.
                FrameShow(child, true);
            }
    }
    if (!FrameIsValid(frame))
        return 0;
    FrameInvalidateContent(frame);
    FrameInvalidateSize(frame);
    return FrameIsValid(pageFrame) ? pageFrame : 0;
}

// The widest a button may be drawn so that the row fits the room: the widest buttons are
// narrowed first, down to an equal share of the room.
float ButtonCap(const std::vector<float> &widths, float room, float gap) {
    // Each pass lowers the cap to the next smaller width until the row fits or the equal share is
    // reached. Widths 100, 60 and 40 with room 153 and gap 1: the sum is 203, so the cap becomes
    // 100, then 60. At 60 the sum is still 163, and the share 153 / 3 = 51 is above the remaining
    // 40, so 51 is returned and the 40 stays as it is.
    float cap = std::numeric_limits<float>::infinity();
    for (;;) {
        float sum = 0, widest = -1;
        for (float w : widths) {
            const float clipped = std::min(w, cap);
            sum += clipped + gap;
            if (clipped < cap)
                widest = std::max(widest, clipped);
        }
        // With no buttons the sum is 0 and the loop ends here, before the division by the count.
        // This relies on room not being negative, which Layout ensures.
        if (sum <= room)
            return cap;
        const float share = room / float(widths.size());
        // Nothing is narrower than the cap any more: the share is all that is left.
        if (widest < 0 || share > widest)
            return share;
        cap = widest;
    }
}

// Places the buttons from the top edge downwards and gives the pages what is left. Y grows upwards
// here: with height 300 and rows of 20, the first row is at y 280 and the second at 260.
void Layout(CtlPage *page, const Coord2f &client) {
    const FrameId frame = page->frame;
    const float w = client.x, h = client.y;
    const std::vector<FrameId> pages = Children(frame, false);
    if (SinglePage(frame)) {
        const Coord2f pos = {0, 0};
        for (FrameId p : pages)
            FrameSetRect(p, &pos, &client);
        return;
    }
    const CtlPageMetrics m = Metrics(frame, false);
    if (!FrameIsValid(frame))
        return;
    const bool multiRow = FrameTestStyles(frame, CTL_PAGE_STYLE_MULTI_ROW);
    std::vector<FrameId> buttons;
    std::vector<float> widths;
    for (FrameId b : Children(frame, true)) {
        // A hidden button takes no room in the row.
        if (!FrameIsShown(b))
            continue;
        Coord2f size;
        FrameMeasureUnbounded(&size, b);
        buttons.push_back(b);
        widths.push_back(size.x);
    }
    const float cap = multiRow ? std::numeric_limits<float>::infinity()
                               : ButtonCap(widths, std::max(w - m.leftMargin, 0.0f), m.gap);
    float x = m.leftMargin, y = h - m.rowHeight;
    u32 rows = 1;
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The minimum is applied after the cap and wins over it.
        const float width = std::max(std::min(widths[i], cap), m.minWidth);
        // The test on x keeps a row's first button in place, so one wider than the control does
        // not leave an empty row. At width 200 with gap 1 and no margin, buttons of 80 start at 0
        // and 81; the third would need 162 + 80 + 1 = 243 and wraps.
        if (multiRow && x > m.leftMargin && x + width + m.gap > w) {
            x = m.leftMargin;
            y -= m.rowHeight;
            ++rows;
        }
        const Coord2f pos = {x, y}, size = {width, m.rowHeight};
        FrameSetRect(buttons[i], &pos, &size);
        x += width + m.gap;
    }
    // y is now the bottom of the lowest row. Hidden pages get the rect too, so they are in place
    // when Select shows them.
    const Coord2f pos = {0, 0}, size = {w, std::max(y - m.rowGap, 0.0f)};
    for (FrameId p : pages)
        FrameSetRect(p, &pos, &size);
    // A change in the number of rows changes the height the control wants.
    if (rows != page->rows) {
        // Remembering the count keeps a layout with unchanged rows from asking for yet another
        // layout.
        page->rows = rows;
        FrameInvalidateLayout(frame);
    }
}

// Takes the largest page in each direction, or the current page where a fit style is set, and adds
// the button rows. Pages of 100 x 50 and 80 x 90 give 100 x 90; with only the height fitted and
// the first one current, 100 x 50.
void Measure(CtlPage *page, FrameMsgMeasure *msg) {
    const FrameId frame = page->frame;
    Coord2f out = {0, 0};
    const bool fitW = FrameTestStyles(frame, CTL_PAGE_STYLE_FIT_PAGE_WIDTH);
    const bool fitH = FrameTestStyles(frame, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT);
    for (FrameId p : Children(frame, false)) {
        Coord2f size;
        FrameMeasure(&size, p, &msg->available);
        const bool current = i32(FrameGetChildId(p)) == page->current;
        if (fitW ? current : size.x > out.x)
            out.x = size.x;
        if (fitH ? current : size.y > out.y)
            out.y = size.y;
    }
    if (!SinglePage(frame)) {
        const CtlPageMetrics m = Metrics(frame, false);
        if (FrameTestStyles(frame, CTL_PAGE_STYLE_MULTI_ROW)) {
            float low = std::numeric_limits<float>::infinity(), high = -low, tallest = 0;
            // The extra rows are read from where the last Layout put the buttons: tops at 280 and
            // 260 with height 20 give (280 - 260) / 20 = 1 extra row. Layout asks for a new layout
            // when its row count changes, which brings this up to date.
            for (FrameId b : Children(frame, true)) {
                if (!FrameIsShown(b))
                    continue;
                Coord2f pos, size;
                FrameGetRect(b, &pos, &size, nullptr, nullptr);
                low = std::min(low, pos.y);
                high = std::max(high, pos.y);
                tallest = std::max(tallest, size.y);
            }
            // With no shown button, tallest stays 0 and the infinite bounds are never used.
            if (tallest > 0 && high > low)
                out.y += m.rowHeight * ((high - low) / tallest);
        }
        out.y += m.rowHeight;
    }
    *msg->size = out;
}

// A button's click becomes a selection and its other notifications stop here. What a page sends is
// passed to the parent wrapped with the page's code.
void ChildNotify(CtlPage *page, const FrameMsgNotify *notify) {
    const u32 code = notify->controlId;
    if (IsBtnCode(code)) {
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            Select(page, ~code, true);
        return;
    }
    // Lives on the stack, so the parent must copy what it wants to keep after the notification
    // returns.
    CtlPageNotifyPage record = {i32(code), notify->notifyId, notify->notifyData};
    FrameNotify(page->frame, CTL_PAGE_NOTIFY_PAGE, &record, nullptr);
}

FrameId Button(FrameId frame, u32 pageCode) {
    ASSERT(!IsBtnCode(pageCode) && "!IsBtnCode(pageCode)");
    return FrameGetChild(frame, ~pageCode);
}

}  // namespace

int CtlPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *page = new CtlPage;
        page->frame = frame;
        *hdr->param = page;
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Page(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        Layout(Page(hdr), static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        Measure(Page(hdr), static_cast<FrameMsgMeasure *>(msgData));
        break;
    case FRAME_MSG_NOTIFY:
        ChildNotify(Page(hdr), static_cast<const FrameMsgNotify *>(msgData));
        break;
    case CTL_PAGE_MSG_ADD: {
        const FrameId page = Add(Page(hdr), static_cast<const CtlPageRecord *>(msgData));
        if (result)
            *static_cast<FrameId *>(result) = page;
        break;
    }
    case CTL_PAGE_MSG_DISABLE:
    case CTL_PAGE_MSG_ENABLE:
        // An unknown page is ignored here, whereas CTL_PAGE_MSG_IS_ENABLED asserts that the button
        // exists.
        if (const FrameId button = Button(frame, Code(msgData)))
            FrameEnable(button, hdr->msgId == CTL_PAGE_MSG_ENABLE);
        break;
    case CTL_PAGE_MSG_GET_CURRENT:
        ASSERT(result && "code");
        *static_cast<i32 *>(result) = Page(hdr)->current;
        break;
    case CTL_PAGE_MSG_GET_PAGE_FRAME: {
        ASSERT(result && "itemFrame");
        const u32 code = Code(msgData);
        ASSERT(!IsBtnCode(code) && "!IsBtnCode(pageCode)");
        *static_cast<FrameId *>(result) = FrameGetChild(frame, code);
        break;
    }
    case CTL_PAGE_MSG_GET_PAGE_CODE: {
        ASSERT(result && "pageCode");
        const u32 code = Code(msgData);
        // Pure arithmetic on the code, such as -4 to 3; it does not check that such a page exists.
        ASSERT(IsBtnCode(code) && "IsBtnCode(btnCode)");
        *static_cast<i32 *>(result) = i32(~code);
        break;
    }
    case CTL_PAGE_MSG_IS_ENABLED: {
        ASSERT(result && "isEnabled");
        const FrameId button = Button(frame, Code(msgData));
        ASSERT(button && "btnFrame");
        *static_cast<u32 *>(result) = FrameIsEnabled(button) ? 1 : 0;
        break;
    }
    case CTL_PAGE_MSG_SELECT:
        Select(Page(hdr), Code(msgData), false);
        break;
    case CTL_PAGE_MSG_GET_METRICS:
        ASSERT(result && "metrics");
        *static_cast<CtlPageMetrics *>(result) = CTL_PAGE_DEFAULT_METRICS;
        break;
    default:
        break;
    }
    // A handler above may have destroyed the control, and then the default handling must not run
    // on it.
    if (!FrameIsValid(frame))
        return 0;
    return FrameDefProc(hdr, msgData, result);
}

FrameId CtlPageAddPage(FrameId frameId, void *buttonParam, u32 styles, u32 code, FrameProc proc, void *createParam) {
    CtlPageRecord record = {buttonParam, styles, code, proc, createParam};
    // Stays 0 if the message goes unanswered. The record can live on the stack because the page is
    // returned from the same call.
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_ADD, &record, &page);
    return page;
}

FrameId CtlPageGetPageFrame(FrameId frameId, u32 pageCode) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_PAGE_FRAME, Arg(pageCode), &page);
    return page;
}

i32 CtlPageGetPageCode(FrameId frameId, u32 btnCode) {
    // -1 is not a valid page code, so it marks a request that got no answer.
    i32 code = -1;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_PAGE_CODE, Arg(btnCode), &code);
    return code;
}

bool CtlPageIsEnabled(FrameId frameId, u32 pageCode) {
    u32 enabled = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_IS_ENABLED, Arg(pageCode), &enabled);
    return enabled != 0;
}

void CtlPageDisable(FrameId frameId, u32 pageCode) {
    FrameSendMsg(frameId, CTL_PAGE_MSG_DISABLE, Arg(pageCode), nullptr);
}

void CtlPageEnable(FrameId frameId, u32 pageCode) {
    CtlSendMsg72(frameId, pageCode);
}

i32 CtlPageGetCurrent(FrameId frameId) {
    i32 code = -1;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_CURRENT, nullptr, &code);
    return code;
}

void CtlPageSelect(FrameId frameId, u32 pageCode) {
    FrameSendMsg(frameId, CTL_PAGE_MSG_SELECT, Arg(pageCode), nullptr);
}
