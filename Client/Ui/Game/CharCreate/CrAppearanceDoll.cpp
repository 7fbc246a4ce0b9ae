// The preview doll: the appearance word and the equipment slots handed to the pre-game scene,
// each item only once its files are local; the file readiness table behind that.
#include "Client/Ui/Game/CharCreate/CrAppearanceDoll.h"

#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiPregame.h"
#include "Client/World/World.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"

namespace {

// Stands in for the slot number when a message carries none; it fails the range check against
// EQUIPMENT_SLOTS.
constexpr u32 kNever = 0xFFFFFFFFu;
constexpr u32 kWeaponMain = 0;
constexpr u32 kWeaponOff = 1;
constexpr u32 kHeadSlot = 4;
// A wizard page as returned by GetState, not an equipment slot, though kHeadSlot has the same
// value.
constexpr u32 kBodyPage = 4;

// ---- the file readiness table ----------------------------------------------------------------------

struct FileRecord {
    // Held open between the first successful open and the moment the file is ready; null before
    // that, and again afterwards if the caller asked for closing.
    HFile file = nullptr;
    bool ready = false;
};

// One table for all dolls. It outlives a single doll, so a file once found ready is not requested
// or opened again until the class is uninitialised.
std::unordered_map<u32, FileRecord> &Files() {
    static std::unordered_map<u32, FileRecord> s_files(8);
    return s_files;
}

void FilesEmpty() {
    for (auto &entry : Files())
        if (entry.second.file)
            HandleClose(entry.second.file);
    Files().clear();
}

// ---- the doll ----------------------------------------------------------------------------------------

struct Doll {
    CrContext *context = nullptr;
    FrameId frame = 0;
    // Values the scene has never been given, so the first comparison always differs.
    u32 sex = 2;
    u32 profession = 0;
    u32 campaign = 3;
    // Changes together with the indicator: setting a bit sends ADD, clearing it sends REMOVE. Slot
    // 2 waiting gives 0x4.
    u32 waiting = 0;  // bit e: the item of equipment slot e waits for its files
    bool showHead = false;

    FrameId Preview() const { return context->GetPreviewFrame(); }
    FrameId Indicator() const { return FrameGetChild(frame, CR_DOLL_CHILD_DOWNLOAD); }
    void SendPreview(u32 msgId, void *data) const {
        if (const FrameId preview = Preview())
            FrameSendMsg(preview, msgId, data, nullptr);
    }
    void SendIndicator(u32 msgId, u32 slot) const {
        if (const FrameId indicator = Indicator())
            FrameSendMsg(indicator, msgId, &slot, nullptr);
    }
    void SendAppearance() const {
        u32 appearance = context->GetAppearance();
        SendPreview(PREGAME_MSG_SET_CREATE_APPEARANCE, &appearance);
    }
    // The scene takes the pair as item first, equipment slot second; item 0 empties the slot.
    void SendItem(u32 equip, u32 item) const {
        u32 option[2] = {item, equip};
        SendPreview(PREGAME_MSG_SET_CREATE_OPTION, option);
    }

    void ShowItem(u32 equip, u32 item);
    void ApplySlot(u32 slot);
    void ApplyAll() {
        for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
            ApplySlot(slot);
    }
    void Retry();
    void OnAppearanceChanged();
    void TakeShowHead();
};

// Does not own the dolls; the frame's parameter slot does. It lets a doll's state be found from
// its frame id alone.
std::unordered_map<FrameId, Doll *> &Dolls() {
    static std::unordered_map<FrameId, Doll *> s_dolls;
    return s_dolls;
}

// The answer stays 0, meaning no, when nobody replies to the broadcast.
bool IsEntering() {
    int entering = 0;
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_IS_ENTERING, nullptr, &entering);
    return entering != 0;
}

void Doll::ShowItem(u32 equip, u32 item) {
    // Nothing is awaited for a slot that now shows its item, or none: a stale icon would claim a
    // download for an item that is gone.
    if (waiting & (1u << equip)) {
        waiting &= ~(1u << equip);
        SendIndicator(CR_DOWNLOAD_MSG_REMOVE, equip);
    }
    // Weapons show only on the body page, and the head item needs both that page and the show-head
    // flag. A hidden item is sent as 0 rather than skipped, so that one shown earlier disappears
    // from the scene.
    const u32 page = context->GetState();
    if ((equip == kWeaponMain || equip == kWeaponOff) && page != kBodyPage)
        item = 0;
    else if (equip == kHeadSlot && (page != kBodyPage || !showHead))
        item = 0;
    else if (item && !ItemCliValidate(item)) {
        LogMsg(LOG_TYPE_ERROR, "Invalid item id %u set on slot %u", item, equip);
        item = 0;
    }
    SendItem(equip, item);
}

// Takes a creation slot and maps it to an equipment slot, which is what the scene and the waiting
// bits use. A busy slot is left as it is.
void Doll::ApplySlot(u32 slot) {
    const u32 equip = CrContext::GetSlotEquipSlot(slot);
    // The range check also keeps the shifts by equip below within the slot bits.
    if (equip >= EQUIPMENT_SLOTS || context->IsSlotBusy(slot))
        return;
    const u32 item = context->GetSlotDisplayedItem(slot);
    if (item && !ItemFilesReady(item)) {
        // The slot is emptied while the files are on their way, so the preview does not go on
        // showing the previous item. The indicator is told only on the first call: a repeat finds
        // the bit set and sends no second ADD.
        SendItem(equip, 0);
        if (!(waiting & (1u << equip))) {
            waiting |= 1u << equip;
            SendIndicator(CR_DOWNLOAD_MSG_ADD, equip);
        }
        return;
    }
    ShowItem(equip, item);
}

// Runs after each rendered frame, so it leaves at once when no bit is set. Slots whose files are
// still missing keep their bit and are tried again next time.
void Doll::Retry() {
    if (!waiting || IsEntering())
        return;
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        const u32 equip = CrContext::GetSlotEquipSlot(slot);
        if (equip >= EQUIPMENT_SLOTS || !(waiting & (1u << equip)))
            continue;
        const u32 item = context->GetSlotDisplayedItem(slot);
        // Item 0 means the slot was emptied during the wait; ShowItem then clears the bit and
        // removes the icon.
        if (!item || ItemFilesReady(item))
            ShowItem(equip, item);
    }
}

// When sex, profession and campaign are unchanged, as after a new hair colour, the appearance word
// alone is enough. Otherwise the old items come off first, then the new body is sent, and the
// items are applied to it last.
void Doll::OnAppearanceChanged() {
    const u32 newSex = context->GetSex(), newProfession = context->GetProfession(), newCampaign = context->GetCampaign();
    if (newSex == sex && newProfession == profession && newCampaign == campaign) {
        SendAppearance();
        return;
    }
    sex = newSex;
    profession = newProfession;
    campaign = newCampaign;
    for (u32 equip = 0; equip < EQUIPMENT_SLOTS; ++equip)
        SendItem(equip, 0);
    SendAppearance();
    ApplyAll();
}

void Doll::TakeShowHead() {
    const bool now = context->TestFlags(CR_FLAG_SHOW_HEAD);
    if (now == showHead)
        return;
    showHead = now;
    // This 0 is a creation slot, which ApplySlot maps; it is not kWeaponMain, which counts
    // equipment slots.
    ApplySlot(0);
}

void *CreateParamOf(void *msgData) {
    return msgData ? *static_cast<void **>(msgData) : nullptr;
}

}  // namespace

// ---- file readiness ------------------------------------------------------------------------------

BOOL FileReady(u32 fileId, BOOL close) {
    // Moves a file one or more stages on per call without waiting: request, open, poll, ready. The
    // table entry made on the first call keeps the download from being requested again on later
    // ones.
    auto found = Files().find(fileId);
    if (found == Files().end()) {
        DownloadRequest(1, &fileId, DOWNLOAD_FLAG_URGENT);
        found = Files().emplace(fileId, FileRecord{}).first;
    }
    FileRecord &record = found->second;
    if (record.ready)
        return TRUE;
    if (!record.file) {
        // Not in the archive yet: asked again on a later frame, never in a loop here.
        record.file = FileOpenArchiveFile(fileId, FILE_OPEN_READ, nullptr);
        if (!record.file)
            return FALSE;
    }
    if (!FileIsReady(record.file))
        return FALSE;
    record.ready = true;
    // Without close the handle stays in the record until FilesEmpty closes it.
    if (close) {
        HandleClose(record.file);
        record.file = nullptr;
    }
    return TRUE;
}

BOOL ItemFilesReady(u32 item) {
    if (IsEntering())
        return FALSE;
    // An unknown item has nothing to wait for; showing it refuses it with a log line.
    if (!ItemCliValidate(item))
        return TRUE;
    const ItemCliData *data = ItemCliGetData(item);
    if (!data)
        return TRUE;
    // For a plain item fileId is the file itself; for a composite it names a manifest, and all the
    // files listed there must be ready.
    if (!(data->flags & ITEM_FLAG_COMPOSITE))
        return FileReady(data->fileId, TRUE);
    TArray<u32> files;
    CompositeGetManifestFiles(1, &data->fileId, &files);
    // Stops at the first file that is not ready, so the files after it are first requested on a
    // later call.
    for (unsigned i = 0; i < files.Count(); ++i)
        if (!FileReady(files[i], TRUE))
            return FALSE;
    return TRUE;
}

unsigned CrFileReadyCountForTest(unsigned *ready) {
    unsigned count = 0;
    for (const auto &entry : Files())
        count += entry.second.ready ? 1 : 0;
    if (ready)
        *ready = count;
    return unsigned(Files().size());
}

u32 CrAppearanceDollWaitingForTest(FrameId doll) {
    auto found = Dolls().find(doll);
    return found == Dolls().end() ? 0 : found->second->waiting;
}

// ---- the doll's procedure ------------------------------------------------------------------------

int CrAppearanceDollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The file table belongs to the class, not to one doll, so it is emptied here and not on
    // destroy.
    if (hdr->msgId == FRAME_MSG_CLASS_UNINIT) {
        FilesEmpty();
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_INIT || !hdr->param)
        return FrameDefProc(hdr, msgData, result);
    auto *doll = static_cast<Doll *>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *context = static_cast<CrContext *>(CreateParamOf(msgData));
        ASSERT(context && "msg.createParam");
        // Every texture change is queued while the doll lives: the preview must not tear.
        GrTextureSetModificationBudget(FALSE);
        doll = new Doll;
        doll->context = context;
        doll->frame = frame;
        *hdr->param = doll;
        Dolls()[frame] = doll;
        // The indicator must exist before ApplyAll: SendIndicator drops messages while there is no
        // child, yet the waiting bit would be set, so the ADD would not be repeated.
        FrameCreate(frame, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadProc, nullptr, u"Download");
        for (u32 msgId : {CR_MSG_PROPERTY_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_SLOT_ITEM_CHANGED, CR_MSG_FLAGS_CHANGED,
                          CR_MSG_STATE_CHANGED, u32(FRAME_MSG_RENDER_DONE)})
            FrameRegisterMsg(frame, msgId);
        doll->SendAppearance();
        // The flag is taken before ApplyAll, so the head item is already filtered by its current
        // value.
        doll->TakeShowHead();
        doll->ApplyAll();
        FrameApplyForm(frame, u"CharCreate-Doll");
        break;
    }
    case FRAME_MSG_DESTROY:
        if (doll) {
            GrTextureSetModificationBudget(TRUE);
            // Removed from the lookup before the delete, so the map is not left with a dangling
            // pointer.
            Dolls().erase(frame);
            delete doll;
            *hdr->param = nullptr;
        }
        break;
    default:
        // Without a doll, before create or after destroy, messages go to the default handling.
        if (!doll)
            break;
        switch (hdr->msgId) {
        case FRAME_MSG_SHOW: {
            // The flag travels in the pointer value itself, so msgData must not be dereferenced
            // here.
            BOOL shown = reinterpret_cast<uintptr_t>(msgData) != 0;
            doll->SendPreview(PREGAME_MSG_FOCUS_CREATE, &shown);
            break;
        }
        case FRAME_MSG_RENDER_DONE:
            doll->Retry();
            CompositeUpdate();
            // The doll drives the model clock while character creation is shown.
            ModelFrameUpdate(msgData ? *static_cast<const float *>(msgData) : 0.0f);
            break;
        case CR_MSG_PROPERTY_CHANGED:
        case CR_MSG_SEX_CHANGED:
            doll->OnAppearanceChanged();
            return 0;
        case CR_MSG_SLOT_ITEM_CHANGED: {
            const u32 slot = msgData ? *static_cast<const u32 *>(msgData) : kNever;
            if (slot < EQUIPMENT_SLOTS)
                doll->ApplySlot(slot);
            else
                LogMsg(LOG_TYPE_ERROR, "Character creation: the doll was told of creation slot %u", slot);
            return 0;
        }
        case CR_MSG_FLAGS_CHANGED:
            doll->TakeShowHead();
            return 0;
        case CR_MSG_STATE_CHANGED:
            // The page decides whether weapons and the head item show, so a page change applies
            // all the slots again.
            doll->ApplyAll();
            return 0;
        default:
            break;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
