// Stand-ins for what the agent views do not build yet: the character views' calls are recorded and
// logged and answer as if no agent had a character view; the components the manager steps through
// do nothing.
#include <algorithm>
#include <cstdio>
#include <deque>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"

namespace {
std::deque<std::string> s_log;
std::vector<std::pair<void (*)(void *), void *>> s_after;
u32 s_manualTarget;
BOOL s_valid;

// Arguments the log shows in another form than a plain number.
struct Hex {
    u32 value;
};
template <class T>
struct List {
    const T *values;
    u32 count;
};

void Put(std::string &line, unsigned value) {
    line += std::to_string(value);
}
void Put(std::string &line, int value) {
    line += std::to_string(value);
}
void Put(std::string &line, float value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    line += text;
}
void Put(std::string &line, Hex value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value.value);
    line += text;
}
void Put(std::string &line, HSound sound) {
    char text[32];
    snprintf(text, sizeof(text), "%p", (void *)sound);
    line += text;
}
void Put(std::string &line, const char16_t *text) {
    if (!text) {
        line += "null";
        return;
    }
    std::string utf8(StrUtf8Bytes(text, StrLen(text)), '\0');
    utf8.resize(StrToUtf8(utf8.data(), text, (unsigned)utf8.size()));
    line += '"' + utf8 + '"';
}
template <class T>
void Put(std::string &line, List<T> list) {
    if (!list.values) {
        line += "null";
        return;
    }
    line += '[';
    for (u32 i = 0; i < list.count; ++i) {
        if (i)
            line += ", ";
        Put(line, list.values[i]);
    }
    line += ']';
}
void Put(std::string &line, const AgentPoint *point) {
    if (!point) {
        line += "null";
        return;
    }
    line += '(';
    Put(line, point->x);
    line += ", ";
    Put(line, point->y);
    line += ", ";
    Put(line, (unsigned)point->plane);
    line += ')';
}

// Records one call as "name(arg, ...)" and logs it. The log is taken only by tests; the newest
// lines are kept so that a running client does not grow it without end.
template <class... Args>
void Record(const char *name, Args... args) {
    std::string line = name;
    line += '(';
    [[maybe_unused]] const char *separator = "";
    ((line += separator, Put(line, args), separator = ", "), ...);
    line += ')';
    LogMsg(LOG_TYPE_DEBUG, "AvNotYet: %s", line.c_str());
    if (s_log.size() >= AV_NOT_YET_LOG_MAX)
        s_log.pop_front();
    s_log.push_back(std::move(line));
}
}  // namespace

// ---- character views ----------------------------------------------------------------------------
void AvCreateChar(u32 agentId, u32 classId) { Record(__func__, agentId, Hex{classId}); }
void AvCreateCharEx(u32 agentId, u32 classId, u32 playerId) { Record(__func__, agentId, Hex{classId}, playerId); }

// ---- target ------------------------------------------------------------------------------------
void AvSelectAgent(u32 agentId) { Record(__func__, agentId); }
u32 AvGetManualTarget() {
    Record(__func__);
    return s_manualTarget;
}

// ---- character actions --------------------------------------------------------------------------
void AvCharAttack(u32 agentId, u32 sourceAgent, u32 value) { Record(__func__, agentId, sourceAgent, value); }
void AvCharAttackImpact(u32 agentId) { Record(__func__, agentId); }
void AvCharAttackFinish(u32 agentId) { Record(__func__, agentId); }
void AvCharAttackStop(u32 agentId) { Record(__func__, agentId); }
void AvCharSetPendingFlag(u32 agentId) { Record(__func__, agentId); }
void AvCharSkillCast(u32 agentId, u32 sourceAgent, u32 skillId) { Record(__func__, agentId, sourceAgent, skillId); }
void AvCharSkillCastInterrupt(u32 agentId) { Record(__func__, agentId); }
void AvCharSkillImpact(u32 agentId) { Record(__func__, agentId); }
void AvCharSkillFinish(u32 agentId) { Record(__func__, agentId); }
void AvCharSkillRelease(u32 agentId) { Record(__func__, agentId); }
void AvCharSkillActivate(u32 agentId, u32 sourceAgent, u32 skillId) { Record(__func__, agentId, sourceAgent, skillId); }
void AvCharSkillActivateInterrupt(u32 agentId) { Record(__func__, agentId); }
void AvCharSetSkillActivationTime(u32 agentId, float seconds) { Record(__func__, agentId, seconds); }
void AvCharEmote(u32 agentId, u32 sequenceHash, u32 variant, u32 flags) {
    Record(__func__, agentId, Hex{sequenceHash}, variant, Hex{flags});
}
void AvCharEmoteProfession(u32 agentId, u32 value, u32 effectIndex) { Record(__func__, agentId, value, effectIndex); }
void AvCharPlaySequenceEffect(u32 agentId, u32 sequenceHash, u32 level) {
    Record(__func__, agentId, Hex{sequenceHash}, level);
}
void AvCharPlaySequenceEffectIndexed(u32 agentId, u32 sequenceHash, u32 index) {
    Record(__func__, agentId, Hex{sequenceHash}, index);
}
void AvCharEquip(u32 agentId, u32 hand, u32 item) { Record(__func__, agentId, hand, item); }
void AvUnequipChar(u32 agentId, u32 hand) { Record(__func__, agentId, hand); }
void AvCharShowWeapons(u32 agentId, BOOL hide) { Record(__func__, agentId, hide); }
void AvCharQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                           u32 projectileId) {
    Record(__func__, agentId, target, flightTime, effectId, projectileId);
}
void AvCharWaitProjectile(u32 agentId, u32 projectileId, u32 value) { Record(__func__, agentId, projectileId, value); }
void AvCharInteract(u32 agentId, u32 value) { Record(__func__, agentId, value); }
void AvCharRefreshComposite(u32 agentId) { Record(__func__, agentId); }
void AvRunAfterActions(void (*proc)(void *), void *param) {
    Record(__func__);
    s_after.emplace_back(proc, param);
}

// ---- character effects --------------------------------------------------------------------------
void AvCharSetAura(u32 agentId, u32 aura, BOOL on) { Record(__func__, agentId, aura, on); }
void AvCharCameraImpulse(u32 agentId) { Record(__func__, agentId); }
void AvShowCharDamage(u32 agentId, u32 source, float change, u32 value, u32 flags) {
    Record(__func__, agentId, source, change, value, Hex{flags});
}
void AvCharSetComboState(u32 agentId, u32 state) { Record(__func__, agentId, state); }
void AvCharShowTextNumber(u32 agentId, u32 number) { Record(__func__, agentId, number); }
void AvCharShowTextNumberColored(u32 agentId, u32 colorIndex, u32 number) {
    Record(__func__, agentId, colorIndex, number);
}
void AvCharShowFloatNumber(u32 agentId, u32 kind, u32 number) { Record(__func__, agentId, kind, number); }
void AvCharLevelUp(u32 agentId, u32 level) { Record(__func__, agentId, level); }
void AvCharAttackResult(u32 agentId, u32 source, u32 result) { Record(__func__, agentId, source, result); }
void AvCharSetAllegiance(u32 agentId, int allegiance) { Record(__func__, agentId, allegiance); }
void AvCharPlayEffect(u32 agentId, u32 source, u32 effectId) { Record(__func__, agentId, source, effectId); }
void AvCharPlayEffectAtPoint(const AgentPoint *point, u32 value, u32 effectId, u32 duration, u8 color) {
    Record(__func__, point, value, effectId, duration, color);
}
void AvShowCharStatChange(u32 agentId, u32 source, u32 stat, float change, u32 value, u32 flags) {
    Record(__func__, agentId, source, stat, change, value, Hex{flags});
}
void AvCharSetStatLimit(u32 agentId, u32 stat, float maxFraction, float rate) {
    Record(__func__, agentId, stat, maxFraction, rate);
}
void AvCharSetStatMaximum(u32 agentId, u32 stat, u32 maximum) { Record(__func__, agentId, stat, maximum); }
void AvCharSetStatRate(u32 agentId, u32 stat, float rate) { Record(__func__, agentId, stat, rate); }
void AvCharAddEnergy(u32 agentId, u32 stat, float change) { Record(__func__, agentId, stat, change); }
void AvSetCharStatus(u32 agentId, u32 status) { Record(__func__, agentId, Hex{status}); }
void AvCharUpdateStatus(u32 agentId, u32 status) { Record(__func__, agentId, Hex{status}); }
void AvCharQueueKnockdown(u32 agentId, float seconds) { Record(__func__, agentId, seconds); }

// ---- character data -----------------------------------------------------------------------------
void AvSetCharVisible(u32 agentId, BOOL visible) { Record(__func__, agentId, visible); }
void AvCharSetLevel(u32 agentId, u32 level) { Record(__func__, agentId, level); }
void AvCharSetProfessions(u32 agentId, u8 primary, u8 secondary) { Record(__func__, agentId, primary, secondary); }
void AvCharSetStatValue(u32 agentId, u32 stat, float current) { Record(__func__, agentId, stat, current); }
void AvCharSetNameColorIndex(u32 agentId, u32 index) { Record(__func__, agentId, index); }
void AvCharSetExtraByte(u32 agentId, u8 value) { Record(__func__, agentId, value); }
void AvCharSetModelWord(u32 agentId, u16 value) { Record(__func__, agentId, value); }
void AvCharResetModelWord(u32 agentId, u16 value) { Record(__func__, agentId, value); }
void AvCharSetMonsterModel(u32 agentId, u32 classId) { Record(__func__, agentId, Hex{classId}); }
void AvCharRebuildComposite(u32 agentId) { Record(__func__, agentId); }
void AvRefreshCharEquipment(u32 agentId) { Record(__func__, agentId); }
void AvCharResetPendingData(u32 agentId) { Record(__func__, agentId); }
void AvCharSetAnimScale(u32 agentId, float base, float modifier) { Record(__func__, agentId, base, modifier); }
void AvCharFadeTo(u32 agentId, float opacity, u32 ms) { Record(__func__, agentId, opacity, ms); }
void AvSetCharGlow(u32 agentId, u32 glowId) { Record(__func__, agentId, glowId); }
void AvCharSetBang(u32 agentId, u32 bangId) { Record(__func__, agentId, bangId); }
void AvCharClearBang(u32 agentId) { Record(__func__, agentId); }
void AvCharNoOp(u32 agentId) { Record(__func__, agentId); }

// ---- scripted animation, deformers and voice ----------------------------------------------------
int AvCharPlayScriptedAnim(u32 agentId, u32 sequenceId, BOOL loop, u32 variant) {
    Record(__func__, agentId, Hex{sequenceId}, loop, variant);
    return -1;
}
void AvCharStopScriptedAnim(u32 agentId) { Record(__func__, agentId); }
void AvPlayDeformer(u32 agentId, u32 deformer, BOOL flag) { Record(__func__, agentId, deformer, flag); }
void AvStopDeformer(u32 agentId, u32 deformer) { Record(__func__, agentId, deformer); }
void AvSetDeformerWeight(u32 agentId, u32 deformer, float weight) { Record(__func__, agentId, deformer, weight); }
void AvStartLipSync(u32 agentId, HSound sound) { Record(__func__, agentId, sound); }
void AvStopLipSync(u32 agentId) { Record(__func__, agentId); }
void AvPlayVoice(u32 agentId, const char16_t *file, u32 flags) { Record(__func__, agentId, file, flags); }

// ---- gadgets ------------------------------------------------------------------------------------
void AvGadgetQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                             u32 projectileId) {
    Record(__func__, agentId, target, flightTime, effectId, projectileId);
}
void AvGadgetWaitProjectile(u32 agentId, u32 projectileId, u32 value) {
    Record(__func__, agentId, projectileId, value);
}

// ---- mannequins ---------------------------------------------------------------------------------
void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 ids[], const u32 valuesA[],
                    const u32 valuesB[]) {
    // The figure takes at most five items; the log shows what it would read.
    const u32 shown = std::min(count, 5u);
    Record(__func__, index, Hex{appearance}, count, List<u32>{ids, shown}, List<u32>{valuesA, shown},
           List<u32>{valuesB, shown});
}
void AvMannequinClear(u32 index) { Record(__func__, index); }
void AvMannequinSetPlace(u32 index, const float point[3], const float direction[2]) {
    Record(__func__, index, List<float>{point, 3}, List<float>{direction, 2});
}

// ---- until the agent views land -----------------------------------------------------------------
std::vector<std::string> AvNotYetTakeLog() {
    std::vector<std::string> out(std::make_move_iterator(s_log.begin()), std::make_move_iterator(s_log.end()));
    s_log.clear();
    return out;
}

void AvNotYetFlush() {
    std::vector<std::pair<void (*)(void *), void *>> run;
    run.swap(s_after);
    for (auto &[proc, param] : run)
        proc(param);
}

void AvNotYetSetManualTarget(u32 agentId) {
    s_manualTarget = agentId;
}

void AvNotYetSetValid(BOOL valid) {
    s_valid = valid;
}

// ---- the manager's door -------------------------------------------------------------------------
void AvNotYetRecord(const char *name) {
    Record(name);
}
void AvNotYetRecord(const char *name, u32 value) {
    Record(name, value);
}
BOOL AvNotYetCharValid(u32) {
    return s_valid;
}

// ---- components not built yet -------------------------------------------------------------------
void AvDecalInitialize() {}
void AvDecalShutdown() {}
void AvDecalUpdate(float) {}
void AvFootprintInitialize() {}
void AvFootprintShutdown() {}
void AvFootprintRender(TArray<HGrModel> *) {}
void AvShadowInitialize() {}
void AvShadowShutdown() {}
void AvShadowUpdate() {}
void AvShadowReassign(u32) {}
void AvCharInitialize() {}
void AvCharShutdown() {
    AvCharDataShutdown();
}
void AvCharAnimShutdown() {}
void AvCharUpdatePreloads() {}
BOOL AvCharSequenceStalled() {
    return FALSE;
}
void AvCharWorldFlush() {}
void AvCharUpdateMarkerPhase(float) {}
void AvSelectInitialize() {}
void AvSelectShutdown() {}
void AvSelectUpdate(float) {}
void AvSoundInitialize() {}
void AvSoundShutdown() {}
void AvMusicInitialize() {}
void AvMusicShutdown() {}
void AvMusicUpdate(float) {}
void AvGhostShutdown() {}
void AvGhostRender(float, TArray<HGrModel> *) {}
void AvStreakShutdown() {}
void StreakCreate(u32 streakClass, HModel, float seconds) { Record(__func__, streakClass, seconds); }
void AvSoundPlayModelEvent(HModel, u32 event, const Coord3f *position) {
    Record(__func__, event, position->x, position->y, position->z);
}
void AvStreakRender(float, TArray<HGrModel> *) {}
void AvMapFlagShutdown() {}
void AvItemShutdown() {}
void AvGadgetShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(TArray<HGrModel> *) {}

// The selection component: its calls are recorded so that tests see what the manager asked.
void SelectSetManual(u32 agentId) { Record(__func__, agentId); }
void SelectSetHighlight(u32 agentId) { Record(__func__, agentId); }
void SelectOnHideAll(BOOL hide) { Record(__func__, hide); }
void SelectOnCharCreated(u32 agentId) { Record(__func__, agentId); }
void SelectOnViewRemoved(u32 agentId, BOOL isChar) { Record(__func__, agentId, isChar); }
HMapOverlay SelectMakeRing(float, u32) {
    return nullptr;
}
