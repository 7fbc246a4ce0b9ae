// The shader cache: registration by content, free ids, vertex-shader instances per key, constant
// maps, and the complexity ladder when the device refuses a generated program.
#include <cstring>

#include "Base/Rtl/MemHash.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

namespace {

// Builds SHAD records in memory, adds them to the cache of the test's context and checks ids,
// reference counts, constant maps and the vertex shaders made from them. Vertex shaders are judged
// by the device log: a test sets a mark, asks the cache, then counts the CreateVertexShader lines
// or compares the tokens of the last one with what the generator gives for the expected key.
// Shader id 0xFFFFFFFF asks for a generated program, the id of an added record for the compiled
// one.
struct Constant {
    const char *name;
    u32 first, count;
};

// A SHAD record laid out as Tools/dx9s.py writes it.
std::vector<u8> Shad(const std::vector<u32> &tokens, const std::vector<Constant> &constants) {
    // With the six tokens of kVs and one constant named gr, the tokens start at 28, the register
    // word at 52, the name offset at 56 and the name at 60; its three bytes are padded to end the
    // record at 64, and the size field says 56.
    u32 tokAt = 28, regAt = tokAt + 4 * (u32)tokens.size();
    u32 offAt = regAt + 4 * (u32)constants.size(), nameAt = offAt + 4 * (u32)constants.size();
    std::vector<u8> r(nameAt);
    auto put = [&r](u32 at, u32 v) { memcpy(&r[at], &v, 4); };
    for (size_t i = 0; i < constants.size(); ++i) {
        put(regAt + 4 * (u32)i, constants[i].first | constants[i].count << 16);
        // Has to run before the insert, while r.size() is still the place where this name will
        // start. The offset counts from its own field.
        put(offAt + 4 * (u32)i, (u32)r.size() - (offAt + 4 * (u32)i));
        const char *n = constants[i].name;
        r.insert(r.end(), n, n + strlen(n) + 1);
    }
    r.resize((r.size() + 3) & ~size_t(3));
    memcpy(&r[0], "SHAD", 4);
    put(4, (u32)r.size() - 8);
    put(8, (u32)tokens.size());
    put(12, tokAt - 12);
    put(16, (u32)constants.size());
    put(20, regAt - 20);
    put(24, offAt - 24);
    for (size_t i = 0; i < tokens.size(); ++i)
        put(tokAt + 4 * (u32)i, tokens[i]);
    return r;
}

const std::vector<u32> kVs = {0xFFFE0101, 20, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
const std::vector<u32> kPs = {0xFFFF0101, 1, 0x800F0000, 0xB0E40000, 0x0000FFFF};

}  // namespace

class Dx9ShaderCacheTest : public Dx9ShaderTest {
protected:
    DxShaderCache *Cache() { return m_ctx->shaderCache; }
    u32 Add(const std::vector<u8> &r) {
        return Dx9ShaderCacheAddShader(Cache(), r.data(), (u32)r.size());
    }
    // The tokens of the last vertex shader the device was asked for.
    std::string LastCreated() {
        std::string last;
        // The 18 is the length of CreateVertexShader. The rest keeps its leading space, as Text
        // writes one before each token, and stops at the arrow if there is one. Without a creation
        // since the mark the result is empty.
        for (const std::string &line : Calls())
            if (line.rfind("CreateVertexShader", 0) == 0)
                last = line.substr(18, line.find(" ->") == std::string::npos
                                           ? std::string::npos
                                           : line.find(" ->") - 18);
        return last;
    }
    unsigned Creations() {
        unsigned n = 0;
        for (const std::string &line : Calls())
            n += line.rfind("CreateVertexShader", 0) == 0;
        return n;
    }
    static std::string Text(u32 key, u32 fvf) {
        std::vector<u32> tokens;
        DxConstantMap map;
        Dx9ShaderGenerate(&tokens, &map, key, fvf, 0, nullptr, 67);
        std::string text;
        char word[16];
        for (u32 t : tokens) {
            snprintf(word, sizeof(word), " %08x", t);
            text += word;
        }
        return text;
    }
};

TEST_F(Dx9ShaderCacheTest, EqualRecordsShareAnIdAndFreedIdsAreReused) {
    std::vector<u8> a = Shad(kVs, {{"grWorldViewProj", 0, 4}});
    u32 id = Add(a);
    EXPECT_EQ(Add(a), id);
    EXPECT_EQ(Dx9ShaderCacheRefCount(Cache(), id), 2u);
    u32 other = Add(Shad(kVs, {{"grWorldViewProJ", 0, 4}}));  // differs in one name
    EXPECT_NE(other, id);
    u32 pixel = Add(Shad(kPs, {}));
    EXPECT_NE(pixel, id);

    Dx9ShaderCacheReleaseShader(Cache(), id);
    EXPECT_EQ(Dx9ShaderCacheRefCount(Cache(), id), 1u);
    Dx9ShaderCacheReleaseShader(Cache(), id);
    EXPECT_EQ(Dx9ShaderCacheRefCount(Cache(), id), 0u);
    EXPECT_EQ(Add(Shad(kPs, {{"grTime", 3, 1}})), id);  // any record takes the freed id
}

TEST_F(Dx9ShaderCacheTest, TheHashRunsOverTokensRegistersAndNames) {
    std::vector<u8> a = Shad(kVs, {{"gr", 1, 2}});
    u32 id = Add(a);
    u32 h = MEM_HASH_SEED;
    // Takes bytes 28 to 55: six tokens of 4 bytes and one register word. The name offset that
    // follows is left out, and the name is hashed with its zero, hence 3 bytes for gr.
    std::vector<u8> bytes(a.begin() + 28, a.begin() + 28 + 4 * kVs.size() + 4);
    h = MemHashContinue(h, bytes.data(), (unsigned)bytes.size());
    h = MemHashContinue(h, "gr", 3);
    EXPECT_EQ(Dx9ShaderCacheHash(Cache(), id), h);
}

TEST_F(Dx9ShaderCacheTest, MalformedRecordsAreRefused) {
    std::vector<u8> good = Shad(kVs, {{"waterFresnel", 20, 1}});
    auto with = [&](u32 at, u32 value) {
        std::vector<u8> r = good;
        memcpy(&r[at], &value, 4);
        return r;
    };
    const struct {
        const char *what;
        std::vector<u8> record;
    } cases[] = {
        {"tag", with(0, 0x44414854)},
        {"size beyond the bytes", with(4, (u32)good.size())},
        {"no tokens", with(8, 0)},
        {"tokens past the end", with(12, 0x1000)},
        {"tokens before the record", with(12, (u32)-40)},
        {"names past the end", with(24, 0x7FFFFFF0)},
        {"no end token", Shad({0xFFFE0101, 1, 0x800F0000, 0x90E40000}, {})},
        {"truncated header", std::vector<u8>(good.begin(), good.begin() + 20)},
        {"name without its zero", std::vector<u8>(good.begin(), good.end() - 4)},
    };
    for (const auto &c : cases) {
        std::vector<u8> r = c.record;
        if (std::string(c.what) == "name without its zero") {
            // The good record is 76 bytes, of which the last 4 are the name's zero and padding.
            // Cutting them leaves 72, so the size becomes 64; with the old 68 the record would be
            // refused for its size and not for the name.
            u32 size = (u32)r.size() - 8;
            memcpy(&r[4], &size, 4);
            memset(&r[r.size() - 4], 'x', 4);
        }
        EXPECT_EQ(Add(r), DDI_INVALID_ID) << c.what;
    }
    EXPECT_NE(Add(good), DDI_INVALID_ID);
}

TEST_F(Dx9ShaderCacheTest, CompiledConstantMapsAreSortedIds) {
    m_core.constantIds["otherConstant"] = {0, 1};
    u32 id = Add(Shad(kVs, {{"waterFresnel", 20, 1}, {"grWorldViewProj", 0, 4}}));
    DxConstantMap map;
    Dx9ShaderCacheBuildConstantMap(Cache(), id, &map);
    unsigned water = m_core.constantIds.at("waterFresnel").first;
    // The map holds pairs of id and first register | count << 16, in order of id although the
    // record names waterFresnel first: 0x40000 is four registers from 0, 0x10014 one register at
    // 20. The id of waterFresnel is 54 plus the number the core gave it.
    EXPECT_EQ(map, (DxConstantMap{5, 0x40000, 54 + water, 0x10014}));

    // A compiled vertex shader is one instance whatever the key says.
    const DxConstantMap *m1, *m2;
    IGfxVertexShader *a = Dx9ShaderCacheGetVertexShader(Cache(), &m1, id, 0x181, 0x112, 0,
                                                        nullptr, 67);
    IGfxVertexShader *b = Dx9ShaderCacheGetVertexShader(Cache(), &m2, id, 0x3FF, 0x2, 0,
                                                        nullptr, 10);
    EXPECT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(*m1, map);
    EXPECT_EQ(Creations(), 1u);

    u32 ps = Add(Shad(kPs, {{"grTime", 2, 1}}));
    const DxConstantMap *pm;
    Dx9ShaderCacheGetPixelShader(Cache(), &pm, ps);  // this device has no pixel shaders
    EXPECT_EQ(*pm, (DxConstantMap{49, 0x10002}));
}

TEST_F(Dx9ShaderCacheTest, RefusedProgramsLoseComplexityStepByStep) {
    const u32 fvf = GFX_FVF_XYZ | GFX_FVF_NORMAL;
    // Comes to 0x113. The directional count sits in the low three bits and the point count in the
    // next three, so minus 1 drops a directional light and minus 8 a point light; 0x180 sets haze
    // mode 2, which is none.
    const u32 key = 0x100 | 0 << 6 | 2 << 3 | 3;  // haze mode 0, 2 point lights, 3 directional
    // Points 2, 1, 0 and then directional 2, 1, 0: the sixth try has no lights, the seventh no
    // haze either, and after that the cache gives up.
    const u32 ladder[] = {key, key - 8, key - 16, key - 17, key - 18, key - 19, 0x180};
    for (unsigned refused = 0; refused <= 6; ++refused) {
        Dx9ShaderReleaseAll(m_ctx);
        Dx9ShaderResetState(m_ctx);
        GfxNullRefuseVertexShaders(refused);
        Mark();
        const DxConstantMap *map;
        IGfxVertexShader *vs = Dx9ShaderCacheGetVertexShader(Cache(), &map, 0xFFFFFFFF, key,
                                                             fvf, 0, nullptr, 67);
        // Refused tries are logged too: with 2 refusals there are three creations, and the last
        // uses ladder[2], 0x103.
        EXPECT_EQ(Creations(), refused + 1) << refused;
        ASSERT_TRUE(vs) << refused;
        EXPECT_EQ(LastCreated(), Text(ladder[refused], fvf)) << refused;
        // The instance keeps the key it was asked for.
        Mark();
        EXPECT_EQ(Dx9ShaderCacheGetVertexShader(Cache(), &map, 0xFFFFFFFF, key, fvf, 0, nullptr,
                                                67),
                  vs);
        // The refused tries must not be repeated for a key already served.
        EXPECT_EQ(Creations(), 0u);
    }
    Dx9ShaderReleaseAll(m_ctx);
    Dx9ShaderResetState(m_ctx);
    // One refusal for each of the seven steps, so the cache runs out of simpler programs and
    // returns null.
    GfxNullRefuseVertexShaders(7);
    const DxConstantMap *map;
    EXPECT_FALSE(Dx9ShaderCacheGetVertexShader(Cache(), &map, 0xFFFFFFFF, key, fvf, 0, nullptr,
                                               67));
}

TEST_F(Dx9ShaderCacheTest, GeneratedInstancesAreKeyedByEveryWord) {
    const DxConstantMap *map;
    const u32 words[2] = {0, 1};
    IGfxVertexShader *a = Dx9ShaderCacheGetVertexShader(Cache(), &map, 0xFFFFFFFF, 0x181, 0x212,
                                                        2, words, 67);
    const u32 swapped[2] = {1, 0};
    IGfxVertexShader *b = Dx9ShaderCacheGetVertexShader(Cache(), &map, 0xFFFFFFFF, 0x181, 0x212,
                                                        2, swapped, 67);
    EXPECT_NE(a, b);  // equal hashes, different keys
    // A generated map follows register order, not id order: 0x30005 takes registers 5 to 7, so the
    // next entry starts at 8.
    EXPECT_EQ(*map, (DxConstantMap{5, 0x40000, 6, 0x10004, 3, 0x30005, 15, 0x10008, 7, 0x10009}));
    EXPECT_EQ(Creations(), 2u);
}
