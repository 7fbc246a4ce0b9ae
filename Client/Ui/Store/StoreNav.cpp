// The navigation bar below the product pages, with its drop-down cart list, and the category tabs
// above them.
#include "Client/Ui/Store/StoreNav.h"

#include <algorithm>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Math.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Builds a bar of cart, checkout and leave buttons with a drop-down list, and a pair of category
// tabs. Clicks arrive in OnNotify: the bar passes checkout and leave on as its own notifications,
// while a tab click is broadcast as a page change. The list opens and closes through a spring
// target, which OnRenderDone follows by resizing and fading the list. Bars also enter themselves
// in a shared vector, where the two ForTest functions find them by frame id.
enum : u32 {
    TEXT_CART = 32947,
    TEXT_CHECKOUT = 38536,
    TEXT_LEAVE = 38551,
    TEXT_TAB_PAGE1 = 32944,
    TEXT_TAB_PAGE0 = 32943,
};
constexpr u32 kButtonHeight = 32;
constexpr float kListFadeSeconds = 0.125f;
constexpr u32 kTabsArt = 200548;
constexpr float kTabMargin = 50;

// Carries a number in a message's pointer argument. Nothing is stored behind it, so the receiver
// must not dereference it; 0 arrives as null.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

FrameId MakeButton(FrameId parent, u32 code, u32 styles, u32 textId) {
    return FrameCreate(parent, styles, code, StoreButtonProc, const_cast<char16_t *>(TextEncodeId(textId)), nullptr);
}

Coord2f Measure(FrameId frame) {
    Coord2f size = {0, 0};
    if (frame) {
        const Coord2f unbounded = {0, 0};
        FrameMeasure(&size, frame, &unbounded);
    }
    return size;
}

// ---- navigation bar ---------------------------------------------------------------------------

// From the right edge: leave, cart, checkout.
constexpr u32 kRowOrder[] = {STORE_NAV_CHILD_LEAVE, STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT};

class CStoreNavBar;
// Holds plain pointers without owning them. The constructor adds a bar and the destructor erases
// it, so no entry outlives its object. No lock guards the vector.
std::vector<CStoreNavBar *> &LiveBars() {
    static std::vector<CStoreNavBar *> s_bars;
    return s_bars;
}

class CStoreNavBar : public UiCtlHandler {
public:
    CStoreNavBar() { LiveBars().push_back(this); }
    ~CStoreNavBar() override { std::erase(LiveBars(), this); }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *) override {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFFu);
        MakeButton(m_frameId, STORE_NAV_CHILD_CART, 0x4300, TEXT_CART);
        // Starts disabled; UpdateCheckout enables it once the cart counts as filled.
        MakeButton(m_frameId, STORE_NAV_CHILD_CHECKOUT, 0x8300 | FRAME_STYLE_DISABLED, TEXT_CHECKOUT);
        MakeButton(m_frameId, STORE_NAV_CHILD_LEAVE, 0x2300, TEXT_LEAVE);
        if (const FrameId list = FrameCreate(m_frameId, 0x300, STORE_NAV_CHILD_LIST, StoreCartListProc, nullptr, nullptr)) {
            // Opacity 0 agrees with m_listShown being false, and PlaceList gives the list height 0
            // because the spring starts at 0. The first opening therefore grows and fades in from
            // nothing.
            FrameSetOpacity(list, 0);
            FrameSetLayer(list, 2);
            PlaceList();
        }
        // The render-done message drives the spring, and the reset is handled in ClassMsg.
        // OnDestroy must unregister whatever is registered here.
        FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
        FrameRegisterMsg(m_frameId, STORE_MSG_LIST_RESET);
    }
    void OnDestroy() override {
        FrameUnregisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
        FrameUnregisterMsg(m_frameId, STORE_MSG_LIST_RESET);
    }
    void OnNotify(void *data) override;
    void OnRenderDone(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    // Sets only the goal; the list's size and opacity follow in later OnRenderDone calls.
    void SetTarget(float target) { m_drop.target = target; }
    void Glow(BOOL on) {
        if (const FrameId cart = Child(STORE_NAV_CHILD_CART))
            FrameSendMsg(cart, STORE_BUTTON_MSG_GLOW, Word(on ? 1 : 0), nullptr);
    }
    // Checkout only with a filled cart: a line with a count of 0 would go to the checkout too.
    void UpdateCheckout() {
        if (const FrameId checkout = Child(STORE_NAV_CHILD_CHECKOUT))
            FrameEnable(checkout, StoreCartIsFilled() != FALSE);
    }
    void PlaceList();
    void AnswerCartRect(Rect2f *out) const;

    // A current value of 0 is closed and 1 is full height. The target must be exactly 0 or 1,
    // because OnRenderDone compares it for equality before fading.
    MathSpring m_drop = {STORE_NAV_DROP_SMOOTH, 0, 0, 0};
    // Remembers which fade was started last, so that crossing the threshold starts one fade and
    // not one on each call.
    bool m_listShown = false;
};

void CStoreNavBar::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 id = notify->notifyId;
    switch (notify->controlId) {
    case STORE_NAV_CHILD_CART:
        // Toggles on the target, not on the current height, so a click during the movement
        // reverses it: at current 0.4 with target 1, the target becomes 0.
        if (id == STORE_BUTTON_NOTIFY_CLICK && Child(STORE_NAV_CHILD_LIST))
            SetTarget(m_drop.target != 0 ? 0.0f : 1.0f);
        break;
    case STORE_NAV_CHILD_CHECKOUT:
        if (id == STORE_BUTTON_NOTIFY_CLICK)
            FrameNotify(m_frameId, STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
        break;
    case STORE_NAV_CHILD_LEAVE:
        if (id == STORE_BUTTON_NOTIFY_CLICK)
            FrameNotify(m_frameId, STORE_NAV_NOTIFY_LEAVE, nullptr, nullptr);
        break;
    case STORE_NAV_CHILD_LIST:
        // The list's own checkout request leaves as the same notification as the checkout
        // button's, so the parent needs one handler for both.
        if (id == STORE_CART_LIST_NOTIFY_CHECKOUT) {
            FrameNotify(m_frameId, STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
        } else if (id == STORE_CART_LIST_NOTIFY_CLOSE) {
            SetTarget(0);
            if (const FrameId cart = Child(STORE_NAV_CHILD_CART))
                FrameInvalidateContent(cart);
        } else if (id == STORE_CART_LIST_NOTIFY_HAS_LINE) {
            // The pointer serves as a flag here. Glow and the drop follow it, while UpdateCheckout
            // asks the cart itself, so a line with a count of 0 can open the list and leave
            // checkout disabled.
            const BOOL hasLine = notify->notifyData != nullptr;
            Glow(hasLine);
            UpdateCheckout();
            SetTarget(hasLine ? 1.0f : 0.0f);
        }
        break;
    default:
        break;
    }
}

void CStoreNavBar::OnRenderDone(void *data) {
    // Without data the step is 0 seconds, and the placing and fade tests below still run.
    const float dt = data ? *static_cast<const float *>(data) : 0.0f;
    // Must come before PlaceList, which takes the list's height from the value this updates.
    MathDampedSpring(&m_drop, dt);
    PlaceList();
    const FrameId list = Child(STORE_NAV_CHILD_LIST);
    if (!list)
        return;
    // Each fade needs the matching target as well as the crossing. Opening fades in once, when
    // current rises above STORE_NAV_LIST_SHOWN; if the target returns to 0 before that, neither
    // fade runs.
    if (m_drop.target == 0 && m_drop.current < STORE_NAV_LIST_SHOWN && m_listShown) {
        m_listShown = false;
        FrameFade(list, 1, 0, kListFadeSeconds, 0);
    } else if (m_drop.target == 1 && m_drop.current > STORE_NAV_LIST_SHOWN && !m_listShown) {
        m_listShown = true;
        FrameFade(list, 0, 1, kListFadeSeconds, 0);
    }
}

// Called on creation, on resizing and after each spring step, so the list keeps to both the bar's
// size and the drop. At current 0.5 it has half its full height.
void CStoreNavBar::PlaceList() {
    const FrameId list = Child(STORE_NAV_CHILD_LIST);
    if (!list)
        return;
    Coord2f barSize = {0, 0};
    FrameGetRect(m_frameId, nullptr, &barSize, nullptr, nullptr);
    // Frame rects count from the lower-left corner: the list's bottom edge sits above the bar's top.
    const Coord2f size = {STORE_NAV_LIST_WIDTH, STORE_NAV_LIST_HEIGHT * m_drop.current};
    // The position does not depend on the drop: the bottom edge stays put and the list grows
    // upward. Its right edge lies STORE_NAV_LIST_RIGHT inside the bar's.
    const Coord2f pos = {barSize.x - STORE_NAV_LIST_WIDTH - STORE_NAV_LIST_RIGHT, barSize.y + STORE_NAV_LIST_ABOVE};
    FrameSetRect(list, &pos, &size);
}

// Places the buttons leftward from the right edge, with half a text height between them. With a
// width of 600, a gap of 8 and buttons 100 wide, they start at 500, 392 and 284. A missing button
// takes no room and no gap.
void CStoreNavBar::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float gap = FrameGetTextHeight(m_frameId) / 2;
    float right = size->clientSize.x;
    for (u32 code : kRowOrder) {
        const FrameId button = Child(code);
        if (!button)
            continue;
        const Coord2f dims = {Measure(button).x, float(kButtonHeight)};
        const Coord2f pos = {right - dims.x, 0};
        FrameSetRect(button, &pos, &dims);
        right -= dims.x + gap;
    }
    PlaceList();
}

// Must add up the same widths and gaps as OnSize, or the row would not fit its bar: three buttons
// of 100 with a gap of 8 need 316.
void CStoreNavBar::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    const float gap = FrameGetTextHeight(m_frameId) / 2;
    float width = 0;
    unsigned count = 0;
    for (u32 code : kRowOrder)
        if (const FrameId button = Child(code)) {
            width += Measure(button).x;
            ++count;
        }
    // Gaps lie only between buttons. The test also keeps the unsigned count - 1 from wrapping when
    // there are none.
    if (count > 1)
        width += gap * float(count - 1);
    *measure->size = {width, float(kButtonHeight)};
}

// Turns position and size into two corners: a button at 10, 0 measuring 80 by 32 gives 10, 0, 90,
// 32. Without a cart button the result is all zeros.
void CStoreNavBar::AnswerCartRect(Rect2f *out) const {
    Coord2f pos = {0, 0}, size = {0, 0};
    if (const FrameId cart = Child(STORE_NAV_CHILD_CART))
        FrameGetRect(cart, &pos, &size, nullptr, nullptr);
    *out = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

// Handles the messages that have no virtual method in this class. False means the message was not
// taken; true comes with the answer set to 0.
bool CStoreNavBar::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    const u32 msgId = hdr->msgId;
    // This list must match the switch below: a case added only there is never reached.
    if (msgId != STORE_PAGE_MSG_71 && msgId != STORE_NAV_MSG_EMPTY_CART && msgId != STORE_NAV_MSG_CART_FILLED &&
        msgId != STORE_MSG_LIST_RESET)
        return false;
    // With no instance in the slot there is no object to act on, so this has to precede the use of
    // self.
    if (!hdr->param || !*hdr->param)
        return false;
    CStoreNavBar *self = UiCtlInstancePtr<CStoreNavBar>(hdr);
    switch (msgId) {
    case STORE_PAGE_MSG_71:
        if (result)
            self->AnswerCartRect(static_cast<Rect2f *>(result));
        break;
    case STORE_NAV_MSG_EMPTY_CART:
        // The leave that waited for the question about the full cart goes on.
        if (const FrameId leave = self->Child(STORE_NAV_CHILD_LEAVE))
            FrameSendMsg(leave, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
        break;
    case STORE_NAV_MSG_CART_FILLED:
        self->Glow(msgData != nullptr);
        self->UpdateCheckout();
        break;
    case STORE_MSG_LIST_RESET:
        if (self->Child(STORE_NAV_CHILD_LIST))
            self->SetTarget(0);
        self->Glow(FALSE);
        break;
    default:
        break;
    }
    *answer = 0;
    return true;
}

// ---- category tabs ----------------------------------------------------------------------------

struct TabRow {
    u32 styles;
    u32 text;
    u32 page;
};
// The index is the tab's child code, and it runs opposite to the page: child 0 opens page 1 and
// child 1 opens page 0. The loops and the range test in CStoreCategoryTabs rely on there being two
// rows.
constexpr TabRow kTabs[2] = {
    {0x10300, TEXT_TAB_PAGE1, 1},
    {0x1300, TEXT_TAB_PAGE0, 0},
};

class CStoreCategoryTabs : public UiCtlHandler {
public:
    void OnCreate(void *) override {
        for (u32 code = 0; code < 2; ++code)
            MakeButton(m_frameId, code, kTabs[code].styles, kTabs[code].text);
    }
    // Sends each tab its selection, 1 for the clicked one and 0 for the other, so the two cannot
    // both stay selected, then broadcasts the page from the tab's row.
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        const u32 code = notify->controlId;
        // The range test also protects the kTabs lookup below.
        if (notify->notifyId != STORE_BUTTON_NOTIFY_CLICK || code >= 2)
            return;
        // The button played the click itself.
        for (u32 tab = 0; tab < 2; ++tab)
            if (const FrameId button = FrameGetChild(m_frameId, tab))
                FrameSendMsg(button, STORE_BUTTON_MSG_SELECT, Word(tab == code), nullptr);
        u32 page = kTabs[code].page;
        FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    }
    void OnPaint(void *data) override {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        if (!(paint->dirtyLayers & 2))
            return;
        char16_t art[3];
        FileMakeArchivePath(kTabsArt, art);
        const Coord2u dims = {256, 64};
        const Coord2f uvPos = {0, 0}, uvSize = {256, 66};
        FrameAddArt(m_frameId, &paint->frame, art, &dims, &uvPos, &uvSize, 4, 18, 1, nullptr);
    }
    void OnSize(void *data) override {
        // From the right end: tab 1 after the margin, then tab 0.
        const auto *size = static_cast<const FrameMsgSize *>(data);
        // With a width of 500 and tabs 120 wide, tab 1 starts at 330 and tab 0 at 160.
        float right = size->clientSize.x;
        for (int code = 1; code >= 0; --code) {
            const FrameId tab = FrameGetChild(m_frameId, u32(code));
            if (!tab)
                continue;
            const Coord2f dims = Measure(tab);
            right -= kTabMargin;
            // Centres the tab vertically. In a frame of height 40 a tab of 32 sits at 4; one
            // taller than the frame is held at 0 instead of going negative.
            const Coord2f pos = {right - dims.x, std::max(0.0f, (size->clientSize.y - dims.y) / 2)};
            FrameSetRect(tab, &pos, &dims);
            right -= dims.x;
        }
    }
};

}  // namespace

int StoreNavBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreNavBar>::Proc(hdr, msgData, result);
}

// Fills out with smooth time, current, target and velocity, in that order. If no live bar has this
// frame id, it returns false and leaves out untouched.
bool StoreNavBarGetDropForTest(FrameId bar, float out[4]) {
    const CStoreNavBar *self = nullptr;
    for (const CStoreNavBar *live : LiveBars())
        if (live->m_frameId == bar)
            self = live;
    if (!self)
        return false;
    out[0] = self->m_drop.smoothTime;
    out[1] = self->m_drop.current;
    out[2] = self->m_drop.target;
    out[3] = self->m_drop.velocity;
    return true;
}

// Steps the bar through the same handler as a real render-done message, with a chosen time in
// seconds. An unknown frame id does nothing.
void StoreNavBarRenderDoneForTest(FrameId bar, float dt) {
    for (CStoreNavBar *live : LiveBars())
        if (live->m_frameId == bar) {
            live->OnRenderDone(&dt);
            return;
        }
}

int StoreCategoryTabsProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreCategoryTabs>::Proc(hdr, msgData, result);
}
