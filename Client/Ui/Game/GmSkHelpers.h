// Skill texts: type lines, descriptions with their rank-dependent numbers, attribute lines,
// seconds, and the two questions the skill windows ask (rank, availability in this map).
#pragma once

#include "Base/Os/OsTypes.h"

// TRUE when the skill may be used in the current map.
BOOL GmSkillIsAvailable(u32 skillId);
