// Environment calls whose work comes with the evaluation of local environments, the sky and the
// fireworks. Each logs one debug line "Name(args)".
#include "Base/Rtl/Log.h"
#include "Engine/Map/Environment/Env.h"

void EnvFade(EnvElement *, u32 fromTag, u32 toTag, float seconds) {
    LogMsg(LOG_TYPE_DEBUG, "EnvFade(%u, %u, %g)", fromTag, toTag, seconds);
}

void EnvStartFireworks(EnvElement *, u32 kind, const Coord3f *, float seconds) {
    LogMsg(LOG_TYPE_DEBUG, "EnvStartFireworks(%u, %g)", kind, seconds);
}

void EnvStopFireworks(EnvElement *) {
    LogMsg(LOG_TYPE_DEBUG, "EnvStopFireworks()");
}
