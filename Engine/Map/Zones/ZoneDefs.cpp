// Zone definitions (layers with their derived level and fade distance) and the registries of the
// model files they name: cluster kinds for level 0, model infos for levels 1-4.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Zones/ZonesInt.h"

// Hash and comparison have to agree: names that StrCmpI finds equal must give the same StrHashI
// value, or a lookup could miss a stored key.
size_t ZoneNameKey::operator()(const std::u16string &s) const {
    return StrHashI(s.c_str());
}
bool ZoneNameKey::operator()(const std::u16string &a, const std::u16string &b) const {
    return StrCmpI(a.c_str(), b.c_str()) == 0;
}

// ---- definitions -----------------------------------------------------------------------------------
u32 ZoneLayerLevel(float spacingRadius) {
    for (u32 level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        // The limits double from 9.6 up to 153.6, so a radius of 20 passes 9.6 and 19.2 and stops
        // at level 2, below 38.4.
        float limit = (float)(1u << level) * 96.0f;
        limit = limit * 0.1f;
        if (spacingRadius < limit)
            return level;
    }
    return ZONE_LEVEL_COUNT - 1;
}

float ZoneLayerFadeDistance(unsigned detailLevel, u32 level, u32 fadeClass) {
    static const int kBase[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
    static const int kReduction[3] = {500, 1000, 2000};
    int d = (int)detailLevel;
    // At level 0 the base jumps from 1920 to 3840 per detail step once detail reaches 2. LevelBase
    // in the grid code applies the same rule and must stay in step.
    int base = (level == 0 && d >= 2) ? d * 3840 : d * kBase[level];
    int reduction = kReduction[fadeClass >= 3 ? 1 : fadeClass];
    // Half the base is the lower bound: detail 1, level 0, class 2 gives 1920 - 2000 = -80, so 960
    // is returned.
    return (float)std::max(base - reduction, base / 2);
}

ZoneDef *ZoneDefCreate(ZoneDefTable *table, unsigned detailLevel, u32 id, const char16_t *name,
                       u32 layerCount, const ZoneDefLayerArrays *a) {
    u32 total = 0;
    for (u32 i = 0; i < layerCount; ++i)
        total += a->modelCounts[i];
    if (!total) {
        if (name)
            LogMsg(LOG_TYPE_PERF, u"Zones: Zone definition %s has zero models", name);
        else
            LogMsg(LOG_TYPE_PERF, "Zones: Zone id #%d has zero models", (int)id);
    }
    // Id 0 asks for a free id: a released one first, else the next slot at the end. The lower
    // bound of 1 keeps slot 0 unused.
    if (!id) {
        if (table->freeIds.Count())
            id = table->freeIds.Pop();
        else
            id = std::max(table->m_defArray.Count(), 1u);
    }
    if (table->m_defArray.Count() < id + 1) {
        unsigned old = table->m_defArray.Count();
        table->m_defArray.SetCount(id + 1);
        // Ids may skip ahead, so the new entries are nulled: a count of 3 and id 7 clears slots 3
        // to 7. The assertion below and the sweeps depend on null meaning free.
        table->m_defArray.Zero(old, id + 1 - old);
    }
    ASSERT(!table->m_defArray[id]);
    ZoneDef *def = new ZoneDef();
    table->m_defArray[id] = def;
    def->id = id;

    def->models.resize(total);
    def->modelNames.reserve(total);
    const char16_t *n = a->names;
    for (u32 m = 0; m < total; ++m) {
        def->modelNames.emplace_back(n);
        n += def->modelNames.back().size() + 1;
    }
    // The name pointers are taken once the name vector is complete, since a reallocation could
    // move the characters. modelNames must not change while the models are in use.
    for (u32 m = 0; m < total; ++m)
        def->models[m] = {a->choices[m], a->flags[m], def->modelNames[m].c_str(), nullptr, nullptr, 0};

    def->layers.resize(layerCount);
    u32 first = 0;
    for (u32 i = 0; i < layerCount; ++i) {
        ZoneLayer &layer = def->layers[i];
        layer.level = ZoneLayerLevel(a->spacing[i]);
        layer.fadeClass = a->fadeClasses[i];
        layer.fadeDistance = ZoneLayerFadeDistance(detailLevel, layer.level, layer.fadeClass);
        layer.spacingRadius = a->spacing[i];
        layer.clearanceRadius = a->clearance[i];
        layer.density = a->density[i];
        layer.scale = a->scale[i];
        layer.pattern = a->patterns[i];
        layer.modelCount = a->modelCounts[i];
        // Each layer views its own slice of the shared model vector: counts 2 and 3 give slices
        // starting at 0 and 2. Resizing def->models later would leave these pointers dangling.
        layer.models = total ? def->models.data() + first : nullptr;
        first += layer.modelCount;
        ZoneLayer *curr = &layer;
        ASSERT(curr->scale >= 0 && curr->scale <= 0.5f);
    }
    if (name) {
        def->name = name;
        def->hasName = TRUE;
        table->nameHash[def->name] = def;
    }
    return def;
}

void ZoneDefAddRef(ZoneDef *def) {
    ++def->refCount;
}

// Reaching zero frees nothing here. The definition stays in the table and can be referenced again
// until ZoneDefReleaseUnused runs.
void ZoneDefRelease(ZoneDef *def) {
    ASSERT(def->refCount);
    --def->refCount;
}

static void DefDestroy(ZoneDefTable *table, ZoneDef *def) {
    if (def->hasName) {
        auto found = table->nameHash.find(def->name);
        // A later definition of the same name takes over the hash entry, so the entry is erased
        // only if it still leads to this one.
        if (found != table->nameHash.end() && found->second == def)
            table->nameHash.erase(found);
    }
    delete def;
}

unsigned ZoneDefReleaseUnused(ZoneDefTable *table) {
    TArray<ZoneDef *> &m_defArray = table->m_defArray;
    ASSERT(m_defArray.Count());
    unsigned released = 0;
    for (unsigned id = 1; id < table->m_defArray.Count(); ++id) {
        ZoneDef *def = table->m_defArray[id];
        if (!def || def->refCount)
            continue;
        DefDestroy(table, def);
        table->m_defArray[id] = nullptr;
        table->freeIds.Add(id);
        ++released;
    }
    table->releasedCount += released;
    return released;
}

void ZoneDefTableDestroy(ZoneDefTable *table) {
    // ZoneDefReleaseUnused asserts a non-empty table, so a table that was never filled skips the
    // sweep. All references must be gone by now, or the loop's assertion fires.
    if (table->m_defArray.Count()) {
        ZoneDefReleaseUnused(table);
        for (ZoneDef **ptr = table->m_defArray.begin() + 1; ptr < table->m_defArray.end(); ++ptr)
            ASSERT(!*ptr);
    }
    table->m_defArray.Free();
    table->freeIds.Free();
    table->nameHash.clear();
}

// ---- cluster kinds ---------------------------------------------------------------------------------
ZoneSize ZoneSizeClass(unsigned sizeClass) {
    // Width and height double in turn, width first: classes 0 to 3 give 8x8, 16x8, 16x16 and
    // 32x16.
    return {8u << ((sizeClass + 1) / 2), 8u << (sizeClass / 2)};
}

void ZoneKindsSet(ZoneModelRegistry *registry, unsigned count, const char16_t *const *names,
                  const ZoneSize *sizes) {
    registry->kinds.clear();
    u32 next = 1;
    for (unsigned i = 0; i < count; ++i) {
        std::u16string key(names[i]);
        // The first entry of a repeated name wins. Skipping happens before next advances, so the
        // indices run from 1 without gaps.
        if (registry->kinds.count(key))
            continue;
        auto kind = std::make_unique<ZoneKind>();
        kind->name = key;
        kind->index = next++;
        kind->width = sizes[i].width;
        kind->height = sizes[i].height;
        registry->kinds.emplace(std::move(key), std::move(kind));
    }
}

// The registry keeps ownership; the pointer dies with the next ZoneKindsSet or
// ZoneModelRegistryDestroy.
ZoneKind *ZoneKindFind(ZoneModelRegistry *registry, const char16_t *name) {
    auto found = registry->kinds.find(std::u16string(name));
    return found == registry->kinds.end() ? nullptr : found->second.get();
}

void ZoneKindGetSizes(ZoneModelRegistry *registry, unsigned count, const char16_t *const *names,
                      ZoneSize *sizes) {
    for (unsigned i = 0; i < count; ++i) {
        ZoneKind *kind = ZoneKindFind(registry, names[i]);
        // The writer lists every level-0 model; an unlisted one gets the smallest texture.
        sizes[i] = kind ? ZoneSize{kind->width, kind->height} : ZoneSizeClass(0);
    }
}

// ---- model infos -----------------------------------------------------------------------------------
void ZoneModelInfoApplySummary(ZoneModelInfo *info, u32 geometryFlags,
                               const ModelCylinderRecord *cylinders, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const ModelCylinderRecord &c = cylinders[i];
        float a = c.radius, b = c.top;
        if (c.slot == 0) {
            // Slot 0 fills the height only while it is zero, whereas slot 1 overwrites it, so the
            // height of slot 1 wins in either order.
            if (info->height == 0)
                info->height = b;
            float size = std::max(b, 2 * a);
            // The factor is about 6.79, so a size of 100 gives about 679 before the clamp.
            float distance = size * 5.2083335f / 0.767327f;
            info->impostorDistance = std::min(std::max(distance, ZONE_IMPOSTOR_DEFAULT), ZONE_IMPOSTOR_MAX);
        } else if (c.slot == 1) {
            info->radius = a;
            info->height = b;
        }
    }
    info->noSeeThrough = (geometryFlags & 0x40) ? TRUE : FALSE;
}

ZoneModelInfo *ZoneModelInfoGet(ZoneModelRegistry *registry, const char16_t *name) {
    std::u16string key(name);
    auto found = registry->infos.find(key);
    if (found != registry->infos.end())
        return found->second.get();
    auto info = std::make_unique<ZoneModelInfo>();
    info->name = key;
    ZoneModelInfo *result = info.get();
    // The entry is stored before the file is opened, so a model whose file cannot be opened keeps
    // its default values and is not tried again.
    registry->infos.emplace(std::move(key), std::move(info));
    unsigned error = 0;
    HFile file = ModelOpenCollisionFile(name, &error);
    if (!file)
        return result;
    u32 geometryFlags = 0;
    registry->cylinders.SetCount(0);
    ModelFileReadSummary(file, nullptr, &geometryFlags, nullptr, &registry->cylinders);
    HandleClose(file);
    ZoneModelInfoApplySummary(result, geometryFlags, registry->cylinders.Ptr(),
                              registry->cylinders.Count());
    registry->cylinders.SetCount(0);
    return result;
}

void ZoneModelRegistryDestroy(ZoneModelRegistry *registry) {
    registry->kinds.clear();
    registry->infos.clear();
    registry->cylinders.Free();
}
