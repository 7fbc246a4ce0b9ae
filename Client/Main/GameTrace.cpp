/*
 * Records a scripted run as one JSON line a frame. Between frames the log handler, the send tap
 * and GameTraceNoteInput fill buffers; GameTraceOnFrame drains them, asks the engine for the
 * current view, agent, camera and interface state through the small builders below, and hands the
 * finished line to WriteLine. An open descriptor in s_trace.fd is what makes the trace "on", and
 * GameTraceStop closes it again. Only the log buffer has a lock, since the log handler may run on
 * any thread; s_trace has none.
 */
#include "Client/Main/GameTrace.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Main/InputScript.h"
#include "Client/Ui/Game/GmAgentSelection.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCinematic.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"

namespace {

// The game view: child 6 of the game frame.
const std::vector<u32> kViewPath = {0, 2, 6};
// The store frame's page rows are its children 0 to 20.
constexpr u32 kStorePageRows = 21;
// A flood of log lines between two frames is cut here; the line says how many went.
constexpr size_t kLogLinesMax = 512;
// The same cut for game messages: the first 512 since the last line are kept with their bytes,
// later ones are only counted.
constexpr size_t kSentMax = 512;

// One game message waiting for the next line, its field bytes already turned to text, two hex
// digits each.
struct Sent {
    u32 id;
    std::string hex;
};

// Everything but the log buffer, replaced as a whole by GameTraceResetForTest. No lock guards it,
// so code that may run on another thread has to keep its data elsewhere, as OnLog does.
struct TraceState {
    // Negative while no trace is running; the functions that record or write test this first.
    int fd = -1;
    bool started = false;   // frame 0 is written
    // The number the next line will carry.
    u32 frame = 0;
    u32 startMs = 0;
    // Finished JSON objects, so that building the line only has to join them with commas.
    std::vector<std::string> input;
    std::vector<std::vector<u32>> watches;
    std::vector<Sent> sent;
    size_t sentDropped = 0;
};
TraceState s_trace;

// The log handler runs on any thread, and may still run while the program ends: its lines are
// never destroyed.
std::mutex s_logLock;
std::vector<std::string> &s_logLines = *new std::vector<std::string>;
// Guarded by s_logLock like the lines, and set back to 0 in the same hold that takes them.
size_t s_logDropped;

// The text is escaped here and kept as a ready JSON string. The mutex is not recursive, so nothing
// called under it may log and come back into this handler on the same thread.
void OnLog(unsigned, const char16_t *text) {
    std::lock_guard<std::mutex> hold(s_logLock);
    if (s_logLines.size() < kLogLinesMax)
        s_logLines.push_back(GameTraceJsonString(text));
    else
        ++s_logDropped;
}

// Keeps messages of the game channel only. The fields are copied as hex during the call, so
// nothing here relies on the sender's buffer afterwards.
void OnSend(u32 channelId, u32 msgId, const void *fields, unsigned bytes) {
    if (channelId != MSG_CHANNEL_GAME || s_trace.fd < 0)
        return;
    if (s_trace.sent.size() >= kSentMax) {
        ++s_trace.sentDropped;
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    // High half of the byte first, in memory order: the bytes 0x0a 0xff become "0aff".
    for (unsigned i = 0; i < bytes; ++i) {
        const u8 b = static_cast<const u8 *>(fields)[i];
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    s_trace.sent.push_back({msgId, std::move(hex)});
}

// The path as scripts write it: {0, 2, 6} gives "0/2/6". Codes go through int, so 0xFFFFFFFF
// prints as -1.
std::string PathKey(const std::vector<u32> &path) {
    std::string text;
    for (u32 code : path)
        text += (text.empty() ? "" : "/") + std::to_string(int(code));
    return text;
}

// The codes of the direct children in sibling order, "[]" for frame 0. Siblings may share a code,
// so a number can appear twice.
std::string Children(FrameId id) {
    std::string out = "[";
    if (id) {
        bool first = true;
        for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_SIBLING, 0); child;
             child = FrameGetRelative(id, FRAME_REL_NEXT_SIBLING, child)) {
            out += (first ? "" : ",") + std::to_string(int(FrameGetChildId(child)));
            first = false;
        }
    }
    return out + "]";
}

// A component that is not finite turns into null, so the array keeps its three places.
std::string Vec3(const Coord3f &v) {
    return "[" + GameTraceJsonFloat(v.x) + "," + GameTraceJsonFloat(v.y) + "," + GameTraceJsonFloat(v.z) + "]";
}

// One member for each watched path, in the order the watches were added. GameTraceAddWatch refuses
// a path it already has, so no key repeats.
std::string Watch() {
    std::string out = "{";
    for (size_t i = 0; i < s_trace.watches.size(); ++i) {
        // Looked up again for every line: a frame that is destroyed and made anew is picked up
        // under the same key, and one that is gone shows as exists false.
        const FrameId id = InputScriptFindFrame(s_trace.watches[i]);
        out += (i ? "," : "") + GameTraceJsonString(PathKey(s_trace.watches[i])) + ":";
        if (!id) {
            out += "{\"exists\":false}";
            continue;
        }
        Rect2f rect;
        FrameGetScreenRect(id, &rect);
        out += std::string("{\"exists\":true,\"shown\":") + (FrameIsVisible(id) ? "true" : "false") +
               ",\"enabled\":" + (FrameIsEnabledInTree(id) ? "true" : "false") +
               ",\"opacity\":" + GameTraceJsonFloat(FrameGetOpacity(id)) + ",\"rect\":[" +
               GameTraceJsonFloat(rect.x0) + "," + GameTraceJsonFloat(rect.y0) + "," + GameTraceJsonFloat(rect.x1) +
               "," + GameTraceJsonFloat(rect.y1) + "],\"children\":" + Children(id) + "}";
    }
    return out + "}";
}

// Takes the heading from the controlled character and the facing from the agent's view; the two
// are separate values and may differ. Without a valid controlled agent the whole member is null.
std::string Agent() {
    const AgentId agent = CharCliAgentGetControlled();
    if (!agent || !AgentIsValid(agent))
        return "null";
    AgentPoint point;
    AgentGetPoint(&point, agent);
    float heading[2];
    CharCliGetControlledFacing(heading);
    std::string facing = "null";
    // Only a view has a facing; asking without one logs a line.
    if (AvGetKind(agent)) {
        float direction[2];
        AvGetDirection(direction, agent);
        facing = GameTraceDegrees(direction);
    }
    return "{\"id\":" + std::to_string(agent) + ",\"x\":" + GameTraceJsonFloat(point.x) +
           ",\"y\":" + GameTraceJsonFloat(point.y) + ",\"plane\":" + std::to_string(point.plane) +
           ",\"heading\":" + GameTraceDegrees(heading) + ",\"facing\":" + facing +
           ",\"clockMs\":" + std::to_string(AgentGetTime()) + "}";
}

// The terrain's altitude under a point, null off the map.
std::string Ground(const Coord3f &point) {
    if (!MapIsCreated() || !std::isfinite(point.x) || !std::isfinite(point.y))
        return "null";
    float rect[4];
    MapGetRect(rect);
    // Map edges count as inside. Written as "not inside", the test also gives null when a bound is
    // not a number.
    if (!(point.x >= rect[0] && point.x <= rect[2] && point.y >= rect[1] && point.y <= rect[3]))
        return "null";
    const float xy[2] = {point.x, point.y};
    return GameTraceJsonFloat(MapQueryTerrainAltitude(xy, 0));
}

// The mode flags are listed by bit number: a mask of binary 101 becomes [0,2]. The ground altitude
// is taken under the eye, not under the target.
std::string Camera() {
    Coord3f eye, target;
    float fov;
    GmCamGetView(&eye, &target, &fov);
    GmCamState state;
    GmCamGetState(&state);
    std::string modes = "[";
    for (unsigned mode = 0; mode < CAM_MODES; ++mode)
        if (state.modes & (1u << mode))
            modes += (modes.size() > 1 ? "," : "") + std::to_string(mode);
    modes += "]";
    return "{\"eye\":" + Vec3(eye) + ",\"target\":" + Vec3(target) + ",\"fov\":" + GameTraceJsonFloat(fov) +
           ",\"kind\":" + std::to_string(state.kind) + ",\"modes\":" + modes +
           ",\"yaw\":" + GameTraceJsonFloat(state.yaw) + ",\"pitch\":" + GameTraceJsonFloat(state.pitch) +
           ",\"distance\":" + GameTraceJsonFloat(state.distance) + ",\"range\":[" +
           GameTraceJsonFloat(state.minDistance) + "," + GameTraceJsonFloat(state.maxDistance) +
           "],\"firstPerson\":" + (state.firstPerson ? "true" : "false") + ",\"ground\":" + Ground(eye) + "}";
}

// Walking's axes of the last step, the turn rate given and the movement modes.
// The target panel's agent (0 while it is hidden) and its pulse.
std::string Target(FrameId view) {
    // These values stand when there is no view or no target panel, so the member is written either
    // way.
    u32 agent = 0;
    BOOL pulse = FALSE;
    if (const FrameId panel = view ? FrameGetChild(view, GM_VIEW_CHILD_TARGET) : 0)
        GmAgentSelectionGetState(panel, &agent, &pulse);
    return "{\"agent\":" + std::to_string(agent) + ",\"pulse\":" + (pulse ? "true" : "false") + "}";
}

// Whether a cinematic is on in the effects frame, and whether its skip may be asked.
std::string Cinematic(FrameId view) {
    BOOL active = FALSE, skip = FALSE;
    GmCinematicGetState(view ? FrameGetChild(view, GM_VIEW_CHILD_CINEMATIC) : 0, &active, &skip);
    return std::string("{\"active\":") + (active ? "true" : "false") + ",\"skip\":" + (skip ? "true" : "false") + "}";
}

// The store frame's page state and the page rows it has made (null without a store).
std::string Store() {
    const FrameId store = InputScriptFindFrame(INPUT_SCRIPT_STORE_PATH);
    const auto getState = UiScreenTableGet()->storeGetState;
    // ~0 means "no store" here, whether the frame is missing, the screen table has no state
    // function, or the function itself returns ~0.
    const u32 state = store && getState ? getState(store) : ~0u;
    if (state == ~0u)
        return "null";
    std::string rows;
    // Tests each row code by itself, so gaps show: rows 0 and 3 alone give [0,3].
    for (u32 code = 0; code < kStorePageRows; ++code)
        if (FrameGetChild(store, code))
            rows += (rows.empty() ? "" : ",") + std::to_string(code);
    return "{\"state\":" + std::to_string(state) + ",\"rows\":[" + rows + "]}";
}

std::string Walking() {
    GmWalkState state;
    GmWalkGetState(&state);
    return "{\"F\":" + std::to_string(state.forward) + ",\"S\":" + std::to_string(state.strafe) +
           ",\"rate\":" + GameTraceJsonFloat(state.rate) + ",\"autorun\":" + (state.autorun ? "true" : "false") +
           ",\"keyboardMoving\":" + (state.keyboardMoving ? "true" : "false") + "}";
}

// One write normally takes the whole line; the loop carries on after a short write or a signal.
// Called without s_logLock, since the failure path logs and may enter OnLog.
void WriteLine(const std::string &line) {
    size_t at = 0;
    while (at < line.size()) {
        const ssize_t n = write(s_trace.fd, line.data() + at, line.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, or the loop would never end. The message is built
        // before GameTraceStop, whose close could change errno.
        if (n <= 0) {
            LogMsg(LOG_TYPE_ERROR, "Game trace: write failed (%s); the trace stops", strerror(errno));
            GameTraceStop();
            return;
        }
        at += size_t(n);
    }
}

}  // namespace

std::string GameTraceJsonString(const char16_t *text) {
    std::string out = "\"";
    for (; text && *text; ++text) {
        const char16_t c = *text;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char unit[8];
            snprintf(unit, sizeof(unit), "\\u%04x", unsigned(c));
            out += unit;
        }
    }
    return out + "\"";
}

// A zero byte ends the text, because the units are passed on as a terminated string. UTF-8 would
// not be decoded: a two-byte letter comes out as two escapes.
std::string GameTraceJsonString(const std::string &text) {
    std::u16string units;
    // Bytes as Latin-1 code points: the texts here are ours and ASCII.
    for (unsigned char c : text)
        units += char16_t(c);
    return GameTraceJsonString(units.c_str());
}

std::string GameTraceJsonFloat(float v) {
    if (!isfinite(v))
        return "null";
    char text[32];
    // Nine significant digits are enough to read the same float back: 0.1f is written as
    // 0.100000001.
    snprintf(text, sizeof(text), "%.9g", double(v));
    return text;
}

// The zero vector has no direction, while atan2 would return 0 for it, the same as for +x. (0, 1)
// gives 90 and (-1, 0) gives 180.
std::string GameTraceDegrees(const float v[2]) {
    if (v[0] == 0 && v[1] == 0)
        return "null";
    return GameTraceJsonFloat(float(atan2(double(v[1]), double(v[0])) * 180.0 / M_PI));
}

void GameTraceStart() {
    const char *path = getenv("VY_GAME_TRACE");
    if (!path || !*path)
        return;
    // Ends a trace still running and empties all buffers, watches included, so a watch has to be
    // added after the start.
    GameTraceResetForTest();
    // An earlier trace of that name is emptied; a symbolic link as the last part of the path is
    // refused. A new file is readable and writable by its owner alone.
    s_trace.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s_trace.fd < 0) {
        LogMsg(LOG_TYPE_ERROR, "Game trace %s cannot be made (%s): the run goes on without it", path,
               strerror(errno));
        return;
    }
    // The hooks go in only once the file is open: GameTraceStop returns early without a descriptor
    // and would never take them out.
    LogAddHandler(OnLog);
    MsgConnSetSendTap(OnSend);
    LogMsg(LOG_TYPE_DEBUG, "Game trace %s", path);
}

BOOL GameTraceIsOn() {
    return s_trace.fd >= 0;
}

void GameTraceNoteInput(unsigned line, const std::string &text) {
    if (s_trace.fd >= 0)
        s_trace.input.push_back("{\"line\":" + std::to_string(line) + ",\"text\":" + GameTraceJsonString(text) + "}");
}

// Works without a running trace as well. A repeated path is dropped, since it would give the
// "watch" object the same key twice.
void GameTraceAddWatch(const std::vector<u32> &path) {
    for (const auto &w : s_trace.watches)
        if (w == path)
            return;
    s_trace.watches.push_back(path);
}

// Takes the log first, then decides whether the trace has begun, then builds and writes the line.
void GameTraceOnFrame() {
    if (s_trace.fd < 0)
        return;
    std::vector<std::string> log;
    size_t logDropped;
    {
        // The lines are swapped out so that the lock is held only briefly and the rest runs
        // without it. Whatever the calls below log goes to the next frame's line.
        std::lock_guard<std::mutex> hold(s_logLock);
        log.swap(s_logLines);
        logDropped = s_logDropped;
        s_logDropped = 0;
    }
    const FrameId view = FrameIsStarted() ? InputScriptFindFrame(kViewPath) : 0;
    if (!s_trace.started) {
        // Until the view first exists nothing is kept but the input that leads to it; frame 0
        // has what came since the frame before (the view's making).
        if (!view) {
            s_trace.sent.clear();
            s_trace.sentDropped = 0;
            return;
        }
        // Never goes back to false within a trace: when the view disappears later, lines still
        // come, with the view's "exists" false.
        s_trace.started = true;
        s_trace.startMs = TimeGetMs();
    }
    float dims[2];
    GmViewGetDims(dims);
    std::string line = "{\"frame\":" + std::to_string(s_trace.frame++) +
                       ",\"ms\":" + std::to_string(TimeGetMs() - s_trace.startMs) + ",\"input\":[";
    for (size_t i = 0; i < s_trace.input.size(); ++i)
        line += (i ? "," : "") + s_trace.input[i];
    line += "],\"view\":{\"exists\":" + std::string(view ? "true" : "false") + ",\"children\":" + Children(view) +
            ",\"flags\":" + std::to_string(GmViewGetFlags()) + ",\"dims\":[" + GameTraceJsonFloat(dims[0]) + "," +
            GameTraceJsonFloat(dims[1]) + "]},\"watch\":" + Watch() + ",\"agent\":" + Agent() +
            ",\"camera\":" + Camera();
    line += ",\"walking\":" + Walking() + ",\"target\":" + Target(view) + ",\"cinematic\":" + Cinematic(view) +
            ",\"store\":" + Store();
    line += ",\"sent\":[";
    for (size_t i = 0; i < s_trace.sent.size(); ++i)
        line += std::string(i ? "," : "") + "{\"id\":" + std::to_string(s_trace.sent[i].id) + ",\"hex\":\"" +
                s_trace.sent[i].hex + "\"}";
    line += "],\"log\":[";
    for (size_t i = 0; i < log.size(); ++i)
        line += (i ? "," : "") + log[i];
    // Cut lines are told as one more string in the array: 600 lines logged give 512 lines and "(88
    // more lines)".
    if (logDropped)
        line += std::string(log.empty() ? "" : ",") + "\"(" + std::to_string(logDropped) + " more lines)\"";
    // Told in "log", because "sent" holds only message objects. The comma depends on whether a
    // line or the note above came first.
    if (s_trace.sentDropped)
        line += std::string(log.empty() && !logDropped ? "" : ",") + "\"(" +
                std::to_string(s_trace.sentDropped) + " more messages sent)\"";
    line += "]}\n";
    // Emptied whether or not the write succeeds; the watches stay for the next line.
    s_trace.input.clear();
    s_trace.sent.clear();
    s_trace.sentDropped = 0;
    WriteLine(line);
}

void GameTraceStop() {
    if (s_trace.fd < 0)
        return;
    // Hooks come out before the descriptor closes. A second call returns above, and the buffers
    // keep their content until the next reset.
    MsgConnSetSendTap(nullptr);
    LogRemoveHandler(OnLog);
    close(s_trace.fd);
    s_trace.fd = -1;
}

void GameTraceResetForTest() {
    // Must come before the assignment, which would otherwise lose the open descriptor and leave
    // the hooks in place.
    GameTraceStop();
    s_trace = TraceState{};
    std::lock_guard<std::mutex> hold(s_logLock);
    s_logLines.clear();
    s_logDropped = 0;
}
