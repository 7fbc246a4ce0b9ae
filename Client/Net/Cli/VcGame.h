// The game connection (channel 0): its socket handler, ready callback, the network layer's own
// game commands (goodbye, frame rate, system report, results, server errors, pings, server
// texts), the polite drop and the connect request.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"

struct MsgConn;
struct W9xSocket;

enum : u32 {
    VC_MSG_GAME_CONNECTED = 30,   // the connect request's result (48 bytes)
    VC_MSG_GAME_LOST      = 31,   // {u32 result}
    VC_MSG_PING           = 162,  // {u32 ms}
};
constexpr u32 VC_GAME_HEADER_BYTES = 64;
constexpr u32 VC_PING_MAX_MS = 5000;
constexpr float VC_GAME_DROP_SECONDS = 4.0f;
// The frame rate sent while the graphics counters are absent.
constexpr u32 VC_DEFAULT_FRAME_RATE = 40;

void VcGameRegister();
void VcGameUnregister();
MsgConn *VcGetGameConn();
// Opens the game socket for the connect transaction transId (none may be pending).
void VcGameConnect(u32 transId, const ExeAddr *addr, unsigned headerBytes, const void *header);
BOOL VcGameIsConnecting();
void VcGameDisconnect();
// 0 while the connection is good or being made, else why it ended.
u32 VcGameGetResult();
BOOL VcGameOnSocket(unsigned code, W9xSocket *socket, unsigned bytes, const void *data, u32 connId,
                    void **connObj);
int VcGameReady(void *param, unsigned error);

// Connects to a game server: cancels the game-family requests and the old connection, then
// request 0xC0000010 (client message 30).
void VcConnectGameServer(u32 a, u32 b, const ExeAddr *addr, u32 c, u32 d, u32 e);
// The newest kept ping sample and the average of the leading nonzero ones (0 when none).
void VcGetPing(u32 *lastMs, u32 *averageMs);

// The game modules above (agents, characters, ...): their tables join the game channel's at
// registration, and their listeners hear of the connection as it comes and goes. The program
// fills both lists once at start-up; adding an entry again changes nothing.
typedef void (*VcGameTablesFunc)();
typedef void (*VcGameListenerFunc)(MsgConn *conn);
void VcGameAddTables(VcGameTablesFunc registerTables);
void VcGameAddListener(VcGameListenerFunc listener);
// Tests: both lists empty again.
void VcGameClearModulesForTest();

// Tests: the game socket is opened by open instead of the connection layer (NULL restores it).
typedef u32 (*VcGameOpenProc)(u32 protocol, const ExeAddr *addr, unsigned headerBytes, const void *header);
void VcGameSetOpenForTest(VcGameOpenProc open);
// Tests: state back to start (a new machine id, no connection).
void VcGameResetForTest();
