// Utilities every agent-view class shares: action points, angles, the ray-cylinder test of
// picking, sequence lookup in a model, the sequence fallbacks and two logging helpers.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

// Appends the model's render models to the frame list, each with a reference of the list's own
// (the model only lends its handles); answers how many.
u32 AvUtilCollectModel(HModel model, float elapsed, TArray<HGrModel> *models);

// Fallbacks per sequence id.
constexpr u32 SEQ_FALLBACKS = 2;
constexpr u32 AV_SEQ_NONE = 0xFFFFFFFF;

// TRUE with the first position of the model's action point; FALSE with (0, 0, 0) without one.
BOOL AvUtilGetActionPoint(HModel model, u32 actionPointKey, Coord3f *out);
// TRUE with the first count positions; FALSE when the model has fewer.
BOOL AvUtilGetActionPoints(HModel model, u32 actionPointKey, u32 count, Coord3f *out);
// Frees the scratch array of the two calls above (agent-view shutdown).
void AvUtilShutdown();
// One step into [-pi, pi]: above pi minus 2 pi, below -pi plus 2 pi.
void AvUtilWrapAngle(float *angle);
// cylinder {centre x, centre y, radius, top z, bottom z} (z grows downward, so top < bottom).
// On a hit *distance becomes the nearer crossing; a vertical ray never hits.
BOOL AvUtilRayCylinder(const float cylinder[5], const Coord3f *origin, const Coord3f *direction,
                       float *distance);

// The sequence index of an animation id: -1 when the model has none; variant v > 0 picks
// first + (v - 1) modulo the count, 0 a random one.
int AvSeqFindIndex(HModel model, u32 animationId, u32 variant);
// The time of the sequence's first event of that id; +infinity when none or index -1.
float AvSeqGetEventTime(HModel model, int sequenceIndex, u32 eventId);
// The sequence's length in seconds; 1.0 for index -1.
float AvSeqGetLength(HModel model, int sequenceIndex);
// Attempt 0 gives the id itself, 1 and 2 that fallback of the id or AV_SEQ_NONE. Attempts above
// SEQ_FALLBACKS are fatal.
u32 AvSeqFallback(u32 sequenceId, u32 attempt);
// Builds the fallback table and gives the letter-variant pairs to the model module (once; the
// program's registration calls it).
void AvSeqRegister();
// The letter-variant pairs AvSeqRegister gives (296), in entry and letter order.
std::vector<ModelSequenceFallback> AvSeqVariantPairs();
// Formats into 256 units and logs.
void AvSeqLogf(unsigned severity, const char *format, ...);
// The same, prefixed with the coded agent name through the text system.
void AvSeqLogAgentf(unsigned severity, const char16_t *agentName, const char *format, ...);
