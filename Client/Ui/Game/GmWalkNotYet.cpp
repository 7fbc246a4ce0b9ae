// Stand-ins for walking until it lands: the view's lifecycle calls record one line each.
#include "Client/Ui/Game/GmWalk.h"

#include "Client/Ui/UiSeam.h"

void GmWalkReset() {
    UiSeamCall("GmWalkReset()");
}

void GmWalkShutdown() {
    UiSeamCall("GmWalkShutdown()");
}

void GmWalkSetPlayer(u32 playerId) {
    UiSeamCall("GmWalkSetPlayer(%u)", playerId);
}

void GmWalkSetDoubleTap(BOOL enabled) {
    UiSeamCall("GmWalkSetDoubleTap(%d)", enabled);
}

// Per-frame calls are recorded once, not every frame.
void GmWalkUpdate(float) {
    static bool s_called;
    if (!s_called)
        UiSeamCall("GmWalkUpdate()");
    s_called = true;
}

void GmWalkAutorunOff() {
    UiSeamCall("GmWalkAutorunOff()");
}

void GmWalkKeyDown(u32, int *) {}
void GmWalkKeyUp(u32, int *) {}
void GmWalkSetStick(const float *) {}
void GmWalkMouseDown(u32, BOOL) {}
void GmWalkMouseHold() {}
void GmWalkMouseUp() {}
void GmWalkMouseMove(const float *) {}
void GmWalkClickGround(const float *) {}
void GmWalkMoveToScreenPoint(const float *) {}
void GmWalkMoveToMissionStart(unsigned) {}
void GmWalkMoveToWorldPoint(const AgentPoint *) {}
void GmWalkStopCommand() {}

void GmWalkGetState(GmWalkState *out) {
    *out = {};
}
