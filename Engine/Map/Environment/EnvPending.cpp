// The fireworks calls, still to come. Each logs one debug line "Name(args)".
#include "Base/Rtl/Log.h"
#include "Engine/Map/Environment/Env.h"

void EnvStartFireworks(EnvElement *, u32 kind, const Coord3f *, float seconds) {
    LogMsg(LOG_TYPE_DEBUG, "EnvStartFireworks(%u, %g)", kind, seconds);
}

void EnvStopFireworks(EnvElement *) {
    LogMsg(LOG_TYPE_DEBUG, "EnvStopFireworks()");
}
