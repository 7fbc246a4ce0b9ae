/*
 * Takes the client from its command line to a running interface and down again. ClientStart
 * settles what can end the run early, then hands a LoginDefaults block to a new event context.
 * ClientOnFirstEvent receives the block there and brings the modules up one after another; a
 * failed step ends the client. From then on the focus and activation handlers share
 * s_clientActive, which governs sound and the frame rate cap, while the frame handler drives the
 * input script and the trace. ClientOnQuit stops the modules inside the context, and
 * ProgramShutdown releases what is left on the first thread.
 */
#include "Client/Main/Program.h"

#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/Err.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Space.h"
#include "Base/Services/Url.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Client/Diag/DiagDialog.h"
#include "Client/Download/Download.h"
#include "Client/Main/GameTrace.h"
#include "Client/Main/InputScript.h"
#include "Client/Main/MainAlert.h"
#include "Client/Main/MainInst.h"
#include "Client/Ui/UiStartup.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextContext.h"
#include "Net/DiagLib/Diag.h"
#include "Net/FileCli/FcSrv.h"

// Touched only on the first thread before the client context exists and after it has ended, or
// inside that context.
static LogQueue s_startLogQueue;
// 0 while no run log is open; LogFileOpen's failure leaves the same value, so one test covers
// both.
static unsigned s_runLogFile;
// Tells ProgramShutdown whether the download layer was reached and has to be shut down.
static BOOL s_downloadStarted;
// Nonzero while the application counts as active. It starts at 0, so the client is treated as
// inactive until an event says otherwise.
static u32 s_clientActive;
static BOOL s_firstFrameLogged;

// The crash report's texts are the built-in texts from here on.
static const unsigned kCrashTextFirst = 42;
// Archive files of the sound categories and the sound environments.
static const u32 kSoundCategoriesFile = 0x2AC57;
static const u32 kSoundEnvironmentsFile = 0x2AC58;
// The text api's count of string ids (the secure-string bitmap's bits).
static const unsigned kTextStrings = 100298;

// ---- start ---------------------------------------------------------------------------------------

static void OpenRunLog() {
    char16_t path[OS_MAX_PATH];
    // The path grows in place, each step reading the last one's result: program folder /opt/vy and
    // short name Vy give /opt/vy/Vy, then /opt/vy/Vy.log.
    if (!PathGetProgramDir(path, arrsize(path)) || !PathMake(path, path, PropGetShortName(), arrsize(path)) ||
        !PathSetDefaultExt(path, path, u".log", arrsize(path))) {
        LogMsg(LOG_TYPE_ERROR, "The run's log file has no path");
        return;
    }
    s_runLogFile = LogFileOpen(path);
    if (s_runLogFile)
        LogMsg(LOG_TYPE_DEBUG, u"Run log %s", path);
    else
        LogMsg(LOG_TYPE_ERROR, u"The run's log file %s cannot be created: the run goes on without it", path);
}

void ClientStart() {
    OsInitCurrentDir();
    UrlSetLanguage(OsGetUserLanguage());
    // Crash text i is built-in text 42 + i, so text 45 becomes string 3. The built-in texts must
    // keep this order.
    for (unsigned i = 0; i < ERR_STRINGS; ++i)
        ErrSetString(i, ConstTxtEmbGet(kCrashTextFirst + i));
    ExeSetWatchFlags(1, 0);
    ParamParseCommandLine();
    LogMsg(LOG_TYPE_DEBUG, "Parameters read");
    InputScriptStart();
    GameTraceStart();
    s_startLogQueue = LogQueueCreate(0);
    // Must come after ParamParseCommandLine, which supplies the flag; lines logged before this
    // point precede the file's opening.
    if (ParamGetFlag(PARAM_LOG))
        OpenRunLog();

    // The body runs once. A break leads to the quit request at the end, while the return after
    // EventContextCreate skips it and leaves the program running.
    for (;;) {
        if (ParamGetFlag(PARAM_EXIT))
            break;
        MainInstInitialize();
        char16_t userData[OS_MAX_PATH];
        InstallGetUserDataPath(userData, arrsize(userData));
        if (userData[0])
            OsSetLogDir(userData);
        else
            LogMsg(LOG_TYPE_ERROR, "The user data folder is unknown");
        // The diagnostics run ends the program whether or not the dialog could be given a log
        // path. It comes before the install check and the archive, so neither is needed for it.
        if (ParamGetFlag(PARAM_DIAG)) {
            char16_t logPath[OS_MAX_PATH];
            if (userData[0] && PathMake(logPath, userData, DiagGetLogName(), arrsize(logPath)))
                DiagRunDialog(logPath);
            break;
        }
        if (!MainInstCheck(0))
            break;
        if (const char16_t *authSrv = ParamGetString(PARAM_AUTHSRV); authSrv[0])
            VcSetAuthServer(authSrv);
        // Set before the archive is opened, so that DownloadShutdown still closes the splash and
        // stops the file client when DownloadOpenArchive returns FALSE.
        s_downloadStarted = TRUE;
        DownloadSetEnabled(TRUE);
        if (!DownloadOpenArchive())
            break;

        PrefInitialize();
        LogMsg(LOG_TYPE_DEBUG, "Preferences loaded");
        LoginDefaults block;
        // Needs the preferences loaded just above, and has to run before the password parameter is
        // wiped, since it copies the password from there.
        MainCliGetLoginDefaults(&block);
        // The block holds the password now; the parameter's copy is no longer needed.
        ParamWipeString(PARAM_PASSWORD);
        EventContextCreate(ClientOnFirstEvent, sizeof(block), &block, nullptr);
        // The password must not linger on the stack. A plain memset of a local about to go out of
        // scope could be optimized away; explicit_bzero is not.
        explicit_bzero(&block, sizeof(block));
        return;
    }
    // No event context exists yet: this ends ExeRun at once.
    LogMsg(LOG_TYPE_DEBUG, "Client start ends the program");
    EventRequestQuit();
}

void ProgramStart() {
    // A second start finds this one's window through the instance socket.
    OsInputInstanceRegister();
    ClientStart();
}

void MainCliGetLoginDefaults(LoginDefaults *out) {
    // The block travels to the event context as raw bytes, so padding and fields not set below
    // must hold zeros rather than stack contents.
    memset(out, 0, sizeof(*out));
    out->flags = 0;
    out->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    out->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);

    const char16_t *email = ParamGetString(PARAM_EMAIL);
    ASSERT(email);
    // The command line wins over the stored value: with an address in both places the parameter is
    // used, and the preference counts only when the parameter is empty. The character name below
    // follows the same rule.
    if (!email[0])
        email = PrefGetString(PREF_STRING_EMAIL);
    ASSERT(email);
    StrCopy(out->email, email, arrsize(out->email));

    // All three keys must be down at the moment this runs; the state is sampled once and not
    // looked at again.
    out->safeDisplayMode = OsInputIsKeyDown(KEY_ALT) && OsInputIsKeyDown(KEY_CTRL) && OsInputIsKeyDown(KEY_SHIFT);
    out->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    out->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    out->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D);
    // Unlike the email, the password has no preference to fall back on: without the parameter it
    // stays empty.
    StrCopy(out->password, ParamGetString(PARAM_PASSWORD), arrsize(out->password));

    const char16_t *securityCharacterName = ParamGetString(PARAM_CHARACTER);
    ASSERT(securityCharacterName);
    if (!securityCharacterName[0])
        securityCharacterName = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
    ASSERT(securityCharacterName);
    StrCopy(out->securityCharacterName, securityCharacterName, arrsize(out->securityCharacterName));

    out->reflections = (u32)PrefGetEnum(PREF_ENUM_REFLECTIONS);
    out->shadowQuality = (u32)PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    out->terrainQuality = (u32)PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY);
    out->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    out->noLod = PrefGetFlag(PREF_FLAG_NO_LOD);
    out->volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    out->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    out->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    out->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    out->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    out->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    out->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

// ---- the first event -----------------------------------------------------------------------------

static void SeedRandom() {
    // A scripted run on a fixed frame clock repeats itself: the same choices every run.
    if (const char *clock = getenv("VY_TEST_CLOCK"); clock && *clock) {
        // Returning here keeps the clock out of the seeds; mixing in the time below would make
        // each scripted run choose differently.
        RandomSetSeed(0, 0);
        LogMsg(LOG_TYPE_DEBUG, "Test clock: the random numbers start from the default seeds");
        return;
    }
    u64 t = TimeGetFileTime();
    u32 lo = (u32)t, hi = (u32)(t >> 32);
    // The left part is the low 32 bits of the time shifted right by 10, mixed with the inverted
    // low word. For hi = 1 and lo = 0x400 it is 0x00400001 ^ 0xFFFFFBFF, so a = 0xFFBFFBFE, and b
    // = 0xFFFFFFFE ^ 0x400 = 0xFFFFFBFE.
    u32 a = ((hi << 22) | (lo >> 10)) ^ ~lo;
    u32 b = ~hi ^ lo;
    u8 bytesA[4], bytesB[4];
    // Stored in a fixed byte order, so that the same time hashes to the same seeds whatever the
    // machine's byte order.
    StoreU32Le(bytesA, a);
    StoreU32Le(bytesB, b);
    RandomSetSeed(MemHash(bytesA, 4), MemHash(bytesB, 4));
}

// First match wins; "sndfastbuf" alone leaves the device to the preferences.
static void SelectSoundDevice() {
    // With nosound and sndasio both given, type 4 is set and the ASIO variable stays untouched.
    // The ASIO and WinMM choices share type 1 and differ only in the variable set beforehand.
    if (ParamGetFlag(PARAM_NOSOUND)) {
        SndSetDeviceType(4);
    } else if (ParamGetFlag(PARAM_MUTE)) {
        SndSetDeviceType(3);
    } else if (ParamGetFlag(PARAM_DSOUND)) {
        SndSetDeviceType(2);
    } else if (ParamGetFlag(PARAM_SNDASIO)) {
        SndSetVariable(SND_VAR_ASIO, 1);
        SndSetDeviceType(1);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        SndSetVariable(SND_VAR_WINMM, 1);
        SndSetDeviceType(1);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        SndSetVariable(SND_VAR_FAST_BUFFER, 1);
    }
}

void ClientOnFirstEvent(const EventHdr *, const void *payload) {
    EventStartRecord start;
    const LoginDefaults *block = (const LoginDefaults *)EventReadStart(payload, &start);
    // The creator and this handler must agree on the block's type; a change on one side only is
    // caught here before a field is read.
    ASSERT(start.extraBytes == sizeof(LoginDefaults));
    LogMsg(LOG_TYPE_DEBUG, "Client context started");

    // Registered before the first step that can fail, so that a quit requested below finds its
    // handler. ClientOnQuit can therefore run when some modules were not started.
    EventRegisterHandler(EVENT_QUIT, ClientOnQuit, 0);
    EventRegisterHandler(EVENT_APP_ACTIVATE, ClientOnAppActivate, 0);
    EventRegisterHandler(EVENT_FOCUS_GAINED, ClientOnFocusGained, 0);
    EventRegisterHandler(EVENT_FOCUS_LOST, ClientOnFocusLost, 0);
    EventRegisterHandler(EVENT_FRAME_BEGIN, ClientOnFrameBegin, 0);
    EventSetMaxFrameRate(60);
    SeedRandom();
    TextSetSecureStrings(kTextStrings, ConstTextGetSecureBitmap());
    ModelSetBuildOption(1);

    int territory = InstallGetTerritory();
    // Territories 0 to 6 are kept as they are; -1 or 7, for example, is replaced by the
    // preference.
    if (territory < 0 || territory > 6)
        InstallSetTerritory(PrefGetValue(PREF_VALUE_TERRITORY));

    // A copy that MainInstCheck did not mark as installed asks for an installation through the
    // first argument. Update and repair are merged into one request.
    if (!DownloadRunUpdate(!MainInstIsInstalled(), ParamGetFlag(PARAM_IMAGE),
                           ParamGetFlag(PARAM_UPDATE) || ParamGetFlag(PARAM_REPAIR), 0, ParamGetFlag(PARAM_FQDN))) {
        EventRequestQuit();
        return;
    }
    if (!CompositeDataLoad()) {
        // A corrupt file is gone from the archive by now: the next start fetches it again.
        MainShowError(CompositeDataGetError());
        EventRequestQuit();
        return;
    }
    // Takes the file client's port, so it has to stay behind the update step.
    if (!VcInitialize(FcGetClientPort())) {
        EventRequestQuit();
        return;
    }
    // On failure the interface has reported it and ended the context itself.
    if (!UiStartup(&s_startLogQueue, block))
        return;

    // The device type and variables are chosen before SndInitialize, which comes after both sound
    // tables are loaded.
    SelectSoundDevice();
    char16_t path[3];
    FileMakeArchivePath(kSoundCategoriesFile, path);
    SndLoadCategories(path);
    FileMakeArchivePath(kSoundEnvironmentsFile, path);
    SndLoadEnvironments(path);
    SndInitialize(0);
    UiCreateRootFrame();
    if (ParamGetFlag(PARAM_LODFULL)) {
        ModelSetMaxLod(1);
        ModelSetHighDetail(1);
    }
    // Closed only once the root frame has been created, so the splash covers the whole start.
    DownloadCloseUpdateSplash();
    LogMsg(LOG_TYPE_DEBUG, "Client started");
}

// ---- the client's events -------------------------------------------------------------------------

void ClientOnQuit(const EventHdr *, const void *) {
    LogMsg(LOG_TYPE_DEBUG, "Client quits");
    // Preferences are written before any module goes down. The interface stops ahead of the
    // network and composite modules, which were started before it.
    PrefFlushLocal();
    UiShutdown();
    AgentClearAll(1);
    VcShutdown();
    CompositeShutdown();
    ModelShutdown();
    SndShutdown();
}

void ClientSetActive(u32 active) {
    // Compares truth values, not numbers: going from 1 to 5 changes nothing and leaves 1 stored,
    // so sound and cap are touched only on a real change.
    if ((active != 0) == (s_clientActive != 0))
        return;
    s_clientActive = active;
    if (active) {
        SndSetActive(TRUE);
        UiSetFrameRateCap(0);
    } else {
        SndSetActive(FALSE);
        UiSetFrameRateCap(60);
    }
}

// Acted on only in full-screen mode; otherwise the focus events alone change the state.
void ClientOnAppActivate(const EventHdr *, const void *payload) {
    // The new state is the payload's first four bytes, read as a little-endian number.
    if (GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        ClientSetActive(LoadU32Le(payload));
}

void ClientOnFocusGained(const EventHdr *, const void *) {
    // Tests for exactly 1 because ClientSetActive may have stored another nonzero value; such a
    // value is brought back to 1 here.
    if (s_clientActive != 1) {
        s_clientActive = 1;
        SndSetActive(TRUE);
        UiSetFrameRateCap(0);
    }
}

void ClientOnFocusLost(const EventHdr *, const void *) {
    if (s_clientActive) {
        s_clientActive = 0;
        SndSetActive(FALSE);
        UiSetFrameRateCap(60);
    }
}

void ClientOnFrameBegin(const EventHdr *, const void *) {
    if (!s_firstFrameLogged) {
        s_firstFrameLogged = TRUE;
        LogMsg(LOG_TYPE_DEBUG, "First frame");
    }
    // Applied again at each frame, so the cap also matches the state before any focus event has
    // come: the first frames run with a cap of 60.
    UiSetFrameRateCap(s_clientActive ? 0 : 60);
    // The script's step comes first, so the trace for this frame is taken after the step has
    // acted.
    InputScriptOnFrame();
    GameTraceOnFrame();
    // The download and message flushes are the root frame's (or the game view's) every frame.
}

// ---- shutdown ------------------------------------------------------------------------------------

void ProgramShutdown() {
    LogMsg(LOG_TYPE_DEBUG, "Program shutdown");
    GameTraceStop();
    InputScriptStop();
    // Cleared before the call, so a repeated shutdown does not stop the download layer twice.
    if (s_downloadStarted) {
        s_downloadStarted = FALSE;
        DownloadShutdown();
    }
    if (s_startLogQueue) {
        LogQueueDestroy(s_startLogQueue);
        s_startLogQueue = nullptr;
    }
    // Closed after DownloadShutdown, which still logs that the archive was committed.
    if (s_runLogFile) {
        LogFileClose(s_runLogFile);
        s_runLogFile = 0;
    }
    // There is no Media Center shell to bring back; the elevated restart does nothing here.
    InstallRestartElevated();
    // Last: every scratch buffer must be back by now.
    SpaceShutdown();
}

void ProgramRequestQuit() {
    LogMsg(LOG_TYPE_DEBUG, "Quit requested");
    EventRequestQuit();
}

void ProgramResetForTest() {
    if (s_startLogQueue)
        LogQueueDestroy(s_startLogQueue);
    s_startLogQueue = nullptr;
    s_runLogFile = 0;
    s_downloadStarted = FALSE;
    s_clientActive = 0;
    s_firstFrameLogged = FALSE;
    InputScriptResetForTest();
    GameTraceResetForTest();
    UiStartupResetForTest();
}
