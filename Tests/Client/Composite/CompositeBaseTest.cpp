// The composite base: costume overrides and their refresh, the slot operations each change calls,
// links of both-handed items, the link scale, unknown items and the rebuild list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/CompositeInt.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace CompositeBaseTestNs {

using namespace mdltest;

std::map<u32, ItemCliData> s_items;

const ItemCliData *FindItem(u32 item) {
    auto found = s_items.find(item);
    return found == s_items.end() ? nullptr : &found->second;
}

u32 TypeWord(u32 type, u32 material, u32 dye) {
    return type | material << 8 | dye << 16;
}

// A composite of a chosen profession that writes down the slot operations it is asked for.
class CTestComposite : public CIComposite {
public:
    explicit CTestComposite(unsigned profession) : m_profession(profession) {}
    unsigned GetProfession() override { return m_profession; }
    void OnSlotSet(unsigned slot) override {
        m_ops.push_back("set " + std::to_string(slot));
        CIComposite::OnSlotSet(slot);
    }
    void OnSlotChanged(unsigned slot) override {
        m_ops.push_back("changed " + std::to_string(slot));
        CIComposite::OnSlotChanged(slot);
    }
    void OnSlotCleared(unsigned slot) override {
        m_ops.push_back("cleared " + std::to_string(slot));
        CIComposite::OnSlotCleared(slot);
    }
    BOOL Rebuild() override {
        m_ops.push_back("rebuild");
        return m_done;
    }
    std::string TakeOps() {
        std::string out;
        for (const std::string &op : m_ops)
            out += (out.empty() ? "" : ", ") + op;
        m_ops.clear();
        return out;
    }

    unsigned m_profession;
    BOOL m_done = TRUE;
    std::vector<std::string> m_ops;
};

// Body costume set 1 is worn as this item file (column 0's finding piece), hat set 1 as this one.
const u32 BODY_COSTUME_FILE = ConstCostumeGetBodyPart(1, 3, 0);
const u32 HAT_COSTUME_FILE = ConstCostumeGetHatItem(1, 0);

enum : u32 {
    ITEM_SWORD = 11,   // type 2: link 1
    ITEM_SHIELD,       // type 24: link 3
    ITEM_STAFF,        // type 32: links 0 and 1
    ITEM_CHEST,        // type 20: no link
    ITEM_BODY_COSTUME,
    ITEM_HAT_COSTUME,
    ITEM_HELM,
};

class CompositeBaseTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        s_items = {
            {ITEM_SWORD, {0x7001, TypeWord(2, 3, ITEM_COLOR_PACKED_NEUTRAL), 0, 0}},
            {ITEM_SHIELD, {0x7002, TypeWord(24, 0, ITEM_COLOR_PACKED_NEUTRAL), 0, 0}},
            {ITEM_STAFF, {0x7003, TypeWord(32, 0, ITEM_COLOR_PACKED_NEUTRAL), 0, 0}},
            {ITEM_CHEST, {0x7004, TypeWord(20, 5, 300), 0, 0x20000000}},
            {ITEM_BODY_COSTUME, {BODY_COSTUME_FILE, TypeWord(0, 9, 77), 0, 0}},
            {ITEM_HAT_COSTUME, {HAT_COSTUME_FILE, TypeWord(0, 4, 55), 0, 0}},
            {ITEM_HELM, {0x7005, TypeWord(30, 0, 0), 0, 0}},
        };
        WorldProcs procs = {};
        procs.itemGetData = FindItem;
        WorldSetProcs(&procs);
        MissionCliSetServerValueForTest(nullptr, 0);
    }
    void TearDown() override {
        WorldSetProcs(nullptr);
        MissionCliSetServerValueForTest(nullptr, 0);
        GrDeviceTest::TearDown();
    }
    static void Store(u32 fileId, unsigned stream, const std::string &bytes) {
        HFile file = FileOpenArchiveStream(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    // A model in the archive: its packed stream says it is there, its loadable one is read.
    static void StoreModel(u32 fileId, const std::string &bytes) {
        Store(fileId, MDL_STREAM_PACKED, "packed");
        Store(fileId, MDL_STREAM_LOADABLE, bytes);
    }
    // A model file of a triangle over a skeleton whose bound cylinder 0 is `height` tall.
    static std::string ModelFile(float height) {
        CBytes skel = OneBoneSkeleton();
        skel.Put(MDL_SKELETON_HEADER_BYTES + 8, FloatWord(height));
        return Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}, {MDL_CHUNK_SKELETON, skel}});
    }
    static HModel ArchiveModel(u32 fileId) {
        char16_t path[4] = {};
        FileMakeArchivePath(fileId, path);
        const Coord3f origin{0, 0, 0};
        return ModelCreate(path, &origin, 0, nullptr);
    }

    CTestDir m_dir;
};

TEST_F(CompositeBaseTest, CostumesOverrideTheSlotsTheyCover) {
    const unsigned profession = 3;
    const u32 chestPiece = ConstCostumeGetBodyPart(1, 0, profession - 1);  // slot 5
    const u32 hatPiece = ConstCostumeGetHatItem(1, profession - 1);        // slot 4

    // A monster ignores costumes: the items show as they are.
    {
        CTestComposite monster(COMPOSITE_PROFESSION_NONE);
        monster.SetSlotItem(7, ITEM_BODY_COSTUME, 0);
        monster.SetSlotItem(5, ITEM_CHEST, 0);
        EXPECT_EQ(monster.GetSlotItemData(5).fileId, 0x7004u);
        EXPECT_EQ(monster.GetSlotItemData(7).flags, 0u);
        for (unsigned slot = 0; slot < COMPOSITE_SLOTS; ++slot)
            EXPECT_EQ(monster.GetCostumeOverride(slot), 0u) << slot;
        EXPECT_EQ(monster.TakeOps(), "set 7, set 5");
    }

    CTestComposite player(profession);
    // The body costume re-dresses slots 5, 3, 6 and 2 (and, with the fix, 4): its pieces show in
    // empty slots, with the costume's dye and material.
    player.SetSlotItem(7, ITEM_BODY_COSTUME, 0);
    EXPECT_EQ(player.TakeOps(), "set 7, set 5, set 3, set 6, set 2");
    EXPECT_EQ(player.GetSlotItemId(5), 0u);
    const CompositeSlotData &chest = player.GetSlotItemData(5);
    EXPECT_EQ(chest.fileId, chestPiece);
    EXPECT_EQ(chest.flags, COMPOSITE_ITEM_COSTUME);
    EXPECT_EQ(CompositeSlotDye(chest), 77u);
    EXPECT_EQ(CompositeSlotMaterial(chest), 9u);
    EXPECT_EQ(player.GetSlotItemData(7).flags & COMPOSITE_ITEM_COSTUME, COMPOSITE_ITEM_COSTUME);

    // An item put under the costume keeps its id while the piece shows.
    player.SetSlotItem(5, ITEM_CHEST, 0);
    EXPECT_EQ(player.GetSlotItemId(5), (u32)ITEM_CHEST);
    EXPECT_EQ(player.GetSlotItemData(5).fileId, chestPiece);
    EXPECT_EQ(player.TakeOps(), "cleared 5, set 5");

    // Taking the costume off shows the item again; the empty slots empty.
    player.SetSlotItem(7, 0, 0);
    EXPECT_EQ(player.GetSlotItemData(5).fileId, 0x7004u);
    EXPECT_EQ(player.GetSlotItemData(5).flags, 0x20000000u);
    EXPECT_EQ(player.GetSlotItemData(3).fileId, 0u);
    EXPECT_EQ(player.TakeOps(), "cleared 7, cleared 5, set 5, cleared 3, cleared 6, cleared 2");

    // The headgear costume puts its hat into slot 4 with slot 8's colour.
    player.SetSlotItem(8, ITEM_HAT_COSTUME, 0);
    EXPECT_EQ(player.GetSlotItemData(4).fileId, hatPiece);
    EXPECT_EQ(CompositeSlotDye(player.GetSlotItemData(4)), 55u);
    EXPECT_EQ(player.TakeOps(), "set 8, set 4");
}

TEST_F(CompositeBaseTest, TheCostumeRefreshOfTheHatFollowsTheServerValue) {
    for (int fix : {1, 0}) {
        SCOPED_TRACE(fix);
        MissionCliSetServerValueForTest("CostumeRefreshFix", fix);
        CTestComposite player(2);
        player.SetSlotItem(8, ITEM_HAT_COSTUME, 0);
        player.TakeOps();
        // An unknown item changes nothing, its costume override included.
        player.SetSlotItem(8, 999, 0);
        EXPECT_EQ(player.GetCostumeOverride(8), HAT_COSTUME_FILE);
        player.SetSlotItem(7, ITEM_BODY_COSTUME, 0);
        EXPECT_EQ(player.TakeOps(), fix ? "set 7, set 5, set 3, set 6, set 2, cleared 4, set 4"
                                        : "set 7, set 5, set 3, set 6, set 2");
    }
}

TEST_F(CompositeBaseTest, EachChangeCallsTheSlotOperationItNeeds) {
    CTestComposite c(COMPOSITE_PROFESSION_NONE);
    struct Step {
        u32 item, dye;
        const char *ops;
    } steps[] = {
        {0, 0, ""},                             // empty to empty
        {ITEM_SWORD, 0, "set 0"},               //
        {ITEM_SWORD, 0, ""},                    // nothing changed
        {ITEM_SWORD, 40, "changed 0"},          // a dye recolours in place
        {ITEM_SWORD, 40, ""},                   //
        {ITEM_SHIELD, 0, "cleared 0, set 0"},   // another item
        {0, 0, "cleared 0"},                    //
        {ITEM_SWORD + 100, 0, ""},              // unknown to the item client: kept, logged
    };
    CTestLog log;
    for (const Step &s : steps) {
        c.SetSlotItem(0, s.item, s.dye);
        EXPECT_EQ(c.TakeOps(), s.ops) << s.item << " " << s.dye;
    }
    EXPECT_EQ(c.GetSlotItemId(0), 0u);
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("item 111 for slot 0 is not known"), std::string::npos) << lines[0];
}

TEST_F(CompositeBaseTest, LinkedModelsFollowTheirSlotsAndTheParentsHeight) {
    CTestDefaultArchive archive(TestU16(m_dir.File("local.dat")), Context());
    ASSERT_NE(archive.Get(), nullptr);
    GrDeviceSetDefault(Create());
    StoreModel(0x6000, ModelFile(120));
    for (u32 file : {0x7001u, 0x7002u, 0x7003u})
        StoreModel(file, ModelFile(10));

    CTestComposite c(COMPOSITE_PROFESSION_NONE);
    c.SetModel(ArchiveModel(0x6000));
    ASSERT_TRUE(ModelIsLoaded(c.GetModel()));
    CTestLog log;

    // A both-handed item holds links 0 and 1; the caller's flag picks one.
    c.SetSlotItem(0, ITEM_STAFF, 0);
    EXPECT_EQ(c.GetSlotLink(0, FALSE), 0u);
    EXPECT_EQ(c.GetSlotLink(0, TRUE), 1u);
    c.SetSlotItem(1, ITEM_SHIELD, 0);
    EXPECT_EQ(c.GetSlotLink(1, FALSE), 3u);
    c.RebuildLinks();
    for (unsigned link : {0u, 1u}) {
        EXPECT_EQ(c.GetLinkSlot(link), 0u);
        ASSERT_NE(c.GetLinkModel(link), nullptr);
    }
    EXPECT_NE(c.GetLinkModel(0), c.GetLinkModel(1));
    HModel second = c.GetSlotModel(0, TRUE);
    EXPECT_EQ(HandleGetObject(second, MODEL_KEY), HandleGetObject(c.GetLinkModel(1), MODEL_KEY));
    HandleClose(second);
    // A parent of skeleton scale 1 and height 120 links at 120 / 72, clamped to 1.2.
    ASSERT_NE(c.GetLinkModel(3), nullptr);
    EXPECT_FLOAT_EQ(ModelGetScale(c.GetLinkModel(3)), 1.2f);
    EXPECT_EQ(c.GetLinkModel(2), nullptr);
    // Class flags are those of the slot's linked model; an empty slot has none.
    EXPECT_EQ(c.GetItemClassFlags(1), ModelGetGeometryFlags(c.GetLinkModel(3)));
    EXPECT_EQ(c.GetItemClassFlags(4), 0u);

    EXPECT_TRUE(log.Take().empty());

    // A one-handed item in the slot frees link 0; emptying it frees link 1. Its dye asks for a
    // tint its model has no armour texture for: logged, the model still linked.
    c.SetSlotItem(0, ITEM_SWORD, 300);
    c.RebuildLinks();
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("custom color but uses a model file 7001that"), std::string::npos) << lines[0];
    EXPECT_EQ(c.GetLinkSlot(0), (unsigned)COMPOSITE_SLOT_NONE);
    EXPECT_EQ(c.GetLinkModel(0), nullptr);
    EXPECT_NE(c.GetLinkModel(1), nullptr);
    c.SetSlotItem(0, 0, 0);
    c.RebuildLinks();
    EXPECT_EQ(c.GetLinkModel(1), nullptr);

    // An item whose file is not local yet leaves its link empty until the slot changes again.
    s_items[ITEM_SWORD].fileId = 0x7777;
    c.SetSlotItem(0, ITEM_SWORD, 0);
    c.RebuildLinks();
    EXPECT_EQ(c.GetLinkSlot(1), 0u);
    EXPECT_EQ(c.GetLinkModel(1), nullptr);
}

TEST_F(CompositeBaseTest, ARefreshedItemIsReadAgainByEveryCompositeWearingIt) {
    const unsigned profession = 3;
    const u32 chestPiece = ConstCostumeGetBodyPart(1, 0, profession - 1);
    CTestComposite player(profession), monster(COMPOSITE_PROFESSION_NONE), bystander(COMPOSITE_PROFESSION_NONE);
    player.SetSlotItem(7, ITEM_BODY_COSTUME, 0);
    player.SetSlotItem(5, ITEM_CHEST, 0);
    player.SetSlotItem(8, ITEM_HAT_COSTUME, 0);
    monster.SetSlotItem(0, ITEM_SWORD, 0);
    monster.SetSlotItem(1, ITEM_SWORD, 0);
    bystander.SetSlotItem(0, ITEM_SHIELD, 0);
    for (CTestComposite *c : {&player, &monster, &bystander})
        c->TakeOps();

    // A new dye of the body costume reaches the pieces it shows in the slots it covers.
    s_items[ITEM_BODY_COSTUME].typeWord = TypeWord(0, 2, 88);
    CompositeRefreshItem(ITEM_BODY_COSTUME);
    EXPECT_EQ(player.TakeOps(), "changed 5, changed 3, changed 6, changed 2, changed 7");
    for (unsigned slot : {7u, 5u, 3u}) {
        EXPECT_EQ(CompositeSlotDye(player.GetSlotItemData(slot)), 88u) << slot;
        EXPECT_EQ(CompositeSlotMaterial(player.GetSlotItemData(slot)), 2u) << slot;
    }
    EXPECT_EQ(player.GetSlotItemData(7).flags, COMPOSITE_ITEM_COSTUME);

    // An item under a costume keeps showing the piece in the costume's colour.
    s_items[ITEM_CHEST].typeWord = TypeWord(20, 5, 301);
    CompositeRefreshItem(ITEM_CHEST);
    EXPECT_EQ(player.TakeOps(), "changed 5");
    EXPECT_EQ(player.GetSlotItemData(5).fileId, chestPiece);
    EXPECT_EQ(CompositeSlotDye(player.GetSlotItemData(5)), 88u);

    // The headgear costume recolours the hat; every slot holding an item is read again.
    s_items[ITEM_HAT_COSTUME].typeWord = TypeWord(0, 4, 56);
    CompositeRefreshItem(ITEM_HAT_COSTUME);
    EXPECT_EQ(player.TakeOps(), "changed 4, changed 8");
    EXPECT_EQ(CompositeSlotDye(player.GetSlotItemData(4)), 56u);
    s_items[ITEM_SWORD].fileId = 0x7011;
    CompositeRefreshItem(ITEM_SWORD);
    EXPECT_EQ(monster.TakeOps(), "changed 0, changed 1");
    EXPECT_EQ(monster.GetSlotItemData(1).fileId, 0x7011u);
    EXPECT_EQ(bystander.TakeOps(), "");
    EXPECT_EQ(player.TakeOps(), "");
}

TEST(CompositeLinkScale, SkeletonScaleElseHeightOutsideTheUsualRange) {
    struct {
        float skeleton, height, scale;
    } cases[] = {
        {1.0f, 120.0f, 1.2f}, {1.0f, 97.0f, 1.2f}, {1.0f, 96.0f, 1.0f}, {1.0f, 72.0f, 1.0f},
        {1.0f, 48.0f, 1.0f},  {1.0f, 47.0f, 0.8f}, {1.0f, 0.0f, 0.8f},  {1.3f, 120.0f, 1.3f},
        {0.5f, 60.0f, 0.5f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(CompositeLinkScale(c.skeleton, c.height), c.scale) << c.skeleton << " " << c.height;
}

TEST_F(CompositeBaseTest, TheRebuildListKeepsOrderUntilEachIsDone) {
    CTestComposite a(COMPOSITE_PROFESSION_NONE), b(COMPOSITE_PROFESSION_NONE);
    b.m_done = FALSE;
    b.SetSlotItem(2, ITEM_CHEST, 0);
    a.SetSlotItem(2, ITEM_CHEST, 0);
    a.SetSlotItem(3, ITEM_CHEST, 0);  // listed once
    EXPECT_EQ(CompositeGetPendingCount(), 2u);
    a.TakeOps();
    b.TakeOps();
    CompositeUpdate();
    EXPECT_EQ(a.TakeOps(), "rebuild");
    EXPECT_EQ(b.TakeOps(), "rebuild");
    EXPECT_EQ(CompositeGetPendingCount(), 1u);
    EXPECT_TRUE(b.IsScheduled());
    EXPECT_FALSE(a.IsScheduled());
    {
        // One destroyed while listed leaves the list.
        CTestComposite gone(COMPOSITE_PROFESSION_NONE);
        gone.Schedule();
        EXPECT_EQ(CompositeGetPendingCount(), 2u);
    }
    EXPECT_EQ(CompositeGetPendingCount(), 1u);
    b.m_done = TRUE;
    CompositeUpdate();
    EXPECT_EQ(CompositeGetPendingCount(), 0u);
}

}  // namespace CompositeBaseTestNs
