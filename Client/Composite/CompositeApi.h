// Composite models behind handles: monsters from their class's model file, players from parts
// chosen by their packed appearance and worn items, item models and interface textures of items,
// the per-frame rebuild and the module's caches. Every call comes from the interactive event
// context.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Client/Composite/Composite.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"

DECLARE_HANDLE(HComposite);
DECLARE_HANDLE(HCompositePlayer);

// Both kinds of composite handle resolve with this key.
constexpr u32 COMPOSITE_KEY = HandleKey("comp");

// Player composite create flags.
enum : u32 {
    COMPOSITE_CREATE_ALT_SKELETON = 0x1,  // part type 2's skeleton instead of type 1's
    COMPOSITE_CREATE_FULL_DETAIL  = 0x2,  // model create flag 0x10
    COMPOSITE_CREATE_WAIT_LOADED  = 0x4,  // linked item models wait until they are loaded
};

constexpr u32 COMPOSITE_SUMMARY_PARTS = 5;
struct CompositeSummary {
    u32 appearance;
    u32 count;
    u32 fileIds[COMPOSITE_SUMMARY_PARTS];
    u32 dyes[COMPOSITE_SUMMARY_PARTS];
    u32 materials[COMPOSITE_SUMMARY_PARTS];
};
static_assert(sizeof(CompositeSummary) == 17 * 4);

// ---- creation: model and scale may be NULL; *model gets a new reference --------------------------
HCompositePlayer CompositeCreatePlayer(unsigned flags, unsigned resolution, u32 appearance,
                                       const Coord3f *position, HModel *model, float *scale);
HComposite CompositeCreateMonster(u32 agentId, unsigned classId, const Coord3f *position, HModel *model,
                                  float *scale);
HComposite CompositeCreateFromFiles(unsigned modelFile, unsigned geometryFile, const Coord3f *position,
                                    HModel *model, float *scale);
// A player composite's handle as a general one (a second handle, one more reference).
HComposite CompositeFromPlayer(HCompositePlayer player);

// ---- equipment and appearance; NULL means the controlled player where the call allows it ----------
void CompositeSetSlotItem(HComposite composite, unsigned slot, u32 itemId, u32 dye);
u32 CompositeGetSlotItem(HComposite composite, unsigned slot);
HModel CompositeGetSlotModel(HComposite composite, unsigned equipSlot, BOOL secondLink);
u32 CompositeGetSlotClassFlags(HComposite composite, unsigned equipSlot);
void CompositeSetItem(HCompositePlayer composite, unsigned compositeId, u32 dye, u32 material);
BOOL CompositeApplyAppearance(HCompositePlayer composite, u32 appearance, float *scale);
void CompositeSetVisibleParts(HCompositePlayer composite, u32 setBase, u32 clearBase, u32 setItem,
                              u32 clearItem);
void CompositeResetParts(HCompositePlayer composite);
void CompositeResetTextures(HCompositePlayer composite);
void CompositeSetColors(HCompositePlayer composite, const CompositeTabard *tabard, unsigned teamColorId);
void CompositeSetTeamColor(HCompositePlayer composite, unsigned teamColorId);
void CompositeSetAgentGeometry(HComposite composite, u32 agentId);
HModel CompositeGetModel(HComposite composite);
BOOL CompositeGetSummary(HCompositePlayer composite, CompositeSummary *summary);
void CompositeSetControlledPlayer(HCompositePlayer composite);

// ---- items and icons ------------------------------------------------------------------------------
HModel CompositeCreateItemModel(u32 itemId, const Coord3f *position);
// The geometry file of a composite item for the controlled player's sex; 0, logged, when none.
unsigned CompositeGetGeometry(unsigned compositeId);
HGrTexture LoadUiTexture(unsigned fileOrCompositeId, unsigned itemFlags, unsigned dye, unsigned material);
HGrTexture CompositeLoadItemTexture(u32 itemId);
HGrTexture CompositeLoadFileTexture(unsigned fileId, unsigned itemFlags);
HGrTexture CompositeLoadFileTextureEx(unsigned fileId, unsigned itemFlags, unsigned dye, unsigned material);
HGrTexture CompositeLoadTexture(unsigned fileId);
// The image of an archive pseudo-path (streams 1 and 12) or of an image chunk file. Each output
// may be NULL; those not found are NULL.
void LoadUiImage(const char16_t *path, HGrTexture *texture, unsigned flags, HGrTexture *mask,
                 unsigned maskFlags);

// ---- data queries ---------------------------------------------------------------------------------
const u16 *CompositeDataGetPartIds(unsigned type, unsigned set, unsigned profession, unsigned *count);
// 20 for id 0 or an id beyond the table.
unsigned CompositeDataGetType(unsigned compositeId);
BOOL CompositeIsItem(unsigned compositeId);
BOOL CompositeIsOfType(unsigned compositeId, unsigned profession, unsigned type);
void CompositeGetManifestFiles(unsigned count, const u32 *ids, TArray<u32> *files);
void CompositeGetAllFiles(TArray<u32> *files);

// ---- lifecycle ------------------------------------------------------------------------------------
// At quit: empties the caches and lets the controlled player go.
void CompositeShutdown();
