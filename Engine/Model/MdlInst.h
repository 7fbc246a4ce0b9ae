// The instance record behind HModel, for the model module and its tests.
#pragma once

#include <cmath>
#include <vector>

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlData.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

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
    std::vector<HGrLight> m_lights;  // one per light of the geometry
    struct Sound {
        HSound sound;
        Coord3f offset;  // in the model's frame
    };
    std::vector<Sound> m_ambientSounds;  // the skeleton's looping sounds
    std::vector<std::pair<u32, u32>> m_soundVars;  // sound-script variables, sorted by key
    float m_impostorDist2 = INFINITY;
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
// Builds the drawable parts from the shared data (the instance has none yet).
void IModelBuild(CModel *model);
