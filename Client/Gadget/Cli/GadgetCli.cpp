/*
 * Handles the gadget messages 0x106 to 0x114 of the game channel. Dispatch checks a message's
 * fields against s_bounds, then a handler stores definitions and agent state in the current
 * context, or passes the change on to the agent views, the map or the UI. The agent simulation
 * creates and destroys the gadget records through CreateAgent and AgentEvent, and the views read
 * names, definitions and team colours back through s_viewProcs. GadgetRegisterSlot has to run
 * before a context is made, because making the context registers the agent definitions.
 */
#include "Client/Gadget/Cli/GadgetCli.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Composite/Composite.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

namespace {

// These two sizes serve the receive formats, the local buffers and the offsets of fields that
// follow a text, so the three change together.
constexpr unsigned NAME_UNITS = 32;
constexpr unsigned TEXT_UNITS = 122;
constexpr u32 STATE_OPEN = 0x1;
constexpr u32 STATE_UNTARGETABLE = 0x20;

// Identifiers of the sequences inside gadget and prop models a prop can be switched to.
constexpr u32 s_propSequences[GADGET_PROP_SEQUENCES] = {
    0x00000000, 0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0,
    0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4,
    0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342, 0xB303D4B2, 0x8B83B5DE, 0x33DCAD77,
    0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307,
};

struct GadgetAgent {
    u32 agentId;
    u32 flags;      // the definition's flags when the agent was made
    u32 defIndex;
    u32 state;
    // Null until message 0x112 names the agent; readers then fall back to the definition's name.
    // The record owns the block.
    char16_t *name;
};

// Owns the definitions' names and the agent records. A definition's index is its place in defs,
// and GrowTo may move the whole vector, so a GadgetDef pointer must not be kept across a 0x106 or
// 0x107 message.
struct GadgetCliContext {
    std::vector<GadgetDef> defs;
    // Records of live gadget agents; the agent simulation frees its agents without telling anyone
    // when its context ends, so what is left here goes with this context.
    std::unordered_map<u32, GadgetAgent *> agents;
};

// Joined 0x10a chunks, shared by every context; freed by each 0x10b.
struct PendingText {
    std::vector<char16_t> units;   // terminated when not empty
    bool overflowed = false;
};
// Being outside the context, a half-received text survives a change of context until the next
// 0x10b.
PendingText s_text;

const GadgetDef s_unsentDef = {};

// Prop messages may come while no map is loaded: nothing to change then.
bool MapReady() {
    if (MapIsCreated())
        return true;
    LogMsg(LOG_TYPE_DEBUG, "Gadget prop message without a map ignored");
    return false;
}
void MapPlaySequence(u32 propId, u32 sequence, u32 flags) {
    if (MapReady())
        MapPropPlaySequence(propId, sequence, flags);
}
void MapSetColor(u32 propId, const ItemColor *c) {
    if (MapReady())
        MapPropSetModelFile(propId, c->offset, c->multiplier, c->hue, c->saturation, c->lightness);
}
void MapRestoreBlit(u32 propId, unsigned slot) {
    if (MapReady())
        MapPropRestoreBlitTexture(propId, slot);
}
void MapSetVariant(u32 propId, u32 teamToken, void (*callback)(HGrTexture, u32, BOOL)) {
    if (MapReady())
        MapPropSetVariant(propId, teamToken, callback);
}
void MapSetPathOpen(u32 propId, u32 layer, BOOL open) {
    if (MapReady())
        MapSetPropPathBlocked(propId, layer, open);
}
// The map takes the state that selects the prop's solids (2 open, 1 closed) in its BOOL.
void MapSetSight(u32 propId, u32 state) {
    if (MapReady())
        MapSetSightEnabled(propId, (BOOL)state);
}
const GadgetMapProcs s_mapProcs = {MapPlaySequence, MapSetColor, MapRestoreBlit, MapSetVariant, MapSetPathOpen,
                                   MapSetSight};
// The prop handlers call the map only through this pointer, which GadgetCliSetMapProcs can
// exchange.
const GadgetMapProcs *s_map = &s_mapProcs;

GadgetCliContext *Context() {
    return (GadgetCliContext *)PropGetSlot(PROP_SLOT_GADGET);
}

void FreeName(char16_t **name) {
    delete[] *name;
    *name = nullptr;
}

// An empty text keeps the old name; otherwise a block of exactly the text's size replaces it.
void ReplaceName(char16_t **name, const char16_t *text) {
    const unsigned length = StrLen(text);
    if (!length)
        return;
    // The new block is filled before the old one is freed, so text may point into the name being
    // replaced.
    char16_t *copy = new char16_t[length + 1];
    std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
    FreeName(name);
    *name = copy;
}

// ---- records ---------------------------------------------------------------------------------------
u32 Word(const void *msg, unsigned offset) {
    // The copy avoids reading a u32 through a pointer that may not be aligned for it.
    u32 value;
    std::memcpy(&value, (const u8 *)msg + offset, 4);
    return value;
}

// A string field holds its maximum number of units; the copy is always terminated.
template <unsigned N>
void Text(const void *msg, unsigned offset, char16_t (&out)[N]) {
    // Copies all N units whatever the text's length, so the record must really have N units at
    // this offset. With 32 units, at most 31 characters survive the terminator.
    std::memcpy(out, (const u8 *)msg + offset, sizeof(out));
    out[N - 1] = 0;
}

// Record offsets: the id, then each integer in its own 32-bit slot, a string in its units.
constexpr unsigned F1 = 4, F2 = 8, F3 = 12, F4 = 16;
constexpr unsigned DEFINE_NAME = 20;
// The text starts at 8 and takes 244 bytes, which puts the agent at 252 and the value at 256.
constexpr unsigned SERVICE_AGENT = 8 + 2 * TEXT_UNITS, SERVICE_VALUE = SERVICE_AGENT + 4;

enum FieldKind : u8 {
    FIELD_DEF_INDEX,   // below GADGET_DEF_LIMIT
    FIELD_AGENT,       // below AGENT_ID_LIMIT (0: none)
    FIELD_SEQUENCE,    // below GADGET_PROP_SEQUENCES
    FIELD_FILE,        // a file id WorldMsgFileIdOk keeps
};
struct FieldBound {
    u16 offset;
    FieldKind kind;
    const char *why;
};
struct MsgBounds {
    u32 msgId;
    std::span<const FieldBound> fields;
};
const FieldBound s_defIndex[] = {{F1, FIELD_DEF_INDEX, "definition index out of range"}};
const FieldBound s_define[] = {{F1, FIELD_DEF_INDEX, "definition index out of range"},
                               {F2, FIELD_FILE, "model file id out of range"}};
const FieldBound s_agent[] = {{F1, FIELD_AGENT, "agent id out of range"}};
const FieldBound s_serviceAgent[] = {{SERVICE_AGENT, FIELD_AGENT, "agent id out of range"}};
const FieldBound s_sequence[] = {{F2, FIELD_SEQUENCE, "sequence index out of range"}};
// Messages without a row here, such as 0x108 or 0x10e, pass unchecked. The rows matter to the
// handlers: OnDefine and OnDefHide grow the definition vector to the index they are given, and
// OnPropSequence indexes s_propSequences directly.
const MsgBounds s_bounds[] = {
    {0x106, s_define},   {0x107, s_defIndex}, {0x109, s_serviceAgent}, {0x10b, s_agent},
    {0x10c, s_agent},    {0x10d, s_sequence}, {0x111, s_agent},        {0x112, s_agent},
    {0x113, s_agent},    {0x114, s_agent},
};

bool FieldOk(u32 value, FieldKind kind) {
    switch (kind) {
        case FIELD_DEF_INDEX:
            return value < GADGET_DEF_LIMIT;
        case FIELD_AGENT:
            return value < AGENT_ID_LIMIT;
        case FIELD_SEQUENCE:
            return value < GADGET_PROP_SEQUENCES;
        case FIELD_FILE:
            return WorldMsgFileIdOk(value);
    }
    return false;
}

// True when the message may be handled; otherwise it is dropped with the dispatch's line.
bool MsgOk(const void *msg) {
    const u32 msgId = Word(msg, 0);
    for (const MsgBounds &bounds : s_bounds) {
        if (bounds.msgId != msgId)
            continue;
        // The first field out of range drops the whole message, so a handler does not see one that
        // is partly valid.
        for (const FieldBound &field : bounds.fields) {
            if (!FieldOk(Word(msg, field.offset), field.kind)) {
                WorldDrop(msgId, field.why);
                return false;
            }
        }
    }
    return true;
}

// ---- definitions and agents -----------------------------------------------------------------------
GadgetDef *GrowTo(GadgetCliContext *c, u32 defIndex) {
    // Indexes skipped over become empty definitions: with 3 held, index 7 grows the vector to 8
    // and leaves 3 to 6 empty. The index must have passed MsgOk, which is what limits the growth.
    if (defIndex >= c->defs.size())
        c->defs.resize(defIndex + 1, GadgetDef{});
    return &c->defs[defIndex];
}

// The agent's record when it is a live gadget agent, else null.
GadgetAgent *LiveGadget(u32 agentId) {
    u32 def;
    void *object;
    // The definition is compared before the cast, because only agents made by CreateAgent carry a
    // GadgetAgent as their object.
    if (!AgentGetDef(agentId, &def, &object) || def != VY_AGENTDEF_GADGET || !object)
        return nullptr;
    return (GadgetAgent *)object;
}

// The view operations that change a view need one; the definition may have none, or the views
// may not run (outside a map).
bool HasView(const GadgetAgent *g, const char *what) {
    // An agent that is meant to have no view is refused silently; one whose view is merely absent
    // gets a log line.
    if (g->flags & GADGET_FLAG_NO_VIEW)
        return false;
    if (AvGetKind(g->agentId) == AV_KIND_GADGET)
        return true;
    LogMsg(LOG_TYPE_DEBUG, "Gadget agent %u has no view: %s ignored", g->agentId, what);
    return false;
}

// A team token the current game does not hold, or one without a party, changes nothing.
bool TeamUsable(u32 teamToken, const char *what) {
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsg(LOG_TYPE_ERROR, "Gadget %s: unknown team token 0x%x ignored", what, teamToken);
        return false;
    }
    if (!MissionCliTeamPartyFind(teamToken, 0)) {
        LogMsg(LOG_TYPE_ERROR, "Gadget %s: team token 0x%x has no party", what, teamToken);
        return false;
    }
    return true;
}

// The view is made here and not in CreateAgent, so it appears when the simulation reports the
// creation. On destruction the view goes first and the record last, since the agent id and flags
// are read from the record.
void AgentEvent(const AgentNotifyRecord *record) {
    GadgetAgent *g = (GadgetAgent *)record->clientObject;
    ASSERT(g);
    if (record->code == AGENT_NOTIFY_CREATE) {
        if (!(g->flags & GADGET_FLAG_NO_VIEW))
            AvCreateGadgetView(g->agentId, g->defIndex);
    } else if (record->code == AGENT_NOTIFY_DESTROY) {
        if (!(g->flags & GADGET_FLAG_NO_VIEW))
            AvRemoveGadgetView(g->agentId);
        // The context may already be gone. If it is there, the record must leave the map before it
        // is deleted, or DestroySlot would free it a second time; the pointer test leaves alone a
        // different record under the same id.
        if (GadgetCliContext *c = Context()) {
            auto found = c->agents.find(g->agentId);
            if (found != c->agents.end() && found->second == g)
                c->agents.erase(found);
        }
        FreeName(&g->name);
        delete g;
    }
}

void CreateAgent(AgentId agent, u32 defIndex, u32, AgentNotifyFunc *notify, void **clientObject, float *, u32 *) {
    GadgetCliContext *c = Context();
    ASSERT(c);
    if (defIndex >= c->defs.size())
        LogMsg(LOG_TYPE_ERROR, "Gadget agent %u: definition %u never sent", agent, defIndex);
    // The flags are copied, so a later 0x106 or 0x107 does not change whether this agent counts as
    // having a view. A definition never sent gives flags 0 from s_unsentDef, and the agent is
    // still created.
    GadgetAgent *g = new GadgetAgent{agent, GadgetCliGetDef(defIndex)->flags, defIndex, 0, nullptr};
    // The simulation refuses an id in use, so no record is replaced here.
    c->agents[agent] = g;
    *notify = AgentEvent;
    *clientObject = g;
}

void PlainAgentEvent(const AgentNotifyRecord *) {}

// Plain agents get no record, so clientObject is left as it was.
void CreatePlainAgent(AgentId, u32, u32, AgentNotifyFunc *notify, void **, float *, u32 *) {
    *notify = PlainAgentEvent;
}

void *CreateSlot() {
    AgentRegisterDef(VY_AGENTDEF_GADGET, CreateAgent);
    AgentRegisterDef(VY_AGENTDEF_GADGET_PLAIN, CreatePlainAgent);
    return new GadgetCliContext;
}

// Frees the agents whose destruction was never reported, then the context. Names are raw blocks
// and have to be freed by hand before their owners go.
void DestroySlot(void *state) {
    GadgetCliContext *c = (GadgetCliContext *)state;
    if (!c)
        return;
    for (GadgetDef &def : c->defs)
        FreeName(&def.name);
    for (auto &[id, g] : c->agents) {
        FreeName(&g->name);
        delete g;
    }
    delete c;
}

// ---- the messages ----------------------------------------------------------------------------------
void OnDefine(GadgetCliContext *c, const void *msg) {
    // Overwrites the flags, so it also ends an earlier 0x107 for this index. An empty name in the
    // message keeps the name already held.
    GadgetDef *def = GrowTo(c, Word(msg, F1));
    def->modelFileId = Word(msg, F2);
    def->flags = Word(msg, F3);
    def->scalePercent = (u8)Word(msg, F4);
    char16_t name[NAME_UNITS];
    Text(msg, DEFINE_NAME, name);
    ReplaceName(&def->name, name);
}

void OnDefHide(GadgetCliContext *c, const void *msg) {
    // Replaces all flags instead of adding one. The index need not have been defined before.
    GrowTo(c, Word(msg, F1))->flags = GADGET_FLAG_NO_VIEW;
}

void OnNotice(const void *msg) {
    char16_t text[TEXT_UNITS];
    Text(msg, F2, text);
    GadgetUiMessage m = {0, Word(msg, F1), text};
    WorldUiPost(UI_MSG_GADGET_MESSAGE, &m);
}

void OnNpcService(const void *msg) {
    char16_t text[TEXT_UNITS];
    Text(msg, F2, text);
    CharNpcService n = {Word(msg, F1), text, Word(msg, SERVICE_AGENT), Word(msg, SERVICE_VALUE)};
    WorldUiPost(UI_MSG_NPC_SERVICE, &n);
}

void OnTextChunk(const void *msg) {
    char16_t chunk[TEXT_UNITS];
    Text(msg, F1, chunk);
    if (s_text.overflowed)
        return;
    // Index of the old terminator, which the new chunk overwrites. With "abc" held in 4 units, the
    // chunk "de" starts at 3 and the buffer becomes 6 units holding "abcde" and its terminator.
    const size_t at = s_text.units.empty() ? 0 : s_text.units.size() - 1;
    const size_t length = StrLen(chunk);
    // The limit does not count the terminator. A chunk that would pass it is dropped whole, and so
    // are later ones until 0x10b, while the text joined so far is still shown.
    if (at + length > GADGET_TEXT_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Gadget text over %u units: the rest is dropped", GADGET_TEXT_MAX);
        s_text.overflowed = true;
        return;
    }
    s_text.units.resize(at + length + 1);
    std::memcpy(s_text.units.data() + at, chunk, (length + 1) * sizeof(char16_t));
}

void OnTextShow(const void *msg) {
    CharGadgetText n = {0, Word(msg, F1), s_text.units.empty() ? nullptr : s_text.units.data()};
    // The message points into s_text, so the reset has to come after the post.
    WorldUiPost(UI_MSG_GADGET_TEXT, &n);
    s_text = PendingText();
}

void OnLaunch(const void *msg) {
    GadgetAgent *g = LiveGadget(Word(msg, F1));
    if (!g || (g->flags & GADGET_FLAG_NO_VIEW))
        return;
    AvGadgetLaunch(g->agentId);
    // Launching also ends the open state kept in the record; the other state bits stay.
    g->state &= ~STATE_OPEN;
}

void OnPropSequence(const void *msg) {
    const u32 flags = Word(msg, F3);
    // Message flag 1 becomes 3 and flag 2 becomes 4, so both together give 7.
    const u32 play = ((flags & 1) ? 3 : 0) | ((flags & 2) ? 4 : 0);
    s_map->playSequence(Word(msg, F1), s_propSequences[Word(msg, F2)], play);
}

void OnPropColor(const void *msg) {
    const u32 propId = Word(msg, F1), colour = Word(msg, F2);
    // Colour 0 means no tint: texture slots 1 and 2 are restored instead of being recoloured.
    if (colour) {
        s_map->setColor(propId, ConstColorGetRecord(colour));
    } else {
        s_map->restoreBlitTexture(propId, 1);
        s_map->restoreBlitTexture(propId, 2);
    }
}

void OnPropTeam(const void *msg) {
    const u32 token = Word(msg, F2);
    // Token 0 passes no callback, so no team colouring is asked for.
    s_map->setVariant(Word(msg, F1), token, token ? GadgetCliTeamColorCallback : nullptr);
}

void OnPropPassage(const void *msg) {
    const u32 propId = Word(msg, F1), open = Word(msg, F2), changed = Word(msg, F3);
    // Only layers whose bit is set in changed are touched. With open 0x5 and changed 0x6, layer 1
    // is closed (sight state 1) and layer 2 opened (sight state 2), while layer 0 is skipped
    // although its open bit is set. The sight call names no layer, so the highest changed layer
    // makes the last one.
    for (u32 n = 0; n < 32; ++n) {
        const u32 bit = 1u << n;
        if (!(changed & bit))
            continue;
        // The map's call takes whether the layer is open; a closed one blocks the path.
        s_map->setPathOpen(propId, n, (open & bit) ? TRUE : FALSE);
        s_map->setSightState(propId, (open & bit) ? 2 : 1);
    }
}

void OnAgentColor(const void *msg) {
    GadgetAgent *g = LiveGadget(Word(msg, F1));
    if (g && HasView(g, "colour"))
        AvGadgetSetColor(g->agentId, Word(msg, F2));
}

void OnAgentName(const void *msg) {
    GadgetAgent *g = LiveGadget(Word(msg, F1));
    if (!g)
        return;
    char16_t name[NAME_UNITS];
    Text(msg, F2, name);
    // Kept in the record whether or not there is a view; views fetch it through ViewGetName.
    ReplaceName(&g->name, name);
}

void OnAgentTeam(const void *msg) {
    GadgetAgent *g = LiveGadget(Word(msg, F1));
    const u32 token = Word(msg, F2);
    // TeamUsable comes first, so a bad token is logged even for an agent without a view.
    if (g && TeamUsable(token, "team") && HasView(g, "team"))
        AvGadgetSetTeam(g->agentId, token);
}

void OnAgentState(const void *msg) {
    GadgetAgent *g = LiveGadget(Word(msg, F1));
    if (!g)
        return;
    const u32 old = g->state, state = Word(msg, F2);
    // Stored before the view checks, so GadgetCliGetState is right for agents without a view too.
    // The old value is needed below to see what changed.
    g->state = state;
    if (g->flags & GADGET_FLAG_NO_VIEW) {
        if ((old ^ state) & STATE_UNTARGETABLE)
            LogMsg(LOG_TYPE_DEBUG, "Gadget agent %u has no view: untargetable ignored", g->agentId);
        return;
    }
    if (!HasView(g, "state"))
        return;
    // Open or close is sent for each message, the untargetable call only on a change. Going from
    // 0x1 to 0x20 closes the gadget and then makes it untargetable.
    if (state & STATE_OPEN)
        AvGadgetOpen(g->agentId, state);
    else
        AvGadgetClose(g->agentId, state);
    if ((old ^ state) & STATE_UNTARGETABLE)
        AvGadgetSetUntargetable(g->agentId, (state & STATE_UNTARGETABLE) ? TRUE : FALSE);
}

// ---- what the gadget views read -------------------------------------------------------------------
BOOL ViewGetDef(u32 defIndex, AvGadgetDef *out) {
    GadgetCliContext *c = Context();
    // Reports an unknown index as FALSE, where GadgetCliGetDef would give an empty definition.
    if (!c || defIndex >= c->defs.size())
        return FALSE;
    const GadgetDef &def = c->defs[defIndex];
    *out = {def.modelFileId, def.flags, def.scalePercent};
    return TRUE;
}

// Views may outlive the simulation's record for a moment while a map changes: no name then.
const char16_t *ViewGetName(u32 agentId) {
    const GadgetAgent *g = LiveGadget(agentId);
    return g ? (g->name ? g->name : GadgetCliGetDef(g->defIndex)->name) : nullptr;
}

// The cape's words are the tabard's fields in order. The copy lives until the next call: the
// views and the prop callback use it at once.
const CompositeTabard *TabardOf(const GuildCape *cape) {
    static CompositeTabard s_tabard;
    // The copy below relies on both having the same size; if one of them grows, the build stops
    // here.
    static_assert(sizeof(s_tabard) == sizeof(cape->words));
    if (!cape)
        return nullptr;
    std::memcpy(&s_tabard, cape->words, sizeof(s_tabard));
    return &s_tabard;
}

BOOL ViewTeamGetColors(u32 teamToken, u32 *colorIndex, const CompositeTabard **cape) {
    const u32 party = MissionCliTeamPartyFind(teamToken, 0);
    // Without a party neither output is written, so the caller must look at the result first. With
    // one, the cape may still be null.
    if (!party)
        return FALSE;
    *colorIndex = MissionCliTeamPartyGetColor(party);
    *cape = TabardOf(MissionCliTeamPartyGetCape(party));
    return TRUE;
}

const AvGadgetCliProcs s_viewProcs = {ViewGetDef, ViewGetName, ViewTeamGetColors};

// Returns 1 on each path, also for a dropped message. The bounds check stands before the switch
// because the handlers index and cast without testing again.
int Dispatch(const void *msg, void *) {
    if (!MsgOk(msg))
        return 1;
    GadgetCliContext *c = Context();
    if (!c)
        return 1;
    switch (Word(msg, 0)) {
        case 0x106: OnDefine(c, msg); break;
        case 0x107: OnDefHide(c, msg); break;
        case 0x108: OnNotice(msg); break;
        case 0x109: OnNpcService(msg); break;
        case 0x10a: OnTextChunk(msg); break;
        case 0x10b: OnTextShow(msg); break;
        case 0x10c: OnLaunch(msg); break;
        case 0x10d: OnPropSequence(msg); break;
        case 0x10e: OnPropColor(msg); break;
        case 0x10f: OnPropTeam(msg); break;
        case 0x110: OnPropPassage(msg); break;
        case 0x111: OnAgentColor(msg); break;
        case 0x112: OnAgentName(msg); break;
        case 0x113: OnAgentTeam(msg); break;
        case 0x114: OnAgentState(msg); break;
    }
    return 1;
}

// Integers of 1, 2 and 4 bytes each fill a 32-bit slot in the record, so their width does not move
// later fields. The order of entries in the formats below does, and must match the offsets the
// handlers read.
constexpr MsgField I1 = MsgFieldMake(MSG_FIELD_INT, 0, 1);
constexpr MsgField I2 = MsgFieldMake(MSG_FIELD_INT, 0, 2);
constexpr MsgField I4 = MsgFieldMake(MSG_FIELD_INT, 0, 4);
constexpr MsgField DW = MsgFieldMake(MSG_FIELD_DWORD, 0, 0);
constexpr MsgField NAME = MsgFieldMake(MSG_FIELD_STRING, 1, NAME_UNITS);
constexpr MsgField TEXT = MsgFieldMake(MSG_FIELD_STRING, 1, TEXT_UNITS);

const MsgField r106[] = {0x106, DW, I4, I4, I1, NAME};
const MsgField r107[] = {0x107, DW};
const MsgField r108[] = {0x108, I4, TEXT};
// The one format with fields behind a text; the last two are read at SERVICE_AGENT and
// SERVICE_VALUE.
const MsgField r109[] = {0x109, I1, TEXT, I4, I2};
const MsgField r10a[] = {0x10a, TEXT};
const MsgField r10b[] = {0x10b, I4};
const MsgField r10c[] = {0x10c, I4};
const MsgField r10d[] = {0x10d, I2, I1, I4};
const MsgField r10e[] = {0x10e, I2, I1};
const MsgField r10f[] = {0x10f, I2, I4};
const MsgField r110[] = {0x110, I2, I4, I4};
const MsgField r111[] = {0x111, I4, I1};
const MsgField r112[] = {0x112, I4, NAME};
const MsgField r113[] = {0x113, I4, I4};
const MsgField r114[] = {0x114, I4, I4};

#define RE(a) {a, (unsigned)std::size(a), Dispatch}
const MsgRecvEntry s_recv[] = {
    RE(r106), RE(r107), RE(r108), RE(r109), RE(r10a), RE(r10b), RE(r10c), RE(r10d),
    RE(r10e), RE(r10f), RE(r110), RE(r111), RE(r112), RE(r113), RE(r114),
};
#undef RE

}  // namespace

// Only hands over the two functions; the agent definitions are registered when CreateSlot runs.
void GadgetRegisterSlot() {
    PropRegisterCreate(PROP_SLOT_GADGET, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_GADGET, DestroySlot);
    AvSetGadgetCliProcs(&s_viewProcs);
}

void GadgetRegisterChannel() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, s_recv, (unsigned)std::size(s_recv));
}

const MsgRecvEntry *GadgetMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

// Does not return null: without a context or for an index past the end it gives the shared empty
// definition. A pointer into defs is good only until the vector grows.
const GadgetDef *GadgetCliGetDef(u32 defIndex) {
    GadgetCliContext *c = Context();
    if (c && defIndex < c->defs.size())
        return &c->defs[defIndex];
    // Views ask every frame; the agent of such a definition was logged when it was made.
    return &s_unsentDef;
}

u32 GadgetCliGetDefCount() {
    GadgetCliContext *c = Context();
    return c ? (u32)c->defs.size() : 0;
}

// For callers that know the agent is a live gadget, as it asserts this; ViewGetName is the one
// that tolerates a missing record. The result is null when neither the agent nor its definition
// has a name.
const char16_t *GadgetGetName(u32 agentId) {
    u32 agentDef;
    void *result;
    AgentGetDef(agentId, &agentDef, &result);
    ASSERT(result);
    ASSERT(agentDef == VY_AGENTDEF_GADGET);
    const GadgetAgent *g = (const GadgetAgent *)result;
    return g->name ? g->name : GadgetCliGetDef(g->defIndex)->name;
}

u32 GadgetCliGetState(u32 agentId) {
    const GadgetAgent *g = LiveGadget(agentId);
    return g ? g->state : 0;
}

// The map gets this as the callback for a prop's team variant. A cape is used when asked for and
// present, and it is drawn even if the colour is 0. Otherwise the party's colour tints the
// texture, and colour 0 is logged and leaves it unchanged.
void GadgetCliTeamColorCallback(HGrTexture texture, u32 teamToken, BOOL useCape) {
    if (!TeamUsable(teamToken, "prop team"))
        return;
    const u32 party = MissionCliTeamPartyFind(teamToken, 0);
    const u32 colour = MissionCliTeamPartyGetColor(party);
    const CompositeTabard *cape = TabardOf(MissionCliTeamPartyGetCape(party));
    if (useCape && cape) {
        CompositeBlitTeamColors(texture, 0, cape, colour);
        return;
    }
    if (!colour) {
        LogMsg(LOG_TYPE_ERROR, "Gadget prop team: team token 0x%x has no colour", teamToken);
        return;
    }
    const ItemColor *c = ConstColorGetRecord(colour);
    GrTextureAdjustColor(texture, c->offset, c->multiplier, c->hue, c->saturation, c->lightness);
}

// Leaves out the terminator, which is why an empty buffer needs its own case: 0 minus 1 would
// wrap.
u32 GadgetCliGetPendingTextLength() {
    return s_text.units.empty() ? 0 : (u32)s_text.units.size() - 1;
}

// The pointer is kept, not the table's contents, so procs must outlive its use. Null brings back
// the real map functions.
void GadgetCliSetMapProcs(const GadgetMapProcs *procs) {
    s_map = procs ? procs : &s_mapProcs;
}
