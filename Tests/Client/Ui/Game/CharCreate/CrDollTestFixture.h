// A creation context on a preview frame that records what the doll hands the scene, an item
// client with the player's equipment, the download service recording its requests, and the
// in-game controls' stand-ins; for the doll, the indicator and the dye page.
#pragma once

#include <sched.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Client/Download/Download.h"
#include "Client/Item/ItemCli.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"
#include "Tests/Client/Ui/UiTestArchive.h"

namespace cr_doll {

inline std::vector<u32> &Requested() {
    static std::vector<u32> s_requested;
    return s_requested;
}

inline u32 RecordRequest(const u32 *ids, unsigned count, unsigned flags) {
    (void)flags;
    Requested().insert(Requested().end(), ids, ids + count);
    return u32(Requested().size());
}

inline void NoSend(const void *, unsigned, void *) {}

// The file client's other calls: nothing happens and nothing is connected.
inline void FcCancelNothing(u32) {}
inline EFileCliState FcStateNone(u32) {
    return FILECLI_STATE_CONNECTING;
}
inline EFileCliState FcProgressNone(FileCliProgress *) {
    return FILECLI_STATE_CONNECTING;
}
inline void FcModeNone(u32) {}
inline BOOL FcFlushNothing() {
    return FALSE;
}

class CrDollFixture : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        Requested().clear();
        static const DownloadFcProcs kProcs = {RecordRequest, FcCancelNothing, FcStateNone, FcProgressNone,
                                                FcModeNone, FcFlushNothing};
        DownloadSetFcProcsForTest(&kProcs);
        DownloadSetEnabled(TRUE);
        DownloadSetMode(0);
        WorldSendSinkSet(NoSend, nullptr);
        m_savedTable = *UiScreenTableGet();
        UiSeamsRegister();
        UiSeamResetForTest();
        ItemCliRegisterProcs();
        CInventory *inventory = ItemCliInventoryCreate(kInventory, FALSE);
        ASSERT_NE(inventory, nullptr);
        m_equip = ItemCliBagAlloc(kEquipBag);
        m_equip->m_type = ITEM_BAG_TYPE_EQUIP;
        m_equip->m_inventory = inventory;
        m_equip->m_items.resize(ITEM_EQUIP_SLOTS);
        inventory->m_bagEquip = m_equip;
        auto shell = FrameTestReact();
        FrameTestReact() = [this, shell](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->frameId == m_preview && data) {
                const u32 *w = static_cast<const u32 *>(data);
                if (hdr->msgId == PREGAME_MSG_SET_CREATE_OPTION)
                    m_scene.push_back("item " + std::to_string(w[0]) + " in " + std::to_string(w[1]));
                else if (hdr->msgId == PREGAME_MSG_SET_CREATE_APPEARANCE)
                    m_scene.push_back("look");
            }
            return shell(hdr, data, result);
        };
        m_preview = FrameCreate(0, 0, 1, FrameTestProc, nullptr, nullptr);
        m_cr.Init(m_preview);
        m_cr.ClearPvp();
    }
    void TearDown() override {
        if (m_page)
            FrameDestroy(m_page);
        FrameDestroy(m_preview);
        ItemCliReset();
        UiScreenTableSet(&m_savedTable);
        WorldSendSinkSet(nullptr, nullptr);
        DownloadSetFcProcsForTest(nullptr);
        DownloadResetForTest();
        UiSharedFixture::TearDown();
    }

    // An item worn in the equipment slot, its model in the archive file.
    void Wear(u32 item, u32 equipSlot, u32 fileId) {
        ItemGeneral general = {item, fileId, 7, 0, 0, 0, 0, 0, 1};
        ItemClient::CItem *record = ItemCliSetGeneral(general, nullptr);
        ASSERT_NE(record, nullptr);
        m_equip->m_items[equipSlot] = record;
        ++m_equip->m_itemCount;
        record->m_container = m_equip;
        record->m_slot = u8(equipSlot);
        record->m_flagsInternal |= ITEM_FLAG_INTERNAL_INVENTORY;
    }
    static void Store(u32 fileId) { UiTestStore(fileId, "model"); }
    // Stores the file and lets its data load: a file is ready once the file layer has it.
    static void StoreLoaded(u32 fileId) {
        Store(fileId);
        HFile file = FileOpenArchiveFile(fileId, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        unsigned bytes = 0;
        FileReleaseData(file, FileRead(file, &bytes));
        HandleClose(file);
    }
    // Loop steps of 16 ms until done holds or the file layer has had its turns.
    void RunUntil(const std::function<bool()> &done) {
        for (unsigned i = 0; i < 2000 && !done(); ++i) {
            Run(1);
            sched_yield();
        }
    }
    static void Run(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i) {
            FrameTestStep(16);
        }
    }
    FrameId MakeDoll() {
        CrContext *context = &m_cr;
        m_page = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 4, CrAppearanceDollProc, context, u"Doll");
        return m_page;
    }
    // The doll once the worn items' local files have loaded.
    FrameId MakeDollLoaded() {
        MakeDoll();
        RunUntil([this] { return CrAppearanceDollWaitingForTest(m_page) == 0; });
        EXPECT_EQ(CrAppearanceDollWaitingForTest(m_page), 0u);
        return m_page;
    }
    FrameId Indicator() const { return FrameGetChild(m_page, CR_DOLL_CHILD_DOWNLOAD); }
    std::vector<u32> IconSlots() const {
        u32 slots[9];
        const unsigned n = CrDownloadEntriesForTest(Indicator(), slots, nullptr, 9);
        return std::vector<u32>(slots, slots + n);
    }
    std::vector<std::string> TakeScene() { return std::exchange(m_scene, {}); }
    // The scene's lines for one equipment slot.
    std::vector<std::string> SlotLines(u32 equipSlot) const {
        std::vector<std::string> out;
        const std::string suffix = " in " + std::to_string(equipSlot);
        for (const std::string &line : m_scene)
            if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(line);
        return out;
    }

    static constexpr u32 kInventory = 1, kEquipBag = 1;
    UiScreenTable m_savedTable = {};
    CrContext m_cr;
    ItemClient::CBag *m_equip = nullptr;
    FrameId m_preview = 0, m_page = 0;
    std::vector<std::string> m_scene;
};

}  // namespace cr_doll
