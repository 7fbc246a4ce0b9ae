// The account client (slot 10): the account-wide state the game server sends (counted features,
// account bits, PvP unlocks with their modifier words, skill unlocks, timed effects with their
// warnings) and the template store (AcctStore.h). Fifteen server messages of the game channel
// feed it; every change is announced with a UI message (CharUiMsg.h).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

// Slot PROP_SLOT_ACCOUNT: its create and destroy callbacks.
void AccountCliRegister();
// The 15 receive formats on the game channel; one entry of the game connection's module list.
void AccountMsgRegister();
const struct MsgRecvEntry *AccountMsgGetRecvTable(unsigned *count);
// Every account message goes through here (the channel's dispatch).
int AccountMsgDispatch(const void *msg, void *param);

// Connection hooks of the mission client.
void AccountCliOnConnect();
// The game connection dropped: features, staged unlocks and timed effects are emptied; account
// bits, committed unlocks, skill unlocks and templates stay.
void AccountCliReset();

// Granted count of a feature, 0 without a record; remaining: granted - used, 0 when used up.
u32 AccountCliFeatureGetCount(unsigned key);
u32 AccountCliFeatureGetRemaining(unsigned key);
// The running timed effect's key, ACCOUNT_EFFECT_NONE when none.
constexpr u32 ACCOUNT_EFFECT_NONE = 10;
u32 AccountCliEffectGetCurrent();
// The bit sets as their words (bit n in word n / 32).
void AccountCliGetPvpUnlocks(TArray<u32> *out);
void AccountCliGetSkillUnlocks(TArray<u32> *out);
BOOL AccountCliAccountBitTest(unsigned bit);
// TRUE once a complete unlock list has been committed.
BOOL AccountCliUnlocksReceived();
// The texts of a PvP unlock: with the account's own modifier words when it holds the unlock, else
// the constant record's. Null texts for an index past the table.
void AccountCliUnlockGetText(unsigned unlockIndex, unsigned flags, const char16_t **text,
                             const char16_t **secondText);
// The modifier words the account holds for an unlock (count 0 when none).
const u32 *AccountCliUnlockGetWords(unsigned unlockIndex, unsigned *count);
