// Back-end ids: every graphics object a back end may mirror carries a small id of its type. The
// back end keeps its resources per device and id until the graphics core tells that device to
// destroy them; the per-device records here say which device holds what.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiCmd.h"

// Base of every id object: a counted object with an id of its type, taken at construction and
// given back at destruction.
class CIGrIdObject : public CRefObj {
public:
    explicit CIGrIdObject(u32 type);
    ~CIGrIdObject() override;

    // Objects that outlive their ids (kept for reuse) take and give back ids themselves.
    void IdAssign(u32 type);
    void IdGiveBack();

    u32 m_id;    // within its type, or DDI_INVALID_ID
    u32 m_type;  // the id type, or DDI_IDS once the id is given back

protected:
    CIGrIdObject();  // no id until IdAssign
};

// The object of an id, for the upward callbacks. A missing object logs and fails "ptr"; an object
// of another type fails "ptr->m_type == type".
CIGrIdObject *GrIdGetObject(u32 type, u32 id);
template <class T>
T *GrIdGet(u32 type, u32 id) {
    return static_cast<T *>(GrIdGetObject(type, id));
}
// TRUE when the id names a live object of the type (callbacks that tolerate stale ids).
BOOL GrIdIsValid(u32 type, u32 id);
// The object behind a handle of a family (access key) that must be of the type.
CIGrIdObject *GrIdFromHandle(HHandle handle, u32 accessKey, u32 type);
// Checks the type of a resolved object (the handle lookups of each family call it).
void GrIdCheckType(const CIGrIdObject *ptr, u32 type);

// Per-device records.
void GrIdMarkDirty(u32 deviceIndex, u32 type, u32 id);
void GrIdRelease(u32 type, u32 id);
void GrIdUpdateTextureRect(u32 id, const u32 rect[4]);
u32 GrIdRequestPreload(u32 deviceIndex, u32 count, const u32 *ids, u32 mask, float depth);
void GrIdFlushPreload(u32 deviceIndex);
void GrIdClearPreload(u32 deviceIndex);
void GrIdFreeDevice(u32 deviceIndex);
