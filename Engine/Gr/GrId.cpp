/*
 * Hands out ids from one locked table per type and remembers, per device, which ids that device
 * holds. GrIdMarkDirty sets a bit in the device's record. When an object gives its id back,
 * GrIdRelease walks the records, clears the bit and queues a destroy command for the holders, and
 * only then does the id return to its table. The same records decide which devices receive a
 * texture update. A separate bit set per device collects textures to preload: requests add bits, a
 * flush sends them in one command and a clear zeroes them.
 */
#include "Engine/Gr/GrId.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"

namespace {

// One table per type; each has its own lock, since ids are taken and given back on any thread.
struct IdTable {
    CCritSect lock;
    TIdMgr<CIGrIdObject> ids;
};
IdTable s_table[DDI_IDS];

constexpr unsigned BITS_GROWTH = 64;

// Bit n of words = id n.
struct BitSet {
    TArray<u32> words;
    BitSet() { words.SetGrowStep(BITS_GROWTH); }
    // Must run before Set or Clear for an id, since those index the array directly; Test alone
    // accepts an id past the end and answers no. Id 70 is bit 6 of word 2, so the array grows to 3
    // words.
    void Cover(u32 id) {
        while (id / 32 >= words.Count())
            words.Add(0);
    }
    BOOL Test(u32 id) const { return id / 32 < words.Count() && (words[id / 32] >> (id % 32)) & 1; }
    void Set(u32 id) { words[id / 32] |= 1u << (id % 32); }
    void Clear(u32 id) { words[id / 32] &= ~(1u << (id % 32)); }
};

struct DeviceIds {
    BitSet held[DDI_IDS];
    BitSet preload;
    u32 preloadCount = 0;
};

// Indexed by device id; used only on the interactive thread.
TArray<DeviceIds *> s_device;
// Stays set once a type is marked, even after the devices that held it are freed.
BOOL s_typeMarked[DDI_IDS];

DeviceIds *CoverDevice(u32 deviceIndex) {
    for (unsigned count = s_device.Count(); count <= deviceIndex; count++)
        s_device.Add(nullptr);
    if (!s_device[deviceIndex])
        s_device[deviceIndex] = new DeviceIds;
    return s_device[deviceIndex];
}

DeviceIds *FindDevice(u32 deviceIndex) {
    return deviceIndex < s_device.Count() ? s_device[deviceIndex] : nullptr;
}

// Declared after s_device, so it is destroyed first and can still walk the array.
struct DeviceListCleanup {
    ~DeviceListCleanup() {
        for (DeviceIds *device : s_device)
            delete device;
    }
} s_cleanup;

}  // namespace

CIGrIdObject::CIGrIdObject() : m_id(DDI_INVALID_ID), m_type(DDI_IDS) {}

// The delegated constructor sets the invalid id first, which IdAssign asserts.
CIGrIdObject::CIGrIdObject(u32 type) : CIGrIdObject() {
    IdAssign(type);
}

CIGrIdObject::~CIGrIdObject() {
    ASSERT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS));
    if (m_id != DDI_INVALID_ID)
        IdGiveBack();
}

void CIGrIdObject::IdAssign(u32 type) {
    ASSERT(m_id == DDI_INVALID_ID);
    ASSERT(type < DDI_IDS);
    IdTable &table = s_table[type];
    CCritSectLock lock(table.lock);
    m_id = table.ids.Add(this);
    m_type = type;
}

void CIGrIdObject::IdGiveBack() {
    ASSERT(m_id != DDI_INVALID_ID);
    ASSERT(m_type < DDI_IDS);
    // Has to come before Remove: once the id is back in the table another object can take it, and
    // a late release would clear that object's bits and destroy its resources.
    GrIdRelease(m_type, m_id);
    IdTable &table = s_table[m_type];
    CCritSectLock lock(table.lock);
    table.ids.Remove(m_id);
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

void GrIdCheckType(const CIGrIdObject *ptr, u32 type) {
    ASSERT(ptr);
    if (ptr->m_type != type)
        LogMsg(LOG_TYPE_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type,
               ptr->m_type);
    ASSERT(ptr->m_type == type);
}

CIGrIdObject *GrIdGetObject(u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    CIGrIdObject *ptr;
    {
        // The lock covers only the lookup; it is dropped before anything is logged or the object
        // is looked into.
        IdTable &table = s_table[type];
        CCritSectLock lock(table.lock);
        ptr = table.ids.Get(id);
    }
    if (!ptr)
        LogMsg(LOG_TYPE_ERROR, "Dereferenced id object of type %u is null.\n", type);
    ASSERT(ptr);
    ASSERT(ptr->m_type == type);
    return ptr;
}

BOOL GrIdIsValid(u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    IdTable &table = s_table[type];
    CCritSectLock lock(table.lock);
    return table.ids.IsValid(id);
}

CIGrIdObject *GrIdFromHandle(HHandle handle, u32 accessKey, u32 type) {
    CIGrIdObject *ptr = static_cast<CIGrIdObject *>(HandleGetObject(handle, accessKey));
    GrIdCheckType(ptr, type);
    return ptr;
}

void GrIdMarkDirty(u32 deviceIndex, u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    BitSet &held = CoverDevice(deviceIndex)->held[type];
    held.Cover(id);
    held.Set(id);
    s_typeMarked[type] = TRUE;
}

// Calls fn(device, record) for every device, from the highest id down to 1, that holds the id.
template <class Fn>
static void ForEachHolder(u32 type, u32 id, Fn fn) {
    if (!s_typeMarked[type])
        return;  // no device ever built anything of this type
    // The test comes before the decrement: with 3 entries the body sees 2, then 1, and entry 0 is
    // left out. An empty array ends at once instead of wrapping.
    for (u32 device = s_device.Count(); device-- > 1;) {
        DeviceIds *record = s_device[device];
        if (record && record->held[type].Test(id))
            fn(device, record);
    }
}

void GrIdRelease(u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    ForEachHolder(type, id, [&](u32 device, DeviceIds *record) {
        // ForEachHolder has just tested this bit, so its word exists. With the bit gone, a second
        // release of the id sends this device nothing.
        record->held[type].Clear(id);
        void *cmd = GrDeviceAllocCommandById(device, 0, DDI_DESTROY_ID_BYTES);
        DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_DESTROY_ID);
        DdiSetU32(cmd, DDI_DESTROY_ID_TYPE, type);
        DdiSetU32(cmd, DDI_DESTROY_ID_ID, id);
    });
}

void GrIdUpdateTextureRect(u32 id, const u32 rect[4]) {
    ForEachHolder(DDI_ID_TEXTURE, id, [&](u32 device, DeviceIds *) {
        void *cmd = GrDeviceAllocCommandById(device, 1, DDI_TEXRECT_BYTES);
        DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_UPDATE_TEXTURE_RECT);
        DdiSetU32(cmd, DDI_TEXRECT_TEXTURE, id);
        for (unsigned i = 0; i < 4; i++)
            DdiSetU32(cmd, DDI_TEXRECT_X0 + 4 * i, rect[i]);
    });
}

// The mask picks entries of ids by position, but only in lists shorter than 32; longer lists are
// taken whole. With count 3 and mask 5, ids[0] and ids[2] are added. The result is count, whatever
// was skipped or already requested.
u32 GrIdRequestPreload(u32 deviceIndex, u32 count, const u32 *ids, u32 mask, float depth) {
    ASSERT(depth >= 0);
    DeviceIds *record = CoverDevice(deviceIndex);
    for (u32 i = 0; i < count; i++) {
        u32 id = ids[i];
        if (id == DDI_INVALID_ID || (count < 32 && !((mask >> i) & 1)))
            continue;
        record->preload.Cover(id);
        if (!record->preload.Test(id)) {
            record->preload.Set(id);
            record->preloadCount++;
        }
    }
    return count;
}

// Sends the whole bit set and leaves it standing until GrIdClearPreload. Clearing keeps the words,
// so a later flush still sends a command, with zero bits if nothing was requested since.
void GrIdFlushPreload(u32 deviceIndex) {
    DeviceIds *record = FindDevice(deviceIndex);
    if (!record || !record->preload.words.Count())
        return;
    u32 words = record->preload.words.Count();
    void *cmd = GrDeviceAllocCommandById(deviceIndex, 1, DDI_PRELOAD_SIZE(words));
    DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_PRELOAD_TEXTURES);
    DdiSetU32(cmd, DDI_PRELOAD_WORDS, words);
    for (u32 i = 0; i < words; i++)
        DdiSetU32(cmd, DDI_PRELOAD_BITS + 4 * i, record->preload.words[i]);
}

void GrIdClearPreload(u32 deviceIndex) {
    DeviceIds *record = FindDevice(deviceIndex);
    if (!record)
        return;
    for (u32 &word : record->preload.words)
        word = 0;
    record->preloadCount = 0;
}

// Drops the record without sending destroy commands. The null entry lets CoverDevice start a fresh
// record if the index is used again.
void GrIdFreeDevice(u32 deviceIndex) {
    DeviceIds *record = FindDevice(deviceIndex);
    if (!record)
        return;
    delete record;
    s_device[deviceIndex] = nullptr;
}
