// Inside the composite module: what its api, monster and player files share.
#pragma once

#include "Client/Composite/CompositeApi.h"

// At most this many composite ids of an agent's class make its geometry.
constexpr unsigned COMP_AGENT_PARTS = 8;
// The smallest monster scale in percent drawn; below it a model would vanish.
constexpr u32 COMP_MONSTER_MIN_SCALE = 6;

// The composite ids of an agent's class (at most COMP_AGENT_PARTS, logged when more).
unsigned CompReadAgentParts(u32 agentId, u32 parts[COMP_AGENT_PARTS]);
// NULL, logged, when the class names no model file.
HModel CompositeCacheCreateMonsterModel(u32 agentId, unsigned classId, const Coord3f *position);
// The agent's model value's top byte as a scale, 0 read as 100 % and 1-5 raised to 6 %.
float CompMonsterScale(u32 agentId, unsigned classId);
void CompMonsterCacheEmpty();
unsigned CompMonsterCacheCount();
// The empty model every failure answers with.
HModel CompEmptyModel(const Coord3f *position);
// The controlled player's sex, 0 without one.
unsigned CompControlledSex();
