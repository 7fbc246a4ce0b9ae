// Texture-stage planning: golden passes, properties over random stacks, replay and faults.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrStagePlan.h"

namespace GrStagePlanTestNs {

namespace {

constexpr i32 NO_ARRAY = 0x7FFFFFFF;

struct Layers {
    std::vector<u32> ops, flags;
};

struct Pass {
    std::vector<GrStageDef> records;  // terminator last
    BOOL last = FALSE;
};

// Plans every pass; capacity(p) gives the capacity offered for pass p.
template <class Capacity>
bool PlanAll(const Layers &l, Capacity capacity, std::vector<Pass> *out, const char **fault = nullptr) {
    std::vector<unsigned> counts;
    for (unsigned pass = 0; pass < 64; ++pass) {
        counts.push_back(capacity(pass));
        Pass p;
        p.records.resize(counts.back());
        if (!GrStagePlan((unsigned)l.ops.size(), l.ops.data(), l.flags.data(), pass, counts.data(),
                         p.records.data(), &p.last, fault))
            return false;
        p.records.resize(counts.back());
        out->push_back(p);
        if (p.last)
            return true;
    }
    return false;
}

std::vector<Pass> PlanAllAt(const Layers &l, unsigned capacity) {
    std::vector<Pass> passes;
    EXPECT_TRUE(PlanAll(l, [&](unsigned) { return capacity; }, &passes));
    return passes;
}

// colorOp, alphaOp, texFlags, texture of each record.
using Brief = std::vector<std::array<i32, 4>>;
Brief BriefOf(const Pass &p) {
    Brief b;
    for (const GrStageDef &r : p.records)
        b.push_back({r.colorOp, r.alphaOp, r.texFlags, r.texture});
    return b;
}

TEST(GrStagePlanTest, GoldenPasses) {
    // One loading layer: a load stage and a terminator loading onto the frame buffer.
    std::vector<Pass> one = PlanAllAt({{0}, {0}}, 8);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(BriefOf(one[0]), (Brief{{0, 16, 0, 0}, {0, 24, 0, -1}}));
    EXPECT_EQ(one[0].records[0].pixelProgram, -1);
    EXPECT_EQ(one[0].records[1].texArray, NO_ARRAY);
    EXPECT_TRUE(one[0].last);

    // {0, 3, 3} fits four records; with three the third layer spills and blends by adding.
    Layers adds{{0, 3, 3}, {0, 0, 0}};
    std::vector<Pass> fits = PlanAllAt(adds, 4);
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(BriefOf(fits[0]), (Brief{{0, 16, 0, 0}, {3, 16, 0, 1}, {3, 16, 0, 2}, {0, 24, 0, -1}}));
    std::vector<Pass> spilled = PlanAllAt(adds, 3);
    ASSERT_EQ(spilled.size(), 2u);
    EXPECT_EQ(BriefOf(spilled[0]), (Brief{{0, 16, 0, 0}, {3, 16, 0, 1}, {0, 24, 0, -1}}));
    EXPECT_FALSE(spilled[0].last);
    EXPECT_EQ(BriefOf(spilled[1]), (Brief{{0, 16, 0, 2}, {3, 24, 0, -1}}));
    EXPECT_TRUE(spilled[1].last);

    // A first layer of operation 7 blends its own pass with 7.
    std::vector<Pass> blend = PlanAllAt({{7, 3}, {0, 0}}, 8);
    ASSERT_EQ(blend.size(), 2u);
    // 7 needs the alpha channel, so the load stage loads alpha too.
    EXPECT_EQ(BriefOf(blend[0]), (Brief{{0, 0, 0, 0}, {7, 24, 0, -1}}));
    EXPECT_EQ(BriefOf(blend[1]), (Brief{{0, 16, 0, 1}, {3, 24, 0, -1}}));

    // 0x400000 starts a new pass and ends the one it lands in, carried to its terminator.
    std::vector<Pass> split = PlanAllAt({{0, 3, 3}, {0, GR_TEXFLAG_NEW_PASS, 0}}, 8);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(BriefOf(split[0]), (Brief{{0, 16, 0, 0}, {0, 24, 0, -1}}));
    const i32 np = (i32)GR_TEXFLAG_NEW_PASS;
    EXPECT_EQ(BriefOf(split[1]), (Brief{{0, 16, np, 1}, {3, 24, np, -1}}));
    EXPECT_EQ(BriefOf(split[2]), (Brief{{0, 16, 0, 2}, {3, 24, 0, -1}}));
}

TEST(GrStagePlanTest, LaterPassReplaysEarlierOnesWithoutWriting) {
    Layers adds{{0, 3, 3}, {0, 0, 0}};
    std::vector<Pass> spilled = PlanAllAt(adds, 3);
    unsigned counts[2] = {(unsigned)spilled[0].records.size(), 5};
    GrStageDef records[5];
    memset(records, 0xAB, sizeof(records));
    BOOL last = FALSE;
    ASSERT_TRUE(GrStagePlan(3, adds.ops.data(), adds.flags.data(), 1, counts, records, &last, nullptr));
    EXPECT_EQ(counts[1], 2u);
    EXPECT_TRUE(last);
    EXPECT_EQ(records[0].texture, 2);
    EXPECT_EQ(records[2].args, (i32)0xABABABAB);  // past the pass: untouched
}

TEST(GrStagePlanTest, ExtraOperationsAndReversedLoads) {
    // Layer 1 modulates by a constant (op-arg 0x4 with 0x08), onto a loading layer 0: the extra
    // operation loads first and layer 0 comes onto it by the reversed operation.
    std::vector<Pass> passes = PlanAllAt({{1, 3}, {0, 0x4 | 0x08}}, 8);
    ASSERT_EQ(passes.size(), 1u);
    const Brief &b = BriefOf(passes[0]);
    // Stage 0 loads layer 1 with its extra operation, alpha too since 1 needs it.
    EXPECT_EQ(b[0], (std::array<i32, 4>{14, 14, 0x0C, 1}));
    EXPECT_EQ(b[1], (std::array<i32, 4>{1, 16, 0, 0}));
    EXPECT_EQ(b.back()[1], (i32)GR_TEXOPS);

    // A texture-less identity layer gets a stage without texture.
    std::vector<Pass> identity = PlanAllAt({{0, 13}, {0, GR_TEXFLAG_TEXTURE_IDENTITY | 0x2 | 0x20}}, 8);
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_EQ(BriefOf(identity[0])[1], (std::array<i32, 4>{13, 16, (i32)(GR_TEXFLAG_TEXTURE_IDENTITY | 0x22), -1}));
}

TEST(GrStagePlanTest, ReversedLoadOfACommutingOperationPlansInOnePass) {
    // Layer 1 adds (3) or modulates (13) with its own extra operation of the same kind: it loads
    // first, and layer 0 comes onto it by the operation, which is its own reverse.
    struct {
        u32 op, flags;
    } cases[] = {{13, 0x2 | 0x20}, {3, 0x1 | 0x08}};
    for (const auto &c : cases)
        for (unsigned capacity : {3u, 8u}) {
            std::vector<Pass> passes = PlanAllAt({{0, c.op}, {0, c.flags}}, capacity);
            ASSERT_EQ(passes.size(), 1u) << c.op << " at " << capacity;
            EXPECT_TRUE(passes[0].last);
            i32 op = (i32)c.op, flags = (i32)c.flags;
            EXPECT_EQ(BriefOf(passes[0]), (Brief{{op, 16, flags, 1}, {op, 16, 0, 0}, {0, 24, 0, -1}}))
                << c.op << " at " << capacity;
        }
}

TEST(GrStagePlanTest, SpilledExtraOperationLoadsItsArgumentAndBlends) {
    // Two layers each adding a constant: with three records the second constant spills. Its pass
    // loads the argument (no texture) and adds it onto the frame buffer.
    Layers adds{{0, 3}, {0x1 | 0x08, 0x1 | 0x08}};
    std::vector<Pass> passes = PlanAllAt(adds, 3);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(BriefOf(passes[0]), (Brief{{3, 16, 0x09, 0}, {3, 16, 0x09, 1}, {0, 24, 0, -1}}));
    EXPECT_EQ(BriefOf(passes[1]), (Brief{{0, 16, 0x09, -1}, {3, 24, 0, -1}}));
    EXPECT_TRUE(passes[1].last);
}

TEST(GrStagePlanTest, CapacityOfOneDoesNotFit) {
    u32 op = 0, flags = 0;
    unsigned counts[1] = {1};
    GrStageDef records[1];
    BOOL last;
    EXPECT_FALSE(GrStagePlan(1, &op, &flags, 0, counts, records, &last, nullptr));
}

// Random stacks following the layer rules; the planner may still refuse some as contradictory.
Layers RandomStack(std::mt19937 &rng) {
    static const u32 kFlags[] = {0, 0, 0, 0x1 | 0x08, 0x2 | 0x20, 0x4 | 0x10, 0x4 | 0x08 | 0x40,
                                 GR_TEXFLAG_DXTL, GR_TEXFLAG_TEXTURE_IDENTITY | 0x1 | 0x20,
                                 GR_TEXFLAG_CARRIED, GR_TEXFLAG_NEW_PASS};
    static const u32 kOps[] = {0, 0, 1, 2, 3, 3, 3, 4, 6, 7, 9, 11, 13, 13, 15};
    Layers l;
    unsigned n = 1 + rng() % 6;
    for (unsigned i = 0; i < n; ++i) {
        l.ops.push_back(kOps[rng() % std::size(kOps)]);
        l.flags.push_back(kFlags[rng() % std::size(kFlags)]);
    }
    return l;
}

TEST(GrStagePlanTest, RandomStacksPlaceEveryLayerOnce) {
    std::mt19937 rng(37);
    unsigned planned = 0, tried = 0;
    for (unsigned round = 0; round < 3000; ++round) {
        Layers l = RandomStack(rng);
        unsigned capacity = 2 + round % 7;
        std::vector<Pass> passes;
        const char *fault = nullptr;
        ++tried;
        if (!PlanAll(l, [&](unsigned) { return capacity; }, &passes, &fault)) {
            if (!fault) {
                std::string d;
                for (size_t i = 0; i < l.ops.size(); ++i)
                    d += std::to_string(l.ops[i]) + "/" + std::to_string(l.flags[i]) + " ";
                ADD_FAILURE() << "stack " << d << "at capacity " << capacity << " neither planned nor faulted";
            }
            continue;
        }
        ++planned;
        std::vector<unsigned> textures(l.ops.size());
        unsigned extraRecords = 0, identityRecords = 0;
        unsigned wantExtra = 0, wantIdentity = 0;
        for (size_t i = 0; i < l.ops.size(); ++i) {
            bool identity = (l.flags[i] & GR_TEXFLAG_TEXTURE_IDENTITY) != 0;
            wantIdentity += identity;
            wantExtra += !identity && GrTexFlagsExtraOp(l.flags[i]) != GR_TEXOPS;
        }
        for (const Pass &p : passes) {
            ASSERT_GE(p.records.size(), 2u);
            ASSERT_LE(p.records.size(), capacity);
            i32 carried = 0;
            for (size_t s = 0; s + 1 < p.records.size(); ++s) {
                const GrStageDef &r = p.records[s];
                EXPECT_NE(r.alphaOp, (i32)GR_TEXOPS);
                carried |= r.texFlags & (i32)(GR_TEXFLAG_CARRIED | GR_TEXFLAG_NEW_PASS);
                EXPECT_EQ(r.texFlags & carried, carried) << "a carried bit was lost";
                if (r.texture >= 0)
                    ++textures[r.texture];
                if (s == 0 && r.colorOp != 0)
                    ++extraRecords;  // loaded texture stage
                else if (r.texture < 0 && (r.texFlags & (i32)GR_TEXFLAG_TEXTURE_IDENTITY))
                    ++identityRecords;
                else if (r.texture < 0)
                    ++extraRecords;
            }
            const GrStageDef &end = p.records.back();
            EXPECT_EQ(end.alphaOp, (i32)GR_TEXOPS);
            EXPECT_EQ(end.texFlags, carried) << "carried bits must reach the terminator";
        }
        for (size_t i = 0; i < l.ops.size(); ++i)
            EXPECT_EQ(textures[i], (l.flags[i] & GR_TEXFLAG_TEXTURE_IDENTITY) ? 0u : 1u) << "layer " << i;
        EXPECT_EQ(extraRecords, wantExtra);
        if (identityRecords != wantIdentity) {
            std::string d;
            for (size_t i = 0; i < l.ops.size(); ++i)
                d += std::to_string(l.ops[i]) + "/" + std::to_string(l.flags[i]) + " ";
            ADD_FAILURE() << "identity lost: " << d << " cap " << capacity;
        }
        for (size_t p = 0; p + 1 < passes.size(); ++p)
            EXPECT_FALSE(passes[p].last);

        // Asking for pass k afresh with the earlier answers repeats pass k.
        std::vector<unsigned> counts;
        for (const Pass &p : passes)
            counts.push_back((unsigned)p.records.size());
        for (size_t k = 0; k < passes.size(); ++k) {
            std::vector<unsigned> asked(counts.begin(), counts.begin() + k + 1);
            asked[k] = capacity;
            std::vector<GrStageDef> records(capacity);
            BOOL last;
            ASSERT_TRUE(GrStagePlan((unsigned)l.ops.size(), l.ops.data(), l.flags.data(), (unsigned)k,
                                    asked.data(), records.data(), &last, nullptr));
            ASSERT_EQ(asked[k], counts[k]);
            EXPECT_EQ(0, memcmp(records.data(), passes[k].records.data(), counts[k] * sizeof(GrStageDef)));
            EXPECT_EQ(last, passes[k].last);
        }
    }
    EXPECT_GT(planned, tried / 2) << "the generator should mostly make plannable stacks";
}

TEST(GrStagePlanTest, MixedCapacitiesStillPlaceEveryTexture) {
    std::mt19937 rng(7);
    for (unsigned round = 0; round < 500; ++round) {
        Layers l = RandomStack(rng);
        std::vector<unsigned> caps;
        for (unsigned i = 0; i < 64; ++i)
            caps.push_back(2 + rng() % 7);
        std::vector<Pass> passes;
        const char *fault = nullptr;
        if (!PlanAll(l, [&](unsigned p) { return caps[p]; }, &passes, &fault))
            continue;
        std::vector<unsigned> textures(l.ops.size());
        for (const Pass &p : passes)
            for (const GrStageDef &r : p.records)
                if (r.texture >= 0)
                    ++textures[r.texture];
        for (size_t i = 0; i < l.ops.size(); ++i)
            EXPECT_EQ(textures[i], (l.flags[i] & GR_TEXFLAG_TEXTURE_IDENTITY) ? 0u : 1u);
    }
}

TEST(GrStagePlanTest, OutsideStacksFaultInsteadOfAsserting) {
    struct Case {
        std::vector<u32> ops, flags;
        const char *fault;
    } cases[] = {
        {{}, {}, "layerCount"},
        {std::vector<u32>(33, 3), std::vector<u32>(33, 0), "layerCount"},
        {{0, 16}, {0, 0}, "texOp[layer]"},
        {{0, 3}, {0, GR_TEXFLAG_TEXTURE_IDENTITY}, "colorOp != GR_TEXOPS"},
    };
    for (const Case &c : cases) {
        unsigned counts[1] = {8};
        GrStageDef records[8];
        BOOL last;
        const char *fault = nullptr;
        EXPECT_FALSE(GrStagePlan((unsigned)c.ops.size(), c.ops.data(), c.flags.data(), 0, counts, records,
                                 &last, &fault));
        ASSERT_NE(fault, nullptr);
        EXPECT_NE(strstr(fault, c.fault), nullptr) << fault;
    }
}

TEST(GrStagePlanDeathTest, EngineStacksAssert) {
    u32 ops[2] = {0, 3}, flags[2] = {0, GR_TEXFLAG_TEXTURE_IDENTITY};
    unsigned counts[1] = {8};
    GrStageDef records[8];
    BOOL last;
    EXPECT_DEATH(GrStagePlan(2, ops, flags, 0, counts, records, &last, nullptr), "colorOp != GR_TEXOPS");
    // An earlier pass answered with another count than the replay finds.
    u32 adds[3] = {0, 3, 3}, none[3] = {};
    unsigned wrong[2] = {5, 8};
    EXPECT_DEATH(GrStagePlan(3, adds, none, 1, wrong, records, &last, nullptr), "stageCount");
}

}  // namespace

}  // namespace GrStagePlanTestNs
