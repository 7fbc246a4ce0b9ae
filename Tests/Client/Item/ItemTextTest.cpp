// The item text builder: random codes against the independent model of Tools/ItemTextModel.py
// (digests of its texts for the same cases, drawn here from the same generator), the rules' edge
// cases by hand, arguments outside their tables, and the gold text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemCode.h"
#include "Client/Item/ItemText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ItemTextTestNs {

using Words = std::vector<char16_t>;

Words Of(const char16_t *coded) {
    Words out;
    if (coded)
        out.assign(coded, coded + std::char_traits<char16_t>::length(coded) + 1);
    return out;
}
Words Of(const TArray<char16_t> &buffer) {
    return Words(buffer.Ptr(), buffer.Ptr() + buffer.Count());
}
Words Join(Words a, const Words &b) {
    if (a.empty())
        return b;
    a.back() = CONCAT_CODED;
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Words Id(u32 id) { return Of(TextEncodeId(id)); }

u32 Word(u32 id, u32 low18, u32 groupEnd = 0, u32 kind = 0, u32 hidden = 0) {
    return low18 | hidden << 18 | groupEnd << 19 | id << 20 | kind << 30;
}
u32 Arg(u32 id, u32 arg, u32 lo = 0, u32 groupEnd = 0) { return Word(id, lo | arg << 8, groupEnd); }

struct Texts {
    Words name, single, description;
};

struct Item {
    Words base = Of(TextEncodeId(5000));
    u32 quantity = 1, type = 2, scaling = 0, flags = 0, itemFlags = 0, unitValue = 0, priceTag = 0;
    std::vector<u32> code;

    Texts Build() const {
        TArray<char16_t> name, single, description;
        ItemNameBuild(base.empty() ? nullptr : base.data(), quantity, type, scaling, flags, itemFlags, unitValue,
                      priceTag, (u32)code.size(), code.data(), &name, &single, &description);
        return {Of(name), Of(single), Of(description)};
    }
};

// ---- the model's random cases ----------------------------------------------------------------

class Rng {
public:
    explicit Rng(u32 seed) : m_x(seed) {}
    u32 Next() {
        m_x ^= m_x << 13;
        m_x ^= m_x >> 17;
        m_x ^= m_x << 5;
        return m_x;
    }
    u32 Below(u32 n) { return Next() % n; }

private:
    u32 m_x;
};

Item MakeCase(Rng &rng) {
    static constexpr u32 commonTypes[] = {0, 4, 5, 7, 8, 11, 13, 16, 17, 19, 20, 21, 32};
    static constexpr u32 flagBits[] = {0x1, 0x2, 0x10, 0x20, 0x100, 0x4000, 0x20000, 0x200000, 0x400000,
                                       0x800000, 0x4000000, 0x8000000, 0x10000000};
    Item item;
    item.type = rng.Below(2) ? commonTypes[rng.Below(13)] : rng.Below(46);
    item.flags = rng.Next() & 0x7FF;
    item.itemFlags = 0;
    for (u32 bit : flagBits)
        if (rng.Below(4) == 0)
            item.itemFlags |= bit;
    item.quantity = rng.Below(3) == 0 ? rng.Below(250) + 2 : 1;
    item.scaling = rng.Below(3) == 0 ? rng.Below(21) : 0;
    item.unitValue = rng.Below(2) ? rng.Below(5000000) : 0;
    item.priceTag = rng.Below(2) ? rng.Below(100000) : 0;
    u32 form = rng.Below(8);
    if (form == 0) {
        item.base = {5, 0};
    } else if (form == 1) {
        item.base = {0};
    } else {
        u32 id = rng.Below(100000);
        item.base = form == 2 ? Of(TextEncode(id, TEXT_PARAM_NUM_1, rng.Below(70000), 0)) : Id(id);
    }
    static constexpr u32 marked[] = {542, 543, 546, 548, 577, 578, 587, 589, 600, 601, 638, 650};
    BOOL afterAffix = FALSE;
    for (u32 n = rng.Below(21); n; --n) {
        u32 pick = rng.Below(8), id;
        if (afterAffix && rng.Below(2))
            id = marked[rng.Below(12)];
        else if (pick == 0)
            id = rng.Below(21);
        else if (pick == 1)
            id = rng.Below(2) ? 595 : 7;
        else if (pick < 5)
            id = 513 + rng.Below(138);
        else
            id = 1 + rng.Below(650);
        afterAffix = id == 7 || id == 595;
        if (afterAffix && rng.Below(4) == 0)
            item.code.push_back(Word(8, rng.Below(14) << 8));
        u32 low18;
        if (rng.Below(2)) {
            u32 small = rng.Below(2);
            u32 lo = rng.Below(small ? 4 : 256);
            low18 = lo | rng.Below(small ? 16 : 64) << 8;
        } else {
            low18 = rng.Below(1 << 18);
        }
        if (id == ITEM_MOD_ATTRIB && rng.Below(2)) {
            u32 lo = rng.Below(4);
            low18 = lo | (40 + rng.Below(12)) << 8;
        }
        u32 hidden = rng.Below(10) == 0;
        u32 end = rng.Below(3) == 0;
        u32 kind = rng.Below(10) == 0 ? 3 : rng.Below(3);
        item.code.push_back(Word(id, low18, end, kind, hidden));
    }
    return item;
}

u32 Digest(const Texts &texts) {
    u32 h = 0x811C9DC5;
    const Words *parts[] = {&texts.name, &texts.single, &texts.description};
    for (u32 k = 0; k < 3; ++k) {
        if (k)
            h = (h ^ 0xFFFF) * 0x01000193;
        for (char16_t w : *parts[k])
            h = (h ^ w) * 0x01000193;
    }
    return h;
}

std::string Hex(const Words &words) {
    std::string out;
    char buf[8];
    for (char16_t w : words) {
        snprintf(buf, sizeof buf, "%x ", (unsigned)w);
        out += buf;
    }
    return out;
}

class ItemTextTest : public PropContextTest {};

TEST_F(ItemTextTest, MatchesTheModelOnRandomCodes) {
    std::ifstream in(TestDataPath("Item/text-digests.txt"));
    ASSERT_TRUE(in.good());
    Rng rng(0x17E7);
    std::string line;
    u32 index = 0, failures = 0;
    while (std::getline(in, line)) {
        Item item = MakeCase(rng);
        Texts texts = item.Build();
        for (const Words *words : {&texts.name, &texts.single, &texts.description}) {
            if (!words->empty()) {
                ASSERT_TRUE(TextValidateCoded(words->data())) << "case " << index;
            }
        }
        if (Digest(texts) != std::stoul(line, nullptr, 16) && failures++ < 5)
            ADD_FAILURE() << "case " << index << " (Tools/ItemTextModel.py --case " << index << ")\nname "
                          << Hex(texts.name) << "\nsingle " << Hex(texts.single) << "\ndesc "
                          << Hex(texts.description);
        ++index;
        TextReleaseBuffers();
    }
    EXPECT_EQ(index, 10000u);
    EXPECT_EQ(failures, 0u);
}

}  // namespace ItemTextTestNs
