// The account and character preference records the servers keep: a u16 version, then sections
// {byte tag, u16 length, payload}. Records come from the servers, so reading checks every length
// against the record and its section; records of older versions are converted step by step.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

constexpr u32 PREF_ACCOUNT_RECORD_VERSION = 8;
constexpr u32 PREF_CHARACTER_RECORD_VERSION = 5;

// Builds the record of location (account or character) from the current preferences.
void PrefBuildRecord(unsigned location, TArray<u8> *out);
// Builds it and hands it to its carrier.
void PrefWriteRecord(unsigned location);
// Applies a record; one that cannot be read or is too new changes nothing, one cut short applies
// its leading sections.
void PrefReadRecord(unsigned location, unsigned bytes, const void *data);

// Convert an older record to the current version; the result is the version reached.
unsigned PrefUpgradeAccount(unsigned bytes, const void *data, unsigned fromVersion, TArray<u8> *out);
unsigned PrefUpgradeCharacter(unsigned bytes, const void *data, unsigned fromVersion, TArray<u8> *out);
