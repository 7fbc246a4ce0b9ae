// The composite api over handles: creation, the calls on monster and player composites, the
// controlled player and the module's end.
#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/World/World.h"

namespace {

// The controlled character's composite: one reference, or null.
CICompositePlayer *s_controlledPlayer;

// Class data bit, read from word CLASS_WORD_FLAGS, that marks a class whose geometry is put
// together from composite ids.
constexpr u32 CLASS_FLAG_COMPOSITE = 0x4;
constexpr unsigned CLASS_WORD_FLAGS = 4;

// Borrows the object behind a handle: no reference is added here, so the pointer must not outlive
// the handle. Player and monster composites are created under the same COMPOSITE_KEY, so a player
// handle resolves here too.
CIComposite *Resolve(HComposite composite) {
    CIComposite *ptr = static_cast<CIComposite *>(HandleGetObject((HHandle)composite, COMPOSITE_KEY));
    ASSERT(ptr);
    return ptr;
}

// The shared key cannot tell a player from a monster, so the dynamic_cast does: a monster's handle
// gives null and trips the assert.
CICompositePlayer *ResolvePlayer(HCompositePlayer composite) {
    CICompositePlayer *ptr =
        dynamic_cast<CICompositePlayer *>(HandleGetObject((HHandle)composite, COMPOSITE_KEY));
    ASSERT(ptr);
    return ptr;
}

// The composite named, or the controlled player for NULL (which may be null too).
CICompositePlayer *PlayerOrControlled(HCompositePlayer composite) {
    return composite ? ResolvePlayer(composite) : s_controlledPlayer;
}

// The caller's optional model handle is a duplicate, so closing it leaves the composite's own
// handle alone.
void GiveModel(const CIComposite *composite, HModel *model) {
    if (model)
        *model = HandleDuplicate(composite->GetModel());
}

// Loads the whole model of an archive file, with no flags and no textures of its own to blit.
HModel ArchiveModel(u32 fileId, const Coord3f *position) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return ModelCreate(path, position, 0, nullptr);
}

}  // namespace

HModel CompEmptyModel(const Coord3f *position) {
    return ModelCreateFromFile(u"", position);
}

// Item models and item geometry are picked with this sex, so without a controlled player they use
// sex 0.
unsigned CompControlledSex() {
    return s_controlledPlayer ? s_controlledPlayer->GetSex() : 0;
}

// The constructor does the work, falling back to other assets or an empty model by itself, so a
// handle comes back in either case. Both model and scale may be null.
HCompositePlayer CompositeCreatePlayer(unsigned flags, unsigned resolution, u32 appearance,
                                       const Coord3f *position, HModel *model, float *scale) {
    CICompositePlayer *composite = new CICompositePlayer(flags, resolution, appearance, position);
    HCompositePlayer handle = HandleCreate<HCompositePlayer>(composite, "HCompositePlayer", COMPOSITE_KEY);
    GiveModel(composite, model);
    if (scale)
        *scale = composite->GetScale();
    return handle;
}

// A class without a model file still gets a composite, around the empty model, so callers need no
// separate failure path. The scale handed out is the one applied to the model.
HComposite CompositeCreateMonster(u32 agentId, unsigned classId, const Coord3f *position, HModel *model,
                                  float *scale) {
    CIComposite *composite = new CIComposite();
    HModel created = CompositeCacheCreateMonsterModel(agentId, classId, position);
    if (!created) {
        LogMsg(LOG_TYPE_ERROR, "Composite: monster class %u of agent %u has no model; it is drawn empty", classId,
               agentId);
        created = CompEmptyModel(position);
    }
    const float monsterScale = CompMonsterScale(agentId, classId);
    if (monsterScale != 1.0f)
        ModelSetScale(created, monsterScale);
    // The handle passes to the composite and is not closed here; what the caller gets below is a
    // duplicate.
    composite->SetModel(created);
    HComposite handle = HandleCreate<HComposite>(composite, "HComposite", COMPOSITE_KEY);
    GiveModel(composite, model);
    if (scale)
        *scale = monsterScale;
    return handle;
}

// Picks one of three models: an empty one for a bad model file id, a skeleton wearing the single
// geometry file when one is given, or else the model file loaded whole.
HComposite CompositeCreateFromFiles(unsigned modelFile, unsigned geometryFile, const Coord3f *position,
                                    HModel *model, float *scale) {
    HModel created = nullptr;
    if (!modelFile || modelFile > FILE_MAX_PATH_ID) {
        LogMsg(LOG_TYPE_ERROR, "Composite: model file id %#x is not a file id; the model is empty", modelFile);
        created = CompEmptyModel(position);
    } else if (geometryFile) {
        char16_t path[3];
        FileMakeArchivePath(modelFile, path);
        created = ModelCreateSkeletal(path, position, 0, nullptr);
        const u32 geometry = geometryFile;
        ModelSetGeometryByIds(created, 1, &geometry, nullptr);
        // When the skeletal model did not load, its handle is closed and nulled, so that the test
        // below loads the same file as a whole model instead.
        if (!ModelIsLoaded(created)) {
            HandleClose(created);
            created = nullptr;
        }
    }
    if (!created)
        created = ArchiveModel(modelFile, position);
    ModelSetRenderLayer(created, 1);
    CIComposite *composite = new CIComposite();
    composite->SetModel(created);
    HComposite handle = HandleCreate<HComposite>(composite, "HComposite", COMPOSITE_KEY);
    GiveModel(composite, model);
    if (scale)
        *scale = 1.0f;
    return handle;
}

// ResolvePlayer is called only for its assert that the handle is a player's. The result is a
// second handle to the same object and needs its own close.
HComposite CompositeFromPlayer(HCompositePlayer player) {
    ResolvePlayer(player);
    return (HComposite)HandleDuplicate((HHandle)player);
}

void CompositeSetSlotItem(HComposite composite, unsigned slot, u32 itemId, u32 dye) {
    ASSERT(composite);
    Resolve(composite)->SetSlotItem(slot, itemId, dye);
}

u32 CompositeGetSlotItem(HComposite composite, unsigned slot) {
    return Resolve(composite)->GetSlotItemId(slot);
}

// An equip slot outside the composite's slots asserts here, before it can be used as an index.
HModel CompositeGetSlotModel(HComposite composite, unsigned equipSlot, BOOL secondLink) {
    ASSERT(equipSlot < COMPOSITE_SLOTS);
    return Resolve(composite)->GetSlotModel(equipSlot, secondLink);
}

u32 CompositeGetSlotClassFlags(HComposite composite, unsigned equipSlot) {
    ASSERT(equipSlot < COMPOSITE_SLOTS);
    return Resolve(composite)->GetItemClassFlags(equipSlot);
}

// Puts a part straight on the player without touching the slot data. NULL means the controlled
// player, and nothing happens when there is none. A material other than 0 also sets the dyed flag;
// material 0 passes no flags.
void CompositeSetItem(HCompositePlayer composite, unsigned compositeId, u32 dye, u32 material) {
    ASSERT(compositeId);
    if (CICompositePlayer *player = PlayerOrControlled(composite))
        player->SetItem(compositeId, dye, material ? (u32)COMPOSITE_ITEM_DYED : 0u, material);
}

// Here a missing controlled player asserts instead of being skipped, because the result must come
// from a composite. FALSE means the new appearance needs another body and nothing was changed.
BOOL CompositeApplyAppearance(HCompositePlayer composite, u32 appearance, float *scale) {
    ASSERT(composite || s_controlledPlayer);
    return PlayerOrControlled(composite)->SetAppearance(appearance, scale);
}

void CompositeSetVisibleParts(HCompositePlayer composite, u32 setBase, u32 clearBase, u32 setItem, u32 clearItem) {
    ResolvePlayer(composite)->SetVisibleParts(setBase, clearBase, setItem, clearItem);
}

void CompositeResetParts(HCompositePlayer composite) {
    if (CICompositePlayer *player = PlayerOrControlled(composite))
        player->ResetParts();
}

void CompositeResetTextures(HCompositePlayer composite) {
    ResolvePlayer(composite)->ResetTextures();
}

void CompositeSetColors(HCompositePlayer composite, const CompositeTabard *tabard, unsigned teamColorId) {
    ResolvePlayer(composite)->SetEmblem(teamColorId, tabard);
}

// Passes no tabard, so a colour id is required; CompositeSetColors accepts 0.
void CompositeSetTeamColor(HCompositePlayer composite, unsigned teamColorId) {
    ASSERT(teamColorId);
    ResolvePlayer(composite)->SetEmblem(teamColorId, nullptr);
}

// Reads the class's parts again and swaps them into the model the composite already has. Nothing
// changes when the class data is absent, lacks the composite flag or lists no parts.
void CompositeSetAgentGeometry(HComposite composite, u32 agentId) {
    ASSERT(composite);
    ASSERT(agentId);
    CIComposite *ptr = Resolve(composite);
    const u32 *classData = CompCharAgentGetClassData(agentId);
    if (!classData || !(classData[CLASS_WORD_FLAGS] & CLASS_FLAG_COMPOSITE))
        return;
    u32 parts[COMP_AGENT_PARTS];
    const unsigned count = CompReadAgentParts(agentId, parts);
    if (!count)
        return;
    // A model made whole from its file (its class had no parts then) has no geometry to replace.
    if (!ModelIsSkeletal(ptr->GetModel())) {
        LogMsg(LOG_TYPE_ERROR, "Composite: agent %u has composite parts but its model was not made from parts", agentId);
        return;
    }
    ModelSetGeometryByIds(ptr->GetModel(), count, parts, nullptr);
}

// The handle returned is the caller's own to close.
HModel CompositeGetModel(HComposite composite) {
    ASSERT(composite);
    return HandleDuplicate(Resolve(composite)->GetModel());
}

// Without a player the summary is zeroed, so the caller never reads stale fields, and 0 is
// returned.
BOOL CompositeGetSummary(HCompositePlayer composite, CompositeSummary *summary) {
    ASSERT(summary);
    const CICompositePlayer *player = PlayerOrControlled(composite);
    if (!player) {
        *summary = {};
        return 0;
    }
    player->GetSummary(summary);
    return 1;
}

// The static pointer owns one reference, independent of the caller's handle, which may be closed
// afterwards. NULL just drops the old player.
void CompositeSetControlledPlayer(HCompositePlayer composite) {
    CICompositePlayer *player = composite ? ResolvePlayer(composite) : nullptr;
    // The new reference first: replacing the player with itself keeps it alive.
    if (player)
        player->AddRef();
    if (s_controlledPlayer)
        s_controlledPlayer->Release();
    s_controlledPlayer = player;
}

// For an item with the composite flag, fileId holds a composite id. The type word carries the dye
// in its upper 16 bits and the material in bits 8 to 15: 0x00120304 gives dye 0x12 and material 3.
HModel CompositeCreateItemModel(u32 itemId, const Coord3f *position) {
    ASSERT(itemId);
    const ItemCliData *data = ItemCliGetData(itemId);
    ASSERT(data->flags & ITEM_FLAG_COMPOSITE);
    return CICompositePlayer::CreateItemModel(data->fileId, CompControlledSex(), data->typeWord >> 16, data->flags,
                                              (data->typeWord >> 8) & 0xFF, position);
}

unsigned CompositeGetGeometry(unsigned compositeId) {
    return CICompositePlayer::GetCompositeGeometry(compositeId, CompControlledSex());
}

// Going through the setter both releases the player and leaves the pointer null, so later calls
// see no controlled player.
void CompositeShutdown() {
    CompositeSetControlledPlayer(nullptr);
    CompMonsterCacheEmpty();
    CompositeCacheEmpty();
}
