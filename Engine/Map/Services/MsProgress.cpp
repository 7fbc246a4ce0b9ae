/*
 * Maps the progress of nested steps onto one value from 0 to 1 with a stack of ranges. Init must
 * come first, as it lays down the root range, and each push needs a matching pop.
 */
#include "Engine/Map/Services/MsProgress.h"

void MsProgressInit(MsProgress *progress, MsProgressCallback callback, void *param) {
    ASSERT(progress);
    progress->m_callback = callback;
    progress->m_param = param;
    progress->m_value = 0;
    progress->m_position = 0;
    progress->m_lastReported = 0;
    progress->m_tasks.SetGrowStep(32);
    progress->m_tasks.SetCount(0);
    progress->m_tasks.Add(MsProgressTask{0, 1});
}

void MsProgressPush(MsProgress *progress, float cost) {
    ASSERT(progress);
    ASSERT(cost <= 1.0f);
    ASSERT(progress->m_tasks.Count());
    const MsProgressTask &top = progress->m_tasks.Top();
    float start = progress->m_position;
    // Cost is a share of the parent's whole range, not of what is left. Under the root, two steps
    // of 0.5 cover 0 to 0.5 and 0.5 to 1.
    progress->m_tasks.Add(MsProgressTask{start, start + cost * (top.end - top.start)});
}

void MsProgressPop(MsProgress *progress) {
    ASSERT(progress);
    ASSERT(progress->m_tasks.Count() > 1);
    float end = progress->m_tasks.Pop().end;
    progress->m_value = end;
    progress->m_position = end;
    if (progress->m_callback)
        progress->m_callback(0, progress->m_param, end);
}

void MsProgressSetFraction(MsProgress *progress, float fraction) {
    ASSERT(progress);
    ASSERT(progress->m_tasks.Count() && "m_count");
    const MsProgressTask &top = progress->m_tasks.Top();
    // Only m_value moves; m_position stays, so a later push still starts where the last pop ended.
    progress->m_value = top.start + fraction * (top.end - top.start);
    if (progress->m_callback)
        progress->m_callback(0, progress->m_param, progress->m_value);
}
