// The product list page: the body of the two store pages. The product list slides in at the left;
// two product panels, each a details page, take turns sliding and fading whenever another product
// is selected; an added product's picture flies into the cart button.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StorePagesPriv.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/Store/StoreStart.h"
#include "Engine/Controls/CtlScroll.h"

using namespace storepage;

namespace {

// The order matters: SwitchPage walks a row from the front and selects the first item the shop
// cart lists, so if 17 is unlisted and 66 is listed, page 0 opens on 66.
constexpr u32 kFeatured0[] = {17, 66, 14, 65, 7, 8, 9, 10, 11, 12, 64, 31, 32, 33, 34, 35, 36, 0, 1, 2, 3, 4, 5, 67, 63};
constexpr u32 kFeatured1[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77, 78, 73, 71,
                              72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38, 39, 40, 41, 42, 19};
// Adding or dropping an item stops the build until the count here is changed with it.
static_assert(std::size(kFeatured0) == 25 && std::size(kFeatured1) == 41);

constexpr u32 kListStyles = 0x300;
constexpr u32 kPanelStyles = 0x20300;
constexpr u32 kFlyStyles = 32;
constexpr int kFlyLayer = 3;
constexpr float kPanelSmooth = 0.25f, kListSmooth = 0.125f, kFadeSeconds = 0.25f;
// The list rests at x = slide * 330 - 340: out of view at 0, at x -10 at 1.
constexpr float kListTravel = 330, kListOut = 340;
// Room the panels leave: 290 + 50 across, 75 + 110 down.
constexpr float kPanelSpareWidth = 340, kPanelSpareHeight = 185;

class CStoreProductListPage;
// The page created last. Only the test getter at the end reads it.
CStoreProductListPage *s_live;

// Selection only sets spring targets and starts fades; OnRenderDone advances the springs and Place
// turns their values into rectangles. Store messages enter through ClassMsg, and SwitchPage, which
// OnCreate also calls, ends in Select when it finds a listed product. The two panels swap roles on
// each selection, so the outgoing product stays drawn in one while the other loads the new one.
class CStoreProductListPage : public UiCtlHandler {
public:
    ~CStoreProductListPage() override {
        // A newer page may already have taken the slot, and its entry must survive the death of
        // the older one.
        if (s_live == this)
            s_live = nullptr;
    }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *) override;
    void OnDestroy() override {
        for (u32 msgId : kMsgs)
            FrameUnregisterMsg(m_frameId, msgId);
    }
    void OnRenderDone(void *data) override {
        // Missing data counts as a step of zero seconds, so the page is still laid out.
        const float dt = data ? *static_cast<const float *>(data) : 0.0f;
        MathDampedSpring(&m_slide1, dt);
        MathDampedSpring(&m_slide2, dt);
        MathDampedSpring(&m_listSlide, dt);
        Place();
    }
    void OnNotify(void *data) override;
    void OnSize(void *) override { Place(); }
    void OnMeasure(void *data) override { StorePageMeasureRoom(data); }

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    // Any code but PANEL1 yields the second spring, so pass only the two panel codes.
    MathSpring &SlideOf(u32 panel) { return panel == STORE_PRODUCTS_CHILD_PANEL1 ? m_slide1 : m_slide2; }
    void SwitchPage(i32 page);
    void Select(i32 item);
    void Reset();
    void Place();
    void Fly(const StoreDetailsFly *fly);

    // OnCreate registers and OnDestroy unregisters from this one list, which keeps the two in
    // step. STORE_PAGE_MSG_FILL is not registered here, though ClassMsg handles it.
    static constexpr u32 kMsgs[] = {STORE_MSG_STATE_CHANGED, STORE_MSG_SELECT, FRAME_MSG_RENDER_DONE};
    // Starts at the second panel, so the first selection brings in the first.
    u32 m_frontPanel = STORE_PRODUCTS_CHILD_PANEL2;
    i32 m_listPage = -1;
    MathSpring m_slide1 = {kPanelSmooth, 0, 0, 0};
    MathSpring m_slide2 = {kPanelSmooth, 0, 0, 0};
    // -1 stands for no product, which makes Select(-1) a no-op on a fresh page.
    i32 m_shownItem = -1;
    MathSpring m_listSlide = {kListSmooth, 0, 0, 0};
};

void CStoreProductListPage::OnCreate(void *) {
    s_live = this;
    const FrameId id = m_frameId;
    if (const FrameId list = FrameCreate(id, kListStyles, STORE_PRODUCTS_CHILD_LIST, StoreProductListProc, nullptr,
                                         nullptr))
        FrameAddClass(list, StorePanelArtProc, 0);
    for (u32 code : {STORE_PRODUCTS_CHILD_PANEL1, STORE_PRODUCTS_CHILD_PANEL2})
        if (const FrameId panel = FrameCreate(id, kPanelStyles, code, UiCtlViewProc, nullptr, nullptr)) {
            CtlViewSetPage(panel, kListStyles, StoreDetailsProc, nullptr);
            FrameAddClass(panel, StorePanelArtProc, 0);
            // Both panels start invisible; the fade in Select reveals them.
            FrameSetOpacity(panel, 0);
        }
    // The page is made in the store pages' states only, where the store frame answers.
    u32 page = STORE_PRODUCTS_NO_PAGE;
    if (const FrameId store = FrameGetParent(id))
        FrameSendMsg(store, STORE_MSG_GET_STORE_PAGE, &page, nullptr);
    // The panels must exist by now, because Select sends the product to a panel's page. Any
    // selection broadcast from here goes out before this frame registers for it.
    SwitchPage(i32(page));
    for (u32 msgId : kMsgs)
        FrameRegisterMsg(id, msgId);
}

bool CStoreProductListPage::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    const u32 msgId = hdr->msgId;
    if (msgId != STORE_MSG_STATE_CHANGED && msgId != STORE_MSG_SELECT && msgId != STORE_PAGE_MSG_FILL)
        return false;
    // Without an instance behind the param there is nothing to act on, so the message stays
    // unhandled.
    if (!hdr->param || !*hdr->param)
        return false;
    CStoreProductListPage *self = UiCtlInstancePtr<CStoreProductListPage>(hdr);
    if (msgId == STORE_PAGE_MSG_FILL) {
        self->Reset();
    } else if (msgData) {
        // Selections are broadcast as u32 but read as signed here, so 0xFFFFFFFF arrives as -1. A
        // state change carries the page number in the same way.
        const i32 value = *static_cast<const i32 *>(msgData);
        // A state change that repeats the current page is dropped; otherwise it would replace the
        // user's selection with the first listed product.
        if (msgId == STORE_MSG_SELECT)
            self->Select(value);
        else if (value != self->m_listPage)
            self->SwitchPage(value);
    }
    *answer = 0;
    return true;
}

void CStoreProductListPage::SwitchPage(i32 page) {
    m_listPage = page;
    // The list stays out unless a listed product turns up below. Going from page 0 to 1 sets the
    // target to 0 and back to 1 before the spring advances, so the list need not slide out between
    // them.
    m_listSlide.target = 0;
    if (page != 0 && page != 1)
        return;
    for (u32 item : StoreProductListFeatured(u32(page)))
        if (StoreShopCartIsListed(item)) {
            m_listSlide.target = 1;
            Select(i32(item));
            return;
        }
}

void CStoreProductListPage::Select(i32 item) {
    // This also ends the loop when the broadcast below comes back to this page.
    if (item == m_shownItem)
        return;
    // The sign is tested before the cast. A bad number is logged and leaves the panels and the
    // shown item as they were.
    if (item != -1 && (item < 0 || u32(item) >= STORE_ITEMS)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StoreProducts: no store item %d to select", int(item));
        return;
    }
    // Must be set before the broadcast, or the returning message would select the same item again.
    m_shownItem = item;
    const u32 oldFront = m_frontPanel;
    // With 17 in PANEL1, selecting 66 makes PANEL2 the front: it slides in with 66 while PANEL1
    // slides off still showing 17.
    m_frontPanel = oldFront == STORE_PRODUCTS_CHILD_PANEL1 ? STORE_PRODUCTS_CHILD_PANEL2 : STORE_PRODUCTS_CHILD_PANEL1;
    SlideOf(m_frontPanel).target = 1;
    SlideOf(oldFront).target = 0;
    if (const FrameId old = Child(oldFront))
        FrameFade(old, 1, 0, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    const FrameId front = Child(m_frontPanel);
    if (front)
        FrameFade(front, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    if (item == -1)
        return;
    if (const FrameId details = front ? CtlViewGetPageFrame(front) : 0)
        FrameSendMsg(details, STORE_DETAILS_MSG_SHOW, Word(u32(item)), nullptr);
    // Back here it stops at the test above; the other pages follow the selection.
    u32 selected = u32(item);
    // The data is the address of a local, valid only while the broadcast runs.
    FrameBroadcastMsg(STORE_MSG_SELECT, &selected, nullptr);
}

// Forgetting the page lets the next state change run SwitchPage even for the page shown before.
// The shown product and the panels are left alone, and the list reset goes out even if no page was
// set.
void CStoreProductListPage::Reset() {
    if (m_listPage != i32(STORE_PRODUCTS_NO_PAGE)) {
        m_listPage = i32(STORE_PRODUCTS_NO_PAGE);
        m_listSlide.target = 0;
    }
    FrameBroadcastMsg(STORE_MSG_LIST_RESET, nullptr, nullptr);
}

void CStoreProductListPage::Place() {
    Coord2f page = {0, 0};
    FrameGetRect(m_frameId, nullptr, &page, nullptr, nullptr);
    if (const FrameId list = Child(STORE_PRODUCTS_CHILD_LIST)) {
        // Halfway in, at slide 0.5, x is 0.5 * 330 - 340 = -175.
        const Coord2f pos = {m_listSlide.current * kListTravel - kListOut, STORE_PRODUCTS_LIST_Y};
        const Coord2f size = {STORE_PRODUCTS_LIST_WIDTH, std::max(0.0f, page.y - STORE_PRODUCTS_LIST_Y)};
        FrameSetRect(list, &pos, &size);
    }
    // A 1000 by 700 page leaves 660 by 515; a page smaller than the spare space gives 0, not a
    // negative size.
    const Coord2f room = {std::max(0.0f, page.x - kPanelSpareWidth), std::max(0.0f, page.y - kPanelSpareHeight)};
    for (u32 code : {STORE_PRODUCTS_CHILD_PANEL1, STORE_PRODUCTS_CHILD_PANEL2}) {
        const FrameId panel = Child(code);
        if (!panel)
            continue;
        Coord2f size;
        FrameMeasure(&size, panel, &room);
        // The measured size may exceed the room offered, so it is clipped.
        size = {std::min(size.x, room.x), std::min(size.y, room.y)};
        // At slide 0 the panel sits a full page width to the right, at 1 on its resting x; on a
        // 1000 wide page, slide 0.25 puts it 750 right of rest. The y follows the panel's height,
        // keeping a fixed gap between its y + height edge and page.y.
        const Coord2f pos = {(1 - SlideOf(code).current) * page.x + STORE_PRODUCTS_PANEL_X,
                             page.y - size.y - STORE_PRODUCTS_PANEL_TOP};
        FrameSetRect(panel, &pos, &size);
    }
}

void CStoreProductListPage::Fly(const StoreDetailsFly *fly) {
    // Used unmapped if the source frame is unset or no longer valid.
    Coord2f start = fly->pos;
    if (fly->frame && FrameIsValid(fly->frame))
        FrameMapPoint(&start, fly->frame, &fly->pos, m_frameId);
    // The store frame answers with the cart button's rect in this page's coordinates.
    Rect2f cart = {0, 0, 0, 0};
    const FrameId id = m_frameId;
    FrameNotify(id, STORE_PRODUCTS_NOTIFY_CART_RECT, &cart, nullptr);
    // Handling the notification may have destroyed this page, so the saved id is checked before
    // any member is used again.
    if (!FrameIsValid(id))
        return;
    // The picture heads for the middle of the cart's y1 edge and takes the cart's size: a rect of
    // 100, 20 to 140, 60 gives point 120, 60 and size 40 by 40.
    StoreFlyImage image = {fly->artFile, start, fly->size, {(cart.x0 + cart.x1) / 2, cart.y1},
                           {cart.x1 - cart.x0, cart.y1 - cart.y0}};
    // Both pictures would share one child code, so a second add cuts the first flight short.
    if (const FrameId old = Child(STORE_PRODUCTS_CHILD_FLY))
        FrameDestroy(old);
    if (const FrameId flying = FrameCreate(id, kFlyStyles, STORE_PRODUCTS_CHILD_FLY, StoreFlyImageProc, &image, nullptr))
        FrameSetLayer(flying, kFlyLayer);
}

void CStoreProductListPage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    if ((notify->controlId == STORE_PRODUCTS_CHILD_PANEL1 || notify->controlId == STORE_PRODUCTS_CHILD_PANEL2) &&
        notify->notifyId == STORE_DETAILS_NOTIFY_FLY && notify->notifyData)
        Fly(static_cast<const StoreDetailsFly *>(notify->notifyData));
}

}  // namespace

// The spans view static arrays, so callers may keep them. Any page other than 0 or 1 gives an
// empty span.
std::span<const u32> StoreProductListFeatured(u32 page) {
    if (page == 0)
        return kFeatured0;
    if (page == 1)
        return kFeatured1;
    return {};
}

int StoreProductListPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreProductListPage>::Proc(hdr, msgData, result);
}

bool StoreProductListPageGetForTest(FrameId page, StoreProductListPageForTest *out) {
    const CStoreProductListPage *self = s_live;
    // On failure the output is left untouched; an older page that is still alive fails too, since
    // only the latest is tracked.
    if (!self || self->m_frameId != page || !out)
        return false;
    *out = {self->m_frontPanel, self->m_listPage, self->m_shownItem, self->m_slide1, self->m_slide2, self->m_listSlide};
    return true;
}
