// Download manifests: the server names the files a map needs as delta-coded id lists streamed in
// two phases; the client requests them, answers 0x87 once they are present, and keeps per mission
// the version of the last manifest it fully downloaded (archive file 5) so later visits can skip
// missions that are already complete. Interactive context only.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

struct MissionCliContext;

constexpr u32 MANIFEST_PHASE_COMPOSITE = 0;
constexpr u32 MANIFEST_PHASE_FILE = 1;
// A phase buffer never grows past this: a server streaming more is refused.
constexpr unsigned MANIFEST_MAX_BUFFER_BYTES = 4u << 20;

// The mission-version cache file and its three chunks.
constexpr u32 MISSION_VERSION_FILE_ID = 5;
constexpr unsigned MISSION_VERSION_FILE_TYPE = 4;
constexpr unsigned MISSION_MASK_BYTES = 112;
constexpr unsigned MISSION_VERSION_HEADER_BYTES = 12;  // u64 mask time, u32 mission count
// A mask older than one day (FILETIME units) is cleared when the cache is loaded.
constexpr u64 MISSION_MASK_MAX_AGE = 864000000000ull;

// Decodes a manifest buffer: u16 count (0: no ids, whatever follows), u32 first id, then one
// code per further id (0..253: +b+1; 254: +u16+255; 255: +u32). FALSE, with ids emptied, for a
// one-byte buffer, a missing first id or an operand running past the end.
BOOL ManifestDecode(const u8 *data, size_t bytes, std::vector<u32> *ids);

// The server's manifest messages after their record bounds were checked. FALSE: the manifest is
// malformed (logged); the map cannot be entered and the connection is refused.
BOOL MissionManifestOnPhase(u32 phase);                               // 0x197
BOOL MissionManifestOnData(const u8 *data, unsigned bytes);           // 0x195
BOOL MissionManifestOnComplete(u32 type, u32 mission, u32 version);   // 0x196
// 0x19e: pairs naming a mission past the table are skipped with a line.
void MissionManifestOnVersionCheck(unsigned count, const u32 *missions, const u32 *versions);
// 0x18d: the background version check's next step, in an outpost and not observing.
void MissionManifestOnOutpostReady();

// The manifest's part of the reset sequence: the download under way is cancelled, the cache
// written when dirty and forgotten.
void MissionManifestReset(MissionCliContext *c);
// Connect hook: rebuilds the set of skill art files from the constant skill table.
void MissionManifestOnConnect();

// The player's text language (use 0) and second language (use 1), 0..10; larger values do
// nothing. Sent while connected; either way the mission mask is cleared and the cache written.
void MissionCliSetTextLanguage(u32 language);
void MissionCliSetSecondLanguage(u32 language);

// The verified bit and cached version of a mission (loads the cache on first use).
BOOL MissionManifestIsVerified(u32 mission, u32 *version);

// Calls out of the module: the download front end (real by default) and the composite client,
// which sits above and fills its entries at registration (empty until then).
struct MissionManifestProcs {
    void (*downloadRequest)(unsigned count, const u32 *ids, u32 flags);
    void (*downloadWhenDone)(void (*proc)(), BOOL afterStore);
    void (*downloadCancelWhenDone)(void (*proc)());
    void (*downloadCancelAll)();
    BOOL (*downloadIsLoadingScreenActive)();
    void (*compositeGetAllFiles)(TArray<u32> *files);
    void (*compositeGetManifestFiles)(unsigned count, const u32 *ids, TArray<u32> *files);
};
// Null entries keep the current call; a null table restores the defaults (composite entries
// empty again).
void MissionManifestSetProcs(const MissionManifestProcs *procs);
