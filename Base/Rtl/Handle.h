// Opaque typed handles to reference-counted objects. A handle value encodes a record index and a
// generation, never an address: a stale, forged or wrong-kind handle is caught by the lookup.
// Every handle type is a distinct pointer type, so one kind cannot be passed as another.
#pragma once

#include <atomic>
#include <concepts>

#include "Base/Os/OsTypes.h"

// Base of every object behind a handle. Starts with no references; the last Release deletes it.
class CRefObj {
public:
    CRefObj() = default;
    CRefObj(const CRefObj &) = delete;
    CRefObj &operator=(const CRefObj &) = delete;
    virtual ~CRefObj();

    void AddRef() { m_refCount.fetch_add(1); }
    void Release();
    int GetRefCount() const { return m_refCount.load(); }

private:
    std::atomic<int> m_refCount{0};
};

// Handle types: DECLARE_HANDLE(HFile) makes HFile a pointer to a tag type that is never defined
// and never dereferenced.
struct HandleTag {};
#define DECLARE_HANDLE(name)                 \
    struct name##Tag__ : HandleTag {};       \
    typedef name##Tag__ *name

template <class H>
concept HandleType = std::is_pointer_v<H> && std::derived_from<std::remove_pointer_t<H>, HandleTag>;

DECLARE_HANDLE(HHandle);  // the untyped form the table works in

// An access key: up to four characters packed most significant first ("file" is 0x66696C65,
// "cmd" 0x00636D64). Key 0 turns the check off.
consteval u32 HandleKey(const char (&text)[5]) {
    return ((u32)(u8)text[0] << 24) | ((u32)(u8)text[1] << 16) | ((u32)(u8)text[2] << 8) | (u8)text[3];
}
consteval u32 HandleKey(const char (&text)[4]) {
    return ((u32)(u8)text[0] << 16) | ((u32)(u8)text[1] << 8) | (u8)text[2];
}

struct HandleRec;
typedef void (*HandleCloseFn)(HandleRec *rec);
typedef void (*HandleDupFn)(HandleRec *oldRec, HandleRec *newRec);

struct HandleRec {
    CRefObj *object;       // NULL while free
    const char *typeName;  // static text such as "HFile"
    u32 accessKey;         // 0xFFFFFFFF while free
    HandleCloseFn closeFn;
    HandleDupFn dupFn;
    std::atomic<u32> generation;  // 0 while free; the handle value carries it
    u32 index;                    // position in the table, fixed for the record's life
    HandleRec *nextFree;
};

// Takes a reference to object.
HHandle HandleCreate(CRefObj *object, const char *typeName, u32 accessKey, HandleCloseFn closeFn,
                     HandleDupFn dupFn);
// NULL for a NULL handle; no reference is added. A stale handle or a key mismatch is fatal.
CRefObj *HandleGetObject(HHandle handle, u32 accessKey);
void HandleClose(HHandle handle);
void HandleCloseSafe(HHandle handle);
// A second handle to the same object (one more reference).
HHandle HandleDuplicate(HHandle handle);

// Typed forms.
template <HandleType H>
inline H HandleCreate(CRefObj *object, const char *typeName, u32 accessKey) {
    return (H)HandleCreate(object, typeName, accessKey, nullptr, nullptr);
}
template <HandleType H>
inline CRefObj *HandleGetObject(H handle, u32 accessKey) {
    return HandleGetObject((HHandle)handle, accessKey);
}
template <HandleType H>
inline void HandleClose(H handle) {
    HandleClose((HHandle)handle);
}
template <HandleType H>
inline void HandleCloseSafe(H handle) {
    HandleCloseSafe((HHandle)handle);
}
template <HandleType H>
inline H HandleDuplicate(H handle) {
    return (H)HandleDuplicate((HHandle)handle);
}

// Records in use and chunks allocated, for tests.
unsigned HandleGetAllocCount();
unsigned HandleGetChunkCount();
