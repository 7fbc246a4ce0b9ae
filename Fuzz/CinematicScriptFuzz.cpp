// Script bytes through the decoder alone, then through the cinematic client as the server would
// send them: in chunks of at most 1,024 bytes, the empty chunk, token bindings, the begin, scenes
// 0 to 3 and frames until the script ends, then the connection's reset. Nothing may crash, leak
// or assert, whatever the statements say.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Cinematic/CineScript.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Sound/Snd.h"

namespace {

const MsgRecvEntry *Find(u32 id) {
    unsigned count;
    const MsgRecvEntry *table = CinematicMsgGetRecvTable(&count);
    for (unsigned i = 0; i < count; ++i)
        if (table[i].cmds[0] == id)
            return &table[i];
    abort();
}

void Receive(u32 id, std::vector<u32> fields, const void *tail = nullptr, size_t tailBytes = 0) {
    const MsgRecvEntry *entry = Find(id);
    std::vector<u8> record(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE));
    fields.insert(fields.begin(), id);
    std::memcpy(record.data(), fields.data(), 4 * fields.size());
    if (tailBytes)
        std::memcpy(record.data() + 4 * fields.size(), tail, tailBytes);
    if (entry->dispatch(record.data(), nullptr) != 1)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        return true;
    }();
    (void)s_init;
    if (size > 1 << 16)
        return 0;
    {
        CineScriptData script;
        CinematicScriptDecode(&script, (unsigned)size, data);
    }
    PropContext *previous = PropContextGet();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // Half of the inputs see the bound agents as valid (their character data has a level), so the
    // character kinds reach the views.
    if (size && (data[size - 1] & 1))
        for (u32 agent = 1; agent <= 4; ++agent)
            AvCharDataGet(agent)->level = 1;
    for (size_t at = 0; at < size; at += 1024) {
        const u32 n = (u32)(size - at < 1024 ? size - at : 1024);
        Receive(0x103, {n}, data + at, n);
    }
    Receive(0x103, {0});
    static const char16_t s_name[] = u"\x0108\x0101";
    for (u32 token = 0; token < 4; ++token)
        Receive(0x101, {token, token + 1}, s_name, sizeof(s_name));
    Receive(0x102, {});
    for (u32 scene = 0; scene < 4; ++scene)
        Receive(0xff, {scene});
    Receive(0x104, {});
    Coord3f eye, lookAt;
    float fov;
    u32 flags;
    for (int frame = 0; frame < 64 && CinematicCliIsPlaying(); ++frame)
        CinematicCliUpdate(frame < 32 ? 0.05f : 30.0f, &eye, &lookAt, &fov, &flags);
    CinematicCliReset();
    AvCharDataShutdown();
    // The sound layer forgets stopped sounds on its next update: each input frees what it made.
    SndUpdate();
    AvRecordTakeLog();
    SndTakeLog();
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
