// Character creation's root frame: the "Game" frame's child 3. It owns the creation context,
// makes the wizard's pages as they are first shown, runs Next, Back, Cancel and Create, sends the
// create request and enters the new character, and tells its parent the outcome.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The create parameter (null is taken as a roleplay character without a preview frame).
struct CharCreateParam {
    BOOL pvp;
    FrameId previewFrame;
};

int CharCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The root's children (child id = row), the dialogs made on demand, and what it notifies.
enum : u32 {
    CHAR_CREATE_CHILD_APPEARANCE = 0,
    CHAR_CREATE_CHILD_BODY_SCALE = 1,
    CHAR_CREATE_CHILD_CAMERA_HELP = 2,
    CHAR_CREATE_CHILD_CHAPTER = 3,
    CHAR_CREATE_CHILD_DOLL = 4,
    CHAR_CREATE_CHILD_ITEM_COLOR = 5,
    CHAR_CREATE_CHILD_NAME = 6,
    CHAR_CREATE_CHILD_PROFESSION = 7,
    CHAR_CREATE_CHILD_SEX = 8,
    CHAR_CREATE_CHILD_STATE = 9,
    CHAR_CREATE_CHILD_CANCEL = 10,
    CHAR_CREATE_CHILD_CREATE = 11,
    CHAR_CREATE_CHILD_NEXT = 12,
    CHAR_CREATE_CHILD_PREV = 13,
    CHAR_CREATE_CHILD_TITLE = 14,
    CHAR_CREATE_CHILD_ROWS = 15,
    CHAR_CREATE_CHILD_NET_WAIT = 16,
    CHAR_CREATE_CHILD_CREATE_ERROR = 17,
    CHAR_CREATE_CHILD_PLAY_ERROR = 18,

    CHAR_CREATE_NOTIFY_LEAVE = 6,
    CHAR_CREATE_NOTIFY_CANCELLED = 7,
    CHAR_CREATE_NOTIFY_CREATED = 8,   // with the created record (UiGameCreatedRecord's layout)
};

// Tests: the root's creation context (null for a frame that is not a root).
class CrContext;
CrContext *CharCreateGetContext(FrameId root);
