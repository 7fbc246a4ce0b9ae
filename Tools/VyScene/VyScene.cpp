// vyscene: the agent views run headless on a map, driven by a scene file.
//
//   vyscene [--archive PATH] (--map ID|null | --disk FILE) [--scene FILE] [--frames N]
//           [--frame-ms MS] [--eye X,Y,Z] [--target X,Y,Z] [--dump FILE] [--ui FILE]
//           [--sounds FILE] [--composite-data FILE] [--quality Q] [--caps] [CLIENT-ARGS...]
//   vyscene --composite-data FILE
//   vyscene [--archive PATH] --player WORD[,ITEM...] [--frames N]
//
// It registers the program's modules, opens the archive (PATH, committed at exit; by default a
// private copy of the fixture archive avfixtures.dat beside the program), creates the map (ID
// decimal or 0x-hex, "null" the empty default map, or a map file on disk), loads the composite
// data (archive file 13290, or FILE on disk in its place), runs AvInitialize, then N frames
// (default 1) of MS milliseconds (default 16): the scene lines now due, the view ray, AvUpdate,
// AvRender with the map's models, drawn and presented on the device VY_GFX picks; then AvShutdown.
// The program's clock is the scene's: frame F runs at F x MS ms after the start.
//
// The scene file holds one JSON object a line, each with "at_ms" (whole ms from the start) and one
// of: {"id": ID, "fields": [...]}, a server record of the game channel in the agent scripts'
// notation, packed by the client's registered format and handed to a connection's unpack and
// dispatch step; {"call": NAME, "args": [numbers]}, an agent-view api entry called by name,
// whose answer goes to stdout as "call NAME -> V" (a point as X,Y,Z, "-" for none; SceneCalls.h);
// {"camera": [EX, EY, EZ, TX, TY, TZ]}, the eye and target from then on. A line runs at the start
// of the first frame whose time has reached its at_ms; lines of the same time run in file order.
// A bad line is a usage error naming the file and line.
//
// Outputs, JSON lines: --dump one line after each frame {"frame", "clock", "shown", "footprints"
// (vertices of the footprints laid since AvInitialize), "target" (the manual target), "auto" (the
// automatic one), "highlight" (0 none), "views":
// [{"agent", "kind", "flags", "pos", "opacity", "models", "actions", "queued", "animFlags", "health"}]}
// ("actions" the codes queued on a character view, oldest first; "queued" the actions waiting,
// those sidelined on a trigger included; "animFlags" its animation-state word; "health" its bar
// fraction; a character view adds "anim", the animation it plays, "class", its class id, and
// "shadow", 0 none, 1 a blob, 2 a texture of the shadow sheet), then "props": the map's props
// [{"index", "id" (-1 none), "sequence", "sequenceFlags", "color" (colour-table index, 0 none),
// "variant" (its parameter, 0 none), "pathLayers" and "pathOpen" (bit n: layer n has a path map,
// and it is open), "sight" (the state of the sight solids keyed with the id)}]; --ui
// each UI message the views and the gadget client post
// {"frame", "msg", "param"} (or the payload's fields by name); --sounds each line of the sound log
// {"frame", "sound"}.
// --quality Q sets the preference ShadowQuality (0 to 4) before AvInitialize; --caps prints the
// device's capability word (metric 19) as "caps 0x..." once the device is up.
//
// With CLIENT-ARGS (-authsrv HOST:PORT -portal HOST:PORT @FILE) it signs in as vychar does and the
// game connection's records reach the views as well. From the connection on, the program's clock
// is the scene's there too and the frames go in step with the peer, which plays its script in
// frames (docs/PROTOCOL.md): frame F runs once the peer's ping carrying F has arrived, and the
// frame's messages, among them the answer to the peer's frame-rate question that asks for the
// next frame, leave when it ends. A peer that gives no frame for 60 s of real time ends the run.
// The log goes to stderr.
// --composite-data prints "composite data sets=S entries=E" once FILE is loaded, or the load's
// error message on stderr with exit 1; given alone, that is all it does.
// With --player it loads the archive's composite data, makes a player composite of the packed
// appearance WORD (hex) wearing the composite items ITEM (decimal composite ids), runs the N frames
// of its rebuild and prints "player parts=P empty=E loaded=L": the parts the model was given, 1 when no
// assets were found and the model is empty, and 1 when the model has loaded (0: it draws the placeholder).
// Exit 0 done, 1 failed, 2 usage; signed in, 1 also when the game server was not reached and 3
// when the connection was lost.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Composite/CompPlayer.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Net/Msg/MsgChannel.h"
#include "Tools/Common/SignIn.h"
#include "Tools/VyScene/SceneCalls.h"
#include "Tools/VyScene/SceneJson.h"
#include "Tools/VyScene/ScenePack.h"

// SDL keeps a small per-thread record (its error text) for threads it did not make.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

namespace {

constexpr u32 kMaxAtMs = 86400000;
constexpr u32 kMaxFrames = 100000;
constexpr u32 kMaxFrameMs = 10000;
// The test view's model in the fixture archive (Tools/content/avfixtures.py).
constexpr u32 kTestModelFileId = 0x1F000;
constexpr float kTestModelRadius = 30;
constexpr float kTestModelHeight = 100;
// Signed in, a peer that gives no frame for this long (real time) ends the run.
constexpr u32 kFrameWaitLimitMs = 60000;

struct Line {
    enum Kind { RECORD, CALL, CAMERA };
    Kind kind = RECORD;
    u32 atMs = 0;
    unsigned number = 0;
    u32 id = 0;
    std::vector<u8> wire;
    const SceneCall *call = nullptr;
    std::vector<SceneArg> args;
    Coord3f eye{}, target{};
};

struct Run {
    const char *scenePath = nullptr;
    bool compositeLoaded = false;
    std::u16string mapName;
    u32 frames = 1;
    u32 frameMs = 16;
    Coord3f eye = {0, -2000, -1500};
    Coord3f target = {0, 0, 0};
    std::vector<Line> lines;
    size_t nextLine = 0;
    FILE *dump = nullptr;
    FILE *ui = nullptr;
    FILE *sounds = nullptr;
    HGrDevice device = nullptr;
    std::unique_ptr<SceneConn> conn;
    TArray<HGrModel> models;
    bool begun = false;
    u32 frame = 0;
    u32 clockMs = 0;
    // The program's clock source while the scene runs it (offline from the start, signed in from
    // the connection): that moment plus the scene's time.
    u32 clockBase = 0;
    // Signed in: from the connection on, frame F runs once the peer has given it (released > F)
    // and its frame-rate answer asks for the next.
    bool signIn = false;
    bool running = false;
    bool done = false;
    u32 released = 0;
    // The real clock when the last frame was given, for the hang guard.
    u32 lastReleaseMs = 0;
    int result = SIGN_IN_NOT_REACHED;
    // --quality (-1: the preference's default) and --caps.
    i32 quality = -1;
    bool caps = false;
    // --player: the appearance and the items worn.
    bool player = false;
    u32 appearance = 0;
    std::vector<u32> items;
};
Run s_run;

u32 SceneClock() {
    return s_run.clockBase + s_run.clockMs;
}

std::string Hex(u32 value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

// ---- the scene file -----------------------------------------------------------------------------
bool ParseU32(const SceneJson *v, u32 limit, u32 *out) {
    if (!v || v->kind != SceneJson::NUMBER || !v->integral || v->integer < 0 || v->integer > (long long)limit)
        return false;
    *out = (u32)v->integer;
    return true;
}

const char *ParseLine(const SceneJson &json, Line *line, std::string *why) {
    if (json.kind != SceneJson::OBJECT)
        return "a line is one JSON object";
    if (!ParseU32(json.Find("at_ms"), kMaxAtMs, &line->atMs))
        return "at_ms: whole milliseconds up to a day";
    const SceneJson *id = json.Find("id");
    const SceneJson *call = json.Find("call");
    const SceneJson *camera = json.Find("camera");
    if ((id != nullptr) + (call != nullptr) + (camera != nullptr) != 1)
        return "one of id, call and camera";
    for (const auto &[key, value] : json.members)
        if (key != "at_ms" && key != "id" && key != "fields" && key != "call" && key != "args" && key != "camera")
            return "an unknown key";
    if (id) {
        line->kind = Line::RECORD;
        const MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        const MsgRecvEntry *entry = nullptr;
        if (ParseU32(id, 0xFFFF, &line->id) && channel)
            entry = MsgChannelGetRecvMsg(channel, line->id);
        if (!entry)
            return "id: a message the game channel receives";
        const SceneJson *fields = json.Find("fields");
        if (!fields)
            return "a record needs its fields";
        if (!ScenePackRecord(entry, *fields, &line->wire, why))
            return why->c_str();
        return nullptr;
    }
    if (json.Find("fields"))
        return "fields belong to a record";
    if (call) {
        line->kind = Line::CALL;
        if (call->kind != SceneJson::STRING || !(line->call = SceneCallFind(call->text)))
            return "call: an entry of the call table";
        const SceneJson *args = json.Find("args");
        SceneJson none;
        none.kind = SceneJson::ARRAY;
        if (!SceneCallParse(line->call, args ? *args : none, &line->args, why))
            return why->c_str();
        return nullptr;
    }
    if (json.Find("args"))
        return "args belong to a call";
    line->kind = Line::CAMERA;
    float v[6];
    if (camera->kind != SceneJson::ARRAY || camera->items.size() != 6)
        return "camera: six numbers";
    for (int i = 0; i < 6; ++i) {
        const SceneJson &n = camera->items[i];
        if (n.kind != SceneJson::NUMBER || !(std::fabs(n.number) <= 1e7))
            return "camera: six numbers";
        v[i] = (float)n.number;
    }
    line->eye = {v[0], v[1], v[2]};
    line->target = {v[3], v[4], v[5]};
    if (line->eye.x == line->target.x && line->eye.y == line->target.y && line->eye.z == line->target.z)
        return "camera: the eye is the target";
    return nullptr;
}

// Needs the game channel's tables registered.
bool LoadScene(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "vyscene: cannot read %s\n", path);
        return false;
    }
    std::string text;
    for (unsigned number = 1; std::getline(in, text); ++number) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        SceneJson json;
        std::string why;
        Line line;
        line.number = number;
        const char *error = SceneJsonParse(text, &json, &why) ? ParseLine(json, &line, &why) : why.c_str();
        if (error) {
            fprintf(stderr, "vyscene: %s:%u: %s\n", path, number, error);
            return false;
        }
        s_run.lines.push_back(std::move(line));
    }
    std::stable_sort(s_run.lines.begin(), s_run.lines.end(),
                     [](const Line &a, const Line &b) { return a.atMs < b.atMs; });
    return true;
}

// ---- outputs ------------------------------------------------------------------------------------
// A JSON string of UTF-16 text (unpaired surrogates become U+FFFD).
std::string JsonText(const char16_t *text) {
    if (!text)
        return "null";
    std::string out = "\"";
    for (size_t i = 0; text[i]; ++i) {
        u32 c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | (c >> 12 & 0x3F));
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out + "\"";
}

std::string JsonFloat(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[32];
    snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// The payloads of the views' UI messages, field by field.
struct UiField {
    const char *name;
    char kind;  // u u32, i i32, f float, s text, w words
    size_t offset;
    size_t words;
};
template <class M>
constexpr char UiKind() {
    if constexpr (std::is_same_v<M, const char16_t *>)
        return 's';
    else if constexpr (std::is_same_v<M, float>)
        return 'f';
    else if constexpr (std::is_same_v<M, i32>)
        return 'i';
    else if constexpr (std::is_same_v<M, u32>)
        return 'u';
    else
        return 'w';
}
#define UI_FIELD(T, m) {#m, UiKind<decltype(T::m)>(), offsetof(T, m), sizeof(T::m) / 4}

const UiField s_uiName[] = {UI_FIELD(AvUiName, agentId),       UI_FIELD(AvUiName, persistent),
                            UI_FIELD(AvUiName, persistent2),   UI_FIELD(AvUiName, text),
                            UI_FIELD(AvUiName, style),         UI_FIELD(AvUiName, color),
                            UI_FIELD(AvUiName, value),         UI_FIELD(AvUiName, highlight),
                            UI_FIELD(AvUiName, secondaryText), UI_FIELD(AvUiName, secondaryColor),
                            UI_FIELD(AvUiName, secondaryValue)};
const UiField s_uiFloatText[] = {UI_FIELD(AvUiFloatText, agentId), UI_FIELD(AvUiFloatText, kind),
                                 UI_FIELD(AvUiFloatText, text),    UI_FIELD(AvUiFloatText, color),
                                 UI_FIELD(AvUiFloatText, a),       UI_FIELD(AvUiFloatText, b)};
const UiField s_uiFloatNumber[] = {UI_FIELD(AvUiFloatNumber, agentId), UI_FIELD(AvUiFloatNumber, c),
                                   UI_FIELD(AvUiFloatNumber, text),    UI_FIELD(AvUiFloatNumber, zero),
                                   UI_FIELD(AvUiFloatNumber, kind),    UI_FIELD(AvUiFloatNumber, unset),
                                   UI_FIELD(AvUiFloatNumber, skillId), UI_FIELD(AvUiFloatNumber, style),
                                   UI_FIELD(AvUiFloatNumber, b),       UI_FIELD(AvUiFloatNumber, a),
                                   UI_FIELD(AvUiFloatNumber, last)};
const UiField s_uiFloatModelText[] = {
    UI_FIELD(AvUiFloatModelText, agentId), UI_FIELD(AvUiFloatModelText, c),     UI_FIELD(AvUiFloatModelText, text),
    UI_FIELD(AvUiFloatModelText, a),       UI_FIELD(AvUiFloatModelText, b),     UI_FIELD(AvUiFloatModelText, unset),
    UI_FIELD(AvUiFloatModelText, zero),    UI_FIELD(AvUiFloatModelText, unset2), UI_FIELD(AvUiFloatModelText, zero2),
    UI_FIELD(AvUiFloatModelText, zero3)};
const UiField s_uiFollowMarker[] = {UI_FIELD(AvUiFollowMarker, markerId), UI_FIELD(AvUiFollowMarker, x),
                                    UI_FIELD(AvUiFollowMarker, y), UI_FIELD(AvUiFollowMarker, words)};
const UiField s_uiAgentValue[] = {UI_FIELD(AvUiAgentValue, agentId), UI_FIELD(AvUiAgentValue, value)};
const UiField s_uiStatusChanged[] = {UI_FIELD(AvUiStatusChanged, agentId), UI_FIELD(AvUiStatusChanged, status),
                                     UI_FIELD(AvUiStatusChanged, changed)};
const UiField s_uiSkillWarmup[] = {UI_FIELD(AvUiSkillWarmup, agentId), UI_FIELD(AvUiSkillWarmup, skillId),
                                   UI_FIELD(AvUiSkillWarmup, untilRelease), UI_FIELD(AvUiSkillWarmup, total)};
const UiField s_uiDamageMonitor[] = {UI_FIELD(AvUiDamageMonitor, points), UI_FIELD(AvUiDamageMonitor, skillId)};
const UiField s_uiGadgetText[] = {UI_FIELD(CharGadgetText, one), UI_FIELD(CharGadgetText, agent),
                                  UI_FIELD(CharGadgetText, text)};
const UiField s_uiGadgetMessage[] = {UI_FIELD(GadgetUiMessage, zero), UI_FIELD(GadgetUiMessage, value),
                                     UI_FIELD(GadgetUiMessage, text)};
const UiField s_uiProfessions[] = {UI_FIELD(AvUiProfessions, agentId), UI_FIELD(AvUiProfessions, primary),
                                   UI_FIELD(AvUiProfessions, secondary)};

struct UiPayload {
    u32 id;
    const UiField *fields;  // null: the payload is the agent id
    size_t count;
};
#define UI_ID_ONLY(id) {id, nullptr, 0}
#define UI_RECORD(id, fields) {id, fields, std::size(fields)}
const UiPayload s_uiPayloads[] = {
    UI_ID_ONLY(UI_MSG_AGENT_CHAR_CREATED),
    UI_ID_ONLY(UI_MSG_AGENT_DESTROYED),
    UI_RECORD(UI_MSG_AGENT_STATUS_CHANGED, s_uiStatusChanged),
    UI_RECORD(UI_MSG_AGENT_COMBO_STATE, s_uiAgentValue),
    UI_RECORD(UI_MSG_AGENT_FLOAT_ADD, s_uiFloatText),
    UI_RECORD(UI_MSG_AGENT_FLOAT_NUMBER_ADD, s_uiFloatNumber),
    UI_RECORD(UI_MSG_AGENT_FLOAT_MODEL_TEXT_ADD, s_uiFloatModelText),
    UI_RECORD(UI_MSG_AGENT_LEVEL, s_uiAgentValue),
    UI_RECORD(UI_MSG_AGENT_NAME_SHOW, s_uiName),
    UI_ID_ONLY(UI_MSG_AGENT_NAME_HIDE),
    UI_RECORD(UI_MSG_AGENT_NAME_UPDATE, s_uiName),
    UI_RECORD(UI_MSG_AGENT_VIEW_PROFESSIONS, s_uiProfessions),
    UI_ID_ONLY(UI_MSG_CONTROLLED_AGENT),
    UI_RECORD(UI_MSG_CAMERA_FOLLOW_MARKER, s_uiFollowMarker),
    UI_RECORD(UI_MSG_SKILL_WARMUP, s_uiSkillWarmup),
    UI_RECORD(UI_MSG_SKILL_INTERRUPTED, s_uiAgentValue),
    UI_RECORD(UI_MSG_DAMAGE_MONITOR_ADD, s_uiDamageMonitor),
    UI_RECORD(UI_MSG_GADGET_TEXT, s_uiGadgetText),
    UI_RECORD(UI_MSG_GADGET_MESSAGE, s_uiGadgetMessage),
};

// Messages of other modules pass the tap too: they show their id alone.
void UiTap(unsigned id, const void *payload, void *) {
    if (!s_run.ui)
        return;
    std::string line = "{\"frame\":" + std::to_string(s_run.frame) + ",\"msg\":\"" + Hex(id) + "\"";
    for (const UiPayload &p : s_uiPayloads) {
        if (p.id != id)
            continue;
        if (!p.fields) {
            if (payload)
                line += ",\"param\":" + std::to_string(AvUiIdOf(payload));
            break;
        }
        for (size_t i = 0; payload && i < p.count; ++i) {
            const UiField &f = p.fields[i];
            const u8 *at = (const u8 *)payload + f.offset;
            line += ",\"" + std::string(f.name) + "\":";
            if (f.kind == 's') {
                const char16_t *text;
                memcpy(&text, at, sizeof(text));
                line += JsonText(text);
            } else if (f.kind == 'f') {
                float value;
                memcpy(&value, at, 4);
                line += JsonFloat(value);
            } else if (f.kind == 'i' || f.kind == 'u') {
                u32 value;
                memcpy(&value, at, 4);
                line += f.kind == 'i' ? std::to_string((i32)value) : std::to_string(value);
            } else {
                line += "[";
                for (size_t w = 0; w < f.words; ++w) {
                    u32 value;
                    memcpy(&value, at + 4 * w, 4);
                    line += (w ? "," : "") + std::to_string(value);
                }
                line += "]";
            }
        }
        break;
    }
    fprintf(s_run.ui, "%s}\n", line.c_str());
}

void WriteSounds() {
    for (const std::string &line : SndTakeLog()) {
        if (!s_run.sounds)
            continue;
        std::string quoted;
        for (char c : line) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            if ((unsigned char)c < 0x20)
                continue;
            quoted += c;
        }
        fprintf(s_run.sounds, "{\"frame\":%u,\"sound\":\"%s\"}\n", s_run.frame, quoted.c_str());
    }
}

void DumpView(const AvViewInfo *v, void *param) {
    std::string &line = *(std::string *)param;
    if (line.back() != '[')
        line += ',';
    line += "{\"agent\":" + std::to_string(v->agentId) + ",\"kind\":" + std::to_string(v->kind) +
            ",\"flags\":" + std::to_string(v->flags) + ",\"pos\":[" + JsonFloat(v->position.x) + "," +
            JsonFloat(v->position.y) + "," + JsonFloat(v->position.z) + "],\"opacity\":" +
            std::to_string(v->opacity) + ",\"models\":" + std::to_string(v->modelCount) + ",\"actions\":[";
    for (u32 i = 0; i < v->actionCount; ++i)
        line += (i ? "," : "") + std::to_string(v->actions[i]);
    line += "],\"queued\":" + std::to_string(v->queued) + ",\"animFlags\":" + std::to_string(v->animFlags) +
            ",\"health\":" + JsonFloat(v->health);
    if (v->charView)
        line += ",\"anim\":" + std::to_string(v->animation) + ",\"class\":" + std::to_string(v->classId) +
                ",\"shadow\":" + std::to_string(v->shadow);
    line += "}";
}

void WriteDump() {
    if (!s_run.dump)
        return;
    std::string line = "{\"frame\":" + std::to_string(s_run.frame) + ",\"clock\":" + std::to_string(s_run.clockMs) +
                       ",\"shown\":" + (AvIsShown() ? "true" : "false") +
                       ",\"footprints\":" + std::to_string(AvFootprintVerticesLaid()) +
                       ",\"target\":" + std::to_string(SelectGetManual()) + ",\"auto\":" +
                       std::to_string(AvGetAutoTarget()) + ",\"highlight\":" + std::to_string(AvGetHighlight()) +
                       ",\"views\":[";
    AvEnumViews(DumpView, &line);
    line += "],\"props\":[";
    MapPropState prop;
    for (u32 i = 0, count = MapGetPropCount(); i < count; ++i) {
        if (!MapGetPropState(i, &prop))
            continue;
        if (line.back() != '[')
            line += ',';
        line += "{\"index\":" + std::to_string(i) + ",\"id\":" + std::to_string((int)prop.id) +
                ",\"sequence\":" + std::to_string(prop.sequence) + ",\"sequenceFlags\":" +
                std::to_string(prop.sequenceFlags) + ",\"color\":" + std::to_string(prop.colorIndex) +
                ",\"variant\":" + std::to_string(prop.variantParam) + ",\"pathLayers\":" +
                std::to_string(prop.pathLayers) + ",\"pathOpen\":" + std::to_string(prop.pathOpen) +
                ",\"sight\":" + std::to_string(prop.sightState) + "}";
    }
    fprintf(s_run.dump, "%s]}\n", line.c_str());
}

// ---- the run ------------------------------------------------------------------------------------
bool RunLine(const Line &line) {
    switch (line.kind) {
        case Line::RECORD:
            if (!s_run.conn || !s_run.conn->Receive(line.wire)) {
                LogMsg(LOG_TYPE_ERROR, "Scene line %u: message 0x%x stopped the connection", line.number, line.id);
                return false;
            }
            return true;
        case Line::CALL:
            printf("call %s -> %s\n", line.call->name, line.call->run(line.args.data()).c_str());
            fflush(stdout);
            return true;
        case Line::CAMERA:
            s_run.eye = line.eye;
            s_run.target = line.target;
            return true;
    }
    return false;
}

bool SceneBegin() {
    s_run.device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    if (!s_run.device) {
        LogMsg(LOG_TYPE_ERROR, "No graphics device");
        return false;
    }
    GrDeviceSetMode(s_run.device, GR_MODE_WINDOWED);
    GrDeviceValidate(s_run.device);
    if (s_run.caps) {
        printf("caps %s\n", Hex(GrDeviceGetMetric(s_run.device, GR_METRIC_CAPS)).c_str());
        fflush(stdout);
    }
    if (!MapCreate(s_run.mapName.c_str(), 0, nullptr, nullptr)) {
        LogMsg(LOG_TYPE_ERROR, "The map did not load");
        return false;
    }
    float rect[4];
    MapGetRect(rect);
    if (rect[0] < rect[2] && rect[1] < rect[3])
        AgentSetWorldRect(rect);
    // As the client's first event does; --composite-data loaded its file already.
    if (!s_run.compositeLoaded && !CompositeDataLoad()) {
        LogMsg(LOG_TYPE_ERROR, "%s", CompositeDataGetError());
        return false;
    }
    WorldUiTapSet(UiTap, nullptr);
    // Agents of the test definition show the fixture archive's box.
    char16_t model[3];
    FileMakeArchivePath(kTestModelFileId, model);
    const AvTestViewDesc desc = {model, kTestModelRadius, kTestModelHeight};
    AvTestViewRegister(&desc);
    // Character views read the preferences; a scene keeps the defaults and writes none.
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    PrefInitialize();
    if (s_run.quality >= 0)
        PrefStoreEnumIndex(PREF_ENUM_SHADOW_QUALITY, (u32)s_run.quality, FALSE);  // choices 0 to 4
    AvInitialize();
    s_run.begun = true;
    return true;
}

// One frame of elapsedMs; false when the run failed.
bool SceneFrame(u32 elapsedMs) {
    while (s_run.nextLine < s_run.lines.size() && s_run.lines[s_run.nextLine].atMs <= s_run.clockMs)
        if (!RunLine(s_run.lines[s_run.nextLine++]))
            return false;
    const float seconds = elapsedMs / 1000.0f;
    AvSetViewRay(&s_run.eye, &s_run.target);
    AvUpdate(seconds);

    const Coord3f up = {0, 0, -1};
    // The game camera's default field of view, so a view in front of the eye is in the frustum.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.308997f, 100000, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL);
    Coord3f direction;
    MapUpdate(seconds, &s_run.eye, &s_run.target, &up, &direction);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &s_run.eye, &s_run.target, &up);
    float time = s_run.clockMs / 1000.0f;
    MapRenderBackground(time, 0, nullptr);
    int clear = 0;
    u32 clearColor = 0;
    MapRenderScene(time, &s_run.models, nullptr, &clear, &clearColor);
    // As the game view: the models the agent views add are drawn with the frame's camera.
    const u32 before = s_run.models.Count();
    u32 first = 0, count = 0;
    AvRender(seconds, &s_run.models, &first, &count);
    if (s_run.models.Count() > before)
        GrModelsSetView(s_run.models.Count() - before, s_run.models.Ptr() + before);
    PostProcRenderScene(&s_run.models, nullptr, clear, &clearColor);
    // The agent views hand over one reference of each of their models; the map keeps its own.
    for (u32 i = before; i < s_run.models.Count(); ++i)
        HandleClose(s_run.models[i]);
    s_run.models.SetCount(0);
    GrDevicePresent(s_run.device);

    WriteDump();
    WriteSounds();
    ++s_run.frame;
    s_run.clockMs += elapsedMs;
    return true;
}

void SceneEnd() {
    if (s_run.begun)
        AvShutdown();
    s_run.begun = false;
    WorldUiTapSet(nullptr, nullptr);
    s_run.conn.reset();
    MapDestroy();
    // The model files' cache lets go of its textures while the graphics ids they hold still
    // exist, as the client does when it quits; left to the exit, it outlives them.
    ModelShutdown();
    // The device belongs to the thread that made it.
    if (s_run.device)
        HandleClose(s_run.device);
    s_run.device = nullptr;
    WriteSounds();
}

int RunOffline() {
    s_run.clockBase = ExeTimeGetMs();
    ExeTimeSetSourceForTest(SceneClock);
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    bool ok = SceneBegin();
    if (ok) {
        s_run.conn = std::make_unique<SceneConn>();
        if (!s_run.conn->Ok()) {
            LogMsg(LOG_TYPE_ERROR, "The scene's connection did not start");
            ok = false;
        }
    }
    for (u32 i = 0; ok && i < s_run.frames; ++i)
        ok = SceneFrame(s_run.frameMs);
    SceneEnd();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    ExeTimeSetSourceForTest(nullptr);
    return ok ? 0 : 1;
}

// A player composite's rebuilds alone, without map or views.
int RunPlayer() {
    s_run.clockBase = ExeTimeGetMs();
    ExeTimeSetSourceForTest(SceneClock);
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    int result = 1;
    s_run.device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    if (!s_run.device) {
        LogMsg(LOG_TYPE_ERROR, "No graphics device");
    } else if (!CompositeDataLoad()) {
        fprintf(stderr, "vyscene: %s\n", CompositeDataGetError());
    } else {
        const Coord3f origin = {0, 0, 0};
        HModel model = nullptr;
        HCompositePlayer player = CompositeCreatePlayer(0, 0, s_run.appearance, &origin, &model, nullptr);
        for (u32 item : s_run.items)
            CompositeSetItem(player, item, 0, 0);
        for (u32 frame = 0; frame < s_run.frames; ++frame) {
            s_run.clockMs += s_run.frameMs;
            CompositeUpdate();
            GrTextureProcessFrame();
            ModelUpdate(model, (float)s_run.frameMs * 0.001f, nullptr, 0);
        }
        const CICompositePlayer *object =
            dynamic_cast<const CICompositePlayer *>(HandleGetObject((HHandle)player, COMPOSITE_KEY));
        printf("player parts=%u empty=%u loaded=%u\n", object->GetPartCount(), object->IsEmpty() ? 1u : 0u,
               ModelIsLoaded(model) ? 1u : 0u);
        fflush(stdout);
        HandleClose(model);
        HandleClose(player);
        CompositeShutdown();
        CompositeDataFree();
        result = 0;
    }
    if (s_run.device)
        HandleClose(s_run.device);
    s_run.device = nullptr;
    PropContextSet(nullptr);
    PropContextDestroy(context);
    ExeTimeSetSourceForTest(nullptr);
    return result;
}

// WORD[,ITEM...]: the appearance in hex, then at most 16 composite ids from 1 to 65535.
bool ParsePlayer(const char *text) {
    char *end = nullptr;
    if (!isxdigit((unsigned char)*text))
        return false;
    const unsigned long long word = strtoull(text, &end, 16);
    if (word > 0xFFFFFFFFull || (*end && *end != ','))
        return false;
    s_run.appearance = (u32)word;
    while (*end == ',') {
        const char *item = end + 1;
        if (!isdigit((unsigned char)*item))
            return false;
        const unsigned long long id = strtoull(item, &end, 10);
        if (!id || id > 0xFFFF || (*end && *end != ',') || s_run.items.size() == 16)
            return false;
        s_run.items.push_back((u32)id);
    }
    return !*end;
}

// ---- signed in ----------------------------------------------------------------------------------
void Finish(int result, const char *why) {
    if (s_run.done)
        return;
    s_run.done = true;
    s_run.running = false;
    s_run.result = result;
    if (why)
        LogMsg(result ? LOG_TYPE_ERROR : LOG_TYPE_DEBUG, "%s", why);
    EventQuitContext();
}

// The monotonic clock in ms as the program's clock source reads it, untouched by the scene's.
u32 RealMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u32)((u64)ts.tv_sec * 1000 + (u64)ts.tv_nsec / 1000000);
}

void Connected() {
    s_run.conn = std::make_unique<SceneConn>();
    if (!s_run.conn->Ok())
        return Finish(SIGN_IN_NOT_REACHED, "The scene's connection did not start");
    s_run.running = true;
    s_run.lastReleaseMs = RealMs();
    // From here the program's clock is the scene's, moved only by the frames; the loop runs
    // without a frame cap, which would wait for a clock that does not move by itself.
    s_run.clockBase = RealMs();
    s_run.clockMs = 0;
    ExeTimeSetSourceForTest(SceneClock);
    EventSetMaxFrameRate(0);
}

const SignInProcs s_signIn = {Connected, Finish};

// A ping ends each frame the peer gives, carrying the frame's number.
void OnMessage(const EventHdr *hdr, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    if (!msg.proc && msg.msgId == VC_MSG_PING && msg.bytes >= 4 && !s_run.done) {
        u32 frame;
        memcpy(&frame, data, 4);
        if (frame != s_run.released) {
            LogMsg(LOG_TYPE_ERROR, "The peer gave frame %u where frame %u was due", frame, s_run.released);
            return Finish(SIGN_IN_NOT_REACHED, "The peer's frames are out of step");
        }
        ++s_run.released;
        s_run.lastReleaseMs = RealMs();
    }
    SignInOnMessage(hdr, payload);
}

void OnFrame(const EventHdr *, const void *) {
    if (!s_run.running)
        return SignInOnFrame();
    if (s_run.frame >= s_run.released) {
        if (RealMs() - s_run.lastReleaseMs >= kFrameWaitLimitMs)
            Finish(SIGN_IN_NOT_REACHED, "The peer gave no frame in time");
        return;
    }
    if (!SceneFrame(s_run.frameMs))
        return Finish(SIGN_IN_NOT_REACHED, "The scene failed");
    // The frame's messages leave now, its frame-rate answer among them: the peer then gives the
    // next frame, which cannot arrive before this one has run.
    VcFlushMessages(0);
    if (s_run.frame < s_run.frames)
        return;
    if (SignInIsConnected())
        Finish(SIGN_IN_OK, "Frames done");
    else
        Finish(SIGN_IN_LOST, "The game connection was lost");
}

void OnQuit(const EventHdr *, const void *) {
    SceneEnd();
    SignInShutdown();
}

void OnFirstEvent(const EventHdr *, const void *) {
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EventRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
    EventRegisterHandler(EVENT_FRAME_BEGIN, OnFrame, 0);
    // Signing in runs on the real clock; a finer loop than the program's answers sooner.
    EventSetMaxFrameRate(500);
    if (!SceneBegin())
        return Finish(SIGN_IN_NOT_REACHED, "The scene did not start");
    SignInBegin(&s_signIn);
}

void Start() {
    SignInSetServer();
    EventContextCreate(OnFirstEvent, 0, nullptr, nullptr);
}

void Shutdown() {}

// ---- arguments ----------------------------------------------------------------------------------
int Usage(const char *why) {
    fprintf(stderr,
            "vyscene: %s\nusage: vyscene [--archive PATH] (--map ID|null | --disk FILE) [--scene FILE]\n"
            "               [--frames N] [--frame-ms MS] [--eye X,Y,Z] [--target X,Y,Z] [--dump FILE]\n"
            "               [--ui FILE] [--sounds FILE] [--composite-data FILE] [--quality Q] [--caps]\n"
            "               [-authsrv HOST:PORT -portal HOST:PORT @FILE]\n"
            "       vyscene --composite-data FILE\n"
            "       vyscene [--archive PATH] --player WORD[,ITEM...] [--frames N]\n",
            why);
    return SIGN_IN_USAGE;
}

bool ParseVector(const char *text, Coord3f *out) {
    char tail;
    return sscanf(text, "%f,%f,%f%c", &out->x, &out->y, &out->z, &tail) == 3 && std::isfinite(out->x) &&
           std::isfinite(out->y) && std::isfinite(out->z);
}

std::u16string Utf16(const char *utf8) {
    std::vector<char16_t> out(strlen(utf8) + 1);
    if (!OsStrFromUtf8Strict(out.data(), utf8, out.size()))
        return std::u16string();
    return std::u16string(out.data());
}

// The fixture archive the build writes beside the program.
std::string DefaultArchive() {
    std::vector<char> self(4096);
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0 || (size_t)n >= self.size() - 1)
        return std::string();
    std::string path(self.data(), (size_t)n);
    return path.substr(0, path.rfind('/') + 1) + "avfixtures.dat";
}

// A private copy of the file in the temporary folder (0600), empty when it cannot be made: the
// client writes into its archive, and the build's fixture must stay as written.
std::string CopyToTemp(const std::string &source) {
    const char *folder = getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/vyscene-XXXXXX.dat";
    int out = mkstemps(path.data(), 4);
    if (out < 0)
        return std::string();
    FILE *in = fopen(source.c_str(), "rb");
    bool ok = in != nullptr;
    char buffer[65536];
    for (size_t n; ok && (n = fread(buffer, 1, sizeof(buffer), in)) > 0;)
        ok = write(out, buffer, n) == (ssize_t)n;
    ok = ok && !ferror(in);
    if (in)
        fclose(in);
    if (close(out))
        ok = false;
    if (!ok) {
        unlink(path.c_str());
        return std::string();
    }
    return path;
}

// The composite data of a disk file in place of the archive's; false with the message on stderr.
bool LoadCompositeData(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        fprintf(stderr, "vyscene: cannot read %s\n", path);
        return false;
    }
    if (!CompositeDataLoadBytes(bytes.data(), (unsigned)bytes.size())) {
        fprintf(stderr, "vyscene: %s\n", CompositeDataGetError());
        return false;
    }
    unsigned entries = 0;
    CompositeDataGetEntries(&entries);
    printf("composite data sets=%u entries=%u\n", CompositeDataGetSetCount(), entries);
    fflush(stdout);
    return true;
}

FILE *OpenOutput(const char *path) {
    FILE *f = fopen(path, "w");
    if (!f)
        fprintf(stderr, "vyscene: cannot write %s\n", path);
    else
        setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

void CloseOutputs() {
    for (FILE **f : {&s_run.dump, &s_run.ui, &s_run.sounds}) {
        if (*f)
            fclose(*f);
        *f = nullptr;
    }
}

}  // namespace

int main(int argc, char **argv) {
    const char *archivePath = nullptr, *mapArg = nullptr, *diskArg = nullptr;
    const char *dumpPath = nullptr, *uiPath = nullptr, *soundsPath = nullptr, *compositePath = nullptr;
    std::vector<char *> client = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char *opt = argv[i];
        if (strncmp(opt, "--", 2)) {
            client.push_back(argv[i]);
            continue;
        }
        if (!strcmp(opt, "--caps")) {
            s_run.caps = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage("an option without its value");
        const char *value = argv[++i];
        if (!strcmp(opt, "--archive")) {
            archivePath = value;
        } else if (!strcmp(opt, "--map")) {
            mapArg = value;
        } else if (!strcmp(opt, "--disk")) {
            diskArg = value;
        } else if (!strcmp(opt, "--scene")) {
            s_run.scenePath = value;
        } else if (!strcmp(opt, "--frames")) {
            if (!SignInParseU32(value, kMaxFrames, &s_run.frames) || !s_run.frames)
                return Usage("--frames takes a count from 1 to 100000");
        } else if (!strcmp(opt, "--frame-ms")) {
            if (!SignInParseU32(value, kMaxFrameMs, &s_run.frameMs) || !s_run.frameMs)
                return Usage("--frame-ms takes 1 to 10000");
        } else if (!strcmp(opt, "--eye")) {
            if (!ParseVector(value, &s_run.eye))
                return Usage("--eye takes X,Y,Z");
        } else if (!strcmp(opt, "--target")) {
            if (!ParseVector(value, &s_run.target))
                return Usage("--target takes X,Y,Z");
        } else if (!strcmp(opt, "--dump")) {
            dumpPath = value;
        } else if (!strcmp(opt, "--ui")) {
            uiPath = value;
        } else if (!strcmp(opt, "--sounds")) {
            soundsPath = value;
        } else if (!strcmp(opt, "--player")) {
            if (s_run.player || !ParsePlayer(value))
                return Usage("--player takes a hex appearance and up to 16 composite ids, WORD[,ITEM...]");
            s_run.player = true;
        } else if (!strcmp(opt, "--composite-data")) {
            compositePath = value;
        } else if (!strcmp(opt, "--quality")) {
            u32 quality = 0;
            if (!SignInParseU32(value, 4, &quality))
                return Usage("--quality takes 0 to 4");
            s_run.quality = (i32)quality;
        } else {
            return Usage("unknown option");
        }
    }
    if (s_run.player && (mapArg || diskArg || compositePath || s_run.scenePath || dumpPath || uiPath || soundsPath ||
                         client.size() > 1))
        return Usage("--player runs alone, with --archive and --frames only");
    if (compositePath && !mapArg && !diskArg && client.size() == 1) {
        SignInLogToStderr("vyscene");
        return LoadCompositeData(compositePath) ? 0 : 1;
    }
    if (!s_run.player && !mapArg == !diskArg)
        return Usage("give --map or --disk");
    if (s_run.player) {
        // No map: the composite alone.
    } else if (diskArg) {
        s_run.mapName = Utf16(diskArg);
        if (s_run.mapName.empty())
            return Usage("the file name is not valid UTF-8");
    } else if (!strcmp(mapArg, "null")) {
        s_run.mapName = u"(null)";
    } else {
        char *end = nullptr;
        unsigned long long id = strtoull(mapArg, &end, 0);
        if (!*mapArg || *end || mapArg[0] == '-' || id < 1 || id > FILE_MAX_PATH_ID)
            return Usage("--map takes a file id (decimal or 0x-hex) or null");
        char16_t path[3];
        FileMakeArchivePath((u32)id, path);
        s_run.mapName.assign(path, 2);
    }
    s_run.signIn = client.size() > 1;

    SignInLogToStderr("vyscene");
    if (compositePath) {
        if (!LoadCompositeData(compositePath))
            return 1;
        s_run.compositeLoaded = true;
    }
    ProgramRegisterModules();
    // The scene's records are packed by the game channel's tables; signed in, the network layer
    // registers them again when it starts.
    VcGameRegister();
    bool loaded = !s_run.scenePath || LoadScene(s_run.scenePath);
    if (s_run.signIn || !loaded)
        VcGameUnregister();
    if (!loaded)
        return SIGN_IN_USAGE;

    if ((dumpPath && !(s_run.dump = OpenOutput(dumpPath))) || (uiPath && !(s_run.ui = OpenOutput(uiPath))) ||
        (soundsPath && !(s_run.sounds = OpenOutput(soundsPath)))) {
        CloseOutputs();
        return 1;
    }

    std::string fixture = archivePath ? std::string() : DefaultArchive();
    std::string copy = archivePath ? std::string() : CopyToTemp(fixture);
    std::u16string archiveName = Utf16(archivePath ? archivePath : copy.c_str());
    int error = 0;
    HArchive archive = archiveName.empty()
                           ? nullptr
                           : FileOpenArchive(archiveName.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        fprintf(stderr, "vyscene: cannot open the archive %s (%d)\n", archivePath ? archivePath : fixture.c_str(), error);
        if (!copy.empty())
            unlink(copy.c_str());
        CloseOutputs();
        return 1;
    }
    // The copy is ours alone: gone from the folder now, it goes with the process however it ends.
    if (!copy.empty())
        unlink(copy.c_str());
    // Set on the default context, before the program's own.
    FileSetDefaultArchive(archive);

    int result;
    if (s_run.player)
        result = RunPlayer();
    else if (s_run.signIn)
        result = SignInRunProgram("vyscene", (int)client.size(), client.data(), Start, Shutdown) ? s_run.result : 1;
    else
        result = RunOffline();
    if (!s_run.signIn)
        VcGameUnregister();
    CloseOutputs();
    if (archivePath)
        FileArchiveSetAutoFlush(archive, TRUE);
    HandleClose(archive);
    return result;
}
