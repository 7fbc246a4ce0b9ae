// The game's windows as classes, and the dialog chrome most of them wear.
//
// A game window is an object of a class derived from UiCtlHandler, bound to its frame by the
// frame procedure UiCtlInstance<T>::Proc: the object is made on FRAME_MSG_CREATE (with m_frameId
// set before OnCreate runs) and destroyed after OnDestroy. UiCtlDispatch turns framework messages
// into calls of the 31 handler slots; whatever a handler does, the message then goes on to the
// lower classes, so a class procedure that must stop a message does so before dispatching.
//
// UiCtlDlgProc is the dialog chrome: frame and title art, the title with its hot key, the close
// button, resize grips, insets, Escape. Its class flags (FrameAddClass, FrameSetClassFlags) choose
// the parts; its instance word is the tint.
#pragma once

#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Frame/Frame.h"

// The handler slots in their fixed order: windows of other modules rely on it. Every body does
// nothing; "data" is the message's msgData, "result" its result pointer. Slots 7, 11 and 12 are
// never called and only keep the later slots' numbers.
class UiCtlHandler {
public:
    virtual void OnRenderTick(void *data) { (void)data; }              // 0: FRAME_MSG_RENDER_TICK
    virtual void OnUpdateTick(void *data) { (void)data; }              // 1: FRAME_MSG_UPDATE_TICK
    virtual void OnPaintBackground(void *data) { (void)data; }         // 2: FRAME_MSG_PAINT_BACKGROUND
    virtual void OnChar(void *data) { (void)data; }                    // 3: FRAME_MSG_CHAR
    virtual void OnQueryClose(void *result) { (void)result; }          // 4: FRAME_MSG_QUERY_CLOSE (int veto)
    virtual void OnPaint(void *data) { (void)data; }                   // 5: FRAME_MSG_PAINT
    virtual void OnCreate(void *data) { (void)data; }                  // 6: FRAME_MSG_CREATE
    virtual void OnReserved7() {}                                      // 7
    virtual void OnDestroy() {}                                        // 8: FRAME_MSG_DESTROY
    virtual void OnEnable(void *data) { (void)data; }                  // 9: FRAME_MSG_ENABLE
    virtual void OnGetInsets(void *result) { (void)result; }           // 10: FRAME_MSG_GET_INSETS
    virtual void OnReserved11(u32 word) { (void)word; }                // 11
    virtual void OnReserved12(u32 word) { (void)word; }                // 12
    virtual void OnKeyDown(void *data) { (void)data; }                 // 13: FRAME_MSG_KEY_DOWN
    virtual void OnKeyRemapChanged() {}                                // 14: FRAME_MSG_KEY_REMAP_CHANGED
    virtual void OnLanguageChanged(void *data) { (void)data; }         // 15: FRAME_MSG_LANGUAGE_CHANGED
    virtual void OnMouseButton(void *data) { (void)data; }             // 16: FRAME_MSG_MOUSE_BUTTON
    virtual void OnMouseOver(void *data) { (void)data; }               // 17: FRAME_MSG_MOUSE_OVER
    virtual void OnMouseMove(void *data) { (void)data; }               // 18: FRAME_MSG_MOUSE_MOVE
    virtual void OnMouseTrack(void *data) { (void)data; }              // 19: FRAME_MSG_MOUSE_TRACK
    virtual void OnInputEvent(void *data) { (void)data; }              // 20: FRAME_MSG_INPUT_EVENT
    virtual void OnNotify(void *data) { (void)data; }                  // 21: FRAME_MSG_NOTIFY (FrameMsgNotify)
    virtual void OnNotifySelf(void *data, void *result) { (void)data, (void)result; }  // 22: FRAME_MSG_NOTIFY_SELF
    virtual void OnMove(void *data) { (void)data; }                    // 23: FRAME_MSG_MOVE
    virtual void OnRenderDone(void *data) { (void)data; }              // 24: FRAME_MSG_RENDER_DONE
    virtual void OnRender(void *data) { (void)data; }                  // 25: FRAME_MSG_RENDER
    virtual void OnShow(void *data) { (void)data; }                    // 26: FRAME_MSG_SHOW
    virtual void OnSize(void *data) { (void)data; }                    // 27: FRAME_MSG_SIZE
    virtual void OnMeasure(void *data) { (void)data; }                 // 28: FRAME_MSG_MEASURE
    virtual void OnTextDecoded(void *data) { (void)data; }             // 29: FRAME_MSG_TEXT_DECODED
    virtual void OnTimer(void *data) { (void)data; }                   // 30: FRAME_MSG_TIMER
    // After slot 30, so that the handler slots keep their numbers.
    virtual ~UiCtlHandler() = default;

    // Handles a class's own messages (UI messages, control messages it defines) before the
    // dispatch; true ends the message there with *answer. A class hides it with its own.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
        (void)hdr, (void)msgData, (void)result, (void)answer;
        return false;
    }

    FrameId m_frameId = 0;
};

// The handler whose every slot stays the empty entry: the object of a window that does its work
// in its own class procedure and keeps only its data (frame id, layout, timers) behind the slots.
using UiCtlHandlerNoOp = UiCtlHandler;

// The handler slot of the message, when it has one, then always FrameDefProc.
int UiCtlDispatch(UiCtlHandler *object, const FrameMsgHdr *hdr, void *msgData, void *result);

template <class T>
T *UiCtlInstancePtr(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && "hdr.param");
    T *ptr = static_cast<T *>(static_cast<UiCtlHandler *>(*hdr->param));
    ASSERT(ptr && "ptr");
    return ptr;
}

// The frame procedure of a game window class T (derived from UiCtlHandler).
template <class T>
struct UiCtlInstance {
    static int Proc(const FrameMsgHdr *hdr, void *msgData, void *result) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            ASSERT(!*hdr->param && "!*hdr.param");
            T *ptr = new T;
            *hdr->param = static_cast<UiCtlHandler *>(ptr);
            ptr->m_frameId = hdr->frameId;
        }
        int answer = 0;
        if (T::ClassMsg(hdr, msgData, result, &answer))
            return answer;
        if (!hdr->param || !*hdr->param)
            return FrameDefProc(hdr, msgData, result);
        answer = UiCtlDispatch(UiCtlInstancePtr<T>(hdr), hdr, msgData, result);
        if (hdr->msgId == FRAME_MSG_DESTROY) {
            delete UiCtlInstancePtr<T>(hdr);
            *hdr->param = nullptr;
        }
        return answer;
    }
};

// ---- dialog chrome -------------------------------------------------------------------------------------
enum : u32 {
    UI_CTL_DLG_CLOSE = 0x01,            // a close button; closes on Escape unless UI_CTL_DLG_NO_ESCAPE
    UI_CTL_DLG_NO_ESCAPE = 0x02,
    UI_CTL_DLG_NO_MOVE_REPORT = 0x04,   // no UI_MSG_DIALOG_MOVED after a user move or resize
    UI_CTL_DLG_RESIZE_WIDTH = 0x08,     // a grip for the right edge (implies a title)
    UI_CTL_DLG_RESIZE_HEIGHT = 0x10,    // a grip for the bottom edge (implies a title)
    UI_CTL_DLG_COMPACT = 0x20,          // thin borders
    UI_CTL_DLG_TITLE = 0x40,
    UI_CTL_DLG_TRANSLUCENT = 0x80,      // an untitled frame's art at colour 0x50FFFFFF
};

// UI_CTL_DLG_MSG_SET_TINT (UiTip.h) tints the chrome; UiCtlDlgSetTint sends it.
// Broadcast after the user moved or resized a dialog; msgData points at its FrameId.
constexpr u32 UI_MSG_DIALOG_MOVED = 0x10000083;

int UiCtlDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Escape (key 9) closes the frame when closable and escapeAllowed and the preference is off;
// otherwise the frame's Escape registration is dropped.
void UiCtlDlgUpdateCloseKey(FrameId frameId, bool closable, bool escapeAllowed);
void UiCtlDlgSetTint(FrameId frameId, u32 argb);
