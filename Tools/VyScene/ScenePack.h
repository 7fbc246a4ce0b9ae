// A server record of the scene, packed as the game connection would receive it, and the local
// connection that unpacks and dispatches it through the registered tables.
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgConn.h"
#include "Tools/VyScene/SceneJson.h"

// The wire message (u16 id, then the fields) of entry from the script's field values, in the
// agent scripts' notation: a number or a "0x..." bit pattern for a dword, int or float (a float2
// or float3 as two or three values), a JSON string for a string, a hex string of exactly COUNT
// bytes for a blob, one list of element values for an array count and its array, a list of
// groups (each the values of every later field) for a repetition count. False with why.
bool ScenePackRecord(const MsgRecvEntry *entry, const SceneJson &fields, std::vector<u8> *wire,
                     std::string *why);

// A connection on the game channel with no socket: the key is agreed in place, and what the
// scene hands it is enciphered as the server would and received as from the socket.
class SceneConn {
public:
    SceneConn();
    ~SceneConn();
    SceneConn(const SceneConn &) = delete;
    SceneConn &operator=(const SceneConn &) = delete;

    bool Ok() const { return m_conn != nullptr; }
    // False when the connection stops (a handler refused the record); it stays stopped.
    bool Receive(const std::vector<u8> &wire);

private:
    MsgConn *m_conn = nullptr;
    MsgCipher m_server;
};
