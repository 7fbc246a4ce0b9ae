// The account state the authentication client keeps and the request interface reads and updates
// (one per client; the sign-in fills it, logout resets part of it). Interactive context only.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Client/Net/Cli/VcAuth.h"

struct MsgConn;

constexpr unsigned NET_CHARACTER_SUMMARY_MAX = 64;
constexpr unsigned VC_AUTH_DATA_BYTES = 2048;
// The stored blob's state while the server has not said it yet.
constexpr int NET_PENDING = -1;

enum : u32 {
    NET_MAIL_VALIDATION_RETURNED = 2,
    NET_MAIL_VALIDATION_REJECTED = 3,
};

struct CharSummary {
    u32 state;  // 0 as received, 3600 once the server accepted its deletion
    u32 summaryBytes;
    u8 id[16];
    char16_t name[20];
    u8 summary[NET_CHARACTER_SUMMARY_MAX];
    u32 serverValue;
};
static_assert(sizeof(CharSummary) == 132);

struct VcFeature {
    u16 feature;
    u16 count;
};

struct VcAccountState {
    char16_t email[64];
    char16_t characterName[20];
    u8 accountId[16];
    u8 characterId[16];
    u32 territory;
    u32 currentTerritory;
    u32 emailStatus;
    u8 mask1[8];
    u8 mask2[8];
    u32 accountValue;
    u32 field2;  // the second field of 0x11
    u32 paidRenames;
    std::vector<VcFeature> features;
    std::vector<CharSummary> characters;
    std::vector<VcMessageEntry> messages;
    std::vector<u8> blob;
    int blobState = NET_PENDING;
    u32 language;
};

VcAccountState *VcAuthAccount();
// The current session's connection and challenge; NULL and 0 when no session is current.
MsgConn *VcAuthCurrentConn();
u32 VcAuthGetChallenge();
// The installation id (read or made once per run).
const u8 *VcAuthInstallationId();
// The second field of the latest welcome; whether the stored data file arrived in this run.
u32 VcAuthLastWelcomeValue();
BOOL VcAuthStoredFileReceived();
