// The textured fixture player of the scene runner's archive (Tools/content/avfixtures.py) in three
// scenes: its first looks, other looks (skin and hair colours, the second face and hair style),
// and the first looks wearing the dyed sleeve item. Drawn at 128 x 128 on the OpenGL device against
// golden images in Tests/Data/Gfx/Composite, and on the recording device, whose log of the same
// frames (record types, each draw's vertices, place on screen and textures by content) is compared
// with Tests/Data/Composite/PlayerScenes.txt. Without GL here the golden test skips with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/CompPlayerRules.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrTexture.h"
#include "Tests/Engine/Gr/GrFixture.h"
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

// ---- the recording device's log of the same frames ---------------------------------------------

// Ids in order of first mention, so the log does not depend on what the process made before.
class CIdNames {
public:
    unsigned Of(u32 id) { return m_names.emplace(id, (unsigned)m_names.size() + 1).first->second; }

private:
    std::map<u32, unsigned> m_names;
};

std::string DrawLog(u32 device) {
    std::string out = "records " + DdiRecordTypes() + "\n";
    CIdNames geometries, textures;
    char line[256];
    for (const DdiRecordDraw &d : DdiRecordGetDraws()) {
        // The part of the screen the draw covers, in normalised device coordinates.
        float x0 = 9, y0 = 9, x1 = -9, y1 = -9;
        for (size_t v = 0; v + 3 < d.clip.size(); v += 4) {
            const float x = d.clip[v] / d.clip[v + 3], y = d.clip[v + 1] / d.clip[v + 3];
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        snprintf(line, sizeof(line), "draw geometry %u vertices %zu x %.3f..%.3f y %.3f..%.3f color %08x textures",
                 geometries.Of(d.geometryId), d.clip.size() / 4, x0, x1, y0, y1, d.color);
        out += line;
        const std::vector<u32> *set = DdiRecordGetTextureSet(device, d.textureSetId);
        for (u32 id : set ? *set : std::vector<u32>{}) {
            const DdiRecordTexture *t = DdiRecordGetTexture(device, id);
            if (!t || t->levelData.empty()) {
                snprintf(line, sizeof(line), " %u(none)", textures.Of(id));
            } else {
                const std::vector<u8> &top = t->levelData[0];
                snprintf(line, sizeof(line), " %u(%ux%u format %u crc %08lx)", textures.Of(id), t->dims[0], t->dims[1],
                         t->format, crc32(0, top.data(), (uInt)top.size()));
            }
            out += line;
        }
        out += "\n";
    }
    return out;
}

class CompPlayerNull : public GrDeviceTest {};

TEST_F(CompPlayerNull, TheRecordedFramesOfTheThreeScenes) {
    HGrDevice device = Create();
    ASSERT_TRUE(device);
    GrDeviceSetDefault(device);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 128);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 128);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    CTestDir dir;
    std::string log;
    {
        CPlayerContent content(dir, Context());
        ASSERT_TRUE(content.Loaded()) << CompositeDataGetError();
        ModelSetSyncTextureLoad(TRUE);
        PlayerCamera();
        for (const Scene &s : SCENES) {
            HModel model = content.Build(s);
            // As the golden frames: the first starts the fade-in, the second is logged.
            for (float seconds : {0.0f, 0.5f}) {
                DdiRecordClearLog();
                TArray<HGrModel> list;
                ModelFrameUpdate(seconds);
                ModelUpdate(model, seconds, &list, 0);
                for (unsigned i = 0; i < list.Count(); ++i)
                    GrModelSetView(list[i]);
                const u32 background = 0xFF203040;
                GrDeviceClear(device, 7, &background);
                GrDeviceRenderModels(device, list.Count(), list.Count() ? list.Ptr() : nullptr, 0);
                list.Free();
                GrDevicePresent(device);
            }
            log += std::string("scene ") + s.name + "\n" + DrawLog(GrDeviceGetDefaultId());
            HandleClose(model);
        }
        ModelSetSyncTextureLoad(FALSE);
        ModelViewSet(0, 0, 0, 0, 1, 0);
    }
    ModelFileCacheDestroy();
    const std::string expected = TestDataPath("Composite/PlayerScenes.txt");
    if (const char *update = getenv("VY_GOLDEN_UPDATE"); update && !strcmp(update, "1"))
        TestWriteFile(expected, log);
    EXPECT_EQ(log, TestReadFile(expected));
}

}  // namespace CompPlayerGlTestNs
