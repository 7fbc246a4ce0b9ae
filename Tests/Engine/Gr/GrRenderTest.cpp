// Model submission: the order of the draws against the sort rules, culling and depth against an
// independent frustum, clip-space vertices against Eigen, batches split by lights.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "Engine/Gr/GrLight.h"
#include "Tests/Engine/Gr/GrModelFixture.h"

namespace {

using Eigen::Matrix4f;
using Eigen::Vector3f;
using Eigen::Vector4f;

constexpr float FAR = 100;
constexpr float NEAR = FAR / 1024;

// What the sort rules read of a drawn record.
struct Keys {
    unsigned group;
    u32 shader, texture, view;
    float depth;
    bool operator==(const Keys &o) const {
        return std::tie(group, shader, texture, view, depth) ==
               std::tie(o.group, o.shader, o.texture, o.view, o.depth);
    }
};

// The sort rules: groups ascending; in groups 1 to 3 by the shader's nearest depth, then the
// texture set's, then the view; in 4 to 11, 15 and 16 back to front, then by ids; in 12 to 14 by
// ids. Below 0: a may come first.
struct Rules {
    std::map<u32, float> shaderKey, textureKey;
    explicit Rules(const std::vector<Keys> &all) {
        for (const Keys &k : all) {
            auto lower = [](std::map<u32, float> &m, u32 id, float d) {
                auto [it, added] = m.emplace(id, d);
                if (!added)
                    it->second = std::min(it->second, d);
            };
            lower(shaderKey, k.shader, k.depth);
            lower(textureKey, k.texture, k.depth);
        }
    }
    static int Cmp(float a, float b) { return a < b ? -1 : a > b ? 1 : 0; }
    static int Cmp(u32 a, u32 b) { return a < b ? -1 : a > b ? 1 : 0; }
    static int Ids(const Keys &a, const Keys &b) {
        if (a.shader != b.shader)
            return Cmp(a.shader, b.shader);
        if (a.texture != b.texture)
            return Cmp(a.texture, b.texture);
        return Cmp(a.view, b.view);
    }
    int operator()(const Keys &a, const Keys &b) const {
        if (a.group != b.group)
            return Cmp(a.group, b.group);
        const unsigned g = a.group;
        if (g >= 1 && g <= 3) {
            if (a.shader != b.shader) {
                int c = Cmp(shaderKey.at(a.shader), shaderKey.at(b.shader));
                return c ? c : Cmp(a.shader, b.shader);
            }
            if (a.texture != b.texture) {
                int c = Cmp(textureKey.at(a.texture), textureKey.at(b.texture));
                return c ? c : Cmp(a.texture, b.texture);
            }
            return Cmp(a.view, b.view);
        }
        if (g >= 12 && g <= 14)
            return Ids(a, b);
        if (int c = Cmp(b.depth, a.depth))
            return c;
        return Ids(a, b);
    }
};

// The camera of LookAlongZ as planes {n, d} with outward unit normals, independent of the view
// object: four 45-degree sides, the far plane and the near plane.
std::vector<Vector4f> FrustumPlanes() {
    const float s = std::sqrt(0.5f);
    return {{s, 0, -s, 0}, {-s, 0, -s, 0}, {0, s, -s, 0}, {0, -s, -s, 0}, {0, 0, 1, -FAR}, {0, 0, -1, NEAR}};
}

enum class Side { INSIDE, OUTSIDE, ACROSS };
Side Classify(const GrBound &b) {
    Vector4f c(b.m_center.x, b.m_center.y, b.m_center.z, 1);
    bool inside = true;
    for (const Vector4f &p : FrustumPlanes()) {
        const float d = p.dot(c);
        if (d > b.m_sphereRadius + 1e-3f)
            return Side::OUTSIDE;
        if (d > -b.m_sphereRadius - 1e-3f)
            inside = false;
    }
    return inside ? Side::INSIDE : Side::ACROSS;
}

class GrRenderTest : public GrModelTest {
protected:
    Keys KeysOf(const DdiRecordDraw &d) {
        const GrSubmodel &s = *m_byId.at({d.modelId, d.submodel});
        EXPECT_EQ(d.shaderId, s.shaderId);
        EXPECT_EQ(d.textureSetId, s.textureSetId);
        EXPECT_EQ(d.viewId, s.viewId);
        return {s.sortOrder, s.shaderId, s.textureSetId, s.viewId, s.sortDepth};
    }
    void Index(HGrModel m) {
        for (unsigned i = 0; i < Obj(m)->m_submodel.Count(); ++i)
            m_byId[{Obj(m)->m_id, i}] = &Obj(m)->m_submodel[i];
    }
    std::map<std::pair<u32, u32>, const GrSubmodel *> m_byId;
};

TEST_F(GrRenderTest, DrawsFollowTheSortRulesAndTheFrustum) {
    std::mt19937 rng(38);
    std::vector<HGrTexture> pool = {Texture(), Texture(), Texture(), Texture()};
    std::vector<HGrMaterial> materials;
    for (unsigned group = 1; group < GR_SORTS; ++group)
        for (unsigned variant = 0; variant < 3; ++variant) {
            std::vector<HGrTexture> t = {pool[(group + variant) % 4], pool[(group * 3 + variant) % 4],
                                         pool[variant % 4]};
            materials.push_back(MaterialForGroup(group, variant + group, t));
        }
    std::uniform_real_distribution<float> xy(-70, 70), z(-10, 115), size(0.3f, 4);
    std::uniform_int_distribution<unsigned> pick(0, (unsigned)materials.size() - 1), parts(1, 3);
    std::vector<HGrModel> models;
    for (unsigned i = 0; i < 150; ++i) {
        std::vector<HGrMaterial> mats;
        for (unsigned n = parts(rng); n--;)
            mats.push_back(materials[pick(rng)]);
        HGrModel m = Model(Cube(size(rng)), mats, {xy(rng), xy(rng), z(rng)});
        models.push_back(m);
        Index(m);
    }

    std::vector<DdiRecordDraw> draws = Render(models);
    // Culling: everything wholly inside drawn, nothing wholly outside.
    std::set<std::pair<u32, u32>> drawn;
    for (const DdiRecordDraw &d : draws)
        EXPECT_TRUE(drawn.insert({d.modelId, d.submodel}).second);
    unsigned inside = 0, outside = 0;
    const float D = FAR - NEAR;
    for (const auto &[key, s] : m_byId) {
        const Side side = Classify(s->worldBound);
        const bool wanted = s->sortOrder != 16;
        if (side == Side::INSIDE && wanted) {
            ++inside;
            EXPECT_TRUE(drawn.count(key)) << key.first << "/" << key.second;
            // The sphere's nearest point from the near plane, mapped to 1/1024 .. 1.
            const float closed = (s->worldBound.m_center.z - NEAR - s->worldBound.m_sphereRadius) *
                                     (1023.0f / 1024) / D + 1.0f / 1024;
            EXPECT_NEAR(s->sortDepth, closed, 1e-3f);
        } else if (side == Side::OUTSIDE || !wanted) {
            outside += side == Side::OUTSIDE;
            EXPECT_FALSE(drawn.count(key)) << key.first << "/" << key.second;
        }
    }
    EXPECT_GT(inside, 60u);
    EXPECT_GT(outside, 60u);

    // Order: each draw is not greater than the next.
    std::vector<Keys> keys;
    for (const DdiRecordDraw &d : draws)
        keys.push_back(KeysOf(d));
    Rules rules(keys);
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(rules(keys[i - 1], keys[i]), 0) << "draw " << i;
    // The texture-set records carry the set's nearest depth.
    for (const DdiRecordDraw &d : draws)
        EXPECT_EQ(d.textureSetDepth, rules.textureKey.at(d.textureSetId));

    // A second pass keeping the depth keys gives the same key sequence.
    std::vector<DdiRecordDraw> again = Render(models, GR_RENDER_KEEP_DEPTH_KEYS);
    ASSERT_EQ(again.size(), draws.size());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(KeysOf(again[i]), keys[i]) << i;

    // Only the flag draws group 16.
    std::vector<DdiRecordDraw> last = Render(models, GR_RENDER_SORT_GROUP_16);
    ASSERT_FALSE(last.empty());
    for (const DdiRecordDraw &d : last)
        EXPECT_EQ(KeysOf(d).group, 16u);

    // No models: no batch at all.
    EXPECT_TRUE(Render({}).empty());
    EXPECT_EQ(DdiRecordTypes().find("21["), std::string::npos);
}

TEST_F(GrRenderTest, StateAndDepthKeysAndRunCounter) {
    HGrTexture t1 = Texture(), t2 = Texture();
    // One shader over two texture sets; set 1 is also drawn near in group 3.
    HGrMaterial farSet1 = Material({0}, 1, {t1}), nearerSet2 = Material({0}, 1, {t2});
    HGrMaterial set1InGroup3 = Material({0}, 3, {t1});
    HGrModel a = Model(Cube(), {farSet1}, {0, 0, 80});
    HGrModel b = Model(Cube(), {nearerSet2}, {0, 0, 50});
    HGrModel c = Model(Cube(), {set1InGroup3}, {0, 0, 10});
    // Two translucent shaders at one depth in group 5.
    HGrModel d = Model(Cube(), {MaterialForGroup(5, 0)}, {0, 0, 30});
    HGrModel e = Model(Cube(), {MaterialForGroup(5, 1)}, {0, 0, 30});
    const u32 color = 0xFF80FF40;
    for (HGrModel m : {a, b, c, d, e}) {
        GrModelSetColor(m, &color);
        Index(m);
    }
    std::vector<DdiRecordDraw> draws = Render({e, d, c, b, a});
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[0].modelId, Obj(a)->m_id);  // its set's nearest depth is c's
    EXPECT_EQ(draws[1].modelId, Obj(b)->m_id);
    EXPECT_EQ(draws[2].modelId, Obj(c)->m_id);
    const bool dFirst = Sub(d, 0).shaderId < Sub(e, 0).shaderId;
    EXPECT_EQ(draws[3].modelId, Obj(dFirst ? d : e)->m_id);
    // Runs: a new group, or every record of a back-to-front group.
    const u32 runs[5] = {1, 1, 2, 3, 4};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(draws[i].run, runs[i]) << i;
    EXPECT_EQ(draws[2].color, color);
    // One batch; state records only where they change (group 3 has a shader of its own).
    EXPECT_EQ(draws[4].batch, draws[0].batch);
    std::string types = DdiRecordTypes();
    EXPECT_NE(types.find("21[25 22 24 22 24 25 22 24 25 22 24 25 22 24]"), std::string::npos) << types;

    // A material asking for it gets its colour halved.
    HGrModel half = Model(Cube(), {Material({0}, 2, {}, GR_MATERIAL_FLAG_HALF_COLOR)});
    GrModelSetColor(half, &color);
    draws = Render({half});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].color, 0x7F407F20u);

    // A record still in group 0 when the groups are ordered is a caller's bug.
    Obj(a)->m_submodel[0].sortOrder = 0;
    EXPECT_DEATH(GrDeviceRenderModels(nullptr, 1, &a, 0), "GR_SORT_DEFAULT");
    Obj(a)->m_submodel[0].sortOrder = 1;
}

// Few materials and three depths: most records of a group tie with others. Each group, shuffled,
// must come out exactly as a stable sort by the rules orders it, and a depth that is not a
// number must neither break the order of the rest nor lose a record.
TEST_F(GrRenderTest, SortOrdersTiesAsAStableSortDoes) {
    std::vector<HGrMaterial> materials;
    const HGrTexture shared = Texture();
    for (unsigned group = 1; group < GR_SORTS - 1; ++group)
        for (unsigned variant = 0; variant < 2; ++variant)
            materials.push_back(MaterialForGroup(group, variant, {shared, shared, shared}));
    std::mt19937 rng(174);
    std::uniform_int_distribution<unsigned> pick(0, (unsigned)materials.size() - 1), depth(1, 3),
        side(0, 8);
    const HGrGeoset cube = Cube();
    std::vector<HGrModel> models;
    for (unsigned i = 0; i < 400; ++i) {
        const float z = 20.0f * depth(rng);
        models.push_back(Model(cube, {materials[pick(rng)], materials[pick(rng)]},
                               {(float)side(rng) - 4, (float)side(rng) - 4, z}));
    }
    GrDeviceRenderModels(m_device, (u32)models.size(), models.data(), 0);
    const GrSortGroup *groups = GrRenderGetSortGroups();
    std::map<const GrSubmodel *, Keys> keyOf;
    std::vector<Keys> all;
    for (unsigned g = 1; g < GR_SORTS; ++g)
        for (const GrSubmodel *r : groups[g]) {
            keyOf[r] = {r->sortOrder, r->shaderId, r->textureSetId, r->viewId, r->sortDepth};
            all.push_back(keyOf[r]);
        }
    ASSERT_GT(all.size(), 600u);
    const Rules rules(all);
    unsigned ties = 0;
    for (unsigned g = 1; g < GR_SORTS - 1; ++g) {
        std::vector<GrSubmodel *> records(groups[g].begin(), groups[g].end());
        for (unsigned round = 0; round < 3; ++round) {
            std::shuffle(records.begin(), records.end(), rng);
            std::vector<GrSubmodel *> want = records;
            std::stable_sort(want.begin(), want.end(), [&](const GrSubmodel *a, const GrSubmodel *b) {
                return rules(keyOf[a], keyOf[b]) < 0;
            });
            GrRenderSort(GrRenderGetSortType(g), records.data(), (unsigned)records.size());
            EXPECT_TRUE(records == want)
                << "group " << g << " round " << round << ": first difference at "
                << std::mismatch(records.begin(), records.end(), want.begin()).first - records.begin();
        }
        for (size_t i = 1; i < records.size(); ++i)
            ties += rules(keyOf[records[i - 1]], keyOf[records[i]]) == 0;
    }
    EXPECT_GT(ties, 300u);

    // Back to front: records whose depth is not a number come first, ordered by their ids.
    std::vector<GrSubmodel *> records(groups[5].begin(), groups[5].end());
    ASSERT_GT(records.size(), 20u);
    std::shuffle(records.begin(), records.end(), rng);
    std::vector<GrSubmodel *> odd = {records[3], records[11], records[17]};
    for (GrSubmodel *r : odd)
        r->sortDepth = NAN;
    std::stable_sort(odd.begin(), odd.end(), [&](const GrSubmodel *a, const GrSubmodel *b) {
        return Rules::Ids(keyOf[a], keyOf[b]) < 0;
    });
    std::vector<GrSubmodel *> want(records.begin(), records.end());
    std::erase_if(want, [](const GrSubmodel *r) { return std::isnan(r->sortDepth); });
    std::stable_sort(want.begin(), want.end(), [&](const GrSubmodel *a, const GrSubmodel *b) {
        return rules(keyOf[a], keyOf[b]) < 0;
    });
    want.insert(want.begin(), odd.begin(), odd.end());
    GrRenderSort(GrRenderGetSortType(5), records.data(), (unsigned)records.size());
    EXPECT_TRUE(records == want);
}

TEST_F(GrRenderTest, ClipSpaceVerticesAreThoseOfEigen) {
    const Vector3f eye(3, 5, -20), target(0, 0, 10), up(0, 1, 0);
    const float rect[4] = {-60, -45, 60, 45};
    Camera({eye.x(), eye.y(), eye.z()}, {target.x(), target.y(), target.z()}, {0, 1, 0}, rect, FAR);
    HGrModel m = Model(Cube(2), {MaterialForGroup(2, 0)});
    Eigen::Affine3f bone = Eigen::Translation3f(1, -2, 12) * Eigen::AngleAxisf(0.7f, Vector3f(1, 2, 3).normalized());
    GrMatrix b{};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            b.m[r][c] = bone.matrix()(r, c);
    b.flags = GR_MATRIX_ROTATION;
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, &b);
    GrModelSetTransform(m, 0);
    GrModelSetView(m);

    std::vector<DdiRecordDraw> draws = Render({m});
    ASSERT_EQ(draws.size(), 1u);
    const DdiRecordDraw &d = draws[0];
    // A left-handed camera: rows x = up x z, y = z x x, z towards the target.
    const Vector3f zAxis = (target - eye).normalized(), xAxis = up.cross(zAxis).normalized(),
                   yAxis = zAxis.cross(xAxis);
    Matrix4f V = Matrix4f::Identity();
    V.block<1, 3>(0, 0) = xAxis.transpose();
    V.block<1, 3>(1, 0) = yAxis.transpose();
    V.block<1, 3>(2, 0) = zAxis.transpose();
    V.block<3, 1>(0, 3) = -V.block<3, 3>(0, 0) * eye;
    const Matrix4f loggedV = Eigen::Map<const Matrix4f>(d.view);
    EXPECT_TRUE(loggedV.isApprox(V, 1e-5f)) << loggedV << "\n" << V;
    const Matrix4f B = bone.matrix();
    ASSERT_EQ(d.bones.size(), 16u);
    EXPECT_TRUE(Eigen::Map<const Matrix4f>(d.bones.data()).isApprox(B, 1e-6f));
    const Matrix4f P = Eigen::Map<const Matrix4f>(d.projection);
    // The back end's form has w = the view depth.
    EXPECT_TRUE(P.row(3).isApprox(Eigen::RowVector4f(0, 0, 1, 0)));

    ASSERT_EQ(d.clip.size(), 32u);
    for (unsigned i = 0; i < 8; ++i) {
        Vector4f p((i & 1) ? 2 : -2, (i & 2) ? 2 : -2, (i & 4) ? 2 : -2, 1);
        Vector4f want = P * V * B * p;
        Vector4f got(d.clip[4 * i], d.clip[4 * i + 1], d.clip[4 * i + 2], d.clip[4 * i + 3]);
        EXPECT_TRUE(got.isApprox(want, 1e-4f)) << i << ": " << got.transpose() << " / " << want.transpose();
        EXPECT_NEAR(got.w(), (V * B * p).z(), 1e-4f);
    }
}

TEST_F(GrRenderTest, LightsThatDoNotFitStartANewBatch) {
    // A lit shader: its layer reads the diffuse colour.
    HGrMaterial lit = Material({0}, 2, {}, 0, {}, {0x2 | 0x20});
    const unsigned char white[3] = {255, 255, 255};
    std::vector<HGrLightZone> zones;
    std::vector<HGrLight> lights;
    auto zoneWith = [&](unsigned n) {
        HGrLightZone zone = zones.emplace_back(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
        for (unsigned i = 0; i < n; ++i) {
            HGrLight l = lights.emplace_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1));
            const Coord3f dir = {0, -1, (float)i};
            GrLightSetDirection(l, &dir, FALSE);
            GrLightEnable(l);
        }
        return zone;
    };
    std::vector<HGrModel> models;
    for (unsigned i = 0; i < 3; ++i) {
        HGrModel m = Model(Cube(), {lit}, {0, 0, 10.0f + 10 * i});
        ASSERT_TRUE(Sub(m, 0).shaderFlags & GR_SHADER_FLAG_DIFFUSE_ARG);
        HGrLightZone zone = zoneWith(16);
        GrModelsSetLightZone(1, &m, zone);
        models.push_back(m);
    }
    std::vector<DdiRecordDraw> draws = Render(models);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].batch, draws[1].batch);
    EXPECT_NE(draws[1].batch, draws[2].batch);
    EXPECT_EQ(__builtin_popcount(draws[0].lightMask), 16);
    EXPECT_EQ(draws[0].lightMask & draws[1].lightMask, 0u);
    EXPECT_EQ(draws[0].lightMask | draws[1].lightMask, 0xFFFFFFFFu);
    EXPECT_EQ(__builtin_popcount(draws[2].lightMask), 16);
    EXPECT_EQ(DdiRecordFind(DDI_CMD_SET_LIGHT).size(), 48u);
    for (const DdiRecordDraw &d : draws)
        EXPECT_EQ(d.unsetLights, 0u);
    // The lights of a batch go out ahead of it.
    EXPECT_LT(DdiRecordTypes().find("29"), DdiRecordTypes().find("21["));

    // One record with 33 lights stays in its batch with the 32 that got slots.
    HGrModel crowded = Model(Cube(), {lit});
    HGrLightZone many = zoneWith(33);
    GrModelsSetLightZone(1, &crowded, many);
    draws = Render({crowded});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].lightMask, 0xFFFFFFFFu);

    // An unlit shader gets no lights.
    HGrModel plain = Model(Cube(), {Material({0}, 2)});
    GrModelsSetLightZone(1, &plain, many);
    draws = Render({plain});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].lightMask, 0u);

    for (HGrModel m : m_models)
        GrModelsSetLightZone(1, &m, nullptr);
    for (HGrLight l : lights)
        HandleClose(l);
    for (HGrLightZone z : zones)
        HandleClose(z);
}

}  // namespace
