// The agreement dialog of the login screen (form "ActDlgEula"): the agreement text of a territory
// in the text language, accepted or declined. Creation parameter: the territory (as a
// pointer-sized value). Notifies 6 with the text's version (as data) on accept, 7 on decline.
#pragma once

#include <string>

#include "Engine/Frame/Frame.h"

int ActDlgEulaProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_DLG_EULA_CHILD_TITLE = 0,
    ACT_DLG_EULA_CHILD_TEXT = 1,
    ACT_DLG_EULA_CHILD_ACCEPT = 2,
    ACT_DLG_EULA_CHILD_DECLINE = 3,
    ACT_DLG_EULA_NOTIFY_ACCEPT = 6,
    ACT_DLG_EULA_NOTIFY_DECLINE = 7,
};
// Agreement files are read up to this size.
constexpr unsigned ACT_EULA_MAX_BYTES = 256 * 1024;
// The text of an agreement file's bytes: UTF-16LE, a leading byte-order mark skipped, at most
// ACT_EULA_MAX_BYTES read, an odd last byte dropped.
std::u16string ActEulaDecode(const void *data, unsigned bytes);
