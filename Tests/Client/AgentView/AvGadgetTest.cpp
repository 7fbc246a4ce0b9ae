// Gadget and item views on the default map, driven as the gadget and item clients drive them:
// the gadget's model, scale, sequences, kind test, projectiles and flush; items dropped by a
// gadget, the cinematic rule, reserved labels and pickups; and map flags as ghosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFlag.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInst.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvGadgetTestNs {

// Archive files of the fixture.
constexpr u32 GADGET_FILE = 5001;  // closed, open (moment 0.5 s), launch (moment 0.25 s)
constexpr u32 PLAIN_FILE = 5002;   // one sequence of its own, no moments
constexpr u32 ITEM_FILE = 5003;
constexpr u32 MISSING_FILE = 5099;
constexpr float OPEN_MOMENT = 0.5f;
constexpr float LAUNCH_MOMENT = 0.25f;
constexpr float DROP_LENGTH = 0.8f;

constexpr u32 GADGET_DEF = 2;
constexpr u32 ITEM_DEF = 3;

// Definitions by index: {model file, flags, scale percent}.
std::map<u32, AvGadgetDef> s_defs;
BOOL GetDef(u32 index, AvGadgetDef *out) {
    const auto it = s_defs.find(index);
    if (it == s_defs.end())
        return FALSE;
    *out = it->second;
    return TRUE;
}
const AvGadgetCliProcs GADGET_PROCS = {GetDef, [](u32) -> const char16_t * { return u"gate"; }, nullptr};

// Items by id: {file, type word, value, flags}.
std::map<u32, ItemCliData> s_items;
const ItemCliData *ItemData(u32 item) {
    const auto it = s_items.find(item);
    return it == s_items.end() ? nullptr : &it->second;
}
WorldProcs ItemProcs() {
    WorldProcs procs = {};
    procs.itemGetData = ItemData;
    procs.itemValidate = [](u32 item) -> BOOL { return ItemData(item) != nullptr; };
    procs.itemGetType = [](u32 item) -> u32 { return ItemData(item) ? ItemData(item)->typeWord & 0xFF : 0; };
    procs.itemGetDisplayName = [](u32, u32, u32) -> const char16_t * { return u"\x0108\x0101"; };
    procs.itemGetName = [](u32, u32, u32) -> const char16_t * { return nullptr; };
    return procs;
}

// Agents of definition 2 get gadget views of the definition their class names; those of 3 item
// views of the item their class names, as the clients above make them.
std::map<u32, u32> s_class;
void GadgetNotify(const AgentNotifyRecord *record) {
    if (record->code == AGENT_NOTIFY_CREATE)
        AvCreateGadgetView(record->agent, s_class[record->agent]);
    else if (record->code == AGENT_NOTIFY_DESTROY)
        AvRemoveGadgetView(record->agent);
}
void ItemNotify(const AgentNotifyRecord *record) {
    if (record->code == AGENT_NOTIFY_CREATE)
        AvCreateItemView(record->agent, s_class[record->agent]);
}
void GadgetFactory(AgentId agent, u32 agentClass, u32, AgentNotifyFunc *notify, void **object, float[3], u32[3]) {
    s_class[agent] = agentClass;
    *notify = GadgetNotify;
    *object = nullptr;
}
void ItemFactory(AgentId agent, u32 agentClass, u32, AgentNotifyFunc *notify, void **object, float[3], u32[3]) {
    s_class[agent] = agentClass;
    *notify = ItemNotify;
    *object = nullptr;
}

// The lines logged that are not the call log's own.
size_t Complaints(const std::vector<std::string> &lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string &l) { return l.find("AgentView call:") == std::string::npos; });
}

std::vector<std::pair<u32, std::vector<u32>>> s_posts;
void Tap(unsigned id, const void *payload, void *) {
    if (id == UI_MSG_ITEM_PICKED_UP)
        s_posts.push_back({id, {*(const u32 *)payload}});
}

bool HasLine(const std::vector<std::string> &log, const std::string &line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

class AvGadgetTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        ArchiveModel(GADGET_FILE, {{AV_GADGET_SEQ_OPEN, 1, 2}, {AV_GADGET_SEQ_CLOSED, 0, 0}, {AV_GADGET_SEQ_LAUNCH, 0, 1}},
                     {AV_GADGET_POINT_LAUNCH});
        ArchiveModel(PLAIN_FILE, {{0x1234, 0, 0}});
        ArchiveModel(ITEM_FILE, {{AV_ITEM_SEQ_REST, 0, 0}});
        ArchiveModel(AV_ITEM_DROP_FILE, {{0, 0, 0}}, {AV_ITEM_POINT_DROP}, DROP_LENGTH);
        ArchiveModel(AV_ITEM_GLOW_FILE, {{0x1234, 0, 0}});
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        AgentRegisterDef(GADGET_DEF, GadgetFactory);
        AgentRegisterDef(ITEM_DEF, ItemFactory);
        s_defs = {{1, {GADGET_FILE, 2, 100}}, {2, {GADGET_FILE, 4, 150}}, {3, {GADGET_FILE, 0, 100}},
                  {4, {0, 2, 100}},           {5, {PLAIN_FILE, 2, 100}}};
        AvSetGadgetCliProcs(&GADGET_PROCS);
        s_items.clear();
        m_itemProcs = ItemProcs();
        WorldSetProcs(&m_itemProcs);
        WorldUiTapSet(Tap, nullptr);
        s_posts.clear();
        AvInitialize();
        // The eye over the origin, whatever an earlier test left: nothing fades with distance.
        const Coord3f eye = {0, 0, -200}, at = {1, 0, 0};
        AvSetViewRay(&eye, &at);
        AvRecordTakeLog();
    }
    void TearDown() override {
        AvShutdown();
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(nullptr);
        AvSetGadgetCliProcs(nullptr);
        AvSetManagerFlagsForTest(0);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        ModelFileCacheDestroy();
        m_archive.reset();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        PropContextTest::TearDown();
    }
    struct Seq {
        u32 id;
        u8 firstEvent, endEvent;
    };
    // A model of the sequences (1 s each unless given; event 0 at the open moment, event 1 at the
    // launch moment) and action points 30 units up, as archive file `id`.
    static void ArchiveModel(u32 id, std::vector<Seq> seqs, std::initializer_list<u32> points = {},
                             float length = 1.0f) {
        std::sort(seqs.begin(), seqs.end(), [](const Seq &a, const Seq &b) { return a.id < b.id; });
        mdltest::SkelSpec spec;
        spec.seqs.clear();
        for (const Seq &s : seqs)
            spec.seqs.push_back({s.id, 0, (i32)std::lround(length * 100000), 0, s.firstEvent, s.endEvent});
        spec.events = {{(i32)std::lround(LAUNCH_MOMENT * 100000), 1}, {(i32)std::lround(OPEN_MOMENT * 100000), 1}};
        for (u32 key : points)
            spec.points.push_back({key, Coord3f{0, 0, -30}});
        const std::string bytes = mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                                  {MDL_CHUNK_SKELETON, mdltest::Skeleton(spec)}});
        HFile out = FileOpenArchiveStream(nullptr, id, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, bytes.data(), (unsigned)bytes.size());
        HandleClose(out);
    }
    static void CreateAgent(u32 id, u32 def, u32 agentClass, float x = 0, float y = 0) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = agentClass;
        m.agentDef = def;
        m.position[0] = x, m.position[1] = y;
        m.direction[0] = 1;
        m.maxSpeed = 300;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        AgentRecvCreate(&m, nullptr);
    }
    static void DestroyAgent(u32 id) {
        AgentMsgAgent m = {AGENT_SMSG_REMOVE, id};
        AgentRecvRemove(&m, nullptr);
    }
    static AvAgent *Gadget(u32 id, u32 def, float x = 0) {
        CreateAgent(id, GADGET_DEF, def, x);
        return ManagerFindGadget(id);
    }
    static AvAgent *Item(u32 id, u32 item, u32 type, float x = 0) {
        s_items[item] = {ITEM_FILE, type, 0, 0};
        CreateAgent(id, ITEM_DEF, item, x);
        return ManagerFindItem(id);
    }
    static const ModelSeqState &Playing(const AvAgent *view) { return IModelFromHandle(view->m_model)->m_seq; }
    static u32 SeqIndex(const AvAgent *view, u32 id) { return (u32)AvSeqFindIndex(view->m_model, id, 0); }
    static u32 Collect(AvAgent *view) {
        TArray<HGrModel> models;
        const u32 added = view->Collect(FALSE, 0.01f, &models);
        for (HGrModel model : models)
            HandleClose(model);
        return added;
    }

    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
    WorldProcs m_itemProcs = {};
};

// The definition gives the model and its scale on the model and the picking cylinders; a definition
// never sent, or one without a model file, still gives a view, without a model.
TEST_F(AvGadgetTest, TheDefinitionGivesModelAndScale) {
    struct Case {
        u32 def;
        bool model;
        float scale;
    };
    const Case cases[] = {{1, true, 1.0f}, {2, true, 1.5f}, {4, false, 1.0f}, {77, false, 1.0f}};
    u32 id = 10;
    for (const Case &c : cases) {
        AvAgent *view = Gadget(++id, c.def);
        ASSERT_NE(view, nullptr) << c.def;
        EXPECT_EQ(view->m_kind, AV_KIND_GADGET);
        EXPECT_EQ(view->m_model != nullptr, c.model) << c.def;
        EXPECT_FLOAT_EQ(view->m_scale, c.scale) << c.def;
        if (!c.model)
            continue;
        EXPECT_FLOAT_EQ(ModelGetScale(view->m_model), c.scale);
        float radius = 0, top = 0, bottom = 0;
        ModelGetBoundingCylinder(view->m_model, 1, &radius, &top, &bottom);
        EXPECT_FLOAT_EQ(view->Radius(), radius * c.scale) << c.def;
        EXPECT_EQ(Playing(view).seq, SeqIndex(view, AV_GADGET_SEQ_CLOSED));
        EXPECT_EQ(Playing(view).flags, 7u);
    }
    // Without a model every operation is harmless.
    const u32 bare = 13;
    AvGadgetOpen(bare, 0);
    AvGadgetClose(bare, 0);
    AvGadgetLaunch(bare);
    AvGadgetSetColor(bare, 3);
    AvProjUpdate(1.0f);
    EXPECT_EQ(Collect(ManagerFindGadget(bare)), 0u);
    EXPECT_EQ(AvGetGadgetValue(11), 2u);
    EXPECT_EQ(AvGetGadgetValue(99), 0u);
}

// Open plays without fade for state bit 0x8 and without loop for bit 0x2; close reads bit 0x4.
TEST_F(AvGadgetTest, OpenAndCloseTakeTheirFlagsFromTheState) {
    struct Case {
        bool open;
        u32 state;
        u32 flags;
    };
    const Case cases[] = {{true, 0, 7}, {true, 0xA, 0}, {true, 0x2, 4}, {false, 0x4, 4}, {false, 0, 7}, {false, 0xC, 0}};
    AvAgent *view = Gadget(20, 1);
    for (const Case &c : cases) {
        (c.open ? AvGadgetOpen : AvGadgetClose)(20, c.state);
        EXPECT_EQ(Playing(view).seq, SeqIndex(view, c.open ? AV_GADGET_SEQ_OPEN : AV_GADGET_SEQ_CLOSED)) << c.state;
        EXPECT_EQ(Playing(view).flags, c.flags) << c.open << " " << c.state;
        EXPECT_EQ((view->m_avFlags & AV_GADGET_FLAG_OPEN) != 0, c.open);
    }
    // A model without the sequences: open still marks the view, close only clears the mark.
    AvAgent *plain = Gadget(21, 5);
    const ModelSeqState before = Playing(plain);
    AvGadgetOpen(21, 0);
    EXPECT_TRUE(plain->m_avFlags & AV_GADGET_FLAG_OPEN);
    AvGadgetClose(21, 0);
    EXPECT_FALSE(plain->m_avFlags & AV_GADGET_FLAG_OPEN);
    EXPECT_EQ(Playing(plain).seq, before.seq);
}

// Only a definition with a targetable bit passes, and never while untargetable: neither the kind
// test, the enumeration nor picking find it.
TEST_F(AvGadgetTest, AnUntargetableGadgetIsNeverMatched) {
    AvAgent *target = Gadget(30, 1);
    Gadget(31, 3);  // definition flags 0
    TArray<u32> found;
    AvEnumAgents(AV_KIND_GADGET, &found);
    EXPECT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], 30u);
    EXPECT_FALSE(AvMatchesKind(31, AV_KIND_GADGET | AV_KIND_ITEM | AV_KIND_CHAR));
    EXPECT_FALSE(AvMatchesKind(30, AV_KIND_ITEM));

    target->SetTarget(TRUE);
    target->SetAutoTarget(TRUE);
    AvGadgetSetUntargetable(30, TRUE);
    EXPECT_FALSE(target->m_avFlags & (AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET));
    EXPECT_FALSE(AvMatchesKind(30, AV_KIND_GADGET));
    found.SetCountFewer(0);
    AvEnumAgents(AV_KIND_GADGET, &found);
    EXPECT_EQ(found.Count(), 0u);
    AvGadgetSetUntargetable(30, FALSE);
    EXPECT_TRUE(AvMatchesKind(30, AV_KIND_GADGET));

    // Target cycling from a controlled character finds it only while it is targetable.
    AvTestViewDesc desc = {nullptr, 10, 50};
    AvTestViewRegister(&desc);
    CreateAgent(32, AV_TEST_VIEW_DEF, AV_KIND_CHAR, -100);
    AvSetControlledAgent(32);
    EXPECT_EQ(AvTargetNearest(AV_KIND_GADGET), 30u);
    AvClearTarget();
    AvGadgetSetUntargetable(30, TRUE);
    EXPECT_EQ(AvTargetNearest(AV_KIND_GADGET), 0u);
    EXPECT_EQ(AvTargetNext(AV_KIND_GADGET), 0u);
    // A gadget without a view is logged and left alone.
    CTestLog log;
    AvGadgetSetUntargetable(99, TRUE);
    EXPECT_EQ(Complaints(log.Take()), 1u);
}

// An item the gadget drops stays unready until the open moment, rides the drop model for its
// length, and only then gets its glow and plays its drop sound.
TEST_F(AvGadgetTest, AGadgetDropWaitsForTheOpenMoment) {
    Gadget(40, 1);
    AvItemDropped(41, 40);
    AvAgent *item = Item(41, 900, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(AvItemPendingDropCount(), 0u);
    EXPECT_EQ(AvGadgetDroppedItemCount(), 1u);
    EXPECT_FALSE(item->m_avFlags & AV_ITEM_FLAG_READY);
    EXPECT_EQ(Collect(item), 0u);
    AvProjUpdate(2.0f);
    EXPECT_FALSE(item->m_avFlags & AV_ITEM_FLAG_READY) << "no open, no drop";
    AvRecordTakeLog();

    AvGadgetOpen(40, 0);
    AvProjUpdate(OPEN_MOMENT - 0.05f);
    EXPECT_FALSE(item->m_avFlags & AV_ITEM_FLAG_READY);
    AvProjUpdate(0.1f);
    EXPECT_TRUE(item->m_avFlags & AV_ITEM_FLAG_READY);
    EXPECT_EQ(AvGadgetDroppedItemCount(), 0u);
    std::vector<std::string> log = AvRecordTakeLog();
    EXPECT_TRUE(HasLine(log, "AvItemShow(41, 1)"));
    EXPECT_FALSE(HasLine(log, "AvItemPlaySound(41, 91602)"));
    EXPECT_EQ(Collect(item), 2u) << "the drop model carrying the item";

    AvProjUpdate(DROP_LENGTH + 0.05f);
    log = AvRecordTakeLog();
    EXPECT_TRUE(HasLine(log, "AvItemPlaySound(41, 91602)"));
    EXPECT_EQ(Collect(item), 2u) << "the item and its glow";

    // A gadget that goes before it opens lets its item drop then.
    Gadget(43, 1);
    AvItemDropped(44, 43);
    AvAgent *late = Item(44, 902, 0);
    EXPECT_FALSE(late->m_avFlags & AV_ITEM_FLAG_READY);
    DestroyAgent(43);
    EXPECT_TRUE(late->m_avFlags & AV_ITEM_FLAG_READY);
    EXPECT_EQ(AvGadgetDroppedItemCount(), 0u);

    // An item not dropped appears at once with its sound.
    Item(42, 901, 20);
    EXPECT_TRUE(HasLine(AvRecordTakeLog(), "AvItemPlaySound(42, 91606)"));
}

// A launch fires at the sequence's moment; a projectile queued without a launch waiting fires at
// once; the arrival releases the world view's wait. A flush fires what waits and leaves nothing.
TEST_F(AvGadgetTest, ProjectilesLaunchArriveAndFlush) {
    u32 effect = 0;
    while (effect < EFFECTS && !ConstEffectGet(effect)->file)
        ++effect;
    ASSERT_LT(effect, EFFECTS);
    ArchiveModel(ConstEffectGet(effect)->file, {{0x1234, 0, 0}});
    // Loaded already, so that the projectile needs no preload.
    char16_t path[3];
    FileMakeArchivePath(ConstEffectGet(effect)->file, path);
    const Coord3f origin = {0, 0, 0};
    HModel loaded = ModelCreate(path, &origin, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(loaded));
    const u32 triggers = AvTriggerLiveCount();
    Gadget(50, 1);
    const AgentPoint target = {400, 0, 0, nullptr};

    AvGadgetLaunch(50);
    AvGadgetQueueProjectile(50, &target, 0.5f, effect, 7);
    AvProjUpdate(LAUNCH_MOMENT - 0.05f);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    AvProjUpdate(0.1f);
    EXPECT_EQ(AvProjActiveCount(), 1u) << "launched at the moment";
    // Two waits held on the flight's arrival: both end with it.
    AvGadgetWaitProjectile(50, 7, 3);
    AvGadgetWaitProjectile(50, 6, 3);
    AvCharQueue *world = AvCharWorldQueue();
    const auto waits = [world] {
        u32 n = 0;
        for (auto *a = world->actionQueue.Head(); a; a = world->actionQueue.Next(a))
            n += a->code == (u32)AV_ACTION_PROJECTILE_WAIT;
        return n;
    };
    EXPECT_EQ(waits(), 2u);
    AvProjUpdate(0.3f);
    EXPECT_EQ(waits(), 2u) << "still flying";
    AvProjUpdate(0.3f);
    EXPECT_EQ(waits(), 0u) << "released by the arrival";

    // Queued without a launch waiting: out at the next step.
    const u32 flying = AvProjActiveCount();
    AvGadgetQueueProjectile(50, &target, 0.5f, effect, 8);
    AvProjUpdate(0.01f);
    EXPECT_EQ(AvProjActiveCount(), flying + 1);

    // Removed with a launch and its projectile waiting: the flush launches it, the arrival is
    // cancelled, and no trigger or action is left behind.
    AvGadgetLaunch(50);
    AvGadgetQueueProjectile(50, &target, 0.5f, effect, 9);
    DestroyAgent(50);
    EXPECT_EQ(ManagerFindGadget(50), nullptr);
    EXPECT_EQ(AvProjActiveCount(), flying + 2);
    AvProjUpdate(5.0f);
    EXPECT_EQ(AvTriggerLiveCount(), triggers);
    HandleClose(loaded);
}

// During a cinematic only item types 6 and 21 are drawn.
TEST_F(AvGadgetTest, ACinematicDrawsOnlyItemTypesSixAndTwentyOne) {
    const u32 types[] = {6, 21, 7, 0};
    for (u32 i = 0; i < 4; ++i)
        Item(60 + i, 600 + i, types[i], 30.0f * i);
    AvBeginCinematic();
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Collect(ManagerFindItem(60 + i)) > 0, types[i] == 6 || types[i] == 21) << types[i];
    AvEndCinematic();
    for (u32 i = 0; i < 4; ++i)
        EXPECT_GT(Collect(ManagerFindItem(60 + i)), 0u) << types[i];
}

// Reserved for another live agent the name is grey, the near label suppressed and the free-item
// kind refuses it; reserved for the controlled agent it is plain. A reservation whose agent went
// is forgotten when the secondary label is built.
TEST_F(AvGadgetTest, AReservedItemShowsGreyUntilItsReserverGoes) {
    AvTestViewDesc desc = {nullptr, 10, 50};
    AvTestViewRegister(&desc);
    CreateAgent(70, AV_TEST_VIEW_DEF, AV_KIND_CHAR, 200);
    CreateAgent(71, AV_TEST_VIEW_DEF, AV_KIND_CHAR, 300);
    AvAgent *item = Item(72, 700, 2);
    AvSetControlledAgent(71);

    struct Case {
        u32 reservedFor;
        u32 color;
        bool noNearLabel;
        bool free;
    };
    const Case cases[] = {{70, 0xFF808080, true, false}, {71, 0, false, true}, {0, 0, false, true}};
    for (const Case &c : cases) {
        AvItemViewSetReserved(72, c.reservedFor);
        AvLabel primary, secondary;
        item->GetLabels(&primary, &secondary);
        EXPECT_EQ(primary.color, c.color) << c.reservedFor;
        EXPECT_EQ(primary.nearColor, c.color) << c.reservedFor;
        EXPECT_EQ(primary.persistent, 1u);
        EXPECT_EQ((item->m_avFlags & AV_FLAG_NO_NEAR_LABEL) != 0, c.noNearLabel) << c.reservedFor;
        EXPECT_EQ(AvMatchesKind(72, AV_KIND_ITEM | AV_KIND_ITEM_FREE) != 0, c.free) << c.reservedFor;
        EXPECT_TRUE(AvMatchesKind(72, AV_KIND_ITEM));
    }
    // Becoming the controlled agent frees the near label.
    AvItemViewSetReserved(72, 70);
    AvSetControlledAgent(70);
    EXPECT_FALSE(item->m_avFlags & AV_FLAG_NO_NEAR_LABEL);
    AvSetControlledAgent(71);
    EXPECT_TRUE(item->m_avFlags & AV_FLAG_NO_NEAR_LABEL);
    // The reserving agent goes: the reservation no longer counts, and
    // the next secondary label forgets it, so that a new agent of the same id is not its reserver.
    DestroyAgent(70);
    AvLabel primary, secondary;
    item->GetLabels(&primary, nullptr);
    EXPECT_EQ(primary.color, 0u);
    EXPECT_TRUE(AvMatchesKind(72, AV_KIND_ITEM | AV_KIND_ITEM_FREE));
    item->GetLabels(&primary, &secondary);
    CreateAgent(70, AV_TEST_VIEW_DEF, AV_KIND_CHAR, 200);
    item->GetLabels(&primary, nullptr);
    EXPECT_EQ(primary.color, 0u);
    EXPECT_TRUE(AvMatchesKind(72, AV_KIND_ITEM | AV_KIND_ITEM_FREE));
    // The item client not holding the item: no labels.
    s_items.erase(700);
    item->GetLabels(&primary, &secondary);
    EXPECT_EQ(primary.text, nullptr);
    EXPECT_EQ(secondary.text, nullptr);
}

// An item waits for its owner's pickup moment: removal is ignored meanwhile and the kind test
// refuses it; the moment plays the pickup sound and tells the interface only for the controlled
// agent. An owner without a character view takes the item at once.
TEST_F(AvGadgetTest, PickupsWaitForTheOwnersMoment) {
    AvTestViewDesc desc = {nullptr, 10, 50};
    AvTestViewRegister(&desc);
    CreateAgent(80, AV_TEST_VIEW_DEF, AV_KIND_CHAR, 200);
    CreateAgent(81, AV_TEST_VIEW_DEF, AV_KIND_CHAR, 300);
    AvSetControlledAgent(80);
    Item(82, 800, 4);
    Item(83, 801, 4);
    Item(84, 802, 4);
    AvItemViewSetOwner(82, 80);
    AvItemViewSetOwner(83, 81);
    AvItemViewSetOwner(84, 99);
    EXPECT_EQ(ManagerFindItem(84), nullptr);
    EXPECT_EQ(AvItemPickupCount(), 2u);
    AvItemViewRemove(82);
    ASSERT_NE(ManagerFindItem(82), nullptr);
    EXPECT_FALSE(AvMatchesKind(82, AV_KIND_ITEM));
    AvRecordTakeLog();

    AvItemPickupComplete(81);
    EXPECT_EQ(ManagerFindItem(83), nullptr);
    EXPECT_TRUE(s_posts.empty());
    EXPECT_FALSE(HasLine(AvRecordTakeLog(), "AvItemPlaySound(83, 91618)"));
    AvItemPickupComplete(80);
    EXPECT_EQ(ManagerFindItem(82), nullptr);
    ASSERT_EQ(s_posts.size(), 1u);
    EXPECT_EQ(s_posts[0].second, std::vector<u32>{800});
    EXPECT_TRUE(HasLine(AvRecordTakeLog(), "AvItemPlaySound(82, 91618)"));
    EXPECT_EQ(AvItemPickupCount(), 0u);
}

// An item view replaces an older view of any kind, with a line.
TEST_F(AvGadgetTest, AnItemViewReplacesAnOlderView) {
    Gadget(90, 1);
    CTestLog log;
    s_items[900] = {ITEM_FILE, 0, 0, 0};
    AvCreateItemView(90, 900);
    ASSERT_NE(ManagerFindItem(90), nullptr);
    EXPECT_EQ(AvItemViewGetItem(90), 900u);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("Agentview type 512 replaced by item") != std::string::npos; }));
    // A second gadget view of the agent is refused with a line, never an assertion.
    EXPECT_EQ(AvCreateGadgetView(90, 1), nullptr);
    EXPECT_NE(ManagerFindItem(90), nullptr);
}

// Flags: setting one again replaces its ghost; while the views are hidden the old one goes and
// none is placed; a model that cannot load leaves the flag unplaced with a line.
TEST_F(AvGadgetTest, MapFlagsAreGhostsThatMoveAndHide) {
    for (u32 flag = 0; flag < AV_FLAGS; ++flag)
        ArchiveModel(AvFlagModelFile(flag), {{0x1234, 0, 0}});
    const AgentPoint a = {100, 50, 0, nullptr}, b = {-80, 20, 0, nullptr};
    AvSetFlag(3, &a);
    AvSetFlag(3, &b);
    EXPECT_EQ(AvGhostActiveCount(), 1u);
    ASSERT_NE(AvFlagGetGhost(3), nullptr);
    EXPECT_FLOAT_EQ(AvFlagGetGhost(3)->position.x, -80);

    AvSetFlag(5, &a);
    EXPECT_EQ(AvGhostActiveCount(), 2u);
    AvHideAll();
    AvSetFlag(5, &b);
    EXPECT_EQ(AvFlagGetGhost(5), nullptr);
    EXPECT_EQ(AvGhostActiveCount(), 1u);
    AvShowAll();

    AvRemoveFlag(3);
    EXPECT_EQ(AvFlagGetGhost(3), nullptr);
    EXPECT_EQ(AvGhostActiveCount(), 0u);
    // Out of the table: a line, nothing else.
    CTestLog log;
    AvSetFlag(AV_FLAGS, &a);
    AvRemoveFlag(40);
    EXPECT_EQ(Complaints(log.Take()), 1u);

    // The flag 0 model missing from a fresh archive: unplaced, with a line.
    m_archive.reset();
    ModelFileCacheDestroy();
    m_archive.emplace(TestU16(m_dir.File("empty.dat")), Context());
    AvSetFlag(0, &a);
    EXPECT_EQ(AvFlagGetGhost(0), nullptr);
    EXPECT_EQ(AvGhostActiveCount(), 0u);
}

}  // namespace AvGadgetTestNs
