// The screens' frame procedures and calls the shell takes from the modules above it. Client/Ui
// never includes a screen module: each fills its entries here in its ...Register(), and until one
// has landed, Client/Ui/Seams fills them with stand-ins. An entry nobody filled is null.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

struct UiChSummary;   // a character summary over the stored summary record
class UiChModel;      // a character of the pre-game scene (UiChModel.h)
struct GmContext;     // the in-game user-interface context
struct ActLoginCreateParam;   // the login screen's start-up e-mail and character name

// What the "Game" frame uploads of the controlled character for the character server.
struct UiChSummaryUpload {
    u32 appearance;           // packed
    u32 partCount;
    u32 parts[5];             // composite ids of the worn parts
    u32 dyes[5];
    u32 map;
    u32 value;
    BOOL outpost;
    BOOL hasGuildKey;
    u32 guildKey[4];
    u32 primary, secondary, level;   // of the controlled agent; 0 when its view is not valid
};

// What the pre-game scene reads of a character summary: the name, the look and the equipment.
struct UiChSummaryLook {
    char16_t name[20];        // terminated
    u32 appearance;           // packed
    u32 chapter;              // 0: none recorded
    BOOL allParts;            // every part is listed, default parts included
    u32 itemCount;            // at most 5
    u32 items[5];             // composite ids
    u32 dyes1[5], dyes2[5];
};

// The selection page's notification 7: a character and its preview model (either may be null).
struct UiChSelectAnnounce {
    UiChSummary *summary;
    UiChModel *model;
};

struct UiScreenTable {
    // ---- account screens and dialogs
    FrameProc actFrLogin;        // {ActLoginCreateParam}; notifies 6 {the 304-byte sign-in record}, 7, 8
    // Signs in with the login screen's typed account and this password (the caller wipes its copy).
    void (*actFrLoginSubmit)(FrameId loginFrame, const char16_t *email, const char16_t *password,
                             const char16_t *character, BOOL flag);
    // The login screen's creation record (valid until the next call).
    const ActLoginCreateParam *(*actLoginInitialCredentials)();
    FrameProc actEmailPageProc;  // "Email": notifies 6 (complete) and 7; message 70 fills the caller's record
    FrameProc actRetryPageProc;  // notifies 6 and 7
    FrameProc dlgNetCancelProc;  // created without parameter; notifies 7 (cancel) and 3 (destroyed)
    FrameProc dlgOptionsProc;    // layout "Options"
    FrameProc uiNameCreatorProc; // 72 {out int} valid, 70 {length, buffer} the name; notifies 6

    // ---- character selection and summaries
    FrameProc uiChSelectProc;
    BOOL (*chSummaryParse)(UiChSummary *summary, unsigned type, unsigned bytes, const void *data);
    BOOL (*chSummaryBuild)(UiChSummary *summary);
    void (*chSummarySerialize)(const UiChSummary *summary, TArray<u8> *out);
    BOOL (*chSummaryGetItem)(const UiChSummary *summary, unsigned index, u32 *compositeId, u32 *dyes);
    u32 (*chSummaryGetProfession)(const UiChSummary *summary);
    UiChSummary *(*chSummaryGetShared)();   // the program-wide summary of the character played
    u32 (*chSummaryGetLastMap)(const UiChSummary *summary);
    void (*chSummaryGetServerKey)(const UiChSummary *summary, u32 key[4]);
    // The stored record of the controlled character's summary; FALSE when a part is unknown.
    BOOL (*chSummaryMakeUpload)(const UiChSummaryUpload *upload, TArray<u8> *out);
    // FALSE when the summary does not decode whole: the fields it did decode are filled, the
    // others zero.
    BOOL (*chSummaryGetLook)(const UiChSummary *summary, UiChSummaryLook *look);

    // ---- pages of the "Game" frame
    FrameProc uiPregameProc;            // child 5
    FrameProc charCreateProc;           // child 3
    FrameProc charCreatePrepareProc;    // the pre-game's child 2: notifies 6 back, 7 {1 PvP, 0 roleplay} next
    FrameProc actCreateProc;            // account-creation wizard
    FrameProc actEditProc;              // account-edit wizard (child 2)
    FrameProc actDlgConciseSkillTextOffer;
    FrameProc storeFrameProc;           // child 4: {three words of the store request}; notifies 6

    // ---- game view and in-game contexts
    FrameProc gmViewProc;               // child 6: {connect flags}
    GmContext *(*gmContextCreate)();
    void (*gmContextDestroy)(GmContext *context);
    void (*gmContextReset)(GmContext *context);
    void (*gmApiSetCameraFov)(float degrees);
    void (*gmApiSetCameraRate)(float rate);
    void (*gmApiCalcOrbitView)(const float position[2], float cameraValue);
    const char16_t *(*gmApiGetSkillDescription)(u32 skillId, BOOL concise);
    void (*gmApiSkImageCachePreload)(unsigned count, const u32 *skillIds);
    void (*gmCtlSkImageCacheAddRef)();
    void (*gmApiSkImageCacheRelease)();
    void (*gmCtlSkImageCacheTrim)();
    FrameProc gmDollProc;               // 71 {appearance}, 82, 73, 77 view, 70 {phase}, 78 opacity
    void (*gmHelpGuideCreate)();
    FrameProc gmCtlColorProc;           // {colour list, 0, 0, count, 2, -1}; 71 {index}; notifies 6
    FrameProc gmCtlItemProc;            // {2, 0, 0, 0}; 75 {0, item id, 0}
    void (*atnContextCreate)();
    void (*guildContextCreate)();
    void (*obContextCreate)();
};

// The current table (never null; entries nobody filled are null).
const UiScreenTable *UiScreenTableGet();
// Replaces the table with a copy of *table; a screen module reads the current one, fills its
// entries and sets it back.
void UiScreenTableSet(const UiScreenTable *table);
