// The key exchange of test secrets, worked out once per key blob and secret: its big-number powers
// take milliseconds under the sanitizers, and tests and fuzz harnesses make a connection with the
// same fixed secret again and again. Install it with MsgConnSetKeyExchangeForTest.
#pragma once

#include <string.h>

#include <mutex>
#include <vector>

#include "Net/Msg/MsgConn.h"

inline void MsgKeyExchangeMemo(unsigned keyBlobBytes, const void *keyBlob, unsigned secretBytes,
                               const void *secret, u8 shared[20], TArray<u8> *publicValue) {
    struct Entry {
        std::vector<u8> blob, secret, publicValue;
        u8 shared[MSGCONN_KEY_BYTES];
    };
    static std::mutex s_lock;
    static std::vector<Entry> s_entries;
    std::vector<u8> blob((const u8 *)keyBlob, (const u8 *)keyBlob + keyBlobBytes);
    std::vector<u8> key((const u8 *)secret, (const u8 *)secret + secretBytes);
    std::lock_guard<std::mutex> lock(s_lock);
    for (const Entry &e : s_entries)
        if (e.blob == blob && e.secret == key) {
            memcpy(shared, e.shared, MSGCONN_KEY_BYTES);
            publicValue->Assign(e.publicValue.data(), (unsigned)e.publicValue.size());
            return;
        }
    MsgKeyExchange(keyBlobBytes, keyBlob, secretBytes, secret, shared, publicValue);
    // A refused blob leaves everything as it was: nothing to remember.
    if (!publicValue->Count())
        return;
    Entry e{blob, key, std::vector<u8>(publicValue->Ptr(), publicValue->Ptr() + publicValue->Count()), {}};
    memcpy(e.shared, shared, MSGCONN_KEY_BYTES);
    s_entries.push_back(std::move(e));
}
