/*
 * Tests the handler table on its own, with no context or queue around it. Each handler appends a
 * letter to a shared log and RunTable closes every dispatch with a bar, so "Rc|c|" reads as two
 * dispatches of one table. Handlers that change the table while it is being dispatched reach it
 * through s_table, which is set just for the length of RunTable.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Event/EvtDispatch.h"

namespace EvtDispatchTestNs {

// Handlers log a letter each; some act on the table while they run.
static std::string s_log;
static EventDispatch *s_table;

// Each letter makes a separate function with its own address, which lets Unregister tell one from
// another.
template <char Letter>
static void Note(const EventHdr *, const void *) {
    s_log += Letter;
}
// The stop word ends the running dispatch alone: the second dispatch of its case starts over with
// 'a'.
static void Stopper(const EventHdr *hdr, const void *) {
    s_log += 'S';
    *hdr->stop = TRUE;
}
// Unregistering during a dispatch must not upset the walk: it goes on to 'c', skipping the removed
// 'b'.
static void RemovesSelfAndB(const EventHdr *, const void *) {
    s_log += 'R';
    s_table->Unregister(7, RemovesSelfAndB);
    s_table->Unregister(7, Note<'b'>);
}
// Running at priority 0 with 'b' at -10, it puts 'x' at -5 between them, giving "aAxb". Every run
// registers both again, so its case dispatches once.
static void AddsBehindAndAhead(const EventHdr *, const void *) {
    s_log += 'A';
    s_table->Register(7, Note<'x'>, -5);  // behind the cursor: runs in this dispatch
    s_table->Register(7, Note<'y'>, 50);  // ahead of the cursor: waits for the next one
}
static void ChecksHeader(const EventHdr *hdr, const void *payload) {
    s_log += (hdr->flags == EVENT_FLAG_LIVE && hdr->id == 7 && hdr->bytes == 4 && hdr->data == &s_log &&
              *(const u32 *)payload == 99 && !*hdr->stop) ? 'h' : '!';
}

struct Reg {
    EventHandler proc;
    i32 priority;
};

static std::string RunTable(std::initializer_list<Reg> regs, int dispatches = 1) {
    EventDispatch table;
    s_table = &table;
    s_log.clear();
    for (const Reg &r : regs)
        table.Register(7, r.proc, r.priority);
    u32 payload = 99;
    for (int i = 0; i < dispatches; ++i) {
        table.Dispatch(EVENT_FLAG_LIVE, 7, sizeof(payload), &payload, &s_log);
        s_log += '|';
    }
    // The table is a local, so the pointer must not outlive it.
    s_table = nullptr;
    return s_log;
}

TEST(EvtDispatch, Cases) {
    // Higher priorities run first: b and e at 10, a and c at 0, d at -3 give "beacd".
    struct {
        const char *name;
        std::initializer_list<Reg> regs;
        int dispatches;
        const char *log;
    } cases[] = {
        {"priority order, equal ones in registration order",
         {{Note<'a'>, 0}, {Note<'b'>, 10}, {Note<'c'>, 0}, {Note<'d'>, -3}, {Note<'e'>, 10}}, 1, "beacd|"},
        {"the stop word ends the dispatch", {{Note<'a'>, 5}, {Stopper, 0}, {Note<'b'>, -1}}, 2, "aS|aS|"},
        {"a handler removes itself and a later one", {{RemovesSelfAndB, 5}, {Note<'b'>, 1}, {Note<'c'>, 0}}, 2,
         "Rc|c|"},
        {"added behind the cursor runs now, ahead of it later",
         {{Note<'a'>, 10}, {AddsBehindAndAhead, 0}, {Note<'b'>, -10}}, 1, "aAxb|"},
        {"the header and payload", {{ChecksHeader, 0}}, 1, "h|"},
        {"no handlers", {}, 1, "|"},
    };
    for (auto &c : cases)
        EXPECT_EQ(RunTable(c.regs, c.dispatches), c.log) << c.name;
}

TEST(EvtDispatch, UnregisterTakesTheFirstRegistrationWhateverItsPriority) {
    EventDispatch table;
    s_log.clear();
    table.Register(3, Note<'a'>, 1);
    table.Register(3, Note<'b'>, 2);
    table.Register(3, Note<'a'>, 3);
    // Leaves b at 2 and a at 1, hence "ba"; removing the priority 1 entry would give "ab".
    table.Unregister(3, Note<'a'>);  // the priority 3 one: first in the list
    table.Unregister(3, Note<'c'>);  // never registered: nothing happens
    table.Dispatch(EVENT_FLAG_LIVE, 3, 0, nullptr, nullptr);
    EXPECT_EQ(s_log, "ba");
}

TEST(EvtDispatchDeathTest, RegistrationGuards) {
    EventDispatch table;
    // Timers bring their own handler through EventTimerAdd, so the table refuses their id.
    EXPECT_EXIT(table.Register(EVENT_TIMER, Note<'a'>, 0), ::testing::ExitedWithCode(1), "id != EVENT_TIMER");
    EXPECT_EXIT(table.Register(EVENTS, Note<'a'>, 0), ::testing::ExitedWithCode(1), "id < EVENTS");
    EXPECT_EXIT(table.Unregister(1, nullptr), ::testing::ExitedWithCode(1), "handler");
    EXPECT_EXIT(table.Dispatch(0, EVENTS, 0, nullptr, nullptr), ::testing::ExitedWithCode(1),
                "id < arrsize\\(m_handler\\)");
}

}  // namespace EvtDispatchTestNs
