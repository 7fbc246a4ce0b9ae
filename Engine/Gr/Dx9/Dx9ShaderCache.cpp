// The shader cache.
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHash.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

namespace {

struct CVertexInstance;

// One distinct shader program. The Add functions bring it in through Register, which shares equal
// programs under one id; the Get functions make the device shader on first request; and the
// release of the last reference deletes it. The registers and names are parallel arrays, one entry
// per constant.
struct CShaderData {
    std::vector<u32> tokens;
    std::vector<u32> registers;
    std::vector<std::string> names;
    // Index into the cache's shaderData, and free for reuse after the last release.
    u32 id = 0;
    // Kept because DeleteData needs it to find the entry in the hash table again.
    u32 hash = 0;
    bool isPixelShader = false;
    u32 refCount = 0;
    // Pixel shaders: made on first use.
    bool made = false;
    DxConstantMap map;
    // Null before the first use and also when the device refused the program; made tells the two
    // apart.
    IGfxPixelShader *pixelShader = nullptr;
    // Vertex shaders: the instances made from it.
    std::vector<CVertexInstance *> instances;
};

// What tells one vertex shader instance from another. For a compiled shader all fields but
// vertexShaderId are zero; for a generated one that id is 0xFFFFFFFF and the other fields describe
// it.
struct CVertexKey {
    u32 flags, vertexFormat, vertexShaderId, texGenCount;
    u32 texGen[8];
    // Compares just the first texGenCount entries. The counts are compared before that, so both
    // keys have that many.
    bool operator==(const CVertexKey &o) const {
        return flags == o.flags && vertexFormat == o.vertexFormat &&
               vertexShaderId == o.vertexShaderId && texGenCount == o.texGenCount &&
               memcmp(texGen, o.texGen, texGenCount * 4) == 0;
    }
};

// One device vertex shader with its constant map. The shader is null when it could not be made,
// and the instance is kept even so.
struct CVertexInstance {
    CVertexKey key;
    u32 hash;
    DxConstantMap map;
    IGfxVertexShader *shader = nullptr;
};

// Reads a record's offset field at pos and checks that count elements of size bytes fit.
bool Target(const u8 *p, u32 total, u32 pos, u32 count, u32 size, u32 *out) {
    // The field at pos must itself lie in the record, which the callers see to. A negative offset
    // is accepted as long as the target stays inside: -8 in the field at 16 gives 8. The 64-bit
    // sum keeps a target before the start negative instead of letting it wrap.
    i64 at = (i64)pos + (i32)LoadU32Le(p + pos);
    if (at < 0 || at + (i64)count * size > total)
        return false;
    *out = (u32)at;
    return true;
}

// Copies the parts of a SHAD record into data; false when it does not hold together.
bool ParseRecord(const void *record, u32 bytes, CShaderData *data) {
    // On false, data may be partly filled, and the caller deletes it.
    const u8 *p = (const u8 *)record;
    if (!p || bytes < SHAD_HEADER_BYTES || memcmp(p, "SHAD", 4) != 0)
        return false;
    // The size field leaves out the first 8 bytes. The record may be shorter than bytes, since
    // callers can pass everything up to the end of a chunk.
    u64 total = (u64)LoadU32Le(p + SHAD_SIZE) + 8;
    if (total < SHAD_HEADER_BYTES || total > bytes)
        return false;
    u32 tokenCount = LoadU32Le(p + SHAD_TOKEN_COUNT);
    u32 constantCount = LoadU32Le(p + SHAD_CONSTANT_COUNT);
    u32 tokens, registers, names;
    // At least one token is needed, because back() below and Register read from the list. The
    // constant offsets are resolved even for a count of 0, so they must point inside the record
    // then too.
    if (!tokenCount || tokenCount > total / 4 || constantCount > total / 4 ||
        !Target(p, (u32)total, SHAD_TOKENS, tokenCount, 4, &tokens) ||
        !Target(p, (u32)total, SHAD_CONSTANT_REGISTERS, constantCount, 4, &registers) ||
        !Target(p, (u32)total, SHAD_CONSTANT_NAMES, constantCount, 4, &names))
        return false;
    data->tokens.resize(tokenCount);
    for (u32 i = 0; i < tokenCount; ++i)
        data->tokens[i] = LoadU32Le(p + tokens + 4 * i);
    // The device reads up to the end token: it must be the last one.
    if (data->tokens.back() != 0x0000FFFF)
        return false;
    for (u32 i = 0; i < constantCount; ++i) {
        data->registers.push_back(LoadU32Le(p + registers + 4 * i));
        u32 name;
        if (!Target(p, (u32)total, names + 4 * i, 1, 1, &name))
            return false;
        // Target has shown that at least one byte lies at name, so the search length is not 0.
        const void *end = memchr(p + name, 0, (size_t)(total - name));
        if (!end)
            return false;
        data->names.emplace_back((const char *)p + name, (const char *)end - (const char *)(p + name));
    }
    return true;
}

// Tokens and registers are hashed as little-endian bytes, which gives the same hash on any host.
u32 HashData(const CShaderData &d) {
    u32 h = MEM_HASH_SEED;
    for (u32 t : d.tokens) {
        u8 b[4];
        StoreU32Le(b, t);
        h = MemHashContinue(h, b, 4);
    }
    for (u32 r : d.registers) {
        u8 b[4];
        StoreU32Le(b, r);
        h = MemHashContinue(h, b, 4);
    }
    // The closing NUL is hashed along with the name, so that "ab", "c" and "a", "bc" feed in
    // different bytes.
    for (const std::string &n : d.names)
        h = MemHashContinue(h, n.c_str(), (unsigned)n.size() + 1);
    return h;
}

// The full comparison that decides after a hash match, as different programs can share a hash. The
// order of the constants counts.
bool DataEquals(const CShaderData &a, const CShaderData &b) {
    return a.tokens == b.tokens && a.registers == b.registers && a.names == b.names;
}

}  // namespace

// Owns the programs, the vertex instances and their device shaders. The programs are found by id
// through shaderData and by content through two hash tables; the instances are found by the hash
// of their key.
struct DxShaderCache {
    // Used without taking a reference, so the device must outlive the cache.
    IGfxDevice *device;
    // Holds the tokens of the generated shader being made; the next generation overwrites it.
    std::vector<u32> tokenBuffer;
    // Indexed by id; null marks an id that has been released and waits in freeIds.
    std::vector<CShaderData *> shaderData;
    std::vector<u32> freeIds;
    std::unordered_multimap<u32, CShaderData *> pixelShaders, vertexShaders;
    std::unordered_multimap<u32, CVertexInstance *> instances;

    // Gives null for a released id, since only the range is asserted.
    CShaderData *Data(u32 id) {
        ASSERT(id < shaderData.size());
        return shaderData[id];
    }
    // Removes the one entry that points to inst, as others may share its hash. The list in the
    // owning CShaderData is left alone, so the caller must see to it that no stale pointer there
    // is used.
    void DeleteInstance(CVertexInstance *inst) {
        auto range = instances.equal_range(inst->hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == inst) {
                instances.erase(it);
                break;
            }
        if (inst->shader)
            inst->shader->Release();
        delete inst;
    }
    // Deletes the program with its instances and device shader. The slot in shaderData is not
    // cleared here; Dx9ShaderCacheReleaseShader does that beforehand.
    void DeleteData(CShaderData *data) {
        for (CVertexInstance *inst : data->instances)
            DeleteInstance(inst);
        if (data->pixelShader)
            data->pixelShader->Release();
        auto &table = data->isPixelShader ? pixelShaders : vertexShaders;
        auto range = table.equal_range(data->hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == data) {
                // The erase makes the iterator invalid, so the loop has to end here.
                table.erase(it);
                break;
            }
        delete data;
    }
};

DxShaderCache *Dx9ShaderCacheCreate(IGfxDevice *device) {
    auto *cache = new DxShaderCache;
    cache->device = device;
    return cache;
}

void Dx9ShaderCacheDestroy(DxShaderCache *cache) {
    // Goes through the instance table because generated instances appear in no program's list and
    // would be missed otherwise.
    while (!cache->instances.empty())
        cache->DeleteInstance(cache->instances.begin()->second);
    for (CShaderData *data : cache->shaderData)
        if (data) {
            // The instances listed here are already deleted; without the clear, DeleteData would
            // delete them a second time. Reference counts play no part in this teardown.
            data->instances.clear();
            cache->DeleteData(data);
        }
    delete cache;
}

namespace {

// Takes data (parsed and whole) into the cache: one more reference to an equal shader, or a new id.
u32 Register(DxShaderCache *cache, CShaderData *data) {
    // The first token decides the table: 0xFFFF in its high half means a pixel shader, and
    // anything lower goes to the vertex shaders.
    data->isPixelShader = data->tokens[0] >= 0xFFFF0000;
    data->hash = HashData(*data);
    auto &table = data->isPixelShader ? cache->pixelShaders : cache->vertexShaders;
    auto range = table.equal_range(data->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (DataEquals(*it->second, *data)) {
            // The caller has given data away, so the duplicate is deleted here and the id of the
            // older, equal program is returned.
            delete data;
            ++it->second->refCount;
            return it->second->id;
        }
    // The id released last is used again first; the list grows only when none is free.
    if (!cache->freeIds.empty()) {
        data->id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        data->id = (u32)cache->shaderData.size();
        cache->shaderData.push_back(nullptr);
    }
    cache->shaderData[data->id] = data;
    table.emplace(data->hash, data);
    ++data->refCount;
    return data->id;
}

}  // namespace

// Each id returned stands for one reference and needs one Dx9ShaderCacheReleaseShader, even if the
// same id comes back twice.
u32 Dx9ShaderCacheAddShader(DxShaderCache *cache, const void *record, u32 bytes) {
    auto *data = new CShaderData;
    if (!ParseRecord(record, bytes, data)) {
        LogMsg(LOG_TYPE_ERROR, "Dx9ShaderCacheAddShader: malformed shader record");
        delete data;
        return DDI_INVALID_ID;
    }
    return Register(cache, data);
}

u32 Dx9ShaderCacheAddProgram(DxShaderCache *cache, const u32 *tokens, u32 tokenCount,
                             u32 constantCount, const char *const *names, const u32 *registers) {
    // A version token, the end token last, and nothing the device would read past.
    u32 kind = tokenCount ? tokens[0] >> 16 : 0;
    // The shortest program is a version token plus the end token. For a count of 0, kind is 0 and
    // tokens is not read.
    if (tokenCount < 2 || (kind != 0xFFFF && kind != 0xFFFE) || tokens[tokenCount - 1] != 0x0000FFFF)
        return DDI_INVALID_ID;
    auto *data = new CShaderData;
    data->tokens.assign(tokens, tokens + tokenCount);
    for (u32 i = 0; i < constantCount; ++i) {
        data->names.emplace_back(names[i]);
        data->registers.push_back(registers[i]);
    }
    return Register(cache, data);
}

void Dx9ShaderCacheReleaseShader(DxShaderCache *cache, u32 id) {
    CShaderData *ptr = cache->Data(id);
    ASSERT(ptr);
    u32 prevCount = ptr->refCount;
    ASSERT(prevCount);
    // Other holders remain. Below this point the last reference is gone, and the id may soon name
    // a different program, so it must not be used again.
    if (--ptr->refCount)
        return;
    cache->shaderData[id] = nullptr;
    cache->freeIds.push_back(id);
    cache->DeleteData(ptr);
}

// Accepts an id that is out of range or released and answers 0 for it.
u32 Dx9ShaderCacheRefCount(DxShaderCache *cache, u32 id) {
    return id < cache->shaderData.size() && cache->shaderData[id] ? cache->shaderData[id]->refCount
                                                                   : 0;
}

u32 Dx9ShaderCacheHash(DxShaderCache *cache, u32 id) {
    CShaderData *data = cache->Data(id);
    ASSERT(data);
    return data->hash;
}

// Replaces map with pairs of constant id and register word, laid out as id, word, id, word and
// sorted by id.
void Dx9ShaderCacheBuildConstantMap(DxShaderCache *cache, u32 id, DxConstantMap *map) {
    CShaderData *data = cache->Data(id);
    ASSERT(data);
    const DdiCallbacks *cb = DdiGetCallbacks();
    struct Pair {
        u32 id, word;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < data->names.size(); ++i) {
        u32 word = data->registers[i];
        u32 constant = Dx9ShaderFindBuiltinConstant(data->names[i].c_str());
        // A result of SHADER_BUILTIN_CONSTANTS means that the name is not built in. The callback's
        // number is added on top, so 3 becomes SHADER_BUILTIN_CONSTANTS + 3, apart from the
        // built-in ids; without a callback it stays at the base.
        if (constant == SHADER_BUILTIN_CONSTANTS)
            constant += cb->GrMaterialConstantRegister
                            ? cb->GrMaterialConstantRegister(data->names[i].c_str(), word >> 16)
                            : 0;
        pairs.push_back({constant, word});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.id < b.id; });
    map->clear();
    for (const Pair &p : pairs) {
        map->push_back(p.id);
        map->push_back(p.word);
    }
}

IGfxPixelShader *Dx9ShaderCacheGetPixelShader(DxShaderCache *cache, const DxConstantMap **map,
                                              u32 pixelShaderId) {
    ASSERT(pixelShaderId < cache->shaderData.size());
    CShaderData *ptr = cache->shaderData[pixelShaderId];
    ASSERT(ptr->id == pixelShaderId);
    ASSERT(ptr->isPixelShader);
    if (!ptr->made) {
        // Set before the attempt, so a program that the device refused is not tried again on the
        // next call, which simply returns null.
        ptr->made = true;
        if (GfxFailed(cache->device->CreatePixelShader(ptr->tokens.data(), (u32)ptr->tokens.size(),
                                                         &ptr->pixelShader)))
            ptr->pixelShader = nullptr;
        Dx9ShaderCacheBuildConstantMap(cache, pixelShaderId, &ptr->map);
    }
    *map = &ptr->map;
    // The cache keeps its own reference and adds none for the caller. The shader and the map last
    // until the id's final release.
    return ptr->pixelShader;
}

IGfxVertexShader *Dx9ShaderCacheGetVertexShader(DxShaderCache *cache, const DxConstantMap **map,
                                                u32 vertexShaderId, u32 flags, u32 vertexFormat,
                                                unsigned texGenCount, const u32 *texGen,
                                                unsigned maxTransformGroups) {
    // Cleared first, so that for a compiled shader the passed flags, format and texture
    // coordinates do not split it into several instances.
    CVertexKey key{};
    key.vertexShaderId = vertexShaderId;
    bool generated = vertexShaderId == 0xFFFFFFFF;
    if (generated) {
        key.flags = flags;
        key.vertexFormat = vertexFormat;
        ASSERT(texGenCount < 8);
        key.texGenCount = texGenCount;
        if (texGenCount)
            memcpy(key.texGen, texGen, texGenCount * 4);
    }
    // XOR ignores the order of the texGen words, so reordered lists get the same hash; the key
    // comparison below tells them apart.
    u32 hash = key.vertexShaderId ^ key.vertexFormat ^ key.flags;
    for (unsigned i = 0; i < key.texGenCount; ++i)
        hash ^= key.texGen[i];
    auto range = cache->instances.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->key == key) {
            *map = &it->second->map;
            // This can be null: an earlier failure is remembered and not repeated.
            return it->second->shader;
        }

    auto *inst = new CVertexInstance;
    inst->key = key;
    inst->hash = hash;
    // Entered before the shader is made, so that a failure is cached as well.
    cache->instances.emplace(hash, inst);
    *map = &inst->map;
    if (generated) {
        // The key keeps the flags as requested while this copy is reduced, so the simpler shader
        // is found at once for the next full request.
        u32 tryFlags = flags;
        for (;;) {
            BOOL ok = Dx9ShaderGenerate(&cache->tokenBuffer, &inst->map, tryFlags, vertexFormat,
                                        texGenCount, texGen, maxTransformGroups);
            if (ok && !GfxFailed(cache->device->CreateVertexShader(cache->tokenBuffer.data(),
                                                                   (u32)cache->tokenBuffer.size(),
                                                                   &inst->shader)) &&
                inst->shader)
                break;
            inst->shader = nullptr;
            LogMsg(LOG_TYPE_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            // Bits 3 to 5 go down to 0 first, then bits 0 to 2, then the haze mode. Flags of 0x0A
            // go to 0x02, 0x01 and 0x00 before the haze is dropped. When nothing is left to drop,
            // the loop ends with a null shader.
            if (tryFlags & 0x38)
                tryFlags -= 0x8;  // one point light less
            else if (tryFlags & 0x7)
                tryFlags -= 1;  // one directional light less
            else if (((tryFlags >> 6) & 3) != SHADER_HAZE_MODE_NONE)
                tryFlags = (tryFlags & ~0x7Fu) | 0x80;  // no haze
            else
                break;
        }
        return inst->shader;
    }
    ASSERT(vertexShaderId < cache->shaderData.size());
    CShaderData *vsData = cache->shaderData[vertexShaderId];
    CShaderData *data = vsData;
    ASSERT(data);
    ASSERT(!vsData->isPixelShader);
    ASSERT(data->id == vertexShaderId);
    // Ties the instance to its program, so that the last release deletes both. Generated instances
    // have no such owner and stay until the cache is destroyed.
    data->instances.push_back(inst);
    // Each instance gets its own map, built from the names and registers of the program.
    Dx9ShaderCacheBuildConstantMap(cache, vertexShaderId, &inst->map);
    // A compiled program the device refuses is the material's to handle (its stage form).
    if (GfxFailed(cache->device->CreateVertexShader(data->tokens.data(), (u32)data->tokens.size(),
                                                      &inst->shader)))
        inst->shader = nullptr;
    return inst->shader;
}
