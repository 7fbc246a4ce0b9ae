// Materials: creation, interning, flags and sort orders, pass state through the callbacks, texture
// ids, programs and validation on the recording back end.
#include "Tests/Engine/Gr/GrMaterialFixture.h"

namespace {

// Stands in the array field of a pass's closing record, where the default records have -1.
constexpr i32 NO_ARRAY = 0x7FFFFFFF;

// A layer with operation 0 covers what lies under it, so creation drops the layers before the last
// such one: {0, 3, 0, 3} keeps textures 2 and 3. A stack without operation 0, like {5}, keeps
// everything.
TEST_F(GrMaterialTest, HiddenLayersAreDropped) {
    struct Case {
        std::vector<unsigned> ops;
        std::vector<unsigned> kept;  // indices of the textures left, in order
    } cases[] = {
        {{3, 0, 13}, {1, 2}},
        {{0, 3}, {0, 1}},
        {{0, 3, 0, 3}, {2, 3}},
        {{5}, {0}},
    };
    for (const Case &c : cases) {
        std::vector<HGrTexture> textures = Textures((unsigned)c.ops.size());
        HGrMaterial m = Layered(c.ops, {}, 0, 0, textures);
        std::vector<u32> want;
        for (unsigned i : c.kept)
            want.push_back(TextureId(textures[i]));
        EXPECT_EQ(TextureIds(m), want);
    }
}

// The internal call takes texture objects, not handles, and skips the dropping: {3, 0, 13} keeps
// all three, where the public call would leave two.
TEST_F(GrMaterialTest, InternalCreationKeepsEveryLayer) {
    std::vector<HGrTexture> textures = Textures(3);
    CIGrTexture *objects[3];
    std::vector<u32> want;
    for (unsigned i = 0; i < 3; ++i) {
        objects[i] = IGrTextureFromHandle(textures[i]);
        want.push_back(TextureId(textures[i]));
    }
    const unsigned ops[3] = {3, 0, 13};
    CGrMaterial *m = GrMaterialCreateInternal(3, objects, ops, nullptr, nullptr, nullptr, 0, 0);
    // The material has no handle yet; wrapping it in one lets Keep close it with the rest.
    HGrMaterial handle = Keep(GrMaterialMakeHandle(m));
    EXPECT_EQ(TextureIds(handle), want);
}

// Sharing works at three levels: the whole description gives the material, the textures give the
// texture set, and the operations give the shader whatever the textures or sort order.
TEST_F(GrMaterialTest, EqualDescriptionsShareObjects) {
    std::vector<HGrTexture> textures = Textures(2);
    HGrMaterial a = Layered({0, 3}, {}, 0, 2, textures);
    HGrMaterial b = Layered({0, 3}, {}, 0, 2, textures);
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    // Only the sort order differs: two materials, one shader and one texture set.
    HGrMaterial c = Layered({0, 3}, {}, 0, 13, textures);
    EXPECT_NE(GrMaterialFromHandle(a), GrMaterialFromHandle(c));
    EXPECT_EQ(GrDrawInfo(a).shaderId, GrDrawInfo(c).shaderId);
    EXPECT_EQ(GrDrawInfo(a).textureSetId, GrDrawInfo(c).textureSetId);
    // Other textures: another set, the same shader.
    HGrMaterial d = Layered({0, 3}, {}, 0, 2);
    EXPECT_NE(GrDrawInfo(a).textureSetId, GrDrawInfo(d).textureSetId);
    EXPECT_EQ(GrDrawInfo(a).shaderId, GrDrawInfo(d).shaderId);
    // Another operation: another shader.
    EXPECT_NE(GrDrawInfo(Layered({0, 13}, {}, 0, 2, textures)).shaderId, GrDrawInfo(a).shaderId);

    // The shader's id goes back with its last material.
    u32 shaderId = GrDrawInfo(d).shaderId;
    // These four share one shader, so all of them must close before its id is freed. Each leaves
    // m_materials first, or TearDown would close it a second time.
    for (HGrMaterial m : {a, b, c, d}) {
        std::erase(m_materials, m);
        HandleClose(m);
    }
    EXPECT_FALSE(GrIdIsValid(DDI_ID_SHADER, shaderId));
}

// Sort order 0 asks for the default: 2 for an opaque material, 11 for one that blends onto the
// frame buffer, and 12, 13 or 14 under certain material flags. An order that does not suit the
// material is replaced by the default and logged; 6 for a translucent and 13 for an opaque one are
// kept.
TEST_F(GrMaterialTest, SortOrderDefaultsAndCorrections) {
    struct Case {
        std::vector<unsigned> ops;
        u32 materialFlags;
        unsigned sortOrder, want;
        const char *message;
    } cases[] = {
        {{3}, 0, 0, 11, nullptr},  // translucent: blends onto the frame buffer
        {{3}, 0, 2, 11, "Sort order 2 not valid for translucent material"},
        {{3}, 0, 6, 6, nullptr},
        {{0}, 0, 0, 2, nullptr},
        {{0}, 0, 5, 2, "Sort order 5 not valid for opaque material"},
        {{0}, 0, 13, 13, nullptr},
        {{0}, 0x100000, 0, 12, nullptr},
        {{0}, 0x400000, 0, 14, nullptr},
        {{3}, 0x200000, 0, 13, nullptr},
    };
    for (const Case &c : cases) {
        CTestLog log;
        HGrMaterial m = Layered(c.ops, {}, c.materialFlags, c.sortOrder);
        EXPECT_EQ(GrDrawInfo(m).sortOrder, c.want) << c.sortOrder;
        std::vector<std::string> lines = log.Take();
        if (c.message) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// Each case names bits that must all be set and bits that must all be clear; bits in neither list
// go unchecked, and a failure prints the full word.
TEST_F(GrMaterialTest, FlagWordsOfLayeredMaterials) {
    struct Case {
        std::vector<unsigned> ops;
        std::vector<u32> flags;
        u32 materialFlags;
        u32 set, clear;
    } cases[] = {
        {{0}, {0}, 0, 0x4, 0x8 | 0x10 | 0x8000000 | 0x4000000},
        {{0}, {0}, GR_MATERIAL_DISABLE_CULLING | 0x1, 0x10 | 0x2, 0x4},
        {{0}, {0}, 0x200000 | 0x40 | 0x400, 0x8 | 0x100 | 0x1000000 | 0x800 | 0x20000000, 0x4},
        {{0}, {0x1 | 0x08}, 0, GR_SHADER_FLAG_CONSTANT_ARG, GR_SHADER_FLAG_DIFFUSE_ARG},
        {{0}, {0x2 | 0x20}, 0, GR_SHADER_FLAG_DIFFUSE_ARG, GR_SHADER_FLAG_CONSTANT_ARG},
        {{0}, {GR_TEXFLAG_DXTL}, 0, GR_SHADER_FLAG_DXTL, 0},
        {{3, 3}, {0, 0}, 0, GR_SHADER_FLAG_TRANSLUCENT | GR_SHADER_FLAG_FRAME_BLEND, GR_SHADER_FLAG_NON_COMMUTATIVE},
        {{3, 13}, {0, 0}, 0, GR_SHADER_FLAG_TRANSLUCENT | GR_SHADER_FLAG_NON_COMMUTATIVE, 0},
        // Every layer alpha-tested: not translucent.
        {{4}, {0x40000}, 0, GR_SHADER_FLAG_FRAME_BLEND, GR_SHADER_FLAG_TRANSLUCENT},
        {{0, 3}, {0, GR_TEXFLAG_NEW_PASS}, 0, GR_SHADER_FLAG_NEW_PASS, 0},
    };
    for (const Case &c : cases) {
        u32 flags = GrDrawInfo(Layered(c.ops, c.flags, c.materialFlags, 0)).shaderFlags;
        EXPECT_EQ(flags & c.set, c.set) << std::hex << flags;
        EXPECT_EQ(flags & c.clear, 0u) << std::hex << flags;
    }
    // Generated coordinates, and the ranges from the highest array and transform used.
    HGrTexture t[2] = {Texture(), Texture()};
    unsigned ops[2] = {0, 3};
    u32 flags[2] = {0, GR_TEXFLAG_TRANSFORM};
    // A negative array number asks for generated coordinates and stays out of the array range,
    // which is 2 + 1 = 3; the transform range is likewise the highest used index plus one.
    int arrays[2] = {-3, 2}, transforms[2] = {7, 4};
    HGrMaterial m = Keep(GrMaterialCreate(2, t, ops, flags, arrays, transforms, 0, 0));
    EXPECT_TRUE(GrDrawInfo(m).shaderFlags & GR_SHADER_FLAG_GENERATED);
    EXPECT_EQ(GrMaterialGetTexArrayRange(GrMaterialFromHandle(m)), 3u);
    EXPECT_EQ(GrMaterialGetTexTransformRange(GrMaterialFromHandle(m)), 5u);  // 7 had no transform flag
}

TEST_F(GrMaterialTest, LayeredPassRecordsAreCompleted) {
    HGrTexture t[2] = {Texture(), Texture()};
    unsigned ops[2] = {0, 3};
    u32 flags[2] = {0, GR_TEXFLAG_TRANSFORM};
    // Layer 0 names transform 5 without the transform flag, so its record gets -1; layer 1 has the
    // flag and keeps 2.
    int arrays[2] = {1, 0}, transforms[2] = {5, 2};
    HGrMaterial m = Keep(GrMaterialCreate(2, t, ops, flags, arrays, transforms, 0, 2));
    GrDrawInfo info(m);
    GrPassAnswer a = Pass(info.shaderId, 0, 7);
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.last);
    EXPECT_EQ(a.flags, info.shaderFlags);
    ASSERT_EQ(a.records.size(), 3u);
    // The fields are, in order, arguments, colour operation, alpha operation, texture flags,
    // texture, coordinate array, transform and the two programs. The last record closes the pass
    // and samples nothing.
    const GrStageDef want[3] = {
        {0x01, 0, 16, 0, 0, 1, -1, -1, -1},
        {0x01, 3, 16, (i32)GR_TEXFLAG_TRANSFORM, 1, 0, 2, -1, -1},
        {0, 0, 24, 0, -1, NO_ARRAY, -1, -1, -1},
    };
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(0, memcmp(&a.records[i], &want[i], sizeof(GrStageDef))) << "record " << i;

    // An argument-only stage: the extra operation of a loading layer with a diffuse argument.
    HGrMaterial d = Layered({0}, {0x2 | 0x20});
    // The flags 0x2 | 0x20 turn a plain load, operation 0, into operation 13 with two arguments in
    // one stage.
    GrPassAnswer b = Pass(GrDrawInfo(d).shaderId, 0, 7);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.records[0].args, 0x401);  // texture and diffuse colour
    EXPECT_EQ(b.records[0].colorOp, 13);
}

// A pass needs a record for each stage and one to close it, so capacity 1 cannot hold even one
// layer. The refusal still writes two default records.
TEST_F(GrMaterialTest, PassThatDoesNotFitGetsTheDefaultRecords) {
    HGrMaterial m = Layered({0, 3, 3});
    u32 shader = GrDrawInfo(m).shaderId;
    GrPassAnswer a = Pass(shader, 0, 1);
    EXPECT_FALSE(a.ok);
    ASSERT_EQ(a.records.size(), 2u);
    const GrStageDef defaults[2] = {{16, 0, 16, 0, -1, -1, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
    EXPECT_EQ(0, memcmp(a.records.data(), defaults, sizeof(defaults)));
    // A later pass replays the earlier ones from their counts.
    GrPassAnswer first = Pass(shader, 0, 3);
    ASSERT_TRUE(first.ok);
    // Capacity 3 holds two layers and the closing record, so the third layer moves to pass 1.
    EXPECT_FALSE(first.last);
    GrPassAnswer second = Pass(shader, 1, 3, {(unsigned)first.records.size()});
    ASSERT_TRUE(second.ok);
    EXPECT_TRUE(second.last);
    EXPECT_EQ(second.records[0].texture, 2);
    // The closing record carries the operation that blends the pass onto the frame buffer, here
    // the 3 of the last layer.
    EXPECT_EQ(second.records.back().colorOp, 3);
}

// Passes and stages are given outright: pass 0 has stages 0 and 1, pass 1 has stage 2. The null
// texture of stage 1 takes no place in the texture set, so stage 2 samples entry 1, not 2. Passes
// stored this way are not split as layers are: too small a capacity is refused.
TEST_F(GrMaterialTest, MultiPassNumbersTexturesPastANullOne) {
    HGrTexture a = Texture(), b = Texture();
    HGrTexture textures[3] = {a, nullptr, b};
    unsigned bufferOp[2] = {0, 21}, stages[2] = {2, 1};
    int args[3] = {0x1, 0x10, 0x1};
    unsigned color[3] = {0, 13, 3}, alpha[3] = {16, 16, 16};
    u32 flags[3] = {GR_TEXFLAG_NEW_PASS, 0, GR_TEXFLAG_TRANSFORM};
    int arrays[3] = {0, 0, -2}, transforms[3] = {4, 4, 1};
    HGrMaterial m = Keep(GrMaterialCreateMultiPass(2, bufferOp, stages, 3, args, textures, color, alpha, flags,
                                                   arrays, transforms, 0, 0));
    EXPECT_EQ(TextureIds(m), (std::vector<u32>{TextureId(a), TextureId(b)}));
    u32 shader = GrDrawInfo(m).shaderId;
    GrPassAnswer p0 = Pass(shader, 0, 7);
    ASSERT_TRUE(p0.ok);
    EXPECT_FALSE(p0.last);
    ASSERT_EQ(p0.records.size(), 3u);
    EXPECT_EQ(p0.records[0].texture, 0);
    EXPECT_EQ(p0.records[0].texTransform, -1);
    EXPECT_EQ(p0.records[1].texture, -1);
    // The new-pass bit of stage 0 is carried to the stage after it and to the terminator.
    EXPECT_EQ((u32)p0.records[1].texFlags & GR_TEXFLAG_NEW_PASS, GR_TEXFLAG_NEW_PASS);
    // The closing record of a stored pass has NO_ARRAY in its argument and transform fields too,
    // unlike that of a layered material.
    const GrStageDef end = {NO_ARRAY, 0, 24, (i32)GR_TEXFLAG_NEW_PASS, -1, NO_ARRAY, NO_ARRAY, -1, -1};
    EXPECT_EQ(0, memcmp(&p0.records[2], &end, sizeof(end)));
    GrPassAnswer p1 = Pass(shader, 1, 7, {3});
    ASSERT_TRUE(p1.ok);
    EXPECT_TRUE(p1.last);
    EXPECT_EQ(p1.records[0].texture, 1);
    EXPECT_EQ(p1.records[0].texTransform, 1);
    // The array number -2 turns this bit on; the caller's flags for stage 2 hold just the
    // transform flag.
    EXPECT_EQ((u32)p1.records[0].texFlags & GR_TEXFLAG_GENERATED, GR_TEXFLAG_GENERATED);
    EXPECT_EQ(p1.records[1].colorOp, 7);  // blend 21 is written as 7
    // Too small a capacity for the stored pass.
    EXPECT_FALSE(Pass(shader, 0, 2).ok);
    u32 f = GrDrawInfo(m).shaderFlags;
    EXPECT_TRUE(f & GR_SHADER_FLAG_GENERATED);
    EXPECT_TRUE(f & GR_SHADER_FLAG_DIFFUSE_ARG);
    EXPECT_FALSE(f & GR_SHADER_FLAG_FRAME_BLEND);  // the first pass blends with 0
}

// The material must not hold on to the ids it saw at creation. Preparing the original for change
// while a clone shares its data moves it to a new id, and the next pull has to report that one.
TEST_F(GrMaterialTest, TextureIdsFollowACopyOnWrite) {
    HGrTexture original = Texture(GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture clone = GrTextureClone(original);
    m_textures.push_back(clone);
    HGrTexture textures[1] = {original};
    unsigned op = 0;
    HGrMaterial m = Keep(GrMaterialCreate(1, textures, &op, nullptr, nullptr, nullptr, 0, 0));
    u32 before = TextureId(original);
    EXPECT_EQ(TextureIds(m), std::vector<u32>{before});
    IGrTexturePrepareModification(IGrTextureFromHandle(original));
    u32 after = TextureId(original);
    ASSERT_NE(after, before);
    EXPECT_EQ(TextureIds(m), std::vector<u32>{after});
}

// Programs are shared by kind and code; the name list is not part of the match, so the second
// creation gets the first one's object along with its two names. Kinds 0 and 1 stay apart even
// with equal code.
TEST_F(GrMaterialTest, ProgramsAndProgramMaterials) {
    const u8 code[4] = {1, 2, 3, 4};
    const char *names[2] = {"lightAmbient", "skyHazeScale"};
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, 4, code, 2, names);
    HGrMaterialProgram same = GrMaterialProgramCreate(0, 4, code, 0, nullptr);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(1, 4, code, 0, nullptr);
    EXPECT_EQ(HandleGetObject(pixel, GR_MATERIAL_PROGRAM_KEY), HandleGetObject(same, GR_MATERIAL_PROGRAM_KEY));
    EXPECT_NE(HandleGetObject(pixel, GR_MATERIAL_PROGRAM_KEY), HandleGetObject(vertex, GR_MATERIAL_PROGRAM_KEY));
    u32 pixelId = static_cast<CIGrIdObject *>(HandleGetObject(pixel, GR_MATERIAL_PROGRAM_KEY))->m_id;
    u32 vertexId = static_cast<CIGrIdObject *>(HandleGetObject(vertex, GR_MATERIAL_PROGRAM_KEY))->m_id;
    u32 size, count;
    const void *got;
    const char *const *gotNames;
    GrMaterialProgramDdiGetInfoA(pixelId, &size, &got, &count, &gotNames);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(0, memcmp(got, code, 4));
    ASSERT_EQ(count, 2u);  // the first program's list is kept
    EXPECT_STREQ(gotNames[1], "skyHazeScale");
    GrMaterialProgramDdiGetInfoB(vertexId, &size, &got, &count, &gotNames);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(gotNames, nullptr);

    HGrTexture textures[2] = {Texture(), Texture()};
    // Both passes use the pixel program, but only pass 0 has a vertex program; the null becomes -1
    // in the record of pass 1.
    HGrMaterialProgram pixels[2] = {pixel, pixel}, vertices[2] = {vertex, nullptr};
    unsigned textureCount[2] = {1, 1}, blend[2] = {3, 13};
    HGrMaterial m = Keep(GrMaterialCreateProgram(2, pixels, vertices, textureCount, textures, nullptr, nullptr,
                                                 nullptr, blend, 0, 0));
    GrDrawInfo info(m);
    EXPECT_EQ(info.shaderFlags & 0x30000000u, 0x30000000u);
    EXPECT_TRUE(info.shaderFlags & GR_SHADER_FLAG_TRANSLUCENT);
    EXPECT_FALSE(info.shaderFlags & GR_SHADER_FLAG_NON_COMMUTATIVE);  // 3 and 13 only
    GrPassAnswer p0 = Pass(info.shaderId, 0, 7), p1 = Pass(info.shaderId, 1, 7, {2});
    ASSERT_TRUE(p0.ok && p1.ok);
    // The stage of pass 1 samples texture 1, as texture numbers run on across the passes.
    const GrStageDef stage = {3, 0, 16, 0, 1, 0, -1, -1, -1};
    EXPECT_EQ(0, memcmp(&p1.records[0], &stage, sizeof(stage)));
    // The program ids sit in the record after the texture stage, not in the stage itself.
    EXPECT_EQ(p0.records[1].pixelProgram, (i32)pixelId);
    EXPECT_EQ(p0.records[1].vertexProgram, (i32)vertexId);
    EXPECT_EQ(p1.records[1].vertexProgram, -1);
    EXPECT_TRUE(p1.last);
    // These handles are in none of the fixture's lists, so TearDown would leave them open.
    for (HGrMaterialProgram p : {pixel, same, vertex})
        HandleClose(p);
}

TEST_F(GrMaterialTest, ValidationPullsThePassesOnce) {
    HGrMaterial m = Layered({0, 3, 3});
    u32 shader = GrDrawInfo(m).shaderId;
    ASSERT_TRUE(GrDeviceValidateMaterial(m_device, m));
    u32 device = DeviceIndex();
    EXPECT_TRUE(DdiRecordIsMarked(device, DDI_ID_SHADER, shader));
    const DdiRecordShader *pulled = DdiRecordGetShader(device, shader);
    ASSERT_TRUE(pulled);
    EXPECT_TRUE(pulled->valid);
    ASSERT_EQ(pulled->passes.size(), 1u);
    EXPECT_EQ(pulled->passes[0].size(), 4u);
    EXPECT_EQ(pulled->refusals, 0u);
    // The textures were preloaded before the validation.
    for (u32 id : TextureIds(m))
        EXPECT_TRUE(DdiRecordGetTexture(device, id)) << id;
    EXPECT_EQ(DdiRecordFind(DDI_CMD_VALIDATE_MATERIAL).size(), 1u);
    EXPECT_TRUE(GrDeviceValidateMaterial(m_device, m));

    // A back end that cannot draw the material answers so.
    DdiRecordInjectStatus(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_UNSUPPORTED, 1);
    EXPECT_FALSE(GrDeviceValidateMaterial(nullptr, m));

    // A stored pass of eight records fits no capacity: refused at 7 down to 2, then unusable.
    std::vector<HGrTexture> textures = Textures(7);
    // Seven stages plus the closing record; a stored pass cannot be spread over more passes as
    // layers can, so no smaller capacity helps.
    unsigned bufferOp = 0, stages = 7;
    unsigned ops[7] = {0, 3, 3, 3, 3, 3, 3}, alpha[7] = {16, 16, 16, 16, 16, 16, 16};
    int args[7] = {1, 1, 1, 1, 1, 1, 1};
    HGrMaterial big = Keep(GrMaterialCreateMultiPass(1, &bufferOp, &stages, 7, args, textures.data(), ops,
                                                     alpha, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_FALSE(GrDeviceValidateMaterial(m_device, big));
    const DdiRecordShader *refused = DdiRecordGetShader(device, GrDrawInfo(big).shaderId);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->valid);
    EXPECT_EQ(refused->refusals, 6u);
}

TEST_F(GrMaterialTest, IsLoadedWaitsForTexturesOnlyWhenAsked) {
    HGrMaterial plain = Layered({0});
    EXPECT_TRUE(GrMaterialIsLoaded(plain));
    HGrMaterial waiting = Layered({0}, {}, GR_MATERIAL_WAIT_LOADED);
    EXPECT_TRUE(GrMaterialIsLoaded(waiting));  // empty textures are ready at once
}

using GrMaterialDeathTest = GrMaterialTest;

TEST_F(GrMaterialDeathTest, EngineContractsAssert) {
    // The threadsafe style starts the test program anew for each death check and runs this test up
    // to it, so the child does not depend on threads that a plain fork would lose. Code before a
    // check therefore runs again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<HGrTexture> t = Textures(33);
    unsigned op = 0;
    struct Case {
        u32 flags;
        const char *text;
    } cases[] = {
        {GR_TEXFLAG_TEXTURE_IDENTITY | 0x20, "GR_TEXFLAG_TEXTURE_IDENTITY"},
        {0x1 | 0x08 | 0x20, "GR_TEXFLAG_ARG_COLOR_MASK"},
        {0x1, "GR_TEXFLAG_OP_ARG_MASK"},
        {GR_TEXFLAG_DXTL | 0x1 | 0x08, "GR_TEXFLAG_DXTL"},
    };
    // Each flag word breaks one rule, and the expected text is a constant named in the failing
    // assert: an identity texture with a colour argument, two colour arguments, an operation bit
    // without an argument, and DXTL with an argument.
    for (const Case &c : cases)
        EXPECT_DEATH(GrMaterialCreate(1, t.data(), &op, &c.flags, nullptr, nullptr, 0, 0), c.text);
    std::vector<unsigned> ops(33, 3);
    EXPECT_DEATH(GrMaterialCreate(33, t.data(), ops.data(), nullptr, nullptr, nullptr, 0, 0),
                 "GR_PLAN_MAX_LAYERS");
    // The bound is exclusive, so GR_SORTS itself is the first order refused.
    EXPECT_DEATH(GrMaterialCreate(1, t.data(), &op, nullptr, nullptr, nullptr, 0, GR_SORTS), "sortOrder < GR_SORTS");
    unsigned effect = 16;
    EXPECT_DEATH(GrMaterialCreate(1, t.data(), &effect, nullptr, nullptr, nullptr, 0, 0),
                 "GR_TEXOP_FIRST_EFFECT");
    HGrTexture none = nullptr;
    // A null texture is refused here, though GrMaterialCreateMultiPass takes one. The brackets are
    // escaped because the text is a regular expression.
    EXPECT_DEATH(GrMaterialCreate(1, &none, &op, nullptr, nullptr, nullptr, 0, 0), "texturePtr\\[layer\\]");
    // An engine stack whose second layer adds with its own added argument plans in one pass.
    u32 split[2] = {0, 0x1 | 0x08};
    unsigned adds[2] = {0, 3};
    HGrMaterial m = Keep(GrMaterialCreate(2, t.data(), adds, split, nullptr, nullptr, 0, 0));
    GrPassAnswer planned = Pass(GrDrawInfo(m).shaderId, 0, 7);
    EXPECT_TRUE(planned.ok);
    EXPECT_TRUE(planned.last);
    // The clear opens a sub-frame, and validation is forbidden inside one. The assert ends just
    // the child process, so the parent still has the sub-frame open and must end it before
    // TearDown.
    GrDeviceClear(m_device, 1, nullptr);
    EXPECT_DEATH(GrDeviceValidateMaterial(m_device, m), "InSubFrame");
    GrDeviceEndSubFrame(m_device);
}

}  // namespace
