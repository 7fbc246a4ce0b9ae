// The game window with the frame system on the real event loop, drawing a scene of frames on the
// device VY_GFX picks ("gl" by default, where it starts; "null" for the recording device).
//
//   VyUiDemo [--scene NAME] [--frames N] [--capture FILE.bmp]
//
// Scenes: "demo" (a form-placed group of solid quads, a nine-slice of generated art, a stippled
// outline and text in three styles, with a line of kana when that range was made); "golden" (the
// same parts, text in two styles, within the top-left 128 x 128 pixels); "login" (a dialog in the
// game's chrome with an account and a password field, a toggle and a default button); "msgbox" (a
// yes/no message box in the game's skin, its texts from a generated string file); "pregame" (the
// pre-game scene on its selection page listing an account of two characters, its texts from a
// generated string file). With --frames it
// ends with exit 0 after N rendered frames, having saved the last back buffer with --capture.
// Its art and fonts are made at build time into VyUiDemoData beside the program.
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <stdint.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/TextCache.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tools/VyUiDemo/LoginScene.h"
#include "Tools/VyUiDemo/PregameScene.h"

namespace {

constexpr u32 kWidth = 1024, kHeight = 768;

struct Options {
    std::string scene = "demo";
    long frames = -1;
    std::string capture;
    std::string data;   // the generated art and fonts
} s_options;

long s_rendered;
HGrDevice s_device;
int s_exitCode;

std::u16string U16(const std::string &text) {
    std::vector<char16_t> wide(text.size() + 1);
    StrFromUtf8(wide.data(), text.c_str(), unsigned(wide.size()));
    return wide.data();
}

bool Exists(const std::string &path) {
    return access(path.c_str(), R_OK) == 0;
}

// ---- the demo scene -----------------------------------------------------------------------------------

enum : u32 { kQuads = 1, kNine = 2, kOutline = 3, kText = 4, kTwoLines = 5 };

struct Font {
    const char *file;
    u32 cellWidth, cellHeight;
};
// Font indexes 0, 3 and 7 of the text styles below; the kana range (made when a CJK font is
// installed) is optional.
const Font kFonts[] = {{"Body.rng", 14, 16}, {"Header.rng", 18, 21}, {"Banner.rng", 30, 34}};
constexpr u32 kFontIndexes[] = {0, 3, 7};

void RegisterFonts() {
    const std::string cjk = s_options.data + "/Cjk.rng";
    for (unsigned i = 0; i < 3; ++i) {
        const std::u16string latin = U16(s_options.data + "/" + kFonts[i].file);
        const std::u16string ideographs = U16(cjk);
        const char16_t *names[] = {latin.c_str(), ideographs.c_str()};
        const FrameCharRange ranges[] = {{0x21, 0x7F}, {0x3000, 0x3100}};
        const Coord2u extents = {kFonts[i].cellWidth, kFonts[i].cellHeight};
        const u32 files = i == 0 && Exists(cjk) ? 2 : 1;
        FrameFontRegister(0, 0, kFontIndexes[i], 0, &extents, files, names, ranges);
    }
    FrameTextStyleSet(0, 0, 0, 0xFFF0F0F0, u"Body");
    FrameTextStyleSet(7, 3, 0x40, 0xFFFFF5DF, u"Header1");
    FrameTextStyleSet(10, 7, 0x10, 0xFFFFEBB4, nullptr);
    FrameTextStyleSet(1, 3, 0, 0xFFFFFFFF, u"Title");
    FrameTextStyleSet(8, 0, 0, 0xFFE0E0E0, u"Label");
}

int DemoPartProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        // The framework's bottom class paints the flat backgrounds.
        auto *get = static_cast<FrameMsgGetBase *>(data);
        *get->baseProc = FrameBaseProc;
        *get->baseFlags = 0;
        return 0;
    }
    if (hdr->msgId != FRAME_MSG_PAINT)
        return FrameDefProc(hdr, data, result);
    const FrameMsgPaint *paint = static_cast<const FrameMsgPaint *>(data);
    const Rect2f &r = paint->client;
    switch (FrameGetChildId(hdr->frameId)) {
    case kQuads: {
        // The base class's flat quads: grey on layer 2, white on layer 3, a translucent shade on 8.
        const Rect2f left = {r.x0, r.y0, r.x1 / 2 - 4, r.y1}, right = {r.x1 / 2 + 4, r.y0, r.x1, r.y1};
        const Rect2f shade = {r.x1 / 4, r.y1 / 4, r.x1 * 3 / 4, r.y1 * 3 / 4};
        FramePaintBackground(hdr->frameId, 0, 0, &left, 2, nullptr);
        FramePaintBackground(hdr->frameId, 0, 0, &right, 3, nullptr);
        FramePaintBackground(hdr->frameId, 0, 0, &shade, 8, nullptr);
        break;
    }
    case kNine: {
        const std::u16string art = U16(s_options.data + "/205424.tga");
        const Coord2u dims = {32, 32};
        FrameAddArtFrameThirds(hdr->frameId, &r, art.c_str(), &dims, 7, 0, 1, nullptr);
        break;
    }
    case kOutline: {
        const FrameRectOutline outline = {hdr->frameId, {r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, 0xFFFFEAB8,
                                          0xF0F0F0F0, 1, nullptr};
        FrameAddRectOutline(&outline);
        break;
    }
    case kText: {
        const float line = (r.y1 - r.y0) / 4;
        FrameAddText(hdr->frameId, u"Body text: the quick brown fox", -1, &r, FRAME_TEXT_SINGLE_LINE, 0, 0, 0,
                     nullptr, nullptr, 6);
        const Rect2f second = {r.x0, r.y0, r.x1, r.y1 - line};
        FrameAddText(hdr->frameId, u"Header style", -1, &second, FRAME_TEXT_SINGLE_LINE, 7, 0, 0, nullptr,
                     nullptr, 6);
        const Rect2f third = {r.x0, r.y0, r.x1, r.y1 - 2 * line};
        FrameAddText(hdr->frameId, u"Banner", -1, &third, FRAME_TEXT_SINGLE_LINE, 10, 0, 0, nullptr, nullptr, 6);
        if (Exists(s_options.data + "/Cjk.rng")) {
            const Rect2f fourth = {r.x0, r.y0, r.x1, r.y1 - 3 * line};
            FrameAddText(hdr->frameId, u"\u3072\u3089\u304C\u306A\u3068\u30AB\u30BF\u30AB\u30CA\u3002", -1, &fourth,
                         FRAME_TEXT_SINGLE_LINE, 0, 0, 0, nullptr, nullptr, 6);
        }
        break;
    }
    case kTwoLines: {
        FrameAddText(hdr->frameId, u"Body: fox", -1, &r, FRAME_TEXT_SINGLE_LINE, 0, 0, 0, nullptr, nullptr, 6);
        const Rect2f second = {r.x0, r.y0, r.x1, r.y1 - 18};
        FrameAddText(hdr->frameId, u"Header", -1, &second, FRAME_TEXT_SINGLE_LINE, 7, 0, 0, nullptr, nullptr, 6);
        break;
    }
    default:
        break;
    }
    return 0;
}

// The group's form, registered from code: its parts by child code, y down from its top.
void BuildDemo() {
    const FrameId group = FrameCreate(0, 0, 1, FrameDefProc, nullptr, u"DemoGroup");
    const Coord2f pos = {32, 32}, size = {960, 704};
    FrameSetRect(group, &pos, &size);
    for (u32 code : {kQuads, kNine, kOutline, kText})
        FrameCreate(group, 0, code, DemoPartProc, nullptr, nullptr);
    const int def[2] = {960, 704};
    const int controls[][8] = {
        {kQuads, 16, 16, 440, 200, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0},
        {kNine, 704, 16, 240, 200, FORM_ANCHOR_R | FORM_ANCHOR_T, 0, 0},
        {kOutline, 16, 568, 300, 120, FORM_ANCHOR_L | FORM_ANCHOR_B, 0, 0},
        {kText, 16, 280, 600, 240, FORM_ANCHOR_L | FORM_ANCHOR_R | FORM_ANCHOR_T, 0, 0},
    };
    FrameRegisterForm(group, u"DemoGroup", def, 4, controls);
}

// The same parts packed into the top-left 128 x 128 pixels, for golden images.
void BuildGolden() {
    const FrameId group = FrameCreate(0, 0, 1, FrameDefProc, nullptr, u"GoldenGroup");
    const Coord2f pos = {0, float(kHeight) - 128}, size = {128, 128};
    FrameSetRect(group, &pos, &size);
    for (u32 code : {kQuads, kNine, kOutline, kTwoLines})
        FrameCreate(group, 0, code, DemoPartProc, nullptr, nullptr);
    const int def[2] = {128, 128};
    const int controls[][8] = {
        {kQuads, 4, 4, 56, 40, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0},
        {kNine, 68, 4, 56, 40, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0},
        {kOutline, 4, 48, 120, 30, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0},
        {kTwoLines, 8, 82, 112, 42, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0},
    };
    FrameRegisterForm(group, u"GoldenGroup", def, 4, controls);
}

// ---- the loop --------------------------------------------------------------------------------------------

bool SaveCapture() {
    HGrDevice device = EventGetGrDevice();
    const u32 width = GrDeviceGetMetric(device, GR_METRIC_WIDTH) ?: kWidth;
    const u32 height = GrDeviceGetMetric(device, GR_METRIC_HEIGHT) ?: kHeight;
    const Coord2u size = {width, height};
    const u32 dims[2] = {width, height};
    void *argb = GrImageAlloc(GR_FORMAT_ARGB8888, &size, 1, nullptr);
    void *rgb = GrImageAlloc(GR_FORMAT_RGB888, &size, 1, nullptr);
    GrDeviceCaptureScreen(device, GR_FORMAT_ARGB8888, dims, static_cast<void **>(argb)[0]);
    GrImageConvert(rgb, nullptr, GR_FORMAT_RGB888, argb, nullptr, GR_FORMAT_ARGB8888, &size, 1, 0);
    const bool saved = GrImageSave(U16(s_options.capture).c_str(), rgb, nullptr, GR_FORMAT_RGB888, &size, 1);
    GrImageFree(argb);
    GrImageFree(rgb);
    return saved;
}

// Texts the scene waits for: frames are counted once they have all been decoded.
unsigned s_pendingTexts;
// The pre-game scene, built once its string file is in.
bool s_sceneBuilt;

// A counted run waits here for the string files being read (a text asked for that no cached
// string holds reads its file again), so that the texts arrive on the same frame however fast
// the machine reads; bounded by the decoder's own wait for a file.
void WaitForStringFiles() {
    const TextContext *text = TextGetContext();
    for (u32 last = TimeGetRealMs(), waited = 0;
         !text->cache.m_loadingList.Empty() && waited <= TEXT_FILE_WAIT_MS;) {
        usleep(2000);
        const u32 now = TimeGetRealMs();
        TextUpdate(now - last);
        waited += now - last;
        last = now;
    }
}

int CounterProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // The decoded texts arrive on the render tick, as the user interface's root frame has them.
    if (hdr->msgId == FRAME_MSG_RENDER_TICK) {
        TextUpdate(unsigned(lroundf(static_cast<const FrameMsgRenderTick *>(data)->smoothed * 1000)));
        if (s_options.frames >= 0)
            WaitForStringFiles();
        TextReleaseBuffers();
    }
    // A counted login run is captured: the focused edit's caret blinks on the frames' own elapsed
    // time, so whether it showed would depend on how fast the machine ran them. Dropping the focus
    // each frame lets the dialog give it back, which shows the caret afresh every frame.
    if (hdr->msgId == FRAME_MSG_FRAME_END && s_options.frames >= 0 && s_options.scene == "login")
        FrameSetFocus(0);
    // Frames count once every text asked for is in: the string files load on another thread, so
    // how many frames that takes depends on the machine. The pre-game scene, whose camera moves
    // from its build on, counts from there and is captured on the first counted frame past the
    // count with its texts in.
    const bool idle = !s_pendingTexts && TextGetContext()->decodeTable.m_pendingList.Empty();
    if (hdr->msgId == FRAME_MSG_FRAME_END && s_options.frames >= 0 && s_rendered < s_options.frames &&
        (idle || s_sceneBuilt) && ++s_rendered >= s_options.frames) {
        if (!idle) {
            --s_rendered;
        } else {
            s_rendered = s_options.frames;
            if (!s_options.capture.empty() && !SaveCapture()) {
                fprintf(stderr, "VyUiDemo: capture not written: %s\n", s_options.capture.c_str());
                s_exitCode = 1;
            }
            EventRequestQuit();
        }
    }
    return FrameDefProc(hdr, data, result);
}

// The message box scene: its strings from the generated English file; the demo decodes the same
// texts after the box asked for them, so when its own answers are in, the box's are too.
void BuildMsgBox() {
    TextSetDownloadProc([](unsigned) {}, 4);
    const std::u16string strings = U16(s_options.data + "/strings.en");
    const char16_t *paths[] = {strings.c_str()};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    TextSetLanguage(LANGUAGE_ENGLISH);
    const FrameId box = FrameCreate(0, DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, 1, UiCtlMsgBoxProc,
                                    const_cast<char16_t *>(TextEncodeId(0)), nullptr);
    FrameAddClass(box, UiCtlPanelProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, const_cast<char16_t *>(TextEncodeId(1)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, const_cast<char16_t *>(TextEncodeId(2)), nullptr);
    for (unsigned id = 0; id < 3; ++id) {
        ++s_pendingTexts;
        TextDecodeAsync(TextEncodeId(id), [](void *, const char16_t *) { --s_pendingTexts; }, nullptr);
    }
}

// The pre-game scene's texts: the selection page's strings from their generated English file, all
// ids in that one file.
void BuildPregameTexts() {
    constexpr unsigned kPregameStrings = 90000;
    TextSetDownloadProc([](unsigned) {}, kPregameStrings);
    const std::u16string strings = U16(s_options.data + "/pregame.en");
    const char16_t *paths[] = {strings.c_str()};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    TextSetLanguage(LANGUAGE_ENGLISH);
    // The file loads on another thread over a number of frames that depends on the machine; the
    // scene, whose camera moves from its first frame, is built once the file is in, so its texts
    // arrive on the same frame on any machine.
    ++s_pendingTexts;
    TextDecodeAsync(TextEncodeId(0), [](void *, const char16_t *) {
        --s_pendingTexts;
        PregameSceneBuild();
        s_sceneBuilt = true;
    }, nullptr);
    // A counted run builds the scene before its first frame: the frame system smooths each
    // frame's time over the frames before it, so a scene built after a number of frames that
    // depends on the machine would move by other steps on its first frames.
    if (s_options.frames >= 0) {
        WaitForStringFiles();
        TextReleaseBuffers();
    }
}

void OnQuit(const EventHdr *, const void *) {
    FrameShutdown();
}

// A counted run's frames last a fixed time, however long the machine took to draw them: what
// moves with time (the pre-game camera, fades, carets) stands where it would on any machine.
constexpr u32 kCountedFrameMs = 16;

void OnFirstEvent(const EventHdr *, const void *) {
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
    if (s_options.frames >= 0) {
        EventSetFrameStep(kCountedFrameMs);
        // Textures load on other threads: a counted run waits for them where they are asked for.
        ModelSetSyncTextureLoad(TRUE);
        GrTextureSetSyncFileLoad(TRUE);
    }
    s_device = GrDeviceCreate(0, 0, nullptr);
    if (!s_device) {
        fprintf(stderr, "VyUiDemo: no graphics device\n");
        s_exitCode = 1;
        EventRequestQuit();
        return;
    }
    GrDeviceSetTitle(s_device, u"VyUiDemo");
    GrDeviceSetModeMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
    GrDeviceSetModeMetric(s_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
    GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
    if (!GrDeviceValidate(s_device)) {
        fprintf(stderr, "VyUiDemo: the graphics device refused 1024 x 768\n");
        s_exitCode = 1;
        EventRequestQuit();
        return;
    }
    GrDeviceSetDefault(s_device);
    FrameInit(s_device);
    HandleClose(s_device);   // the event layer holds it
    RegisterFonts();
    const FrameId counter = FrameCreate(0, 0, 2, CounterProc, nullptr, nullptr);
    FrameRegisterMsg(counter, FRAME_MSG_FRAME_END);
    FrameRegisterMsg(counter, FRAME_MSG_RENDER_TICK);
    if (s_options.scene == "demo") {
        BuildDemo();
    } else if (s_options.scene == "login") {
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        LoginSceneBuild(U16(s_options.data + "/login-form.txt").c_str());
    } else if (s_options.scene == "msgbox") {
        BuildMsgBox();
    } else if (s_options.scene == "pregame") {
        // The selection page reads the sort order and the slot order.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        BuildPregameTexts();
    } else {
        BuildGolden();
    }
}

void Start() {
    EventContextCreate(OnFirstEvent, 0, nullptr, nullptr);
}

void Shutdown() {}

std::string ProgramDir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string dir = path;
    return dir.substr(0, dir.rfind('/'));
}

// The chrome and the skins name their art by archive id: a private archive of the generated art
// (every "<id>.tga" of the data folder), removed at the end.

struct ArtArchive {
    std::string dir, path;
    HArchive archive = nullptr;
} s_art;

bool OpenArtArchive() {
    char folder[] = "/tmp/VyUiDemo.XXXXXX";
    if (!mkdtemp(folder))
        return false;
    s_art.dir = folder;
    s_art.path = s_art.dir + "/art.dat";
    s_art.archive = FileOpenArchive(U16(s_art.path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!s_art.archive)
        return false;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(s_options.data, error)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".tga" || stem.empty() ||
            stem.find_first_not_of("0123456789") != std::string::npos || stem.size() > 9)
            continue;
        const u32 id = u32(std::stoul(stem));
        FILE *f = fopen(entry.path().c_str(), "rb");
        if (!f)
            return false;
        std::vector<char> bytes;
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
        HFile file = FileOpenArchiveStream(s_art.archive, id, 0, FILE_OPEN_WRITE, nullptr);
        if (!file)
            return false;
        FileWrite(file, bytes.data(), unsigned(bytes.size()));
        HandleClose(file);
    }
    if (error)
        return false;
    FileArchiveSetAutoFlush(s_art.archive, TRUE);
    FileSetDefaultArchive(s_art.archive);
    return true;
}

void CloseArtArchive() {
    if (s_art.archive)
        HandleClose(s_art.archive);
    if (!s_art.dir.empty()) {
        unlink(s_art.path.c_str());
        rmdir(s_art.dir.c_str());
    }
}

void LogToStderr(unsigned severity, const char16_t *text) {
    if (severity < LOG_TYPE_ERROR && !getenv("VY_UIDEMO_DEBUG"))
        return;
    char utf8[LOG_MAX_CHARS * 3];
    StrToUtf8(utf8, text, sizeof(utf8));
    fprintf(stderr, "VyUiDemo: %s\n", utf8);
}

}  // namespace

// SDL keeps a small record for threads it did not make and never frees it.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scene" && i + 1 < argc) {
            s_options.scene = argv[++i];
        } else if (arg == "--frames" && i + 1 < argc) {
            char *end;
            s_options.frames = strtol(argv[++i], &end, 10);
            if (*end || s_options.frames < 1) {
                fprintf(stderr, "VyUiDemo: --frames takes a count of at least 1\n");
                return 2;
            }
        } else if (arg == "--capture" && i + 1 < argc) {
            s_options.capture = argv[++i];
        } else {
            fprintf(stderr, "usage: VyUiDemo [--scene demo|golden|login|msgbox|pregame] [--frames N] [--capture FILE.bmp]\n");
            return 2;
        }
    }
    const bool skinned = s_options.scene == "login" || s_options.scene == "msgbox";
    // The pre-game scene reads its models from the archive: the art archive serves (it lacks them).
    const bool archived = skinned || s_options.scene == "pregame";
    if (s_options.scene != "demo" && s_options.scene != "golden" && !archived) {
        fprintf(stderr, "VyUiDemo: no scene \"%s\"\n", s_options.scene.c_str());
        return 2;
    }
    if (!s_options.capture.empty() && s_options.frames < 0) {
        fprintf(stderr, "VyUiDemo: --capture needs --frames\n");
        return 2;
    }
    s_options.data = ProgramDir() + "/VyUiDemoData";
    LogAddHandler(LogToStderr);
    ProgramRegisterModules();
    if (archived && !OpenArtArchive()) {
        fprintf(stderr, "VyUiDemo: the chrome's art archive could not be made\n");
        CloseArtArchive();
        return 1;
    }
    const int code = ExeEntryRun(Start, Shutdown);
    CloseArtArchive();
    return code ? code : s_exitCode;
}
