// The agent-view manager and base view on the default map: the component order, the view table,
// hiding, the no-view answers, and the reference cases of Tools/avref (cycling, hover, fade, turn)
// replayed through the manager and the base view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Client/Composite/CompositeInt.h"
#include "Tests/TestSupport.h"

namespace AvManagerTestNs {

// Reads the reference file afresh on each call and keeps the lines whose first word equals kind.
// That word is dropped, so a test's c[0] is the first value after the kind. Empty lines and lines
// of other kinds are passed over.
std::vector<std::vector<std::string>> RefCases(const char *kind) {
    std::ifstream in(TestDataPath("AgentView/avref.txt"));
    EXPECT_TRUE(in.good());
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        if (!w.empty() && w[0] == kind)
            out.push_back(std::vector<std::string>(w.begin() + 1, w.end()));
    }
    return out;
}

// A view placed by hand, without an agent of the simulation behind it.
class FakeView : public AvAgent {
public:
    // The position uses z -100 and the cylinder has radius 20 and height 100. Up is negative z, so
    // a view spans z -100 to -200; the picking test aims at -150 for that reason. The hidden flag
    // is taken from the manager at construction, which is how a view made during a hide starts out
    // hidden.
    FakeView(u32 agentId, u32 kind, float x, float y, float priority = 0) : AvAgent(0, kind), m_priority(priority) {
        m_agentId = agentId;
        m_position = {x, y, -100};
        m_cylinders[1][0] = 20;
        m_cylinders[1][1] = 100;
        if (!ManagerIsShown())
            m_avFlags |= AV_FLAG_HIDDEN;
    }
    // Gives no models, so frames rendered with these views report a model count of 0.
    u32 Collect(BOOL, float, TArray<HGrModel> *) override { return 0; }
    // Writes the priority even when the kind does not match; the answer itself depends on the kind
    // mask alone.
    BOOL MatchesKind(u32 kindMask, float *priority) override {
        *priority = m_priority;
        return (kindMask & m_kind) != 0;
    }
    // Fills the primary label only and leaves the second one as the caller passed it.
    void GetLabels(AvLabel *primary, AvLabel *) override {
        *primary = {u"name", 0, 0xFF00FF00, 0xFF008000, 7};
    }
    // Keeps just the trigger's type, in order of arrival, so a test can compare m_events with the
    // types it created.
    void OnEvent(const void *trigger) override {
        m_events.push_back(((const IAgentView::CTrigger *)trigger)->GetType());
    }
    // Public so that a test can change it between two picks without making a new view.
    float m_priority;
    std::vector<u32> m_events;
};

// One message seen by Tap: its id and the agent it concerns, or 0 for the camera marker message,
// which names no agent.
struct Post {
    u32 id;
    u32 agent;
};
// Shared by the tests of this fixture. SetUp empties it last, so messages sent while the
// components start are not counted.
std::vector<Post> g_posts;
// Each payload type holds the agent id in its own place, so the message id has to pick the cast.
// The camera marker message is the one kind whose payload is not read; every message outside the
// named cases goes through AvUiIdOf.
void Tap(unsigned id, const void *payload, void *) {
    u32 agent = 0;
    if (id == UI_MSG_AGENT_NAME_SHOW || id == UI_MSG_AGENT_NAME_UPDATE)
        agent = ((const AvUiName *)payload)->agentId;
    else if (id == UI_MSG_AGENT_FLOAT_NUMBER_ADD)
        agent = ((const AvUiFloatNumber *)payload)->agentId;
    else if (id != UI_MSG_CAMERA_FOLLOW_MARKER)
        agent = AvUiIdOf(payload);
    g_posts.push_back({id, agent});
}

// The param is the address of the fixture's m_trace, so steps are added in the order in which the
// components report them.
void Trace(const char *step, void *param) {
    ((std::vector<std::string> *)param)->push_back(step);
}

class AvManagerTest : public PropContextTest {
protected:
    // The map must exist before its rectangle is read and handed to the agent simulation. The tap
    // and the trace are set before AvInitialize so that the start-up steps are recorded; the log
    // and the posts are emptied afterwards so that a test sees only its own.
    void SetUp() override {
        PropContextTest::SetUp();
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        WorldUiTapSet(Tap, nullptr);
        AvSetTraceForTest(Trace, &m_trace);
        AvInitialize();
        AvRecordTakeLog();
        g_posts.clear();
    }
    // Shuts the views down while the trace, the tap, the agent procedures and the map are still in
    // place, then takes these away. The trace must be unset because it points into this fixture
    // object. Some tests have already called AvShutdown, so this may be the second call.
    void TearDown() override {
        AvShutdown();
        AvSetTraceForTest(nullptr, nullptr);
        AvSetManagerFlagsForTest(0);
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        AvRecordTakeLog();
        MapDestroy();
        PropContextTest::TearDown();
    }
    // The manager holds the view from here on: tests never delete it, and the pointer must not be
    // used after ManagerRemoveView or AvShutdown. The cast back is right because the object passed
    // in is a FakeView.
    FakeView *Add(u32 id, u32 kind, float x, float y, float priority = 0) {
        return (FakeView *)ManagerAddView(new FakeView(id, kind, x, y, priority));
    }
    // An agent of the test view's definition in the simulation.
    void CreateAgent(u32 id, u32 agentClass, float x, float y, float dx = 1, float dy = 0) {
        // Zeroed first, so each field not set below is 0. The view does not exist yet when this
        // returns; the tests call AvUpdate before they look it up.
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = agentClass;
        // Selects the definition set by AvTestViewRegister, so a test registers its description
        // before the update that makes the view.
        m.agentDef = AV_TEST_VIEW_DEF;
        m.position[0] = x, m.position[1] = y;
        m.direction[0] = dx, m.direction[1] = dy;
        m.maxSpeed = 300;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        AgentRecvCreate(&m, nullptr);
    }
    std::vector<std::string> m_trace;
};

TEST_F(AvManagerTest, ComponentsStartAndStopInTheirOrder) {
    EXPECT_EQ(m_trace, (std::vector<std::string>{"ManagerInitialize", "AvMapInitialize", "AvDecalInitialize",
                                                 "AvFootprintInitialize", "AvShadowInitialize", "AvCharInitialize",
                                                 "AvSelectInitialize", "AvSoundInitialize", "AvMusicInitialize",
                                                 "AvProjInitialize"}));
    // Empties the start-up steps so that the next comparison holds the shutdown alone. View 3 is
    // added so that the shutdown has a live view to remove.
    m_trace.clear();
    Add(3, AV_KIND_GADGET, 0, 0);
    AvShutdown();
    // The components that reported a start are stopped in reverse order, with others that reported
    // no start in between. The simulation's agents go first and the manager last.
    EXPECT_EQ(m_trace, (std::vector<std::string>{
                           "AgentClearAll", "AvUtilShutdown", "AvGhostShutdown", "AvStreakShutdown", "AvProjShutdown",
                           "AvMusicShutdown", "AvSoundShutdown", "AvTriggerShutdown", "AvSelectShutdown",
                           "AvMapFlagShutdown", "AvItemShutdown", "AvCharShutdown", "AvMannequinShutdown",
                           "AvCharAnimShutdown", "AvGadgetShutdown", "AvShadowShutdown", "AvFootprintShutdown",
                           "AvDecalShutdown", "AvMapShutdown", "AvRecordPoolsShutdown", "ManagerShutdown"}));
    EXPECT_FALSE(AvIsInitialized());
    EXPECT_EQ(AvGetViewCount(), 0u);
    // After shutdown the map kind is back at the value it has outside a mission.
    EXPECT_EQ(AvMapGetKind(), (u32)MISSION_MAPS);
}

TEST_F(AvManagerTest, TheTableShrinksToTheLastViewAndListsKeepTheirKinds) {
    Add(3, AV_KIND_CHAR, 0, 0);
    Add(7, AV_KIND_GADGET, 0, 0);
    FakeView *last = Add(9, AV_KIND_ITEM, 0, 0);
    // The count is the highest id plus one, not the number of views: ids 3, 7 and 9 give 10.
    EXPECT_EQ(ManagerTableCount(), 10u);
    EXPECT_EQ(ManagerFindChar(3)->m_agentId, 3u);
    // Id 7 has a view, but it is a gadget, so the lookup by character kind gives null.
    EXPECT_EQ(ManagerFindChar(7), nullptr);
    EXPECT_EQ(ManagerFindItem(9), last);
    ManagerRemoveView(last);
    // With 9 gone the highest id is 7, so the table drops to 8 in one step, passing over the empty
    // entry 8.
    EXPECT_EQ(ManagerTableCount(), 8u);
    EXPECT_EQ(ManagerFindAgent(9), nullptr);
    // An id far beyond the table's end must give null as well, not only an empty entry within it.
    EXPECT_EQ(ManagerFindAgent(70000), nullptr);
    TArray<u32> ids;
    AvEnumAgents(AV_KIND_CHAR | AV_KIND_GADGET, &ids);
    EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), (std::vector<u32>{3, 7}));
    // The comparison is exact, so adding, finding and listing views must leave no line in the log;
    // only the removal does.
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"SelectOnViewRemoved(9, 0)"}));
}

TEST_F(AvManagerTest, ViewsOfTheTestDefinitionFollowTheirAgents) {
    AvTestViewDesc desc = {nullptr, 30, 120};
    AvTestViewRegister(&desc);
    CreateAgent(5, AV_KIND_CHAR, 1000, 2000, 0, 0);
    // 77 stands for a class that is not one of the view kinds used here; its view comes out as a
    // gadget.
    CreateAgent(6, 77, 1500, 2000);
    // The views of both agents are there after this update.
    AvUpdate(0.016f);
    ASSERT_EQ(AvGetKind(5), (u32)AV_KIND_CHAR);
    EXPECT_EQ(AvGetKind(6), (u32)AV_KIND_GADGET);
    EXPECT_TRUE(AvValidate(5));
    Coord3f p;
    AvGetPosition(&p, 5);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 2000);
    float d[2];
    AvGetDirection(d, 5);  // (0, 0) faces +x
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(AvGetHeight(5), 120);
    // The call lines the character client's tests read are kept.
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvValidate(5)", "AvGetPosition(5)", "AvGetHeight(5)"}));
    // The simulation's removal removes the view.
    AgentClearAll(1);
    AvUpdate(0.016f);
    EXPECT_EQ(AvGetViewCount(), 0u);
}

TEST_F(AvManagerTest, UpdateOfZeroChangesNothing) {
    AvTestViewDesc desc = {nullptr, 30, 120};
    AvTestViewRegister(&desc);
    CreateAgent(5, AV_KIND_CHAR, 1000, 2000);
    AvUpdate(0.016f);
    // Time and flags are taken after a real update, so the zero update runs against a live view
    // and a clock that has moved.
    const u32 time = AgentGetTime();
    AvAgent *view = ManagerFindAgent(5);
    const u32 flags = view->m_avFlags;
    AvUpdate(0);
    EXPECT_EQ(AgentGetTime(), time);
    EXPECT_EQ(view->m_avFlags, flags);
}

TEST_F(AvManagerTest, TheUpdateMovesTheClockAndTriggersReachTheirViews) {
    FakeView *view = Add(5, AV_KIND_CHAR, 0, 0);
    TriggerCreate(7, 0.5f, 0, 0, 5);
    TriggerCreate(8, 0.25f, 0, 0, 6);  // no view: dropped when due
    // Quarter seconds are exact in binary, so the clock can be compared with equality. Trigger 8
    // falls due here and is dropped; trigger 7 has 0.25 seconds left and stays as the one live
    // trigger.
    AvUpdate(0.25f);
    EXPECT_EQ(AvProjGetClock(), 0.25);
    EXPECT_TRUE(view->m_events.empty());
    EXPECT_EQ(AvTriggerLiveCount(), 1u);
    AvUpdate(0.25f);
    EXPECT_EQ(view->m_events, std::vector<u32>{7});
    EXPECT_EQ(AvTriggerLiveCount(), 0u);
    // A new map starts the clock again.
    AvShutdown();
    // The view pointer is dead after the shutdown above and is not used again.
    AvInitialize();
    EXPECT_EQ(AvProjGetClock(), 0.0);
}

TEST_F(AvManagerTest, HidingNestsAndNewViewsStartHidden) {
    // Without this a new gadget posts no name message, and the counts of posts below would not
    // hold.
    AvSetLabelKindsA(AV_KIND_GADGET);
    FakeView *a = Add(2, AV_KIND_GADGET, 0, 0);
    EXPECT_EQ(g_posts.size(), 1u);  // its label shows
    g_posts.clear();
    // Two hides need two shows. After the first AvShowAll one hide is still open, so both views
    // keep the hidden flag; the second clears it.
    AvHideAll();
    AvHideAll();
    EXPECT_FALSE(AvIsShown());
    FakeView *b = Add(3, AV_KIND_GADGET, 0, 0);
    AvShowAll();
    EXPECT_TRUE(a->m_avFlags & AV_FLAG_HIDDEN);
    EXPECT_TRUE(b->m_avFlags & AV_FLAG_HIDDEN);
    AvShowAll();
    EXPECT_FALSE(a->m_avFlags & AV_FLAG_HIDDEN);
    EXPECT_FALSE(b->m_avFlags & AV_FLAG_HIDDEN);
    // Hidden: a's label goes; b was made hidden and showed none until now.
    ASSERT_EQ(g_posts.size(), 3u);
    EXPECT_EQ(g_posts[0].id, (u32)UI_MSG_AGENT_NAME_HIDE);
    EXPECT_EQ(g_posts[1].id, (u32)UI_MSG_AGENT_NAME_SHOW);
    EXPECT_EQ(g_posts[2].id, (u32)UI_MSG_AGENT_NAME_SHOW);
    // The selection is told only at the outer changes: once at the first hide and once at the last
    // show. The inner hide and show leave just their own call lines.
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"AvHideAll()", "SelectOnHideAll(1)", "AvHideAll()", "AvShowAll()",
                                                          "AvShowAll()", "SelectOnHideAll(0)"}));
    // An unbalanced show changes nothing.
    AvShowAll();
    EXPECT_TRUE(AvIsShown());
    // Runs after the surplus show on purpose: had that show been counted, this single begin might
    // not be enough to hide the views.
    AvBeginCinematic();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_FALSE(AvIsShown());
    AvEndCinematic();
    EXPECT_TRUE(AvIsShown());
}

TEST_F(AvManagerTest, HighlightingTheTargetChangesTheLabelStyle) {
    std::vector<i32> styles;
    // Takes the place of the fixture's tap. A show is recorded as 100 plus the style and an update
    // as the plain style, so one list of numbers tells both apart.
    WorldUiTapSet([](unsigned id, const void *payload, void *param) {
        if (id == UI_MSG_AGENT_NAME_SHOW || id == UI_MSG_AGENT_NAME_UPDATE)
            ((std::vector<i32> *)param)->push_back((id == UI_MSG_AGENT_NAME_SHOW ? 100 : 0) + ((const AvUiName *)payload)->style);
    }, &styles);
    FakeView *v = Add(2, AV_KIND_GADGET, 0, 0);
    // Becoming the target shows the label with style -5, recorded as 95. The highlight then
    // updates it to -4, and its end brings back -5. Adding the view posted nothing, since no label
    // kinds are set in this test.
    v->SetTarget(TRUE);
    v->SetHighlight(TRUE);
    v->SetHighlight(FALSE);
    EXPECT_EQ(styles, (std::vector<i32>{100 - 5, -4, -5}));
}

// Views that record the order in which the manager asks them for their models.
std::vector<u32> g_collected;
class OrderView : public FakeView {
public:
    using FakeView::FakeView;
    // Returning 0 with nothing added means no model handles reach the frame, so the test has none
    // to close.
    u32 Collect(BOOL, float, TArray<HGrModel> *) override {
        g_collected.push_back(m_agentId);
        return 0;
    }
};

TEST_F(AvManagerTest, CharacterViewsGiveTheirModelsFirst) {
    // SetUp does not empty this list, so the test does it itself.
    g_collected.clear();
    // Gadget 4 is added before the characters, so plain order of adding would give 4 first and
    // fail the comparison.
    ManagerAddView(new OrderView(4, AV_KIND_GADGET, 0, 0));
    ManagerAddView(new OrderView(2, AV_KIND_CHAR, 0, 0));
    ManagerAddView(new OrderView(9, AV_KIND_ITEM, 0, 0));
    ManagerAddView(new OrderView(3, AV_KIND_CHAR, 0, 0));
    // The frame's device calls go to the recording device.
    DdiRecordReset();
    // The entry is process-wide, so the previous one is kept and put back at the end, after the
    // device made through the recording entry is closed.
    const DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    TArray<HGrModel> models;
    // Set to 7 so that the zeros expected below prove that AvRender wrote both values.
    u32 first = 7, count = 7;
    AvRender(0.016f, &models, &first, &count);
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    DdiRecordReset();
    EXPECT_EQ(g_collected, (std::vector<u32>{2, 3, 4, 9}));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(AvManagerTest, TheFrameRebuildsTheCompositesWaitingForIt) {
    DdiRecordReset();
    const DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    CIComposite *composite = new CIComposite();
    // The test's own reference keeps the composite alive through the frame, so Release is the
    // test's to call once the pending count has been checked.
    composite->AddRef();
    const Coord3f origin{0, 0, 0};
    composite->SetModel(ModelCreateFromFile(u"", &origin));
    composite->Schedule();
    // Confirms that the composite is really waiting; without it the zero after the frame would
    // prove nothing.
    ASSERT_EQ(CompositeGetPendingCount(), 1u);
    TArray<HGrModel> models;
    u32 first = 0, count = 0;
    AvRender(0.016f, &models, &first, &count);
    EXPECT_EQ(CompositeGetPendingCount(), 0u);
    composite->Release();
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    DdiRecordReset();
}

TEST_F(AvManagerTest, DestroyingRemovesOnlyCharacterViewsAndAlwaysPosts) {
    // Covers the three cases: 2 is a character and is removed, 3 is a gadget and stays, 4 has no
    // view at all. Each call still posts the destroyed message with its id.
    Add(2, AV_KIND_CHAR, 0, 0);
    Add(3, AV_KIND_GADGET, 0, 0);
    for (u32 id : {2u, 3u, 4u})
        AvDestroyView(id);
    EXPECT_EQ(ManagerFindAgent(2), nullptr);
    EXPECT_NE(ManagerFindAgent(3), nullptr);
    ASSERT_EQ(g_posts.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(g_posts[i].id, (u32)UI_MSG_AGENT_DESTROYED);
        EXPECT_EQ(g_posts[i].agent, 2 + i);
    }
}

TEST_F(AvManagerTest, FloatingNoticesOnlyNearTheEye) {
    const Coord3f eye = {0, 0, -100}, ahead = {1, 0, -100};
    // The eye is at x 0 and at the views' z, so the x of each view is its distance: 4000 is near
    // enough, 5100 is not.
    AvSetViewRay(&eye, &ahead);
    FakeView *nearView = Add(2, AV_KIND_GADGET, 4000, 0);
    FakeView *farView = Add(3, AV_KIND_GADGET, 5100, 0);
    nearView->PostFloatNumber(1, 2, 3);
    farView->PostFloatNumber(1, 2, 3);
    AvSetFloatTextStyle(1);
    nearView->PostSkillNumber(1, 4, 5, 6);
    nearView->PostSkillNumber(SKILLS, 4, 5, 6);  // refused
    AvHideAll();
    nearView->PostFloatNumber(1, 2, 3);
    AvShowAll();
    std::vector<u32> ids;
    for (const Post &p : g_posts)
        ids.push_back(p.id);
    // Of the five calls two get through: the near view's float number and its number for skill 1.
    // The far view, the skill id equal to SKILLS and the call made while hidden post nothing.
    EXPECT_EQ(ids, (std::vector<u32>{UI_MSG_AGENT_FLOAT_NUMBER_ADD, UI_MSG_AGENT_FLOAT_NUMBER_ADD}));
}

// The character client's answers as a test gives them.
BOOL MarkerGet(u32 markerId, AvCharMarker *out) {
    *out = {};
    if (markerId != 6)
        return FALSE;
    const float x = 300, y = -200;
    // The marker's first two data words hold the bits of floats, hence the memcpy instead of an
    // assignment, which would convert 300 to an integer.
    out->id = 6;
    memcpy(&out->data[0], &x, 4);
    memcpy(&out->data[1], &y, 4);
    out->data[2] = 0;
    out->data[3] = 44;
    return TRUE;
}
u32 PlayerGetAgent(u32 playerId) {
    // Player 5 is the one named in the tests' game info, which makes agent 2 the own character.
    return playerId == 5 ? 2 : 0;
}

TEST_F(AvManagerTest, TheCameraFollowsTheOwnCharacterOrAMarker) {
    AvCharCliProcs procs = {};
    procs.markerGet = MarkerGet;
    procs.playerGetAgent = PlayerGetAgent;
    // These procedures and the game info below outlive the fixture, so the test sets both back to
    // null at its end.
    AvSetCharCliProcs(&procs);
    MissionCliGameInfo info = {MISSION_MAP_GAME, 5, FALSE};
    MissionCliSetGameInfoForTest(&info);
    Add(2, AV_KIND_CHAR, 0, 0);
    Add(3, AV_KIND_CHAR, 0, 0);
    AvSetControlledAgent(2);  // the own character
    EXPECT_EQ(AvGetControlledAgent(), 2u);
    EXPECT_FALSE(AvManagerGetFlags() & AV_MANAGER_OVERVIEW);
    AvSetControlledAgent(3);  // another one: overview
    EXPECT_TRUE(AvManagerGetFlags() & AV_MANAGER_OVERVIEW);
    // Emptied so that the single post checked below can only come from AvFollowMarker.
    g_posts.clear();
    AvFollowMarker(6);
    // Following a marker gives up the controlled agent; the camera has one or the other.
    EXPECT_EQ(AvGetControlledAgent(), 0u);
    EXPECT_EQ(AvGetCameraMarker(), 6u);
    EXPECT_TRUE(AvManagerGetFlags() & AV_MANAGER_OVERVIEW);
    const AgentPoint at = {300, -200, 0, nullptr};
    EXPECT_EQ(AvGetFocusPoint()->x, 300);
    // The marker carries no height: z is the map's altitude at the marker's x and y.
    EXPECT_EQ(AvGetFocusPoint()->z, MapGetAltitude(&at, 0.0f));
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0].id, (u32)UI_MSG_CAMERA_FOLLOW_MARKER);
    // A marker the character client does not hold changes nothing.
    AvFollowMarker(7);
    EXPECT_EQ(AvGetCameraMarker(), 6u);
    EXPECT_EQ(g_posts.size(), 1u);
    AvSetCharCliProcs(nullptr);
    MissionCliSetGameInfoForTest(nullptr);
}

TEST_F(AvManagerTest, TestViewsDrawTheirModelWithReferencesOfTheirOwn) {
    DdiRecordReset();
    const DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    ASSERT_NE(device, nullptr);
    // A triangle on one bone.
    CTestDir dir;
    TestWriteFile(dir.File("view.mdl"), mdltest::Riff({{MDL_CHUNK_GEOMETRY, mdltest::TriangleGeometry()},
                                                       {MDL_CHUNK_SKELETON, mdltest::OneBoneSkeleton()}}));
    // The description holds a bare pointer into this string, so the string has to live as long as
    // views may be made from it.
    const std::u16string file = TestU16(dir.File("view.mdl"));
    AvTestViewDesc desc = {file.c_str(), 30, 120};
    AvTestViewRegister(&desc);
    CreateAgent(5, AV_KIND_CHAR, 1000, 2000);
    AvUpdate(0.016f);
    // Looks down at the view from 500 units away in y and 500 higher, as smaller z is higher.
    const Coord3f eye = {1000, 1500, -600}, target = {1000, 2000, -100};
    AvSetViewRay(&eye, &target);
    // Every frame's list is the caller's to close; the views keep theirs until the next frame.
    for (int frame = 0; frame < 3; ++frame) {
        TArray<HGrModel> models;
        u32 first = 0, count = 0;
        AvUpdate(0.016f);
        // The map's frame step fills the visibility rows the views are culled by.
        const Coord3f up = {0, 0, -1};
        Coord3f direction;
        MapUpdate(0.016f, &eye, &target, &up, &direction);
        // Comes after MapUpdate, which fills the visibility rows, and before AvRender, which culls
        // by them; otherwise the view could be left out of the frame.
        MapVisSetAllVisible();
        AvRender(0.016f, &models, &first, &count);
        EXPECT_EQ(first, 0u);
        // All of the list must lie in the reported range, and the next check makes sure that the
        // list is not empty.
        EXPECT_EQ(count, models.Count());
        EXPECT_GT(count, 0u);
        for (HGrModel model : models)
            HandleClose(model);
    }
    u32 drawn = 0;
    // Adds up the models the views still hold after the callers' handles are closed, which shows
    // that the views keep references of their own.
    AvEnumViews([](const AvViewInfo *info, void *param) { *(u32 *)param += info->modelCount; }, &drawn);
    EXPECT_GT(drawn, 0u);
    // Shut down early so that the views let go of their models while the device still exists.
    AvShutdown();
    HandleClose(device);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    DdiRecordReset();
}

TEST_F(AvManagerTest, MapInformationComesFromTheMissionClient) {
    // Outside a mission the record reads zeros; the kind is the mission client's.
    EXPECT_EQ(AvMapGetKind(), (u32)MISSION_MAPS);
    EXPECT_EQ(AvMapGetType(), 0u);
    EXPECT_EQ(AvMapGetFlags(), 0u);
    AvShutdown();
    MissionCliGameInfo info = {MISSION_MAP_GAME, 5, FALSE};
    // Must be set before AvInitialize, which is when the map part takes over the mission's kind;
    // hence the shutdown and new start around it.
    MissionCliSetGameInfoForTest(&info);
    AvInitialize();
    EXPECT_EQ(AvMapGetKind(), (u32)MISSION_MAP_GAME);
    MissionCliSetGameInfoForTest(nullptr);
    const AgentPoint point = {100, 200, 0, nullptr};
    float ground[3];
    AvMapGroundPoint(ground, &point);
    // x and y pass through unchanged; only the height comes from the map.
    EXPECT_EQ(ground[0], 100);
    EXPECT_EQ(ground[1], 200);
    EXPECT_EQ(ground[2], MapGetAltitude(&point, 1.0f));
}

TEST_F(AvManagerTest, EntriesWithoutAViewAnswerZerosAndSayWhy) {
    CTestLog log;
    // Filled with values other than zero so that the zeros below show that the entries wrote their
    // outputs.
    Coord3f p = {1, 2, 3}, v = {1, 2, 3};
    float d[2] = {1, 2};
    EXPECT_EQ(AvGetPosition(&p, 4)->x, 0);
    EXPECT_EQ(AvGetDirection(d, 4)[0], 0);
    EXPECT_EQ(AvGetHeight(4), 0);
    EXPECT_EQ(AvGetVelocity(&v, 4)->z, 0);
    AvSetMaxOpacity(4, 10);
    AvFollowMarker(9);  // no marker held
    // The limit itself is already outside the range of valid ids, so it is refused and the
    // controlled agent stays 0.
    AvSetControlledAgent(AGENT_ID_LIMIT);
    EXPECT_EQ(AvGetControlledAgent(), 0u);
    EXPECT_EQ(AvGetCameraMarker(), 0u);
    unsigned lines = 0;
    for (const std::string &line : log.Take())
        lines += line.find("AgentView:") != std::string::npos;
    // One line for each of the seven failing calls above: four getters, the opacity, the marker
    // and the controlled agent.
    EXPECT_EQ(lines, 7u);
}

TEST_F(AvManagerTest, RectanglesFindViewsWhoseCircleMeetsThem) {
    Add(2, AV_KIND_GADGET, 100, 100);
    Add(3, AV_KIND_GADGET, 130, 100);   // its circle reaches x 110
    Add(4, AV_KIND_GADGET, 400, 100);   // same cell, outside
    Add(5, AV_KIND_ITEM, 100, 100);     // another kind
    // Cylinder radius 20 decides at the edge: the view at x 130 reaches back to 110, inside the
    // right side at 115, while the one at 400 reaches only 380.
    const float rect[4] = {50, 50, 115, 150};
    TArray<u32> ids;
    AvEnumAgentsInRect(rect, AV_KIND_GADGET, &ids);
    std::vector<u32> got(ids.begin(), ids.end());
    // Sorted because the order of the answer is not part of what is tested.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<u32>{2, 3}));
}

TEST_F(AvManagerTest, CyclingFollowsTheReference) {
    for (const std::vector<std::string> &c : RefCases("cycle")) {
        // A line holds the facing in radians, the number of views, then id, x, y and priority for
        // each view, then the number of steps and for each step its name and the expected id.
        const float facing = std::stof(c[0]);
        const unsigned count = std::stoul(c[1]);
        FakeView *controlled = Add(1, AV_KIND_CHAR, 0, 0);
        controlled->m_direction[0] = std::cos(facing);
        controlled->m_direction[1] = std::sin(facing);
        AvSetControlledAgent(1);
        size_t at = 2;
        for (unsigned i = 0; i < count; ++i, at += 4)
            Add(std::stoul(c[at]), AV_KIND_GADGET, std::stof(c[at + 1]), std::stof(c[at + 2]), std::stof(c[at + 3]));
        // After the views' fields the index stands on the step count; the increment moves it to
        // the first step name.
        const unsigned steps = std::stoul(c[at++]);
        for (unsigned i = 0; i < steps; ++i, at += 2) {
            const std::string &step = c[at];
            const u32 got = step == "nearest" ? AvTargetNearest(AV_KIND_GADGET)
                            : step == "next"  ? AvTargetNext(AV_KIND_GADGET)
                                              : AvTargetPrevious(AV_KIND_GADGET);
            EXPECT_EQ(got, std::stoul(c[at + 1])) << "case " << &c - &RefCases("cycle")[0] << " step " << i;
        }
        // The target and all views are cleared so that the next case, which reuses id 1 and maybe
        // others, starts from an empty table. The limit is read again on each pass because the
        // table shrinks during the loop. Id 0 means no agent.
        AvClearTarget();
        for (u32 id = 1; id < ManagerTableCount(); ++id)
            if (AvAgent *view = ManagerFindAgent(id))
                ManagerRemoveView(view);
    }
    // Three views of equal score: each once, then the first visited again.
    FakeView *controlled = Add(1, AV_KIND_CHAR, 0, 0);
    (void)controlled;
    AvSetControlledAgent(1);
    for (u32 id : {2u, 3u, 4u})
        Add(id, AV_KIND_GADGET, 1000, 0);
    std::vector<u32> order;
    for (int i = 0; i < 4; ++i)
        order.push_back(AvTargetNext(AV_KIND_GADGET));
    // With equal scores the walk goes from id 4 down to 2 and then wraps to 4.
    EXPECT_EQ(order, (std::vector<u32>{4, 3, 2, 4}));
    // Without a controlled view nothing is targeted, and the manual target is cleared.
    AvSetControlledAgent(0);
    // Drops the lines logged so far, so the comparison sees only what AvTargetNext does without a
    // controlled view.
    AvRecordTakeLog();
    EXPECT_EQ(AvTargetNext(AV_KIND_GADGET), 0u);
    EXPECT_EQ(AvRecordTakeLog(), (std::vector<std::string>{"SelectSetManual(0)"}));
}

TEST_F(AvManagerTest, HoverTestFollowsTheReference) {
    for (const std::vector<std::string> &c : RefCases("hover")) {
        // Made on the stack and never given to the manager: HitsRay needs just the view's own
        // fields. The line gives position, radius, height, opacity, ray origin, ray direction, two
        // further arguments and the expected answer.
        FakeView view(2, AV_KIND_GADGET, std::stof(c[0]), std::stof(c[1]));
        view.m_position.z = std::stof(c[2]);
        view.m_cylinders[1][0] = std::stof(c[3]);
        view.m_cylinders[1][1] = std::stof(c[4]);
        view.m_opacity = (u8)std::stoul(c[5]);
        const Coord3f origin = {std::stof(c[6]), std::stof(c[7]), std::stof(c[8])};
        const Coord3f dir = {std::stof(c[9]), std::stof(c[10]), std::stof(c[11])};
        EXPECT_EQ(view.HitsRay(&origin, &dir, std::stof(c[12]), std::stof(c[13])), (BOOL)std::stoi(c[14]))
            << "case " << &c - &RefCases("hover")[0];
    }
}

TEST_F(AvManagerTest, FadeFollowsTheReference) {
    const Coord3f eye = {0, 0, -100}, ahead = {1, 0, -100};
    AvSetViewRay(&eye, &ahead);
    for (const std::vector<std::string> &c : RefCases("fade")) {
        // Eye and view share y 0 and z -100, so the first field is the distance itself.
        FakeView view(2, AV_KIND_GADGET, std::stof(c[0]), 0);
        view.m_maxOpacity = (u8)std::stoul(c[1]);
        view.m_opacity = 17;  // anything but the answer, so that it is applied
        view.UpdateFade();
        EXPECT_EQ(view.m_opacity, std::stoul(c[2])) << "distance " << c[0] << " max " << c[1];
    }
}

TEST_F(AvManagerTest, TurnStepsFollowTheReference) {
    AvTestViewDesc desc = {nullptr, 30, 120};
    AvTestViewRegister(&desc);
    // Fields: starting heading, the target direction's x and y, elapsed seconds, expected heading
    // and the sign of the turn.
    std::vector<std::vector<std::string>> cases = RefCases("turn");
    // One agent a case, facing the case's target.
    for (size_t i = 0; i < cases.size(); ++i)
        CreateAgent(10 + (u32)i, AV_KIND_GADGET, 1000, 2000, std::stof(cases[i][1]), std::stof(cases[i][2]));
    // A very short step, enough to make the views; the heading they get is replaced below.
    AvUpdate(0.001f);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<std::string> &c = cases[i];
        AvAgent *view = ManagerFindAgent(10 + (u32)i);
        ASSERT_NE(view, nullptr);
        const float heading = std::stof(c[0]);
        view->m_heading = heading;
        // Heading and direction vector describe the same angle, so they are set together; changing
        // one alone would leave the view inconsistent.
        view->m_direction[0] = std::cos(heading), view->m_direction[1] = std::sin(heading);
        EXPECT_TRUE(view->Turn(std::stof(c[3])));
        EXPECT_NEAR(view->m_heading, std::stof(c[4]), 2e-4) << "case " << i;
        const int sign = std::stoi(c[5]);
        EXPECT_EQ(view->m_avFlags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE),
                  sign > 0 ? (u32)AV_FLAG_TURN_POSITIVE : (u32)AV_FLAG_TURN_NEGATIVE);
    }
    // Against an agent facing +x: half a degree snaps at once, exactly one degree is turned.
    CreateAgent(100, AV_KIND_GADGET, 1000, 2000);
    AvUpdate(0.001f);
    AvAgent *view = ManagerFindAgent(100);
    struct Case {
        // From one degree, 0.001 seconds take off 0.005 radians, a rate of 5 radians a second,
        // leaving about 0.01245. From half a degree the heading ends at exactly 0. The order
        // matters: the last checks need the view left at 0 by the second case.
        float heading, elapsed, after;
    } cases2[] = {{0.017453292f, 0.001f, 0.017453292f - 0.005f}, {0.0087266f, 0.016f, 0}};
    for (const Case &c : cases2) {
        view->m_heading = c.heading;
        view->m_direction[0] = std::cos(c.heading), view->m_direction[1] = std::sin(c.heading);
        EXPECT_TRUE(view->Turn(c.elapsed));
        EXPECT_NEAR(view->m_heading, c.after, 1e-6) << c.heading;
        // Also holds for the snap: the call that closes the gap still reports its direction, and
        // only the next one clears the flags.
        EXPECT_TRUE(view->m_avFlags & AV_FLAG_TURN_NEGATIVE);
    }
    EXPECT_FALSE(view->Turn(0.016f));  // snapped onto the agent's direction: no turn, flags cleared
    EXPECT_FALSE(view->m_avFlags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE));
}

TEST_F(AvManagerTest, PickingPrefersVolumesBeyondTheThresholdAndBiasesByPriority) {
    // Stands in for the frame's visibility query: a view counts as visible when its first stamp
    // equals the manager's current one.
    const u32 stamp = ManagerGetVisStamp();
    auto visible = [&](FakeView *v) {
        v->m_visStamp[0] = stamp;
        return v;
    };
    // The ray runs along +x at the height of the views' middle.
    const Coord3f origin = {0, 0, -150}, dir = {1, 0, 0};
    // Along this ray the cylinders are met 20 units before their centres, at 280, 680 and 980.
    FakeView *tooNear = visible(Add(2, AV_KIND_GADGET, 300, 0));
    FakeView *nearView = visible(Add(3, AV_KIND_GADGET, 700, 0));
    FakeView *farView = visible(Add(5, AV_KIND_GADGET, 1000, 0));
    // Without a controlled view the threshold is 500: the first is skipped, the nearest other wins.
    EXPECT_EQ(ManagerPickRay(AV_KIND_GADGET, &origin, &dir), nearView);
    // Priority 2 counts the near one 400 units farther (1080), behind the far one (980).
    nearView->m_priority = 2;
    EXPECT_EQ(ManagerPickRay(AV_KIND_GADGET, &origin, &dir), farView);
    nearView->m_priority = 0;
    // A view not stamped by this frame's visibility query is never picked.
    nearView->m_visStamp[0] = stamp - 1;
    EXPECT_EQ(ManagerPickRay(AV_KIND_GADGET, &origin, &dir), farView);
    // Stamped again because the hover marks checked below are also expected on this view.
    visible(nearView);
    // Controlled view at 2000: threshold 1800 skips them all.
    visible(Add(4, AV_KIND_CHAR, 2000, 0));
    AvSetControlledAgent(4);
    EXPECT_EQ(ManagerPickRay(AV_KIND_GADGET, &origin, &dir), nullptr);
    // The hover marks: the views under the ray carry AV_FLAG_UNDER_CURSOR.
    EXPECT_TRUE(tooNear->m_avFlags & AV_FLAG_UNDER_CURSOR);
    EXPECT_TRUE(nearView->m_avFlags & AV_FLAG_UNDER_CURSOR);
    EXPECT_TRUE(farView->m_avFlags & AV_FLAG_UNDER_CURSOR);
    // A ray that misses both clears them.
    const Coord3f away = {0, 1, 0};
    ManagerPickRay(AV_KIND_GADGET, &origin, &away);
    EXPECT_FALSE(nearView->m_avFlags & AV_FLAG_UNDER_CURSOR);
    EXPECT_FALSE(farView->m_avFlags & AV_FLAG_UNDER_CURSOR);
}

}  // namespace AvManagerTestNs
