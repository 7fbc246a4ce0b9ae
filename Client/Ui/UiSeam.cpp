/*
 * Fills two process-wide stores for tests to read back: a record for each frame id and a list of
 * formatted call lines. A create message starts a frame's record, later messages are appended to
 * it, and a destroy message only marks it, so it can still be read once the frame is gone. Taking
 * the calls empties their list, and a reset empties both stores.
 */
#include "Client/Ui/UiSeam.h"

#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "Base/Rtl/Log.h"

static std::unordered_map<FrameId, UiSeamRecord> s_records;
static std::vector<std::string> s_calls;

int UiSeamNotify(FrameId frameId, u32 code, void *data) {
    return FrameNotify(frameId, code, data, nullptr);
}

int UiSeamProc(const UiSeamForm &form, const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // A new frame may reuse the id of a dead one: its record starts over.
        UiSeamRecord &record = s_records[hdr->frameId] = UiSeamRecord{};
        record.name = form.name;
        record.createParam = msgData ? *static_cast<void **>(msgData) : nullptr;
        if (form.formName)
            FrameApplyForm(hdr->frameId, form.formName);
        // A stand-in draws nothing: a full-screen one must not take the clicks meant for what is
        // under it.
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    }
    // Looked up with find, so a message for a frame without a record, such as one created before
    // the last reset, adds none.
    auto it = s_records.find(hdr->frameId);
    if (it != s_records.end()) {
        it->second.messages.push_back(hdr->msgId);
        if (hdr->msgId == FRAME_MSG_DESTROY)
            it->second.destroyed = true;
    }
    if (hdr->msgId >= FRAME_MSG_EX && form.query && result)
        if (int answer = form.query(hdr, msgData, result))
            return answer;
    return FrameDefProc(hdr, msgData, result);
}

void UiSeamCall(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // Text past 255 characters is cut, for the log and the kept line alike.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    LogMsg(LOG_TYPE_DEBUG, "%s", line);
    s_calls.emplace_back(line);
}

const UiSeamRecord *UiSeamGetRecord(FrameId frameId) {
    auto it = s_records.find(frameId);
    return it == s_records.end() ? nullptr : &it->second;
}

std::vector<std::string> UiSeamTakeCalls() {
    return std::exchange(s_calls, {});
}

void UiSeamResetForTest() {
    s_records.clear();
    s_calls.clear();
}
