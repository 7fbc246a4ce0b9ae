// The textured fixture player of the scene runner's archive (Tools/content/avfixtures.py) in three
// scenes: its first looks, other looks (skin and hair colours, the second face and hair style),
// and the first looks wearing the dyed sleeve item, drawn at 128 x 128 on the OpenGL device against
// golden images in Tests/Data/Gfx/Composite. Without GL here the test skips with the reason.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/CompPlayerRules.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Engine/Gr/GrTexture.h"
#include "Tests/Engine/Model/MdlGlScene.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/TestSupport.h"

namespace CompPlayerGlTestNs {

using mdltest::CTestDefaultArchive;

constexpr u32 PROFESSION = 5;  // avfixtures.PLAYER_PROFESSION
constexpr u32 RACE = 1;        // the first race with skin and hair colours for it

u32 Pack(u32 face, u32 hairColor, u32 hairStyle, u32 skin) {
    const u32 v[COMP_APP_SLOTS] = {face, hairColor, hairStyle, PROFESSION, RACE, 0, 0, skin};
    u32 packed = 0;
    for (u32 slot = 0; slot < COMP_APP_SLOTS; ++slot)
        packed |= CharCliAppearanceMake(slot, v[slot]);
    return packed;
}

// The fixture archive's bytes and the textured player's composite ids, made once.
struct Fixture {
    std::string archive;
    std::vector<u32> faces, hairs;  // the male lists
    u32 item = 0;
};
const Fixture &GetFixture() {
    static Fixture fixture = [] {
        const std::string out = TestPythonOutput(
            "import sys\n"
            "sys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
            "import avfixtures as av\n"
            "ids = av.player_ids(av.player_files()[1])\n"
            "head = 'face %s hair %s item %d\\n' % (' '.join(map(str, ids['face'])), "
            "' '.join(map(str, ids['hair'])), ids['item'])\n"
            "open(sys.argv[1], 'wb').write(head.encode() + av.archive_image())\n");
        Fixture f;
        const size_t end = out.find('\n');
        if (end == std::string::npos)
            return f;
        std::istringstream head(out.substr(0, end));
        std::vector<u32> *list = nullptr;
        for (std::string word; head >> word;) {
            if (word == "face" || word == "hair" || word == "item") {
                list = word == "face" ? &f.faces : word == "hair" ? &f.hairs : nullptr;
                if (!list)
                    head >> f.item;
            } else if (list) {
                list->push_back((u32)std::stoul(word));
            }
        }
        f.archive = out.substr(end + 1);
        return f;
    }();
    return fixture;
}

struct Scene {
    const char *name;
    u32 appearance;
    bool sleeves;
    unsigned face, hair;  // which of the lists' entries it shows
};
// Dye 2 of material 19 tints the sleeves' stripes.
constexpr u32 DYE = 2, MATERIAL = 19;
const Scene SCENES[] = {
    {"PlayerFirstLooks", Pack(0, 0, 0, 0), false, 0, 0},
    {"PlayerOtherLooks", Pack(1, 5, 1, 3), false, 1, 1},
    {"PlayerDyedSleeves", Pack(0, 0, 0, 0), true, 0, 0},
};

// The fixture archive as the default archive with its composite data loaded.
class CPlayerContent {
public:
    CPlayerContent(const CTestDir &dir, PropContext *context) {
        const Fixture &f = GetFixture();
        const std::string path = dir.File("avfixtures.dat");
        TestWriteFile(path, f.archive);
        m_archive = new CTestDefaultArchive(TestU16(path), context);
        m_loaded = !f.archive.empty() && CompositeDataLoad();
        GrTextureSetModificationBudget(FALSE);
    }
    ~CPlayerContent() {
        for (HCompositePlayer p : m_players)
            HandleClose(p);
        CompositeShutdown();
        CompositeDataFree();
        GrTextureSetModificationBudget(TRUE);
        delete m_archive;
    }
    bool Loaded() const { return m_loaded; }

    // The scene's player with its rebuilds done; the model is a new reference.
    HModel Build(const Scene &s) {
        const Coord3f origin{0, 0, 0};
        HModel model = nullptr;
        HCompositePlayer handle = CompositeCreatePlayer(0, 0, s.appearance, &origin, &model, nullptr);
        m_players.push_back(handle);
        if (s.sleeves)
            CompositeSetItem(handle, GetFixture().item, DYE, MATERIAL);
        for (int frame = 0; frame < 8 && CompositeGetPendingCount(); ++frame) {
            CompositeUpdate();
            GrTextureProcessFrame();
        }
        EXPECT_EQ(CompositeGetPendingCount(), 0u) << s.name;
        const CICompositePlayer *player =
            dynamic_cast<const CICompositePlayer *>(HandleGetObject((HHandle)handle, COMPOSITE_KEY));
        EXPECT_TRUE(player && !player->IsEmpty()) << s.name;
        if (player) {
            // Face, hair and four body parts, the sleeves instead of the arms.
            EXPECT_EQ(player->GetPartCount(), 6u) << s.name;
            EXPECT_EQ(player->GetBaseComponent(COMP_PART_FACE).GetId(), GetFixture().faces.at(s.face)) << s.name;
            EXPECT_EQ(player->GetBaseComponent(COMP_PART_HAIR).GetId(), GetFixture().hairs.at(s.hair)) << s.name;
            EXPECT_EQ(player->GetItemComponent(4).GetId(), s.sleeves ? GetFixture().item : 0u) << s.name;
        }
        return model;
    }

private:
    CTestDefaultArchive *m_archive = nullptr;
    bool m_loaded = false;
    std::vector<HCompositePlayer> m_players;
};

// The player seen from its front left, a little above its waist.
const Coord3f EYE{-90, -160, -75}, TARGET{0, 0, -55}, UP{0, 0, -1};
constexpr float HALF_SIDE = 110, FAR_DIST = 300;

void PlayerCamera() {
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &EYE, &TARGET, &UP);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    const float rect[4] = {-HALF_SIDE, -HALF_SIDE, HALF_SIDE, HALF_SIDE};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, FAR_DIST);
    ModelViewSet(EYE.x, EYE.y, EYE.z, TARGET.x - EYE.x, TARGET.y - EYE.y, TARGET.z - EYE.z);
}

class CompPlayerGl : public CMdlGlScene {
protected:
    CompPlayerGl() { m_size = 128; }
};

TEST_F(CompPlayerGl, ThreeScenesOfTheTexturedPlayer) {
    CPlayerContent content(m_dir, Context());
    ASSERT_TRUE(content.Loaded()) << CompositeDataGetError();
    PlayerCamera();
    std::map<std::string, std::vector<u32>> images;
    for (const Scene &s : SCENES) {
        HModel model = content.Build(s);
        m_models = {model};
        m_clock = 0;
        Frame(m_models, 0);
        images[s.name] = Frame(m_models, 50000);
        EXPECT_EQ(m_listed, 1u) << s.name;
        EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Composite/", s.name,
                                       images[s.name], m_size, m_size, m_glVersion));
        HandleClose(model);
        m_models.clear();
    }
    // Each scene changes the picture, and the player covers a good part of it.
    EXPECT_NE(images["PlayerFirstLooks"], images["PlayerOtherLooks"]);
    EXPECT_NE(images["PlayerFirstLooks"], images["PlayerDyedSleeves"]);
    unsigned covered = 0;
    for (u32 p : images["PlayerFirstLooks"])
        covered += p != 0xFF203040u;
    EXPECT_GT(covered, 128u * 128u / 10);
}

}  // namespace CompPlayerGlTestNs
