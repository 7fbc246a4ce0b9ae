// A store frame on the UI test host: a parent that records its notifications, the network
// layer's store requests recorded as lines, the shell's network-cancel box as a recording frame,
// and answers fed to the store as the forwarded client messages they arrive as.
#pragma once

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiSeam.h"
#include "Engine/Controls/CtlDropList.h"
#include "Tests/FrameTestHost.h"

namespace storetest {

// A function-local static in an inline function gives one list shared by all test sources, and it
// outlives each test, so a fixture has to empty it before it starts.
inline std::vector<std::string> &Requests() {
    static std::vector<std::string> lines;
    return lines;
}
inline VcCheckoutForm &LastForm() {
    static VcCheckoutForm form;
    return form;
}
// Overwritten by each create or purchase request, so it holds the strings of the latest one only.
// TakeRequests leaves it alone.
inline std::vector<std::u16string> &LastTexts() {
    static std::vector<std::u16string> texts;
    return texts;
}

// A null string gives an empty result. Each UTF-16 unit is cut to one char, so only ASCII text
// comes through readable.
inline std::string Narrow(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// The lambdas are matched to the hook members by position, so their order must follow
// StoreReqHooks. They capture nothing and therefore write to the shared lists above.
inline const StoreReqHooks kRecorder = {
    [](u32 value) { Requests().push_back("open " + std::to_string(value)); },
    [] { Requests().push_back("catalogue linked"); },
    [] { Requests().push_back("catalogue"); },
    [](const u32 values[5], const char16_t *const strings[16]) {
        LastTexts().clear();
        for (unsigned i = 0; i < 16; ++i)
            LastTexts().push_back(strings[i]);
        // Only the first and last of the five values go into the line; the strings are read
        // through LastTexts.
        Requests().push_back("create " + std::to_string(values[0]) + " " + std::to_string(values[4]));
    },
    [](const char16_t *user, const char16_t *password) {
        Requests().push_back("login " + Narrow(user) + "/" + Narrow(password));
    },
    [](unsigned count, const u32 *items, const u32 *counts, const u32 values[5], const VcCheckoutForm *form) {
        LastTexts().clear();
        // A null field is kept as an empty string, so an index in LastTexts stays the index of the
        // form's field.
        for (const char16_t *field : form->field)
            LastTexts().push_back(field ? field : u"");
        // Items 5 and 9 with counts 1 and 3 and values 1 to 5 give "purchase 2 5x1 9x3 1 2 3 4 5".
        std::string line = "purchase " + std::to_string(count);
        for (unsigned i = 0; i < count; ++i)
            line += " " + std::to_string(items[i]) + "x" + std::to_string(counts[i]);
        for (unsigned i = 0; i < 5; ++i)
            line += " " + std::to_string(values[i]);
        Requests().push_back(line);
    },
    [] { Requests().push_back("close"); },
    [](u32 shopCode, u32 kind) {
        Requests().push_back("phone query " + std::to_string(shopCode) + " " + std::to_string(kind));
    },
    [](u32 shopCode, u32 option, u32 value, const char16_t *code) {
        Requests().push_back("phone purchase " + std::to_string(shopCode) + " " + std::to_string(option) + " " +
                             std::to_string(value) + " " + Narrow(code));
    },
    [](unsigned count, const u32 *items, const u32 *counts) {
        std::string line = "subtotal " + std::to_string(count);
        for (unsigned i = 0; i < count; ++i)
            line += " " + std::to_string(items[i]) + "x" + std::to_string(counts[i]);
        Requests().push_back(line);
    },
};

// Swapping empties the record, so each call returns just the requests made since the one before.
inline std::vector<std::string> TakeRequests() {
    std::vector<std::string> out;
    out.swap(Requests());
    return out;
}

// Answers as the network layer fills them.
inline std::vector<u8> Value(u32 error, unsigned bytes = 8) {
    // Bytes after the error stay zero. With fewer than 4 bytes the error is left out, which makes
    // a truncated answer possible.
    std::vector<u8> a(bytes, 0);
    if (bytes >= 4)
        StoreU32Le(a.data(), error);
    return a;
}
inline std::vector<u8> Catalogue(u32 error, u32 currency, u32 discount, u32 itemCount) {
    std::vector<u8> a(VC_STORE_CATALOGUE_BYTES, 0);
    StoreU32Le(a.data(), error);
    StoreU32Le(a.data() + 4, currency);
    StoreU32Le(a.data() + 8, discount);
    StoreU32Le(a.data() + 12, itemCount);
    // The codes start at offset 16, after four u32 fields: three items put 1, 2 and 3 at offsets
    // 16, 20 and 24. The count field above keeps the number asked for even when it exceeds the
    // maximum; only the codes are capped.
    for (u32 i = 0; i < itemCount && i < VC_STORE_MAX_ITEMS; ++i)
        StoreU32Le(a.data() + 16 + 4 * i, i + 1);
    return a;
}
inline std::vector<u8> Purchase(u32 error, u32 currency, float amount) {
    std::vector<u8> a(STORE_PURCHASE_ANSWER_BYTES, 0);
    StoreU32Le(a.data(), error);
    StoreU32Le(a.data() + 8, currency);
    u32 bits;
    // The float's bits are copied unchanged, so that it can be written in the answer's
    // little-endian order.
    memcpy(&bits, &amount, 4);
    StoreU32Le(a.data() + 24, bits);
    return a;
}

// A subtotal answer (client message 60): amounts 1.5 to 5.5, the options {type, value}.
inline std::vector<u8> Subtotal(u32 error, u32 currency, std::vector<std::pair<u32, i32>> options = {}) {
    std::vector<u8> a(STORE_CARD_OPTIONS_BYTES, 0);
    StoreU32Le(a.data(), error);
    StoreU32Le(a.data() + 8, currency);
    for (unsigned k = 0; k < 5; ++k) {
        const float amount = 1.5f + float(k);
        u32 bits;
        memcpy(&bits, &amount, 4);
        StoreU32Le(a.data() + 16 + 4 * k, bits);
    }
    StoreU32Le(a.data() + 36, u32(options.size()));
    // Types start at 40 and values at 104, which leaves room for 16 options before the types would
    // run into the values. A negative value is stored as its two's complement.
    for (size_t i = 0; i < options.size(); ++i) {
        StoreU32Le(a.data() + 40 + 4 * i, options[i].first);
        StoreU32Le(a.data() + 104 + 4 * i, u32(options[i].second));
    }
    return a;
}
// The context's clock moved on to noon of a later UTC date.
inline void SetDate(u32 year, u32 month, u32 day) {
    TimeDesc desc = {year, month, day, 0, 12, 0, 0};
    // The difference is unsigned, so the date must lie after the context's current time; an
    // earlier one would wrap to a huge count.
    u64 ms = (OsTimeFromDesc(&desc) - TimeGetFileTime()) / TIME_FILETIME_PER_MS;
    // The clock is moved in u32 steps of at most 0x40000000 ms, about 12.4 days. Thirty days,
    // 2592000000 ms, take two full steps and one of 444516352.
    for (; ms; ms -= std::min<u64>(ms, 0x40000000))
        TimeAdvanceContextClock(u32(std::min<u64>(ms, 0x40000000)));
}
// Typed as the player types: the edit notifies its parent of each change.
inline void TypeInto(FrameId edit, const std::u16string &text) {
    for (char16_t c : text) {
        FrameMsgKey key = {c, 0, 0};
        FrameForwardMsg(edit, FRAME_MSG_CHAR, &key, nullptr);
    }
}
// A list entry chosen by the player.
inline void ChooseEntry(FrameId list, u32 index) {
    CtlDropListSetSelection(list, index);
    // The index travels in the data pointer itself, not behind it.
    FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(index)), nullptr);
}

// Fixture that opens the store as child 4 of a recording parent. Tests feed it with Answer, then
// read the requests through TakeRequests and the parent's notifications through TakeNotes.
class StoreHost : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // The details pages' pop-up reads the Escape preference.
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        UiSeamResetForTest();
        StoreReqSetHooksForTest(&kRecorder);
        // Drops lines an earlier test left in the shared list.
        TakeRequests();
        m_savedScreens = *UiScreenTableGet();
        // Only the cancel box's procedure differs from the saved table, which TearDown puts back.
        UiScreenTable screens = m_savedScreens;
        screens.dlgNetCancelProc = FrameTestProc;
        UiScreenTableSet(&screens);
        m_parent = Make(0, 0, 1);
        // A test that installs its own reaction replaces this one and must fill m_notes itself if
        // it still wants them. The lambda holds this, so TearDown clears it.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
    }
    void TearDown() override {
        // Looked up by its code because a test may have destroyed the store already, and m_store
        // keeps the old id. It goes first, while the recorder and the replaced screens are still
        // in place.
        if (const FrameId store = FrameGetChild(m_parent, 4))
            FrameDestroy(store);
        FrameTestReact() = nullptr;
        UiScreenTableSet(&m_savedScreens);
        StoreReqSetHooksForTest(nullptr);
        UiSeamResetForTest();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        FrameTestHost::TearDown();
    }

    FrameId Open(u32 context = 7, u32 offers = 0, u32 promo = 0) {
        StoreCreateParam param = {context, offers, promo};
        // Code 4 is the one TearDown looks for. A test that opens a second store destroys the
        // first beforehand.
        m_store = FrameCreate(m_parent, 0, 4, StoreFrameProc, &param, nullptr);
        return m_store;
    }
    void Answer(u32 msgId, const std::vector<u8> &payload) {
        FrameMsgInputEvent event = {msgId, nullptr, u32(payload.size()), payload.empty() ? nullptr : payload.data()};
        FrameForwardMsg(m_store, FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    // The subtotal answer to the checkout page (its payment form takes the options).
    void AnswerCheckout(const std::vector<u8> &payload) {
        FrameMsgInputEvent event = {VC_MSG_STORE_OPTIONS, nullptr, u32(payload.size()), payload.data()};
        FrameForwardMsg(Child(STORE_CHILD_CHECKOUT), FRAME_MSG_INPUT_EVENT, &event, nullptr);
    }
    // The store opened and its catalogue (shop codes 1 to items) in: the start page.
    void OpenToStart(u32 opening = 0, u32 items = 3) {
        Open();
        Answer(VC_MSG_STORE_VALUE, Value(opening, 4));
        Answer(VC_MSG_STORE_CATALOGUE, Catalogue(0, 1, 0, items));
        // Forgets the requests made while opening, so a test sees only what it causes itself.
        TakeRequests();
    }
    StoreStateForTest State() const {
        StoreStateForTest s = {};
        EXPECT_TRUE(StoreGetStateForTest(m_store, &s));
        return s;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_store, code); }
    void Notify(u32 code, u32 notifyId, uintptr_t data = 0) {
        const FrameId child = Child(code);
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_NE(child, 0u) << "child " << code;
        FrameNotify(child, notifyId, reinterpret_cast<void *>(data), nullptr);
    }
    // The page rows shown once the fades are over.
    std::vector<u32> ShownRows() {
        Tick(300);
        std::vector<u32> rows;
        for (u32 code = 0; code < STORE_PAGE_ROWS; ++code)
            if (const FrameId child = Child(code); child && FrameGetOpacity(child) == 1.0f)
                rows.push_back(code);
        return rows;
    }
    std::vector<u32> PageMessages(u32 code) {
        // Nothing is cleared here, so a later call returns the earlier messages again. A page
        // without a record gives an empty list.
        const UiSeamRecord *record = UiSeamGetRecord(Child(code));
        std::vector<u32> out;
        if (record)
            for (u32 id : record->messages)
                if (id >= FRAME_MSG_EX && id < 0x100)
                    out.push_back(id);
        return out;
    }
    std::vector<u32> TakeNotes() {
        std::vector<u32> out;
        out.swap(m_notes);
        return out;
    }

    UiScreenTable m_savedScreens = {};
    FrameId m_parent = 0;
    FrameId m_store = 0;
    std::vector<u32> m_notes;
};

}  // namespace storetest
