#include <gtest/gtest.h>

#include <string.h>

#include "Base/Os/Mem.h"
#include "Base/Os/MemAdvise.h"

namespace MemAdviseTestNs {

u8 PatternByte(size_t i) {
    return (u8)(i * 131 + (i >> 12));
}

// Mapping a block's pages ahead of its filler keeps every byte already written: the hints run
// over a block half filled, the rest is written while the helper may still be mapping.
TEST(MemAdvise, HintsKeepTheContentOfBlocksFilledBeforeAndAfterThem) {
    for (size_t bytes : {(size_t)4096, (size_t)(6u << 20) + 123}) {
        for (bool soon : {false, true}) {
            u8 *block = (u8 *)ALLOC(bytes);
            for (size_t i = 0; i < bytes / 2; ++i)
                block[i] = PatternByte(i);
            if (soon)
                MemAdviseFilledSoon(block, bytes);
            else
                MemAdviseFilledWhole(block, bytes);
            for (size_t i = bytes / 2; i < bytes; ++i)
                block[i] = PatternByte(i);
            size_t bad = bytes;
            for (size_t i = 0; i < bytes && bad == bytes; ++i)
                if (block[i] != PatternByte(i))
                    bad = i;
            EXPECT_EQ(bad, bytes) << bytes << (soon ? " soon" : " whole");
            FREE(block);
        }
    }
}

}  // namespace MemAdviseTestNs
