// The screens' frame procedures and calls the shell takes from the modules above it. Client/Ui
// never includes a screen module: each fills its entries here in its ...Register(), and until one
// has landed, Client/Ui/Seams fills them with stand-ins. An entry nobody filled is null.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

struct CharSummary;  // a character of the account (Client/Net/Cli/VcAccount.h)
class UiChModel;      // a character of the pre-game scene (UiChModel.h)
struct GmContext;     // the in-game user-interface context
struct ActLoginCreateParam;   // the login screen's start-up e-mail and character name

// The selection page's notification 7: a character and its preview model (either may be null).
struct UiChSelectAnnounce {
    const CharSummary *summary;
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
    FrameProc dlgDevSoundProc;   // the game view's developer sound dialog (child 16)
    FrameProc dlgDevTextProc;    // and its text-style sheet (child 17)
    FrameProc uiNameCreatorProc; // 72 {out int} valid, 70 {length, buffer} the name; notifies 6

    // ---- character selection
    FrameProc uiChSelectProc;

    // ---- pages of the "Game" frame
    FrameProc uiPregameProc;            // child 5
    FrameProc charCreateProc;           // child 3
    FrameProc charCreatePrepareProc;    // the pre-game's child 2: notifies 6 back, 7 {1 PvP, 0 roleplay} next
    FrameProc actCreateProc;            // account-creation wizard
    FrameProc actEditProc;              // account-edit wizard (child 2)
    FrameProc actDlgConciseSkillTextOffer;
    FrameProc storeFrameProc;           // child 4: {three words of the store request}; notifies 6
    u32 (*storeGetState)(FrameId store);  // the store's page state, ~0u for no live store there
    void (*storeCartAdd)(u32 item);     // scripted runs: the store item into the live store's cart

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
