// The pre-game character model and the character lights on the recording device: shared lights
// and their colours, idle animations by weapon, the equipment slot rules, the repertoire, fades,
// the random start, appearance changes in place or by replacement, the linked prop and the starter
// outfits. The character is Tools/content/mdl.py's character.mdl standing as the skeleton of a
// player composite.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiChModel.h"
#include "Client/World/World.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/MdlInst.h"
#include "Tests/Client/Composite/CompPlayerFixture.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace UiChModelTestNs {

using namespace compplayer;

// Runs two layers against a device that records its commands: free functions that light a model,
// choose its idle and fill its equipment slots, and the UiChModel object that holds a composite, a
// model, an animation time and an opacity. SetUp stores the test models in an archive, loads
// composite data and installs an item table reached through WorldProcs. A composite's model gets
// its geometry from a pending rebuild, so Stand updates the composites before handing a character
// out. Drop gives the character's reference back, and TearDown expects no UiChModel alive.
constexpr u32 FILE_CHARACTER = 0x8400, FILE_PROP = 0x8401, FILE_ANIM = 0x8402, FILE_MISSING = 0x8403;
constexpr u32 PROP_KEY = 0x50524F50;
// Sequence indexes of character.mdl.
constexpr u32 SEQ_SCENE_6 = 0, SEQ_SCENE_3 = 1, SEQ_S_FIRST = 2, SEQ_S_SECOND = 3, SEQ_U = 4;
// Seconds. Sequence times count hundred-thousandths, so this spans 200000 units, the distance
// between the two 's' sequences' starts at 200000 and 400000.
constexpr float S_LENGTH = 2.0f;

// Items the item client holds: {type word, flags}.
enum : u32 { ITEM_CROSSBOW = 101, ITEM_GREATSWORD, ITEM_FAN, ITEM_HELM, ITEM_BOOTS, ITEM_TORCH };
// Kept at file level because the item procs are plain functions without a context argument. SetUp
// refills it for each test.
std::map<u32, ItemCliData> s_items;
// Returns a pointer into the map, valid until SetUp assigns the table anew, or null for an unknown
// id.
const ItemCliData *FindItem(u32 item) {
    auto found = s_items.find(item);
    return found == s_items.end() ? nullptr : &found->second;
}
BOOL KnowsItem(u32 item) {
    return s_items.count(item) ? TRUE : FALSE;
}

// Packs an appearance word of the fixture's profession. Field 5 is the height, four bits wide and
// signed: 7 is the tallest and 8 reads as -8, the shortest.
u32 Appearance(u32 sex, u32 height = 0) {
    return CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, PROF) | CharCliAppearanceMake(5, height) |
           CharCliAppearanceMake(CHAR_APPEARANCE_SEX, sex);
}

// The helpers differ in how their results are given back: handles from Model with HandleClose,
// characters from Stand with Drop, and arrays of render models with Close.
class UiChModelTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_archive = new mdltest::CTestDefaultArchive(TestU16(m_dir.File("local.dat")), Context());
        m_device = Create();
        GrDeviceSetDefault(m_device);
        const std::string character = TestReadFile(TestDataPath("Model/character.mdl"));
        ASSERT_FALSE(character.empty());
        ASSERT_TRUE(StoreInterfaceCharacterModels());
        ASSERT_TRUE(StoreModel(FILE_CHARACTER, character));
        ASSERT_TRUE(StoreModel(FILE_PROP, TestReadFile(TestDataPath("Model/character-prop.mdl"))));
        ASSERT_TRUE(StoreModel(FILE_ANIM, TestReadFile(TestDataPath("Model/anim.mdl"))));
        const std::string data = InterfaceCharacterData();
        ASSERT_TRUE(CompositeDataLoadBytes(data.data(), (unsigned)data.size())) << CompositeDataGetError();
        // The second value is the type that picks the idle letters and the fourth the flags; the
        // greatsword alone is two-handed.
        s_items = {
            {ITEM_CROSSBOW, {0, 26, 0, 0}},
            {ITEM_GREATSWORD, {0, 28, 0, UI_CHAR_ITEM_FLAG_TWO_HANDED}},
            {ITEM_FAN, {0, 6, 0, 0}},
            {ITEM_HELM, {0, 11, 0, 0}},
            {ITEM_BOOTS, {0, 13, 0, 0}},
            {ITEM_TORCH, {0, 22, 0, 0}},
        };
        WorldProcs procs = {};
        procs.itemGetData = FindItem;
        procs.itemValidate = KnowsItem;
        WorldSetProcs(&procs);
        // A fixed seed makes the random choice of sequences repeat from run to run.
        RandomSetSeed(0x1234, 0x5678);
    }
    void TearDown() override {
        // Checked first, so a character a test forgot to drop is reported before the systems under
        // it are shut down.
        EXPECT_EQ(UiChModel::GetLiveForTest(), 0u);
        CompositeShutdown();
        WorldSetProcs(nullptr);
        CompositeDataFree();
        // Undoes the lights test's variant 1 even when that test stopped early, as it would halve
        // later tests' colours.
        ModelSetTextureVariant(0);
        delete m_archive;
        GrDeviceTest::TearDown();
    }
    // Loads a model by file id without a composite; three characters are enough for the path
    // FileMakeArchivePath writes. The caller closes the handle.
    static HModel Model(u32 fileId) {
        char16_t path[3];
        FileMakeArchivePath(fileId, path);
        const Coord3f origin = {0, 0, 0};
        return ModelCreate(path, &origin, 0, nullptr);
    }
    static u32 Playing(HModel model) { return IModelFromHandle(model)->m_seq.seq; }
    static u32 PlayFlags(HModel model) { return IModelFromHandle(model)->m_seq.flags; }
    // A character standing with one reference, released by Drop.
    static UiChModel *Stand(u32 appearance = Appearance(0)) {
        UiChModel *model = new UiChModel;
        // This reference is the one Drop gives back, after which the object is gone.
        model->AddRef();
        model->SetAppearance(appearance);
        Rebuild();
        return model;
    }
    // The composites' pending rebuilds give their models geometry: loaded from then on.
    static void Rebuild() {
        // Stops as soon as nothing is pending; the cap of four rounds keeps a composite that does
        // not finish from hanging the test.
        for (int frame = 0; frame < 4 && CompositeGetPendingCount(); ++frame)
            CompositeUpdate();
    }
    static void Drop(UiChModel *model) { model->Release(); }
    // Update and GetRenderModels hand out handles the caller has to close. The array is freed too,
    // so it can be passed to the next call.
    static void Close(TArray<HGrModel> *models) {
        for (HGrModel model : *models)
            HandleClose(model);
        models->Free();
    }
    // The lights a draw of the zone gets: per light {diffuse r, g, b, ambient r, g, b}.
    std::vector<std::vector<float>> Sent(HGrLightZone zone) {
        GrLightResetSlots();
        GrBound b{};
        b.m_sphereRadius = 1;
        b.m_boxExtent = {1, 1, 1};
        u32 selected = 0, used = 0;
        GrLightSelect(Index(m_device), zone, nullptr, &b, TRUE, &selected, &used);
        // The flush pushes the selected lights to the recorder before the log is read, and the log
        // is cleared at the end so the next call reads its own lights.
        GrDeviceFlush(m_device);
        std::vector<std::vector<float>> out;
        for (const std::vector<u8> &r : DdiRecordFind(DDI_CMD_SET_LIGHT)) {
            std::vector<float> light;
            for (unsigned i = 0; i < 6; ++i)
                light.push_back(DdiGetFloat(r.data(), DDI_LIGHT_DATA + 4 * i));
            out.push_back(light);
        }
        DdiRecordClearLog();
        return out;
    }

    CTestDir m_dir;
    mdltest::CTestDefaultArchive *m_archive = nullptr;
    HGrDevice m_device = nullptr;
};

bool Logged(const std::vector<std::string> &lines, const char *text) {
    for (const std::string &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---- lights ---------------------------------------------------------------------------------------
TEST_F(UiChModelTest, TwoHoldersShareOneLightPairUntilTheSecondRelease) {
    HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLightZone other = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    ModelSetTextureVariant(1);
    EXPECT_EQ(UiCharModelLightsAcquire(zone), 1u);
    EXPECT_EQ(UiCharModelLightsAcquire(other), 2u);   // the first zone keeps the lights
    EXPECT_TRUE(Sent(other).empty());
    std::vector<std::vector<float>> lights = Sent(zone);
    ASSERT_EQ(lights.size(), 2u);
    if (lights[0][3] == 0)   // slots are not in creation order: the first light has the ambient
        std::swap(lights[0], lights[1]);
    // Texture variant 1 halves intensities and ambient colours.
    const std::vector<float> first = {134 * 0.347f * 0.5f / 255, 164 * 0.347f * 0.5f / 255,
                                      209 * 0.347f * 0.5f / 255, 112 * 0.5f / 255,
                                      98 * 0.5f / 255,           98 * 0.5f / 255};
    // Each expected value is colour * intensity * variant factor / 255, with the ambient free of
    // the intensity. The first red is 134 * 0.347 * 0.5 / 255, about 0.091, and its ambient red
    // 112 * 0.5 / 255, about 0.220. The second light has no ambient, which is how the swap above
    // tells the two apart.
    const std::vector<float> second = {255 * 0.323232f * 0.5f / 255, 205 * 0.323232f * 0.5f / 255,
                                       125 * 0.323232f * 0.5f / 255, 0, 0, 0};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_NEAR(lights[0][i], first[i], 1e-6f) << i;
        EXPECT_NEAR(lights[1][i], second[i], 1e-6f) << i;
    }
    // One holder is left, so the pair stays; the second release takes it out of the zone.
    UiCharModelLightsRelease();
    EXPECT_EQ(Sent(zone).size(), 2u);
    UiCharModelLightsRelease();
    EXPECT_EQ(UiCharModelLightsGetRefsForTest(), 0u);
    EXPECT_TRUE(Sent(zone).empty());

    // Without the variant: full strength.
    ModelSetTextureVariant(0);
    UiCharModelLightsAcquire(zone);
    lights = Sent(zone);
    ASSERT_EQ(lights.size(), 2u);
    if (lights[0][3] == 0)
        std::swap(lights[0], lights[1]);
    EXPECT_NEAR(lights[0][0], 134 * 0.347f / 255, 1e-6f);
    EXPECT_NEAR(lights[0][3], 112.0f / 255, 1e-6f);
    UiCharModelLightsRelease();
    HandleClose(other);
    HandleClose(zone);
}

TEST_F(UiChModelTest, AppliedLightsGoToTheRenderModels) {
    HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    UiCharModelLightsAcquire(zone);
    UiChModel *model = Stand();
    TArray<HGrModel> drawn;
    model->Update(0.1f, &drawn);
    ASSERT_GT(drawn.Count(), 0u);
    UiCharModelLightsApply(drawn.Count(), drawn.Ptr());
    // Compares the objects behind the handles, so a duplicate handle to the same zone passes too.
    for (HGrModel m : drawn)
        EXPECT_EQ(HandleGetObject((HHandle)GrModelFromHandle(m)->m_lightZone, GR_LIGHT_ZONE_KEY),
                  HandleGetObject((HHandle)zone, GR_LIGHT_ZONE_KEY));
    Close(&drawn);
    Drop(model);
    UiCharModelLightsRelease();
    HandleClose(zone);
}

TEST_F(UiChModelTest, LightSlipsOfOurOwnCallersAreFatal) {
    // The statement of an EXPECT_EXIT runs in a child process, so the fatal exit ends just that
    // child and this process's count stays at zero. That is why the last case can acquire without
    // a release.
    EXPECT_EXIT(UiCharModelLightsRelease(), testing::ExitedWithCode(1), "s_charLightRefCount");
    HGrModel none = nullptr;
    EXPECT_EXIT(UiCharModelLightsApply(1, &none), testing::ExitedWithCode(1), "s_charLightRefCount");
    HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    EXPECT_EXIT(
        {
            UiCharModelLightsAcquire(zone);
            UiCharModelLightsApply(0, nullptr);
        },
        testing::ExitedWithCode(1), "count && models");
    HandleClose(zone);
}

// ---- idle animations ----------------------------------------------------------------------------
TEST_F(UiChModelTest, TheIdleFollowsTheWeaponsLettersToTheFirstTheModelHas) {
    HModel model = Model(FILE_CHARACTER);
    ASSERT_TRUE(ModelIsLoaded(model));
    // A weapon type has a list of letters to try in turn. The model has 's' and 'u' but lacks the
    // others named here, so a case shows how far the search went: type 26 tries 'c', then 'r', and
    // stops at 's'.
    struct Case {
        const char *what;
        u32 weapon;
        u32 sequence;
    } cases[] = {
        {"no weapon: 'u' first", 0, SEQ_U},
        {"type 26: 'c' and 'r' missing, then 's'", ITEM_CROSSBOW, SEQ_S_FIRST},
        {"type 28: 't' missing, then 's'", ITEM_GREATSWORD, SEQ_S_FIRST},
        {"type 6: 'p', 'h', 'b' missing, then 'u'", ITEM_FAN, SEQ_U},
        {"a type of no row plays the default", ITEM_HELM, SEQ_U},
        {"an id the item client does not hold counts as none", 999, SEQ_U},
    };
    for (const Case &c : cases) {
        // Moves off the idle first, so the check cannot pass on what the previous case left
        // playing.
        ModelPlaySequenceIndex(model, SEQ_SCENE_6, MODEL_PLAY_NO_FADE);
        UiCharModelPlayIdle(model, c.weapon, FALSE);
        EXPECT_EQ(Playing(model), c.sequence) << c.what;
        EXPECT_EQ(PlayFlags(model), MODEL_PLAY_KEEP_TIME) << c.what;
    }
    UiCharModelPlayIdle(model, ITEM_CROSSBOW, TRUE);
    EXPECT_EQ(PlayFlags(model), 18u);
    HandleClose(model);

    // A model with none of the idle animations plays its sequence 0.
    HModel plain = Model(FILE_ANIM);
    ModelPlaySequenceIndex(plain, 1, MODEL_PLAY_NO_FADE);
    UiCharModelPlayIdle(plain, ITEM_CROSSBOW, FALSE);
    EXPECT_EQ(Playing(plain), 0u);
    HandleClose(plain);
}

// ---- equipment slots ----------------------------------------------------------------------------
TEST_F(UiChModelTest, EquipmentSlotsFollowTheFlagAndHandRules) {
    UiChModel *character = Stand();
    HComposite composite = CompositeFromPlayer(character->GetComposite());
    HModel model = character->GetModel();
    const u32 dyes[UI_CHAR_EQUIP_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Takes the item meant for the slot and the ids of both hands. Slots 0 and 1 are filled from
    // the hand ids, the other slots tried here from item.
    auto set = [&](u32 item, u32 hand0, u32 hand1, unsigned slot, u32 flags) {
        const u32 hands[2] = {hand0, hand1};
        UiCharModelSetEquipSlot(composite, model, item, hands, dyes, slot, flags);
    };
    auto slotItem = [&](unsigned slot) { return CompositeGetSlotItem(composite, slot); };

    struct Hide {
        unsigned slot;
        u32 flag;
    } hides[] = {{4, UI_CHAR_EQUIP_HIDE_SLOT_4}, {7, UI_CHAR_EQUIP_HIDE_SLOT_7}, {8, UI_CHAR_EQUIP_HIDE_SLOT_8}};
    // Three steps per flag: the item goes in without it, is emptied with it, and slot 5 takes its
    // own item under the same flag.
    for (const Hide &h : hides) {
        set(ITEM_HELM, 0, 0, h.slot, 0);
        EXPECT_EQ(slotItem(h.slot), (u32)ITEM_HELM) << h.slot;
        // The flag empties its own slot even with an item given, and no other.
        set(ITEM_HELM, 0, 0, h.slot, h.flag);
        EXPECT_EQ(slotItem(h.slot), 0u) << h.slot;
        set(ITEM_BOOTS, 0, 0, 5, h.flag);
        EXPECT_EQ(slotItem(5), (u32)ITEM_BOOTS) << h.slot;
    }
    // An unknown id counts as none.
    set(999, 0, 0, 5, 0);
    EXPECT_EQ(slotItem(5), 0u);

    // A two-handed slot-0 item empties slot 1 and picks the idle.
    set(ITEM_FAN, ITEM_GREATSWORD, ITEM_FAN, 0, 0);
    EXPECT_EQ(slotItem(0), (u32)ITEM_GREATSWORD);
    // Both the fan given and the fan in hand 1 are passed over, since the greatsword takes both
    // hands; type 28 lacks 't' and lands on 's'.
    EXPECT_EQ(slotItem(1), 0u);
    EXPECT_EQ(Playing(model), SEQ_S_FIRST);
    // One-handed: both hands from the hand ids; setting slot 1 idles for the slot-0 item.
    set(ITEM_FAN, ITEM_CROSSBOW, ITEM_FAN, 1, UI_CHAR_EQUIP_IDLE_NO_FADE);
    EXPECT_EQ(slotItem(0), (u32)ITEM_CROSSBOW);
    EXPECT_EQ(slotItem(1), (u32)ITEM_FAN);
    // The crossbow of slot 0 decides: the fan being set would have given 'u'.
    EXPECT_EQ(Playing(model), SEQ_S_FIRST);
    EXPECT_EQ(PlayFlags(model), 18u);
    // ... and for the item given when slot 0 is empty or slot 0 is the one set.
    set(ITEM_FAN, 0, ITEM_FAN, 1, 0);
    // With slot 0 empty the fan decides, and its letters run out to 'u'.
    EXPECT_EQ(Playing(model), SEQ_U);
    set(ITEM_TORCH, 999, ITEM_FAN, 0, 0);
    // The unknown hand id empties slot 0, and the torch given is not put there; it just picks the
    // idle.
    EXPECT_EQ(slotItem(0), 0u);
    EXPECT_EQ(Playing(model), SEQ_S_FIRST);   // type 22: 'r' missing, then 's'

    HandleClose(composite);
    Drop(character);
}

// ---- the character model ------------------------------------------------------------------------
TEST_F(UiChModelTest, TheRepertoirePlaysItsKindsAndFallsBackToTheIdle) {
    UiChModel *character = Stand();
    HModel model = character->GetModel();
    ASSERT_TRUE(model);
    // A first model starts the idle kind.
    EXPECT_EQ(Playing(model), SEQ_U);
    // Kinds 0 and 2 have no animation of their own by default; playing kind 0 falls back to kind
    // 1, the idle.
    const u32 defaults[UI_CH_MODEL_SEQUENCE_KINDS] = {0, 0x8985FC38, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4,
                                                      0x372E7A83};
    for (unsigned kind = 0; kind < UI_CH_MODEL_SEQUENCE_KINDS; ++kind) {
        const TArray<u32> &ids = character->GetSequence(kind);
        EXPECT_EQ(ids.Count(), defaults[kind] ? 1u : 0u) << kind;
        if (ids.Count()) {
            EXPECT_EQ(ids[0], defaults[kind]) << kind;
        }
    }
    character->PlaySequence(0, 0);
    EXPECT_EQ(Playing(model), SEQ_U);
    character->PlaySequence(6, 0);
    EXPECT_EQ(Playing(model), SEQ_SCENE_6);
    // Both sequences of an animation are chosen from.
    const u32 s = 0x8985FC36;
    character->SetSequence(2, 1, &s);
    std::vector<bool> seen(8);
    // Forty plays are enough for both to turn up, and the seed from SetUp keeps the outcome the
    // same each run.
    for (int i = 0; i < 40; ++i) {
        character->PlaySequence(2, 0);
        seen[Playing(model)] = true;
        EXPECT_FLOAT_EQ(character->GetAnimationTime(), 0);
    }
    EXPECT_TRUE(seen[SEQ_S_FIRST] && seen[SEQ_S_SECOND]);
    // An emptied idle kind leaves an empty kind nothing to fall back on: sequence 0.
    character->SetSequence(1, 0, nullptr);
    character->PlaySequence(0, 0);
    EXPECT_EQ(Playing(model), 0u);
    // There are seven kinds, 0 to 6, so 7 is the first index refused.
    EXPECT_EXIT(character->SetSequence(7, 1, &s), testing::ExitedWithCode(1), "sequence < arrsize");
    Drop(character);
}

TEST_F(UiChModelTest, ARandomisedUpdateStartsInTheFirstHalfOfTheSequence) {
    UiChModel *character = Stand();
    HModel model = character->GetModel();
    const u32 s = 0x8985FC36;
    character->SetSequence(2, 1, &s);
    float earliest = S_LENGTH, latest = 0;
    for (u32 seed = 1; seed <= 30; ++seed) {
        // Reseeded per round, so the starts vary, and a failure prints the seed that gave it.
        RandomSetSeed(seed, seed * 7);
        character->PlaySequence(2, MODEL_PLAY_NO_FADE);
        // The pick of sequence is random too, so the start is taken from the one now playing. A
        // time of 450000 in the second is 50000 units, or 0.5 seconds, in.
        const u32 start = Playing(model) == SEQ_S_FIRST ? 200000 : 400000;
        character->RandomizeNextUpdate();
        character->Update(0.01f, nullptr);
        const float into = float(IModelFromHandle(model)->m_seq.time - (i32)start) * 0.00001f;
        EXPECT_GE(into, 0) << seed;
        EXPECT_LT(into, S_LENGTH / 2) << seed;
        earliest = std::min(earliest, into);
        latest = std::max(latest, into);
        // Only the next update: the one after advances by its own time.
        character->Update(0.01f, nullptr);
        EXPECT_NEAR(float(IModelFromHandle(model)->m_seq.time - (i32)start) * 0.00001f, into + 0.01f, 1e-4f);
    }
    EXPECT_GT(latest - earliest, 0.3f);   // spread over the half, not one point
    Drop(character);
}

TEST_F(UiChModelTest, OpacityFadesAtFourPerSecondAndAFadedModelIsNotAnimated) {
    UiChModel *character = Stand();
    TArray<HGrModel> drawn;
    character->Update(0, &drawn);
    const unsigned parts = drawn.Count();
    ASSERT_GT(parts, 0u);
    Close(&drawn);
    character->SetTargetOpacity(0);
    // A step of 0.1 seconds takes off 0.4: 1 goes to 0.6, 0.2, then -0.2 held at 0.
    const float expected[] = {0.6f, 0.2f, 0, 0};
    for (float opacity : expected) {
        character->Update(0.1f, &drawn);
        EXPECT_NEAR(character->GetOpacity(), opacity, 1e-6f);
        EXPECT_EQ(drawn.Count(), opacity > 0 ? parts : 0u);
        Close(&drawn);
    }
    // Time still counts while faded out; the render models went with the fade.
    EXPECT_NEAR(character->GetAnimationTime(), 0.4f, 1e-6f);
    character->GetRenderModels(&drawn);
    EXPECT_EQ(drawn.Count(), 0u);
    character->SetTargetOpacity(1);
    character->Update(0.125f, &drawn);
    EXPECT_NEAR(character->GetOpacity(), 0.5f, 1e-6f);
    EXPECT_EQ(drawn.Count(), parts);
    // 0.125 * 4 = 0.5, and 0.5 * 255 = 127.5 is stored as 128.
    EXPECT_EQ(IModelFromHandle(character->GetModel())->m_opacity, 128u);
    Close(&drawn);
    character->GetRenderModels(&drawn);
    EXPECT_EQ(drawn.Count(), parts);
    Close(&drawn);
    Drop(character);
}

TEST_F(UiChModelTest, AnInPlaceAppearanceKeepsCompositeAndModelAndANewOneKeepsTheTime) {
    UiChModel *character = Stand(Appearance(0, 0));
    // CompositeGetSummary with a null player reports on the controlled one, which the end of the
    // test uses to see that control moved to the new composite.
    character->MakeControlled();
    const HCompositePlayer composite = character->GetComposite();
    const HModel model = character->GetModel();
    character->Update(0.3f, nullptr);
    // Height is taken in place.
    character->SetAppearance(Appearance(0, 3));
    EXPECT_EQ(character->GetComposite(), composite);
    EXPECT_EQ(character->GetModel(), model);
    // Sex is not: both are new, and the animation continues where it was.
    character->SetAppearance(Appearance(1, 3));
    Rebuild();
    EXPECT_NE(character->GetComposite(), composite);
    EXPECT_NE(character->GetModel(), model);
    EXPECT_NEAR(character->GetAnimationTime(), 0.3f, 1e-6f);
    EXPECT_EQ(Playing(character->GetModel()), SEQ_U);
    // Once loaded, the first update brings the model to the time.
    character->Update(0.01f, nullptr);
    // SEQ_U starts at 600000 units, and 0.3 + 0.01 seconds are 31000 more. The tolerance of 2
    // covers rounding to whole units.
    EXPECT_NEAR(IModelFromHandle(character->GetModel())->m_seq.time, 600000 + 31000, 2);
    // The controlled player followed the new composite, and goes with the model.
    CompositeSummary summary = {};
    EXPECT_EQ(CompositeGetSummary(nullptr, &summary), 1);
    EXPECT_EQ(summary.appearance, Appearance(1, 3));
    EXPECT_EQ(UiChModel::GetControlled(), character);
    Drop(character);
    EXPECT_EQ(UiChModel::GetControlled(), nullptr);
    EXPECT_EQ(CompositeGetSummary(nullptr, &summary), 0);
}

TEST_F(UiChModelTest, APropLinksAtItsOwnKeyAndAMissingOneLinksNothing) {
    UiChModel *character = Stand();
    {
        CTestLog log;
        character->LinkProp(FILE_MISSING);
        EXPECT_EQ(character->GetLinked(), nullptr);
        // 33795 is FILE_MISSING, 0x8403, in decimal.
        EXPECT_TRUE(Logged(log.Take(), "prop file 33795 did not load"));
    }
    // The failed attempt left nothing linked, so this call is allowed; a further one after a
    // success is fatal.
    character->LinkProp(FILE_PROP);
    ASSERT_TRUE(character->GetLinked());
    EXPECT_EQ(ModelGetAttachKey(character->GetLinked()), PROP_KEY);
    EXPECT_TRUE(IModelFromHandle(character->GetLinked())->m_flags & MODEL_FLAG_LINKED);
    EXPECT_EXIT(character->LinkProp(FILE_PROP), testing::ExitedWithCode(1), "!m_linked");
    // A new model takes the prop over.
    character->SetAppearance(Appearance(1));
    EXPECT_TRUE(IModelFromHandle(character->GetLinked())->m_flags & MODEL_FLAG_LINKED);
    Drop(character);
}

TEST_F(UiChModelTest, HeightRangeScalesTheMeasuredHeightByTheShortestAndTallestBuild) {
    UiChModel *character = Stand(Appearance(0, 2));
    // Non-zero start values show that the outputs are written, not left alone, when there is
    // nothing to measure.
    float range[2] = {5, 5}, height = 5;
    // No render models yet.
    character->GetHeightRange(range, &height);
    EXPECT_EQ(range[0] + range[1] + height, 0);
    character->Update(0, nullptr);
    character->GetHeightRange(range, &height);
    EXPECT_GT(height, 0);
    EXPECT_LT(range[0], range[1]);
    const float scale = character->GetScale();
    float low = 0, high = 0;
    CompositeApplyAppearance(character->GetComposite(), Appearance(0, 8), &low);    // -8 in four bits
    CompositeApplyAppearance(character->GetComposite(), Appearance(0, 7), &high);
    // Puts height 2 back, as the two calls above changed the live composite to get their scales
    // and the last check reads its scale again.
    CompositeApplyAppearance(character->GetComposite(), Appearance(0, 2), nullptr);
    // height is measured at the present scale, so height / scale is the height at scale 1, which
    // the shortest and tallest scales then multiply.
    EXPECT_NEAR(range[0], low * height / scale, 1e-4f);
    EXPECT_NEAR(range[1], high * height / scale, 1e-4f);
    // The real build is back.
    EXPECT_FLOAT_EQ(character->GetScale(), scale);
    Drop(character);

    // No appearance was set, so there is no composite to measure: the heights come out as zeros
    // and the scale as a neutral 1.
    UiChModel empty;
    empty.GetHeightRange(range, &height);
    EXPECT_EQ(range[0] + range[1] + height, 0);
    EXPECT_EQ(empty.GetScale(), 1.0f);
}

TEST_F(UiChModelTest, AStarterOutfitOutsideTheTablesIsRefusedWithALogLine) {
    UiChModel *character = Stand();
    CTestLog log;
    // Chapters run from 1 to 5; 0 and 6 are the neighbours on either side.
    character->DressStarter(0, 9);
    character->DressStarter(6, 9);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Logged(lines, "no starter outfit for chapter 0"));
    EXPECT_TRUE(Logged(lines, "no starter outfit for chapter 6"));
    Drop(character);
}

// The starter tables name the composite data fixture's items: two professions are dressed in all
// four kinds, any other has no outfit and nothing to complain about.
TEST_F(UiChModelTest, StarterOutfitsDressTheFixtureProfessionsWithItsItems) {
    // Every part of the fixture is the test skeleton.
    const std::string script =
        "import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
        "import compositedata as cd\n"
        "lines = [cd.fixture(" + std::to_string(FILE_SKELETON) + ").hex()]\n"
        "lines += ['%d ' % p + ' '.join(map(str, ids)) for p, ids in cd.starter_items().items()]\n"
        "open(sys.argv[1], 'w').write('\\n'.join(lines))\n";
    // The script writes the fixture's bytes as hex on the first line, then per line a profession
    // and its item ids in kind order.
    const std::string out = TestPythonOutput(script.c_str());
    std::istringstream in(out);
    std::string hex, line;
    ASSERT_TRUE(std::getline(in, hex));
    std::map<u32, std::vector<u32>> starters;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        u32 profession = 0, id = 0;
        words >> profession;
        while (words >> id)
            starters[profession].push_back(id);
    }
    // Without this an empty map would let the loop below pass with little checked.
    ASSERT_EQ(starters.size(), 2u);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // SetUp loaded its own data, which is freed before the fixture's set is loaded in its place.
    CompositeDataFree();
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (unsigned)bytes.size())) << CompositeDataGetError();

    // Components of starter kinds 0..3: chest, legs, arms, feet.
    static constexpr unsigned components[] = {3, 6, 4, 5};
    // Reads the item ids of the four starter components in kind order. Without a player composite
    // it fills in 0xFFFFFFFF, so the comparison fails and the test does not crash on null.
    auto items = [](UiChModel *character) {
        auto *player = dynamic_cast<CICompositePlayer *>(
            HandleGetObject((HHandle)character->GetComposite(), COMPOSITE_KEY));
        std::vector<u32> ids;
        for (unsigned c : components)
            ids.push_back(player ? player->GetItemComponent(c).GetId() : 0xFFFFFFFF);
        return ids;
    };
    const u32 third = 4;
    // A profession without an outfit: its four components are expected to hold id 0.
    starters[third] = {0, 0, 0, 0};
    for (const auto &[profession, expected] : starters) {
        for (u32 chapter = 1; chapter <= 5; ++chapter) {
            SCOPED_TRACE(testing::Message() << "profession " << profession << " chapter " << chapter);
            // chapter & 1 alternates the sex, so each profession is dressed as both.
            UiChModel *character = Stand(CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, profession) |
                                         CharCliAppearanceMake(CHAR_APPEARANCE_SEX, chapter & 1));
            CTestLog log;
            character->DressStarter(chapter, 9);
            // The right ids are not enough: a log line naming Composite fails the round too.
            for (const std::string &l : log.Take())
                EXPECT_EQ(l.find("Composite"), std::string::npos) << l;
            EXPECT_EQ(items(character), expected);
            Drop(character);
        }
    }
}

}  // namespace UiChModelTestNs
