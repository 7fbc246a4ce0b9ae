// One character standing in the pre-game scene: a player composite with its model instance, an
// idle animation repertoire, a fade, an optional linked prop and the render models of its last
// update. The selection screen, the scene, the character cards and character creation share it by
// reference: the count starts at 0, the creator adds the first reference and the last Release
// deletes it.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Client/Composite/CompositeApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"

// Sequence kinds of the repertoire; kind 1 stands in for an empty one.
constexpr unsigned UI_CH_MODEL_SEQUENCE_KINDS = 7;
constexpr unsigned UI_CH_MODEL_SEQUENCE_IDLE = 1;
constexpr unsigned UI_CH_MODEL_EQUIP_SLOTS = 9;

class UiChModel : public CRefObj {
public:
    UiChModel();
    ~UiChModel() override;

    // Applies the packed appearance in place when the composite can take it, else replaces the
    // composite and the model (the new model keeps the animation time).
    void SetAppearance(u32 appearance);
    void SetPosition(const Coord3f *position, const Coord3f *forward);
    // Replaces the repertoire of a kind (< UI_CH_MODEL_SEQUENCE_KINDS).
    void SetSequence(unsigned kind, unsigned count, const u32 *ids);
    // A random sequence of a random id of the kind; needs a model.
    void PlaySequence(unsigned kind, u32 playFlags);
    // Releases the previous render models, moves the fade, and (unless fully faded out) animates
    // and keeps this update's render models, appending a duplicate of each to renderModels (may be
    // null).
    void Update(float elapsed, TArray<HGrModel> *renderModels);
    // The next Update starts the animation at a random point of the first half of its sequence.
    void RandomizeNextUpdate();
    // The composite becomes the controlled player's.
    void MakeControlled();
    void SetItem(u32 item, u32 dye, u32 material);
    void ResetParts();
    // The starter outfit of the appearance's profession for the chapter; a dye outside the starter
    // dyes is replaced by a random one of them.
    void DressStarter(unsigned chapter, u32 dye);
    // Stores the slot's item value and puts it into the composite.
    void SetEquipSlot(u32 value, unsigned slot);
    // Links the prop model of the archive file at its own attach key; a prop that does not load is
    // dropped.
    void LinkProp(u32 fileId);
    void SetHighlight(BOOL on);
    void ApplyHighlight();
    // Opacity fades toward the target at 4 per second.
    void SetTargetOpacity(float opacity);
    // The model's action points of the key, when the model is loaded; directions may be null.
    void GetActionPoints(u32 key, TArray<Coord3f> *positions, TArray<Coord3f> *directions) const;
    // Appends duplicates of the last update's render models (the caller closes them).
    void GetRenderModels(TArray<HGrModel> *models) const;
    // 1 without a model.
    float GetScale() const;
    // {scale at the shortest build, scale at the tallest} times height over the model scale, and
    // the render models' height; zeros until composite, loaded model and render models exist.
    void GetHeightRange(float range[2], float *height);

    u32 GetAppearance() const { return m_appearance; }
    HCompositePlayer GetComposite() const { return m_composite; }
    HModel GetModel() const { return m_model; }
    HModel GetLinked() const { return m_linked; }
    float GetOpacity() const { return m_opacity; }
    float GetAnimationTime() const { return m_animationTime; }
    u32 GetSequenceIndex() const { return m_sequenceIndex; }
    const TArray<u32> &GetSequence(unsigned kind) const { return m_sequence[kind]; }
    // The model whose composite is the controlled player, or null.
    static UiChModel *GetControlled();
    // Models constructed and not yet destroyed.
    static u32 GetLiveForTest();

private:
    void ReleaseRenderModels();

    u32 m_appearance = 0;
    HCompositePlayer m_composite = nullptr;
    u32 m_flags = 0;
    Coord3f m_forward = {0, 1, 0};
    TArray<HGrModel> m_renderModels;
    u32 m_highlight = 0;
    u32 m_equipment[UI_CH_MODEL_EQUIP_SLOTS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_targetOpacity = 1;
    float m_opacity = 1;
    Coord3f m_position = {0, 0, 0};
    TArray<u32> m_sequence[UI_CH_MODEL_SEQUENCE_KINDS];
    float m_animationTime = 0;
    float m_sequenceLength = 0;
    u32 m_sequenceIndex = 0;
};
