// The agent view's preference (the shadow quality) and its decals. No operation of the client
// adds a decal, so the decal list is left out: its set-up, step and tear-down do nothing.
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvShadow.h"

u32 AvGetShadowPref(u32 pref) {
    if (pref != 0)
        FATAL("No valid case for switch variable 'pref'");
    return AvShadowGetQuality();
}

void AvSetShadowPref(u32 pref, i32 value) {
    if (pref != 0)
        FATAL("No valid case for switch variable 'pref'");
    AvShadowSetQuality(value);
}

void AvDecalInitialize() {}
void AvDecalShutdown() {}
void AvDecalUpdate(float) {}
