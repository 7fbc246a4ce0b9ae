// Feat records: the server answers a feat request with the feat's entries and a completion
// message; a completed group is answered locally for a minute.
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

constexpr u32 MSG_FEAT_REQUEST = 0x8c;
constexpr unsigned FEAT_TEXT_UNITS = 64;
constexpr unsigned FEAT_SUB_TEXT_UNITS = 20;

// Packs both ids into one map key: group 3 and feat 5 give 0x30005. The feat must fit in 16 bits,
// or it would run into the group's part.
u32 FeatKey(u32 group, u32 feat) {
    return group << 16 | feat;
}

MissionFeatGroup *Find(u32 group, u32 feat) {
    auto &feats = MissionCliGetContext()->feats;
    auto it = feats.find(FeatKey(group, feat));
    return it == feats.end() ? nullptr : &it->second;
}

// A group completed before starts over with the next record or completion.
void RestartIfComplete(MissionFeatGroup *g) {
    if (!g->complete)
        return;
    g->entries.clear();
    g->complete = FALSE;
}

void OnEntry(const WorldMsgReader &r) {
    const u32 group = r.U32(1), feat = r.U32(3), index = r.U32(4);
    auto &feats = MissionCliGetContext()->feats;
    const u32 key = FeatKey(group, feat);
    auto it = feats.find(key);
    if (it == feats.end()) {
        // The cap applies only to new groups; those already in the map go on receiving entries.
        if (feats.size() >= MISSION_FEAT_GROUPS_MAX) {
            WorldDrop(0x191, "too many feat groups");
            return;
        }
        MissionFeatGroup fresh = {};
        fresh.key = key;
        fresh.group = group;
        fresh.feat = feat;
        it = feats.emplace(key, std::move(fresh)).first;
    }
    MissionFeatGroup &g = it->second;
    RestartIfComplete(&g);

    // Each entry lives in its own heap slot, with its main text and sub-texts one after another in
    // a single block, each closed by a zero.
    auto slot = std::make_unique<MissionFeatSlot>();
    char16_t text[FEAT_TEXT_UNITS];
    r.String(6, text, FEAT_TEXT_UNITS);
    slot->block = text;
    slot->block.push_back(0);
    const unsigned subCount = r.Reps(8);
    // Offsets are kept rather than pointers, because the block may reallocate while it grows.
    size_t starts[MISSION_FEAT_SUB_TEXTS];
    for (unsigned i = 0; i < subCount; ++i) {
        char16_t sub[FEAT_SUB_TEXT_UNITS];
        r.String(8, sub, FEAT_SUB_TEXT_UNITS, i);
        starts[i] = slot->block.size();
        slot->block += sub;
        slot->block.push_back(0);
    }
    MissionFeatEntry &e = slot->entry;
    e = {group, r.U32(2), feat, index, r.U32(5), slot->block.c_str(), subCount, {}};
    // Pointers are formed only now that the last text is appended; any later append to the block
    // could leave them dangling.
    for (unsigned i = 0; i < subCount; ++i)
        e.subTexts[i] = slot->block.c_str() + starts[i];
    // Entries may arrive in any order. Index 4 in an empty group makes five places, and the first
    // four stay null until their own entries come.
    if (g.entries.size() <= index)
        g.entries.resize(index + 1);
    // Only ownership moves; the slot and its text block stay at their addresses, so the entry's
    // pointers remain valid. An earlier entry at this index is destroyed.
    g.entries[index] = std::move(slot);
}

void OnComplete(const WorldMsgReader &r) {
    MissionFeatGroup *g = Find(r.U32(1), r.U32(2));
    if (!g)
        return;
    // Applies when two completions arrive with no entry between them: the second one clears the
    // entries and the group ends up empty.
    RestartIfComplete(g);
    g->complete = TRUE;
    g->hasTime = TRUE;
    g->completedMs = TimeGetMs();
    const WorldFeatUpdate update = {g->group, g->feat};
    WorldUiPost(UI_MSG_FEAT_UPDATE, &update);
}

}  // namespace

void MissionFeatRecv(const WorldMsgReader &r) {
    if (r.Id() == 0x191)
        OnEntry(r);
    else
        OnComplete(r);
}

void MissionCliFeatRequest(u32 group, u32 feat) {
    // The ids are cut to 16 and 8 bits before the lookup, so the cache key and the request sent
    // use the same values.
    group &= 0xffff;
    feat &= 0xff;
    const MissionFeatGroup *g = Find(group, feat);
    // A recent completion is answered with the same message OnComplete posts, so the receiver
    // cannot tell the two apart and no request goes out.
    if (g && g->hasTime && (i32)(TimeGetMs() - g->completedMs) < (i32)MISSION_FEAT_CACHE_MS) {
        const WorldFeatUpdate update = {group, feat};
        WorldUiPost(UI_MSG_FEAT_UPDATE, &update);
        return;
    }
    const u32 record[] = {MSG_FEAT_REQUEST, group, feat};
    WorldSend(record, sizeof(record));
}

// Null for an unknown group, an index past the end or a gap. The entry stays owned by its slot and
// is lost when its index is received again or the group starts over.
const MissionFeatEntry *MissionCliFeatGet(u32 group, u32 feat, u32 index) {
    const MissionFeatGroup *g = Find(group, feat);
    if (!g || index >= g->entries.size() || !g->entries[index])
        return nullptr;
    return &g->entries[index]->entry;
}
