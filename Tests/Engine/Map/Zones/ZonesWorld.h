// A zones element over a terrain whose heights follow a function, with definitions and zones
// made directly (no chunk), for the population, grid and cluster tests.
#pragma once

#include <string>
#include <vector>

#include "Engine/Map/Zones/ZonesInt.h"
#include "Tests/Engine/Map/Terrain/TerrainQueryFixture.h"

namespace zonestest {

// One layer of a zone definition in the form a test writes it; ZonesWorld::Def flattens a list of
// these into parallel arrays. When choices or flags is not empty it is indexed by model, so it
// needs at least as many entries as models.
struct LayerDesc {
    float spacing = 4;
    float clearance = 0;
    float density = 1;
    float scale = 0;
    u8 pattern = 0;
    std::vector<std::u16string> models = {u"grass.mdl"};
    std::vector<float> choices = {};  // empty: evenly spread
    std::vector<u32> flags = {};      // empty: all 0
    u32 fadeClass = 0;
};

// Owns the zones element and the terrain it is linked to. Tests add definitions with Def, then
// zones that refer to them by id, then read the result through Placements.
struct ZonesWorld {
    // chunks x chunks terrain chunks of 3,072 units from (x0, y1) east and south.
    explicit ZonesWorld(const TerrainHeightFn &f = [](double, double) { return -100.0; },
                        u32 chunks = 2, float x0 = 0, float y1 = 6144, BOOL windows = TRUE)
        : terrain(f, 0, chunks, x0, y1) {
        Rect2f rect = terrain.t->rect;
        zones = ZonesConstruct(&rect, 0, TRUE, windows);
        ZonesLinkTerrain(zones, terrain.t);
    }
    // The destructor body runs before the members are destroyed, so the zones element goes while
    // its linked terrain still exists.
    ~ZonesWorld() { ZonesDestroy(zones); }
    // A copy would hold the same raw zones pointer and destroy it a second time.
    ZonesWorld(const ZonesWorld &) = delete;
    ZonesWorld &operator=(const ZonesWorld &) = delete;

    ZoneDef *Def(u32 id, const std::vector<LayerDesc> &layers) {
        std::vector<u32> fades, counts, flags;
        std::vector<float> spacing, clearance, density, scale, choices;
        std::vector<u8> patterns;
        std::u16string names;
        for (const LayerDesc &l : layers) {
            fades.push_back(l.fadeClass);
            spacing.push_back(l.spacing);
            clearance.push_back(l.clearance);
            density.push_back(l.density);
            scale.push_back(l.scale);
            patterns.push_back(l.pattern);
            // The count is what divides the flattened per-model arrays between layers: layers of 2
            // and 1 models give counts 2, 1 and three entries each in choices, flags and names.
            counts.push_back((u32)l.models.size());
            for (size_t m = 0; m < l.models.size(); ++m) {
                // The default values rise to exactly 1: four models get 0.25, 0.5, 0.75 and 1.
                // Explicit choices pass through unchanged.
                choices.push_back(l.choices.empty() ? (float)(m + 1) / (float)l.models.size()
                                                    : l.choices[m]);
                flags.push_back(l.flags.empty() ? 0 : l.flags[m]);
                names += l.models[m];
                // Each name ends in its own zero, as the names travel in one buffer.
                names.push_back(0);
            }
        }
        // These pointers borrow from the local vectors and are valid only until Def returns.
        // Several neighbours share a type, so a swapped pair would still compile.
        ZoneDefLayerArrays a{fades.data(),    spacing.data(), clearance.data(), density.data(),
                             scale.data(),    patterns.data(), counts.data(),   choices.data(),
                             names.c_str(),   flags.data()};
        return ZoneDefCreate(&zones->defs, zones->map.detailLevel, id, nullptr, (u32)layers.size(), &a);
    }
    IZones::Zone *Zone(u32 def, const std::vector<Coord2f> &v, u32 seed, float altitude = 0) {
        IZones::Zone *zone = ZoneCreate(zones, def, (u32)v.size(), v.data(), seed, altitude,
                                        ZONE_MASK_NO_OFFSET, nullptr);
        // The zone is entered in the partition under the bounds the list reports for it.
        float bounds[4];
        ZoneGetBounds(&zones->list, zone, bounds);
        PartitionPlace(&zones->list.partition, zone, bounds);
        return zone;
    }
    // A square zone (clockwise with y up, as the map's writer stores them) around the whole map.
    IZones::Zone *Everywhere(u32 def, u32 seed, float altitude = 0) {
        const Rect2f &r = terrain.t->rect;
        // The margin keeps the terrain's edges strictly inside the zone: the default 0 to 6144
        // becomes -500 to 6644.
        const float m = 500;
        return Zone(def, {{r.x0 - m, r.y0 - m}, {r.x0 - m, r.y1 + m}, {r.x1 + m, r.y1 + m}, {r.x1 + m, r.y0 - m}},
                    seed, altitude);
    }
    std::vector<ZonePlacement> Placements(unsigned minLevel, BOOL skipZeroRadius = FALSE) {
        TArray<ZonePlacement> array;
        ZonesGetPlacements(zones, minLevel, skipZeroRadius, &array);
        return std::vector<ZonePlacement>(array.begin(), array.end());
    }

    TerrainQueryFixture terrain;
    ZonesElement *zones;
};

}  // namespace zonestest
