// The load screen's progress texts.
#include "Client/Ui/Controls/LdProgress.h"

#include "Base/Rtl/Log.h"
#include "Engine/Text/TextCoded.h"

namespace {
constexpr u32 TEXT_CONNECTING = 680;
constexpr u32 TEXT_KB = 681;
constexpr u32 TEXT_MB = 682;
constexpr u32 TEXT_STATE_3 = 683;
constexpr u32 TEXT_STATE_4 = 684;
constexpr u32 TEXT_STATE_5 = 685;
constexpr u32 TEXT_FILES_LEFT = 686;
constexpr u32 TEXT_EMPTY = 1;
}  // namespace

LdProgressTexts LdProgressFormat(unsigned state, int bytes, int bytesPerSecond, int filesLeft) {
    LdProgressTexts out = {};
    switch (state) {
    case 0:
        out.status = TextEncodeId(TEXT_CONNECTING);
        break;
    case 2: {
        // Negative counts become 0 before the unsigned shift, which rounds down: 2047 bytes show
        // as 1 kB.
        const u32 kB = u32(bytes > 0 ? bytes : 0) >> 10;
        // Adding 512 rounds the rate to the nearest kB: 1535 bytes give 1, 1536 give 2.
        const u32 rate = (u32(bytesPerSecond > 0 ? bytesPerSecond : 0) + 512) >> 10;
        // From 1000 kB on the text takes whole thousands and one cut-off decimal digit: 2560 kB
        // gives 2 and 5.
        if (kB < 1000)
            out.status = TextEncode(TEXT_KB, TEXT_PARAM_NUM_1, kB, TEXT_PARAM_NUM_2, rate, 0);
        else
            out.status = TextEncode(TEXT_MB, TEXT_PARAM_NUM_1, kB / 1000, TEXT_PARAM_NUM_2, (kB / 100) % 10,
                                    TEXT_PARAM_NUM_3, rate, 0);
        break;
    }
    case 3:
        out.status = TextEncodeId(TEXT_STATE_3);
        break;
    case 4:
        out.status = TextEncodeId(TEXT_STATE_4);
        break;
    case 5:
        out.status = TextEncodeId(TEXT_STATE_5);
        break;
    default: {
        const bool progress = false;
        ASSERT(progress && "No valid case for switch variable 'progress'");
        break;
    }
    }
    // Only -1 means unknown and gives the blank text; other negative counts are shown as 0 files.
    out.filesLeft = filesLeft == -1 ? TextEncodeId(TEXT_EMPTY)
                                    : TextEncode(TEXT_FILES_LEFT, TEXT_PARAM_NUM_1, u32(filesLeft < 0 ? 0 : filesLeft), 0);
    return out;
}

bool LdProgressGatePass(LdProgressGate *gate, u32 nowMs, u32 token) {
    // The signed difference survives the clock's wrap: from 0xFFFFFFF0 to 0x60 is 112 ms, which
    // passes. A refused call stores nothing, so a token that changed too early still counts as
    // changed later.
    if (i32(nowMs - gate->lastUpdateMs) < i32(LD_PROGRESS_INTERVAL_MS) || token == gate->lastToken)
        return false;
    gate->lastToken = token;
    gate->lastUpdateMs = nowMs;
    return true;
}
