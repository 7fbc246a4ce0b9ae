// Player composites: the choices made from a packed appearance (height, face campaign, asset
// substitution), the head rules and what an appearance change asks for.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include <algorithm>
#include <map>

#include "Base/File/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Model/MdlFile.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompInt.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/CompositeMap.h"
#include "Client/Composite/CompPlayerRules.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Client/Composite/CompPlayerFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace CompPlayerTestNs {

// The order of the array is the order of the slots: face is slot 0, hair colour slot 1, and so on
// to skin in slot 7. CharCliAppearanceMake puts a value into the bits of its slot and the loop
// joins the results, so swapping two entries here would silently move their values into each
// other's fields in the tests that use Pack.
u32 Pack(u32 face, u32 hairColor, u32 hairStyle, u32 profession, u32 race, u32 height, u32 sex, u32 skin) {
    const u32 v[COMP_APP_SLOTS] = {face, hairColor, hairStyle, profession, race, height, sex, skin};
    u32 packed = 0;
    for (u32 slot = 0; slot < COMP_APP_SLOTS; ++slot)
        packed |= CharCliAppearanceMake(slot, v[slot]);
    return packed;
}

// Whether a log line holds the text; "" stands for no line expected.
bool Logged(const std::vector<std::string> &lines, const char *text) {
    // An empty text is answered before the lines are looked at, so a case with "" passes whatever
    // was logged. A test that needs silence has to check that the taken log is empty, as the
    // interface image test does.
    if (!*text)
        return true;
    // The text may stand anywhere in a line, so prefixes that the log adds do not matter, nor does
    // the order of the lines.
    for (const std::string &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The program's registration gives the composites the character client's answers.
class CompPlayerRules : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the rules below are not tried
    // without the procs that CharCliQuery's registration supplies.
    void SetUp() override { ASSERT_TRUE(CompositeGetCharProcs()); }
};

// Takes the height through the packed form and back, so the signed reading of the height field is
// tested together with the scale formula.
TEST_F(CompPlayerRules, HeightScaleSpansSixteenPercentAroundTheProfessionsBase) {
    struct Case {
        unsigned profession, sex;
        // Signed, from -8 for the shortest to 7 for the tallest. With profession 1 and sex 0 the
        // base is 1.05: -8 gives 0.97, 7 gives 1.13, and 0 lies eight steps of 0.16 / 15 up, at
        // about 1.0553.
        int h;
        float scale;
    };
    // low = base - 0.08 (- 0.06 for sex 1), high = base + 0.08 (- 0.06), 16 steps apart by 15.
    const Case cases[] = {
        {1, 0, -8, 0.97f}, {1, 0, 0, 0.97f + 8 * 0.16f / 15}, {1, 0, 7, 1.13f},
        {1, 1, -8, 0.91f}, {1, 1, 0, 0.91f + 8 * 0.16f / 15}, {1, 1, 7, 1.07f},
        {3, 0, -8, 0.87f}, {3, 0, 0, 0.87f + 8 * 0.16f / 15}, {3, 0, 7, 1.03f},
        {3, 1, -8, 0.81f}, {3, 1, 0, 0.81f + 8 * 0.16f / 15}, {3, 1, 7, 0.97f},
    };
    for (const Case &c : cases) {
        // The mask keeps the low four bits of the two's complement value: -8 is packed as 8, while
        // 0 and 7 stay as they are. Without it the sign bits of a negative height would be handed
        // on as part of the field's value.
        const u32 packed = Pack(0, 0, 0, c.profession, 0, (u32)c.h & 0xF, c.sex, 0);
        // CharCliAppearanceGet has to give -8 back for the packed 8. If it answered 8, the lowest
        // case would come out sixteen steps too tall.
        const float scale = CompPlayerHeightScale(c.profession, c.sex, CharCliAppearanceGet(COMP_APP_HEIGHT, packed));
        EXPECT_NEAR(scale, c.scale, 1e-5f) << c.profession << " " << c.sex << " " << c.h;
    }
}

// Builds the expected answers from the same counts the program reads, so the test follows the
// constant tables when these change. Were the three counts 3, 1 and 2, face 3 would be (1, 0),
// face 5 would be (2, 1), and face 6 would be past the end.
TEST_F(CompPlayerRules, FacesCountThroughTheThreeCampaignsThenFallToTheRace) {
    // Profession 0 is left out of the loop because it has no campaign counts; the call after the
    // loop covers it.
    for (unsigned profession = 1; profession < COMP_PROFESSIONS; ++profession) {
        for (unsigned sex : {0u, 1u}) {
            // Every face of the three campaigns in order; beyond them the race's set.
            std::vector<std::pair<unsigned, unsigned>> faces;
            for (unsigned campaign = 0; campaign < 3; ++campaign)
                for (unsigned i = 0; i < ConstCharGetAppearanceCount(0, campaign, profession, sex); ++i)
                    faces.emplace_back(campaign, i);
            for (unsigned face = 0; face < 32; ++face) {
                // Past the campaigns the index is the face value itself, not what is left after
                // subtracting the counts. The 2 is the race passed in the call below.
                const auto want = face < faces.size() ? faces[face] : std::make_pair(2u, face);
                // 99 is no valid answer, so an output that the function leaves unwritten fails the
                // comparison.
                unsigned set = 99, index = 99;
                CompPlayerFaceChoice(face, 2, sex, profession, &set, &index);
                EXPECT_EQ(std::make_pair(set, index), want) << profession << " " << sex << " face " << face;
            }
        }
    }
    // Without a profession there are no campaign counts: the race's own face.
    unsigned set = 99, index = 99;
    CompPlayerFaceChoice(5, 1, 0, 0, &set, &index);
    EXPECT_EQ(set, 1u);
    EXPECT_EQ(index, 5u);
}

// The state behind Probe: which combinations of race, sex and profession exist, and the questions
// asked so far in their order, each with its log flag.
struct Assets {
    std::set<std::tuple<unsigned, unsigned, unsigned>> have;
    std::vector<std::tuple<unsigned, unsigned, unsigned, BOOL>> asked;
};
// The callback that CompPlayerFindAssets calls for a combination; param is the Assets of the
// running case. It records the question before answering, so misses are kept as well as the hit.
BOOL Probe(unsigned race, unsigned sex, unsigned profession, BOOL log, void *param) {
    Assets *assets = (Assets *)param;
    assets->asked.emplace_back(race, sex, profession, log);
    return assets->have.count({race, sex, profession}) ? TRUE : FALSE;
}

// Race turns fastest, then sex, then profession, and each wraps round from its starting value.
// Three races, two sexes and eleven professions make 66 combinations. From (0, 0, 4) the entry (1,
// 1, 4) is the fifth try: three races with sex 0, then races 0 and 1 with sex 1.
TEST_F(CompPlayerRules, AssetSearchWalksRaceThenSexThenProfessionOnce) {
    struct Case {
        const char *what;
        unsigned race, sex, profession;
        std::set<std::tuple<unsigned, unsigned, unsigned>> have;
        BOOL found;
        // What the three in-out arguments must hold afterwards, and the number of probes. When
        // nothing is found they are back at the starting combination after 66 tries.
        unsigned race2, sex2, profession2, tries;
    };
    const Case cases[] = {
        {"own", 1, 0, 4, {{1, 0, 4}}, TRUE, 1, 0, 4, 1},
        {"next race, wrapping", 2, 1, 4, {{0, 1, 4}, {1, 1, 4}}, TRUE, 0, 1, 4, 2},
        {"other sex", 0, 0, 4, {{1, 1, 4}}, TRUE, 1, 1, 4, 5},
        {"next profession", 0, 1, 10, {{0, 1, 0}}, TRUE, 0, 1, 0, 7},
        {"the last of all", 1, 0, 3, {{0, 1, 2}}, TRUE, 0, 1, 2, 66},
        {"none", 1, 1, 2, {}, FALSE, 1, 1, 2, 66},
    };
    for (const Case &c : cases) {
        Assets assets{c.have, {}};
        // The search reads its start from these variables and writes its result over them, so they
        // are copied from the case, which is still needed for the comparison.
        unsigned race = c.race, sex = c.sex, profession = c.profession, tries = 0;
        EXPECT_EQ(CompPlayerFindAssets(&race, &sex, &profession, Probe, &assets, &tries), c.found) << c.what;
        EXPECT_EQ(std::make_tuple(race, sex, profession, tries),
                  std::make_tuple(c.race2, c.sex2, c.profession2, c.tries))
            << c.what;
        // Every combination at most once, the missing parts logged on the first only.
        std::set<std::tuple<unsigned, unsigned, unsigned>> seen;
        // The asked list is checked apart from the result: a search that probed a combination
        // twice could still end on the right one.
        for (size_t i = 0; i < assets.asked.size(); ++i) {
            auto [r, s, p, log] = assets.asked[i];
            EXPECT_TRUE(seen.insert({r, s, p}).second) << c.what;
            EXPECT_EQ(log, i == 0 ? TRUE : FALSE) << c.what;
        }
    }
}

// Races run from 0 to 2 and professions from 0 to 10, but the packed fields can hold more. Race 3
// and profession 12 become 0 while the neighbouring fields keep their values; race 2 and
// profession 10, the last valid ones, pass unchanged.
TEST_F(CompPlayerRules, RacesAndProfessionsWithoutAssetsReadAsZero) {
    u32 fields[COMP_APP_SLOTS];
    CompPlayerUnpack(Pack(3, 4, 5, 12, 3, 6, 1, 7), fields);
    EXPECT_EQ(fields[COMP_APP_RACE], 0u);
    EXPECT_EQ(fields[COMP_APP_PROFESSION], 0u);
    EXPECT_EQ(fields[COMP_APP_FACE], 3u);
    EXPECT_EQ(fields[COMP_APP_SEX], 1u);
    EXPECT_EQ(fields[COMP_APP_SKIN_COLOR], 7u);
    CompPlayerUnpack(Pack(0, 0, 0, 10, 2, 0, 0, 0), fields);
    EXPECT_EQ(fields[COMP_APP_RACE], 2u);
    EXPECT_EQ(fields[COMP_APP_PROFESSION], 10u);
}

TEST_F(CompPlayerRules, HeadRulesOfTheCostumeSlots) {
    // The visible mask has bit 0 for the face, bit 1 for the head item and bit 2 for the hair. So
    // 7 shows the three of them, 6 hides the face alone and 0 hides the whole head.
    struct Case {
        u32 body, headgear, visible;
    };
    // Body costume 2801 wins over any headgear rule: together with 3668 it gives 0, not 6. The
    // last case uses ids next to listed ones, 2800 and 2785, to show that the rules match exact
    // ids and not ranges.
    const Case cases[] = {
        {0, 0, 7},       {2801, 0, 0},    {0, 2784, 6},   {0, 2795, 6}, {0, 2804, 6},
        {0, 3548, 6},    {0, 3668, 6},    {2801, 3668, 0}, {2800, 2785, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompPlayerHeadVisible(c.body, c.headgear), c.visible) << c.body << " " << c.headgear;
}

TEST_F(CompPlayerRules, AppearanceChangesAndWhatTheyRedo) {
    // Each case differs from this value in one field, so the flags it expects can be put down to
    // that field.
    const u32 base = Pack(3, 4, 5, 2, 1, 6, 0, 7);
    struct Case {
        const char *what;
        u32 next;
        CompAppearanceChange change;  // sameBody, changed, height, skin, face, faceGeometry, hair, hairGeometry
    };
    // A new profession, race or sex needs another body, so sameBody is FALSE and the finer flags
    // stay FALSE too. Otherwise the flags say what to redo: colours mark a part without its
    // geometry, a new face or hair style marks both. Skin colour also marks the face.
    const Case cases[] = {
        {"nothing", base, {TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}},
        {"profession", Pack(3, 4, 5, 3, 1, 6, 0, 7), {FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}},
        {"race", Pack(3, 4, 5, 2, 2, 6, 0, 7), {FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}},
        {"sex", Pack(3, 4, 5, 2, 1, 6, 1, 7), {FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}},
        {"height", Pack(3, 4, 5, 2, 1, 9, 0, 7), {TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE}},
        {"skin", Pack(3, 4, 5, 2, 1, 6, 0, 8), {TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, FALSE}},
        {"face", Pack(4, 4, 5, 2, 1, 6, 0, 7), {TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE}},
        {"hair colour marks face and hair", Pack(3, 9, 5, 2, 1, 6, 0, 7),
         {TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE, FALSE}},
        {"hair style", Pack(3, 4, 6, 2, 1, 6, 0, 7), {TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE}},
    };
    for (const Case &c : cases) {
        const CompAppearanceChange got = CompPlayerCompareAppearance(base, c.next);
        const CompAppearanceChange &want = c.change;
        // Both structures are spread into tuples so that the eight flags are compared in one check
        // and a failing case prints them together.
        EXPECT_EQ(std::make_tuple(got.sameBody, got.changed, got.height, got.skin, got.face, got.faceGeometry,
                                  got.hair, got.hairGeometry),
                  std::make_tuple(want.sameBody, want.changed, want.height, want.skin, want.face,
                                  want.faceGeometry, want.hair, want.hairGeometry))
            << c.what;
    }
}

}  // namespace CompPlayerTestNs

namespace CompPlayerModelNs {

using namespace mdltest;
using namespace compplayer;
using CompPlayerTestNs::Logged;
using CompPlayerTestNs::Pack;

// The item table behind FindItem, shared by the CompPlayerModel tests. SetUp assigns it anew, so
// entries that one test adds are gone in the next.
std::map<u32, ItemCliData> s_items;
// Gives a pointer into the map, or null for an unknown item. Adding other items leaves such a
// pointer valid, since map nodes do not move; assigning the whole map in SetUp does not.
const ItemCliData *FindItem(u32 item) {
    auto found = s_items.find(item);
    return found == s_items.end() ? nullptr : &found->second;
}

// These are item ids, which CompositeSetSlotItem looks up through FindItem. CompositeSetItem takes
// composite ids instead, so the number 21 is the full head costume in one call and an unknown
// composite in the other.
enum : u32 {
    ITEM_FULL_HEAD = 21,  // body costume file 2801
    ITEM_FACE_HAT,        // headgear 3668
    ITEM_CHEST_ITEM,      // composite chest, dyed
    ITEM_CHEST_OVERLAY_ITEM,
};

// Gives each test its own archive, device and composite data for one profession. The composite
// module, the world procs and s_items are global, so TearDown and the next SetUp have to put them
// back for the tests that follow.
class CompPlayerModel : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        // The archive must be the default one before the models are stored, because StoreModel
        // opens its streams with a null archive and so writes into the default.
        m_archive = new CTestDefaultArchive(TestU16(m_dir.File("local.dat")), Context());
        GrDeviceSetDefault(Create());
        StoreFixtureModels();
        Load({0, 1, 2});
        // The first member is a file id for the two costume items and a composite id for the two
        // chests.
        s_items = {
            {ITEM_FULL_HEAD, {2801, 0, 0, 0}},
            {ITEM_FACE_HAT, {3668, 0, 0, 0}},
            {ITEM_CHEST_ITEM, {ID_CHEST, 20 | 7u << 8 | 300u << 16, 0, 4 | 0x20000000}},
            {ITEM_CHEST_OVERLAY_ITEM, {ID_CHEST_OVERLAY, 20, 0, 4}},
        };
        WorldProcs procs = {};
        // The other procs stay null, so the item lookup is the one answer these tests supply to
        // the composites from the world.
        procs.itemGetData = FindItem;
        WorldSetProcs(&procs);
    }
    void TearDown() override {
        // Composites go first, while the item lookup, the composite data and the archive they were
        // built from still exist. After that the rest is taken down roughly in the reverse order
        // of SetUp.
        CompositeShutdown();
        WorldSetProcs(nullptr);
        CompositeDataFree();
        delete m_archive;
        GrDeviceTest::TearDown();
    }
    // Called again inside a test, it replaces the composite data. The assertion leaves just this
    // function, so a failed load in the middle of a test is recorded but the test body goes on.
    static void Load(std::initializer_list<u32> races) {
        const std::string data = DataFile(races);
        ASSERT_TRUE(CompositeDataLoadBytes(data.data(), (unsigned)data.size())) << CompositeDataGetError();
    }
    // Borrows the object without adding a reference, as the reference count checked in the
    // controlled player test shows. The pointer is good only while a handle or the controlled
    // player setting keeps the composite alive.
    static CICompositePlayer *Player(HCompositePlayer handle) {
        return dynamic_cast<CICompositePlayer *>(HandleGetObject((HHandle)handle, COMPOSITE_KEY));
    }
    // The caller closes the returned handle and, when it asked for one, the model as well. Both
    // outputs may be null.
    static HCompositePlayer NewPlayer(u32 appearance, HModel *model = nullptr, float *scale = nullptr) {
        const Coord3f origin{0, 0, 0};
        return CompositeCreatePlayer(0, 0, appearance, &origin, model, scale);
    }
    // Creation and changes only queue a rebuild; CompositeUpdate does the work. The limit of four
    // frames matters because a composite waiting for a file stays pending, and a loop without it
    // would not end.
    static void RunRebuilds() {
        for (int frame = 0; frame < 4 && CompositeGetPendingCount(); ++frame)
            CompositeUpdate();
    }

    CTestDir m_dir;
    CTestDefaultArchive *m_archive = nullptr;
};

// Follows the part count through a chest item: 6 for the bare body, 6 with a chest that takes the
// place of a body part, 7 with one drawn over it, and 6 again once that one is hidden.
TEST_F(CompPlayerModel, ABodyOfSixPartsThenItemsInsteadOfOrOverThem) {
    HModel model = nullptr;
    float scale = 0;
    HCompositePlayer handle = NewPlayer(Pack(0, 0, 0, PROF, 1, 0, 0, 0), &model, &scale);
    CICompositePlayer *player = Player(handle);
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->IsEmpty());
    EXPECT_NE(model, nullptr);
    // The scale comes from the height rule for this profession, sex 0 and packed height 0, so the
    // creation call and CompPlayerHeightScale must agree.
    EXPECT_FLOAT_EQ(scale, CompPlayerHeightScale(PROF, 0, 0));
    EXPECT_EQ(player->GetBaseComponent(COMP_PART_FACE).GetId(), (u32)ID_FACE_MALE);
    EXPECT_EQ(player->GetBaseComponent(COMP_PART_HAIR).GetId(), (u32)ID_HAIR_MALE);
    // The part count is read after the rebuilds, because the parts are combined there and not in
    // the creation call.
    RunRebuilds();
    EXPECT_EQ(CompositeGetPendingCount(), 0u);
    // Face, hair and the four body parts.
    EXPECT_EQ(player->GetPartCount(), 6u);

    // A second handle to the same composite for the calls that take the general type. It is closed
    // on its own, besides the player's handle.
    HComposite general = CompositeFromPlayer(handle);
    // Slot 5 is the equipment slot, while the chest then appears as component 3; the two
    // numberings are not the same.
    CompositeSetSlotItem(general, 5, ITEM_CHEST_ITEM, 0);
    RunRebuilds();
    // The chest takes the body part's place.
    EXPECT_EQ(player->GetItemComponent(3).GetId(), (u32)ID_CHEST);
    EXPECT_EQ(player->GetPartCount(), 6u);
    CompositeSetSlotItem(general, 5, ITEM_CHEST_OVERLAY_ITEM, 0);
    RunRebuilds();
    EXPECT_EQ(player->GetItemComponent(3).GetId(), (u32)ID_CHEST_OVERLAY);
    EXPECT_EQ(player->GetPartCount(), 7u);

    CompositeSummary summary;
    EXPECT_EQ(CompositeGetSummary(handle, &summary), 1);
    // The summary counts worn items and not the face, hair or body parts, so one chest gives 1.
    // Its fileIds hold the composite id from the item's data.
    EXPECT_EQ(summary.count, 1u);
    EXPECT_EQ(summary.fileIds[0], (u32)ID_CHEST_OVERLAY);
    EXPECT_EQ(summary.materials[0], 0u);

    // Hiding the chest shows the bare body part again; emptying the slot drops the chest.
    CompositeSetVisibleParts(handle, 0, 0, 0, 1u << 3);
    RunRebuilds();
    EXPECT_EQ(player->GetPartCount(), 6u);
    CompositeSetSlotItem(general, 5, 0, 0);
    // No rebuild is run before this check: emptying a slot drops the component at once, and just
    // the drawn parts wait for the next update.
    EXPECT_EQ(player->GetItemComponent(3).GetId(), 0u);
    HandleClose(general);
    HandleClose(model);
    HandleClose(handle);
}

// The cube map that MapCube hands out, or null for a map without one. The test owns the handle.
HGrTextureCube s_mapCube;
// Returns a duplicate, so the receiver can close what it got while the test keeps its own handle
// for the next case and for closing at the end.
HGrTextureCube MapCube(u32 kind) {
    return kind == 1 && s_mapCube ? (HGrTextureCube)HandleDuplicate((HHandle)s_mapCube) : nullptr;
}

TEST_F(CompPlayerModel, PlayerModelsReflectTheMapsCubeMapElseTheDefaultOne) {
    auto cubeFile = [](u32 fileId) {
        char16_t path[4] = {};
        FileMakeArchivePath(fileId, path);
        return GrTextureCubeCreateFromFile(path, 0);
    };
    // The expected default: when the map offers no cube, the player's model must carry the same
    // texture object as this load of file 296939. The handle is held until the end, so that object
    // exists throughout the cases.
    HGrTextureCube fallback = cubeFile(296939);
    HGrTextureCube mapCube = cubeFile(0x4444);
    const CompositeMapProcs procs = {MapCube};
    struct Case {
        const CompositeMapProcs *procs;
        HGrTextureCube mapCube, expected;
    } cases[] = {
        {nullptr, nullptr, fallback},   // no map
        {&procs, nullptr, fallback},    // a map without a cube map
        {&procs, mapCube, mapCube},
    };
    for (const Case &c : cases) {
        // The procs and the cube have to be in place before the player is created, because the
        // model's cube is read straight after creation with no rebuild in between.
        CompositeSetMapProcs(c.procs);
        s_mapCube = c.mapCube;
        HModel model = nullptr;
        HCompositePlayer handle = NewPlayer(Pack(0, 0, 0, PROF, 1, 0, 0, 0), &model);
        HGrTexture cube = nullptr;
        ModelGetTexture(model, COMPOSITE_BLIT_CUBE, &cube, nullptr);
        ASSERT_NE(cube, nullptr);
        // Compares the objects behind the handles, since two handles to one texture need not be
        // equal.
        EXPECT_EQ(HandleGetObject((HHandle)cube, GR_TEXTURE_KEY), HandleGetObject((HHandle)c.expected, GR_TEXTURE_KEY))
            << (c.mapCube != nullptr);
        HandleClose(cube);
        HandleClose(model);
        HandleClose(handle);
    }
    // The procs and s_mapCube are global. Both are cleared before the cubes are closed, so that no
    // later composite can ask MapCube to duplicate a closed handle.
    CompositeSetMapProcs(nullptr);
    s_mapCube = nullptr;
    HandleClose(mapCube);
    HandleClose(fallback);
}

TEST_F(CompPlayerModel, ItemsOfAnotherProfessionOrForDevelopmentAreRefused) {
    HCompositePlayer handle = NewPlayer(Pack(0, 0, 0, PROF, 0, 0, 0, 0));
    CICompositePlayer *player = Player(handle);
    struct Case {
        u32 id;
        const char *line;
    };
    // The three reasons for a refusal: composite 13 is made for profession 4 while the player has
    // 3, composite 14 carries the development bit 0x20000, and 21 lies past the fixture's last id,
    // 15.
    const Case cases[] = {
        {ID_CHEST_OTHER, "Composite item 13 is not compatible with character profession 3"},
        {ID_CHEST_DEV, "Composite item 14 marked with DEV flag used in LIVE build"},
        {ID_COUNT + 5, "Composite item 21 is not in the composite data"},
    };
    for (const Case &c : cases) {
        // A fresh log for each case, so a line from an earlier refusal cannot satisfy a later one.
        CTestLog log;
        CompositeSetItem(handle, c.id, 0, 0);
        EXPECT_EQ(player->GetItemComponent(3).GetId(), 0u) << c.id;
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.line;
    }
    HandleClose(handle);
}

TEST_F(CompPlayerModel, HeadRulesFollowTheCostumeSlotsInEitherOrder) {
    HCompositePlayer handle = NewPlayer(Pack(0, 0, 0, PROF, 0, 0, 0, 0));
    CICompositePlayer *player = Player(handle);
    HComposite general = CompositeFromPlayer(handle);
    struct Step {
        unsigned slot;
        u32 item;
        u32 visible;  // face, head item, hair in both masks
    };
    // Slot 7 takes the body costume and slot 8 the headgear. While both are worn the costume
    // decides, giving 0. Taking it off leaves the hat's own rule, 6; taking the hat off first
    // leaves 0. Both orders end with empty slots and 7, which the second order needs because it
    // goes on with the same player.
    const Step orders[2][4] = {
        {{7, ITEM_FULL_HEAD, 0}, {8, ITEM_FACE_HAT, 0}, {7, 0, 6}, {8, 0, 7}},
        {{8, ITEM_FACE_HAT, 6}, {7, ITEM_FULL_HEAD, 0}, {8, 0, 0}, {7, 0, 7}},
    };
    for (const auto &order : orders) {
        for (const Step &s : order) {
            CompositeSetSlotItem(general, s.slot, s.item, 0);
            // Bits 0 to 2 are the head's; the mask leaves the body parts' bits out of the
            // comparison. The visibility is read without a rebuild, so it must change with the
            // slot itself.
            EXPECT_EQ(player->GetVisibleBase() & 7, s.visible) << s.slot << " " << s.item;
            EXPECT_EQ(player->GetVisibleItem() & 7, s.visible) << s.slot << " " << s.item;
        }
    }
    HandleClose(general);
    HandleClose(handle);
}

TEST_F(CompPlayerModel, AppearanceChangesAnswerWhetherTheCompositeStays) {
    const u32 start = Pack(0, 0, 0, PROF, 0, 0, 0, 0);
    struct Case {
        const char *what;
        u32 next;
        BOOL answer;
        float scale;
    };
    // FALSE tells the caller that this composite cannot become the new appearance and another one
    // is needed. The composite then stays as it was, which is why these cases expect the starting
    // scale even for the other sex, whose own scale would differ.
    const Case cases[] = {
        {"same", start, TRUE, CompPlayerHeightScale(PROF, 0, 0)},
        {"taller", Pack(0, 0, 0, PROF, 0, 7, 0, 0), TRUE, CompPlayerHeightScale(PROF, 0, 7)},
        {"hair colour", Pack(0, 1, 0, PROF, 0, 0, 0, 0), TRUE, CompPlayerHeightScale(PROF, 0, 0)},
        {"race", Pack(0, 0, 0, PROF, 1, 0, 0, 0), FALSE, CompPlayerHeightScale(PROF, 0, 0)},
        {"sex", Pack(0, 0, 0, PROF, 0, 0, 1, 0), FALSE, CompPlayerHeightScale(PROF, 0, 0)},
        {"profession", Pack(0, 0, 0, OTHER_PROF, 0, 0, 0, 0), FALSE, CompPlayerHeightScale(PROF, 0, 0)},
    };
    for (const Case &c : cases) {
        HCompositePlayer handle = NewPlayer(start);
        // Clears the rebuild queued by the creation, so the pending count below can come from the
        // appearance change alone.
        RunRebuilds();
        float scale = 0;
        EXPECT_EQ(CompositeApplyAppearance(handle, c.next, &scale), c.answer) << c.what;
        EXPECT_FLOAT_EQ(scale, c.scale) << c.what;
        // One rebuild is queued when the composite stays and something changed. An equal
        // appearance and a refused one queue nothing.
        EXPECT_EQ(CompositeGetPendingCount(), c.answer && c.next != start ? 1u : 0u) << c.what;
        RunRebuilds();
        HandleClose(handle);
    }
}

TEST_F(CompPlayerModel, MissingAssetsAreSubstitutedOrGiveAnEmptyModel) {
    // Only race 2 has lists now. The search for race 0 tries races 0, 1 and 2 in turn and ends on
    // the third, so the log names race 0 as missing and then the substitution, with no word about
    // race 1.
    Load({2});
    CTestLog log;
    HCompositePlayer handle = NewPlayer(Pack(0, 0, 0, PROF, 0, 0, 0, 0));
    EXPECT_EQ(Player(handle)->GetRace(), 2u);
    std::vector<std::string> lines = log.Take();
    // A fatal check, because the two lines are indexed below.
    ASSERT_GE(lines.size(), 2u);
    // What is missing is said for the appearance's own race only.
    EXPECT_NE(lines[0].find("Composite: Missing skeleton [race 0, sex 0, profession 3]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Composite: Substituting [race 2, sex 0, profession 3]"), std::string::npos) << lines[1];
    HandleClose(handle);

    // Race 3 and a profession beyond the table start from 0; with nothing anywhere the model is empty.
    Load({});
    HModel model = nullptr;
    handle = NewPlayer(Pack(0, 0, 0, 13, 3, 0, 0, 0), &model);
    // An empty composite is still a usable object: it has a handle and a model, and the caller
    // closes both as usual.
    EXPECT_TRUE(Player(handle)->IsEmpty());
    EXPECT_NE(model, nullptr);
    lines = log.Take();
    EXPECT_NE(lines.back().find("Failed to find any composite assets"), std::string::npos) << lines.back();
    // Nothing of an empty composite waits for a rebuild, and its calls do nothing.
    CompositeSetItem(handle, ID_CHEST, 0, 0);
    EXPECT_EQ(CompositeGetPendingCount(), 0u);
    HandleClose(model);
    HandleClose(handle);
}

TEST_F(CompPlayerModel, TheControlledPlayerAnswersForNullAndOutlivesItsHandle) {
    CompositeSummary summary;
    // Fills the summary with a pattern, so the zeros below prove that the call clears it even when
    // it answers 0.
    memset(&summary, 0xAB, sizeof(summary));
    EXPECT_EQ(CompositeGetSummary(nullptr, &summary), 0);
    EXPECT_EQ(summary.appearance, 0u);
    EXPECT_EQ(summary.count, 0u);

    const u32 appearance = Pack(0, 0, 0, PROF, 0, 0, 1, 0);
    HCompositePlayer handle = NewPlayer(appearance);
    CICompositePlayer *player = Player(handle);
    // A null handle stands for the controlled player in CompositeGetSummary. Setting one takes a
    // reference, and setting the same player again must not release the last reference on the way.
    CompositeSetControlledPlayer(handle);
    CompositeSetControlledPlayer(handle);  // itself: still alive
    HandleClose(handle);
    // The one reference left is that of the controlled player setting, which keeps the pointer
    // valid after the test's handle is closed.
    EXPECT_EQ(player->GetRefCount(), 1);
    EXPECT_EQ(CompositeGetSummary(nullptr, &summary), 1);
    EXPECT_EQ(summary.appearance, appearance);
    // Item geometry follows the controlled player's sex.
    EXPECT_EQ(CompositeGetGeometry(ID_CHEST), FILE_PART + ID_CHEST);
    // This releases the last reference, so the player pointer must not be used beyond this line.
    CompositeSetControlledPlayer(nullptr);
    EXPECT_EQ(CompositeGetSummary(nullptr, &summary), 0);
}

TEST_F(CompPlayerModel, ManifestsListEveryFileOfTheIdsAndAllFilesTheirCompanions) {
    TArray<u32> files;
    // An item, a development item, a part that is no item, and an id past the data. The chest and
    // the face add two files each, one for slot 0 and one for slot 5. The development item adds
    // nothing and is passed over silently, so just two lines are logged.
    const u32 ids[] = {ID_CHEST, ID_CHEST_DEV, ID_FACE_MALE, ID_COUNT + 3};
    CTestLog log;
    CompositeGetManifestFiles(arrsize(ids), ids, &files);
    EXPECT_EQ(std::vector<u32>(files.begin(), files.end()),
              (std::vector<u32>{FILE_PART + ID_CHEST, FILE_PART + ID_CHEST, FILE_PART + ID_FACE_MALE,
                                FILE_PART + ID_FACE_MALE}));
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Non-item composite 2 requested for manifest"), std::string::npos);
    EXPECT_NE(lines[1].find("Composite 19 requested for manifest is not in the composite data"), std::string::npos);

    // Geometry (slots 0 and 5) has no half-resolution companion, a texture (slot 1) has.
    TArray<u32> all;
    CompositeGetAllFiles(&all);
    // Ids 0, the development chest and the second face are set apart from the 16: 13 entries with
    // two files make 26, and the second face adds its geometry, its texture and the texture's
    // companion, 29 in all. The companion comes last because that face is the last entry.
    EXPECT_EQ(all.Count(), 2u * (ID_COUNT - 3) + 3);
    EXPECT_EQ(all[all.Count() - 1], FILE_TEXTURE + 1);
    EXPECT_EQ(CompositeDataGetType(ID_CHEST), 15u);
    // Types run from 0 to 19, so 20 is the answer for no type. Both the unused entry 0 and the
    // first id past the data get it.
    EXPECT_EQ(CompositeDataGetType(0), 20u);
    EXPECT_EQ(CompositeDataGetType(ID_COUNT), 20u);
    EXPECT_TRUE(CompositeIsItem(ID_CHEST));
    EXPECT_FALSE(CompositeIsItem(ID_BODY3));
    // The profession and the type must both match: this chest is of type 15 but belongs to the
    // other profession, so the second question fails.
    EXPECT_TRUE(CompositeIsOfType(ID_CHEST_OTHER, OTHER_PROF, 15));
    EXPECT_FALSE(CompositeIsOfType(ID_CHEST_OTHER, PROF, 15));
}

TEST_F(CompPlayerModel, ItemModelsAndInterfaceImagesOfWhatCannotBeShownAreLogged) {
    // Three more items: one with a valid chest, one that names a body part and one that names an
    // id past the data. An id that is not in the data gets the same message as a part that is no
    // item.
    s_items[31] = {ID_CHEST, 20, 0, 4};
    s_items[32] = {ID_BODY3, 20, 0, 4};
    s_items[33] = {ID_COUNT + 2, 20, 0, 4};
    const Coord3f origin{0, 0, 0};
    struct Case {
        // An item id in the models table but a composite id in the textures table, where it is
        // passed together with ITEM_FLAG_COMPOSITE.
        u32 item;
        const char *line;  // "" none
    };
    const Case models[] = {
        {31, ""},
        {32, "CreateItemModel(): Composite id 6 is not an item."},
        {33, "CreateItemModel(): Composite id 18 is not an item."},
    };
    for (const Case &c : models) {
        CTestLog log;
        HModel model = CompositeCreateItemModel(c.item, &origin);
        // A failed lookup still gives a model, so callers need no null check, and the log tells
        // the cases apart. The same holds for the textures below.
        EXPECT_NE(model, nullptr) << c.item;
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.line;
        HandleClose(model);
    }
    const Case textures[] = {
        {ID_BODY3, "LoadUiTexture(): Composite 6 does not have geometry."},
        {ID_CHEST, "LoadUiTexture(): Model (fileId = 0x810b) missing ui texture."},
    };
    for (const Case &c : textures) {
        CTestLog log;
        HGrTexture texture = LoadUiTexture(c.item, ITEM_FLAG_COMPOSITE, 0, 0);
        EXPECT_NE(texture, nullptr) << c.item;
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.line;
        HandleClose(texture);
    }
}

// A grey image of side x side in the archive as file fileId.
void StoreImage(const CTestDir &dir, u32 fileId, u32 side) {
    const Coord2u dims{side, side};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    // The allocated image is a table of pointers to levels; with one level, entry 0 is the whole
    // picture.
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    std::fill(texels, texels + side * side, 0xFF808080u);
    const std::string path = dir.File("image.tga");
    ASSERT_TRUE(GrImageSave(TestU16(path).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
    const std::string bytes = TestReadFile(path);
    HFile file = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
}

// A side x side TGA whose left half is opaque and right half clear.
std::string HalfClearTga(const CTestDir &dir, u32 side) {
    const Coord2u dims{side, side};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    // The column is i % side: with side 8, columns 0 to 3 are opaque and 4 to 7 have alpha 0. The
    // colour is the same on both halves, so alpha is the one thing that tells them apart.
    for (u32 i = 0; i < side * side; ++i)
        texels[i] = i % side < side / 2 ? 0xFF808080u : 0x00808080u;
    const std::string path = dir.File("half.tga");
    EXPECT_TRUE(GrImageSave(TestU16(path).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
    return TestReadFile(path);
}

TEST_F(CompPlayerModel, AnInterfaceImageStreamIsReadPastTheImageChunksHead) {
    // Stream 1 holds chunk 4003's bytes as the model carried them: the head {1, any, 1, 16} and the
    // image; a stream of an image alone still reads.
    const std::string tga = HalfClearTga(m_dir, 8);
    // The length is given because the head contains zero bytes; without it the string would end
    // after its first byte.
    const std::string head("\x01\0\0\0\x07\0\0\0\x01\0\0\0\x10\0\0\0", 16);
    const struct {
        u32 fileId;
        std::string stream;
    } cases[] = {{0x9100, head + tga}, {0x9101, tga}};
    for (const auto &c : cases) {
        HFile file = FileOpenArchiveStream(nullptr, c.fileId, MDL_STREAM_UI_IMAGE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, c.stream.data(), (unsigned)c.stream.size());
        HandleClose(file);
        CTestLog log;
        HGrTexture texture = LoadUiTexture(c.fileId, 0, 0, 0);
        ASSERT_NE(texture, nullptr) << c.fileId;
        // The middle of each half: on an image 8 wide these fall at columns 2 and 6. If the 16
        // bytes of the head were taken for part of the image, it could not read as these two clear
        // halves.
        const float left[2] = {0.25f, 0.5f}, right[2] = {0.75f, 0.5f};
        EXPECT_EQ(GrTextureSampleAlpha(texture, left, 0), 255.0f) << c.fileId;
        EXPECT_EQ(GrTextureSampleAlpha(texture, right, 0), 0.0f) << c.fileId;
        EXPECT_TRUE(log.Take().empty()) << c.fileId;
        HandleClose(texture);
    }
}

TEST_F(CompPlayerModel, AFaceOnAStandInStaysListedUntilItsFileArrives) {
    // Only the half-size companion of the second face's texture is local.
    StoreImage(m_dir, FILE_TEXTURE + 1, 8);
    // Face values choosing the first and the second male face.
    u32 faces[2] = {32, 32};
    // The male list has two faces, so an even index shows the first and an odd one the second. The
    // campaign set can be ignored because the fixture gives the three sets the same lists. The
    // first face value of each kind is kept.
    for (u32 face = 0; face < 32; ++face) {
        unsigned set = 0, index = 0;
        CompPlayerFaceChoice(face, 0, 0, PROF, &set, &index);
        if (faces[index % 2] == 32)
            faces[index % 2] = face;
    }
    // A 32 left over would not be a face value found by the loop, so the test stops before packing
    // it.
    ASSERT_LT(faces[0], 32u);
    ASSERT_LT(faces[1], 32u);
    HCompositePlayer handle = NewPlayer(Pack(faces[0], 0, 0, PROF, 0, 0, 0, 0));
    CICompositePlayer *player = Player(handle);
    RunRebuilds();
    EXPECT_EQ(CompositeGetPendingCount(), 0u);

    // The new face shows on the upscaled companion, and the composite waits for the full file.
    EXPECT_TRUE(CompositeApplyAppearance(handle, Pack(faces[1], 0, 0, PROF, 0, 0, 0, 0), nullptr));
    // These rebuilds end at the frame limit and not with an empty queue, because the texture's
    // full file is not there yet.
    RunRebuilds();
    EXPECT_EQ(player->GetBaseComponent(COMP_PART_FACE).GetId(), (u32)ID_FACE_MALE2);
    EXPECT_NE(player->GetBaseComponent(COMP_PART_FACE).GetFlags() & COMPONENT_INTERIM_MASK, 0u);
    EXPECT_EQ(player->GetPendingUpgrade(), 1u << COMP_PART_FACE);
    EXPECT_EQ(CompositeGetPendingCount(), 1u);

    StoreImage(m_dir, FILE_TEXTURE, 16);
    // A single update is enough once the full file, twice the companion's side, is in the archive.
    // It clears the interim flag, the upgrade bit and the place in the pending list together.
    CompositeUpdate();
    EXPECT_EQ(player->GetBaseComponent(COMP_PART_FACE).GetFlags() & COMPONENT_INTERIM_MASK, 0u);
    EXPECT_EQ(player->GetPendingUpgrade(), 0u);
    EXPECT_EQ(CompositeGetPendingCount(), 0u);
    HandleClose(handle);
}

}  // namespace CompPlayerModelNs

namespace CompMonsterNs {

using namespace mdltest;
using CompPlayerTestNs::Logged;

constexpr u32 MONSTER_FILE = 0x9000;
constexpr u32 SKIN_FILE = 0x9001;

// Class 1 has a skin, class 2 none; each agent's model value is its id's entry.
const u32 s_classSkinned[8] = {MONSTER_FILE, SKIN_FILE};
// Word 0 is the model file and word 1 the skin file, with 0 for no skin.
const u32 s_classBare[8] = {MONSTER_FILE, 0};
// The top byte is the scale in percent and the lower 24 bits are the hue shift: 100u << 24 |
// 0x050A14 is full size with a shift.
std::map<u32, u32> s_modelValue;

// Any class other than 1 and 2 gets null, which the tests use for a monster that has no model.
const u32 *ClassData(u32 classId) {
    return classId == 1 ? s_classSkinned : classId == 2 ? s_classBare : nullptr;
}
// An agent without an entry gets one with value 0, which means scale 0 and no shift. Tests
// therefore set the value before they create the monster.
u32 ModelValue(u32 agentId) {
    return s_modelValue[agentId];
}
// Agents from 100 have classes made of parts (class flag 4), these.
std::map<u32, std::vector<u32>> s_parts;
const u32 s_partsClass[8] = {0, 0, 0, 0, 4};
const u32 *AgentClassData(u32 agentId) {
    return agentId >= 100 ? s_partsClass : nullptr;
}
// Hands out one part for each call and moves the caller's index on. At the end it answers FALSE
// and leaves both the index and the part alone; an agent with no list counts as having no parts.
BOOL EnumParts(u32 agentId, unsigned *index, u32 *part) {
    const std::vector<u32> &parts = s_parts[agentId];
    if (*index >= parts.size())
        return FALSE;
    *part = parts[(*index)++];
    return TRUE;
}

// Monsters need no composite data, just the character procs, which this fixture replaces with its
// own tables while a test runs.
class CompMonster : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_archive = new CTestDefaultArchive(TestU16(m_dir.File("local.dat")), Context());
        GrDeviceSetDefault(Create());
        // The registered procs are global and belong to the program, so they are kept here and put
        // back in TearDown. The player rules tests depend on finding them.
        m_saved = CompositeGetCharProcs();
        // Static, so the table is still valid when composites call through it after SetUp has
        // returned.
        static const CompositeCharProcs procs = {ClassData, AgentClassData, ModelValue, EnumParts, CharCliAppearanceGet};
        CompositeSetCharProcs(&procs);
        compplayer::StoreModel(MONSTER_FILE, compplayer::ModelFile());
    }
    void TearDown() override {
        // Shutdown comes before the procs are put back, so no composite made with the test's
        // tables meets the program's.
        CompositeShutdown();
        CompositeSetCharProcs(m_saved);
        delete m_archive;
        GrDeviceTest::TearDown();
    }
    // The monster's scale, and its model released.
    static float Make(u32 agentId, unsigned classId, u32 modelValue) {
        s_modelValue[agentId] = modelValue;
        const Coord3f origin{0, 0, 0};
        HModel model = nullptr;
        float scale = 0;
        HComposite composite = CompositeCreateMonster(agentId, classId, &origin, &model, &scale);
        EXPECT_NE(model, nullptr);
        // The scale reported to the caller and the one set on the model must be the same.
        EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
        HandleClose(model);
        HandleClose(composite);
        return scale;
    }

    CTestDir m_dir;
    CTestDefaultArchive *m_archive = nullptr;
    const CompositeCharProcs *m_saved = nullptr;
};

TEST_F(CompMonster, AHueShiftedSkinIsSharedByTheClassUntilItsLastComposite) {
    struct Step {
        u32 agent;
        unsigned classId;
        u32 modelValue;
        // The number of cached skins after the step. It stays 1 for agent 12, whose different
        // shift does not make a second entry, and for class 2, which has no skin to shift.
        unsigned cached;
        const char *line;  // the one line expected, "" none
    };
    const Step steps[] = {
        {10, 1, 100u << 24, 0, ""},                 // no hue shift: nothing cached
        {11, 1, 100u << 24 | 0x050A14, 1, ""},      // shifted: the class's skin cached
        {12, 1, 100u << 24 | 0x0000FF, 1, ""},      // the class's entry serves again
        {13, 2, 100u << 24 | 0x000001, 1, "specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN"},
        {14, 2, 100u << 24 | 0x000001, 1, "specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN"},
        {15, 7, 100u << 24, 1, "has no model; it is drawn empty"},
    };
    const Coord3f origin{0, 0, 0};
    // The composites are kept alive through the steps, since the cached skin lasts only as long as
    // a composite that draws it.
    std::map<u32, HComposite> alive;
    std::map<u32, void *> skin;
    for (const Step &s : steps) {
        CTestLog log;
        s_modelValue[s.agent] = s.modelValue;
        HModel model = nullptr;
        alive[s.agent] = CompositeCreateMonster(s.agent, s.classId, &origin, &model, nullptr);
        HGrTexture blit = nullptr;
        ModelGetTexture(model, 0, &blit, nullptr);
        // Only the address is kept, for comparing identity after the handle is closed; it is not
        // followed.
        skin[s.agent] = blit ? HandleGetObject(blit, GR_TEXTURE_KEY) : nullptr;
        if (blit)
            HandleClose(blit);
        HandleClose(model);
        EXPECT_EQ(CompMonsterCacheCount(), s.cached) << s.agent;
        EXPECT_TRUE(Logged(log.Take(), s.line)) << s.agent << " " << s.line;
    }
    // Agents 11 and 12 ask for different shifts but share one texture, made for the first of them.
    // Agent 10 has no shift and draws an unshared one.
    EXPECT_EQ(skin[11], skin[12]);
    EXPECT_NE(skin[10], skin[11]);
    // The entry goes with the last composite drawing it, whatever else still lives.
    const std::pair<u32, unsigned> releases[] = {{10, 1}, {11, 1}, {12, 0}, {13, 0}};
    for (auto [agent, cached] : releases) {
        HandleClose(alive[agent]);
        EXPECT_EQ(CompMonsterCacheCount(), cached) << agent;
    }
    // Shutdown empties it under composites that still draw it; they go quietly afterwards.
    s_modelValue[16] = 100u << 24 | 0x000002;
    // With no model output requested, the composite handle is the one thing the test holds from
    // this call.
    HComposite late = CompositeCreateMonster(16, 1, &origin, nullptr, nullptr);
    EXPECT_EQ(CompMonsterCacheCount(), 1u);
    CompositeShutdown();
    EXPECT_EQ(CompMonsterCacheCount(), 0u);
    // Closing after a shutdown must neither fail nor bring the cache count back into play, even
    // for composites whose skin entry is already gone.
    HandleClose(late);
    HandleClose(alive[14]);
    HandleClose(alive[15]);
}

TEST_F(CompMonster, ScalesBelowSixPercentAreRaisedAndZeroIsWhole) {
    struct Case {
        u32 percent;
        float scale;
        bool logged;
    };
    // The smallest scale kept as given is 6 percent; 5 and 1 are raised to 0.06. Zero is not
    // raised to the minimum but drawn at full size. The three changed values are logged.
    const Case cases[] = {{100, 1.0f, false}, {150, 1.5f, false}, {6, 0.06f, false},
                          {5, 0.06f, true},   {1, 0.06f, true},   {0, 1.0f, true}};
    for (const Case &c : cases) {
        CTestLog log;
        EXPECT_FLOAT_EQ(Make(20, 2, c.percent << 24), c.scale) << c.percent;
        // Compares in both directions: the line must appear for a changed scale and must be
        // missing for one taken as given.
        EXPECT_EQ(Logged(log.Take(), "drawn at"), c.logged) << c.percent;
    }
}

TEST_F(CompMonster, PartsReplaceTheGeometryOnlyOfAModelMadeOfParts) {
    const Coord3f origin{0, 0, 0};
    struct Case {
        u32 agent;
        // The number of parts the agent lists when the monster is created and when its geometry is
        // set again. Agent 101 starts with none, so its model comes from the class file and the
        // parts that appear later are refused.
        unsigned partsAtCreation, partsLater;
        const char *line;
    };
    const Case cases[] = {
        {100, 2, 3, ""},
        {101, 0, 2, "agent 101 has composite parts but its model was not made from parts"},
        {102, 9, 9, "returned more than 7 composite ids and the model geometry was truncated"},
    };
    for (const Case &c : cases) {
        s_modelValue[c.agent] = 100u << 24;
        // Filled before the creation, because whether the model counts as made from parts is
        // decided there.
        s_parts[c.agent] = std::vector<u32>(c.partsAtCreation, MONSTER_FILE);
        CTestLog log;
        HComposite composite = CompositeCreateMonster(c.agent, 2, &origin, nullptr, nullptr);
        // The list is replaced under the living composite, and the next call enumerates it afresh.
        // For agent 102 nine parts exceed the limit of seven, so the rest are left out and the log
        // says so.
        s_parts[c.agent] = std::vector<u32>(c.partsLater, MONSTER_FILE);
        CompositeSetAgentGeometry(composite, c.agent);
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.agent << " " << c.line;
        HandleClose(composite);
    }
}

TEST_F(CompMonster, FileCompositesFallBackToTheirWholeModel) {
    const Coord3f origin{0, 0, 0};
    struct Case {
        u32 modelFile, geometryFile;
        // Whether the model has contents. The model handle exists even for the two invalid ids, so
        // the test asks ModelIsLoaded and not whether the handle is null.
        bool loaded;
        const char *line;
    };
    const Case cases[] = {
        {MONSTER_FILE, 0, true, ""},
        {MONSTER_FILE, MONSTER_FILE, true, ""},
        {MONSTER_FILE, 0x9999, true, ""},  // the geometry is not there: the whole model
        {0, 0, false, "model file id 0 is not a file id"},
        {0xFFFFFFFF, 0, false, "model file id 0xffffffff is not a file id"},
    };
    for (const Case &c : cases) {
        CTestLog log;
        HModel model = nullptr;
        float scale = 0;
        HComposite composite = CompositeCreateFromFiles(c.modelFile, c.geometryFile, &origin, &model, &scale);
        EXPECT_EQ(ModelIsLoaded(model) != FALSE, c.loaded) << c.modelFile << " " << c.geometryFile;
        // No monster data is involved here, so the scale is 1 even when nothing could be loaded.
        EXPECT_EQ(scale, 1.0f);
        EXPECT_TRUE(Logged(log.Take(), c.line)) << c.line;
        HandleClose(model);
        HandleClose(composite);
    }
}

}  // namespace CompMonsterNs
