/*
 * Runs transactions as a doubly linked queue. The constructor appends each one at the tail,
 * VcTransPump steps the head until it has to wait, and Finish completes and deletes it. Reply and
 * cancel functions only record a state or an error on the transaction; the pump acts on it later,
 * so nothing is finished until VcTransPump runs again.
 */
#include "Client/Net/Cli/VcTrans.h"

#include "Base/Rtl/Log.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcNet.h"
#include "Net/Msg/MsgChannel.h"

static VcTransaction *s_head;
static VcTransaction *s_tail;
static u32 s_nextId = 1;
static unsigned s_count;

VcTransaction::VcTransaction(u32 kind, u32 protocol) : m_kind(kind), m_protocol(protocol) {
    // Id 0 is skipped on wrap: after 0xFFFFFFFF the counter becomes 0 and is set to 1.
    m_transId = s_nextId++;
    if (!s_nextId)
        s_nextId = 1;
    m_prev = s_tail;
    if (s_tail)
        s_tail->m_next = this;
    else
        s_head = this;
    s_tail = this;
    ++s_count;
}

// Unlinks itself from either end or the middle, so deleting the head moves s_head on. VcTransPump
// and VcTransDestroyAll rely on that to advance.
VcTransaction::~VcTransaction() {
    if (m_prev)
        m_prev->m_next = m_next;
    else
        s_head = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else
        s_tail = m_prev;
    --s_count;
}

BOOL VcTransaction::Start() {
    ASSERT(m_protocol == MSG_CHANNEL_AUTH);
    VcAuthConnect(0, VcAuthGetPreferredAddress());
    return TRUE;
}

void VcTransaction::ReceiveText(const char16_t *) {
    // The text is the server's: kept out of the log.
    LogMsg(LOG_TYPE_DEBUG, "VcApi: %#x received a text", m_kind);
}

// 0 with the connection id, -1 while it is being made, else an error code.
static int ConnectionStatus(const VcTransaction *t, u32 *connId) {
    *connId = 0;
    if (t->m_protocol == MSG_CHANNEL_AUTH)
        return VcAuthGetConnection(connId);
    // For the game channel connId stays 0, so the id comparison in Step holds and only the status
    // can show a loss.
    ASSERT(t->m_protocol == MSG_CHANNEL_GAME);
    return (int)VcGameGetResult();
}

static void Finish(VcTransaction *t) {
    t->Complete();
    if (t->m_error == VC_ERROR_LOGIN_STATE || (t->m_kind & VC_KIND_LOGIN_STATE)) {
        u32 loggedIn = VcIsLoggedIn() ? 1 : 0;
        VcPostClientMessage(VC_MSG_LOGIN_STATE, &loggedIn, sizeof(loggedIn));
    }
    delete t;
}

// Steps one transaction as far as it goes.
static void Step(VcTransaction *t) {
    // An error set from outside, such as a cancel, skips the remaining states: even a new
    // transaction goes straight to Finish without Start.
    while (t->m_error == VC_ERROR_NONE && t->m_state != VC_STATE_REPLIED) {
        u32 state = t->m_state;
        u32 connId;
        int status;
        switch (state) {
            case VC_STATE_NEW:
                if (!t->Start())
                    return;
                t->m_state = VC_STATE_WAIT_CONN;
                break;
            case VC_STATE_WAIT_CONN:
                status = ConnectionStatus(t, &connId);
                if (status == -1)
                    return;
                if (status == 0) {
                    t->m_connId = connId;
                    // Set before Send, so that a reply or failure reported from inside Send is
                    // already found by FindAwaiting.
                    t->m_state = VC_STATE_AWAITING;
                    t->Send();
                } else {
                    t->m_error = (u32)status;
                }
                break;
            case VC_STATE_AWAITING:
                status = ConnectionStatus(t, &connId);
                if (status == 0 && connId == t->m_connId)
                    return;
                // The authentication connection the request went out on is gone whatever the
                // status says now; a game connection's loss carries its own result.
                t->m_error = status == 0 || status == -1 || t->m_protocol == MSG_CHANNEL_AUTH
                                 ? VC_ERROR_LOST
                                 : (u32)status;
                break;
            default:
                ASSERT(!"transaction state");
        }
    }
    Finish(t);
}

void VcTransPump() {
    while (VcTransaction *first = s_head) {
        Step(first);
        // An unchanged head means Step returned to wait; a changed one means it was finished and
        // the next can start.
        if (s_head == first)
            break;
    }
}

void VcTransCancel(u32 mask) {
    // A kind matches if it shares a high bit with the mask or has the same low 16 bits.
    // VC_CANCEL_GAME (0x40000000) matches kind 0xC0000010 by bit 30 but not 0x80000001.
    for (VcTransaction *t = s_head; t; t = t->m_next)
        if ((t->m_kind & mask & 0xFFFF0000) || (t->m_kind & 0xFFFF) == (mask & 0xFFFF))
            t->m_error = VC_ERROR_CANCELLED;
    if (mask & VC_CANCEL_GAME_CONN_BIT)
        VcGameDisconnect();
}

static VcTransaction *FindAwaiting(u32 transId) {
    for (VcTransaction *t = s_head; t; t = t->m_next)
        if (t->m_transId == transId)
            return t->m_state == VC_STATE_AWAITING ? t : nullptr;
    return nullptr;
}

VcTransaction *VcTransFind(u32 transId, u32 kindLow) {
    VcTransaction *t = FindAwaiting(transId);
    return t && (t->m_kind & 0xFFFF) == (kindLow & 0xFFFF) ? t : nullptr;
}

BOOL VcTransComplete(u32 transId, u32 error) {
    VcTransaction *t = FindAwaiting(transId);
    if (!t)
        return FALSE;
    // Leaving the awaiting state makes a second reply with this id find nothing.
    t->m_state = VC_STATE_REPLIED;
    t->m_error = error;
    return error == VC_ERROR_NONE;
}

void VcTransReceiveText(u32 transId, const char16_t *text) {
    if (VcTransaction *t = FindAwaiting(transId))
        t->ReceiveText(text);
}

void VcTransReceiveAddress(u32 transId, u32 value, const ExeAddr *addr, u32 error) {
    if (VcTransaction *t = FindAwaiting(transId)) {
        t->ReceiveAddress(addr, value);
        t->m_state = VC_STATE_REPLIED;
        t->m_error = error;
    }
}

VcTransaction *VcTransFirst() {
    return s_head;
}

void VcTransDestroyAll() {
    while (s_head)
        delete s_head;
}

unsigned VcTransGetCount() {
    return s_count;
}

void VcTransSetNextIdForTest(u32 id) {
    s_nextId = id;
}
