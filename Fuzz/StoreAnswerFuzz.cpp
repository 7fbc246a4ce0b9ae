// Arbitrary records as the store's answers: byte 0 picks the client message (55, 56, 59, 201, 62,
// the checkout page's subtotal 60 or the phone page's 190) and, with bit 7, pads the record with
// zeros to the message's size; byte 1 picks the page state the answer finds; the rest is the
// record. No record may crash the store or stop it answering: the store frame lives on and its
// state stays a page.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreLimits.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"

namespace {

// The program's modules (the store's texts need the text system), the preferences and the frame
// system on the recording back end.
PropContext *s_context;
HGrDevice s_device;
FrameId s_parent;

void End() {
    FrameDestroy(s_parent);
    FrameShutdown();
    EventReleaseGrDevice();
    HandleClose(s_device);
    PropContextSet(nullptr);
    PropContextDestroy(s_context);
}

void Tick() {
    u32 ms = 16;
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
    FrameElapsedHandler(&hdr, &ms);
    EventFrameRecord record = {};
    hdr.id = EVENT_FRAME_END;
    hdr.data = &record;
    FrameUpdateHandler(&hdr, &ms);
}

void Ignore1(u32) {}
void Ignore0() {}
void IgnoreCreate(const u32 *, const char16_t *const *) {}
void IgnoreLogin(const char16_t *, const char16_t *) {}
void IgnoreCheckout(unsigned, const u32 *, const u32 *, const u32 *, const VcCheckoutForm *) {}
void IgnoreQuery(u32, u32) {}
void IgnorePurchase(u32, u32, u32, const char16_t *) {}
void IgnoreSubtotal(unsigned, const u32 *, const u32 *) {}
const StoreReqHooks kNoNetwork = {Ignore1,        Ignore0, Ignore0,     IgnoreCreate,   IgnoreLogin,
                                  IgnoreCheckout, Ignore0, IgnoreQuery, IgnorePurchase, IgnoreSubtotal};

void EnsureFrames() {
    static bool s_ready = [] {
        ProgramRegisterModules();
        s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_context);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        s_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!s_device)
            abort();
        const u32 screen[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, screen);
        FrameInit(s_device);
        // The pages' close buttons read the preferences, as in the program; none are read from
        // or written to disk.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        StoreReqSetHooksForTest(&kNoNetwork);
        s_parent = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

constexpr u32 kMessages[] = {VC_MSG_STORE_VALUE, VC_MSG_STORE_CATALOGUE, VC_MSG_STORE_CHECKOUT,
                             VC_MSG_STORE_21,    VC_MSG_STORE_24,        VC_MSG_STORE_22,
                             VC_MSG_STORE_OPTIONS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    EnsureFrames();
    const u32 msgId = kMessages[(data[0] & 0x7F) % std::size(kMessages)];
    const u32 state = data[1] % STORE_STATES;
    std::vector<u8> record(data + 2, data + size);
    if (data[0] & 0x80) {
        const StoreAnswerLimits *row = StoreAnswerGetLimits(msgId);
        if (row && record.size() < row->bytes)
            record.resize(row->bytes, 0);
    }
    // Exactly the record's bytes on the heap, so that a read past them is caught.
    record = std::vector<u8>(record.begin(), record.end());

    StoreCreateParam param = {1, 0, 1};
    const FrameId store = FrameCreate(s_parent, 0, 4, StoreFrameProc, &param, nullptr);
    if (!store)
        abort();
    StoreSetStateForTest(store, state);
    if (msgId == VC_MSG_STORE_22) {
        // The phone page, which asked for its offer on entry, reads the answer (a second one
        // finds no query), and hands a failed one up to the store frame.
        StoreSetStateForTest(store, 6);
        FrameMsgInputEvent event = {msgId, nullptr, u32(record.size()), record.empty() ? nullptr : record.data()};
        for (int i = 0; i < 2; ++i)
            if (const FrameId page = FrameGetChild(store, STORE_CHILD_PHONE))
                FrameForwardMsg(page, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    } else {
        FrameMsgInputEvent event = {msgId, nullptr, u32(record.size()), record.empty() ? nullptr : record.data()};
        // To every frame that subscribed, the checkout page among them; twice, as a repeated reply
        // would come.
        for (int i = 0; i < 2; ++i) {
            FrameForwardMsg(store, FRAME_MSG_INPUT_EVENT, &event, nullptr);
            if (const FrameId page = FrameGetChild(store, STORE_CHILD_CHECKOUT))
                FrameForwardMsg(page, FRAME_MSG_INPUT_EVENT, &event, nullptr);
        }
    }
    Tick();
    StoreStateForTest after;
    if (!StoreGetStateForTest(store, &after) || after.state >= STORE_STATES)
        __builtin_trap();
    FrameDestroy(store);
    return 0;
}
