// Nested progress meter of map loading and bloating: each step pushes a share of its parent's
// range and pops it when done, moving the current value to the share's end.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// Called as (0, user data, value) after each pop.
typedef void (*MsProgressCallback)(unsigned reserved, void *param, float value);

struct MsProgressTask {
    float start;
    float end;
};

struct MsProgress {
    MsProgressCallback m_callback;
    void *m_param;
    float m_value;
    float m_position;
    float m_lastReported;
    TArray<MsProgressTask> m_tasks;
};

// Resets the meter to the root task {0, 1}; callback may be NULL (the meter still runs).
void MsProgressInit(MsProgress *progress, MsProgressCallback callback, void *param);
// Pushes a sub-task covering cost (at most 1) of the current task's range from the position.
void MsProgressPush(MsProgress *progress, float cost);
// Ends the top sub-task; never pops the root.
void MsProgressPop(MsProgress *progress);
// Sets the value to the current task's start plus fraction of its span and reports it.
void MsProgressSetFraction(MsProgress *progress, float fraction);
