// The composite base: equipment slots with their costume overrides, the item models linked at
// action points, and the list of composites waiting for a rebuild.
#include <algorithm>
#include <span>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Client/Composite/CompInt.h"
#include "Client/Composite/CompositeInt.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"

namespace {

// Every composite, and those waiting for a rebuild in the order they were scheduled.
std::vector<CIComposite *> s_all;
// An entry is a bare pointer: the destructor erases it here and in s_all, and m_scheduled keeps a
// composite from being listed twice.
std::vector<CIComposite *> s_pending;

// Action points of the four links.
constexpr u32 LINK_KEYS[COMPOSITE_LINKS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};

// Item types linked at both links 0 and 1.
constexpr u32 ITEM_TYPE_BOTH_HANDS = 32;

// Gives the one link an item type hangs on. Type 32 takes two links, so GetSlotLink answers it
// before coming here. A type that falls to the default keeps its slot data but gets no linked
// model.
unsigned LinkOfType(u32 type) {
    switch (type) {
        case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
            return 1;
        case 5: case 12: case 15: case 35:
            return 0;
        case 16:
            return 2;
        case 24:
            return 3;
        default:
            return COMPOSITE_LINK_NONE;
    }
}

// Costume pieces of the body costume worn in slot 7, by slot.
int BodyCostumePart(unsigned slot) {
    // The four slots here are those of BODY_COSTUME_SLOTS. Keep the two in step: a slot known only
    // here would not be re-dressed when the costume changes.
    switch (slot) {
        case 2: return 3;
        case 3: return 1;
        case 5: return 0;
        case 6: return 2;
        default: return -1;
    }
}

constexpr unsigned SLOT_HAT = 4;
constexpr unsigned SLOT_BODY_COSTUME = 7;
constexpr unsigned SLOT_HEAD_COSTUME = 8;
constexpr unsigned BODY_COSTUME_SLOTS[] = {5, 3, 6, 2};

}  // namespace

// A skeleton scale other than 1 wins outright. Otherwise heights from 48 to 96 give 1, and outside
// that range the ratio to 72 is clamped: height 36 gives 0.5, raised to 0.8, and height 108 gives
// 1.5, cut to 1.2.
float CompositeLinkScale(float skeletonScale, float height) {
    if (skeletonScale != 1.0f)
        return skeletonScale;
    if (height >= 48.0f && height <= 96.0f)
        return 1.0f;
    return std::clamp(height / 72.0f, 0.8f, 1.2f);
}

const std::vector<CIComposite *> &CompositeGetAll() {
    return s_all;
}

CIComposite::CIComposite() {
    s_all.push_back(this);
}

// Linked models are detached while m_model is still open, because ModelUnlink takes both handles.
// Erasing the composite from s_pending is also what lets CompositeUpdate notice that one from its
// current round is gone.
CIComposite::~CIComposite() {
    for (HModel &link : m_linkModels)
        if (link) {
            if (m_model)
                ModelUnlink(m_model, LINK_KEYS[&link - m_linkModels], link);
            HandleClose(link);
            link = nullptr;
        }
    if (m_model)
        HandleClose(m_model);
    std::erase(s_pending, this);
    std::erase(s_all, this);
    if (m_usesMonsterCache)
        CompMonsterCacheRelease(m_monsterClass);
    // Tested after the erase above, so an empty list means this was the last composite.
    if (s_all.empty())
        CompositeCacheEmpty();
}

// Takes over the caller's reference: the handle is stored without a duplicate and closed by the
// next SetModel or the destructor.
void CIComposite::SetModel(HModel model) {
    if (m_model)
        HandleClose(m_model);
    m_model = model;
}

// Scheduling again before the rebuild changes nothing, so a composite keeps its first place in the
// queue however many slots change.
void CIComposite::Schedule() {
    if (m_scheduled)
        return;
    m_scheduled = TRUE;
    s_pending.push_back(this);
}

// The reference points at the live slot, so a later SetSlotItem or RefreshItem changes what it
// shows.
const CompositeSlotData &CIComposite::GetSlotItemData(unsigned slot) const {
    ASSERT(slot < arrsize(m_slotItemData));
    return m_slotItemData[slot];
}

u32 CIComposite::GetSlotItemId(unsigned slot) const {
    ASSERT(slot < arrsize(m_slotItemId));
    return m_slotItemId[slot];
}

u32 CIComposite::GetCostumeOverride(unsigned slot) const {
    ASSERT(slot < arrsize(m_costume));
    return m_costume[slot];
}

// Lends the stored handle without a new reference, unlike GetSlotModel; the caller must not close
// it.
HModel CIComposite::GetLinkModel(unsigned link) const {
    ASSERT(link < COMPOSITE_LINKS);
    return m_linkModels[link];
}

unsigned CIComposite::GetLinkSlot(unsigned link) const {
    ASSERT(link < COMPOSITE_LINKS);
    return m_linkSlot[link];
}

// The slot must have a model file. secondLink matters only for type 32, where it chooses link 1
// over link 0.
unsigned CIComposite::GetSlotLink(unsigned slot, BOOL secondLink) const {
    ASSERT(GetSlotItemData(slot).fileId);
    u32 type = CompositeSlotType(m_slotItemData[slot]);
    if (type == ITEM_TYPE_BOTH_HANDS)
        return secondLink ? 1 : 0;
    return LinkOfType(type);
}

// The caller owns the returned reference and must close it. NULL covers an empty slot, a type
// without a link, and a link whose model has not been built.
HModel CIComposite::GetSlotModel(unsigned slot, BOOL secondLink) const {
    if (!GetSlotItemData(slot).fileId)
        return nullptr;
    unsigned link = GetSlotLink(slot, secondLink);
    if (link == COMPOSITE_LINK_NONE || !m_linkModels[link])
        return nullptr;
    return HandleDuplicate(m_linkModels[link]);
}

u32 CIComposite::GetItemClassFlags(unsigned slot) {
    if (!GetSlotItemId(slot) && !m_slotItemData[slot].fileId)
        return 0;
    // For an item linked at both hands, the model at link 0 answers.
    unsigned link = GetSlotLink(slot, FALSE);
    if (link == COMPOSITE_LINK_NONE || !m_linkModels[link])
        return 0;
    return ModelGetGeometryFlags(m_linkModels[link]);
}

// Asked by RebuildLinks for each model it has just created; on FALSE the model is closed and the
// link stays empty.
BOOL CIComposite::IsReady(HModel) {
    return TRUE;
}

unsigned CIComposite::GetProfession() {
    return COMPOSITE_PROFESSION_NONE;
}

// Works out the costume piece for the slot, then the data to show, and compares it with what is
// there. Only a real change goes through OnSlotCleared and OnSlotSet, which mark links and
// schedule the rebuild; no model is made here. A costume change ends in RefreshCostume, which
// calls back for the covered slots.
void CIComposite::SetSlotItem(unsigned slot, u32 itemId, u32 dye) {
    ASSERT(slot < arrsize(m_slotItemId));
    // An item the item client does not hold changes nothing.
    const ItemCliData *item = itemId ? ItemCliGetData(itemId) : nullptr;
    if (itemId && !item) {
        LogMsg(LOG_TYPE_ERROR, "Composite: item %u for slot %u is not known; the slot is kept", itemId, slot);
        return;
    }

    // 1. Costume overrides, for characters of a profession only.
    BOOL costumeChanged = FALSE;
    unsigned profession = GetProfession();
    if (profession >= 1 && profession <= 10) {
        u32 piece = 0;
        if (slot == SLOT_BODY_COSTUME || slot == SLOT_HEAD_COSTUME) {
            // In the two costume slots the piece is the costume's own file, so the override stays
            // nonzero as long as it is worn.
            piece = item ? item->fileId : 0;
        } else if (BodyCostumePart(slot) >= 0) {
            // The piece comes from whatever slot 7 holds now, so the costume's slot must be
            // written before the slots it covers are refreshed.
            unsigned set = ConstCostumeFindBody(m_slotItemData[SLOT_BODY_COSTUME].fileId, 0);
            if (set)
                piece = ConstCostumeGetBodyPart(set, BodyCostumePart(slot), profession - 1);
        } else if (slot == SLOT_HAT) {
            unsigned set = ConstCostumeFindHat(m_slotItemData[SLOT_HEAD_COSTUME].fileId, 0);
            if (set)
                piece = ConstCostumeGetHatItem(set, profession - 1);
        }
        if (piece != m_costume[slot]) {
            m_costume[slot] = piece;
            costumeChanged = TRUE;
        }
        // A piece that is present counts as a change even when it is the same one. Redyeing a worn
        // costume thus gets past the colour-only return below and reaches RefreshCostume, which
        // passes the new colour to the covered slots.
        if (piece)
            costumeChanged = TRUE;
    }
    const u32 override = m_costume[slot];

    // 2. The item's data; an empty request empties the slot unless a costume piece shows there.
    if (!item && !override) {
        const BOOL wasEmpty = !m_slotItemId[slot] && !m_slotItemData[slot].fileId;
        if (wasEmpty && !costumeChanged)
            return;
        if (!wasEmpty)
            OnSlotCleared(slot);
        // Emptied before RefreshCostume, whose nested SetSlotItem calls read the costume's file
        // and colour from this slot.
        m_slotItemId[slot] = 0;
        m_slotItemData[slot] = {};
        RefreshCostume(slot, costumeChanged);
        return;
    }
    // Must follow the update of m_costume[slot], which MakeSlotData reads.
    const CompositeSlotData data = MakeSlotData(slot, item, dye);

    {
        // 4. - 6.
        const CompositeSlotData &old = m_slotItemData[slot];
        const BOOL colourChanged = ((data.flags ^ old.flags) & COMPOSITE_ITEM_DYED) ||
                                   CompositeSlotDye(data) != CompositeSlotDye(old);
        if (itemId == m_slotItemId[slot]) {
            if (!colourChanged && !costumeChanged)
                return;
            // Same item, new colour: the slot keeps its links and they are only marked for
            // remaking, with no clear and set.
            if (colourChanged && !costumeChanged) {
                m_slotItemData[slot] = data;
                OnSlotChanged(slot);
                return;
            }
        }
        // Releases the links of the old item first. If a type 5 item (link 0) gives way to a type
        // 2 item (link 1), OnSlotSet marks only link 1; without this call link 0 would keep the
        // old model.
        if (m_slotItemId[slot] || old.fileId)
            OnSlotCleared(slot);
        m_slotItemId[slot] = itemId;
        m_slotItemData[slot] = data;
        OnSlotSet(slot);
    }
    RefreshCostume(slot, costumeChanged);
}

// item may be NULL when a costume piece shows over an empty slot. The result depends on m_costume
// and, for covered slots, on the data of the costume slot.
CompositeSlotData CIComposite::MakeSlotData(unsigned slot, const ItemCliData *item, u32 dye) const {
    CompositeSlotData data = {};
    if (item)
        data = {item->fileId, item->typeWord, item->value, item->flags};
    const u32 override = m_costume[slot];
    // A costume piece shows with the costume's colour; a dye argument recolours an item.
    if (override) {
        data.flags |= COMPOSITE_ITEM_COSTUME;
        data.fileId = override;
        u32 colourWord = data.typeWord;
        if (slot == SLOT_BODY_COSTUME || slot == SLOT_HEAD_COSTUME) {
            if (dye)
                colourWord = (colourWord & 0xFFFF) | dye << 16;
        } else if (slot == SLOT_HAT) {
            colourWord = m_slotItemData[SLOT_HEAD_COSTUME].typeWord;
        } else {
            colourWord = m_slotItemData[SLOT_BODY_COSTUME].typeWord;
        }
        // The low byte stays the item's own and the upper three come from the colour source: item
        // word 0x00020013 with costume word 0x00070907 gives 0x00070913.
        data.typeWord = (data.typeWord & 0xFF) | (colourWord & 0xFFFFFF00);
    } else if (dye) {
        data.flags |= COMPOSITE_ITEM_DYED;
        data.typeWord = (data.typeWord & 0xFFFF) | dye << 16;
    }
    return data;
}

// Picks up new data for an item already worn, which SetSlotItem would miss since it compares ids
// and colours. It rebuilds the data with dye 0, so a dye passed to SetSlotItem earlier is not
// kept.
void CIComposite::RefreshItem(u32 itemId) {
    ASSERT(itemId);
    for (unsigned slot = 0; slot < COMPOSITE_SLOTS; ++slot) {
        if (m_slotItemId[slot] != itemId)
            continue;
        const ItemCliData *item = ItemCliGetData(itemId);
        if (!item) {
            LogMsg(LOG_TYPE_ERROR, "Composite: item %u in slot %u is no longer known; the slot is kept", itemId, slot);
            return;
        }
        m_slotItemData[slot] = MakeSlotData(slot, item, 0);
        // The costume's pieces in the slots it covers take its new colour.
        std::span<const unsigned> covered;
        if (slot == SLOT_BODY_COSTUME)
            covered = BODY_COSTUME_SLOTS;
        else if (slot == SLOT_HEAD_COSTUME)
            covered = std::span<const unsigned>(&SLOT_HAT, 1);
        // Runs after the costume's own slot was rewritten, because the pieces copy their colour
        // from it. Slots without a piece show their own item and are passed over.
        for (unsigned piece : covered) {
            if (!m_costume[piece])
                continue;
            CompositeSlotData &pieceData = m_slotItemData[piece];
            pieceData.typeWord = (pieceData.typeWord & 0xFF) | (m_slotItemData[slot].typeWord & 0xFFFFFF00);
            OnSlotChanged(piece);
        }
        OnSlotChanged(slot);
    }
}

void CIComposite::RefreshCostume(unsigned slot, BOOL costumeChanged) {
    // 7. A costume change re-dresses the slots it covers.
    if (!costumeChanged)
        return;
    // The nested calls cannot recurse further: the covered slots are 2 to 6, never 7 or 8. They
    // pass dye 0, so an item that reappears from under a costume shows the colour of its own data.
    if (slot == SLOT_BODY_COSTUME) {
        for (unsigned covered : BODY_COSTUME_SLOTS)
            SetSlotItem(covered, m_slotItemId[covered], 0);
        if (MissionCliGetServerValue("CostumeRefreshFix", 1))
            SetSlotItem(SLOT_HAT, m_slotItemId[SLOT_HAT], 0);
    } else if (slot == SLOT_HEAD_COSTUME) {
        SetSlotItem(SLOT_HAT, m_slotItemId[SLOT_HAT], 0);
    }
}

// ---- links ----------------------------------------------------------------------------------------

void CIComposite::MarkLink(unsigned link, unsigned slot) {
    // Bit n of m_linkInvalid asks RebuildLinks to remake link n, so link 2 sets 0x4. The last slot
    // marked owns the link, and COMPOSITE_SLOT_NONE asks for it to be left empty.
    m_linkInvalid |= 1u << link;
    m_linkSlot[link] = slot;
}

// Call it after the slot data is stored: the link is derived from that data, and GetSlotLink
// asserts a model file.
void CIComposite::OnSlotSet(unsigned slot) {
    if (m_slotItemData[slot].fileId) {
        if (CompositeSlotType(m_slotItemData[slot]) == ITEM_TYPE_BOTH_HANDS) {
            MarkLink(0, slot);
            MarkLink(1, slot);
        } else {
            unsigned link = GetSlotLink(slot, FALSE);
            if (link != COMPOSITE_LINK_NONE)
                MarkLink(link, slot);
        }
    }
    Schedule();
}

// Ownership of the links stays as it is; those the slot owns are only remade, which also applies
// the new tint.
void CIComposite::OnSlotChanged(unsigned slot) {
    for (unsigned link = 0; link < COMPOSITE_LINKS; ++link)
        if (m_linkSlot[link] == slot)
            m_linkInvalid |= 1u << link;
    Schedule();
}

// The old model stays linked until the next rebuild; here its link only loses its slot.
void CIComposite::OnSlotCleared(unsigned slot) {
    for (unsigned link = 0; link < COMPOSITE_LINKS; ++link)
        if (m_linkSlot[link] == slot)
            MarkLink(link, COMPOSITE_SLOT_NONE);
    Schedule();
}

// TRUE takes the composite off the rebuild list; FALSE would keep it there for the next frame.
BOOL CIComposite::Rebuild() {
    RebuildLinks();
    return TRUE;
}

void CIComposite::RebuildLinks() {
    ASSERT(m_model);
    for (unsigned link = 0; link < COMPOSITE_LINKS; ++link) {
        if (!(m_linkInvalid & 1u << link))
            continue;
        // Cleared before the work, so each early exit below leaves the link empty and it is not
        // tried again until something marks it.
        m_linkInvalid &= ~(1u << link);
        if (m_linkModels[link]) {
            ModelUnlink(m_model, LINK_KEYS[link], m_linkModels[link]);
            HandleClose(m_linkModels[link]);
            m_linkModels[link] = nullptr;
        }
        const unsigned slot = m_linkSlot[link];
        if (slot == COMPOSITE_SLOT_NONE)
            continue;
        const CompositeSlotData &data = m_slotItemData[slot];
        // Files still downloading leave the link empty until the slot changes again.
        if (!data.fileId || !FileExists(nullptr, data.fileId, 0))
            continue;
        char16_t path[4] = {};
        FileMakeArchivePath(data.fileId, path);
        const Coord3f origin{0, 0, 0};
        HModel model = ModelCreate(path, &origin, MODEL_FLAG_NO_IMPOSTOR, nullptr);
        if (!model) {
            LogMsg(LOG_TYPE_ERROR, "Composite: the model of item file %#x for link %u could not be made",
                   data.fileId, link);
            continue;
        }
        if (!IsReady(model)) {
            HandleClose(model);
            continue;
        }
        // The item is sized to the character, not to its own bounds: with a skeleton scale of 1, a
        // cylinder 40 high at model scale 1.5 counts as 60 and gives scale 1.
        float radius, top, bottom;
        ModelGetBoundingCylinder(m_model, 0, &radius, &top, &bottom);
        ModelSetScale(model, CompositeLinkScale(ModelGetSkeletonScale(m_model),
                                                (top - bottom) * ModelGetScale(m_model)));
        ModelLink(m_model, LINK_KEYS[link], model, 0);
        if (!ConstItemColorIsDefault(CompositeSlotDye(data), data.flags))
            TintLink(model, data);
        // The reference from ModelCreate is kept here until the next rebuild of the link or the
        // destructor closes it.
        m_linkModels[link] = model;
    }
}

// Recolours the linked model's blit texture in place. ModelGetTexture hands out references to both
// textures, so every path has to close those it received.
void CIComposite::TintLink(HModel link, const CompositeSlotData &data) {
    HGrTexture blit = nullptr, file = nullptr;
    ModelGetTexture(link, 1, &blit, &file);
    if (!blit) {
        LogMsg(LOG_TYPE_ERROR,
               "Linked item specifies a custom color but uses a model file %xthat does not define an armor texture.",
               data.fileId);
        if (file)
            HandleClose(file);
        return;
    }
    ItemColor c;
    ConstItemColorCompute(CompositeSlotDye(data), data.flags, (int)CompositeSlotMaterial(data), &c);
    if (file) {
        // The tint shows only where the file's own texture is opaque.
        HGrTexture tinted = GrTextureClone(blit);
        // Only the copy is recoloured, so the blit texture still has its plain colours where the
        // tint must not show.
        GrTextureAdjustColor(tinted, c.offset, c.multiplier, c.hue, c.saturation, c.lightness);
        const Coord2u origin{0, 0};
        // Brings in the file's alpha while keeping the copy's tinted colours; the next blend uses
        // that alpha as its mask. Alpha 0 leaves the blit texture's colour, full alpha gives the
        // tinted one, and the blit texture's own alpha is preserved.
        GrTextureBltAll(tinted, &origin, file, GR_BLT_PRESERVE_DEST_RGB);
        GrTextureBltAll(blit, &origin, tinted, GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(tinted);
        HandleClose(file);
    } else {
        GrTextureAdjustColor(blit, c.offset, c.multiplier, c.hue, c.saturation, c.lightness);
    }
    HandleClose(blit);
}

// ---- the rebuild list -------------------------------------------------------------------------------

void CIComposite::Unschedule() {
    // Flag and list change together: a flag left set would make Schedule ignore the composite from
    // then on.
    m_scheduled = FALSE;
    std::erase(s_pending, this);
}

void CompositeUpdate() {
    // Composites scheduled meanwhile wait for the next frame; one destroyed meanwhile is skipped.
    std::vector<CIComposite *> round = s_pending;
    for (CIComposite *composite : round) {
        // Compares pointers only, so an entry destroyed earlier in the round is never
        // dereferenced.
        if (std::find(s_pending.begin(), s_pending.end(), composite) == s_pending.end())
            continue;
        // Rebuild must answer FALSE to get another turn: m_scheduled is still set while it runs,
        // so a Schedule from inside it does nothing.
        if (composite->Rebuild())
            composite->Unschedule();
    }
}

unsigned CompositeGetPendingCount() {
    return (unsigned)s_pending.size();
}
