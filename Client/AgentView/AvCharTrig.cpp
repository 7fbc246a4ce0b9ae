// A character view's triggers and the work they carry out; the attack timeline, hits and numbers;
// scripted sequences; link objects, waiting effect models, lip sync and deformers.
#include "Client/AgentView/AvCharTrig.h"

#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"

using namespace IAgentView;

void AvCharCancelTriggers(AvCharQueue *queue, u32 kind) { AvRecord(__func__, queue->agentId, kind); }
void AvCharCancelTrigger(AvCharQueue *queue, u32 kind) { AvRecord(__func__, queue->agentId, kind); }
void AvCharOnTrigger(AvChar *view, CTrigger *trigger) { AvRecord(__func__, view->m_agentId, trigger->kind); }
void AvCharFootstep(AvChar *view, u32 foot) { AvRecord(__func__, view->m_agentId, foot); }
u32 AvCharFootstepSurface(u32, u32, u32 mapSurface) { return mapSurface; }
u32 AvCharFootstepSplashFile(u32) { return 0; }
void AvCharLaunchProjectile(AvChar *view, ActionChar *action) { AvRecord(__func__, view->m_agentId, action->p[0]); }
void AvCharTimelinePlan(const AvCharTimelineInput *, AvCharTimeline *out) { *out = {}; }
void AvCharAttackTimeline(AvChar *view, u32 animation, u32, i32, BOOL, float, u32, u32, float *totalTime,
                          float *impactTime, u32 *streak) {
    AvRecord(__func__, view->m_agentId, animation);
    if (totalTime)
        *totalTime = 0;
    if (impactTime)
        *impactTime = 0;
    if (streak)
        *streak = 0;
}
void AvCharStartStreaks(AvChar *view, u32 streakClass, float seconds) { AvRecord(__func__, view->m_agentId, streakClass, seconds); }
void AvCharShowHit(AvChar *attacker, u32 struckAgent, u32 flags, u32) { AvRecord(__func__, attacker->m_agentId, struckAgent, flags); }
AvCharFlinchBlend AvCharFlinchOf(BOOL) { return {}; }
void AvCharShowDamageNumbers(AvChar *struck, u32 source, float, float, u32 skillId, u32 flags) {
    AvRecord(__func__, struck->m_agentId, source, skillId, flags);
}
int AvCharPlayScripted(AvChar *view, u32 sequenceHash, BOOL loop, u32 variant) {
    AvRecord(__func__, view->m_agentId, sequenceHash, loop, variant);
    return -1;
}
void AvCharStopScripted(AvChar *view) { AvRecord(__func__, view->m_agentId); }
u32 AvCharLinkModelCount(u32 linkClass) { return linkClass == 4 || linkClass == 5 || linkClass == 7 ? 2 : 1; }
u32 AvCharAttachKey(AvChar *, u32, HModel, u32) { return AV_LINK_DEFAULT_KEY; }
void AvCharEndLinkRemoval(AvChar *view, u32 linkClass, u32 id) { AvRecord(__func__, view->m_agentId, linkClass, id); }
u32 AvCharLinkObjectCount(AvChar *, u32) { return 0; }
BOOL AvCharAttachBang(AvChar *view, u32 index) {
    AvRecord(__func__, view->m_agentId, index);
    return FALSE;
}
void AvCharDetachBang(AvChar *view) { AvRecord(__func__, view->m_agentId); }
PendingGhost *AvCharPendingGhostNew(AvChar *, const char16_t *, u32, float, u32) { return nullptr; }
void AvCharPendingGhostFree(PendingGhost *) {}
u32 AvCharGhostBuildFlags(AvChar *view) { return (view->ViewFlags() >> 19) & 8; }
void AvCharSubmitGhostFile(AvChar *view, u32 fileId, u32 sourceAgent) { AvRecord(__func__, view->m_agentId, fileId, sourceAgent); }
void AvCharSubmitGhostName(AvChar *view, const char16_t *filename, u32 sourceAgent) {
    AvRecord(__func__, view->m_agentId, filename, sourceAgent);
}
void AvCharSubmitPendingGhost(PendingGhost *) {}
void AvCharDropPendingGhosts(AvChar *) {}
u32 AvCharPendingGhostCount() { return 0; }
void AvCharStartLipSync(AvChar *view, HSound sound) { AvRecord(__func__, view->m_agentId, sound); }
void AvCharStopLipSync(AvChar *view) { AvRecord(__func__, view->m_agentId); }
void AvCharLipSyncStep(AvChar *) {}
void AvCharPlayDeformer(AvChar *view, u32 animationId, BOOL once) { AvRecord(__func__, view->m_agentId, animationId, once); }
void AvCharStopDeformer(AvChar *view, u32 animationId) { AvRecord(__func__, view->m_agentId, animationId); }
void AvCharSetDeformerWeight(AvChar *view, u32 animationId, float weight) {
    AvRecord(__func__, view->m_agentId, animationId, weight);
}
