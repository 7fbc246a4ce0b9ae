// Server transactions: every request the client makes of its servers outside the game world.
// A transaction waits for its connection, sends its request, collects the replies that carry its
// id and posts its result to the interface as a client message. They run one at a time, oldest
// first, through VcTransPump, and only in the client's interactive context (no lock).
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"

// Kinds: 0x80000000 | n answered through the authentication server, 0xC0000000 | n the game-server
// family. Bit 28 on a kind: the interface is told the login state after completion.
enum : u32 {
    VC_KIND_AUTH        = 0x80000000,
    VC_KIND_GAME        = 0xC0000000,
    VC_KIND_LOGIN_STATE = 0x10000000,
    VC_KIND_SIGN_IN     = 0x80000001,
    VC_KIND_GAME_CONNECT = 0xC0000010,
};

// Cancel masks; bit 29 also drops the game connection.
enum : u32 {
    VC_CANCEL_ALL          = 0xFFFFFFFF,
    VC_CANCEL_SIGN_IN      = 0xDFFFFFFF,
    VC_CANCEL_GAME         = 0x40000000,
    VC_CANCEL_GAME_AND_CONN = 0x60000000,
    VC_CANCEL_GAME_CONN_BIT = 0x20000000,
};

enum : u32 {
    VC_STATE_NEW       = 0,
    VC_STATE_REPLIED   = 1,
    VC_STATE_WAIT_CONN = 2,
    VC_STATE_AWAITING  = 3,
};

// Errors besides the servers' own result codes.
enum : u32 {
    VC_ERROR_NONE           = 0,
    VC_ERROR_CANCELLED      = 1,
    VC_ERROR_NO_CONNECTION  = 5,   // the game connection could not be made
    VC_ERROR_LOST           = 7,
    VC_ERROR_TOO_MANY_ITEMS = 10,
    VC_ERROR_LOGIN_STATE    = 14,
    VC_ERROR_NO_ADDRESS     = 26,
    VC_ERROR_NO_SERVER      = 58,
};

// Client message 43: the login state after a transaction.
constexpr u32 VC_MSG_LOGIN_STATE = 43;

class VcTransaction {
public:
    VcTransaction(u32 kind, u32 protocol);
    virtual ~VcTransaction();
    VcTransaction(const VcTransaction &) = delete;
    VcTransaction &operator=(const VcTransaction &) = delete;

    // FALSE leaves the transaction new and stops the pump. The base asks for the authentication
    // connection.
    virtual BOOL Start();
    virtual void Send() {}
    virtual void Complete() {}
    virtual void ReceiveText(const char16_t *text);
    virtual void ReceiveAddress(const ExeAddr *, u32) {}

    u32 m_kind;
    u32 m_protocol;
    u32 m_state = VC_STATE_NEW;
    u32 m_error = VC_ERROR_NONE;
    u32 m_connId = 0;
    u32 m_transId;
    VcTransaction *m_prev = nullptr;
    VcTransaction *m_next = nullptr;
};

void VcTransPump();
void VcTransCancel(u32 mask);
// TRUE when a transaction with that id awaited its reply and error is 0.
BOOL VcTransComplete(u32 transId, u32 error);
void VcTransReceiveText(u32 transId, const char16_t *text);
void VcTransReceiveAddress(u32 transId, u32 value, const ExeAddr *addr, u32 error);
// The awaiting transaction with that id whose kind has these low 16 bits, or NULL.
VcTransaction *VcTransFind(u32 transId, u32 kindLow);
VcTransaction *VcTransFirst();
// Shutdown: destroys every transaction without completing it.
void VcTransDestroyAll();
unsigned VcTransGetCount();

// Tests: the next transaction id.
void VcTransSetNextIdForTest(u32 id);
