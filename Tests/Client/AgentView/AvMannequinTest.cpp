// Mannequins over the player composites of the scene runner's fixture archive: placing and
// posing, the drawing range and the server's bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvMannequin.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlInst.h"
#include "Tests/Client/AgentView/AvFixtureArchive.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvMannequinTestNs {

using namespace avfixture;

const u32 NO_ITEMS[AV_MANNEQUIN_ITEMS] = {};

class AvMannequinTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        DdiRecordReset();
        DdiRecordSetLogging(FALSE);
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        GrDeviceSetDefault(m_device);
        ASSERT_TRUE(m_views.Start(m_dir, Context())) << CompositeDataGetError();
    }
    void TearDown() override {
        m_views.Stop(Context());
        HandleClose(m_device);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        DdiRecordReset();
        PropContextTest::TearDown();
    }
    static void Set(u32 index, u32 count = 0) {
        AvMannequinSet(index, PLAYER_APPEARANCE, count, NO_ITEMS, NO_ITEMS, NO_ITEMS);
    }
    static u32 Drawn() {
        TArray<HGrModel> models;
        AvMannequinCollect(&models);
        for (HGrModel model : models)
            HandleClose(model);
        return models.Count();
    }
    static void Eye(float x) {
        const Coord3f eye = {x, 0, 0}, at = {x + 1, 0, 0};
        AvSetViewRay(&eye, &at);
    }

    CTestDir m_dir;
    CFixtureViews m_views;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

// The place waits for the next figure; the figure stands there scaled, facing the stored way.
TEST_F(AvMannequinTest, APlaceTakesEffectAtTheNextSet) {
    const float place[3] = {120, -40, 0}, facing[2] = {0, -1};
    AvMannequinSetPlace(2, place, facing);
    EXPECT_EQ(AvMannequinGetModel(2), nullptr);
    Set(2);
    HModel model = AvMannequinGetModel(2);
    ASSERT_NE(model, nullptr);
    const CModel *m = IModelFromHandle(model);
    EXPECT_FLOAT_EQ(m->m_position.x, 120);
    EXPECT_FLOAT_EQ(m->m_position.y, -40);
    EXPECT_FLOAT_EQ(m->m_forward.y, -1);
    EXPECT_FLOAT_EQ(ModelGetScale(model), AV_MANNEQUIN_SCALE);

    // A new place alone leaves the standing figure where it is.
    const float elsewhere[3] = {900, 900, 0}, east[2] = {1, 0};
    AvMannequinSetPlace(2, elsewhere, east);
    EXPECT_FLOAT_EQ(IModelFromHandle(AvMannequinGetModel(2))->m_position.x, 120);
    float point[3], direction[2];
    ASSERT_TRUE(AvMannequinGetPlace(2, point, direction));
    EXPECT_FLOAT_EQ(point[0], 900);

    // Clearing drops the figure and keeps the place.
    AvMannequinClear(2);
    EXPECT_EQ(AvMannequinGetModel(2), nullptr);
    ASSERT_TRUE(AvMannequinGetPlace(2, point, direction));
    EXPECT_FLOAT_EQ(point[1], 900);
}

// Drawn closer than 5,000 units from the eye, never advanced.
TEST_F(AvMannequinTest, FiguresAreDrawnWithinFiveThousandUnits) {
    Set(0);
    const u32 near = (Eye(4999), Drawn());
    EXPECT_GT(near, 0u);
    EXPECT_EQ((Eye(5000), Drawn()), 0u);
    EXPECT_EQ((Eye(-5001), Drawn()), 0u);
    const i32 time = IModelFromHandle(AvMannequinGetModel(0))->m_seq.time;
    Eye(0);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Drawn(), near);
    EXPECT_EQ(IModelFromHandle(AvMannequinGetModel(0))->m_seq.time, time);
}

// The server's index and count are bounded: index 64 and beyond is refused with a line, a count
// above five reads five items; outside a map nothing is kept.
TEST_F(AvMannequinTest, TheServersIndexAndCountAreBounded) {
    CTestLog log;
    const float place[3] = {0, 0, 0}, facing[2] = {1, 0};
    AvMannequinSetPlace(AV_MANNEQUINS, place, facing);
    Set(AV_MANNEQUINS);
    Set(1000000);
    AvMannequinClear(AV_MANNEQUINS);
    EXPECT_EQ(AvMannequinGetModel(AV_MANNEQUINS), nullptr);
    float point[3], direction[2];
    EXPECT_FALSE(AvMannequinGetPlace(AV_MANNEQUINS, point, direction));
    std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("refused") != std::string::npos; }),
              3);

    const u32 many[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    AvRecordTakeLog();
    AvMannequinSet(63, PLAYER_APPEARANCE, 9, many, many, many);
    EXPECT_NE(AvMannequinGetModel(63), nullptr);
    EXPECT_EQ(AvRecordTakeLog(), std::vector<std::string>{"AvMannequinSet(63, 0x40200000, 5, [1, 2, 3, 4, 5], "
                                                          "[1, 2, 3, 4, 5], [1, 2, 3, 4, 5])"});
}

}  // namespace AvMannequinTestNs
