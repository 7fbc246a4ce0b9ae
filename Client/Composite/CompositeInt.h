// Inside the composite module: the composite base (equipment slots, costume overrides, linked
// models, the rebuild schedule), the part records that paint blit textures, and the blits.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Client/Composite/Composite.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"

constexpr unsigned COMPOSITE_SLOTS = 9;          // equipment slots
constexpr unsigned COMPOSITE_SLOT_NONE = 9;      // a link without a slot
constexpr unsigned COMPOSITE_LINKS = 4;          // action points that carry item models
constexpr unsigned COMPOSITE_LINK_NONE = 4;      // an item type without a link
constexpr unsigned COMPOSITE_PROFESSION_NONE = 11;

struct ItemCliData;

// Item flags the composite reads or adds.
enum : u32 {
    COMPOSITE_ITEM_COMPOSITE = 0x4,         // the file id is a composite id
    COMPOSITE_ITEM_DYED      = 0x20000000,  // coloured by its dye
    COMPOSITE_ITEM_COSTUME   = 0x20000006,  // added to a slot showing a costume piece
};

// The first four words of an item's data as a slot keeps them.
struct CompositeSlotData {
    u32 fileId;
    u32 typeWord;  // byte 0 item type, byte 1 material, high 16 bits dye
    u32 value;
    u32 flags;
};
inline u32 CompositeSlotType(const CompositeSlotData &d) { return d.typeWord & 0xFF; }
inline u32 CompositeSlotMaterial(const CompositeSlotData &d) { return (d.typeWord >> 8) & 0xFF; }
inline u32 CompositeSlotDye(const CompositeSlotData &d) { return d.typeWord >> 16; }

// The scale of a linked item model: the parent's skeleton scale, or for a skeleton of scale 1
// the parent's height (bound cylinder 0 times its scale) outside 48..96 as height / 72 in
// 0.8..1.2.
float CompositeLinkScale(float skeletonScale, float height);

// The base composite, and the whole of a monster composite.
class CIComposite : public CRefObj {
public:
    CIComposite();
    ~CIComposite() override;

    // 0 for an empty slot, else the geometry flags of the slot's linked model.
    virtual u32 GetItemClassFlags(unsigned slot);
    virtual void OnSlotSet(unsigned slot);
    virtual void OnSlotChanged(unsigned slot);
    virtual void OnSlotCleared(unsigned slot);
    // TRUE when done; FALSE keeps the composite scheduled.
    virtual BOOL Rebuild();
    virtual BOOL IsReady(HModel model);
    // 1..10 wear costumes; COMPOSITE_PROFESSION_NONE for a monster.
    virtual unsigned GetProfession();

    // Puts an item (0: none) into an equipment slot with a dye (0: its own).
    void SetSlotItem(unsigned slot, u32 itemId, u32 dye);
    // The item client changed an item's data: every slot holding it reads them again.
    void RefreshItem(u32 itemId);
    const CompositeSlotData &GetSlotItemData(unsigned slot) const;
    u32 GetSlotItemId(unsigned slot) const;
    u32 GetCostumeOverride(unsigned slot) const;
    // The link of the slot's item type, COMPOSITE_LINK_NONE when it has none. An item of type 32
    // holds links 0 and 1: secondLink picks link 1. The slot must hold an item.
    unsigned GetSlotLink(unsigned slot, BOOL secondLink) const;
    // A new reference to the model linked for the slot, or NULL.
    HModel GetSlotModel(unsigned slot, BOOL secondLink) const;
    HModel GetLinkModel(unsigned link) const;
    unsigned GetLinkSlot(unsigned link) const;

    HModel GetModel() const { return m_model; }
    // The composite draws the monster cache's skin of this class until it goes.
    void SetMonsterCacheClass(u32 classId) {
        m_monsterClass = classId;
        m_usesMonsterCache = TRUE;
    }
    // Takes over the reference.
    void SetModel(HModel model);
    // Puts the composite at the end of the rebuild list (once).
    void Schedule();
    void Unschedule();
    BOOL IsScheduled() const { return m_scheduled; }
    // The base rebuild: links whose bit is set get their item model again.
    void RebuildLinks();

protected:
    HModel m_model = nullptr;

private:
    void MarkLink(unsigned link, unsigned slot);
    // What a slot keeps of an item (may be NULL) worn with a dye, its costume piece showing.
    CompositeSlotData MakeSlotData(unsigned slot, const ItemCliData *item, u32 dye) const;
    void RefreshCostume(unsigned slot, BOOL costumeChanged);
    void TintLink(HModel link, const CompositeSlotData &data);

    u32 m_linkInvalid = 0;
    HModel m_linkModels[COMPOSITE_LINKS] = {};
    unsigned m_linkSlot[COMPOSITE_LINKS] = {COMPOSITE_SLOT_NONE, COMPOSITE_SLOT_NONE,
                                            COMPOSITE_SLOT_NONE, COMPOSITE_SLOT_NONE};
    CompositeSlotData m_slotItemData[COMPOSITE_SLOTS] = {};
    u32 m_slotItemId[COMPOSITE_SLOTS] = {};
    u32 m_costume[COMPOSITE_SLOTS] = {};
    BOOL m_scheduled = FALSE;
    u32 m_monsterClass = 0;
    BOOL m_usesMonsterCache = FALSE;
};

// Every live composite, oldest first.
const std::vector<CIComposite *> &CompositeGetAll();
// Calls fn for each of them; fn must not create or destroy composites.
template <typename Fn> void CompositeForEach(Fn fn) {
    for (CIComposite *composite : CompositeGetAll())
        fn(composite);
}

// Five colour adjustment parameters (brightness, contrast, hue, saturation, value) for
// GrTextureAdjustColor; an adjuster that is not set leaves textures alone.
struct CompositeColor {
    BOOL set = FALSE;
    float param[5] = {};

    static CompositeColor FromParams(float brightness, float contrast, float hue, float saturation,
                                     float value);
    // A five-byte entry of the skin and hair colour tables.
    static CompositeColor FromBytes(const u8 entry[5]);
    void Apply(HGrTexture texture) const;
};

// CIComponent flags.
constexpr u32 COMPONENT_TINT_ARMOR = 0x1;      // texture 0 tinted through mask texture 1
constexpr u32 COMPONENT_TINT_SKIN = 0x2;       // texture 2 tinted through mask texture 3
constexpr u32 COMPONENT_HALF = 0x8;
constexpr u32 COMPONENT_OVERLAY = 0x10;
constexpr u32 COMPONENT_INTERIM_MASK = 0x1E0;  // bit 5 + i: texture i is still an upscaled stand-in
constexpr unsigned COMPONENT_TEXTURES = 4;

// One part of a player composite: a composite data entry with its textures and colours.
class CIComponent {
public:
    CIComponent() = default;
    CIComponent(const CIComponent &) = delete;
    CIComponent &operator=(const CIComponent &) = delete;
    ~CIComponent() { Clear(); }

    // id must be nonzero and name an entry. *interim: whether a stand-in texture was taken.
    void Set(u32 id, unsigned sex, unsigned resolution, BOOL *interim);
    void Clear();
    // Swaps stand-in textures for full ones whose files are now local. *pending: some remain.
    void Upgrade(BOOL *pending);
    // Paints texture 2 into blit 0 and texture 0 into blit 1 of the model.
    void Blit(HModel model, unsigned profession, unsigned sex, unsigned component,
              unsigned resolution) const;
    // The geometry file id; *overlay tells whether the part is drawn over the base part.
    u32 Geometry(BOOL *overlay) const;

    u32 GetId() const { return m_id; }
    u32 GetFlags() const { return m_flags; }
    HGrTexture GetTexture(unsigned index) const { return m_texture[index]; }

    CompositeColor m_color1;  // texture 0 (hair, dye)
    CompositeColor m_color2;  // texture 2 (skin)

private:
    u32 m_flags = 0;
    unsigned m_offset = 0;
    u32 m_id = 0;
    u32 m_geometry = 0;
    u32 m_fileIds[COMPONENT_TEXTURES] = {};
    HGrTexture m_texture[COMPONENT_TEXTURES] = {};
};

namespace Composite {

// The divisor of a resolution index.
unsigned ITextureScale(unsigned resolution);
// The bounding rectangle of a component's regions in a blit texture, in full-size pixels; FALSE
// (and an empty rectangle) when it has none.
BOOL IRegionBounds(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                   Rect2u *bounds);
// The side of the temporary a masked tint of a w x h bounding rectangle works in: both sides raised
// to powers of two, width the larger of the two.
Coord2u ITempDims(u32 width, u32 height);
// Paints source, tinted by colour through mask (may be NULL), into the component's regions of the
// model's blit texture.
void ITextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex,
                  unsigned blitId, unsigned component, unsigned resolution, u32 blitFlags,
                  const CompositeColor &color, HGrTexture mask);
// The same without colour or mask; a model without the blit texture is skipped quietly.
void ITextureCopy(HModel model, HGrTexture source, unsigned profession, unsigned sex,
                  unsigned blitId, unsigned component, unsigned resolution, u32 blitFlags);
// The forms of both on a destination texture.
void ITextureBlitTo(HGrTexture dest, HGrTexture source, unsigned profession, unsigned sex,
                    unsigned blitId, unsigned component, unsigned resolution, u32 blitFlags,
                    const CompositeColor *color, HGrTexture mask);

}  // namespace Composite
