// The loaded form of the sight chunk: the chunk's byte offsets resolved to indices once, when the
// whole chunk has been validated, so that queries never meet an offset they must check.
#pragma once

#include <unordered_map>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Engine/Map/Sight/Sight.h"

struct SightNode {
    u32 child[2];  // node indices; the root is node 0 and never a child, so 0 means none
    float split;
    u32 first;  // into SightData::indices
    u32 count;
};

struct SightSolid {
    u32 flags;
    u32 firstPlane;
    u32 planeCount;
};

struct SightModel {
    u32 first;  // into SightData::modelSolids
    u32 count;
};

struct SightPlacement {
    u32 model;
    float rows[3][4];  // world to local
    u32 key;
};

struct SightKeyHash {
    size_t operator()(u32 key) const { return THashKeyVal<u32>::Hash(key); }
};

struct SightData {
    u32 m_refCount;
    Rect2f mapRect;
    std::vector<SightNode> nodes;
    std::vector<u32> indices;
    std::vector<SightPlacement> placements;
    std::vector<SightModel> models;
    std::vector<u32> modelSolids;
    std::vector<SightSolid> solids;
    std::vector<ModelPlane> planes;
    std::unordered_map<u32, u32, SightKeyHash> keys;  // key -> placement index
};

struct SightState {
    SightData *data;
    std::vector<u32> stamps;
    std::vector<u32> states;
    u32 queryCounter;
    unsigned lastTested;
};

SightData *SightDataCreate(const Rect2f *mapRect);
void SightDataAddRef(SightData *data);
void SightDataRelease(SightData *data);
