// A character of the pre-game scene: its composite, model, repertoire, fade and prop.
#include "Client/Ui/UiChModel.h"

#include <math.h>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Const/Const.h"
#include "Client/Ui/UiCharModel.h"

namespace {

// Keeps one character's composite, model and optional prop in step and turns each frame into a
// list of render models it owns. SetAppearance creates the composite and model, so it comes before
// the calls that assert on them, such as PlaySequence, SetItem, SetEquipSlot and LinkProp. Each
// frame Update moves the fade, advances the animation and refills the render model list, which
// GetRenderModels and GetHeightRange then read. Two file-wide values are shared by the instances:
// the controlled character and the live count.
constexpr unsigned kGrowStep = 64;
// Kind 3 player composites: the interface skeleton, full detail.
constexpr unsigned kCompositeFlags = COMPOSITE_CREATE_ALT_SKELETON | COMPOSITE_CREATE_FULL_DETAIL;
constexpr u32 kHighlightEffect = 4;
enum : u32 {
    kFlagRandomStart = 0x1,
    kFlagResume = 0x2,   // a replaced model is to catch up with the animation time once loaded
};
// Opacity per second: a full fade from 0 to 1 takes a quarter of a second.
constexpr float kFadeRate = 4;
constexpr u32 kAppearanceHeight = 5;
constexpr int kHeightLow = -8, kHeightHigh = 7;
constexpr u32 kStarterDyes[] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr unsigned kStarterItemTypes = 4;
constexpr unsigned kChapters = 5;
constexpr unsigned kProfessions = 11;

// Indexed by sequence kind. A zero leaves the kind's list empty, and PlaySequence then falls back
// to the idle kind.
const u32 kDefaultRepertoire[UI_CH_MODEL_SEQUENCE_KINDS] = {
    0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83,
};

// Not a counted reference: the destructor clears it, so it cannot outlive its object.
UiChModel *s_controlled;
u32 s_live;

// The height may be negative, so its upper bits are set after the cast. Both calls rely on
// CharCliAppearanceMake cutting the value to its field, and the mask is that field filled with
// ones.
u32 WithHeight(u32 appearance, int height) {
    const u32 mask = CharCliAppearanceMake(kAppearanceHeight, ~0u);
    return (appearance & ~mask) | CharCliAppearanceMake(kAppearanceHeight, (u32)height);
}

}  // namespace

UiChModel::UiChModel() {
    ++s_live;
    m_renderModels.SetGrowStep(kGrowStep);
    for (unsigned kind = 0; kind < UI_CH_MODEL_SEQUENCE_KINDS; ++kind) {
        m_sequence[kind].SetGrowStep(kGrowStep);
        if (kDefaultRepertoire[kind])
            m_sequence[kind].Add(kDefaultRepertoire[kind]);
    }
}

UiChModel::~UiChModel() {
    ASSERT(!GetRefCount() && "!m_refCount");
    if (s_controlled == this) {
        CompositeSetControlledPlayer(nullptr);
        s_controlled = nullptr;
    }
    ReleaseRenderModels();
    // The prop is unlinked while m_model is still open, because the unlink needs both handles.
    if (m_linked) {
        ModelUnlink(m_model, ModelGetAttachKey(m_linked), m_linked);
        HandleClose(m_linked);
    }
    if (m_composite)
        HandleClose(m_composite);
    if (m_model)
        HandleClose(m_model);
    for (TArray<u32> &ids : m_sequence)
        ids.Free();
    m_renderModels.Free();
    --s_live;
}

UiChModel *UiChModel::GetControlled() {
    return s_controlled;
}

u32 UiChModel::GetLiveForTest() {
    return s_live;
}

// The list owns one handle per entry, so each is closed before the entries are dropped.
void UiChModel::ReleaseRenderModels() {
    for (HGrModel model : m_renderModels)
        HandleClose(model);
    m_renderModels.SetCountFewer(0);
}

// When the composite takes the appearance in place, the model, its animation and the render models
// stay as they are. Otherwise all the steps below run, and handles from GetComposite or GetModel
// taken earlier no longer name the current objects.
void UiChModel::SetAppearance(u32 appearance) {
    m_appearance = appearance;
    if (m_composite && CompositeApplyAppearance(m_composite, appearance, nullptr))
        return;
    if (m_composite)
        HandleClose(m_composite);
    HModel model = nullptr;
    m_composite = CompositeCreatePlayer(kCompositeFlags, 0, appearance, &m_position, &model, nullptr);
    ASSERT(m_composite);
    ASSERT(model);
    if (s_controlled == this)
        CompositeSetControlledPlayer(m_composite);
    // The prop hangs on the old instance; the new one takes it over.
    if (m_linked && m_model)
        ModelUnlink(m_model, ModelGetAttachKey(m_linked), m_linked);
    // Read before m_model is overwritten, to tell a first model from a replacement.
    const bool replacing = m_model != nullptr;
    if (m_model)
        HandleClose(m_model);
    m_model = model;
    if (m_linked)
        ModelLink(m_model, ModelGetAttachKey(m_linked), m_linked, 0);
    if (replacing) {
        // PlaySequence sets m_animationTime to 0, so the time is saved before it and put back
        // after.
        const float time = m_animationTime;
        PlaySequence(UI_CH_MODEL_SEQUENCE_IDLE, MODEL_PLAY_NO_FADE);
        m_animationTime = time;
        // A model animates once loaded: a composite's gets its geometry at the next rebuild.
        if (ModelIsLoaded(m_model))
            ModelUpdate(m_model, time, nullptr, 0);
        else
            m_flags |= kFlagResume;
    } else {
        PlaySequence(UI_CH_MODEL_SEQUENCE_IDLE, 0);
    }
    ModelSetPositionForward(m_model, &m_position, &m_forward);
    // These came from the old model. The list stays empty until an Update draws the new one.
    ReleaseRenderModels();
}

void UiChModel::SetPosition(const Coord3f *position, const Coord3f *forward) {
    m_position = *position;
    m_forward = *forward;
    if (m_model)
        ModelSetPositionForward(m_model, &m_position, &m_forward);
}

// The new ids count from the next PlaySequence; a sequence already playing goes on. A count of 0
// empties the kind.
void UiChModel::SetSequence(unsigned kind, unsigned count, const u32 *ids) {
    ASSERT(kind < arrsize(m_sequence) && "sequence < arrsize(m_sequence)");
    ASSERT(!count || ids);
    m_sequence[kind].SetCountFewer(0);
    m_sequence[kind].AddN(ids, count);
}

// Chance enters twice: first the id is drawn from the kind, then one of the model's sequences for
// that id. An empty kind takes the first idle id, not a random one.
void UiChModel::PlaySequence(unsigned kind, u32 playFlags) {
    ASSERT(m_model);
    ASSERT(kind < arrsize(m_sequence) && "sequence < arrsize(m_sequence)");
    const TArray<u32> &ids = m_sequence[kind];
    const TArray<u32> &idle = m_sequence[UI_CH_MODEL_SEQUENCE_IDLE];
    u32 animationId = 0;
    if (ids.Count())
        animationId = ids[RandomGetUnsigned() % ids.Count()];
    else if (idle.Count())
        animationId = idle[0];
    u32 count = 0, first = 0;
    ModelGetSequenceRange(m_model, animationId, &count, &first);
    // With first 10 and count 3 the index is 10, 11 or 12. A count of 0 gives index 0 and avoids a
    // division by zero.
    m_sequenceIndex = count ? first + RandomGetUnsigned() % count : 0;
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(m_model, m_sequenceIndex, &info);
    m_sequenceLength = info.duration;
    m_animationTime = 0;
    ModelPlaySequenceIndex(m_model, m_sequenceIndex, playFlags);
}

void UiChModel::Update(float elapsed, TArray<HGrModel> *renderModels) {
    ReleaseRenderModels();
    // The target caps the step, so the fade cannot swing past it: from 0 toward 1, 0.1 s gives
    // 0.4, and 0.3 s would give 1.2 but stops at 1.
    if (m_opacity < m_targetOpacity)
        m_opacity = fminf(m_opacity + kFadeRate * elapsed, m_targetOpacity);
    else if (m_opacity > m_targetOpacity)
        m_opacity = fmaxf(m_opacity - kFadeRate * elapsed, m_targetOpacity);
    m_opacity = fminf(fmaxf(m_opacity, 0), 1);
    if (m_model)
        ModelSetOpacity(m_model, (u32)lrintf(m_opacity * 255));
    // The clock moves before the early return, so a model that resumes later also catches up with
    // time spent faded out.
    m_animationTime += elapsed;
    if (m_opacity == 0 || !m_model)
        return;
    float advance = elapsed;
    // m_animationTime already includes elapsed, so it replaces the step: a model swapped at 2 s
    // and loaded 0.5 s later advances by 2.5 s. A pending random start waits for the next update.
    if ((m_flags & kFlagResume) && ModelIsLoaded(m_model)) {
        m_flags &= ~kFlagResume;
        advance = m_animationTime;
    } else if (m_flags & kFlagRandomStart) {
        m_flags &= ~kFlagRandomStart;
        // Draws 0 to 49 hundredths of the sequence: for 4 s, a draw of 25 advances 1 s.
        advance = (float)(RandomGetUnsigned() % 50) * 0.01f * m_sequenceLength;
    }
    TArray<HGrModel> drawn;
    ModelUpdate(m_model, advance, &drawn, 0);
    // Both lists get their own duplicate, so each holder closes its handles independently.
    for (HGrModel model : drawn) {
        m_renderModels.Add(HandleDuplicate(model));
        if (renderModels)
            renderModels->Add(HandleDuplicate(model));
    }
    drawn.Free();
}

void UiChModel::RandomizeNextUpdate() {
    m_flags |= kFlagRandomStart;
}

void UiChModel::MakeControlled() {
    CompositeSetControlledPlayer(m_composite);
    s_controlled = this;
}

void UiChModel::SetItem(u32 item, u32 dye, u32 material) {
    ASSERT(m_composite);
    CompositeSetItem(m_composite, item, dye, material);
}

void UiChModel::ResetParts() {
    ASSERT(m_composite);
    CompositeResetParts(m_composite);
}

// The parts are reset first, so a chapter or profession out of range leaves the composite reset
// with no starter item put on.
void UiChModel::DressStarter(unsigned chapter, u32 dye) {
    ResetParts();
    bool starter = false;
    for (u32 d : kStarterDyes)
        starter = starter || d == dye;
    // Drawn once before the loop, so the whole outfit shares one dye.
    if (!starter)
        dye = kStarterDyes[RandomGetUnsigned() % arrsize(kStarterDyes)];
    const unsigned profession = CharCliAppearanceGet(CHAR_APPEARANCE_PROFESSION, m_appearance);
    // Both come from summaries and creation choices: the starter table is not to be indexed past.
    if (chapter < 1 || chapter > kChapters || profession >= kProfessions) {
        LogMsg(LOG_TYPE_ERROR, "Character model: no starter outfit for chapter %u, profession %u", chapter,
               profession);
        return;
    }
    for (unsigned type = 0; type < kStarterItemTypes; ++type) {
        u32 count = 0;
        if (const u32 item = ConstItemGetStarter(chapter, profession, type, &count))
            SetItem(item, dye, count);
    }
}

void UiChModel::SetEquipSlot(u32 value, unsigned slot) {
    ASSERT(m_composite);
    ASSERT(m_model);
    ASSERT(slot < UI_CH_MODEL_EQUIP_SLOTS && "slot < EQUIP_SLOTS");
    // Stored before the call, because the whole equipment array is handed over along with the
    // slot.
    m_equipment[slot] = value;
    HComposite composite = CompositeFromPlayer(m_composite);
    UiCharModelSetEquipSlot(composite, m_model, value, m_equipment, nullptr, slot, 0);
    HandleClose(composite);
}

void UiChModel::LinkProp(u32 fileId) {
    ASSERT(!m_linked);
    ASSERT(m_model);
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    const Coord3f origin = {0, 0, 0};
    HModel prop = ModelCreate(path, &origin, 0, nullptr);
    // The load is checked right after creation. On failure m_linked stays null, so LinkProp may be
    // called again.
    if (!ModelIsLoaded(prop)) {
        LogMsg(LOG_TYPE_ERROR, "Character model: prop file %u did not load", fileId);
        HandleClose(prop);
        return;
    }
    ModelLink(m_model, ModelGetAttachKey(prop), prop, 0);
    m_linked = prop;
}

// Only records the wish. ApplyHighlight puts it on the current model, so it has to run again after
// SetAppearance replaces the model.
void UiChModel::SetHighlight(BOOL on) {
    m_highlight = on ? 1 : 0;
}

void UiChModel::ApplyHighlight() {
    if (!m_model)
        return;
    if (m_highlight)
        ModelAddMaterialEffect(m_model, kHighlightEffect);
    else
        ModelRemoveMaterialEffect(m_model, kHighlightEffect);
}

void UiChModel::SetTargetOpacity(float opacity) {
    m_targetOpacity = fminf(fmaxf(opacity, 0), 1);
}

void UiChModel::GetActionPoints(u32 key, TArray<Coord3f> *positions, TArray<Coord3f> *directions) const {
    if (m_model && ModelIsLoaded(m_model))
        ModelGetActionPoints(m_model, key, positions, directions);
}

void UiChModel::GetRenderModels(TArray<HGrModel> *models) const {
    ASSERT(models);
    for (HGrModel model : m_renderModels)
        models->Add(HandleDuplicate(model));
}

float UiChModel::GetScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

// Finds the scales by applying the shortest and tallest build for a moment, and measures the
// height from the last drawn models. With a measured height of 72, model scale 0.9, low 0.8 and
// high 1.2, the unscaled height is 80 and the range 64 to 96.
void UiChModel::GetHeightRange(float range[2], float *height) {
    range[0] = range[1] = 0;
    *height = 0;
    if (!m_composite || !m_model || !ModelIsLoaded(m_model) || !m_renderModels.Count())
        return;
    float low = 1, high = 1;
    // These two calls may change the live composite, so the third must follow before any return to
    // put the real appearance back.
    CompositeApplyAppearance(m_composite, WithHeight(m_appearance, kHeightLow), &low);
    CompositeApplyAppearance(m_composite, WithHeight(m_appearance, kHeightHigh), &high);
    CompositeApplyAppearance(m_composite, m_appearance, nullptr);
    const float center[2] = {m_position.x, m_position.y};
    float radius = 0, z[2] = {0, 0};
    GrModelsGetCylinderBounds(m_renderModels.Count(), m_renderModels.Ptr(), center, &radius, z);
    const float measured = z[1] - z[0];
    const float scale = ModelGetScale(m_model);
    if (!isfinite(measured) || scale == 0)
        return;
    *height = measured;
    range[0] = low * measured / scale;
    range[1] = high * measured / scale;
}
