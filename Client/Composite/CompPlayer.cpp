/*
 * Dresses a skeletal model as a player, with a base part and an item part for each component. The
 * constructor unpacks the appearance, settles on a race, sex and profession that have assets, and
 * fills the base parts. Later changes to parts, colours or visibility set bits in the geometry and
 * texture masks and call Schedule. Rebuild turns those bits into one geometry list and the texture
 * blits, and returns FALSE while interim parts await their upgrade. A composite without assets is
 * marked empty, and Rebuild has nothing to do for it.
 */
#include "Client/Composite/CompPlayer.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"

namespace {

// Part types.
constexpr unsigned TYPE_SKELETON = 1;
constexpr unsigned TYPE_SKELETON_ALT = 2;
constexpr unsigned TYPE_EMBLEM = 9;
constexpr unsigned TYPE_FACE_FEMALE = 10;
constexpr unsigned TYPE_FACE_MALE = 11;
constexpr unsigned TYPE_HAIR_FEMALE = 12;
constexpr unsigned TYPE_HAIR_MALE = 13;
// Bare-body part types and the components they fill.
constexpr unsigned BODY_TYPES[4] = {3, 5, 6, 4};
// Read in step with BODY_TYPES: type 3 fills component 3, type 5 component 4, type 6 component 5
// and type 4 component 6.
constexpr unsigned BODY_COMPONENTS[4] = {3, 4, 5, 6};
// One past the last component; a lookup result this high or higher means the type has no
// component.
constexpr unsigned COMPONENT_NONE = COMPOSITE_COMPONENTS;
// Index into an entry's files of a complete model that needs no skeleton. The geometry files sit
// at 0 and 5, one for each sex.
constexpr unsigned FILE_SLOT_MODEL = 10;

constexpr u32 SKELETON_MODEL_FLAGS = 256;
constexpr u32 MODEL_FLAG_DETAIL = 0x10;
constexpr u32 BLIT_TEXTURE_FLAGS = 64;

// Slots whose composite items the summary lists, in its order.
constexpr unsigned SUMMARY_SLOTS[COMPOSITE_SUMMARY_PARTS] = {4, 2, 6, 3, 5};
constexpr u32 SUMMARY_DEFAULT_MATERIAL = 43;

constexpr unsigned SLOT_BODY_COSTUME = 7;
constexpr unsigned SLOT_HEADGEAR = 8;
// Costume sets that hide the head, and those that hide the face.
constexpr unsigned BODY_SET_HIDES_HEAD = 15;
// SetItem compares an item's hat set with these and hides only the face component, not the whole
// head.
constexpr unsigned HAT_SETS_HIDE_FACE[] = {10, 12, 13, 16, 17};

// Id 0 means no entry, so it gives null just like an id past the end of the table.
const CompositeEntry *FindEntry(u32 id) {
    unsigned count = 0;
    const CompositeEntry *entries = CompositeDataGetEntries(&count);
    return id && id < count ? &entries[id] : nullptr;
}

// Tests the top ten bits of the word, which must hold 14 or more: 14 << 22 is 0x3800000 and
// passes, 13 << 22 is 0x3400000 and fails.
bool IsItem(const CompositeEntry *entry) {
    return (entry->word & 0xFFC00000u) > 0x37FFFFFu;
}

unsigned FaceType(unsigned sex) {
    return sex ? TYPE_FACE_FEMALE : TYPE_FACE_MALE;
}

unsigned HairType(unsigned sex) {
    return sex ? TYPE_HAIR_FEMALE : TYPE_HAIR_MALE;
}

// The first entry of a list, null when the list is empty.
const CompositeEntry *FirstEntry(unsigned type, unsigned set, unsigned profession) {
    unsigned count = 0;
    const u16 *ids = CompositeDataGetIds(type, set, profession, &count);
    return ids && count ? FindEntry(ids[0]) : nullptr;
}

// The index wraps round, so a choice beyond the list still gives a part: index 7 in a list of 5
// gives the third id. A missing or empty list gives 0, which SetComponent treats as no part.
u32 ListPick(unsigned type, unsigned set, unsigned profession, unsigned index) {
    unsigned count = 0;
    const u16 *ids = CompositeDataGetIds(type, set, profession, &count);
    return ids && count ? ids[index % count] : 0;
}

// Carried through CompPlayerFindAssets to HasAssets as its untyped parameter.
struct Probe {
    unsigned skeletonType;
};

void LogMissing(const char *what, unsigned race, unsigned sex, unsigned profession) {
    LogMsg(LOG_TYPE_PERF, "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
}

// The test CompPlayerFindAssets is given for a combination of race, sex and profession. It stops
// at the first thing missing, so the log names one cause only. The race serves as the set of each
// list.
BOOL HasAssets(unsigned race, unsigned sex, unsigned profession, BOOL log, void *param) {
    const Probe *probe = (const Probe *)param;
    // Each sex has its own group of five files in an entry, so sex 1 starts at file 5.
    const unsigned offset = 5 * sex;
    const char *missing = nullptr;
    unsigned count = 0;
    const CompositeEntry *skeleton = FirstEntry(probe->skeletonType, race, profession);
    if (!skeleton || !skeleton->file[offset])
        missing = "Missing skeleton";
    else if (!CompositeDataGetIds(FaceType(sex), race, profession, &count))
        missing = "Missing face";
    else if (!CompositeDataGetIds(HairType(sex), race, profession, &count))
        missing = "Missing hair";
    else if (ConstColorSkinGet(race, sex, profession, &count), !count)
        missing = "Missing skin color";
    else if (ConstColorHairGet(race, sex, profession, &count), !count)
        missing = "Missing hair color";
    // Checks the first entry of each bare-body list, the same one BuildBase later picks with index
    // 0.
    for (unsigned i = 0; !missing && i < arrsize(BODY_TYPES); ++i) {
        const CompositeEntry *body = FirstEntry(BODY_TYPES[i], race, profession);
        if (!body)
            missing = "Missing base composite";
        else if (!body->file[offset])
            missing = "Missing base geometry";
    }
    if (missing && log)
        LogMissing(missing, race, sex, profession);
    return missing ? FALSE : TRUE;
}

// Entry (index mod count) of a five-byte colour table; unset when the table is empty.
CompositeColor TableColor(const u8 *table, unsigned count, unsigned index) {
    // Rows are five bytes long: index 7 in a table of 3 rows wraps to row 1, at byte 5.
    return table && count ? CompositeColor::FromBytes(table + 5 * (index % count)) : CompositeColor{};
}

// A default dye gives an unset colour, so assigning the result also removes an earlier tint.
CompositeColor ItemColorOf(u32 dye, u32 itemFlags, u32 material) {
    if (ConstItemColorIsDefault(dye, itemFlags))
        return {};
    ItemColor color;
    ConstItemColorCompute(dye, itemFlags, (int)material, &color);
    return CompositeColor::FromParams(color.offset, color.multiplier, color.hue, color.saturation,
                                      color.lightness);
}

}  // namespace

// Race, sex and profession may end up different from those asked for, when only a substitute has
// assets. m_appearance keeps the value asked for, since SetAppearance compares new values against
// it.
CICompositePlayer::CICompositePlayer(unsigned flags, unsigned resolution, u32 appearance,
                                     const Coord3f *position)
    : m_appearance(appearance), m_createFlags(flags), m_resolution(resolution) {
    ASSERT(resolution < COMPOSITE_RESOLUTIONS);
    for (u8 &index : m_componentClassIndex)
        index = COMP_CLASS_INDEX_NONE;
    u32 fields[COMP_APP_SLOTS];
    CompPlayerUnpack(appearance, fields);
    m_race = fields[COMP_APP_RACE];
    m_sex = fields[COMP_APP_SEX];
    m_profession = fields[COMP_APP_PROFESSION];

    Probe probe = {(flags & COMPOSITE_CREATE_ALT_SKELETON) ? TYPE_SKELETON_ALT : TYPE_SKELETON};
    unsigned tries = 0;
    // The three members are passed by address, so on success they hold the combination whose
    // assets were found.
    if (!CompPlayerFindAssets(&m_race, &m_sex, &m_profession, HasAssets, &probe, &tries)) {
        LogMsg(LOG_TYPE_ERROR, "Composite: Failed to find any composite assets [race %u, sex %u, profession %u]",
               m_race, m_sex, m_profession);
        m_empty = TRUE;
        SetModel(CompEmptyModel(position));
        return;
    }
    // More than one try means the wanted combination lacked something; the log names what is used
    // in its place.
    if (tries > 1)
        LogMissing("Substituting", m_race, m_sex, m_profession);

    // HasAssets tested this same entry and its file for the chosen combination, so neither is
    // checked again.
    const CompositeEntry *skeleton = FirstEntry(probe.skeletonType, m_race, m_profession);
    char16_t path[COMPOSITE_FILE_ID_MAX_PATH];
    CompositeDataMakePath(skeleton->file[5 * m_sex], path, arrsize(path));
    // Armor, emblem and skin get blank textures of their own to be painted on. SetEmblem later
    // fetches the emblem one back from the model.
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    for (unsigned blitId : {COMPOSITE_BLIT_ARMOR, COMPOSITE_BLIT_EMBLEM, COMPOSITE_BLIT_SKIN})
        blits[blitId] = CompositeCreateBlitTexture(blitId, resolution, BLIT_TEXTURE_FLAGS);
    const u32 modelFlags = SKELETON_MODEL_FLAGS | ((flags & COMPOSITE_CREATE_FULL_DETAIL) ? MODEL_FLAG_DETAIL : 0);
    SetModel(ModelCreateSkeletal(path, position, modelFlags, blits));
    // The model was created with these textures, so the constructor's own handles are dropped.
    // Slots that were never filled are null and skipped.
    for (HGrTexture blit : blits)
        if (blit)
            HandleClose(blit);

    m_scale = CompPlayerHeightScale(m_profession, m_sex, fields[COMP_APP_HEIGHT]);
    ModelSetScale(m_model, m_scale);
    // Only fills the components; the model gets its geometry and paint in the Rebuild that
    // Schedule asks for.
    BuildBase();
    Schedule();
}

// Each split call turns a packed field into an index and may replace the set, which starts as the
// player's race. An empty colour table leaves that colour unset.
CICompositePlayer::Colors CICompositePlayer::PickColors(const u32 fields[COMP_APP_SLOTS]) const {
    Colors colors;
    unsigned index = 0, set = m_race, count = 0;
    ConstCharSplitSlot1Index(fields[COMP_APP_HAIR_COLOR], m_profession, &index, &set);
    const u8 *hair = ConstColorHairGet(set, m_sex, m_profession, &count);
    colors.hair = TableColor(hair, count, index);
    // The locals are shared by both lookups and must be reset, or the hair's set would carry over
    // to the skin.
    index = 0, set = m_race, count = 0;
    ConstCharSplitSlot7Index(fields[COMP_APP_SKIN_COLOR], m_profession, &index, &set);
    const u8 *skin = ConstColorSkinGet(set, m_sex, m_profession, &count);
    colors.skin = TableColor(skin, count, index);
    return colors;
}

// The face field may lead to a set other than the player's race, so the choice gives both set and
// index.
u32 CICompositePlayer::PickFace(const u32 fields[COMP_APP_SLOTS]) const {
    unsigned set = 0, index = 0;
    CompPlayerFaceChoice(fields[COMP_APP_FACE], m_race, m_sex, m_profession, &set, &index);
    return ListPick(FaceType(m_sex), set, m_profession, index);
}

u32 CICompositePlayer::PickHair(const u32 fields[COMP_APP_SLOTS]) const {
    unsigned set = m_race, index = 0;
    ConstCharSplitSlot2Index(fields[COMP_APP_HAIR_STYLE], m_profession, &index, &set, m_sex);
    return ListPick(HairType(m_sex), set, m_profession, index);
}

// Puts a part into a component, or clears the component when the id is 0. The caller marks the
// dirty bits, because only it knows whether geometry, texture or both changed.
void CICompositePlayer::SetComponent(CIComponent &component, unsigned c, u32 id, BOOL trackInterim) {
    if (!id) {
        // A list the data file lacks: the part stays away rather than stopping the client.
        LogMsg(LOG_TYPE_ERROR, "Composite: no part for component %u [race %u, sex %u, profession %u]", c, m_race,
               m_sex, m_profession);
        component.Clear();
        return;
    }
    BOOL interim = FALSE;
    component.Set(id, m_sex, m_resolution, &interim);
    if (interim && trackInterim)
        m_pendingUpgrade |= 1u << c;
}

// Fills the face, the hair and the four bare-body components. The first colour carries the hair
// colour and the second the skin colour, so the face needs both, the hair only the first and the
// body only the second.
void CICompositePlayer::BuildBase() {
    u32 fields[COMP_APP_SLOTS];
    CompPlayerUnpack(m_appearance, fields);
    const Colors colors = PickColors(fields);
    CIComponent &face = m_componentBase[COMP_PART_FACE];
    face.m_color1 = colors.hair;
    face.m_color2 = colors.skin;
    SetComponent(face, COMP_PART_FACE, PickFace(fields), TRUE);
    CIComponent &hair = m_componentBase[COMP_PART_HAIR];
    hair.m_color1 = colors.hair;
    SetComponent(hair, COMP_PART_HAIR, PickHair(fields), TRUE);
    for (unsigned i = 0; i < arrsize(BODY_TYPES); ++i) {
        CIComponent &body = m_componentBase[BODY_COMPONENTS[i]];
        body.m_color2 = colors.skin;
        SetComponent(body, BODY_COMPONENTS[i], ListPick(BODY_TYPES[i], m_race, m_profession, 0), TRUE);
    }
}

// One bit stands for one component, in both masks.
void CICompositePlayer::MarkDirty(u32 mask) {
    m_geometryDirty |= (u16)mask;
    m_textureDirty |= (u16)mask;
}

// The mask picks the bits to replace and visible gives their new values, for base and item parts
// alike. Only bits that flip become dirty: base 0b011 with mask 0b110 and visible 0b100 becomes
// 0b101, which marks components 1 and 2.
void CICompositePlayer::SetHeadVisible(u32 mask, u32 visible) {
    const u16 base = (u16)((m_visibleBase & ~mask) | (visible & mask));
    const u16 item = (u16)((m_visibleItem & ~mask) | (visible & mask));
    MarkDirty((u32)(base ^ m_visibleBase) | (u32)(item ^ m_visibleItem));
    m_visibleBase = base;
    m_visibleItem = item;
}

// Both costume slots are read together, since the state of the head depends on the pair and not
// just on the slot that changed.
void CICompositePlayer::ApplyHeadRules() {
    SetHeadVisible(COMP_HEAD_MASK, CompPlayerHeadVisible(GetSlotItemData(SLOT_BODY_COSTUME).fileId,
                                                         GetSlotItemData(SLOT_HEADGEAR).fileId));
}

// Checks the item first and leaves the player as it was when a check fails. It must exist, belong
// to the player's profession, which may be a substituted one, lack the DEV flag and have a
// component.
void CICompositePlayer::SetItem(u32 compositeId, u32 dye, u32 itemFlags, u32 material) {
    if (m_empty)
        return;
    const CompositeEntry *entry = FindEntry(compositeId);
    if (!entry) {
        LogMsg(LOG_TYPE_ERROR, "Composite item %u is not in the composite data", compositeId);
        return;
    }
    if (CompositeEntryGetProfession(entry->word) != m_profession) {
        LogMsg(LOG_TYPE_ERROR, "Composite item %u is not compatible with character profession %u", compositeId,
               m_profession);
        return;
    }
    if (entry->word & COMPOSITE_ENTRY_DEV) {
        LogMsg(LOG_TYPE_ERROR, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
               compositeId);
        return;
    }
    const unsigned c = ConstCompositeGetComponent(CompositeEntryGetType(entry->word));
    if (c >= COMPONENT_NONE) {
        LogMsg(LOG_TYPE_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", compositeId);
        return;
    }
    CIComponent &component = m_componentItem[c];
    // The same item again is only recoloured; its geometry stays and need not be sent to the model
    // again.
    if (component.GetId() != compositeId) {
        SetComponent(component, c, compositeId, TRUE);
        m_geometryDirty |= (u16)(1u << c);
    }
    // A default colour clears the tint of an earlier dyed part.
    component.m_color1 = component.m_color2 = ItemColorOf(dye, itemFlags, material);
    // Professions count from 1 and the costume columns from 0. The range test also keeps
    // profession 0 from wrapping round in the subtraction.
    if (m_profession >= 1 && m_profession <= COSTUME_COLUMNS) {
        if (ConstCostumeFindBody(compositeId, m_profession - 1) == BODY_SET_HIDES_HEAD)
            SetHeadVisible(COMP_HEAD_MASK, 0);
        const unsigned hat = ConstCostumeFindHat(compositeId, m_profession - 1);
        for (unsigned set : HAT_SETS_HIDE_FACE)
            if (hat == set)
                SetHeadVisible(1u << COMP_PART_FACE, 0);
    }
    // Set even for an unchanged id, because the dye may be new.
    m_textureDirty |= (u16)(1u << c);
    Schedule();
}

// Composite items are turned into parts by SetItem and other items are left to the base class. The
// two costume slots are handled apart, since they decide what of the head is seen.
void CICompositePlayer::OnSlotSet(unsigned slot) {
    if (m_empty)
        return;
    if (slot == SLOT_HEADGEAR) {
        // New headgear takes away both the head item and the item hair, so nothing of the earlier
        // headwear remains under it.
        m_componentItem[COMP_PART_HEAD_ITEM].Clear();
        m_componentItem[COMP_PART_HAIR].Clear();
        MarkDirty((1u << COMP_PART_HEAD_ITEM) | (1u << COMP_PART_HAIR));
        ApplyHeadRules();
        Schedule();
        return;
    }
    if (slot == SLOT_BODY_COSTUME) {
        ApplyHeadRules();
        Schedule();
        return;
    }
    const CompositeSlotData &data = GetSlotItemData(slot);
    if (data.flags & COMPOSITE_ITEM_COMPOSITE)
        SetItem(data.fileId, CompositeSlotDye(data), data.flags, CompositeSlotMaterial(data));
    else
        CIComposite::OnSlotSet(slot);
}

// Does the same as OnSlotSet for ordinary slots, passing the new dye through SetItem, which then
// repaints without new geometry.
void CICompositePlayer::OnSlotChanged(unsigned slot) {
    if (m_empty)
        return;
    // A recoloured costume changes nothing of the head.
    if (slot == SLOT_BODY_COSTUME || slot == SLOT_HEADGEAR)
        return;
    const CompositeSlotData &data = GetSlotItemData(slot);
    if (data.flags & COMPOSITE_ITEM_COMPOSITE)
        SetItem(data.fileId, CompositeSlotDye(data), data.flags, CompositeSlotMaterial(data));
    else
        CIComposite::OnSlotChanged(slot);
}

// Must run while the slot still holds the item, because its file id and flags are needed to find
// the component to clear.
void CICompositePlayer::RemoveItem(unsigned slot) {
    if (m_empty)
        return;
    const CompositeSlotData &data = GetSlotItemData(slot);
    // The slot being emptied is counted as 0 although its data is still there. Removing the
    // headgear thus leaves only what the body costume hides.
    if (slot == SLOT_BODY_COSTUME || slot == SLOT_HEADGEAR) {
        // The head as the other costume slot alone leaves it.
        const u32 body = slot == SLOT_BODY_COSTUME ? 0 : GetSlotItemData(SLOT_BODY_COSTUME).fileId;
        const u32 headgear = slot == SLOT_HEADGEAR ? 0 : GetSlotItemData(SLOT_HEADGEAR).fileId;
        SetHeadVisible(COMP_HEAD_MASK, CompPlayerHeadVisible(body, headgear));
        Schedule();
        return;
    }
    if (!(data.flags & COMPOSITE_ITEM_COMPOSITE)) {
        CIComposite::OnSlotCleared(slot);
        return;
    }
    const CompositeEntry *entry = FindEntry(data.fileId);
    const unsigned c = entry ? ConstCompositeGetComponent(CompositeEntryGetType(entry->word)) : COMPONENT_NONE;
    if (c >= COMPONENT_NONE)
        return;
    // Hair and head item are cleared as a pair, whichever of them the item filled, matching what
    // setting headgear does. Other items clear just their own component.
    u32 mask = 1u << c;
    if (c == COMP_PART_HAIR)
        mask |= 1u << COMP_PART_HEAD_ITEM;
    if (c == COMP_PART_HEAD_ITEM)
        mask |= 1u << COMP_PART_HAIR;
    for (unsigned i = 0; i < COMPOSITE_COMPONENTS; ++i)
        if (mask & (1u << i))
            m_componentItem[i].Clear();
    MarkDirty(mask);
    Schedule();
}

// Combines two results of Rebuild: the component's place in the geometry list and the class flags
// stored for that place. An item whose geometry is not in the list gives 0.
u32 CICompositePlayer::GetItemClassFlags(unsigned slot) {
    const CompositeSlotData &data = GetSlotItemData(slot);
    if (!data.fileId)
        return 0;
    if (!(data.flags & COMPOSITE_ITEM_COMPOSITE))
        return CIComposite::GetItemClassFlags(slot);
    const CompositeEntry *entry = FindEntry(data.fileId);
    const unsigned c = entry ? ConstCompositeGetComponent(CompositeEntryGetType(entry->word)) : COMPONENT_NONE;
    if (c >= COMPONENT_NONE) {
        LogMsg(LOG_TYPE_ERROR, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
               data.fileId);
        return 0;
    }
    ASSERT(c < arrsize(m_componentClassIndex));
    const u8 index = m_componentClassIndex[c];
    return index == COMP_CLASS_INDEX_NONE ? 0 : m_classFlags[index];
}

// Without the wait flag a model counts as ready at once, loaded or not.
BOOL CICompositePlayer::IsReady(HModel model) {
    return (m_createFlags & COMPOSITE_CREATE_WAIT_LOADED) ? ModelIsLoaded(model) : TRUE;
}

// Changes only what differs from the current appearance. When the body differs it returns FALSE
// before storing anything, so the old look and value stay valid.
BOOL CICompositePlayer::SetAppearance(u32 appearance, float *scale) {
    ASSERT(m_model);
    // Written before the early returns, so the caller gets the current scale even when nothing
    // changes or the change is refused.
    if (scale)
        *scale = m_scale;
    const CompAppearanceChange change = CompPlayerCompareAppearance(m_appearance, appearance);
    if (!change.changed)
        return TRUE;
    if (!change.sameBody)
        return FALSE;
    // An empty composite still records the value, so the next comparison and the summary use it.
    m_appearance = appearance;
    if (m_empty)
        return TRUE;
    u32 fields[COMP_APP_SLOTS];
    CompPlayerUnpack(appearance, fields);
    const Colors colors = PickColors(fields);
    if (change.height) {
        m_scale = CompPlayerHeightScale(m_profession, m_sex, fields[COMP_APP_HEIGHT]);
        ModelSetScale(m_model, m_scale);
        if (scale)
            *scale = m_scale;
    }
    // Skin shows on the face and the four body parts, so all of them take the new colour. Every
    // component is then repainted, while the geometry is left alone.
    if (change.skin) {
        m_componentBase[COMP_PART_FACE].m_color2 = colors.skin;
        for (unsigned c : BODY_COMPONENTS)
            m_componentBase[c].m_color2 = colors.skin;
        m_textureDirty = 0xFFFF;
    }
    if (change.face) {
        CIComponent &face = m_componentBase[COMP_PART_FACE];
        face.m_color1 = colors.hair;
        face.m_color2 = colors.skin;
        SetComponent(face, COMP_PART_FACE, PickFace(fields), TRUE);
        // A face change always repaints, but the geometry is sent again only when the comparison
        // says that it differs too.
        m_textureDirty |= 1u << COMP_PART_FACE;
        if (change.faceGeometry)
            m_geometryDirty |= 1u << COMP_PART_FACE;
    }
    // Works like the face: the hair part is picked and tinted again, and geometry is marked only
    // on hairGeometry.
    if (change.hair) {
        CIComponent &hair = m_componentBase[COMP_PART_HAIR];
        hair.m_color1 = colors.hair;
        SetComponent(hair, COMP_PART_HAIR, PickHair(fields), TRUE);
        m_textureDirty |= 1u << COMP_PART_HAIR;
        if (change.hairGeometry)
            m_geometryDirty |= 1u << COMP_PART_HAIR;
    }
    Schedule();
    return TRUE;
}

// The masks have one bit per component. Clearing comes before setting, so a bit given in both ends
// up visible; only bits that flip are marked dirty.
void CICompositePlayer::SetVisibleParts(u32 setBase, u32 clearBase, u32 setItem, u32 clearItem) {
    const u16 base = (u16)((m_visibleBase & ~clearBase) | setBase);
    const u16 item = (u16)((m_visibleItem & ~clearItem) | setItem);
    MarkDirty((u32)(base ^ m_visibleBase) | (u32)(item ^ m_visibleItem));
    m_visibleBase = base;
    m_visibleItem = item;
    Schedule();
}

// Paints the emblem texture at once, while the emblem's geometry and its blit onto the model wait
// for Rebuild.
void CICompositePlayer::SetEmblem(unsigned teamColorId, const CompositeTabard *tabard) {
    if (m_empty)
        return;
    const u32 emblem = ListPick(TYPE_EMBLEM, m_race, m_profession, 0);
    if (!emblem) {
        LogMsg(LOG_TYPE_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = nullptr;
    // The handle obtained here is ours and is closed once painted; the model goes on using the
    // texture.
    ModelGetTexture(m_model, COMPOSITE_BLIT_EMBLEM, &texture, nullptr);
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, "Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    CompositeBlitTeamColors(texture, m_resolution, tabard, teamColorId);
    HandleClose(texture);
    // Team colour 0 leaves the material parameter as it was.
    if (teamColorId) {
        u32 argb = 0;
        ConstColorGetArgb(&argb, teamColorId);
        // Takes red, green and blue from the packed colour as 0 to 1 and drops alpha: 0xFFFF8000
        // gives 1.0, about 0.502 and 0.0.
        const float param[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                                (float)(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetMaterialParam(m_model, 3, param);
    }
    // The part is put on only the first time or after ResetTextures. Later calls just repaint it.
    CIComponent &component = m_componentBase[COMP_PART_EMBLEM];
    if (component.GetId() != emblem) {
        SetComponent(component, COMP_PART_EMBLEM, emblem, TRUE);
        m_geometryDirty |= 1u << COMP_PART_EMBLEM;
    }
    m_textureDirty |= 1u << COMP_PART_EMBLEM;
    Schedule();
}

// Removes the item parts only, so the base parts show again after the next Rebuild. The visibility
// masks are not touched.
void CICompositePlayer::ResetParts() {
    for (CIComponent &component : m_componentItem)
        component.Clear();
    MarkDirty(0xFF);
    Schedule();
}

// Clears only the emblem part. Its id then no longer matches, so the next SetEmblem puts the part
// and its geometry back.
void CICompositePlayer::ResetTextures() {
    m_componentBase[COMP_PART_EMBLEM].Clear();
    MarkDirty(1u << COMP_PART_EMBLEM);
    Schedule();
}

void CICompositePlayer::GetSummary(CompositeSummary *out) const {
    *out = {};
    out->appearance = m_appearance;
    for (unsigned slot : SUMMARY_SLOTS) {
        const CompositeSlotData &data = GetSlotItemData(slot);
        if (!(data.flags & COMPOSITE_ITEM_COMPOSITE))
            continue;
        // The count advances only for slots with a composite item, so the arrays have no gaps and
        // a position in them does not name a slot.
        const u32 n = out->count++;
        out->fileIds[n] = data.fileId;
        out->dyes[n] = CompositeSlotDye(data);
        if (data.flags & COMPOSITE_ITEM_DYED) {
            const u32 material = CompositeSlotMaterial(data);
            // A dyed item without a material of its own is listed with the default one; undyed
            // items keep 0.
            out->materials[n] = material ? material : SUMMARY_DEFAULT_MATERIAL;
        }
    }
}

// Works in order: links, upgrades of interim parts, then one pass that gathers the geometry and
// paints. TRUE means no upgrade is pending any more.
BOOL CICompositePlayer::Rebuild() {
    if (m_empty)
        return TRUE;
    // One dirty head component makes the whole head dirty, so its parts are painted again
    // together, in component order.
    if (m_textureDirty & COMP_HEAD_MASK)
        m_textureDirty |= COMP_HEAD_MASK;
    // Done before the early return below, so links are handled even when no component is dirty.
    RebuildLinks();

    for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c) {
        if (!(m_pendingUpgrade & (1u << c)))
            continue;
        BOOL basePending = FALSE, itemPending = FALSE;
        m_componentBase[c].Upgrade(&basePending);
        m_componentItem[c].Upgrade(&itemPending);
        // Base and item share one pending bit, so it is dropped only when both are final. The
        // component is then marked dirty to bring the final files onto the model.
        if (!basePending && !itemPending) {
            m_pendingUpgrade &= ~(1u << c);
            MarkDirty(1u << c);
        }
    }
    if (!m_geometryDirty && !m_textureDirty)
        return m_pendingUpgrade ? FALSE : TRUE;

    // A component adds at most two entries, one for its base and one for its item.
    u32 geometry[COMP_GEOMETRY_MAX];
    unsigned count = 0;
    for (u8 &index : m_componentClassIndex)
        index = COMP_CLASS_INDEX_NONE;
    for (unsigned c = 0; c < COMPOSITE_COMPONENTS; ++c) {
        const CIComponent &base = m_componentBase[c];
        const CIComponent &item = m_componentItem[c];
        // A part counts only if its visibility bit is set and it holds an id; a hidden part keeps
        // its id and returns when shown again.
        const bool baseCounted = (m_visibleBase & (1u << c)) && base.GetId();
        const bool itemCounted = (m_visibleItem & (1u << c)) && item.GetId();
        const bool repaint = m_textureDirty & (1u << c);
        BOOL itemOverlay = FALSE;
        const u32 itemGeometry = itemCounted ? item.Geometry(&itemOverlay) : 0;
        if (baseCounted) {
            BOOL overlay = FALSE;
            const u32 baseGeometry = base.Geometry(&overlay);
            // Item geometry replaces the base geometry unless it is an overlay, in which case both
            // are listed. An item without geometry leaves the base shape and only adds its paint.
            if (baseGeometry && !(itemGeometry && !itemOverlay))
                geometry[count++] = baseGeometry;
            // The base is painted before the item, so that the item's texture ends up on top.
            if (repaint)
                base.Blit(m_model, m_profession, m_sex, c, m_resolution);
        }
        if (itemCounted) {
            if (itemGeometry) {
                // Taken before the count advances, so it is the place of this geometry in the
                // list, and with it the index into m_classFlags.
                m_componentClassIndex[c] = (u8)count;
                geometry[count++] = itemGeometry;
            }
            if (repaint)
                item.Blit(m_model, m_profession, m_sex, c, m_resolution);
        }
    }
    // The list always covers every visible part, but goes to the model only when geometry changed.
    // An empty list leaves the model's geometry as it was.
    if (count && m_geometryDirty) {
        ModelSetGeometryByIds(m_model, count, geometry, nullptr, m_classFlags);
        m_partCount = count;
    }
    m_geometryDirty = 0;
    m_textureDirty = 0;
    return m_pendingUpgrade ? FALSE : TRUE;
}

// Prefers the complete model file, then the file for the given sex. It does not try the other sex,
// as CreateItemModel does, and returns 0 on failure.
u32 CICompositePlayer::GetCompositeGeometry(u32 compositeId, unsigned sex) {
    const CompositeEntry *entry = FindEntry(compositeId);
    if (!entry || !IsItem(entry)) {
        LogMsg(LOG_TYPE_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
               compositeId);
        return 0;
    }
    if (entry->file[FILE_SLOT_MODEL])
        return entry->file[FILE_SLOT_MODEL];
    if (entry->file[5 * (sex & 1)])
        return entry->file[5 * (sex & 1)];
    LogMsg(LOG_TYPE_ERROR, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
           compositeId);
    return 0;
}

// Makes an item's model on its own, without a player. Failures return an empty model rather than
// null.
HModel CICompositePlayer::CreateItemModel(u32 compositeId, unsigned sex, u32 dye, u32 itemFlags, u32 material,
                                          const Coord3f *position) {
    const CompositeEntry *entry = FindEntry(compositeId);
    if (!entry || !IsItem(entry)) {
        LogMsg(LOG_TYPE_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", compositeId);
        return CompEmptyModel(position);
    }
    char16_t path[COMPOSITE_FILE_ID_MAX_PATH];
    // A complete model is used as it is: dye and material have no effect on it.
    if (entry->file[FILE_SLOT_MODEL]) {
        CompositeDataMakePath(entry->file[FILE_SLOT_MODEL], path, arrsize(path));
        return ModelCreateFromFile(path, position);
    }
    // Falls back to the other sex when this one has no geometry: sex 0 with file 0 empty uses file
    // 5. The skeleton and the blit below follow the switched sex.
    sex &= 1;
    if (!entry->file[5 * sex])
        sex ^= 1;
    const u32 geometry = entry->file[5 * sex];
    if (!geometry) {
        LogMsg(LOG_TYPE_ERROR, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
               compositeId);
        return CompEmptyModel(position);
    }
    const unsigned profession = CompositeEntryGetProfession(entry->word);
    // Chapters count from 1 and skeleton sets from 0; a profession without a chapter uses set 0.
    const u32 chapter = ConstCharGetProfessionChapter(profession);
    const CompositeEntry *skeleton = FirstEntry(TYPE_SKELETON, chapter ? chapter - 1 : 0, profession);
    if (!skeleton || !skeleton->file[5 * sex]) {
        LogMsg(LOG_TYPE_ERROR, "Composite: Failed to find skeleton for composite item %u", compositeId);
        return CompEmptyModel(position);
    }
    const unsigned c = ConstCompositeGetComponent(CompositeEntryGetType(entry->word));
    // The texture, the part and the blit must all use this one resolution to fit together.
    constexpr unsigned HALF = 1;
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[COMPOSITE_BLIT_ARMOR] = CompositeCreateBlitTexture(COMPOSITE_BLIT_ARMOR, HALF, BLIT_TEXTURE_FLAGS);
    CompositeDataMakePath(skeleton->file[5 * sex], path, arrsize(path));
    HModel model = ModelCreateSkeletal(path, position, SKELETON_MODEL_FLAGS, blits);
    // The model was created with the texture, so the local handle can go before the part is
    // painted.
    HandleClose(blits[COMPOSITE_BLIT_ARMOR]);
    ModelSetGeometryByIds(model, 1, &geometry, nullptr);
    // A temporary part does the dyeing and painting. Its interim result is not followed up, since
    // no Rebuild runs for this model.
    if (c < COMPONENT_NONE) {
        CIComponent part;
        part.m_color1 = part.m_color2 = ItemColorOf(dye, itemFlags, material);
        BOOL interim = FALSE;
        part.Set(compositeId, sex, HALF, &interim);
        part.Blit(model, profession, sex, c, HALF);
    }
    return model;
}
