// The guild tabard on the null device: the table of designs shared between controls, the team
// colour alone, the own guild's emblem, the preferred size and the texture window.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Client/Ui/UiTabard.h"
#include "Client/World/WorldUiMsg.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiTabardTestNs {

const GuildCape *s_ownCape;
const GuildCape *OwnCape(u32 guildId) {
    return guildId == 0 ? s_ownCape : nullptr;
}

class UiTabardTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        m_archive.emplace(TestU16(m_dir.File("tabard.dat")), Context());
        m_savedProcs = *WorldGetProcs();
        WorldProcs procs = m_savedProcs;
        procs.guildGetCape = OwnCape;
        WorldSetProcs(&procs);
        s_ownCape = nullptr;
    }
    void TearDown() override {
        FrameDestroyChildren(FrameGetRoot());
        WorldSetProcs(&m_savedProcs);
        m_archive.reset();
        FrameTestHost::TearDown();
    }
    static FrameId Make(u32 styles, const UiTabardDesign *design) {
        const FrameId f = FrameCreate(0, styles, 0, UiTabardProc, const_cast<UiTabardDesign *>(design), nullptr);
        return Place(f, 10, 10, 64, 128);
    }

    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    WorldProcs m_savedProcs = {};
};

TEST_F(UiTabardTest, ControlsOfOneDesignShareOneEntryThatGoesWithTheLast) {
    const GuildCape cape = {{0x11, 0x22, 0x33, 2, 5, 7, 1}};
    const UiTabardDesign design = {0, &cape}, other = {0, nullptr};
    const unsigned before = UiTabardGetEntryCount();
    const FrameId a = Make(0, &design), b = Make(0, &design);
    const u32 id = UiTabardGetId(a);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(UiTabardGetId(b), id);
    EXPECT_EQ(UiTabardGetEntryCount(), before + 1);
    Tick(16);
    EXPECT_NE(UiTabardGetMaterial(id), nullptr);

    // A style the key holds is another design.
    const FrameId c = Make(UI_TABARD_STYLE_FULL_SIZE, &design);
    EXPECT_NE(UiTabardGetId(c), id);
    FrameDestroy(c);

    FrameDestroy(a);
    EXPECT_EQ(UiTabardGetEntryCount(), before + 1);
    FrameDestroy(b);
    EXPECT_EQ(UiTabardGetEntryCount(), before);
    // The freed id goes to the next new design.
    const UiTabardDesign colour = {3, nullptr};
    const FrameId d = Make(0, &colour);
    EXPECT_EQ(UiTabardGetId(d), id);
    // A control without a design shows nothing, and a design of neither a colour nor a cape
    // is no design.
    EXPECT_EQ(UiTabardGetId(Make(0, nullptr)), 0u);
    CTestLog log;
    FrameSendMsg(d, UI_TABARD_MSG_SET_DESIGN, const_cast<UiTabardDesign *>(&other), nullptr);
    EXPECT_EQ(UiTabardGetId(d), 0u);
    EXPECT_EQ(UiTabardGetEntryCount(), before);
}

TEST_F(UiTabardTest, ATeamColourAloneMakesAPicture) {
    const UiTabardDesign design = {5, nullptr};
    const FrameId a = Make(UI_TABARD_STYLE_OVERLAY, &design);
    Tick(16);
    ASSERT_NE(UiTabardGetId(a), 0u);
    EXPECT_NE(UiTabardGetMaterial(UiTabardGetId(a)), nullptr);
    std::vector<std::string> lines = FrameTestDumpLines(a);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 2), "5 ");  // its one quad on layer 5
}

TEST_F(UiTabardTest, OwnGuildControlsFollowTheEmblem) {
    const FrameId a = Make(UI_TABARD_STYLE_OWN_GUILD, nullptr), b = Make(UI_TABARD_STYLE_OWN_GUILD, nullptr);
    EXPECT_EQ(UiTabardGetId(a), 0u);  // no guild cape yet
    FrameBroadcastMsg(UI_MSG_GUILD_EMBLEM_CHANGED, nullptr, nullptr);
    EXPECT_EQ(UiTabardGetId(a), 0u);
    const GuildCape first = {{1, 2, 3, 0, 0, 0, 0}}, second = {{4, 5, 6, 1, 1, 1, 1}};
    s_ownCape = &first;
    FrameBroadcastMsg(UI_MSG_GUILD_EMBLEM_CHANGED, nullptr, nullptr);
    const u32 firstId = UiTabardGetId(a);
    EXPECT_NE(firstId, 0u);
    EXPECT_EQ(UiTabardGetId(b), firstId);
    s_ownCape = &second;
    FrameBroadcastMsg(UI_MSG_GUILD_EMBLEM_CHANGED, nullptr, nullptr);
    EXPECT_NE(UiTabardGetId(a), 0u);
    EXPECT_NE(UiTabardGetId(a), firstId);
    EXPECT_EQ(UiTabardGetId(b), UiTabardGetId(a));
}

TEST_F(UiTabardTest, PreferredSizeKeepsOneToTwo) {
    const FrameId a = Make(0, nullptr);
    const struct {
        Coord2f offered, expect;
    } cases[] = {
        {{200, 300}, {64, 128}},
        {{32, 300}, {32, 64}},
        {{0, 100}, {50, 100}},  // no width to fill: the width follows the height
    };
    for (const auto &c : cases) {
        Coord2f size = {-1, -1};
        FrameMsgMeasure measure = {c.offered, &size};
        FrameForwardMsg(a, FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_EQ(size.x, c.expect.x) << c.offered.x << " x " << c.offered.y;
        EXPECT_EQ(size.y, c.expect.y) << c.offered.x << " x " << c.offered.y;
    }
}

TEST(UiTabardWindow, TheOneToTwoPictureIsNotDistorted) {
    // Closed form: wider than 1 : 2 shows 0.5 / a of the width, else 2a of the height, centred,
    // flipped vertically.
    const struct {
        float aspect;
        Coord2f size, pos;
    } cases[] = {
        {0.25f, {1, -0.5f}, {0, 0.75f}},
        {0.5f, {1, -1}, {0, 1}},
        {1, {0.5f, -1}, {0.25f, 1}},
        {2, {0.25f, -1}, {0.375f, 1}},
    };
    for (const auto &c : cases) {
        Coord2f size, pos;
        UiTabardCalcWindow(c.aspect, &size, &pos);
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.aspect;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.aspect;
        EXPECT_FLOAT_EQ(pos.x, c.pos.x) << c.aspect;
        EXPECT_FLOAT_EQ(pos.y, c.pos.y) << c.aspect;
    }
}

}  // namespace UiTabardTestNs
