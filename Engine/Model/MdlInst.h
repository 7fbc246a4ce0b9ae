// The instance record behind HModel, for the model module and its tests.
#pragma once

#include <cmath>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/MdlData.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

// A playing sequence: play flags, the time within the skeleton's timeline and the sequence index
// (into m_skel's sequences; ModelSetGeometry refills the skeleton with the same ones).
struct ModelSeqState {
    u32 flags;
    i32 time;
    u32 seq;
};
// A deformer: a sequence that overrides one bone with a weight.
struct ModelDeformerTrack {
    ModelSeqState state;
    u32 bone;
    float weight;
};

// The pose of one action point of the skeleton.
struct ModelActionPointPose {
    Coord3f position;
    Coord3f direction;
    u32 active;
    u32 key;
    std::vector<class CModel *> *links;
};

class CModel : public CRefObj {
public:
    ~CModel() override;

    CModelGeom *m_geom = nullptr;
    CModelSkel *m_skel = nullptr;
    Coord3f m_position{};
    Coord3f m_forward{0, 1, 0};
    Coord3f m_up{0, 0, -1};
    float m_scale = 1.0f;
    HGrModel m_grModel = nullptr;
    HGrModel m_grEffectModel = nullptr;
    i64 m_fadeStart = 0;  // model clock at which the fade-in started; 0 none
    // Sequences: the primary, the secondary being mixed in and the blend between them.
    ModelSeqState m_seq{};
    ModelSeqState m_blendSeq{};
    i32 m_blendElapsed = 0, m_blendTime = 0, m_rampInTime = 0, m_rampOutTime = 0;
    float m_blendRatio = 0;
    std::vector<ModelDeformerTrack> m_deformers;  // sorted by bone
    i32 m_cloudTime = 0;  // ticks since the clouds were last stepped
    // How many model events lie between this instance and one its owner created.
    u32 m_eventDepth = 0;
    // Linked to its parent for good by the parent's skeleton (made once, kept across rebuilds).
    BOOL m_permanentAttachment = FALSE;
    u32 m_linkCount = 0;  // instances linked to this one
    std::vector<HGrLight> m_lights;  // one per light of the geometry
    struct Cloud {
        u32 active;
        HGrCloud cloud;
    };
    std::vector<Cloud> m_iClouds;       // one per particle cloud record of the geometry
    std::vector<HGrCloth> m_iCloths;          // one per cloth record
    std::vector<HGrLightning> m_iLightnings;  // one per lightning system
    std::vector<HGrStreak> m_iStreaks;  // one per streak system
    std::vector<u32> m_streakStates;    // seven words per streak emitter
    struct Sound {
        HSound sound;
        Coord3f offset;  // in the model's frame
    };
    std::vector<Sound> m_sounds;         // started by sequence sound events
    std::vector<Sound> m_ambientSounds;  // the skeleton's looping sounds
    std::vector<std::pair<u32, u32>> m_soundVars;  // sound-script variables, sorted by key
    float m_impostorDist2 = INFINITY;
    u32 m_impostor = 0;  // impostor id, 0 none
    u32 m_effectKind = 0;  // diagnostic effect model kind, 0 none
    std::vector<ModelActionPointPose> m_actionPoints;
    HGrTexture m_blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    u32 m_visBits = 0xFFFFFFFF;
    u32 m_opacity = 255;
    u32 m_drawOpacity = 255;
    u32 m_flags = 0;
    u32 m_flags2 = 0;
    float m_mtlParams[4][4] = {{}, {}, {}, {0.4f, 0.4f, 0.5f, 1.0f}};
    struct MdlMtlSet *m_iOpaqueMtls = nullptr;
    struct MdlMtlSet *m_translucentMtls = nullptr;
    u8 m_effectIds[4] = {};  // descending, 0 = empty
    u32 m_debugMtlMode = 0;
};

CModel *IModelFromHandle(HModel model);
// The instance's placement as three rows (scale applied).
void IModelGetTransform(const CModel *model, float rows[3][4]);
// A point of the model's frame in the world.
Coord3f IModelPlacePoint(const CModel *model, const Coord3f &local);
// Pushes the world transform and makes it the instance's placement; pop it with
// GrTransformPop(GR_TRANSFORM_WORLD, 1).
void IModelPushTransform(const CModel *model);
// Sets the opacity actually drawn, switching material sets when it leaves or reaches 255.
void IModelSetDrawOpacity(CModel *model, u32 opacity);
// Sets the opacity of a loaded instance and of what links to it following its opacity.
void IModelSetOpacity(CModel *model, u32 opacity);
// The texture transforms the geometry reserves behind the skeleton's animated ones, and the
// identity slots of a geometry with parts on no bone.
void IModelSetReservedTransforms(CModel *model);
// Makes the particle clouds, lightnings and streaks and appends them to the submodels with their materials
// (mtls: the geometry's); FALSE, logged and with nothing made, when the records are unusable.
bool IModelBuildEffects(CModel *model, const std::vector<HGrMaterial> &mtls,
                        std::vector<HGrGeoset> *geometry, std::vector<HGrMaterial> *materials);
void IModelCloseEffects(CModel *model);
// The cloths of the build, appended after the clouds; NULL or what was wrong with the records.
const char *IModelBuildCloths(CModel *model, const std::vector<HGrMaterial> &mtls,
                              std::vector<HGrGeoset> *geometry, std::vector<HGrMaterial> *materials);
void IModelCloseCloths(CModel *model);
// The colour hash of a material (its value word), and the skeleton's colour track of that hash
// {u32 hash, u32 n, n times, n colours}, or NULL.
u32 IModelMaterialColorHash(const CModelGeom *g, u32 mtl);
const std::vector<u8> *IModelMaterialColorTrack(const CModelSkel *skel, const CModelGeom *g, u32 mtl);
// A cloud whose material's flag bit 0 asks for it takes its track as a colour ramp at build and
// is left alone by the per-frame colours.
bool IModelCloudHasRamp(const CModel *model, u32 cloud);
// The material index of a built cloth.
u32 IModelClothMaterial(const CModel *model, u32 cloth);
// Steps the cloths by dt ticks; without update flag 2 they follow the detail level first.
void IModelUpdateCloths(CModel *model, i32 dt, u32 updateFlags, const Coord3f &wind);
// The longest time a particle of the instance or of what links to it still lives; stop ends their
// emission first.
float IModelParticleLifetime(CModel *model, BOOL stop);
// Gives the kind-2 emitters of link the parent's geosets to emit from, or takes them away.
void IModelSetEmitterSources(CModel *parent, CModel *link, BOOL set);
// ModelLink on the records.
void IModelLink(CModel *parent, u32 key, CModel *link, u32 linkFlags);
// Creates and links the model a skeleton attaches for good (a model event at the end of time).
void IModelAttachPermanent(CModel *model);
// Unlinks link from the pose's list; FALSE when it is not there.
BOOL IModelUnlinkAt(CModel *parent, ModelActionPointPose *pose, CModel *link);
// Unlinks what links at every action point (dropping the references) and frees the lists.
void IModelUnlinkAll(CModel *model);
// After a rebuild: each new action point takes the old record of its key with the instances linked
// there; what linked at keys that are gone is unlinked. old is emptied.
void IModelCarryLinks(CModel *model, std::vector<ModelActionPointPose> *old);
// The model clock in ticks.
i64 IModelClock();
// Builds the drawable parts from the shared data (the instance has none yet).
void IModelBuild(CModel *model);
// An instance of shared data already loaded (built at once).
HModel IModelCreateFromData(CModelGeom *geom, CModelSkel *skel, const Coord3f *position, u32 flags);
