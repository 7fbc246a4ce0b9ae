// The skill-icon texture cache: references, the least-recently-used order that only handing out
// a texture changes, trimming past referenced icons, and the cache's own reference count.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmTextureCache.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace gm_texture_cache_test {

class GmTextureCacheTest : public UiSharedFixture {
protected:
    static std::vector<u32> Ids(u32 first, unsigned count) {
        std::vector<u32> ids(count);
        std::iota(ids.begin(), ids.end(), first);
        return ids;
    }
};

TEST_F(GmTextureCacheTest, OnlyHandingOutATextureMakesAnIconRecent) {
    GmCtlTextureCache cache;
    cache.Preload(100);
    cache.AddRef(101, nullptr);
    cache.AddRef(102, nullptr);
    EXPECT_EQ(cache.GetOrderForTest(), (std::vector<u32>{100, 101, 102}));
    // A reference without a handle, a preload and a release leave the order.
    cache.AddRef(100, nullptr);
    cache.Preload(101);
    cache.Release(100);
    EXPECT_EQ(cache.GetOrderForTest(), (std::vector<u32>{100, 101, 102}));
    EXPECT_EQ(cache.GetReferencesForTest(100), 0);
    EXPECT_EQ(cache.GetCount(), 3u);

    HGrTexture texture = nullptr;
    cache.AddRef(100, &texture);
    ASSERT_NE(texture, nullptr);
    HandleClose(texture);
    EXPECT_EQ(cache.GetOrderForTest(), (std::vector<u32>{101, 102, 100}));
    cache.GetTexture(101, &texture);
    HandleClose(texture);
    EXPECT_EQ(cache.GetOrderForTest(), (std::vector<u32>{102, 100, 101}));
    EXPECT_EQ(cache.GetReferencesForTest(101), 1);
    for (u32 id : {100u, 101u, 102u})
        cache.Release(id);
    // Released to zero, the icons stay until a trim.
    EXPECT_EQ(cache.GetCount(), 3u);
    cache.Trim(3);
    EXPECT_EQ(cache.GetCount(), 3u);
    cache.Trim(1);
    EXPECT_EQ(cache.GetOrderForTest(), (std::vector<u32>{101}));
}

// 150 icons, the 60 least recent referenced: the trim to 100 drops the 50 after them.
TEST_F(GmTextureCacheTest, TrimSkipsReferencedIcons) {
    GmCtlTextureCache cache;
    for (u32 id : Ids(1000, 150))
        cache.AddRef(id, nullptr);
    for (u32 id : Ids(1060, 90))
        cache.Release(id);
    cache.Trim(100);
    EXPECT_EQ(cache.GetCount(), 100u);
    std::vector<u32> kept = Ids(1000, 60);
    for (u32 id : Ids(1110, 40))
        kept.push_back(id);
    EXPECT_EQ(cache.GetOrderForTest(), kept);
    // With every icon referenced nothing goes.
    for (u32 id : Ids(1110, 40))
        cache.AddRef(id, nullptr);
    cache.Trim(10);
    EXPECT_EQ(cache.GetCount(), 100u);
    for (u32 id : kept)
        cache.Release(id);
}

TEST_F(GmTextureCacheTest, MisuseIsFatal) {
    GmCtlTextureCache cache;
    cache.Preload(5);
    HGrTexture texture = nullptr;
    EXPECT_EXIT(cache.GetTexture(5, &texture), ::testing::ExitedWithCode(1), "referenceCount");
    EXPECT_EXIT(cache.GetTexture(6, &texture), ::testing::ExitedWithCode(1), "record");
    EXPECT_EXIT(cache.Release(5), ::testing::ExitedWithCode(1), "referenceCount");
    EXPECT_EXIT(
        {
            GmCtlTextureCache held;
            held.AddRef(5, nullptr);
        },
        ::testing::ExitedWithCode(1), "referenceCount");
}

// The skill images' cache lives from the first reference to the last; trim and preload need it.
TEST_F(GmTextureCacheTest, TheSharedCacheCountsItsUsers) {
    ASSERT_EQ(GmCtlSkImageCacheGet(), nullptr);
    EXPECT_EXIT(GmCtlSkImageCacheTrim(), ::testing::ExitedWithCode(1), "s_iconTextureCache");
    EXPECT_EXIT(GmApiSkImageCacheRelease(), ::testing::ExitedWithCode(1), "ReferenceCount");
    GmCtlSkImageCacheAddRef();
    GmCtlTextureCache *cache = GmCtlSkImageCacheGet();
    ASSERT_NE(cache, nullptr);
    GmCtlSkImageCacheAddRef();
    EXPECT_EQ(GmCtlSkImageCacheGet(), cache);
    EXPECT_EQ(GmCtlSkImageCacheGetRefsForTest(), 2u);

    const std::vector<u32> icons = Ids(2000, 120);
    GmApiSkImageCachePreload(unsigned(icons.size()), icons.data());
    GmApiSkImageCachePreload(0, nullptr);
    EXPECT_EQ(cache->GetCount(), 120u);
    EXPECT_EXIT(GmApiSkImageCachePreload(1, nullptr), ::testing::ExitedWithCode(1), "iconFileIdFirst");
    GmCtlSkImageCacheTrim();
    EXPECT_EQ(cache->GetCount(), 100u);
    EXPECT_EQ(cache->GetOrderForTest().front(), 2020u);

    GmApiSkImageCacheRelease();
    EXPECT_EQ(GmCtlSkImageCacheGet(), cache);
    GmApiSkImageCacheRelease();
    EXPECT_EQ(GmCtlSkImageCacheGet(), nullptr);
    EXPECT_EQ(GmCtlSkImageCacheGetRefsForTest(), 0u);
}

}  // namespace gm_texture_cache_test
