// The player composite: a skeleton, face, hair, four body parts and an emblem chosen by the packed
// appearance, painted into the model's blit textures, with worn armour parts over or instead of
// them.
#pragma once

#include "Client/Composite/CompInt.h"
#include "Client/Composite/CompPlayerRules.h"
#include "Client/Composite/CompositeInt.h"
#include "Client/Const/ConstTypes.h"

// A component with no listed geometry.
constexpr u8 COMP_CLASS_INDEX_NONE = 255;
constexpr unsigned COMP_GEOMETRY_MAX = 16;

class CICompositePlayer : public CIComposite {
public:
    // flags: COMPOSITE_CREATE_*; resolution 0 full, 1 half. Without assets for any race, sex and
    // profession the model is empty (IsEmpty) and an error is logged.
    CICompositePlayer(unsigned flags, unsigned resolution, u32 appearance, const Coord3f *position);

    u32 GetItemClassFlags(unsigned slot) override;
    void OnSlotSet(unsigned slot) override;
    void OnSlotChanged(unsigned slot) override;
    void OnSlotCleared(unsigned slot) override { RemoveItem(slot); }
    BOOL Rebuild() override;
    BOOL IsReady(HModel model) override;
    unsigned GetProfession() override { return m_profession; }

    // Wears an item part (composite id, dye, item flags, material); refused with a log line when it
    // belongs to another profession, is development-only, has no component or is not in the data.
    void SetItem(u32 compositeId, u32 dye, u32 itemFlags, u32 material);
    void RemoveItem(unsigned slot);
    // FALSE when profession, race or sex changed: the caller makes a new composite.
    BOOL SetAppearance(u32 appearance, float *scale);
    void SetVisibleParts(u32 setBase, u32 clearBase, u32 setItem, u32 clearItem);
    void SetEmblem(unsigned teamColorId, const CompositeTabard *tabard);
    void GetSummary(CompositeSummary *out) const;
    // Every item part emptied.
    void ResetParts();
    // The emblem emptied.
    void ResetTextures();

    BOOL IsEmpty() const { return m_empty; }
    unsigned GetSex() const { return m_sex; }
    unsigned GetRace() const { return m_race; }
    float GetScale() const { return m_scale; }
    u32 GetAppearance() const { return m_appearance; }
    // Geometries the last rebuild gave the model.
    unsigned GetPartCount() const { return m_partCount; }
    u32 GetVisibleBase() const { return m_visibleBase; }
    u32 GetVisibleItem() const { return m_visibleItem; }
    u32 GetPendingUpgrade() const { return m_pendingUpgrade; }
    const CIComponent &GetBaseComponent(unsigned c) const { return m_componentBase[c]; }
    const CIComponent &GetItemComponent(unsigned c) const { return m_componentItem[c]; }

    // The geometry file of a composite item for a sex: its complete model, else the sex's geometry;
    // 0, logged, when it has none or is not an item.
    static u32 GetCompositeGeometry(u32 compositeId, unsigned sex);
    // A half-resolution model of a composite item painted in its colour; the empty model, logged,
    // when it cannot be made.
    static HModel CreateItemModel(u32 compositeId, unsigned sex, u32 dye, u32 itemFlags, u32 material,
                                  const Coord3f *position);

private:
    struct Colors {
        CompositeColor hair, skin;
    };
    Colors PickColors(const u32 fields[COMP_APP_SLOTS]) const;
    u32 PickFace(const u32 fields[COMP_APP_SLOTS]) const;
    u32 PickHair(const u32 fields[COMP_APP_SLOTS]) const;
    void SetComponent(CIComponent &component, unsigned c, u32 id, BOOL trackInterim);
    void BuildBase();
    void ApplyHeadRules();
    // Hides or shows components in both visible masks, marking what changed.
    void SetHeadVisible(u32 mask, u32 visible);
    void MarkDirty(u32 mask);

    u32 m_appearance = 0;
    unsigned m_createFlags = 0;
    unsigned m_resolution = 0;
    unsigned m_race = 0, m_sex = 0, m_profession = 0;
    float m_scale = 1.0f;
    BOOL m_empty = FALSE;
    CIComponent m_componentBase[COMPOSITE_COMPONENTS];
    CIComponent m_componentItem[COMPOSITE_COMPONENTS];
    u32 m_classFlags[COMP_GEOMETRY_MAX] = {};
    u8 m_componentClassIndex[COMPOSITE_COMPONENTS];
    u16 m_geometryDirty = 0xFFFF;
    u16 m_textureDirty = 0xFFFF;
    u32 m_pendingUpgrade = 0;
    u16 m_visibleBase = 0xFFFF;
    u16 m_visibleItem = 0xFFFF;
    unsigned m_partCount = 0;
};
