// Combat music: once a second the enemy presence near the camera is measured against the party's
// strength; with the alert count and the time since damage was last shown it decides when the
// sound scripts switch to the combat mode and back.
#include "Base/Rtl/Array.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr u32 MUSIC_MODE_NONE = 0;
constexpr u32 MUSIC_MODE_COMBAT = 2;
constexpr u32 MUSIC_IDS = 23;
constexpr u32 PARTY_KIND_MASK = 0x1F981;
constexpr u32 ENEMY_KIND_MASK = 0x1F808;
constexpr u32 VIEW_FLAG_STRONG = 0x800;  // counts four times its level
constexpr float MEASURE_SECONDS = 1.0f;
constexpr float COUNT_DISTANCE = 2400.0f;
constexpr float FULL_DISTANCE = 1200.0f;
constexpr float QUIET_SECONDS = 30.0f;
constexpr float LOW_SECONDS = 5.0f;

// Keys of the sound scripts' variables and of their callback.
constexpr u32 VAR_COMBAT = 0x8F249BB0;
constexpr u32 VAR_STRONG_SEEN = 0xCCBDD8BD;
constexpr u32 VAR_INTENSE = 0x44F40CE5;
constexpr u32 CALLBACK_KEY = 0x4F262824;

struct State {
    float measureTimer = 0;
    float intensity = 0;
    BOOL combat = FALSE;
    float since = QUIET_SECONDS;
};
State s_music;
TArray<u32> s_scratch;

// Returns whether a view with the strong flag was counted.
BOOL Measure() {
    u32 partyLevels = 0;
    s_scratch.SetCountFewer(0);
    ManagerEnumAgents(PARTY_KIND_MASK, &s_scratch);
    for (u32 agentId : s_scratch) {
        // Views of the character kind that are not character views (the tools' test views) have
        // no level to add.
        AvChar *charAgent = AvCharFind(agentId);
        if (charAgent && (charAgent->ViewFlags() & AV_CHAR_PARTY))
            partyLevels += AvCharDataGetLevel(agentId);
    }
    if (partyLevels <= 1)
        partyLevels = 1;

    BOOL strongSeen = FALSE;
    u32 sum = 0;
    s_scratch.SetCountFewer(0);
    ManagerEnumAgents(ENEMY_KIND_MASK, &s_scratch);
    for (u32 agentId : s_scratch) {
        AvChar *view = AvCharFind(agentId);
        if (!view)
            continue;
        const float d = AvDistanceFromEye(&view->m_position);
        if (!(d < COUNT_DISTANCE))
            continue;
        u32 w = AvCharDataGetLevel(agentId);
        if (view->ViewFlags() & VIEW_FLAG_STRONG) {
            w *= 4;
            strongSeen = TRUE;
        }
        if (d > FULL_DISTANCE)
            w /= 3;
        sum += w;
    }
    s_scratch.SetCountFewer(0);
    s_music.intensity = (float)sum / (float)partyLevels;
    return strongSeen;
}

void ScriptCallback(void *) {
    if (s_music.combat && SndGetMusicMode() == MUSIC_MODE_COMBAT && s_music.intensity <= 0.2f) {
        s_music.combat = FALSE;
        SndSetMusicMode(MUSIC_MODE_NONE, 0);
    }
}

}  // namespace

void AvMusicInitialize() {
    s_music = {};
    s_scratch.SetAlloc(64, 0);
    SndRegisterCallback(ScriptCallback, CALLBACK_KEY, nullptr);
}

void AvMusicShutdown() {
    SndUnregisterCallback(CALLBACK_KEY);
    s_scratch.Free();
}

// The character views' call keeps its call line for their tests.
void AvMusicNoteCombat() {
    AvRecordCall("AvMusicNoteCombat");
    s_music.since = 0;
}

float AvMusicGetIntensity() {
    return s_music.intensity;
}

void AvMusicSetById(u32 musicId) {
    if (musicId >= MUSIC_IDS)
        return;
    const MusicModeConst *entry = ConstMusicGetMode(musicId);
    SndSetMusicMode(entry->mode, entry->parameter);
}

void AvMusicUpdate(float elapsed) {
    s_music.measureTimer += elapsed;
    BOOL strongSeen = FALSE;
    if (AvMapGetKind() == MISSION_MAP_OUTPOST) {
        s_music.intensity = 0;
    } else if (s_music.measureTimer >= MEASURE_SECONDS) {
        s_music.measureTimer = 0;
        strongSeen = Measure();
    }
    s_music.since += elapsed;

    const BOOL alert = ManagerHasRefAlert();
    if (s_music.combat) {
        if ((!alert && s_music.since >= QUIET_SECONDS) || (s_music.intensity <= 0.1f && s_music.since >= LOW_SECONDS))
            s_music.combat = FALSE;
    } else if (alert && s_music.since < QUIET_SECONDS && s_music.intensity >= 0.5f) {
        s_music.combat = TRUE;
    }

    const u32 mode = SndGetMusicMode();
    if (s_music.combat && mode == MUSIC_MODE_NONE) {
        SndSetVariable(VAR_STRONG_SEEN, 0);
        SndSetVariable(VAR_INTENSE, 0);
        SndSetMusicMode(MUSIC_MODE_COMBAT, 0);
    } else if (!s_music.combat && mode == MUSIC_MODE_COMBAT) {
        SndSetVariable(VAR_STRONG_SEEN, strongSeen ? 1 : 0);
        SndSetVariable(VAR_INTENSE, s_music.intensity >= 1.5f ? 1 : 0);
        SndSetMusicMode(MUSIC_MODE_NONE, 0);
    }
    SndSetVariable(VAR_COMBAT, s_music.combat ? 1 : 0);
}
