// The mission module's game messages: its send and receive tables on the game channel (built from
// MissionMsgRows.h), the one dispatch every receive entry names, and the senders this module owns.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned MISSION_MSG_SEND_COUNT = 15;
// 0x16d to 0x1b0, and the party's notice 0x1d3 the mission module answers for.
constexpr unsigned MISSION_MSG_RECV_COUNT = 69;
// No client record of the module is larger.
constexpr unsigned MISSION_MSG_MAX_SEND_BYTES = 128;

// Adds both tables to the game channel; one entry of the game connection's module list.
void MissionCliRegisterFormats();
const MsgSendEntry *MissionMsgGetSendTable(unsigned *count);
const MsgRecvEntry *MissionMsgGetRecvTable(unsigned *count);

// Checks the record against the module's bounds, then hands it to its handler. 1, except for a
// malformed manifest (0x195-0x197): the map cannot be entered, so 0 ends the connection. A
// record outside its bounds goes to WorldDrop.
int MissionMsgDispatch(const void *msg, void *param);

// The screen label the pending text becomes (0x179); the character client posts the same id
// with the same record.
constexpr u32 MISSION_UI_MSG_SCREEN_LABEL = 0x10000029;
struct MissionScreenLabel {
    const char16_t *text1, *text2;
    u32 a;
    float f;  // -1
    u32 colour;
};

// Sends the character-creation request 0x8a: the name cut to 19 units and 8 bytes of data.
void MissionCliCreateCharacter(const char16_t *name, const u32 data[2]);

// What the mission messages reach in modules that sit above this one; the program fills it.
// Null entries do nothing.
struct MissionMsgProcs {
    // 0x19a: the agent views' preference (pref 0, the shadow quality).
    void (*setShadowPref)(u32 pref, i32 value);
    // The chat module's rule of the languages text may take; the announce step needs it.
    BOOL (*isLanguageValid)(u32 language);
};
// Null empties the table.
void MissionMsgSetProcs(const MissionMsgProcs *procs);
// The rule of isLanguageValid; the program always fills it.
BOOL MissionMsgIsLanguageValid(u32 language);
