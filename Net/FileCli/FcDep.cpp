// Dependency lists. Records live in a deque (stable addresses: the expansion stack holds their
// pointers with bit 0 as the expanded mark) indexed by base id.
#include "Net/FileCli/FcDep.h"

#include <stdint.h>

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

namespace {

struct LookupFileDepend {
    u32 baseId;
    u32 fileId;
    u32 depCount;
    u32 depStart;  // into s_depIds
};

constexpr uintptr_t PTRFLAGBIT = 1;

CCritSect s_depLock;
std::deque<LookupFileDepend> s_records;  // load order
std::unordered_map<u32, LookupFileDepend *> s_fileDeps;
std::vector<u32> s_depIds;

// A record as it sits in the list bytes.
struct ParsedRecord {
    u32 fileId;
    u32 baseId;
    unsigned depOffset;  // byte offset of its first dependency
    unsigned depCount;
};

// The format checks shared by the loader and the strict parser.
int ParseList(unsigned bytes, const u8 *data, std::vector<ParsedRecord> *records) {
    if (bytes < 4)
        return FCDEP_ERR_SHORT;
    if (LoadU32Le(data))
        return FCDEP_ERR_VERSION;
    unsigned pos = 4;
    while (pos < bytes) {
        if (bytes - pos < 8)
            return FCDEP_ERR_SHORT;
        ParsedRecord rec{LoadU32Le(data + pos), LoadU32Le(data + pos + 4), pos + 8, 0};
        // Ids are positive as signed values (bit 31 names retired versions in the archive), and
        // the archive tells a file's current version by its file id lying above its base id.
        if ((i32)rec.baseId <= 0)
            return FCDEP_ERR_BASE_ID;
        if ((i32)rec.fileId <= 0 || rec.fileId <= rec.baseId)
            return FCDEP_ERR_FILE_ID;
        pos += 8;
        for (;;) {
            if (bytes - pos < 4)
                return FCDEP_ERR_TERMINATOR;
            u32 dep = LoadU32Le(data + pos);
            pos += 4;
            if (!dep)
                break;
            ++rec.depCount;
        }
        records->push_back(rec);
    }
    return FCDEP_OK;
}

u32 DepAt(const u8 *data, const ParsedRecord &rec, unsigned i) {
    return LoadU32Le(data + rec.depOffset + 4 * i);
}

// Cycles among the new records (loaded records never name new ones, so any cycle lies here):
// iterative depth-first colouring. Returns the base id on a cycle, 0 when there is none.
u32 FindCycle(const u8 *data, const std::vector<ParsedRecord> &records,
              const std::unordered_map<u32, unsigned> &index) {
    enum : u8 { WHITE, GREY, BLACK };
    std::vector<u8> colour(records.size(), WHITE);
    std::vector<std::pair<unsigned, unsigned>> stack;  // record, next dependency
    for (unsigned root = 0; root < records.size(); ++root) {
        if (colour[root] != WHITE)
            continue;
        colour[root] = GREY;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto &top = stack.back();
            const ParsedRecord &rec = records[top.first];
            if (top.second == rec.depCount) {
                colour[top.first] = BLACK;
                stack.pop_back();
                continue;
            }
            auto it = index.find(DepAt(data, rec, top.second++));
            if (it == index.end())
                continue;  // a loaded record: acyclic already
            if (colour[it->second] == GREY)
                return records[it->second].baseId;
            if (colour[it->second] == WHITE) {
                colour[it->second] = GREY;
                stack.push_back({it->second, 0});
            }
        }
    }
    return 0;
}

}  // namespace

struct FcDepSortContext {
    std::vector<uintptr_t> stack;
    std::unordered_set<u32> emitted;
    std::vector<FcDepPair> order;
};

int FcDepLoad(unsigned bytes, const void *dataPtr) {
    const u8 *data = (const u8 *)dataPtr;
    std::vector<ParsedRecord> records;
    int error = ParseList(bytes, data, &records);
    if (error) {
        LogMsg(LOG_TYPE_ERROR, "FcDep: list refused (%d)", error);
        return error;
    }

    CCritSectLock lock(s_depLock);
    std::unordered_map<u32, unsigned> index;
    index.reserve(records.size());
    for (unsigned i = 0; i < records.size(); ++i) {
        u32 baseId = records[i].baseId;
        if (s_fileDeps.count(baseId) || !index.emplace(baseId, i).second) {
            LogMsg(LOG_TYPE_ERROR, "!s_fileDeps.Find(THashKeyVal<unsigned>(baseId)) (%#x)", baseId);
            return FCDEP_ERR_DUPLICATE;
        }
    }
    for (const ParsedRecord &rec : records) {
        for (unsigned i = 0; i < rec.depCount; ++i) {
            u32 dep = DepAt(data, rec, i);
            if (!index.count(dep) && !s_fileDeps.count(dep)) {
                LogMsg(LOG_TYPE_ERROR, "FcDep (%#x, %#x:%#x)", dep, rec.fileId, rec.baseId);
                return FCDEP_ERR_MISSING;
            }
        }
    }
    if (u32 baseId = FindCycle(data, records, index)) {
        LogMsg(LOG_TYPE_ERROR, "FcDep: dependency cycle through %#x", baseId);
        return FCDEP_ERR_CYCLE;
    }

    s_depIds.reserve(s_depIds.size() + (bytes - 4) / 4);
    for (const ParsedRecord &rec : records) {
        LookupFileDepend &dep = s_records.emplace_back(
            LookupFileDepend{rec.baseId, rec.fileId, rec.depCount, (u32)s_depIds.size()});
        ASSERT(((uintptr_t)&dep & PTRFLAGBIT) == 0);
        for (unsigned i = 0; i < rec.depCount; ++i)
            s_depIds.push_back(DepAt(data, rec, i));
        s_fileDeps.emplace(rec.baseId, &dep);
    }
    s_depIds.shrink_to_fit();
    return FCDEP_OK;
}

void FcDepExpand(TArray<FcDepPair> *pairs, FcDepSortContext **ctx, BOOL noDepend) {
    if (!*ctx)
        *ctx = new FcDepSortContext;
    FcDepSortContext &sort = **ctx;
    {
        CCritSectLock lock(s_depLock);
        for (unsigned i = pairs->Count(); i--;) {
            auto it = s_fileDeps.find((*pairs)[i].baseId);
            if (it != s_fileDeps.end())
                sort.stack.push_back((uintptr_t)it->second | (noDepend ? PTRFLAGBIT : 0));
        }
        while (!sort.stack.empty()) {
            uintptr_t entry = sort.stack.back();
            sort.stack.pop_back();
            const LookupFileDepend *dep = (const LookupFileDepend *)(entry & ~PTRFLAGBIT);
            // Emitted once means everything it needs is emitted too: expanding it again would
            // add nothing, and skipping keeps the walk linear on wide diamonds.
            if (sort.emitted.count(dep->baseId))
                continue;
            if (!(entry & PTRFLAGBIT) && dep->depCount) {
                sort.stack.push_back(entry | PTRFLAGBIT);
                for (unsigned i = 0; i < dep->depCount; ++i) {
                    auto it = s_fileDeps.find(s_depIds[dep->depStart + i]);
                    ASSERT(it != s_fileDeps.end());  // checked at load
                    sort.stack.push_back((uintptr_t)it->second);
                }
                continue;
            }
            sort.emitted.insert(dep->baseId);
            sort.order.push_back({dep->fileId, dep->baseId});
        }
    }
    pairs->SetCount(0);
    pairs->AddN(sort.order.data(), (unsigned)sort.order.size());
    sort.order.clear();
    sort.emitted.clear();
}

void FcDepGetAll(TArray<FcDepPair> *pairs) {
    CCritSectLock lock(s_depLock);
    for (const LookupFileDepend &dep : s_records)
        pairs->Add({dep.fileId, dep.baseId});
}

int FcDepParseStrict(unsigned bytes, const void *data, TArray<FcDepPair> *pairs) {
    std::vector<ParsedRecord> records;
    int error = ParseList(bytes, (const u8 *)data, &records);
    if (error) {
        LogMsg(LOG_TYPE_ERROR, "FcDep2 (%d)", error);
        return error;
    }
    for (const ParsedRecord &rec : records)
        pairs->Add({rec.fileId, rec.baseId});
    return FCDEP_OK;
}

void FcDepSortFree(FcDepSortContext *ctx) {
    delete ctx;
}

void FcDepFreeAll() {
    CCritSectLock lock(s_depLock);
    s_fileDeps.clear();
    s_records.clear();
    s_depIds.clear();
    s_depIds.shrink_to_fit();
}
