// Mannequins: records by index, each with its place, composite and model.
#include "Client/AgentView/AvMannequin.h"

#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Download/Download.h"

namespace {

// A record outlives its figure: AvMannequinClear closes the handles but keeps the place, so a
// later AvMannequinSet stands the new figure on the same spot. The default direction (1, 0) gives
// the model a usable forward vector before any place arrives.
struct Mannequin {
    float direction[2] = {1, 0};
    Coord3f position = {};
    HCompositePlayer m_composite = nullptr;
    HModel m_model = nullptr;
};

constexpr u32 COMPOSITE_FLAGS = COMPOSITE_CREATE_FULL_DETAIL;

// Null where an index has no record yet. Records are allocated one by one, so a pointer from Get
// stays valid while the array grows.
TArray<Mannequin *> s_mannequins;

// The record of an index, made on first use; the index comes from the server.
Mannequin *Get(u32 index) {
    // New places start empty: the array does not clear plain entries.
    while (s_mannequins.Count() <= index)
        s_mannequins.Add(nullptr);
    if (!s_mannequins[index])
        s_mannequins[index] = new Mannequin;
    return s_mannequins[index];
}

Mannequin *Find(u32 index) {
    return index < s_mannequins.Count() ? s_mannequins[index] : nullptr;
}

// Nulling both handles makes a second call harmless and tells AvMannequinCollect there is nothing
// to draw.
void Close(Mannequin *m) {
    if (m->m_composite)
        HandleClose(m->m_composite);
    if (m->m_model)
        HandleClose(m->m_model);
    m->m_composite = nullptr;
    m->m_model = nullptr;
}

// Mannequins belong to the map: outside one, and past the table, the server's index is refused.
bool Accepted(u32 index, const char *what) {
    if (index < AV_MANNEQUINS && AvIsInitialized())
        return true;
    LogMsg(LOG_TYPE_ERROR, "AgentView: mannequin %s of index %u refused (outside a map or past %u)", what, index,
           AV_MANNEQUINS);
    return false;
}

}  // namespace

void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 ids[], const u32 valuesA[],
                    const u32 valuesB[]) {
    // Clamped before the arrays are recorded or read: a count of 7 reads five entries of each.
    count = std::min(count, AV_MANNEQUIN_ITEMS);
    AvRecord(__func__, index, AvRecordNs::Hex{appearance}, count, AvRecordNs::List<u32>{ids, count},
             AvRecordNs::List<u32>{valuesA, count}, AvRecordNs::List<u32>{valuesB, count});
    if (!Accepted(index, "set"))
        return;
    Mannequin *m = Get(index);
    Close(m);
    float scale = 1.0f;
    m->m_composite = CompositeCreatePlayer(COMPOSITE_FLAGS, 0, appearance, &m->position, &m->m_model, &scale);
    for (u32 i = 0; i < count; ++i)
        if (ids[i])
            CompositeSetItem(m->m_composite, ids[i], valuesA[i], valuesB[i]);
    // Requested ahead of the model check, so the item files are asked for even when no model came
    // back.
    TArray<u32> files;
    CompositeGetManifestFiles(count, ids, &files);
    DownloadRequest(files.Count(), files.Ptr(), DOWNLOAD_FLAG_URGENT);
    if (!m->m_model)
        return;
    const Coord3f forward = {m->direction[0], m->direction[1], 0};
    ModelSetPositionForward(m->m_model, &m->position, &forward);
    ModelPlaySequence(m->m_model, AV_MANNEQUIN_SEQ_POSE, 0);
    ModelSetScale(m->m_model, AV_MANNEQUIN_SCALE);
}

// Goes through Find, so an unknown index is ignored without making a record, and clearing also
// works outside a map.
void AvMannequinClear(u32 index) {
    AvRecord(__func__, index);
    if (Mannequin *m = Find(index))
        Close(m);
}

// Only stores the place; AvMannequinSet reads it when it positions a new model, so the place has
// to come first. Both arrays are read for the record before the index is checked.
void AvMannequinSetPlace(u32 index, const float point[3], const float direction[2]) {
    AvRecord(__func__, index, AvRecordNs::List<float>{point, 3}, AvRecordNs::List<float>{direction, 2});
    if (!Accepted(index, "place"))
        return;
    Mannequin *m = Get(index);
    m->position = {point[0], point[1], point[2]};
    m->direction[0] = direction[0];
    m->direction[1] = direction[1];
}

// Drawn, never advanced: a mannequin holds its pose.
void AvMannequinCollect(TArray<HGrModel> *models) {
    const Coord3f *eye = AvGetEyePoint();
    for (Mannequin *m : s_mannequins) {
        if (!m || !m->m_model)
            continue;
        const float dx = m->position.x - eye->x, dy = m->position.y - eye->y, dz = m->position.z - eye->z;
        // Squares are compared to spare the root. An offset of (3000, 4000, 0) gives exactly
        // 25,000,000 and is not drawn.
        if (dx * dx + dy * dy + dz * dz < AV_MANNEQUIN_RANGE * AV_MANNEQUIN_RANGE)
            AvUtilCollectModel(m->m_model, 0.0f, models);
    }
}

void AvMannequinShutdown() {
    // Iterates by reference so that the null is written into the array itself.
    for (Mannequin *&m : s_mannequins) {
        if (!m)
            continue;
        Close(m);
        ASSERT(!m->m_composite);
        ASSERT(!m->m_model);
        delete m;
        m = nullptr;
    }
    s_mannequins.Free();
}

HModel AvMannequinGetModel(u32 index) {
    const Mannequin *m = Find(index);
    return m ? m->m_model : nullptr;
}

// Succeeds for any existing record, even one without a figure; on FALSE the outputs are left
// untouched.
BOOL AvMannequinGetPlace(u32 index, float point[3], float direction[2]) {
    const Mannequin *m = Find(index);
    if (!m)
        return FALSE;
    point[0] = m->position.x, point[1] = m->position.y, point[2] = m->position.z;
    direction[0] = m->direction[0], direction[1] = m->direction[1];
    return TRUE;
}
