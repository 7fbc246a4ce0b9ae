// The mission's objective with its clock, the score records with their timers and the progress
// bars, as the server sets them. Times are on the context clock; every difference is taken in
// 32-bit unsigned arithmetic, so a clock that wraps keeps its elapsed time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// The low two flag bits are the server's display flags; this one is the clock's own.
constexpr u32 OBJECTIVE_RUNNING = 0x4;
// Size in UTF-16 units of the stack buffer Text() reads a field into, terminator included.
constexpr unsigned TEXT_UNITS = 122;

// The fixed buffer is handed to the reader with its size, and the returned string is an owned copy
// that ends at the first zero unit.
std::u16string Text(const WorldMsgReader &r, unsigned field) {
    char16_t text[TEXT_UNITS];
    r.String(field, text, TEXT_UNITS);
    return text;
}

// Time a clock has run: since its start while running, else the time it stopped at.
u32 Elapsed(BOOL running, u32 timeMs) {
    // The same field has two meanings, so the running flag and timeMs must change together.
    // Running with a start of 5000 at clock 8000 gives 3000; stopped, a stored 3000 is returned as
    // it is.
    return running ? TimeGetMs() - timeMs : timeMs;
}

// What a clock shows: its countdown, or the elapsed time when it has no limit.
u32 Shown(u32 limitMs, u32 elapsed) {
    // A limit of 0 means no limit, so the clock counts up. With a limit of 60000, 45000 elapsed
    // shows 15000; from 60000 on it shows 0, because the unsigned subtraction would otherwise wrap
    // to a huge value.
    if (!limitMs)
        return elapsed;
    return elapsed >= limitMs ? 0 : limitMs - elapsed;
}

// ---- objective
void PostObjective(const MissionObjective *o) {
    // Bits 0 and 1 go out as separate 0 or 1 values; the running bit stays inside the client. The
    // text pointer refers to the objective's own string.
    const WorldMissionObjective payload = {o->flags & 1, (o->flags >> 1) & 1, o->text.c_str()};
    WorldUiPost(UI_MSG_MISSION_OBJECTIVE, &payload);
}

// Does nothing without an objective, so the user interface gets a clear message only for one that
// existed.
void ObjectiveClear(MissionCliContext *c) {
    if (!c->clock)
        return;
    WorldUiPost(UI_MSG_MISSION_OBJECTIVE_CLEAR, nullptr);
    delete c->clock;
    c->clock = nullptr;
}

// Replaces the objective as a whole. Field 3 is the time already elapsed, so the start is placed
// in the past: at clock 100000 with 20000 elapsed the start is 80000, and a limit of 60000 shows
// 40000.
void ObjectiveSet(MissionCliContext *c, const WorldMsgReader &r) {
    ObjectiveClear(c);
    c->clock = new MissionObjective{r.U32(4), TimeGetMs() - r.U32(3), r.U32(2) | OBJECTIVE_RUNNING, Text(r, 1)};
    PostObjective(c->clock);
}

// A stopped clock takes any different value, a running one only a smaller one. Running at 30000,
// an adjustment to 25000 moves the start forward and the countdown gains 5000; one to 35000 is
// ignored. The user interface hears of it only when something changed.
void ObjectiveAdjust(MissionObjective *o, u32 elapsed) {
    if (!(o->flags & OBJECTIVE_RUNNING)) {
        if (o->timeMs == elapsed)
            return;
        o->timeMs = elapsed;
    } else {
        // A running clock is only ever set back.
        if (Elapsed(TRUE, o->timeMs) <= elapsed)
            return;
        o->timeMs = TimeGetMs() - elapsed;
    }
    PostObjective(o);
}

// Set and clear work with or without an objective and are handled first; the remaining messages
// need one and are dropped when there is none.
void ObjectiveRecv(MissionCliContext *c, const WorldMsgReader &r) {
    if (r.Id() == 0x17f) {
        ObjectiveSet(c, r);
        return;
    }
    if (r.Id() == 0x17d) {
        ObjectiveClear(c);
        return;
    }
    MissionObjective *o = c->clock;
    if (!o) {
        WorldDrop(r.Id(), "no objective");
        return;
    }
    switch (r.Id()) {
        case 0x180:
            // From here timeMs holds the elapsed time instead of the start. Nothing is posted:
            // MissionCliGetCountdown simply returns a fixed value from now on.
            o->flags &= ~OBJECTIVE_RUNNING;
            o->timeMs = r.U32(1);
            return;
        case 0x181:
            // Only bit 0 is replaced; the second display bit and the running bit keep their
            // values, so a text change does not disturb the clock.
            o->flags = (o->flags & ~1u) | (r.U32(2) ? 1u : 0u);
            o->text = Text(r, 1);
            PostObjective(o);
            return;
        case 0x17e:
            ObjectiveAdjust(o, r.U32(1));
            return;
    }
}

// ---- scores
MissionScore *FindScore(MissionCliContext *c, u32 id) {
    // The id is the index into the vector. The pointer must not be kept across ScoreSet, which may
    // resize the vector and move its records.
    return id < c->scores.size() && c->scores[id].used ? &c->scores[id] : nullptr;
}

// The whole slot is overwritten, so an update of an existing id also restarts its timer. Growing
// the vector for a high id leaves the skipped slots unused, and FindScore does not return them.
void ScoreSet(MissionCliContext *c, const WorldMsgReader &r) {
    const u32 id = r.U32(1);
    if (id >= c->scores.size())
        c->scores.resize(id + 1);
    MissionScore &s = c->scores[id];
    s = MissionScore{TRUE, r.U32(2), r.U32(3), Text(r, 4), r.U32(5), Text(r, 6), r.U32(7), r.U32(8), r.U32(9), 0};
    // A timer score starts running from zero at once; any other keeps a time of 0 and does not
    // run.
    if (s.flags & MISSION_SCORE_TIMER) {
        s.flags |= MISSION_SCORE_RUNNING;
        s.timeMs = TimeGetMs();
    }
    // The user interface sees the record as received.
    const MissionScoreRecord record = {r.U32(2), s.limitMs, s.text1.c_str(), s.value, s.text2.c_str(), s.a, s.b, s.c};
    const WorldScoreUpdate payload = {id, &record};
    WorldUiPost(UI_MSG_SCORE_UPDATE, &payload);
}

void ScoreRecv(MissionCliContext *c, const WorldMsgReader &r) {
    const u32 id = r.U32(1);
    if (r.Id() == 0x1a5) {
        ScoreSet(c, r);
        return;
    }
    MissionScore *s = FindScore(c, id);
    if (r.Id() == 0x1a6) {
        // The removal is posted even when the id is not in use; only the reset of the slot depends
        // on finding it.
        if (s)
            *s = MissionScore{};
        WorldUiPost(UI_MSG_SCORE_REMOVE, &id);
        return;
    }
    if (!s)
        return;
    // Start and stop each apply only in the opposite state, since timeMs changes meaning between
    // them. Stopped at 12000 and started at clock 50000, the start becomes 38000 and the count
    // goes on from 12000. A stop takes the server's elapsed time instead of the local one. Neither
    // posts a message.
    const BOOL running = (s->flags & MISSION_SCORE_RUNNING) != 0;
    if (r.Id() == 0x1a7 && !running) {
        s->flags |= MISSION_SCORE_RUNNING;
        s->timeMs = TimeGetMs() - s->timeMs;
    } else if (r.Id() == 0x1a8 && running) {
        s->flags &= ~MISSION_SCORE_RUNNING;
        s->timeMs = r.U32(2);
    }
}

// ---- progress bars
float Finite(u32 bits) {
    // The message carries the float as raw bits. NaN and infinity become 0 here because std::clamp
    // does not remove a NaN.
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.0f;
}

MissionProgressBar *FindBar(MissionCliContext *c, u32 id) {
    return id < MISSION_PROGRESS_BARS && c->progressBars[id].used ? &c->progressBars[id] : nullptr;
}

void BarValues(MissionProgressBar *bar, u32 kind, u32 rate, u32 value, u32 valueA, u32 valueB) {
    // Only the low byte counts and it is sign-extended: 0xff becomes -1.
    bar->kind = (i32)(int8_t)kind;
    bar->rate = Finite(rate);
    // The value is a fraction held in 0..1, so a received 1.5 is stored as 1. The rate has no such
    // range and may be negative for a falling bar.
    bar->value = std::clamp(Finite(value), 0.0f, 1.0f);
    bar->valueA = valueA;
    bar->valueB = valueB;
}

void BarRecv(MissionCliContext *c, const WorldMsgReader &r) {
    u32 id = r.U32(1);
    MissionProgressBar *bar = FindBar(c, id);
    if (r.Id() == 0x19f) {
        if (bar) {
            WorldDrop(r.Id(), "progress bar in use");
            return;
        }
        bar = &c->progressBars[id];
        bar->used = TRUE;
        bar->text1 = Text(r, 2);
        bar->text2 = Text(r, 3);
        BarValues(bar, r.U32(4), r.U32(5), r.U32(6), r.U32(7), r.U32(8));
        // The order list holds the ids in the order they were added; MissionCliProgressAdvance
        // walks it instead of the whole table.
        c->progressOrder.push_back(id);
        WorldUiPost(UI_MSG_MISSION_PROGRESS_ADD, &id);
        return;
    }
    if (!bar) {
        WorldDrop(r.Id(), "no such progress bar");
        return;
    }
    switch (r.Id()) {
        case 0x1a0:
            // Posted while the slot still holds the bar's data; the slot is emptied afterwards.
            WorldUiPost(UI_MSG_MISSION_PROGRESS_REMOVE, &id);
            *bar = MissionProgressBar{};
            // A leftover id would appear twice once the bar is added again, and the bar would then
            // advance twice per step.
            std::erase(c->progressOrder, id);
            return;
        case 0x1a1:
            // The same five values as when adding, but two fields earlier, as this message has no
            // texts.
            BarValues(bar, r.U32(2), r.U32(3), r.U32(4), r.U32(5), r.U32(6));
            break;
        case 0x1a2:
            bar->text1 = Text(r, 2);
            bar->text2 = Text(r, 3);
            break;
    }
    // Reached by both kinds of update. The message carries only the id; the current values are
    // available through MissionCliProgressGet.
    WorldUiPost(UI_MSG_MISSION_PROGRESS_UPDATE, &id);
}

}  // namespace

void MissionClockRecv(const WorldMsgReader &r) {
    MissionCliContext *c = MissionCliGetContext();
    const u32 id = r.Id();
    // Routing is by id range, and whatever lies outside the first two ranges is taken as a
    // progress bar message.
    if (id >= 0x17d && id <= 0x181)
        ObjectiveRecv(c, r);
    else if (id >= 0x1a5 && id <= 0x1a8)
        ScoreRecv(c, r);
    else
        BarRecv(c, r);
}

// The return value tells a missing objective from an expired one: both give 0 ms, but only the
// expired one returns TRUE.
BOOL MissionCliGetCountdown(u32 *ms) {
    const MissionObjective *o = MissionCliGetContext()->clock;
    if (!o) {
        *ms = 0;
        return FALSE;
    }
    *ms = Shown(o->limitMs, Elapsed((o->flags & OBJECTIVE_RUNNING) != 0, o->timeMs));
    return TRUE;
}

// An unknown score, one without a timer and an expired countdown all give 0.
u32 MissionCliScoreGetTime(u32 id) {
    const MissionScore *s = FindScore(MissionCliGetContext(), id);
    if (!s || !(s->flags & MISSION_SCORE_TIMER))
        return 0;
    return Shown(s->limitMs, Elapsed((s->flags & MISSION_SCORE_RUNNING) != 0, s->timeMs));
}

// The output is zeroed first, so it is defined on failure too. Empty texts come back as null; the
// others point into the bar's own strings and last only until its texts change or it is removed.
BOOL MissionCliProgressGet(u32 id, MissionCliProgress *out) {
    *out = {};
    const MissionProgressBar *bar = FindBar(MissionCliGetContext(), id);
    if (!bar)
        return FALSE;
    *out = {id,
            bar->text1.empty() ? nullptr : bar->text1.c_str(),
            bar->text2.empty() ? nullptr : bar->text2.c_str(),
            bar->kind,
            bar->rate,
            bar->value,
            bar->valueA,
            bar->valueB};
    return TRUE;
}

void MissionCliProgressAdvance(float seconds) {
    MissionCliContext *c = MissionCliGetContext();
    for (u32 id : c->progressOrder) {
        MissionProgressBar &bar = c->progressBars[id];
        const float value = bar.value + seconds * bar.rate;
        // A non-finite step (a frame time from nowhere) leaves the bar where it was.
        if (std::isfinite(value))
            bar.value = std::clamp(value, 0.0f, 1.0f);
    }
}
