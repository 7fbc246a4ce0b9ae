// The doll's download indicator: a text and one icon per equipment slot whose files are on their
// way; icons slide into place as entries come and go.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Shows which equipment slots are waiting for files, as a caption followed by a row of small
// icons. The frame procedure turns add and remove messages into entries of an Indicator that it
// keeps in the frame's parameter. Each change of the entry list recomputes the icons' targets, and
// the render-done message then moves the icons towards them. The icon image list is shared by the
// live indicators through a user count: the first one creates it, the last one closes it.
constexpr u32 kSlots = 9;
constexpr u32 kNoIcon = 8;
// Icon cell by slot. Slots 0 and 1 hold 8, one past the last cell 7, so Add ignores them; slots 7
// and 8 share cell 2 with slot 2.
constexpr u32 kSlotIcon[kSlots] = {kNoIcon, kNoIcon, 2, 3, 4, 5, 6, 2, 2};
constexpr u32 kTextId = 684;
constexpr u32 kTextStyles = 0x22000;
constexpr u32 kArtIcons = 192413;  // 128 x 64: eight 32 x 32 icons
constexpr float kIconSize = 24;
constexpr float kIconStep = 28;
constexpr float kTextGap = 4;
constexpr float kFadeSeconds = 0.5f;

struct Entry {
    // Progress of the slide, from 0 at start to 1 at target.
    float t;
    float start;
    float target;
    u32 slot;
    // Linear interpolation: start 100, target 128 and t 0.25 give 107.
    float X() const { return start + (target - start) * t; }
};

struct Indicator {
    FrameId frame = 0;
    Coord2f size = {0, 0};
    // In display order from left to right; a slot appears at most once.
    std::vector<Entry> entries;

    // The text is child 0, so a slot's icon takes child id slot + 1.
    FrameId Text() const { return FrameGetChild(frame, 0); }
    void Add(u32 slot);
    void Remove(u32 slot);
    void Layout();
    void Place(const Entry &entry) const;
    void Advance(float elapsed);
};

HFrameImageList s_imageList;
// Number of live indicators, which decides when s_imageList is made and closed.
u32 s_users = 0;

std::unordered_map<FrameId, Indicator *> &Indicators() {
    static std::unordered_map<FrameId, Indicator *> s_indicators;
    return s_indicators;
}

float TextWidth(FrameId text) {
    Coord2f size = {0, 0};
    if (text)
        FrameMeasureUnbounded(&size, text);
    return size.x;
}

void Indicator::Place(const Entry &entry) const {
    if (const FrameId icon = FrameGetChild(frame, entry.slot + 1)) {
        const Coord2f pos = {entry.X(), 0}, dims = {kIconSize, kIconSize};
        FrameSetRectAnchored(icon, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

void Indicator::Layout() {
    // With a text 60 wide the icons' targets are 64, 92, 120 and so on.
    const float x0 = TextWidth(Text()) + kTextGap;
    for (size_t k = 0; k < entries.size(); ++k) {
        Entry &entry = entries[k];
        // The icon's present position becomes the new start, so a change in the middle of a slide
        // causes no jump. This must run before target and t are overwritten, because X() reads
        // both.
        entry.start = entry.X();
        entry.target = x0 + kIconStep * float(k);
        entry.t = 0;
    }
}

void Indicator::Add(u32 slot) {
    if (slot >= kSlots || kSlotIcon[slot] == kNoIcon)
        return;
    if (std::any_of(entries.begin(), entries.end(), [slot](const Entry &e) { return e.slot == slot; }))
        return;
    // Tested before the push, so the text fades in with the first entry and not again for later
    // ones.
    if (entries.empty() && Text())
        FrameFade(Text(), 0, 1, kFadeSeconds, 0);
    entries.push_back({0, 0, 0, slot});
    // A fading icon of an earlier entry for the slot gives way to the new one.
    if (const FrameId old = FrameGetChild(frame, slot + 1))
        FrameDestroy(old);
    CtlImageListImage image = {s_imageList, kSlotIcon[slot]};
    if (const FrameId icon = FrameCreate(frame, 0, slot + 1, CtlImageListProc, s_imageList ? &image : nullptr, nullptr)) {
        const Coord2f dims = {kIconSize, kIconSize};
        FrameSetSize(icon, &dims);
        FrameFade(icon, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
    }
    Layout();
    // Layout took the new entry's start from its zeroed fields. Setting start to target makes the
    // icon appear in its place instead of sliding in from the left edge.
    Entry &added = entries.back();
    added.start = added.target;
    Place(added);
}

void Indicator::Remove(u32 slot) {
    auto found = std::find_if(entries.begin(), entries.end(), [slot](const Entry &e) { return e.slot == slot; });
    if (found == entries.end())
        return;
    // The fade begins at the icon's current opacity, so one that is still fading in does not
    // flash. The icon outlives its entry until the fade destroys it, and stays where it was
    // because Advance places icons by entry.
    if (const FrameId icon = FrameGetChild(frame, slot + 1))
        FrameFade(icon, FrameGetOpacity(icon), 0, kFadeSeconds, FRAME_FADE_DESTROY);
    entries.erase(found);
    // After the erase, later entries have a lower index and slide one step left: icons at 92 and
    // 120 head for 64 and 92.
    Layout();
    if (entries.empty() && Text())
        FrameFade(Text(), 1, 0, kFadeSeconds, 0);
}

void Indicator::Advance(float elapsed) {
    for (Entry &entry : entries) {
        // Capped at 1 so that a long frame cannot carry an icon past its target: 0.9 plus 0.25
        // gives 1.
        entry.t = std::min(1.0f, entry.t + elapsed);
        Place(entry);
    }
}

u32 SlotOf(const void *msgData) {
    // Null data becomes kSlots, which Add rejects as out of range and Remove finds in no entry.
    return msgData ? *static_cast<const u32 *>(msgData) : kSlots;
}

}  // namespace

int CrDownloadProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CLASS_INIT || hdr->msgId == FRAME_MSG_CLASS_UNINIT || !hdr->param)
        return FrameDefProc(hdr, msgData, result);
    auto *indicator = static_cast<Indicator *>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        indicator = new Indicator;
        indicator->frame = frame;
        *hdr->param = indicator;
        Indicators()[frame] = indicator;
        // The count goes up even if the image list fails to load; icons are then created without
        // an image and the load is not retried until the count has returned to 0.
        if (s_users++ == 0) {
            ASSERT(!s_imageList && "!s_imageList");
            char16_t path[3];
            FileMakeArchivePath(kArtIcons, path);
            const Coord2u cell = {32, 32}, art = {128, 64};
            // The art divides into 4 columns and 2 rows of 32 x 32 cells, hence 8 images.
            s_imageList = FrameImageListCreate(0, 7, 18, &cell, &art, path, 8);
            if (!s_imageList)
                LogMsg(LOG_TYPE_ERROR, "Character creation: no download icons from art %u", kArtIcons);
        }
        // Encoded once and kept, so the pointer handed to the text control stays valid for later
        // indicators too.
        static const std::u16string s_text = TextEncodeId(kTextId);
        if (const FrameId text = FrameCreate(frame, kTextStyles, 0, CtlTextProc, const_cast<char16_t *>(s_text.c_str()), nullptr))
            FrameSetOpacity(text, 0);
        // This message drives Advance; without it the icons would stay at the positions they had
        // when added.
        FrameRegisterMsg(frame, FRAME_MSG_RENDER_DONE);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (indicator) {
            // Leaves the map before the delete, so that a lookup by frame cannot reach a freed
            // indicator.
            Indicators().erase(frame);
            delete indicator;
            *hdr->param = nullptr;
            if (--s_users == 0) {
                HandleCloseSafe(s_imageList);
                // Cleared so that the next first indicator passes the assertion in the create
                // branch and loads the list again.
                s_imageList = nullptr;
            }
        }
        break;
    default:
        if (!indicator)
            break;
        switch (hdr->msgId) {
        case FRAME_MSG_SIZE: {
            const auto *size = static_cast<const FrameMsgSize *>(msgData);
            indicator->size = size->clientSize;
            if (const FrameId text = indicator->Text()) {
                // As wide as its measured text and as high as the client area.
                const Coord2f pos = {0, 0}, dims = {TextWidth(text), size->clientSize.y};
                FrameSetRectAnchored(text, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            }
            break;
        }
        case CR_DOWNLOAD_MSG_ADD:
            indicator->Add(SlotOf(msgData));
            return 1;
        case CR_DOWNLOAD_MSG_REMOVE:
            indicator->Remove(SlotOf(msgData));
            return 1;
        case FRAME_MSG_RENDER_DONE:
            indicator->Advance(msgData ? *static_cast<const float *>(msgData) : 0.0f);
            break;
        default:
            break;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

unsigned CrDownloadEntriesForTest(FrameId frame, u32 *slots, float *x, unsigned count) {
    auto found = Indicators().find(frame);
    if (found == Indicators().end())
        return 0;
    const std::vector<Entry> &entries = found->second->entries;
    for (unsigned i = 0; i < count && i < entries.size(); ++i) {
        if (slots)
            slots[i] = entries[i].slot;
        if (x)
            x[i] = entries[i].X();
    }
    // The full number of entries, which may exceed count; either output array may be null.
    return unsigned(entries.size());
}
