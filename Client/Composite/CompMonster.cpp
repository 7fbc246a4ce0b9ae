// Monster models: the class's model file with its skin, hue-shifted per class and shared through
// the monster cache.
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CompInt.h"
#include "Client/Composite/CompositeChar.h"
#include "Client/Mission/MissionCli.h"

namespace {

// The hue-shifted skin of each monster class, one reference each.
std::unordered_map<u32, HGrTexture> s_monsterCache;

// Class data flag bits.
constexpr u32 CLASS_FLAG_COMPOSITE = 0x4;
constexpr u32 CLASS_FLAG_OUTPOST_SOUNDS = 0x8000;
// The class word holding the flags.
constexpr unsigned CLASS_WORD_FLAGS = 4;
constexpr u32 SOUND_VARIABLE_OUTPOST = 0xD0997AE3;
constexpr u32 MONSTER_TEXTURE_FLAGS = 64;

// Looks the flags up by agent, not by class id. No class data reads as no flags, which leads to a
// plain model.
u32 ClassFlags(u32 agentId) {
    const u32 *words = CompCharAgentGetClassData(agentId);
    return words ? words[CLASS_WORD_FLAGS] : 0;
}

HModel PlainModel(u32 file, const Coord3f *position, u32 flags, const HGrTexture blits[MODEL_NUM_TEX_BLITIDS]) {
    char16_t path[3];
    FileMakeArchivePath(file, path);
    return ModelCreate(path, position, flags, blits);
}

}  // namespace

// The index is the enumeration's cursor and must start at 0. A ninth id is logged and dropped, so
// parts never overflows and the first eight are kept.
unsigned CompReadAgentParts(u32 agentId, u32 parts[COMP_AGENT_PARTS]) {
    unsigned count = 0, index = 0;
    u32 part = 0;
    while (CompCharEnumCompositeData(agentId, &index, &part)) {
        if (count == COMP_AGENT_PARTS) {
            LogMsg(LOG_TYPE_PERF,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model "
                   "geometry was truncated.",
                   COMP_AGENT_PARTS - 1);
            break;
        }
        parts[count++] = part;
    }
    return count;
}

// Takes the skin from the cache or its file, makes the model with it, and, for the first
// hue-shifted model of a class, recolours that skin and caches it. Later models of the class start
// from the cached skin and are not shifted again.
HModel CompositeCacheCreateMonsterModel(u32 agentId, unsigned classId, const Coord3f *position) {
    const u32 w = CompCharAgentGetModelValue(agentId);
    // The low three bytes are the colour shift; the top byte is the scale and does not count here.
    const bool hueShift = (w & 0xFFFFFF) != 0;
    const u32 *classData = CompCharClassGetData(classId);
    if (!classData || !classData[0] || classData[0] > FILE_MAX_PATH_ID) {
        LogMsg(LOG_TYPE_ERROR, "Composite: monster class %u has no model file", classId);
        return nullptr;
    }
    const u32 modelFile = classData[0], skinFile = classData[1];

    HGrTexture skin = nullptr;
    auto cached = s_monsterCache.find(classId);
    if (cached != s_monsterCache.end()) {
        // A duplicate, so that the close at the end is right for a cached skin and a freshly
        // loaded one alike.
        skin = HandleDuplicate(cached->second);
    } else if (skinFile && skinFile <= FILE_MAX_PATH_ID) {
        char16_t path[3];
        FileMakeArchivePath(skinFile, path);
        skin = GrTextureCreateFromFile(path, MONSTER_TEXTURE_FLAGS);
    }
    // The skin goes into texture slot 0; the remaining slots are null.
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {skin};

    const u32 classFlags = ClassFlags(agentId);
    const u32 flags = (classFlags & CLASS_FLAG_OUTPOST_SOUNDS) && MissionCliGetMap() == 0 ? 4 : 0;
    HModel model = nullptr;
    if (classFlags & CLASS_FLAG_COMPOSITE) {
        u32 parts[COMP_AGENT_PARTS];
        if (unsigned count = CompReadAgentParts(agentId, parts)) {
            char16_t path[3];
            FileMakeArchivePath(modelFile, path);
            model = ModelCreateSkeletal(path, position, flags, blits);
            ModelSetGeometryByIds(model, count, parts, nullptr);
            // Parts that fail to load fall back to the plain model below, as does a class that
            // lists no parts.
            if (!ModelIsLoaded(model)) {
                HandleClose(model);
                model = nullptr;
            }
        }
    }
    if (!model)
        model = PlainModel(modelFile, position, flags, blits);
    if (classFlags & CLASS_FLAG_OUTPOST_SOUNDS)
        ModelSetSoundVariable(model, SOUND_VARIABLE_OUTPOST, 1);
    ModelSetRenderLayer(model, 1);

    // The texture is read back from the model and changed in place, so this first model shows the
    // shift too. The cache keeps the handle, which is why it is not closed here.
    if (cached == s_monsterCache.end() && hueShift) {
        HGrTexture blit = nullptr;
        ModelGetTexture(model, 0, &blit, nullptr);
        if (blit) {
            // Each byte is signed. For w = 0x640AF610, 0x10 gives a hue of 16 * 0.0628 = 1.0048,
            // 0xF6 is -10 and gives 0.9, and 0x0A gives 1.1; 0x64 is the 100 % scale.
            GrTextureAdjustColor(blit, 0.0f, 1.0f, (float)(i8)(w & 0xFF) * 0.0628f,
                                 1.0f + (float)(i8)((w >> 8) & 0xFF) * 0.01f,
                                 1.0f + (float)(i8)((w >> 16) & 0xFF) * 0.01f);
            s_monsterCache[classId] = blit;
        } else {
            LogMsg(LOG_TYPE_ERROR,
                   "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   classId, modelFile);
        }
    }
    if (skin)
        HandleClose(skin);
    return model;
}

// The top byte is a percentage: 150 gives 1.5, while 3 is raised to 6 and gives 0.06.
float CompMonsterScale(u32 agentId, unsigned classId) {
    const u32 percent = CompCharAgentGetModelValue(agentId) >> 24;
    if (percent == 0) {
        LogMsg(LOG_TYPE_PERF, "Composite: monster class %u has scale 0; drawn at 100%%", classId);
        return 1.0f;
    }
    if (percent < COMP_MONSTER_MIN_SCALE) {
        LogMsg(LOG_TYPE_PERF, "Composite: monster class %u has scale %u%%; drawn at %u%%", classId, percent,
               COMP_MONSTER_MIN_SCALE);
        return (float)COMP_MONSTER_MIN_SCALE * 0.01f;
    }
    return (float)percent * 0.01f;
}

// The map holds plain handles, so each must be closed before the entries are cleared.
void CompMonsterCacheEmpty() {
    for (auto &entry : s_monsterCache)
        HandleClose(entry.second);
    s_monsterCache.clear();
}

unsigned CompMonsterCacheCount() {
    return (unsigned)s_monsterCache.size();
}
