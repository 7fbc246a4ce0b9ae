/*
 * Plays a text script against the running client as if someone sat at the keyboard and mouse.
 * InputScriptStart parses the whole script into s_script; InputScriptOnFrame then first settles
 * what an earlier frame left over, a scene dump or queued mouse events, and otherwise runs
 * commands until one needs a frame to pass. Most input is injected as SDL events, and interface
 * frames are found by paths of child codes. Errors of the script all go through Fail, which sets
 * the exit code and asks the program to quit. InputScriptStop releases the control connection and
 * the virtual pad.
 */
#include "Client/Main/InputScript.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "Base/Event/EvtApi.h"
#include "Base/Event/EvtOs.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Main/GameTrace.h"
#include "Client/Main/Program.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"

// The game frame holds the store as its child UI_GAME_CHILD_STORE.
const std::vector<u32> INPUT_SCRIPT_STORE_PATH = {0, 2, UI_GAME_CHILD_STORE};

namespace {

const std::vector<u32> kGamePath = {0, 2};

// For waits that give no seconds of their own, and for a click that has to wait for the window's
// size.
constexpr u32 kDefaultWaitMs = 30000;
// The longest line type-file reads; a longer first line is refused rather than cut.
constexpr size_t kSecretLineMax = 1024;
// Commands that need no frame of their own run back to back, up to this many a frame.
constexpr unsigned kCommandsPerFrame = 64;
// The realm's control port answers within this (its trace waits answer in 15 s).
constexpr int kControlAnswerSeconds = 60;
// A longer answer closes the connection and fails the line.
constexpr size_t kControlAnswerMax = 4096;
// Words a broadcast or notification carries at most; the handler sees zeros past them.
constexpr size_t kDataWords = 16;

// The whole state of one run. The fields waiting, waitStartMs and framesLeft belong to the command
// at next; a command that sets waiting has to clear it before next moves on, or the following wait
// would inherit its start time.
struct ScriptState {
    // Stays true after the script is done, so that captured images go on being pruned.
    bool active = false;
    bool done = false;
    bool sized = false;             // the window's size is known
    // Only noted while loading; the first frame fails the run with it.
    std::string loadError;
    unsigned loadErrorLine = 0;
    std::vector<InputScriptCommand> commands;
    // Index of the command to run. Run moves it on, which is how InputScriptOnFrame tells a
    // finished command from a waiting one.
    size_t next = 0;
    bool waiting = false;
    u32 waitStartMs = 0;
    int framesLeft = 0;
    // Not empty while a dump is owed at the start of the next frame.
    std::string dumpPath;
    std::deque<SDL_Event> pending;  // one event group a frame
    std::string captureDir;
    u32 startMs = 0;                // real time of the start, for the log's times
    u32 pruned = 0;                 // captured images below this are gone
    int exitCode = 0;
    // The clicks of click and click-at do not change it, so mouse-down after a click still presses
    // where mouse-move last went.
    int mouse[2] = {0, 0};          // where mouse-move left the pointer
    // Opened by the first server line and kept for later ones; -1 while there is none.
    int control = -1;               // the realm's control port
    SDL_Joystick *pad = nullptr;    // the virtual pad of stick
    // SDL's lasting number for the pad. Device indexes can shift as devices come and go, so
    // InputScriptStop searches by this.
    SDL_JoystickID padId = -1;
};
ScriptState s_script;

// Read both ways: name to verb when parsing, verb to name in LogDone. A new command needs a row
// here, its arguments in InputScriptParseLine and a case in Run.
const struct {
    const char *name;
    InputScriptVerb verb;
} kVerbs[] = {
    {"wait-state", SCRIPT_WAIT_STATE},         {"wait-frame", SCRIPT_WAIT_FRAME},
    {"wait-absent", SCRIPT_WAIT_ABSENT},
    {"expect-absent", SCRIPT_EXPECT_ABSENT},   {"expect-shown", SCRIPT_EXPECT_SHOWN},
    {"expect-hidden", SCRIPT_EXPECT_HIDDEN},   {"expect-enabled", SCRIPT_EXPECT_ENABLED},
    {"expect-disabled", SCRIPT_EXPECT_DISABLED}, {"click", SCRIPT_CLICK},
    {"click-at", SCRIPT_CLICK_AT},             {"key", SCRIPT_KEY},
    {"type", SCRIPT_TYPE},                     {"type-file", SCRIPT_TYPE_FILE},
    {"frames", SCRIPT_FRAMES},                 {"dump-scene", SCRIPT_DUMP_SCENE},
    {"quit", SCRIPT_QUIT},
    {"watch", SCRIPT_WATCH},                   {"key-action", SCRIPT_KEY_ACTION},
    {"mouse-move", SCRIPT_MOUSE_MOVE},         {"mouse-down", SCRIPT_MOUSE_DOWN},
    {"mouse-up", SCRIPT_MOUSE_UP},             {"wheel", SCRIPT_WHEEL},
    {"stick", SCRIPT_STICK},                   {"broadcast", SCRIPT_BROADCAST},
    {"notify", SCRIPT_NOTIFY},                 {"server", SCRIPT_SERVER},
    {"open-store", SCRIPT_OPEN_STORE},         {"wait-enabled", SCRIPT_WAIT_ENABLED},
    {"store-add", SCRIPT_STORE_ADD},           {"wait-focus", SCRIPT_WAIT_FOCUS},
};

const struct {
    const char *name;
    SDL_Scancode code;
} kKeys[] = {
    {"Tab", SDL_SCANCODE_TAB},       {"Return", SDL_SCANCODE_RETURN},       {"Enter", SDL_SCANCODE_RETURN},
    {"space", SDL_SCANCODE_SPACE},   {"Escape", SDL_SCANCODE_ESCAPE},       {"Backspace", SDL_SCANCODE_BACKSPACE},
    {"Delete", SDL_SCANCODE_DELETE}, {"Home", SDL_SCANCODE_HOME},           {"End", SDL_SCANCODE_END},
    {"Left", SDL_SCANCODE_LEFT},     {"Right", SDL_SCANCODE_RIGHT},         {"Up", SDL_SCANCODE_UP},
    {"Down", SDL_SCANCODE_DOWN},     {"PageUp", SDL_SCANCODE_PAGEUP},       {"PageDown", SDL_SCANCODE_PAGEDOWN},
};

// Names must match in case. An unknown name is already refused by the parser, so Run gets only
// codes from the table.
SDL_Scancode KeyCode(const std::string &name) {
    for (const auto &k : kKeys)
        if (name == k.name)
            return k.code;
    return SDL_SCANCODE_UNKNOWN;
}

// Splits at runs of spaces and tabs. There is no quoting, so an argument such as a file name
// cannot hold a blank.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// Takes the word only if all of it is a decimal number within the range. Callers pass UINT32_MAX
// as max, so long has to be wider than 32 bits.
bool ParseInt(const std::string &word, long min, long max, long *out) {
    if (word.empty())
        return false;
    // strtol sets errno on overflow but never clears it, so an old value would refuse a good
    // number.
    errno = 0;
    char *end = nullptr;
    long v = strtol(word.c_str(), &end, 10);
    if (errno || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// A 32-bit word, decimal or 0x hex; negative decimals wrap as the codes do.
bool ParseWord(const std::string &word, u32 *out) {
    if (word.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    // "0x" with nothing after it is not taken as hex; it goes to ParseInt, which refuses the x.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    if (hex) {
        const unsigned long v = strtoul(word.c_str() + 2, &end, 16);
        // strtoul accepts a sign by itself and would wrap "0x-1" to a huge value, so a sign after
        // the prefix is refused here.
        if (errno || *end || word[2] == '-' || word[2] == '+' || v > UINT32_MAX)
            return false;
        *out = u32(v);
        return true;
    }
    // Signed and unsigned spellings meet in one value: -1 and 4294967295 both give 0xFFFFFFFF.
    long v;
    if (!ParseInt(word, INT32_MIN, UINT32_MAX, &v))
        return false;
    *out = u32(v);
    return true;
}

bool ParseUnit(const std::string &word, float *out) {
    if (word.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = strtod(word.c_str(), &end);
    // Written as "not within", so that NaN, for which both comparisons are false, is refused as
    // well.
    if (errno || *end || !(v >= -1.0 && v <= 1.0))
        return false;
    *out = float(v);
    return true;
}

// "0/2/6" gives {0, 2, 6}, and "store/3" gives the store's path followed by 3. After a failure the
// path may be half filled; callers refuse the line then.
bool ParsePath(const std::string &word, std::vector<u32> *path) {
    path->clear();
    size_t at = 0;
    // "store" names the store frame, wherever the game frame shows it.
    static const std::string kStore = "store";
    if (word.compare(0, kStore.size(), kStore) == 0) {
        *path = INPUT_SCRIPT_STORE_PATH;
        if (word.size() == kStore.size())
            return true;
        // The comparison above looks at the beginning only, so a word such as "stores" gets this
        // far and is refused.
        if (word[kStore.size()] != '/')
            return false;
        at = kStore.size() + 1;
    }
    // One code a turn. An empty part, as in "0//2" or after a trailing slash, fails in ParseInt.
    for (;;) {
        size_t slash = word.find('/', at);
        long code;
        if (!ParseInt(word.substr(at, slash == std::string::npos ? std::string::npos : slash - at), INT32_MIN,
                      UINT32_MAX, &code))
            return false;
        path->push_back(u32(code));
        if (slash == std::string::npos)
            return true;
        at = slash + 1;
    }
}

// The rest of the line after the verb and one separator, as it stands.
std::string Rest(const std::string &line, const std::string &verb) {
    // Exactly one separator is dropped, so "type" followed by two spaces and "a" types a space and
    // then the a. Blanks at the end of the line are kept too.
    size_t at = line.find(verb) + verb.size();
    return at < line.size() ? line.substr(at + 1) : std::string();
}

// ---- running -----------------------------------------------------------------------------------------

void Fail(unsigned line, const std::string &reason) {
    fprintf(stderr, "script:%u: %s\n", line, reason.c_str());
    LogMsg(LOG_TYPE_ERROR, "script:%u: %s", line, reason.c_str());
    s_script.exitCode = INPUT_SCRIPT_EXIT_FAILED;
    s_script.done = true;
    s_script.pending.clear();
    ProgramRequestQuit();
}

// The frame at the path from depth on below parent (0: the root), else 0; *found: the most codes
// any branch resolved. Children may share a code (the root's first child of code 0 is not the
// interface's root), so every child with the code is tried, in sibling order; with shown, only a
// frame shown with its ancestors ends the path.
FrameId ResolveFrom(FrameId parent, const std::vector<u32> &path, size_t depth, size_t *found, bool shown) {
    // A hidden end of the path returns 0 when only shown frames are wanted, which sends the caller
    // on to the next sibling with the same code.
    if (depth == path.size())
        return !shown || FrameIsVisible(parent) ? parent : 0;
    const FrameId under = parent ? parent : FrameGetRoot();
    for (FrameId child = FrameGetRelative(under, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(under, FRAME_REL_NEXT_SIBLING, child)) {
        if (FrameGetChildId(child) != path[depth])
            continue;
        *found = std::max(*found, depth + 1);
        // A branch that leads nowhere is given up and the next sibling tried; *found still
        // remembers how deep it went.
        if (const FrameId id = ResolveFrom(child, path, depth + 1, found, shown))
            return id;
    }
    return 0;
}

// Two passes: a shown frame wins wherever it stands among its siblings, and only without one is a
// hidden frame taken. Hence expect-hidden passes only if no shown frame has the path. Gives 0
// before the frame system has started.
FrameId Resolve(const std::vector<u32> &path, size_t *found = nullptr) {
    size_t deepest = 0;
    FrameId id = 0;
    // A shown frame of the path before a hidden one.
    if (FrameIsStarted() && !path.empty() && !(id = ResolveFrom(0, path, 0, &deepest, true)))
        id = ResolveFrom(0, path, 0, &deepest, false);
    if (found)
        *found = deepest;
    return id;
}

// With count, only the first codes are written; Missing uses that for the part that was found.
std::string PathText(const std::vector<u32> &path, size_t count = SIZE_MAX) {
    std::string text;
    for (size_t i = 0; i < path.size() && i < count; ++i)
        text += (text.empty() ? "" : "/") + std::to_string(int(path[i]));
    return text;
}

// "no frame PATH", and how much of it is there.
std::string Missing(const std::vector<u32> &path) {
    // Call only after Resolve has returned 0 for a path that is not empty; then found is less than
    // the path's length and path[found] exists. With 0/2/6 present, 0/2/6/9 reads "no frame
    // 0/2/6/9 (0/2/6 has no child 9)".
    size_t found;
    Resolve(path, &found);
    std::string text = "no frame " + PathText(path);
    if (!found)
        return text + (FrameIsStarted() ? " (the root has no child " + std::to_string(int(path[0])) + ")" : "");
    return text + " (" + PathText(path, found) + " has no child " + std::to_string(int(path[found])) + ")";
}

// Window pixels of the game window; until a window reports a size (a display-less driver never
// does) the device's back buffer is reported as the window's, so that pointer positions scale.
// Fed every frame until the size has arrived.
void EnsureWindowSize() {
    u32 size[2];
    EventGetWindowSize(size);
    if (size[0] && size[1]) {
        s_script.sized = true;
        return;
    }
    // Without a device there is no back buffer to measure yet; the next frame tries again.
    if (!GrDeviceExists() || !GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH))
        return;
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = int(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
    e.window.data2 = int(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    // sized is not set here: a later call has to read the size back before the matter is settled.
    OsInputInjectEvent(&e);
    // A display-less driver never gives the window the keyboard either.
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    OsInputInjectEvent(&focus);
}

// Makes the event without sending it. A motion event carries the position alone; mouse-move adds
// the relative motion itself.
SDL_Event MouseEvent(u32 type, int x, int y, u8 button = SDL_BUTTON_LEFT) {
    SDL_Event e = {};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

// The three events go out in the three frames after the command, one each, and the next command
// runs in the frame after those. The press and the release are thus seen in different frames.
void QueueClick(int x, int y) {
    for (u32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP})
        s_script.pending.push_back(MouseEvent(type, x, y));
}

// The window pixel at the centre of the frame's last layout.
bool FrameCentre(FrameId id, int *x, int *y) {
    // Fails until both the window and the frame system have a size; click then waits instead of
    // failing at once.
    u32 size[2];
    EventGetWindowSize(size);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    if (!size[0] || !size[1] || screen.x <= 0 || screen.y <= 0)
        return false;
    Rect2f rect;
    FrameGetScreenRect(id, &rect);
    // Frame coordinates rise from the bottom and window pixels fall from the top, hence 1 - ny.
    // With window and screen both 1024 by 512, a rect from (0, 256) to (256, 512) has its centre
    // at (128, 384), ny is 0.75 and the pixel is 128, 127. The clamps below keep a centre outside
    // the window at its edge.
    const float nx = (rect.x0 + rect.x1) * 0.5f / screen.x, ny = (rect.y0 + rect.y1) * 0.5f / screen.y;
    *x = std::clamp(int(nx * float(size[0])), 0, int(size[0]) - 1);
    *y = std::clamp(int((1.0f - ny) * float(size[1])) - 1, 0, int(size[1]) - 1);
    return true;
}

// Sends one half of a key stroke; the caller pairs press and release.
void FeedKey(SDL_Scancode code, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    OsInputInjectEvent(&e);
    explicit_bzero(&e, sizeof(e));  // typed keys may spell a password
}

// The key of a US keyboard that types the character, and whether Shift is held for it.
// Characters outside that layout go with the 102nd key (left of Z on most layouts): it types
// letters of its own there and no binding uses it.
SDL_Scancode KeyOfChar(u32 c, bool *shift) {
    // The three tables run in parallel: a character's place in either string is the place of its
    // key in kCodes. '%' is at index 5 of the shifted row, where the plain row has '5', so it is
    // the 5 key with Shift.
    static const char kPlain[] = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ";
    static const char kShifted[] = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>? ";
    static const SDL_Scancode kCodes[] = {
        SDL_SCANCODE_GRAVE, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
        SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0, SDL_SCANCODE_MINUS,
        SDL_SCANCODE_EQUALS, SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
        SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_LEFTBRACKET,
        SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D,
        SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
        SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C,
        SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M, SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD,
        SDL_SCANCODE_SLASH, SDL_SCANCODE_SPACE,
    };
    // A character added to one table without the others stops the build; the 1 taken off is the
    // string's terminator.
    static_assert(sizeof(kPlain) == sizeof(kShifted) && sizeof(kPlain) - 1 == arrsize(kCodes));
    *shift = false;
    // Zero must be kept out: strchr would find the terminator and give an index one past the end
    // of kCodes.
    if (c && c < 0x80) {
        if (const char *at = strchr(kPlain, int(c)))
            return kCodes[at - kPlain];
        if (const char *at = strchr(kShifted, int(c))) {
            *shift = true;
            return kCodes[at - kShifted];
        }
    }
    return SDL_SCANCODE_NONUSBACKSLASH;
}

}  // namespace

// Each character as a keyboard sends it: its key pressed (with Shift when it needs it), the
// character, the key released. The frame system gives a focused control only characters of keys
// it got the press of. The event copies are wiped.
void InputScriptFeedText(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        size_t len = 1;
        const u8 lead = u8(text[at]);
        // The first byte of a UTF-8 character tells its length: 0xC3 starts two bytes, 0xE2 three,
        // 0xF0 four.
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        // A character cut off by the end of the text is sent with the bytes there are, rather than
        // read past the end.
        len = std::min(len, text.size() - at);
        bool shift;
        // A character of several bytes is passed as 0x80, a value outside ASCII, which selects the
        // 102nd key.
        SDL_Scancode code = KeyOfChar(len == 1 ? lead : 0x80, &shift);
        if (shift)
            FeedKey(SDL_SCANCODE_LSHIFT, true);
        FeedKey(code, true);
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        // The event was zeroed and at most four bytes are copied, so the text stays terminated.
        memcpy(e.text.text, text.data() + at, len);
        OsInputInjectEvent(&e);
        explicit_bzero(&e, sizeof(e));
        FeedKey(code, false);
        if (shift)
            FeedKey(SDL_SCANCODE_LSHIFT, false);
        // The key code tells the character as plainly as the text does, so it is wiped as well.
        explicit_bzero(&code, sizeof(code));
        at += len;
    }
}

namespace {

// Has to match the names the capture gives its images, eight digits with leading zeros: image 12
// is 00000012.bmp.
std::string CaptureImage(u32 index) {
    char name[16];
    snprintf(name, sizeof(name), "%08u.bmp", index);
    return s_script.captureDir + "/" + name;
}

// A captured run saves every frame: only the newest image stays, and those the dumps took.
void PruneCaptures() {
    const u32 count = FrameCaptureGetCount();
    // With 5 images made, 0 to 3 go and 4 stays. An image a dump has renamed is no longer there;
    // the failed unlink is ignored.
    for (; count && s_script.pruned + 1 < count; ++s_script.pruned)
        unlink(CaptureImage(s_script.pruned).c_str());
}

// The dump as a text file and, in a captured run, the frame's image beside it (FILE.bmp).
void WriteDump(const InputScriptCommand &c) {
    if (const u32 count = FrameCaptureGetCount(); count && !s_script.captureDir.empty()) {
        const std::string image = c.text + ".bmp";
        // Image count - 1 is the newest, the one PruneCaptures leaves. It is moved, not copied,
        // and rename cannot cross file systems, so the dump's target has to be on the same one as
        // the capture directory.
        if (rename(CaptureImage(count - 1).c_str(), image.c_str()) != 0) {
            Fail(c.line, "captured image not kept: " + image);
            return;
        }
    }
    const std::string text = FrameSceneDump();
    FILE *file = fopen(c.text.c_str(), "wb");
    bool written = file && fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered data may reach the disk only at the close, so its result counts too. fclose comes
    // first in the condition so that it runs after a failed write as well.
    if (file)
        written = fclose(file) == 0 && written;
    if (!written)
        Fail(c.line, "scene dump not written: " + c.text);
}

// Whether the wait is over; a wait past its time fails the line.
bool WaitOver(const InputScriptCommand &c, bool met, const std::string &what) {
    if (met)
        return true;
    // The first unmet call starts the clock, later ones compare. Real time is used, so a test
    // clock does not stretch or shorten a time-out, and the unsigned difference stays right when
    // the counter wraps.
    const u32 now = TimeGetRealMs();
    if (!s_script.waiting) {
        s_script.waiting = true;
        s_script.waitStartMs = now;
    } else if (now - s_script.waitStartMs >= c.timeoutMs) {
        Fail(c.line, "timed out waiting for " + what);
    }
    return false;
}

// Looks once, without waiting, and returns the reason for failure or an empty string. For
// expect-absent a hidden frame still exists; every other check, expect-hidden included, needs the
// frame to be there.
std::string Expect(const InputScriptCommand &c) {
    const FrameId id = Resolve(c.path);
    const std::string path = PathText(c.path);
    if (c.verb == SCRIPT_EXPECT_ABSENT)
        return id ? "frame " + path + " exists" : "";
    if (!id)
        return Missing(c.path);
    switch (c.verb) {
    case SCRIPT_EXPECT_SHOWN: return FrameIsVisible(id) ? "" : "frame " + path + " is hidden";
    case SCRIPT_EXPECT_HIDDEN: return FrameIsVisible(id) ? "frame " + path + " is shown" : "";
    case SCRIPT_EXPECT_ENABLED: return FrameIsEnabledInTree(id) ? "" : "frame " + path + " is disabled";
    default: return FrameIsEnabledInTree(id) ? "frame " + path + " is enabled" : "";
    }
}

}  // namespace

int InputScriptScancodeOfAction(u32 action) {
    unsigned at = 0;
    u32 osKey;
    // Goes through the keys bound to the action and, for each, through the SDL scancodes until one
    // translates to that key. The first match wins; a binding to KEY_UNKNOWN is passed over.
    while (FrameKeyEnumOsKeys(action, &at, &osKey))
        for (int sc = 1; sc < SDL_NUM_SCANCODES && osKey != KEY_UNKNOWN; ++sc)
            if (OsInputKeyOfScancode(sc) == osKey)
                return sc;
    return SDL_SCANCODE_UNKNOWN;
}

namespace {

// The left stick of a virtual pad SDL's game-controller layer finds as a player's would; attached
// at the first stick line.
std::string Stick(const InputScriptCommand &c) {
    // Later stick lines reuse the pad. Its axes hold their values until the next line, so a script
    // lets go of the stick with "stick 0 0".
    if (!s_script.pad) {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            return std::string("no virtual pad: ") + SDL_GetError();
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Veyrmont script pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0 || !(s_script.pad = SDL_JoystickOpen(index)))
            return std::string("no virtual pad: ") + SDL_GetError();
        s_script.padId = SDL_JoystickInstanceID(s_script.pad);
    }
    // SDL's y points down.
    auto axis = [](float v) { return Sint16(lrintf(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
    if (SDL_JoystickSetVirtualAxis(s_script.pad, SDL_CONTROLLER_AXIS_LEFTX, axis(c.axis[0])) != 0 ||
        SDL_JoystickSetVirtualAxis(s_script.pad, SDL_CONTROLLER_AXIS_LEFTY, axis(-c.axis[1])) != 0)
        return std::string("virtual pad: ") + SDL_GetError();
    return "";
}

// The -1 makes a second call do nothing and lets a later server line connect again.
void CloseControl() {
    if (s_script.control >= 0)
        close(s_script.control);
    s_script.control = -1;
}

// The line to the realm's control port and its answer; "" on success, else the reason.
std::string Server(const InputScriptCommand &c) {
    // Connects at the first server line, then sends one line and reads one back. All of it blocks,
    // so the client draws nothing until the answer is in.
    if (s_script.control < 0) {
        const char *address = getenv("VY_REALM_CONTROL");
        sockaddr_storage addr;
        socklen_t bytes;
        if (!address || !InputScriptParseControlAddress(address, &addr, &bytes))
            return std::string("VY_REALM_CONTROL is not a numeric loopback HOST:PORT: ") + (address ? address : "unset");
        const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::string("control port: ") + strerror(errno);
        // The limit holds for each receive or send by itself, not for the whole exchange.
        timeval limit = {kControlAnswerSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), bytes) != 0) {
            const std::string reason = std::string("control port ") + address + ": " + strerror(errno);
            close(fd);
            return reason;
        }
        s_script.control = fd;
    }
    const std::string line = c.text + "\n";
    for (size_t at = 0; at < line.size();) {
        // send may take only part of the line, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL makes a closed connection an error result; otherwise SIGPIPE could end the
        // program.
        const ssize_t n = send(s_script.control, line.data() + at, line.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            CloseControl();
            return std::string("control port: ") + strerror(errno);
        }
        at += size_t(n);
    }
    std::string answer;
    for (;;) {
        char ch;
        // Read byte by byte, so that nothing after the line end is taken and lost to the next
        // answer.
        const ssize_t n = recv(s_script.control, &ch, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            CloseControl();
            return n ? std::string("control port: no answer (") + strerror(errno) + ")" : "control port closed";
        }
        if (ch == '\n')
            break;
        if (answer.size() >= kControlAnswerMax) {
            CloseControl();
            return "control port: answer too long";
        }
        answer += ch;
    }
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    LogMsg(LOG_TYPE_DEBUG, "script:%u: server answered %s", c.line, answer.c_str());
    // Only the beginning counts: an answer starting with "error" fails the line, and any other,
    // even an empty one, is a success.
    if (answer.rfind("error", 0) == 0)
        return "server: " + answer;
    return "";
}

// Runs the command; TRUE when the next one may run in this frame too.
bool Run(const InputScriptCommand &c) {
    // A case ends in one of three ways. With break, the command is finished and the next may run
    // in this frame. With ++next and false, it is finished but a frame has to pass for its input
    // to be taken. With false alone, it is still waiting, has failed, or was quit.
    switch (c.verb) {
    case SCRIPT_WAIT_STATE: {
        // Before the frame system has started the state reads as UI_STATE_NONE, so a script may
        // begin with wait-state.
        const int state = FrameIsStarted() ? UiGetState() : int(UI_STATE_NONE);
        if (!WaitOver(c, state == c.number[0],
                      "UI state " + std::to_string(c.number[0]) + " (now " + std::to_string(state) + ")"))
            return false;
        break;
    }
    case SCRIPT_WAIT_FRAME: {
        const FrameId id = Resolve(c.path);
        // Being there is not enough: the frame has to be shown. The text is made anew on each try,
        // so a time-out reports what was missing at the end.
        if (!WaitOver(c, id && FrameIsVisible(id),
                      "frame " + PathText(c.path) + (id ? " to show" : "; " + Missing(c.path))))
            return false;
        break;
    }
    case SCRIPT_WAIT_FOCUS: {
        const FrameId id = Resolve(c.path);
        // Shown, enabled and focused, all at once. Worth placing before type, whose characters go
        // to the control with the focus.
        if (!WaitOver(c, id && FrameIsVisible(id) && FrameIsEnabledInTree(id) && FrameGetFocus() == id,
                      "frame " + PathText(c.path) + (id ? " to have the keyboard focus" : "; " + Missing(c.path))))
            return false;
        break;
    }
    case SCRIPT_WAIT_ABSENT:
        // A hidden frame still resolves, so this waits until no frame at all has the path.
        if (!WaitOver(c, !Resolve(c.path), "frame " + PathText(c.path) + " to go"))
            return false;
        break;
    case SCRIPT_WAIT_ENABLED: {
        const FrameId id = Resolve(c.path);
        if (!WaitOver(c, id && FrameIsVisible(id) && FrameIsEnabledInTree(id),
                      "frame " + PathText(c.path) + (id ? " to be enabled" : "; " + Missing(c.path))))
            return false;
        break;
    }
    case SCRIPT_EXPECT_ABSENT:
    case SCRIPT_EXPECT_SHOWN:
    case SCRIPT_EXPECT_HIDDEN:
    case SCRIPT_EXPECT_ENABLED:
    case SCRIPT_EXPECT_DISABLED:
        if (std::string reason = Expect(c); !reason.empty()) {
            Fail(c.line, reason);
            return false;
        }
        break;
    case SCRIPT_CLICK: {
        const FrameId id = Resolve(c.path);
        int x, y;
        // A click does not wait for its frame: if it is missing or hidden the script fails at
        // once, so a wait-frame belongs before it. Whether the frame is enabled is not looked at.
        if (!id || !FrameIsVisible(id)) {
            Fail(c.line, id ? "frame " + PathText(c.path) + " is hidden" : Missing(c.path));
            return false;
        }
        // Until the window's size is known, a pointer position cannot be made.
        if (!FrameCentre(id, &x, &y)) {
            WaitOver(c, false, "the window's size");
            return false;
        }
        // The wait for the window's size may have set this, and this case does not pass the reset
        // at the end of Run.
        s_script.waiting = false;
        LogMsg(LOG_TYPE_DEBUG, "script:%u: click at %d %d", c.line, x, y);
        QueueClick(x, y);
        ++s_script.next;
        return false;
    }
    case SCRIPT_CLICK_AT:
        // Window pixels from the top left corner, passed on as written and not held to the
        // window's size.
        QueueClick(c.number[0], c.number[1]);
        ++s_script.next;
        return false;
    case SCRIPT_KEY: {
        // The parser has checked the name already; 6 is the length of "shift+". Press and release
        // both happen within this one frame.
        const bool shift = c.text.rfind("shift+", 0) == 0;
        const SDL_Scancode code = KeyCode(shift ? c.text.substr(6) : c.text);
        if (shift)
            FeedKey(SDL_SCANCODE_LSHIFT, true);
        FeedKey(code, true);
        FeedKey(code, false);
        if (shift)
            FeedKey(SDL_SCANCODE_LSHIFT, false);
        ++s_script.next;
        return false;
    }
    case SCRIPT_TYPE:
        InputScriptFeedText(c.text);
        ++s_script.next;
        return false;
    case SCRIPT_TYPE_FILE: {
        std::string text, reason;
        // Read when the command runs, not when the script loads, so the file may be written in the
        // meantime.
        if (!InputScriptReadSecretLine(c.text.c_str(), &text, &reason)) {
            Fail(c.line, reason);
            return false;
        }
        InputScriptFeedText(text);
        // The reader wipes its own buffer; this copy is the caller's to wipe.
        explicit_bzero(text.data(), text.size());
        ++s_script.next;
        return false;
    }
    case SCRIPT_FRAMES:
        // Counts the frames that pass: "frames 1" stops here once and goes on in the next frame,
        // where the following command may run as well.
        if (!s_script.waiting) {
            s_script.waiting = true;
            s_script.framesLeft = c.number[0];
        }
        if (s_script.framesLeft-- > 0)
            return false;
        break;
    case SCRIPT_DUMP_SCENE:
        // Written at the next frame's start, once this frame is drawn.
        s_script.dumpPath = c.text;
        ++s_script.next;
        return false;
    case SCRIPT_QUIT:
        LogMsg(LOG_TYPE_DEBUG, "script:%u: quit", c.line);
        // next stays where it is, so quit is not logged as done. The exit code stays 0.
        s_script.done = true;
        ProgramRequestQuit();
        return false;
    case SCRIPT_WATCH:
        GameTraceAddWatch(c.path);
        break;
    case SCRIPT_KEY_ACTION: {
        // Looked up when the command runs, so it follows the key bindings in force at that moment.
        const SDL_Scancode code = SDL_Scancode(InputScriptScancodeOfAction(u32(c.number[0])));
        if (code == SDL_SCANCODE_UNKNOWN) {
            Fail(c.line, "no key is bound to action " + std::to_string(c.number[0]));
            return false;
        }
        // Sends only the half the script names: a key pressed with "down" is held until a line
        // with "up" releases it.
        FeedKey(code, c.number[1] != 0);
        ++s_script.next;
        return false;
    }
    case SCRIPT_MOUSE_MOVE: {
        SDL_Event e = MouseEvent(SDL_MOUSEMOTION, c.number[0], c.number[1]);
        // As the desktop reports it: the motion since the last position too, which is all that
        // counts while a held button looks around.
        e.motion.xrel = c.number[0] - s_script.mouse[0];
        // Going from (100, 100) to (130, 90) reports the motion 30, -10. The stored position must
        // change only after both differences are taken.
        e.motion.yrel = c.number[1] - s_script.mouse[1];
        s_script.mouse[0] = c.number[0];
        s_script.mouse[1] = c.number[1];
        OsInputInjectEvent(&e);
        ++s_script.next;
        return false;
    }
    case SCRIPT_MOUSE_DOWN:
    case SCRIPT_MOUSE_UP: {
        // Pressed where mouse-move last went. The parser lets only 1 and 2 through, so anything
        // but 1 is the right button.
        SDL_Event e = MouseEvent(c.verb == SCRIPT_MOUSE_DOWN ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP,
                                 s_script.mouse[0], s_script.mouse[1],
                                 c.number[0] == 1 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT);
        OsInputInjectEvent(&e);
        ++s_script.next;
        return false;
    }
    case SCRIPT_WHEEL: {
        SDL_Event e = {};
        e.type = SDL_MOUSEWHEEL;
        // SDL counts a turn away from the user as positive.
        e.wheel.y = c.number[0];
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        OsInputInjectEvent(&e);
        ++s_script.next;
        return false;
    }
    case SCRIPT_STICK:
        if (std::string reason = Stick(c); !reason.empty()) {
            Fail(c.line, reason);
            return false;
        }
        ++s_script.next;
        return false;
    case SCRIPT_BROADCAST: {
        u32 data[kDataWords] = {}, result[kDataWords] = {};
        // words[0] is the message and the rest its data. The parser allows at most kDataWords of
        // them, and that limit is what keeps this copy inside the array.
        std::copy(c.words.begin() + 1, c.words.end(), data);
        FrameBroadcastMsg(c.words[0], data, result);
        break;
    }
    case SCRIPT_NOTIFY: {
        const FrameId id = Resolve(c.path);
        if (!id) {
            Fail(c.line, Missing(c.path));
            return false;
        }
        u32 data[kDataWords] = {};
        std::copy(c.words.begin() + 1, c.words.end(), data);
        FrameNotify(id, c.words[0], data, nullptr);
        break;
    }
    case SCRIPT_SERVER:
        if (std::string reason = Server(c); !reason.empty()) {
            Fail(c.line, reason);
            return false;
        }
        break;
    case SCRIPT_OPEN_STORE: {
        // As the pre-game scene asks: its notification to the game frame, whoever shows.
        const FrameId game = Resolve(kGamePath);
        if (!game) {
            Fail(c.line, Missing(kGamePath));
            return false;
        }
        // The script's order is CONTEXT OFFERS PROMO, while the request takes the second word
        // first; the first two are swapped here on purpose.
        UiGameStoreRequest request = {c.words[1], c.words[0], c.words[2]};
        FrameMsgNotify notify = {game, UI_GAME_CHILD_PREGAME, UI_GAME_PREGAME_STORE, &request, nullptr};
        FrameForwardMsg(game, FRAME_MSG_NOTIFY, &notify, nullptr);
        break;
    }
    case SCRIPT_STORE_ADD: {
        // The screen table may have no such function. The store frame has to exist as well, though
        // it may be hidden.
        const auto add = UiScreenTableGet()->storeCartAdd;
        if (!add || !Resolve(INPUT_SCRIPT_STORE_PATH)) {
            Fail(c.line, add ? Missing(INPUT_SCRIPT_STORE_PATH) : "no store to add to");
            return false;
        }
        add(c.words[0]);
        break;
    }
    }
    // The shared end of the cases that break; clearing waiting here gives the next wait a fresh
    // start time.
    ++s_script.next;
    s_script.waiting = false;
    return true;
}

// The verb alone: a typed text may be a password.
void LogDone(const InputScriptCommand &c) {
    const char *verb = "";
    for (const auto &v : kVerbs)
        if (v.verb == c.verb)
            verb = v.name;
    LogMsg(LOG_TYPE_DEBUG, "script:%u: %s done at %u ms", c.line, verb, TimeGetRealMs() - s_script.startMs);
    // The trace gets the whole source line, except for the two typing commands, where it gets only
    // the verb.
    GameTraceNoteInput(c.line, c.verb == SCRIPT_TYPE || c.verb == SCRIPT_TYPE_FILE ? verb : c.source);
}

}  // namespace

// ---- parsing -------------------------------------------------------------------------------------------

BOOL InputScriptParseLine(const std::string &raw, unsigned number, InputScriptCommand *out, bool *skip,
                          std::string *reason) {
    // Three outcomes: FALSE with a reason, TRUE with *skip set for a blank line or a comment, and
    // TRUE with *out filled. A # starts a comment only as the first character of the first word;
    // further on it is part of the arguments.
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const std::vector<std::string> words = Words(line);
    *skip = words.empty() || words[0][0] == '#';
    if (*skip)
        return TRUE;
    *out = InputScriptCommand{number, SCRIPT_QUIT, {}, {0, 0}, kDefaultWaitMs, {}};
    bool known = false;
    for (const auto &v : kVerbs)
        if (words[0] == v.name) {
            out->verb = v.verb;
            known = true;
        }
    if (!known) {
        *reason = "unknown command " + words[0];
        return FALSE;
    }
    // The verb is not counted, so words[args] is the last word. Each case tests args before it
    // touches words[1], and that order must stay.
    const size_t args = words.size() - 1;
    long n, m;
    auto bad = [&](const char *usage) {
        *reason = std::string("usage: ") + usage;
        return FALSE;
    };
    // The argument is the number of words before the optional seconds: timeout(1) reads words[2].
    // Without that word the default stays, and the check passes.
    auto timeout = [&](size_t at) {
        if (args <= at)
            return true;
        long seconds;
        if (!ParseInt(words[at + 1], 1, 3600, &seconds))
            return false;
        out->timeoutMs = u32(seconds) * 1000;
        return true;
    };
    switch (out->verb) {
    case SCRIPT_WAIT_STATE:
        if (args < 1 || args > 2 || !ParseInt(words[1], 0, 1000, &n) || !timeout(1))
            return bad("wait-state N [SECONDS]");
        out->number[0] = int(n);
        break;
    case SCRIPT_WAIT_FRAME:
    case SCRIPT_WAIT_ABSENT:
    case SCRIPT_WAIT_ENABLED:
    case SCRIPT_WAIT_FOCUS:
        if (args < 1 || args > 2 || !ParsePath(words[1], &out->path) || !timeout(1))
            return bad((words[0] + " PATH [SECONDS]").c_str());
        break;
    case SCRIPT_EXPECT_ABSENT:
    case SCRIPT_EXPECT_SHOWN:
    case SCRIPT_EXPECT_HIDDEN:
    case SCRIPT_EXPECT_ENABLED:
    case SCRIPT_EXPECT_DISABLED:
    case SCRIPT_CLICK:
        if (args != 1 || !ParsePath(words[1], &out->path))
            return bad((words[0] + " PATH").c_str());
        break;
    case SCRIPT_CLICK_AT:
        if (args != 2 || !ParseInt(words[1], 0, 16383, &n) || !ParseInt(words[2], 0, 16383, &m))
            return bad("click-at X Y");
        out->number[0] = int(n);
        out->number[1] = int(m);
        break;
    case SCRIPT_KEY: {
        // Taken only to check the key; text keeps the "shift+" because Run looks for it. With no
        // argument back() is the verb itself, and the count check refuses the line.
        const std::string name = args == 1 && words[1].rfind("shift+", 0) == 0 ? words[1].substr(6) : words.back();
        if (args != 1 || KeyCode(name) == SDL_SCANCODE_UNKNOWN)
            return bad("key [shift+]NAME (Tab Return Enter space Escape Backspace Delete Home End Left Right Up "
                       "Down PageUp PageDown)");
        out->text = words[1];
        break;
    }
    case SCRIPT_TYPE:
        if (!args)
            return bad("type TEXT");
        // Cut from the line itself, because splitting into words would lose the exact blanks
        // inside the text.
        out->text = Rest(line, words[0]);
        break;
    case SCRIPT_TYPE_FILE:
    case SCRIPT_DUMP_SCENE:
        if (args != 1)
            return bad((words[0] + " FILE").c_str());
        out->text = words[1];
        break;
    case SCRIPT_FRAMES:
        if (args != 1 || !ParseInt(words[1], 1, 1000000, &n))
            return bad("frames N");
        out->number[0] = int(n);
        break;
    case SCRIPT_QUIT:
        if (args)
            return bad("quit");
        break;
    case SCRIPT_WATCH:
        if (args != 1 || !ParsePath(words[1], &out->path))
            return bad("watch PATH");
        break;
    case SCRIPT_KEY_ACTION:
        if (args != 2 || !ParseInt(words[1], 0, 0xFFFF, &n) || (words[2] != "down" && words[2] != "up"))
            return bad("key-action CODE down|up (CODE 0 to 65535)");
        out->number[0] = int(n);
        out->number[1] = words[2] == "down";
        break;
    case SCRIPT_MOUSE_MOVE:
        if (args != 2 || !ParseInt(words[1], 0, 16383, &n) || !ParseInt(words[2], 0, 16383, &m))
            return bad("mouse-move X Y");
        out->number[0] = int(n);
        out->number[1] = int(m);
        break;
    case SCRIPT_MOUSE_DOWN:
    case SCRIPT_MOUSE_UP:
        if (args != 1 || !ParseInt(words[1], 1, 2, &n))
            return bad((words[0] + " BUTTON (1 left, 2 right)").c_str());
        out->number[0] = int(n);
        break;
    case SCRIPT_WHEEL:
        if (args != 1 || !ParseInt(words[1], -1000, 1000, &n) || !n)
            return bad("wheel DELTA (-1000 to 1000, not 0)");
        out->number[0] = int(n);
        break;
    case SCRIPT_STICK:
        if (args != 2 || !ParseUnit(words[1], &out->axis[0]) || !ParseUnit(words[2], &out->axis[1]))
            return bad("stick X Y (-1 to 1 each)");
        break;
    case SCRIPT_BROADCAST:
    case SCRIPT_NOTIFY: {
        const bool notify = out->verb == SCRIPT_NOTIFY;
        // The index of the ID word: notify has its path before it, broadcast does not.
        const size_t first = notify ? 2 : 1;
        const char *usage = notify ? "notify PATH ID WORD... (at most 16 words)" : "broadcast ID WORD... (at most 16 words)";
        // The first test keeps the subtraction from wrapping below zero. "broadcast ID" with 16
        // words has 17 arguments, and 17 - 1 is just allowed; one more is refused.
        if (args < first || args - first > kDataWords || (notify && !ParsePath(words[1], &out->path)))
            return bad(usage);
        for (size_t i = first; i <= args; ++i) {
            u32 word;
            if (!ParseWord(words[i], &word))
                return bad(usage);
            out->words.push_back(word);
        }
        break;
    }
    case SCRIPT_OPEN_STORE:
        for (size_t i = 1; i <= args; ++i) {
            u32 word;
            if (!ParseWord(words[i], &word))
                return bad("open-store CONTEXT OFFERS PROMO");
            out->words.push_back(word);
        }
        if (args != 3)
            return bad("open-store CONTEXT OFFERS PROMO");
        break;
    case SCRIPT_STORE_ADD: {
        u32 item;
        if (args != 1 || !ParseWord(words[1], &item) || item > 99)
            return bad("store-add ITEM (0 to 99)");
        out->words.push_back(item);
        break;
    }
    case SCRIPT_SERVER:
        if (!args)
            return bad("server LINE");
        out->text = Rest(line, words[0]);
        break;
    }
    // Typed text and the name of its file are left out of source, which is written to the trace.
    if (out->verb != SCRIPT_TYPE && out->verb != SCRIPT_TYPE_FILE)
        out->source = line.substr(line.find_first_not_of(" \t"));
    return TRUE;
}

BOOL InputScriptParseControlAddress(const char *text, sockaddr_storage *out, socklen_t *outBytes) {
    // Takes a loopback host and a port, split at the last colon, since an IPv6 host has colons of
    // its own and stands in brackets. NULL is treated as an empty text and refused.
    const std::string address = text ? text : "";
    const size_t colon = address.rfind(':');
    long port;
    if (colon == std::string::npos || !ParseInt(address.substr(colon + 1), 1, 65535, &port))
        return FALSE;
    std::string host = address.substr(0, colon);
    // Clears the fields that are not set below, such as the IPv6 scope and flow information.
    memset(out, 0, sizeof(*out));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        sockaddr_in6 *a = reinterpret_cast<sockaddr_in6 *>(out);
        if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1 || !IN6_IS_ADDR_LOOPBACK(&a->sin6_addr))
            return FALSE;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(u16(port));
        *outBytes = sizeof(*a);
        return TRUE;
    }
    // inet_pton takes dotted quads alone: no names, no short forms, no octal.
    sockaddr_in *a = reinterpret_cast<sockaddr_in *>(out);
    // The first byte decides, so the whole 127 block passes, not just its usual address.
    if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1 || (ntohl(a->sin_addr.s_addr) >> 24) != 127)
        return FALSE;
    a->sin_family = AF_INET;
    a->sin_port = htons(u16(port));
    *outBytes = sizeof(*a);
    return TRUE;
}

FrameId InputScriptFindFrame(const std::vector<u32> &path) {
    // The trace looks up its frames here too, so when several share a path it reports on the same
    // one a command would act on.
    return Resolve(path);
}

BOOL InputScriptParseClock(const char *text, u32 *ms) {
    long v;
    // "step:16" gives 16. The text must not be NULL, and *ms is written only on success.
    if (strncmp(text, "step:", 5) != 0 || !ParseInt(text + 5, 1, 60000, &v))
        return FALSE;
    *ms = u32(v);
    return TRUE;
}

BOOL InputScriptReadSecretLine(const char *path, std::string *text, std::string *reason) {
    text->clear();
    // O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::string("type-file cannot open ") + path + ": " + strerror(errno);
        return FALSE;
    }
    struct stat st;
    // Checked on the open descriptor, so the file that passes is the very one that is read. It has
    // to be a regular file of the effective user with mode 0600 exactly; even 0400 is refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600 || st.st_uid != geteuid()) {
        close(fd);
        *reason = std::string("type-file refuses ") + path + ": not a file of ours with mode 0600";
        return FALSE;
    }
    // One byte more than the longest line: 1024 characters still fit together with their line
    // feed, and 1025 bytes without one prove the line too long.
    char buffer[kSecretLineMax + 1];
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + got, sizeof(buffer) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
        // Stops at the first line end, so later lines are read only as far as they came along in
        // the same piece. A full buffer has to stop as well, as no room is left.
        if (memchr(buffer, '\n', got) || got == sizeof(buffer))
            break;
    }
    close(fd);
    const char *end = (const char *)memchr(buffer, '\n', got);
    // Without a line feed the whole content is the line; an empty file gives an empty text and
    // counts as success.
    size_t len = end ? size_t(end - buffer) : got;
    bool ok = len <= kSecretLineMax;
    if (ok) {
        if (len && buffer[len - 1] == '\r')
            --len;
        text->assign(buffer, len);
    }
    // Wiped whether the line is accepted or refused. On success the text is the only copy left
    // here, and the caller wipes that.
    explicit_bzero(buffer, sizeof(buffer));
    if (!ok)
        *reason = std::string("type-file refuses ") + path + ": its first line is too long";
    return ok;
}

// ---- the run -------------------------------------------------------------------------------------------

void InputScriptStart() {
    // The test clock does not depend on a script: it is set even when VY_INPUT_SCRIPT is missing.
    if (const char *clock = getenv("VY_TEST_CLOCK"); clock && *clock) {
        u32 ms;
        if (InputScriptParseClock(clock, &ms)) {
            EventSetFrameStep(ms);
            // Textures read where they are asked for: loaded over the frames after, they would
            // show on a frame that depends on how fast the machine reads.
            ModelSetSyncTextureLoad(TRUE);
            GrTextureSetSyncFileLoad(TRUE);
            LogMsg(LOG_TYPE_DEBUG, "Test clock: every frame lasts %u ms", ms);
        } else {
            LogMsg(LOG_TYPE_ERROR, "VY_TEST_CLOCK is not step:MS (1 to 60000): the frames keep real time");
        }
    }
    const char *path = getenv("VY_INPUT_SCRIPT");
    if (!path || !*path)
        return;
    // Starts from a blank state. The assignment closes nothing, so a run that opened a control
    // connection or a pad has to go through InputScriptStop first.
    s_script = ScriptState{};
    s_script.active = true;
    s_script.startMs = TimeGetRealMs();
    if (const char *capture = getenv("VY_UI_CAPTURE_DIR"))
        s_script.captureDir = capture;
    FILE *file = fopen(path, "rb");
    if (!file) {
        s_script.loadError = std::string("cannot read ") + path + ": " + strerror(errno);
        return;
    }
    std::string line;
    unsigned number = 0;
    char chunk[512];
    bool ended = false;
    // fgets returns at most 511 characters, so longer lines are put together until their line feed
    // arrives. A last line without one is parsed in the turn that finds the end of the file.
    while (!ended) {
        ended = !fgets(chunk, sizeof(chunk), file);
        if (!ended)
            line += chunk;
        if (line.empty() || (!ended && line.back() != '\n'))
            continue;
        // Blank and comment lines count too, so the numbers match those of an editor.
        ++number;
        InputScriptCommand command;
        bool skip;
        std::string reason;
        // The first bad line ends the loading. No command runs then, not even those before it,
        // because the first frame fails on the error before it reaches them.
        if (!InputScriptParseLine(line, number, &command, &skip, &reason)) {
            s_script.loadError = reason;
            s_script.loadErrorLine = number;
            break;
        }
        if (!skip)
            s_script.commands.push_back(std::move(command));
        line.clear();
    }
    fclose(file);
    LogMsg(LOG_TYPE_DEBUG, "Input script: %u commands", unsigned(s_script.commands.size()));
}

void InputScriptOnFrame() {
    if (!s_script.active)
        return;
    // Comes before the check for done, as images may go on arriving after the script has ended.
    PruneCaptures();
    if (s_script.done)
        return;
    if (!s_script.loadError.empty()) {
        Fail(s_script.loadErrorLine, s_script.loadError);
        return;
    }
    if (!s_script.sized)
        EnsureWindowSize();
    if (!s_script.dumpPath.empty()) {
        // next has already moved past the dump command and nothing has run since, so the command
        // is the one before it. A dump on the script's last line is therefore still written.
        const InputScriptCommand &c = s_script.commands[s_script.next - 1];
        WriteDump(c);
        s_script.dumpPath.clear();
        return;
    }
    if (!s_script.pending.empty()) {
        // One event a frame, and no command until the queue is empty; a click is over before the
        // line after it runs.
        OsInputInjectEvent(&s_script.pending.front());
        s_script.pending.pop_front();
        return;
    }
    for (unsigned i = 0; i < kCommandsPerFrame && !s_script.done; ++i) {
        // Reaching the end without quit leaves the program running with exit code 0.
        if (s_script.next >= s_script.commands.size()) {
            s_script.done = true;
            LogMsg(LOG_TYPE_DEBUG, "Input script ended");
            return;
        }
        // Remembered because Run moves next itself, and the finished command is still needed for
        // the log.
        const size_t at = s_script.next;
        const bool goOn = Run(s_script.commands[at]);
        // Only a command that moved next counts as finished; a wait that goes on leaves it in
        // place, and a failed command is reported by Fail.
        if (s_script.next != at && !s_script.done)
            LogDone(s_script.commands[at]);
        if (!goOn)
            return;
    }
}

int InputScriptGetExitCode() {
    return s_script.exitCode;
}

void InputScriptStop() {
    CloseControl();
    if (s_script.pad) {
        SDL_JoystickClose(s_script.pad);
        // The pad's device index may have changed since it was attached, so it is found again by
        // its instance number.
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == s_script.padId) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        // Makes a second call skip this part, and lets a later stick line attach a new pad.
        s_script.pad = nullptr;
    }
}

void InputScriptResetForTest() {
    // Has to come first: the blank state below would forget the open connection and the pad
    // without closing them.
    InputScriptStop();
    s_script = ScriptState{};
    // The frame step that VY_TEST_CLOCK sets is kept outside s_script, so it needs a reset of its
    // own.
    EventSetFrameStep(0);
}
