/*
 * Pins how the levels of an image lie in one heap block: a table of level pointers closed by null
 * slots, then a palette if there is one, then the level data from smallest to largest. The tests
 * compare the pointers with worked offsets, fill the levels with known bytes and ask the validator
 * whether the block fits its format, sides and level count. Calls that resize or reuse a block
 * take it over, so a test goes on with the returned pointer and frees that one. A cube is one
 * block too, with a table of six faces that each have their own level table.
 */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr size_t SLOT = sizeof(void *);

// Distance in bytes from the start of the block, so layouts can be compared between blocks at
// different addresses.
size_t Offset(void **bits, u32 level) {
    return (size_t)((uintptr_t)bits[level] - (uintptr_t)bits);
}

// Works because the smallest level, the last slot in use, lies right behind the table: an offset
// of 12 * SLOT means 12 slots. In a block with a palette its bytes would be counted as slots as
// well.
u32 SlotCount(void **bits, u32 levels) {
    // The first level's data follows the slots (and the palette).
    return (u32)(Offset(bits, levels - 1) / SLOT);
}

// Gives each level its own byte, 0x10 for level 0, 0x11 for level 1, so a level that is moved,
// dropped or overwritten can be recognised later. It writes the full size of each level, which
// also touches its last byte.
void FillLevels(void **bits, unsigned format, const Coord2u &dims, u32 levels) {
    for (u32 l = 0; l < levels; ++l)
        memset(bits[l], 0x10 + l, ImgCalcLevelBytes(format, &dims, l));
}

}  // namespace

// For ARGB8888 at 4 x 4 the levels take 64, 16 and 4 bytes: the last starts right after the 12
// slots, the middle one 4 bytes on and the first at 4 + 16 = 20. For RGB888 the smallest level has
// 3 bytes and the next starts at 4. A request for 20 levels is cut to the 3 that exist.
TEST(ImgMem, Layouts) {
    struct Case {
        unsigned format;
        Coord2u dims;
        u32 requested;
        u32 levels;
        u32 slots;
        size_t offsets[4];  // of levels 0 ...
    } cases[] = {
        // Smallest first, each level on the next multiple of 4.
        {GR_FORMAT_ARGB8888, {4, 4}, 0, 3, 12, {12 * SLOT + 20, 12 * SLOT + 4, 12 * SLOT}},
        {GR_FORMAT_RGB888, {2, 2}, 0, 2, 12, {12 * SLOT + 4, 12 * SLOT}},
        {GR_FORMAT_DXT1, {4, 4}, 0, 3, 12, {12 * SLOT + 16, 12 * SLOT + 8, 12 * SLOT}},
        {GR_FORMAT_ARGB8888, {4, 4}, 20, 3, 12, {12 * SLOT + 20, 12 * SLOT + 4, 12 * SLOT}},
        {GR_FORMAT_L8, {256, 256}, 9, 9, 14, {}},
    };
    for (const Case &c : cases) {
        void **bits = ImgMemAlloc(c.format, &c.dims, c.requested, nullptr);
        u32 levels = 0;
        // Counting up to the first null slot relies on the table having at least one slot more
        // than there are levels.
        while (bits[levels])
            ++levels;
        EXPECT_EQ(levels, c.levels) << c.format;
        EXPECT_EQ(SlotCount(bits, levels), c.slots) << c.format;
        // A row whose first offset is 0 skips this check; no real level can start at 0, where the
        // table is.
        for (u32 l = 0; l < c.levels && l < 4 && c.offsets[0]; ++l)
            EXPECT_EQ(Offset(bits, l), c.offsets[l]) << c.format << " level " << l;
        for (u32 s = levels; s < c.slots; ++s)
            EXPECT_EQ(bits[s], nullptr);
        EXPECT_TRUE(ImgMemValidate(bits, c.format, &c.dims, c.requested, FALSE));
        FillLevels(bits, c.format, c.dims, levels);  // the sanitizer checks each level fits
        FREE(bits);
    }
}

// A block large enough takes the new layout in place, its slots where a new block's would be;
// a smaller one is given back for a new block.
TEST(ImgMem, AllocReusingLaysOutInPlaceOnlyWhenLargeEnough) {
    const Coord2u large = {64, 64}, small = {16, 8};
    void **block = ImgMemAlloc(GR_FORMAT_ARGB8888, &large, 0, nullptr);
    // Made only to show where the slots of a new block point, so the reused one can be compared
    // with it level by level.
    void **fresh = ImgMemAlloc(GR_FORMAT_ARGB8888, &small, 3, nullptr);
    void **reused = ImgMemAllocReusing(block, GR_FORMAT_ARGB8888, &small, 3);
    ASSERT_EQ(reused, block);
    for (u32 l = 0; l < 3; ++l)
        EXPECT_EQ(Offset(reused, l), Offset(fresh, l)) << l;
    for (u32 s = 3; s < SlotCount(fresh, 3); ++s)
        EXPECT_EQ(reused[s], nullptr);
    FillLevels(reused, GR_FORMAT_ARGB8888, small, 3);
    // The call takes over reused, which must not be touched or freed afterwards.
    void **grown = ImgMemAllocReusing(reused, GR_FORMAT_ARGB8888, &large, 0);
    EXPECT_TRUE(ImgMemValidate(grown, GR_FORMAT_ARGB8888, &large, 0, FALSE));
    // With no block to reuse, the call works as a plain allocation.
    void **made = ImgMemAllocReusing(nullptr, GR_FORMAT_ARGB8888, &small, 3);
    EXPECT_TRUE(ImgMemValidate(made, GR_FORMAT_ARGB8888, &small, 3, FALSE));
    FREE(made);
    FREE(grown);
    FREE(fresh);
}

TEST(ImgMem, Palettes) {
    Coord2u dims = {8, 8};
    // Starts as a non-null value, so the call has to write the pointer for the check below to
    // hold.
    u32 *palette = (u32 *)1;
    void **bits = ImgMemAlloc(GR_FORMAT_P8, &dims, 0, &palette);
    EXPECT_EQ((uintptr_t)palette, (uintptr_t)bits + 12 * SLOT);
    // The palette has 256 entries of 4 bytes, so it moves the smallest level back by 1024. That
    // shift is why the same block fails validation when no palette is expected.
    EXPECT_EQ(Offset(bits, 3), 12 * SLOT + 1024);
    memset(palette, 0xAB, 1024);
    EXPECT_TRUE(ImgMemValidate(bits, GR_FORMAT_P8, &dims, 0, TRUE));
    EXPECT_FALSE(ImgMemValidate(bits, GR_FORMAT_P8, &dims, 0, FALSE));
    FREE(bits);

    // The variable still points into the freed block here, so the call must reset it to null for a
    // format without a palette.
    void **plain = ImgMemAlloc(GR_FORMAT_ARGB8888, &dims, 0, &palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(Offset(plain, 3), 12 * SLOT);
    // A palette asked of a format without one counts for nothing.
    EXPECT_TRUE(ImgMemValidate(plain, GR_FORMAT_ARGB8888, &dims, 0, TRUE));
    FREE(plain);
}

// Growing keeps the old levels as the lower levels of the new chain, and shrinking back keeps
// them again, whether the allocation could stay or had to move.
TEST(ImgMem, SetLevelCountKeepsLevels) {
    for (BOOL roomy : {FALSE, TRUE}) {
        Coord2u small = {4, 4}, big = {8, 8};
        // A block made for the bigger chain has room for it: the resizes stay in place.
        void **bits = roomy ? ImgMemSetLevelCount(ImgMemAlloc(GR_FORMAT_ARGB8888, &big, 0, nullptr),
                                                  GR_FORMAT_ARGB8888, &small, 0)
                            : ImgMemAlloc(GR_FORMAT_ARGB8888, &small, 0, nullptr);
        FillLevels(bits, GR_FORMAT_ARGB8888, small, 3);
        void **before = bits;

        // The old 4 x 4 chain becomes levels 1 to 3 of the 8 x 8 one, and level 0 is new and has
        // no defined content. The moved levels are therefore expected to hold 0x10 + l - 1.
        bits = ImgMemSetLevelCount(bits, GR_FORMAT_ARGB8888, &big, 4);
        EXPECT_EQ(bits == before, roomy);
        EXPECT_TRUE(ImgMemValidate(bits, GR_FORMAT_ARGB8888, &big, 4, FALSE));
        for (u32 l = 1; l < 4; ++l) {
            u32 bytes = (u32)ImgCalcLevelBytes(GR_FORMAT_ARGB8888, &big, l);
            for (u32 i = 0; i < bytes; ++i)
                ASSERT_EQ(((u8 *)bits[l])[i], 0x10 + l - 1) << roomy << " level " << l;
        }
        // Marks the whole new level, 8 * 8 * 4 = 256 bytes, so that shrinking to the wrong end of
        // the chain would show 0x77.
        memset(bits[0], 0x77, 256);

        bits = ImgMemSetLevelCount(bits, GR_FORMAT_ARGB8888, &small, 3);
        EXPECT_TRUE(ImgMemValidate(bits, GR_FORMAT_ARGB8888, &small, 3, FALSE));
        for (u32 l = 0; l < 3; ++l)
            EXPECT_EQ(((u8 *)bits[l])[0], 0x10 + l) << roomy << " level " << l;
        // Asking for the layout the block already has must return the same block.
        EXPECT_EQ(ImgMemSetLevelCount(bits, GR_FORMAT_ARGB8888, &small, 3), bits);
        FREE(bits);
    }
}

TEST(ImgMem, Validation) {
    Coord2u dims = {16, 8};
    u32 levels = ImgCalcLevelCount(&dims);
    // Makes a copy with a chosen allocation size. The slots are filled again after the copy
    // because the copied ones still point into the source block, and the copy length is capped so
    // that neither block is overrun.
    auto copyBlock = [&](void **from, size_t bytes) {
        ImgMemLayout layout;
        Coord2u one = {1, 1};
        ImgMemCalcLayout(&layout, 16, &one, &dims, levels, 12, FALSE);
        void **to = (void **)ALLOC(bytes);
        memcpy(to, from, bytes < layout.totalBytes ? bytes : layout.totalBytes);
        ImgMemFillSlots(to, &layout, levels, 12);
        return to;
    };
    void **good = ImgMemAlloc(GR_FORMAT_RGB565, &dims, 0, nullptr);
    ImgMemLayout layout;
    Coord2u one = {1, 1};
    ImgMemCalcLayout(&layout, 16, &one, &dims, levels, 12, FALSE);

    EXPECT_FALSE(ImgMemValidate(nullptr, GR_FORMAT_RGB565, &dims, 0, FALSE));
    EXPECT_TRUE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 0, FALSE));
    // A request above the full chain is cut to it and accepts the 5 levels of 16 x 8, whereas 2
    // asks for a shorter chain than the block holds.
    EXPECT_TRUE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 99, FALSE));
    EXPECT_FALSE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 2, FALSE));
    EXPECT_FALSE(ImgMemValidate(good, GR_FORMAT_ARGB8888, &dims, 0, FALSE));
    Coord2u other = {32, 8};
    EXPECT_FALSE(ImgMemValidate(good, GR_FORMAT_RGB565, &other, 0, FALSE));

    // Spare room behind the layout is tolerated up to a point: 4096 bytes pass and 4160 do not.
    void **roomy = copyBlock(good, layout.totalBytes + 4096);
    EXPECT_TRUE(ImgMemValidate(roomy, GR_FORMAT_RGB565, &dims, 0, FALSE));
    FREE(roomy);
    void **tooRoomy = copyBlock(good, layout.totalBytes + 4096 + 64);
    EXPECT_FALSE(ImgMemValidate(tooRoomy, GR_FORMAT_RGB565, &dims, 0, FALSE));
    FREE(tooRoomy);
    void **small = copyBlock(good, layout.totalBytes - 1);
    if (MemSize(small) < layout.totalBytes) {  // the heap may round the block up
        EXPECT_FALSE(ImgMemValidate(small, GR_FORMAT_RGB565, &dims, 0, FALSE));
    }
    FREE(small);

    // Unused slots must stay null; levels + 2 is slot 7 of 12, past the one that ends the list.
    // Each damage from here on is undone before the next, so every check fails for one reason
    // only.
    good[levels + 2] = good[0];
    EXPECT_FALSE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 0, FALSE));
    good[levels + 2] = nullptr;
    // A pointer still inside the block is not enough; each level must lie exactly where the layout
    // puts it.
    good[1] = (u8 *)good[1] + 4;
    EXPECT_FALSE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 0, FALSE));
    good[1] = (u8 *)good[1] - 4;
    // A smallest level pointing outside the block.
    void *smallest = good[levels - 1];
    good[levels - 1] = (void *)&dims;
    EXPECT_FALSE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 0, FALSE));
    good[levels - 1] = smallest;
    EXPECT_TRUE(ImgMemValidate(good, GR_FORMAT_RGB565, &dims, 0, FALSE));
    FREE(good);

    // Too small to hold even the slots.
    void **tiny = (void **)ALLOCZERO(2 * SLOT);
    EXPECT_FALSE(ImgMemValidate(tiny, GR_FORMAT_RGB565, &dims, 0, FALSE));
    FREE(tiny);
}

TEST(ImgMem, Cubes) {
    Coord2u dims = {8, 8};
    for (unsigned format : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, GR_FORMAT_DXT1, GR_FORMAT_A8}) {
        void **faces = ImgMemAllocCube(format, &dims, 0);
        for (u32 f = 0; f < 6; ++f) {
            // Each face starts with a table of pointers and so needs pointer alignment. The
            // ARGB8888 levels of 8 x 8 take 4 + 16 + 64 + 256 = 340 bytes, not a multiple of 8, so
            // with 8-byte pointers the next face needs padding before it.
            EXPECT_EQ((uintptr_t)faces[f] % SLOT, 0u) << format;
            FillLevels((void **)faces[f], format, dims, 4);
        }
        EXPECT_TRUE(ImgMemValidateCube(faces, format, &dims, 0)) << format;
        EXPECT_FALSE(ImgMemValidateCube(faces, format, &dims, 2)) << format;
        void *face = faces[3];
        // Two faces sharing one table must be refused, even though that table is itself valid.
        faces[3] = faces[2];
        EXPECT_FALSE(ImgMemValidateCube(faces, format, &dims, 0)) << format;
        faces[3] = face;
        ((void **)faces[5])[7] = face;
        EXPECT_FALSE(ImgMemValidateCube(faces, format, &dims, 0)) << format;
        FREE(faces);
    }
    EXPECT_FALSE(ImgMemValidateCube(nullptr, GR_FORMAT_ARGB8888, &dims, 0));
}

TEST(ImgMemDeathTest, Preconditions) {
    Coord2u dims = {4, 4}, huge = {16384, 16384};
    EXPECT_EXIT(ImgMemAllocCube(GR_FORMAT_P8, &dims, 0), ::testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_EXIT(ImgMemAlloc(GR_FORMATS, &dims, 0, nullptr), ::testing::ExitedWithCode(1),
                "format < GR_FORMATS");
    EXPECT_EXIT(ImgMemAlloc(GR_FORMAT_ARGB8888, &huge, 1, nullptr), ::testing::ExitedWithCode(1),
                "IMG_MAX_BLOCK_BYTES");
    Coord2u block = {4, 3};
    EXPECT_EXIT(ImgMemAllocBlock(8, &block, &dims, 0, FALSE, nullptr), ::testing::ExitedWithCode(1),
                "MathIsPow2\\(blockSize.y\\)");
    // A table of nulls describes an image with no levels, from which a resize has nothing to
    // start.
    void *empty[12] = {};
    EXPECT_EXIT(ImgMemSetLevelCount(empty, GR_FORMAT_ARGB8888, &dims, 1), ::testing::ExitedWithCode(1),
                "prevLevels");
}
