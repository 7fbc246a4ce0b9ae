/*
 * Turns the server's cinematic messages into the life of one CinematicScript, held in a context
 * per property slot. Chunks gather in the context until an empty one builds the script; a begin
 * message then has it capture the camera and pauses the map, the agent views and downloads. From
 * there the frame update advances the script and hands out its camera until the script is ending
 * and no timed statement is left. Skips, replacements and a lost connection also end in Stop,
 * which undoes what Begin paused; only the slot's destruction deletes the script directly.
 */
#include "Client/Cinematic/CinematicCli.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicScript.h"
#include "Client/Download/Download.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

namespace {

// Script bytes a cinematic may send before its last chunk.
constexpr size_t CHUNKS_MAX = 1u << 20;
constexpr unsigned CHUNK_BYTES = 1024;
constexpr unsigned NAME_UNITS = 80;
constexpr u32 AGENT_DEF_CINEMATIC = 5;

struct CinematicCliContext {
    u32 agent = 0;
    // Owned by the context and null without a cinematic; being non-null is what counts as playing.
    CinematicScript *script = nullptr;
    std::vector<u8> chunks;
    // Set once the gathered bytes pass CHUNKS_MAX. Chunks with data are then ignored until the
    // empty one that closes the script, so its tail is not taken for the start of another.
    bool chunksDropped = false;
};

CinematicCliContext *Context() {
    return (CinematicCliContext *)PropGetSlot(PROP_SLOT_CINEMATIC);
}

void AgentNotify(const AgentNotifyRecord *record) {
    if (CinematicCliContext *c = Context()) {
        if (record->code == AGENT_NOTIFY_CREATE)
            c->agent = record->agent;
        else if (record->code == AGENT_NOTIFY_DESTROY)
            c->agent = 0;
    }
}

// The server sends no data of its own for these agents.
void AgentCreate(AgentId agent, u32, u32 serverData, AgentNotifyFunc *notify, void **, float *, u32 *) {
    if (serverData)
        LogMsg(LOG_TYPE_DEBUG, "Cinematic agent %u: server data %u ignored", agent, serverData);
    *notify = AgentNotify;
    if (CinematicCliContext *c = Context())
        c->agent = agent;
}

void *CreateSlot() {
    AgentRegisterDef(AGENT_DEF_CINEMATIC, AgentCreate);
    return new CinematicCliContext;
}

// The script's destructor still runs, but without Stop there is no message to the user interface
// and no resume of the map or downloads. Deleting a null script does nothing.
void DestroySlot(void *state) {
    CinematicCliContext *c = (CinematicCliContext *)state;
    delete c->script;
    delete c;
}

// The map may not be loaded when the server starts a cinematic.
void MapSuspend(BOOL suspend) {
    if (!MapIsCreated())
        return;
    if (suspend)
        MapSuspendElements();
    else
        MapResumeElements();
}

// Ends the script: what it changed goes back, the world runs again.
void Stop(CinematicCliContext *c, bool tellUi) {
    // The script must exist; each caller checks it. The saved volumes live in the script, so they
    // go back before it is deleted.
    c->script->RestoreSound();
    MapSuspend(FALSE);
    AvEndCinematic();
    delete c->script;
    // Cleared before the post, so CinematicCliIsPlaying already says FALSE when the user interface
    // hears of the end.
    c->script = nullptr;
    if (tellUi)
        WorldUiPost(UI_MSG_CINEMATIC_END, nullptr);
    DownloadSetPaused(FALSE);
}

// A new script or start while one exists ends the old one.
void Replace(CinematicCliContext *c) {
    if (!c->script)
        return;
    LogMsg(LOG_TYPE_DEBUG, "Cinematic already running (map #%d)", MapIsCreated() ? (int)MapGetMissionId() : 0);
    c->script->Skip();
    Stop(c, true);
}

void Begin(CinematicCliContext *c, u32 value) {
    // The script reads the game camera through a query to the user interface, so it goes first,
    // before the views and the interface are told that a cinematic runs.
    c->script->Begin();
    MapSuspend(TRUE);
    AvBeginCinematic();
    WorldUiPost(UI_MSG_CINEMATIC_START, &value);
    DownloadSetPaused(TRUE);
}

// Messages are laid out as 4-byte fields with the id at index 0, so index 2 reads bytes 8 to 11.
// The copy makes no demand on alignment.
u32 Field(const void *msg, unsigned index) {
    u32 value;
    std::memcpy(&value, (const u8 *)msg + 4 * index, 4);
    return value;
}

// The messages that act on a script are ignored without one.
CinematicCliContext *WithScript(u32 msgId) {
    CinematicCliContext *c = Context();
    if (c && c->script)
        return c;
    LogMsg(LOG_TYPE_DEBUG, "Cinematic message 0x%x ignored: no script", msgId);
    return nullptr;
}

// Only empties the script and marks it as ending; the next CinematicCliUpdate finds no timed
// statements and does the actual stop.
int OnSkip(const void *, void *) {
    CinematicCliContext *c = Context();
    if (c && c->script)
        c->script->Skip();
    return 1;
}

int OnEvent(const void *msg, void *) {
    CinematicCliContext *c = Context();
    // A script that has arrived but not begun takes no events.
    if (c && c->script && (c->script->GetFlags() & CINE_FLAG_BEGUN)) {
        UiMsgCinematicEvent event = {Field(msg, 1), Field(msg, 2)};
        WorldUiPost(UI_MSG_CINEMATIC_EVENT, &event);
    }
    return 1;
}

int OnScene(const void *msg, void *) {
    if (CinematicCliContext *c = WithScript(0xff))
        c->script->PlayScene(Field(msg, 1));
    return 1;
}

int OnStart(const void *msg, void *) {
    CinematicCliContext *c = Context();
    if (!c)
        return 1;
    Replace(c);
    // A script without bytes: it gives the frame update a camera and the later messages something
    // to act on.
    c->script = new CinematicScript(0, nullptr);
    // A fresh vector gives the storage back, where clear() would keep up to a megabyte. A
    // half-received script is lost here.
    c->chunks = std::vector<u8>();
    c->chunksDropped = false;
    Begin(c, 0);
    if (Field(msg, 1))
        WorldUiPost(UI_MSG_CINEMATIC_START_EX, nullptr);
    return 1;
}

int OnToken(const void *msg, void *) {
    CinematicCliContext *c = WithScript(0x101);
    if (!c)
        return 1;
    char16_t name[NAME_UNITS];
    // The name follows three 4-byte fields: id, token and agent.
    std::memcpy(name, (const u8 *)msg + 12, sizeof(name));
    // A name may fill all 80 units, and SetCharacterToken looks for the terminator.
    name[NAME_UNITS - 1] = 0;
    c->script->SetCharacterToken(Field(msg, 1), Field(msg, 2), name);
    return 1;
}

int OnBegin(const void *, void *) {
    if (CinematicCliContext *c = WithScript(0x102))
        Begin(c, 1);
    return 1;
}

int OnChunk(const void *msg, void *) {
    CinematicCliContext *c = Context();
    if (!c)
        return 1;
    Replace(c);
    u32 count = Field(msg, 1);
    if (count > CHUNK_BYTES)
        count = CHUNK_BYTES;  // the message layer already holds it to its format
    // A count of zero is the end mark handled below; anything else is data to append.
    if (count) {
        if (c->chunksDropped)
            return 1;
        // The limit is 1048576 bytes: 1024 full chunks just fit and one more byte discards them
        // all.
        if (c->chunks.size() + count > CHUNKS_MAX) {
            LogMsg(LOG_TYPE_ERROR, "Cinematic script over %u bytes discarded", (unsigned)CHUNKS_MAX);
            c->chunks = std::vector<u8>();
            c->chunksDropped = true;
            return 1;
        }
        const u8 *bytes = (const u8 *)msg + 8;
        c->chunks.insert(c->chunks.end(), bytes, bytes + count);
        return 1;
    }
    if (c->chunksDropped) {
        // The script was too long: nothing plays, and the next chunk starts a new one.
        c->chunksDropped = false;
        return 1;
    }
    // Decoding happens in the constructor, into the script's own storage, so the bytes can go
    // right after. The cinematic counts as playing from here, though the start camera and volumes
    // are only captured by the begin message.
    c->script = new CinematicScript((unsigned)c->chunks.size(), c->chunks.data());
    c->chunks = std::vector<u8>();
    return 1;
}

int OnEndWhenDone(const void *, void *) {
    if (CinematicCliContext *c = WithScript(0x104))
        c->script->SetEnding();
    return 1;
}

constexpr MsgField INT1 = MsgFieldMake(MSG_FIELD_INT, 0, 1);
constexpr MsgField INT2 = MsgFieldMake(MSG_FIELD_INT, 0, 2);
constexpr MsgField INT4 = MsgFieldMake(MSG_FIELD_INT, 0, 4);

// In each format the first entry is the message id and the rest describe the fields. The handlers
// read those fields by offset, so a format and its handler must change together.
const MsgField s_skipRequest[] = {0x62};
const MsgField s_skip[] = {0xfd};
const MsgField s_event[] = {0xfe, INT1, INT1};
const MsgField s_scene[] = {0xff, INT1};
const MsgField s_start[] = {0x100, INT1};
const MsgField s_token[] = {0x101, INT4, INT2, MsgFieldMake(MSG_FIELD_STRING, 1, NAME_UNITS)};
const MsgField s_begin[] = {0x102};
const MsgField s_chunk[] = {0x103, MsgFieldMake(MSG_FIELD_ARRAY_COUNT, 0, CHUNK_BYTES), MsgFieldMake(MSG_FIELD_ARRAY, 0, 0)};
const MsgField s_endWhenDone[] = {0x104};

const MsgSendEntry s_send[] = {{s_skipRequest, (unsigned)std::size(s_skipRequest)}};
const MsgRecvEntry s_recv[] = {
    {s_skip, (unsigned)std::size(s_skip), OnSkip},
    {s_event, (unsigned)std::size(s_event), OnEvent},
    {s_scene, (unsigned)std::size(s_scene), OnScene},
    {s_start, (unsigned)std::size(s_start), OnStart},
    {s_token, (unsigned)std::size(s_token), OnToken},
    {s_begin, (unsigned)std::size(s_begin), OnBegin},
    {s_chunk, (unsigned)std::size(s_chunk), OnChunk},
    {s_endWhenDone, (unsigned)std::size(s_endWhenDone), OnEndWhenDone},
};

}  // namespace

void CinematicCliRegister() {
    PropRegisterCreate(PROP_SLOT_CINEMATIC, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_CINEMATIC, DestroySlot);
}

void CinematicMsgRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgRecvEntry *CinematicMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

const MsgSendEntry *CinematicMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

BOOL CinematicCliIsPlaying() {
    CinematicCliContext *c = Context();
    return c && c->script ? TRUE : FALSE;
}

void CinematicCliUpdate(float elapsedSeconds, Coord3f *eye, Coord3f *lookAt, float *fov, u32 *flags) {
    CinematicCliContext *c = Context();
    *flags = 0;
    // A lost connection's reset ends the script without telling the view, and a replaced script
    // ends before the view hears of it: the camera keeps the view it was given.
    if (!c || !c->script) {
        *flags = CINEMATIC_UPDATE_ENDED;
        return;
    }
    // Advancing first makes the camera belong to this frame's time.
    c->script->Advance(elapsedSeconds);
    c->script->GetCamera(eye, lookAt, fov, flags);
    // Only timed statements hold the end back; camera moves still under way do not.
    if ((c->script->GetFlags() & CINE_FLAG_ENDING) && !c->script->GetTimedCount()) {
        *flags |= CINEMATIC_UPDATE_ENDED;
        // Comes after GetCamera because it deletes the script; the last frame still gets its
        // camera.
        Stop(c, true);
    }
}

void CinematicCliReset() {
    CinematicCliContext *c = Context();
    if (!c)
        return;
    if (c->script)
        Stop(c, false);
    // Bytes from the old connection must not run into the next script.
    c->chunks = std::vector<u8>();
    c->chunksDropped = false;
    c->agent = 0;
}

u32 CinematicCliRequestSkip() {
    if (CinematicCliIsPlaying()) {
        // The message is its id alone. Nothing stops locally: the script plays on until the
        // server's skip arrives or it ends by itself.
        const u32 record = 0x62;
        WorldSend(&record, sizeof(record));
    }
    return 0;
}

// The context keeps ownership, and the pointer dies with the next Stop.
CinematicScript *CinematicCliGetScript() {
    CinematicCliContext *c = Context();
    return c ? c->script : nullptr;
}
