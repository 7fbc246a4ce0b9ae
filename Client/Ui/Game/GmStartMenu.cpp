// The start menu: placeholders until the menu lands.
#include "Client/Ui/Game/GmStartMenu.h"

#include "Client/Ui/UiSeam.h"

u32 GmStartMenuItemGetPref(u32) {
    return 0;
}

const char16_t *GmStartMenuItemGetText(u32) {
    return nullptr;
}

void GmStartMenuItemGetKey(u32, u32 *keyAction, u32 *osKey) {
    *keyAction = 298;
    *osKey = 117;
}

BOOL GmStartMenuIsItemShown(u32) {
    return FALSE;
}

BOOL GmStartMenuIsItemAvailable(u32) {
    return FALSE;
}

BOOL GmStartMenuIsItemEnabled(u32 item) {
    UiSeamCall("GmStartMenuIsItemEnabled(%u)", item);
    return TRUE;
}

u32 GmStartMenuNextItemForKey(u32, u32 *) {
    return START_MENU_ITEMS;
}

BOOL GmStartMenuIsIconPlaced(u32) {
    return FALSE;
}

void GmStartMenuIconCreate(FrameId, u32, u32) {}

void GmStartMenuIconPlace(FrameId, u32, u32, const Coord2f *) {}

void GmStartMenuIconRemove(FrameId, u32, u32) {}

void GmStartMenuCreateIcons(FrameId) {}

void GmViewStartMenuActivate(FrameId, u32) {}

#define GM_START_MENU_STAND_IN(Name)                                             \
    int Name(const FrameMsgHdr *hdr, void *msgData, void *result) {              \
        static const UiSeamForm form = {#Name, nullptr, nullptr};                \
        return UiSeamProc(form, hdr, msgData, result);                           \
    }

GM_START_MENU_STAND_IN(GmStartMenuBarProc)
GM_START_MENU_STAND_IN(GmStartMenuProc)
GM_START_MENU_STAND_IN(GmStartMenuEntryProc)
GM_START_MENU_STAND_IN(GmStartMenuIconProc)
