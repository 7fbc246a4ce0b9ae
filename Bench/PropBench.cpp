// Slot lookups and handle resolution per call, and handle traffic on many threads against a
// plain mutex-guarded map.
#include <benchmark/benchmark.h>

#include <mutex>
#include <unordered_map>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"

// The context is created and made current before the loop, so the timing covers the slot lookup
// alone.
static void BM_PropGetSlot(benchmark::State &state) {
    ProgramRegisterModules();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    for (auto _ : state)
        benchmark::DoNotOptimize(PropGetSlot(PROP_SLOT_TIME));
    // Cleared before the destroy, so the current context never points at a freed one.
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
BENCHMARK(BM_PropGetSlot);

class CBenchObj : public CRefObj {};

static void BM_HandleGetObject(benchmark::State &state) {
    CBenchObj *obj = new CBenchObj;
    HHandle handle = HandleCreate(obj, "HBench", HandleKey("bnch"), nullptr, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(HandleGetObject(handle, HandleKey("bnch")));
    HandleClose(handle);
}
BENCHMARK(BM_HandleGetObject);

// Thread 0 writes both before its loop and closes after it. The library starts no thread's loop
// until all have reached theirs, and lets none leave before all are done, so the other threads
// need no lock to read them.
static CBenchObj *s_shared;
static HHandle s_keepAlive;

static void BM_HandleCreateClose(benchmark::State &state) {
    if (state.thread_index() == 0) {
        s_shared = new CBenchObj;
        s_keepAlive = HandleCreate(s_shared, "HBench", 0, nullptr, nullptr);
    }
    for (auto _ : state) {
        HHandle h = HandleCreate(s_shared, "HBench", 0, nullptr, nullptr);
        HandleClose(h);
    }
    if (state.thread_index() == 0)
        HandleClose(s_keepAlive);
}
BENCHMARK(BM_HandleCreateClose)->Threads(8)->UseRealTime();

// The same traffic (a reference taken and dropped, an entry added and removed) through a mutex
// and a hash map keyed by a counter.
static std::mutex s_mapLock;
static std::unordered_map<u64, CRefObj *> s_map;
static u64 s_nextKey;

// Thread 0's extra reference spans the loop, so no Release inside it is the last. The lock is
// taken twice per round, as create and close are separate calls, and other threads may get in
// between.
static void BM_MutexMapCreateClose(benchmark::State &state) {
    if (state.thread_index() == 0) {
        s_shared = new CBenchObj;
        s_shared->AddRef();
    }
    for (auto _ : state) {
        u64 key;
        s_shared->AddRef();
        {
            std::lock_guard<std::mutex> lock(s_mapLock);
            // Incremented under the lock and never reset, so no two threads or runs share a key
            // and emplace always inserts.
            key = ++s_nextKey;
            s_map.emplace(key, s_shared);
        }
        {
            std::lock_guard<std::mutex> lock(s_mapLock);
            s_map.erase(key);
        }
        s_shared->Release();
    }
    if (state.thread_index() == 0)
        s_shared->Release();
}
BENCHMARK(BM_MutexMapCreateClose)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
