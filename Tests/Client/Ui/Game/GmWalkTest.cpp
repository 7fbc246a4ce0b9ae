// Walking against a model written from its description alone: the same scripts of keys, mouse,
// stick, clock and camera go through GmWalk with recording calls and through Tools/GmWalkModel.py,
// and the character client's and the camera's calls must agree. Then the tables of movement kinds
// and turn scaling, and what walking refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/CharCli.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Engine/Map/Path/PathData.h"
#include "Tests/TestSupport.h"

namespace gm_walk_test {

// ---- a flat JSON line: numbers, number lists and lists of number pairs ----------------------------

struct Value {
    // A single number is kept as a list of one, so Num and List read the same field. Nested lists
    // go to rows and strings to text.
    std::vector<double> numbers;
    std::vector<std::vector<double>> rows;
    std::string text;
};
typedef std::map<std::string, Value> Event;

// Expects p on the opening bracket and on success leaves it just past the closing one. "[1, 2]"
// gives 1 and 2, and "[]" succeeds with nothing added. On failure p and out are left partly
// advanced.
bool ParseNumbers(const char *&p, std::vector<double> *out) {
    ++p;   // [
    while (*p && *p != ']') {
        char *end;
        out->push_back(strtod(p, &end));
        // strtod leaves end at p when it finds no number; without this check the loop would stay
        // on the same character for ever.
        if (end == p)
            return false;
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    if (*p != ']')
        return false;
    ++p;
    return true;
}

// Reads one object from one line, such as {"op":"down","t":40,"key":145}. Strings end at the next
// quote, with no escapes, and words such as true or null fail because strtod cannot read them.
// Text after the closing brace is ignored.
bool ParseEvent(const std::string &line, Event *out) {
    const char *p = line.c_str();
    while (*p && *p != '{')
        ++p;
    if (!*p++)
        return false;
    while (*p && *p != '}') {
        while (*p == ' ' || *p == ',')
            ++p;
        if (*p != '"')
            return false;
        const char *keyEnd = strchr(p + 1, '"');
        if (!keyEnd)
            return false;
        const std::string key(p + 1, keyEnd);
        p = keyEnd + 1;
        while (*p == ' ' || *p == ':')
            ++p;
        // A key that appears twice shares one Value: its numbers and rows are appended, while its
        // text is replaced.
        Value &value = (*out)[key];
        if (*p == '"') {
            const char *end = strchr(p + 1, '"');
            if (!end)
                return false;
            value.text.assign(p + 1, end);
            p = end + 1;
        } else if (*p == '[' && p[1] == '[') {
            // Steps over the outer bracket only, so that ParseNumbers finds p on an inner one each
            // time. The two opening brackets must touch for a list to be taken as nested.
            ++p;
            while (*p == '[') {
                value.rows.emplace_back();
                if (!ParseNumbers(p, &value.rows.back()))
                    return false;
                while (*p == ',' || *p == ' ')
                    ++p;
            }
            if (*p++ != ']')
                return false;
        } else if (*p == '[') {
            if (!ParseNumbers(p, &value.numbers))
                return false;
        } else {
            char *end;
            value.numbers.push_back(strtod(p, &end));
            if (end == p)
                return false;
            p = end;
        }
    }
    return *p == '}';
}

// The fallback also covers a key that holds only text or rows. For a list it gives the first
// number.
double Num(const Event &e, const char *key, double otherwise = 0) {
    auto it = e.find(key);
    return it == e.end() || it->second.numbers.empty() ? otherwise : it->second.numbers[0];
}

// The fallback is for a missing key only; a key with an empty list gives an empty list.
std::vector<double> List(const Event &e, const char *key, std::vector<double> otherwise) {
    auto it = e.find(key);
    return it == e.end() ? otherwise : it->second.numbers;
}

// ---- the world walking sees, recording its calls --------------------------------------------------

struct Timer {
    // The due time is in milliseconds of the fake clock. The sequence number settles ties, so
    // timers due at the same moment run in the order they were added.
    u32 due;
    unsigned sequence;
    EventTimerProc proc;
    u32 param;
};

// The recording calls answer from these fields and append to calls, so a script controls
// everything walking can observe. The position is kept in doubles so that many small frame steps
// add up with little rounding; AgentPointOf narrows it to float.
struct World {
    u32 now = 0;
    u32 agent = 0;
    double pos[2] = {};
    u32 plane = 0;
    float dir[2] = {1, 0};
    Coord3f look = {1, 0, 0};
    bool still = true, frozen = false, freeLook = false;
    std::set<u32> held;
    std::vector<Timer> timers;
    unsigned sequence = 0;
    double rayOrigin[2] = {};
    u32 rayPlane = 0;
    bool rayMiss = false;
    std::vector<std::vector<double>> starts;
    std::vector<std::string> calls;
    // Once set it stays set until the world is replaced, so a single bad value anywhere in a
    // script fails it. SetRotation also sets it for a finite rate outside -1 to 1.
    bool nonFinite = false;
};
// The calls in kCalls carry no context argument, so they find the running test's world here. It is
// set only between SetUp and TearDown.
World *g_world;

std::string F6(double v) {
    char text[64];
    snprintf(text, sizeof(text), "%.6f", v);
    return text;
}

// Writes the line form that the model's output is compared with, such as "rot t=120
// rate=0.425000". SameCall splits on spaces, so an argument must not contain one; lists use
// commas.
void Log(const std::string &kind, const std::string &args = "") {
    g_world->calls.push_back(kind + " t=" + std::to_string(g_world->now) + (args.empty() ? "" : " " + args));
}

std::string PointText(const AgentPoint *p) {
    return "p=" + F6(p->x) + "," + F6(p->y) + "," + std::to_string(p->plane);
}

u32 NowMs() {
    return g_world->now;
}
u32 PlayerAgent(u32) {
    return g_world->agent;
}
void AgentPointOf(u32, AgentPoint *out) {
    *out = {float(g_world->pos[0]), float(g_world->pos[1]), g_world->plane, nullptr};
}
BOOL AgentIsStill(u32) {
    return g_world->still;
}
void GetMoveDirection(float out[2]) {
    out[0] = g_world->dir[0];
    out[1] = g_world->dir[1];
}
BOOL IsFrozen() {
    return g_world->frozen;
}
void Move(const float dir[2], float distance, int forward, int strafe, BOOL send) {
    if (!std::isfinite(dir[0]) || !std::isfinite(dir[1]))
        g_world->nonFinite = true;
    // HeldKeysGiveTheMovementKinds searches for " send=1 " with both spaces, so send must keep an
    // argument after it.
    Log("move", "f=" + std::to_string(forward) + " s=" + std::to_string(strafe) + " send=" + std::to_string(send ? 1 : 0) +
                    " dist=" + F6(distance) + " dir=" + F6(dir[0]) + "," + F6(dir[1]));
}
void WalkToPoint(const AgentPoint *point) {
    Log("walkto", PointText(point));
}
void MoveToPoint(const AgentPoint *point) {
    Log("moveto", PointText(point));
}
void StopCall() {
    Log("stop");
}
BOOL SetRotation(float rate) {
    // Written as a negated range so that a NaN, which fails both comparisons, is caught as well.
    if (!(rate >= -1 && rate <= 1))
        g_world->nonFinite = true;
    Log("rot", "rate=" + F6(rate));
    return TRUE;
}
void SetMoveDirection(const float dir[2]) {
    if (!std::isfinite(dir[0]) || !std::isfinite(dir[1]))
        g_world->nonFinite = true;
    // The new direction is kept, so the next GetMoveDirection answers with the way walking last
    // turned the character.
    g_world->dir[0] = dir[0];
    g_world->dir[1] = dir[1];
    Log("face", "dir=" + F6(dir[0]) + "," + F6(dir[1]));
}
void CamSetMode(unsigned mode, BOOL on) {
    Log("cam", "mode=" + std::to_string(mode) + " on=" + std::to_string(on ? 1 : 0));
}
void CamNoteKeyMove() {
    Log("notekey");
}
BOOL CamIsFreeLook() {
    return g_world->freeLook;
}
void CamGetLookVector(Coord3f *out) {
    *out = g_world->look;
}
// Replaces the view with a simple linear map: with the origin at 0,0 the screen point 0.1,0.2 hits
// 100,200. On a miss hit is left untouched.
BOOL ScreenRay(const float point[2], AgentPoint *hit) {
    if (g_world->rayMiss)
        return FALSE;
    *hit = {float(g_world->rayOrigin[0] + 1000.0 * point[0]), float(g_world->rayOrigin[1] + 1000.0 * point[1]),
            g_world->rayPlane, nullptr};
    return TRUE;
}
void ShowTargetCursor(const AgentPoint *point) {
    Log("cursor", PointText(point));
}
BOOL KeyHeld(u32 action) {
    return g_world->held.count(action) != 0;
}
void TimerAdd(float seconds, EventTimerProc proc, u32 param) {
    // Seconds become whole milliseconds, with any fraction cut off: 0.2 added at 1000 is due at
    // 1200.
    g_world->timers.push_back({g_world->now + u32(seconds * 1000), ++g_world->sequence, proc, param});
}
// The first in due order, as the event context's queue removes it.
void TimerRemove(EventTimerProc proc, u32 param) {
    // Due times are compared by signed difference, which holds when the 32-bit clock wraps: 5
    // minus 0xfffffff0 is 21, so 5 counts as later. At most one timer is removed even if several
    // match, and finding none is no error.
    auto best = g_world->timers.end();
    for (auto it = g_world->timers.begin(); it != g_world->timers.end(); ++it)
        if (it->proc == proc && it->param == param &&
            (best == g_world->timers.end() || int(it->due - best->due) < 0 ||
             (it->due == best->due && it->sequence < best->sequence)))
            best = it;
    if (best != g_world->timers.end())
        g_world->timers.erase(best);
}
BOOL MissionStart(unsigned index, AgentPoint *out) {
    if (index >= g_world->starts.size())
        return FALSE;
    *out = {float(g_world->starts[index][0]), float(g_world->starts[index][1]), 0, nullptr};
    return TRUE;
}

// Filled by position, so the order must follow the members of GmWalkCalls. Swapping two functions
// of the same signature, such as WalkToPoint and MoveToPoint, would still compile and only show up
// as wrong calls.
const GmWalkCalls kCalls = {
    NowMs,        PlayerAgent,   AgentPointOf,     AgentIsStill,    GetMoveDirection, IsFrozen,
    Move,         WalkToPoint,   MoveToPoint,      StopCall,        SetRotation,      SetMoveDirection,
    CamSetMode,   CamNoteKeyMove, CamIsFreeLook,   CamGetLookVector, ScreenRay,       ShowTargetCursor,
    KeyHeld,      TimerAdd,      TimerRemove,      MissionStart,
};

// Runs one timer at a time and searches again from the start, because a handler may add or remove
// timers and so invalidate the iterators. A timer that a handler adds already due runs in the same
// pass.
void FireDueTimers() {
    for (;;) {
        auto first = g_world->timers.end();
        for (auto it = g_world->timers.begin(); it != g_world->timers.end(); ++it)
            if (int(g_world->now - it->due) >= 0 &&
                (first == g_world->timers.end() || int(it->due - first->due) < 0 ||
                 (it->due == first->due && it->sequence < first->sequence)))
                first = it;
        if (first == g_world->timers.end())
            return;
        // Copied and erased before its handler runs, so the handler sees the timer as gone and may
        // add it again.
        const Timer timer = *first;
        g_world->timers.erase(first);
        const EventTimerPayload payload = {timer.param, 0.2f};
        const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_TIMER, sizeof(payload), nullptr, nullptr};
        timer.proc(&hdr, &payload);
    }
}

// The test framework builds a new fixture, and so a new m_world, for each test, but walking's own
// state outlives it. That is why walking is shut down on both sides of a test.
class GmWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &m_world;
        GmWalkSetCallsForTest(&kCalls);
        // Runs after the recording calls are installed, so whatever the shutdown calls lands in
        // this world; the clear below then starts the test with an empty record.
        GmWalkShutdown();
        m_world.calls.clear();
    }
    void TearDown() override {
        // The order matters: the shutdown may still make calls, so it needs the recording
        // functions and a valid g_world, which is cleared last.
        GmWalkShutdown();
        GmWalkSetCallsForTest(nullptr);
        g_world = nullptr;
    }

    // Applies one script event. The clock moves first, then due timers fire, and only then does
    // the operation act, so a timer due exactly at the event's time runs before it. An event
    // without a time leaves the clock where it was.
    void Run(const Event &e) {
        World &w = m_world;
        // Going through 64 bits makes a time past the 32-bit range wrap, so 4294967301 becomes 5.
        // Converting such a double straight to u32 would be undefined.
        if (e.count("t"))
            w.now = u32(u64(Num(e, "t")));
        FireDueTimers();
        const std::string op = e.at("op").text;
        // Filled by the key calls but not compared here; OnlyWalkingsKeysAreHandled checks it.
        int handled = 0;
        if (op == "init") {
            // A fresh world has agent 0, which walking treats as not valid, so a script's init is
            // what makes movement possible.
            w.agent = 1;
            const std::vector<double> pos = List(e, "pos", {0, 0, 0}), dir = List(e, "dir", {1, 0}),
                                      look = List(e, "look", {1, 0, 0});
            w.pos[0] = pos[0], w.pos[1] = pos[1], w.plane = u32(pos[2]);
            w.dir[0] = float(dir[0]), w.dir[1] = float(dir[1]);
            w.look = {float(look[0]), float(look[1]), float(look[2])};
            GmWalkSetPlayer(u32(Num(e, "player", 1)));
            GmWalkSetDoubleTap(Num(e, "doubleTap", 1) != 0);
        } else if (op == "down") {
            // The key joins the held set before walking hears of it, and leaves it before the
            // key-up call, so KeyHeld already gives the new state if asked during either call.
            w.held.insert(u32(Num(e, "key")));
            GmWalkKeyDown(u32(Num(e, "key")), &handled);
        } else if (op == "up") {
            w.held.erase(u32(Num(e, "key")));
            GmWalkKeyUp(u32(Num(e, "key")), &handled);
        } else if (op == "update") {
            GmWalkUpdate(float(Num(e, "dt")));
        } else if (op == "frames") {
            const std::vector<double> vel = List(e, "vel", {0, 0});
            const u32 step = u32(Num(e, "step"));
            // Each frame moves the clock and the character before timers and the update run, so
            // both see the new state. At velocity 300 and a step of 16 the character moves 4.8
            // units per frame.
            for (int i = 0; i < int(Num(e, "n")); ++i) {
                w.now += step;
                w.pos[0] += vel[0] * step / 1000.0;
                w.pos[1] += vel[1] * step / 1000.0;
                FireDueTimers();
                GmWalkUpdate(float(step / 1000.0));
            }
        } else if (op == "pos") {
            const std::vector<double> pos = List(e, "pos", {});
            w.pos[0] = pos[0], w.pos[1] = pos[1], w.plane = u32(pos[2]);
        } else if (op == "dir") {
            const std::vector<double> dir = List(e, "dir", {});
            w.dir[0] = float(dir[0]), w.dir[1] = float(dir[1]);
        } else if (op == "look") {
            const std::vector<double> look = List(e, "look", {});
            w.look = {float(look[0]), float(look[1]), float(look[2])};
        } else if (op == "still") {
            w.still = Num(e, "v") != 0;
        } else if (op == "frozen") {
            w.frozen = Num(e, "v") != 0;
        } else if (op == "freeLook") {
            w.freeLook = Num(e, "v") != 0;
        } else if (op == "stick") {
            const std::vector<double> v = List(e, "v", {});
            const float stick[2] = {float(v[0]), float(v[1])};
            GmWalkSetStick(stick);
        } else if (op == "mousedown") {
            GmWalkMouseDown(u32(Num(e, "buttons")), Num(e, "force") != 0);
        } else if (op == "mousehold") {
            GmWalkMouseHold();
        } else if (op == "mouseup") {
            GmWalkMouseUp();
        } else if (op == "mousemove" || op == "click" || op == "screen") {
            // These three operations all carry a screen point in p and differ only in the function
            // that receives it.
            const std::vector<double> p = List(e, "p", {});
            const float point[2] = {float(p[0]), float(p[1])};
            if (op == "mousemove")
                GmWalkMouseMove(point);
            else if (op == "click")
                GmWalkClickGround(point);
            else
                GmWalkMoveToScreenPoint(point);
        } else if (op == "ray") {
            const std::vector<double> origin = List(e, "origin", {0, 0});
            w.rayOrigin[0] = origin[0], w.rayOrigin[1] = origin[1];
            w.rayPlane = u32(Num(e, "plane"));
            w.rayMiss = Num(e, "miss") != 0;
        } else if (op == "starts") {
            w.starts = e.at("points").rows;
        } else if (op == "world") {
            const std::vector<double> p = List(e, "p", {});
            const AgentPoint point = {float(p[0]), float(p[1]), u32(p[2]), nullptr};
            GmWalkMoveToWorldPoint(&point);
        } else if (op == "start") {
            GmWalkMoveToMissionStart(unsigned(Num(e, "index")));
        } else if (op == "stop") {
            GmWalkStopCommand();
        } else if (op == "autorunoff") {
            GmWalkAutorunOff();
        } else if (op == "reset") {
            GmWalkReset();
        } else if (op == "doubletap") {
            GmWalkSetDoubleTap(Num(e, "v") != 0);
        } else if (op == "shutdown") {
            GmWalkShutdown();
        } else {
            // Fails the test instead of skipping the event, so a misspelled operation cannot pass
            // unnoticed.
            ADD_FAILURE() << "unknown operation " << op;
        }
    }

    World m_world;
};

// ---- the scripts ------------------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string &text) {
    // Blank lines are dropped, so an extra newline in the model's output is not counted as a call.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Same kind, time and arguments; numbers within 1e-4 (relative beyond 1).
bool SameCall(const std::string &a, const std::string &b) {
    // Both lines are read word by word in step, so the arguments must come in the same order under
    // the same names. A line that ends early is a mismatch.
    std::istringstream sa(a), sb(b);
    std::string ta, tb;
    while (true) {
        const bool moreA = bool(sa >> ta), moreB = bool(sb >> tb);
        if (moreA != moreB)
            return false;
        if (!moreA)
            return true;
        // A word without an equals sign, such as the kind of call, must match exactly.
        const size_t ea = ta.find('='), eb = tb.find('=');
        if (ea == std::string::npos || eb == std::string::npos) {
            if (ta != tb)
                return false;
            continue;
        }
        if (ta.substr(0, ea) != tb.substr(0, eb))
            return false;
        std::istringstream va(ta.substr(ea + 1)), vb(tb.substr(eb + 1));
        std::string na, nb;
        while (true) {
            // Splits lists such as dir=1.000000,0.000000 and requires equal lengths; a single
            // number is a list of one.
            const bool moreNa = bool(std::getline(va, na, ',')), moreNb = bool(std::getline(vb, nb, ','));
            if (moreNa != moreNb)
                return false;
            if (!moreNa)
                break;
            const double x = strtod(na.c_str(), nullptr), y = strtod(nb.c_str(), nullptr);
            // At 0.5 a difference of 0.0001 is allowed, at 100 one of 0.01. The test is negated so
            // that a NaN on either side counts as a difference.
            if (!(std::fabs(x - y) <= 1e-4 * std::fmax(1.0, std::fabs(x))))
                return false;
        }
    }
}

std::string ModelOutput(const std::string &script) {
    const std::string model = std::string(VY_SOURCE_DIR) + "/Tools/GmWalkModel.py";
    // This small program gives the model an argv of its own: its path, the script, and the first
    // argument the small program itself received. The right side is evaluated before sys.argv is
    // replaced. Running it as __main__ makes the model act as if started from the command line.
    // Both paths sit in single quotes, so they must not contain one.
    const std::string program = "import runpy, sys\n"
                                "sys.argv = ['" + model + "', '" + script + "', sys.argv[1]]\n"
                                "runpy.run_path(sys.argv[0], run_name='__main__')\n";
    return TestPythonOutput(program.c_str());
}

TEST_F(GmWalkTest, EveryScriptMakesTheModelsCalls) {
    const std::string folder = TestDataPath("GmWalk");
    std::vector<std::string> scripts;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Requires a name in front of the ending, so a file called just ".jsonl" is not taken.
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0)
                scripts.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the order of runs and reports the same everywhere.
    std::sort(scripts.begin(), scripts.end());
    // Without a minimum, a missing or emptied folder would leave the loop below with nothing to do
    // and the test would pass.
    ASSERT_GE(scripts.size(), 20u);
    for (const std::string &name : scripts) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        // Shuts down while the old world is still in place, so calls and timer removals from the
        // last script do not reach the new one.
        GmWalkShutdown();
        m_world = World();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.empty())
                continue;
            Event e;
            // A line that cannot be read ends the whole test, not just this script, since the
            // events after it would run from the wrong state.
            ASSERT_TRUE(ParseEvent(line, &e)) << line;
            Run(e);
        }
        EXPECT_FALSE(m_world.nonFinite);
        const std::vector<std::string> want = Lines(ModelOutput(path));
        // A model that failed to run also gives no lines, and this reports it as such instead of
        // as a difference in count.
        ASSERT_FALSE(want.empty()) << "the model wrote nothing";
        const std::vector<std::string> &got = m_world.calls;
        const size_t common = std::min(want.size(), got.size());
        size_t i = 0;
        // Stops at the first call that differs and reports only that one, because a single
        // divergence can shift everything after it. The counts are compared only when the shared
        // part agrees.
        while (i < common && SameCall(got[i], want[i]))
            ++i;
        if (i < common)
            ADD_FAILURE() << "call " << i << ": walking made\n  " << got[i] << "\nthe model\n  " << want[i];
        else
            EXPECT_EQ(got.size(), want.size()) << "walking made " << got.size() << " calls, the model " << want.size();
    }
}

// ---- tables -----------------------------------------------------------------------------------------

// The keys held give the axes whose movement kind the character client sends.
TEST_F(GmWalkTest, HeldKeysGiveTheMovementKinds) {
    // The last row shows that autorun counts as forward: with the positive strafe key it gives the
    // same kind 3 as the forward key does.
    const struct {
        std::vector<u32> keys;
        u32 kind;
    } rows[] = {
        {{GM_WALK_KEY_FORWARD}, 1},
        {{GM_WALK_KEY_FORWARD, GM_WALK_KEY_STRAFE_NEG}, 2},
        {{GM_WALK_KEY_FORWARD, GM_WALK_KEY_STRAFE_POS}, 3},
        {{GM_WALK_KEY_BACKWARD}, 4},
        {{GM_WALK_KEY_BACKWARD, GM_WALK_KEY_STRAFE_NEG}, 5},
        {{GM_WALK_KEY_BACKWARD, GM_WALK_KEY_STRAFE_POS}, 6},
        {{GM_WALK_KEY_STRAFE_NEG}, 7},
        {{GM_WALK_KEY_STRAFE_POS}, 8},
        {{GM_WALK_KEY_AUTORUN, GM_WALK_KEY_STRAFE_POS}, 3},
    };
    for (const auto &row : rows) {
        // Each row starts from nothing, so keys pressed for the row before cannot add to this
        // one's axes.
        GmWalkShutdown();
        m_world = World();
        m_world.agent = 1;
        GmWalkSetPlayer(1);
        for (u32 key : row.keys) {
            int handled = 0;
            GmWalkKeyDown(key, &handled);
            EXPECT_EQ(handled, 1);
        }
        m_world.now = 100;
        GmWalkUpdate(0.016f);
        GmWalkState state;
        GmWalkGetState(&state);
        EXPECT_EQ(CharCliMoveCode(state.forward, state.strafe), row.kind) << row.keys[0];
        unsigned moves = 0;
        // Each match adds one. The space after "move" keeps "moveto" calls out, and calls with
        // send=0 do not count, so exactly one move may have been sent.
        for (const std::string &call : m_world.calls)
            moves += call.rfind("move ", 0) == 0 && call.find(" send=1 ") != std::string::npos;
        EXPECT_EQ(moves, 1u);
    }
}

// Turning while walking starts slowly: the rate by how long the turn key has been held.
TEST_F(GmWalkTest, TurnRateGrowsWithTheTimeHeld) {
    // The rates climb in steps up to 1: a turn key held 0.4 seconds gives 0.425, and past one
    // second, at 1.1, the full rate.
    const struct {
        float held;
        float rate;
    } rows[] = {{0.4f, 0.425f}, {0.6f, 0.565f}, {0.9f, 0.752f}, {1.1f, 1.0f}};
    for (const auto &row : rows) {
        GmWalkShutdown();
        m_world = World();
        m_world.agent = 1;
        GmWalkSetPlayer(1);
        int handled = 0;
        GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
        GmWalkKeyDown(GM_WALK_KEY_TURN_POS, &handled);
        m_world.now = 100;
        // The held time is handed over as the length of one update. The clock stands at the same
        // 100 and 120 in each row, so the differing rates can only come from the seconds passed
        // here.
        GmWalkUpdate(row.held);
        m_world.now = 120;
        GmWalkUpdate(0.001f);
        GmWalkState state;
        GmWalkGetState(&state);
        EXPECT_FLOAT_EQ(state.rate, row.rate) << row.held;
        // Turning in place turns at full rate.
        GmWalkKeyUp(GM_WALK_KEY_FORWARD, &handled);
        // The turn key is still down and only forward was released, so even the row held for 0.4
        // seconds must now jump from 0.425 to 1.
        m_world.now = 140;
        GmWalkUpdate(0.001f);
        GmWalkGetState(&state);
        EXPECT_FLOAT_EQ(state.rate, 1.0f);
    }
}

// ---- what walking refuses ----------------------------------------------------------------------------

TEST_F(GmWalkTest, OnlyWalkingsKeysAreHandled) {
    // These are neighbours of handled keys: 144 and 147 enclose 145 and 146, 161 and 176 come just
    // before 162 and 177, and 184 follows 183. A range check off by one would show here.
    for (u32 key : {144u, 147u, 161u, 176u, 184u}) {
        int handled = 0;
        GmWalkKeyDown(key, &handled);
        GmWalkKeyUp(key, &handled);
        EXPECT_EQ(handled, 0) << key;
    }
    // No player has been set in this test, so a key is reported as handled whether or not it can
    // move anything.
    for (u32 key : {145u, 146u, 162u, 163u, 172u, 173u, 177u, 183u}) {
        int down = 0, up = 0;
        GmWalkKeyDown(key, &down);
        GmWalkKeyUp(key, &up);
        EXPECT_EQ(down, 1) << key;
        EXPECT_EQ(up, 1) << key;
    }
}

// Without a player or its agent nothing moves; a stick reporting garbage does not walk.
TEST_F(GmWalkTest, NothingMovesWithoutAPlayerOrFromANonFiniteStick) {
    int handled = 0;
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    GmWalkUpdate(0.016f);
    // The second attempt has a player, but the world's agent is still 0, so it tests the other
    // half of the condition.
    GmWalkSetPlayer(1);
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    GmWalkUpdate(0.016f);   // the agent is not valid
    EXPECT_TRUE(m_world.calls.empty());
    // Drops the forward key pressed above; otherwise it could cause movement by itself once the
    // agent is valid and hide what the stick does.
    GmWalkShutdown();
    m_world.agent = 1;
    GmWalkSetPlayer(1);
    // Only one component is bad, so this shows that a valid 1 on the other axis is not used alone.
    const float stick[2] = {std::nanf(""), 1};
    GmWalkSetStick(stick);
    GmWalkUpdate(0.016f);
    EXPECT_TRUE(m_world.calls.empty());
}

TEST_F(GmWalkTest, ATapTimerOfNoKeyStateIsFatal) {
    m_world.agent = 1;
    GmWalkSetPlayer(1);
    GmWalkSetDoubleTap(TRUE);
    int handled = 0;
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    ASSERT_EQ(m_world.timers.size(), 1u);
    // With double tap on, pressing a key starts a timer whose parameter names a key state; for the
    // forward key that is 1.
    EXPECT_EQ(m_world.timers[0].param, 1u);
    const EventTimerProc proc = m_world.timers[0].proc;
    // Parameter 7 names no key state, so calling the handler directly with it must trip the range
    // check.
    const EventTimerPayload payload = {7, 0.2f};
    const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_TIMER, sizeof(payload), nullptr, nullptr};
    // The statement runs in a child process, so the expected exit does not end the test run. The
    // text is matched against what the child wrote to its error output.
    EXPECT_EXIT(proc(&hdr, &payload), ::testing::ExitedWithCode(1), "evt.code < KEYSTATES");
}

// The real calls answer safely without a map, a view or a controlled character.
TEST_F(GmWalkTest, TheRealCallsAnswerWithoutAMap) {
    // Null puts the real calls back in place of the recording ones.
    GmWalkSetCallsForTest(nullptr);
    const float point[2] = {0.1f, 0.2f};
    GmWalkMoveToScreenPoint(point);
    GmWalkMoveToMissionStart(0);
    GmWalkSetStick(point);
    GmWalkUpdate(0.016f);   // no player
    GmWalkState state;
    GmWalkGetState(&state);
    // Reaching this line is the main result, since each call above had to return without a map;
    // the state then shows that no forward movement was left behind.
    EXPECT_EQ(state.forward, 0);
    // Restored so that the shutdown in TearDown runs against the recording calls, as in the other
    // tests.
    GmWalkSetCallsForTest(&kCalls);
}

}  // namespace gm_walk_test
