// Inside the agent views: the manager's services for the view classes, and the calls into the
// components the manager steps through.
#pragma once

#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Client/AgentView/AvCharTrig.h"
#include "Client/AgentView/AvProj.h"

// ---- manager services
AvAgent *ManagerFindAgent(u32 agentId);
AvAgent *ManagerFindChar(u32 agentId);
AvAgent *ManagerFindGadget(u32 agentId);
AvAgent *ManagerFindItem(u32 agentId);
AvAgent *ManagerAddView(AvAgent *view);
void ManagerRemoveView(AvAgent *view);
BOOL ManagerIsShown();
BOOL ManagerIsOverview();
u32 ManagerGetControlledAgent();
const Coord3f *ManagerGetFocusPoint();
void ManagerSetFocusPoint(const Coord3f *point);
// The model is closed at the start of the next update.
void ManagerReleaseModel(HModel model);
void ManagerRefreshLabelKinds(AvAgent *view);
void ManagerAddRefAlert();
void ManagerReleaseRefAlert();
BOOL ManagerHasRefAlert();
void ManagerEnumAgents(u32 kindMask, TArray<u32> *out);
u32 ManagerGetFloatTextStyle();
// Picking along a world ray (AvPickAgent un-projects the screen point first).
AvAgent *ManagerPickRay(u32 kindMask, const Coord3f *origin, const Coord3f *direction);
// For tests: the view table's count and this frame's visibility stamp.
u32 ManagerTableCount();
u32 ManagerGetVisStamp();

// Test hook: each step of AvInitialize and AvShutdown is named to the trace before it runs.
typedef void (*AvTraceFunc)(const char *step, void *param);
void AvSetTraceForTest(AvTraceFunc trace, void *param);

// ---- the call log (AvRecord.h): the manager's entries the character client calls keep their call
// lines, so that its tests read them.
void AvRecordCall(const char *name);
void AvRecordCall(const char *name, u32 value);
void AvRecordCall(const char *name, u32 a, u32 b);

// ---- components
class AvChar;
void AvDecalInitialize();
void AvDecalShutdown();
void AvDecalUpdate(float elapsed);
void AvFootprintInitialize();
void AvFootprintShutdown();
void AvFootprintRender(TArray<HGrModel> *models);
void AvShadowInitialize();
void AvShadowShutdown();
void AvShadowUpdate();
void AvShadowReassign(u32 controlledAgent);
void AvCharInitialize();
void AvCharShutdown();
void AvCharUpdatePreloads();
void AvCharUpdateMarkerPhase(float elapsed);
void AvSelectInitialize();
void AvSelectShutdown();
void AvSelectUpdate(float elapsed);
void AvSoundInitialize();
void AvSoundShutdown();
void AvMusicInitialize();
void AvMusicShutdown();
void AvMusicUpdate(float elapsed);
// Damage between a party member and an outsider: the fight goes on.
void AvMusicNoteCombat();
// The last measured intensity (tests and tools).
float AvMusicGetIntensity();
void AvGhostShutdown();
// Whether any model was added to the list.
BOOL AvGhostRender(float elapsed, TArray<HGrModel> *models);
void AvStreakShutdown();
// The sound of a model's event at a point; own: the controlled character's. Returns the sound it
// started, NULL without a model, a file or a handle (its fire-and-forget flags ask for none); the
// caller owns it.
HSound AvSoundPlayModelEvent(HModel model, u32 event, const Coord3f *position, BOOL own);
// Lets a sound play to its end on its own and closes the handle; NULL does nothing.
void AvSoundRelease(HSound sound);
void AvStreakRender(float elapsed, TArray<HGrModel> *models);
void AvMapFlagShutdown();
void AvItemShutdown();
void AvGadgetShutdown();
void AvMannequinShutdown();
void AvMannequinCollect(TArray<HGrModel> *models);
void AvCompositeUpdate(float elapsed);
// The selection component (AvSelect.h has the rest).
void SelectSetManual(u32 agentId);
void SelectSetHighlight(u32 agentId);
void SelectOnHideAll(BOOL hide);
void SelectOnCharCreated(u32 agentId);
// keepPending: the agent becomes the manual target again when its character view is re-created.
void SelectOnViewRemoved(u32 agentId, BOOL keepPending);
// The ground ring of a selected view; null when none is made.
HMapOverlay SelectMakeRing(float radius, u32 art);
