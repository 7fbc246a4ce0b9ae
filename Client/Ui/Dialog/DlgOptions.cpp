// The options window: the build label, the tab control of the five pages, the remembered tab and
// the saved placement.
#include "Client/Ui/Dialog/DlgOptions.h"

#include "Base/Rtl/Prop.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Dialog/DlgCustomize.h"
#include "Client/Ui/Dialog/DlgOptGr.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_BUILD = 1346,
    BUILD_TEXT_STYLE = 16,
    PAGES_STYLES = 0x20000,
    SCROLLED_PAGE_STYLES = 0x20000,
    GAMEPAD_FLAG = 8,
    PLACEMENT_KIND = 12,  // PREF_WINDOW_ANCHOR_LEFT | PREF_WINDOW_ANCHOR_BOTTOM
    // AddPages files a scrolled page in its list under this code and DlgOptionsGetPage looks it up
    // by the same one.
    PAGE_ITEM_CODE = 0,
};

struct Tab {
    u32 text;
    FrameProc proc;
    // The page sits in a list inside a scrolling view, so its frame is two levels below the tab's
    // own.
    bool scrolled;
    // False leaves the tab disabled in a window with the pregame style.
    bool inPregame;
};
// The position in this table is the tab's number everywhere: in the page control, in
// s_rememberedTab and in DLG_OPTIONS_TAB_CUSTOMIZE. Reordering the rows means changing the tab
// constants too.
const Tab kTabs[DLG_OPTIONS_TABS] = {
    {38697, DlgOptGeneralProc, true, true},
    {38700, DlgOptGrProc, true, true},
    {38701, DlgOptSoundProc, true, true},
    {38699, DlgKeyProc, false, false},
    {38698, DlgCustomizeProc, false, false},
};

// Outlives the window but not the program, as it is not written to a preference.
u32 s_rememberedTab = 0;

// A tab without its page (outside the game) still has a frame under its disabled button.
int AbsentPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}

// The window keeps two placements, so moving it before the game leaves the one used in the game
// alone.
u32 PlacementPref(u32 styles) {
    return (styles & DLG_OPTIONS_STYLE_PREGAME) ? DLG_OPTIONS_PREF_WINDOW_PREGAME : DLG_OPTIONS_PREF_WINDOW_GAME;
}

// The HUD's placement handles show only while the customisation page is up.
void BroadcastCustomizing(u32 tab) {
    // The flag is sent as the message's pointer value: 1 for the customisation page, 0 for any
    // other tab.
    const uintptr_t showing = tab == DLG_OPTIONS_TAB_CUSTOMIZE ? 1 : 0;
    FrameBroadcastMsg(UI_MSG_NET_CANCEL, reinterpret_cast<void *>(showing), nullptr);
}

// Every tab is added in every mode, because leaving one out would break the match between a tab's
// number and its row in kTabs. An unavailable tab gets a placeholder and is disabled, a plain page
// is added directly, and a scrolled one is wrapped in a view.
void AddPages(FrameId pages, u32 styles) {
    for (u32 tab = 0; tab < DLG_OPTIONS_TABS; ++tab) {
        const Tab &t = kTabs[tab];
        void *label = const_cast<char16_t *>(TextEncodeId(t.text));
        const bool present = t.inPregame || !(styles & DLG_OPTIONS_STYLE_PREGAME);
        if (!present) {
            CtlPageAddPage(pages, label, 0, tab, AbsentPageProc, nullptr);
            CtlPageDisable(pages, tab);
        } else if (!t.scrolled) {
            CtlPageAddPage(pages, label, 0, tab, t.proc, nullptr);
        } else if (const FrameId view = CtlPageAddPage(pages, label, SCROLLED_PAGE_STYLES, tab, UiCtlViewProc, nullptr)) {
            // The view receives a frame list as its page, and the options page becomes an item of
            // that list. The list's frame is then asked for by message; it starts at 0, so a view
            // that gives no answer is skipped.
            CtlViewSetPage(view, 0, CtlFrameListProc, nullptr);
            FrameId list = 0;
            FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
            if (list)
                CtlFrameListAddItem(list, 0, PAGE_ITEM_CODE, t.proc, nullptr);
        }
    }
}

// The customise style overrides the remembered tab without changing it. The broadcast goes with
// each selection so that the HUD's handles match the first page shown.
void SelectInitialTab(FrameId pages, u32 styles) {
    if (styles & DLG_OPTIONS_STYLE_CUSTOMIZE) {
        CtlPageSelect(pages, DLG_OPTIONS_TAB_CUSTOMIZE);
        BroadcastCustomizing(DLG_OPTIONS_TAB_CUSTOMIZE);
        return;
    }
    // A tab remembered from the game can be disabled before it: tab 3 has no page there, so no
    // selection is made here.
    if (s_rememberedTab < DLG_OPTIONS_TABS && CtlPageIsEnabled(pages, s_rememberedTab)) {
        CtlPageSelect(pages, s_rememberedTab);
        BroadcastCustomizing(s_rememberedTab);
    }
}

// Accepts a saved placement only if its flags, without the visible bit, are 12 or 13; otherwise
// the window stays where it was created. Heights count upwards: left 100, right 500, bottom 50 and
// top 350 give a size of 400 by 300.
void RestorePlacement(FrameId window, u32 styles) {
    PrefWindow saved;
    PrefGetWindow(PlacementPref(styles), &saved);
    const u32 kind = saved.flags & ~u32(PREF_WINDOW_VISIBLE);
    if (kind != PLACEMENT_KIND && kind != PLACEMENT_KIND + 1)
        return;
    const Coord2f pos = {saved.left, saved.bottom}, size = {saved.right - saved.left, saved.top - saved.bottom};
    // An empty or inverted rectangle would leave nothing to see or grab.
    if (size.x <= 0 || size.y <= 0)
        return;
    FrameSetRectAnchored(window, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
}

// Stores edges, not a size, which RestorePlacement turns back. The visible bit is carried over
// from the stored preference, since moving or resizing must not alter it.
void SavePlacement(FrameId window, u32 styles) {
    const u32 pref = PlacementPref(styles);
    Coord2f pos, size;
    FrameGetRect(window, &pos, &size, nullptr, nullptr);
    const PrefWindow placement = {PLACEMENT_KIND | (PrefGetWindowVisible(pref) ? u32(PREF_WINDOW_VISIBLE) : 0u), pos.x,
                                  pos.y, pos.x + size.x, pos.y + size.y};
    PrefSetWindow(pref, &placement);
}

void Create(FrameId window, u32 styles) {
    FrameSetGamepadFlags(window, GAMEPAD_FLAG, 0);
    const char16_t *build = TextEncode(TEXT_BUILD, TEXT_PARAM_NUM_1, BuildGetId(), TEXT_PARAM_LITERAL_1, PropGetShortName(), 0);
    if (const FrameId label = FrameCreate(window, 0, DLG_OPTIONS_CHILD_BUILD, UiCtlTextProc, const_cast<char16_t *>(build), nullptr))
        FrameSetTextStyle(label, BUILD_TEXT_STYLE);
    const FrameId pages = FrameCreate(window, PAGES_STYLES, DLG_OPTIONS_CHILD_PAGES, UiCtlTabPagesProc, nullptr, nullptr);
    if (!pages)
        return;
    // The pages must exist before a tab is selected, because SelectInitialTab asks whether the
    // remembered one is enabled.
    AddPages(pages, styles);
    SelectInitialTab(pages, styles);
    RestorePlacement(window, styles);
}

// The build label along the bottom edge, the tabs above it.
void Layout(FrameId window, const FrameMsgSize *size) {
    // Both placements share these margins: the label takes its height out of them and the tabs
    // fill what is left. In the opposite order the tabs would claim the whole window.
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    FrameMarginsParams params = {};
    if (const FrameId label = FrameGetChild(window, DLG_OPTIONS_CHILD_BUILD))
        FrameMarginsPlace(label, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_V, &margins, &params);
    // Cleared so that nothing from the label's placement carries over to the tabs.
    params = {};
    if (const FrameId pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES))
        FrameMarginsPlace(pages, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
}

}  // namespace

// The base query is answered here in full; all other messages, handled or not, continue to
// FrameDefProc.
int DlgOptionsProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId window = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        // Outside the game the window is focusable: a click on it takes the keys from the login edit.
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        Create(window, hdr->styles);
        break;
    case FRAME_MSG_SIZE:
        Layout(window, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId != DLG_OPTIONS_CHILD_PAGES || notify->notifyId != CTL_PAGE_NOTIFY_CHANGED)
            break;
        const u32 tab = u32(reinterpret_cast<uintptr_t>(notify->notifyData));
        // A window opened for customising does not overwrite the tab the player last used in the
        // ordinary window.
        if (!(hdr->styles & DLG_OPTIONS_STYLE_CUSTOMIZE))
            s_rememberedTab = tab;
        BroadcastCustomizing(tab);
        break;
    }
    // Saved once when the drag ends, not at every step of it.
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
        SavePlacement(window, hdr->styles);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Returns the page itself, not its wrapping: for a scrolled tab it goes from the view to the list
// and then to the item. The result is 0 for a tab out of range or when a frame on the way is
// missing.
FrameId DlgOptionsGetPage(FrameId window, u32 tab) {
    const FrameId pages = FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    if (!pages || tab >= DLG_OPTIONS_TABS)
        return 0;
    const FrameId page = CtlPageGetPageFrame(pages, tab);
    if (!page || !kTabs[tab].scrolled)
        return page;
    FrameId list = 0;
    FrameSendMsg(page, CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
    return list ? CtlFrameListGetItemFrameId(list, PAGE_ITEM_CODE) : 0;
}

u32 DlgOptionsGetRememberedTab() {
    return s_rememberedTab;
}

// Restores the value the program starts with; a window already open keeps its current tab.
void DlgOptionsResetForTest() {
    s_rememberedTab = 0;
}
