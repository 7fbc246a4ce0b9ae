#include "Client/World/World.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

static WorldUiTapFunc s_tap;
static void *s_tapParam;

void WorldUiTapSet(WorldUiTapFunc tap, void *param) {
    s_tap = tap;
    s_tapParam = param;
}

void WorldUiPost(u32 id, const void *payload) {
    if (s_tap)
        s_tap(id, payload, s_tapParam);
    // Receivers read the payload only; the frame api takes it untyped.
    FrameBroadcastMsg(id, const_cast<void *>(payload), nullptr);
}

// ---- neutral answers of the clients not registered yet -------------------------------------------
static u32 NeutralItemGetType(u32) {
    return 0;
}
static BOOL NeutralFriendIsIgnored(const char16_t *) {
    return FALSE;
}
static u32 NeutralGetId(u32) {
    return 0;
}
static void NeutralCommPostText(u32 channel, const char16_t *coded) {
    LogMsg(LOG_TYPE_DEBUG, "World: chat text on channel %u (%u units), no comm client", channel,
           coded ? (unsigned)StrLen(coded) : 0u);
}

static const WorldProcs s_neutral = {NeutralItemGetType, NeutralFriendIsIgnored, NeutralGetId, NeutralGetId,
                                     NeutralCommPostText};
static WorldProcs s_procs = s_neutral;

const WorldProcs *WorldGetProcs() {
    return &s_procs;
}

void WorldSetProcs(const WorldProcs *procs) {
    s_procs = s_neutral;
    if (!procs)
        return;
    if (procs->itemGetType)
        s_procs.itemGetType = procs->itemGetType;
    if (procs->friendIsIgnored)
        s_procs.friendIsIgnored = procs->friendIsIgnored;
    if (procs->partyGetPlayerParty)
        s_procs.partyGetPlayerParty = procs->partyGetPlayerParty;
    if (procs->guildGetPlayerGuild)
        s_procs.guildGetPlayerGuild = procs->guildGetPlayerGuild;
    if (procs->commPostText)
        s_procs.commPostText = procs->commPostText;
}

u32 ItemCliGetType(u32 item) {
    return s_procs.itemGetType(item);
}

void CommCliPostText(u32 channel, const char16_t *coded) {
    s_procs.commPostText(channel, coded);
}
