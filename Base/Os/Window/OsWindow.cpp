// COsWindow on SDL windows. Each window has a record in one process-wide table (freed records are
// reused first; the table goes when the last one is freed); the input layer hands each window's
// raw messages to WindowProc here, which translates them for the owner.
#include "Base/Os/Window/OsWindow.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"

namespace {

// One font made by CreateFont. The height is the pixel size asked for, and face is null when
// loading failed, so the text methods check it before use.
struct FontEntry {
    FT_Face face;
    unsigned height;
    BOOL underline;
};

// One COsWindow's state, found through the index the object holds in m_record. The record lasts as
// long as its object, while sdl and hwnd go back to null when the window closes; a null sdl is how
// the methods know there is no window.
struct WindowRecord {
    BOOL used = FALSE;
    TArray<u8> backBuffer;  // BGR, top-down
    TArray<FontEntry> fonts;
    // Set only during Paint: text is measured and drawn only then, and resizing or painting again
    // is refused.
    BOOL painting = FALSE;
    COsWindow *owner = nullptr;
    unsigned width = 0, height = 0;
    SDL_Window *sdl = nullptr;
    HWND hwnd = nullptr;
    SDL_TimerID timer = 0;
    u64 timerDueMs = 0;   // when the running timer first ticks; 0 when none runs
    u64 lastTickMs = 0;   // when the pump last took one of its ticks
    BOOL closeBox = FALSE;
};

TArray<WindowRecord *> s_records;
TArray<unsigned> s_freeRecords;
// The newest window while it is open. When it closes this becomes null, not an older window.
HWND s_lastWindow;
FT_Library s_freetype;
Uint32 s_timerEvent;
Uint32 s_wakeEvent;
// The thread that last began making a window; OsWindowDropTopMost works on that thread alone.
pthread_t s_ownerThread;
std::atomic<BOOL (*)()> s_quitQuery{nullptr};

// The acquire load pairs with the release store in OsWindowSetQuitQuery, so what the setter wrote
// beforehand is visible to the query.
BOOL Quitting() {
    BOOL (*query)() = s_quitQuery.load(std::memory_order_acquire);
    return query && query();
}

u64 NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (u64)t.tv_sec * 1000 + (u64)t.tv_nsec / 1000000;
}

// Scripted input for tests (VY_WINDOW_SCRIPT=FILE): one line at a time, each only once the
// windows are idle, so that every step is painted. A line's events also go one per idle.
struct Script {
    bool loaded = false;
    std::vector<std::string> lines;
    size_t next = 0;
    std::deque<SDL_Event> pending;
    bool waiting = false;
    u64 waitUntil = 0;
};
Script s_script;

WindowRecord *Record(unsigned index) {
    return index < s_records.Count() ? s_records[index] : nullptr;
}

// Width 321 becomes 324, and its 972-byte rows of 24-bit pixels are then a multiple of 4.
unsigned RoundUp4(unsigned v) {
    return (v + 3) & ~3u;
}

// The next code point of UTF-8 text; bad bytes step one byte.
const char *NextChar(const char *p, const char *end, u32 *cp) {
    const u8 *q = (const u8 *)p;
    u32 c = OsUtf8Decode(&q, (size_t)(end - p), 0);
    // At least one byte is used up each time, or the loops over a text would never end.
    if (q == (const u8 *)p)
        ++q;
    *cp = c == OS_UTF8_INVALID ? 0xFFFD : c;
    return (const char *)q;
}

// FreeType gives advances in 1/64 pixel: 640 is 10 pixels, and fractions are dropped. A glyph that
// fails to load counts as 0.
unsigned Advance(FT_Face face, u32 cp) {
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0)
        return 0;
    return (unsigned)(face->glyph->advance.x >> 6);
}

unsigned Measure(FT_Face face, const char *text, const char *end) {
    unsigned width = 0;
    for (const char *p = text; p < end;) {
        u32 cp;
        p = NextChar(p, end, &cp);
        width += Advance(face, cp);
    }
    return width;
}

// Rasterises text from pen position x on the baseline and hands every covered pixel inside the
// clip to put(px, py, coverage); answers the pen position after the last glyph.
template <typename Put>
int RenderGlyphs(FT_Face face, const char *text, const char *end, int x, int baseline, int clipL,
                 int clipT, int clipR, int clipB, Put put) {
    int penX = x;
    for (const char *p = text; p < end;) {
        u32 cp;
        p = NextChar(p, end, &cp);
        // Skipped without moving the pen, which matches the 0 that Advance reports, so measured
        // and drawn widths agree.
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot g = face->glyph;
        const FT_Bitmap &bm = g->bitmap;
        for (unsigned row = 0; row < bm.rows; ++row) {
            // bitmap_top counts upward from the baseline while rows count downward: with a
            // baseline of 20 and a top of 12, row 0 lands on y = 8.
            int py = baseline - g->bitmap_top + (int)row;
            if (py < clipT || py >= clipB)
                continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                int px = penX + g->bitmap_left + (int)col;
                if (px >= clipL && px < clipR)
                    put(px, py, (unsigned)bm.buffer[row * bm.pitch + col]);
            }
        }
        penX += (int)(g->advance.x >> 6);
    }
    return penX;
}

// A face of DejaVu Sans (Bold) at the pixel size; NULL (logged) when it cannot be loaded.
FT_Face LoadFace(unsigned pixels, BOOL bold) {
    if (!s_freetype && FT_Init_FreeType(&s_freetype) != 0)
        s_freetype = nullptr;
    const char *dir = getenv("VY_FONT_DIR");
    char path[OS_MAX_PATH * 3];
    snprintf(path, sizeof(path), "%s/%s", dir && *dir ? dir : "/usr/share/fonts/truetype/dejavu",
             bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    FT_Face face = nullptr;
    if (!s_freetype || FT_New_Face(s_freetype, path, 0, &face) != 0) {
        LogMsg(LOG_TYPE_ERROR, "Font %s not loaded", path);
        return nullptr;
    }
    FT_Set_Pixel_Sizes(face, 0, pixels ? pixels : 1);
    return face;
}

// Languages whose text breaks between any two characters.
bool BreaksAnywhere() {
    // Pairs of code page class and language id. Both must match, so the Japanese code page (5)
    // breaks this way only with language 8.
    static const int kPairs[][2] = {{5, 8}, {2, 1}, {3, 6}, {4, 7}};
    int cls = OsGetCodePageClass(), lang = OsGetUserLanguage();
    for (auto &p : kPairs)
        if (p[0] == cls && p[1] == lang)
            return true;
    return false;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A 24-bit BMP of the back buffer, written whole or not at all.
void DumpBackBuffer(const WindowRecord *r) {
    // Does nothing unless the variable names a directory. The file name carries the window id, so
    // each paint replaces that window's last picture.
    const char *dir = getenv("VY_WINDOW_DUMP_DIR");
    if (!dir || !*dir || !r->hwnd)
        return;
    char path[OS_MAX_PATH * 3], temp[sizeof(path) + 8];
    int n = snprintf(path, sizeof(path), "%s/OsWindow%u.bmp", dir, OsWindowGetId(r->hwnd));
    if (n <= 0 || (size_t)n >= sizeof(path))
        return;
    snprintf(temp, sizeof(temp), "%s.tmp", path);
    u32 rowBytes = r->width * 3;  // the width is a multiple of 4: rows need no padding
    u32 imageBytes = rowBytes * r->height;
    u8 head[54] = {'B', 'M'};
    StoreU32Le(head + 2, 54 + imageBytes);
    StoreU32Le(head + 10, 54);
    StoreU32Le(head + 14, 40);
    StoreU32Le(head + 18, r->width);
    // A positive height means the rows run bottom-up, hence the loop below writes the last row
    // first.
    StoreU32Le(head + 22, r->height);
    StoreU16Le(head + 26, 1);
    StoreU16Le(head + 28, 24);
    StoreU32Le(head + 34, imageBytes);
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    bool ok = write(fd, head, sizeof(head)) == (ssize_t)sizeof(head);
    for (unsigned y = r->height; ok && y-- > 0;)
        ok = write(fd, r->backBuffer.Ptr() + (size_t)y * rowBytes, rowBytes) == (ssize_t)rowBytes;
    ok = ok && fdatasync(fd) == 0;
    // close comes first in the test so that the file is closed even after a failed write; the
    // rename then puts the finished picture in place in one step.
    if (close(fd) != 0 || !ok || rename(temp, path) != 0) {
        unlink(temp);
        LogMsg(LOG_TYPE_ERROR, "Window dump %s failed", path);
    }
}

// Fills the buffer, lets the owner draw into it, converts it to the window's surface and writes
// the test dump. Called for WM_PAINT and by Redraw; a Redraw from inside OnPaint returns at the
// first test, which prevents endless recursion.
void Paint(WindowRecord *r) {
    if (r->painting || !r->sdl)
        return;
    r->painting = TRUE;
    size_t bytes = (size_t)r->width * r->height * 3;
    if (!r->backBuffer.Count())
        r->backBuffer.SetCount((unsigned)bytes);
    memset(r->backBuffer.Ptr(), 0xF0, bytes);  // the dialog face colour
    r->owner->OnPaint(r->backBuffer.Ptr(), r->width);
    if (SDL_Surface *surface = SDL_GetWindowSurface(r->sdl)) {
        if (SDL_LockSurface(surface) == 0) {
            int w = surface->w < (int)r->width ? surface->w : (int)r->width;
            int h = surface->h < (int)r->height ? surface->h : (int)r->height;
            SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_BGR24, r->backBuffer.Ptr(), (int)r->width * 3,
                              surface->format->format, surface->pixels, surface->pitch);
            SDL_UnlockSurface(surface);
        }
        SDL_UpdateWindowSurface(r->sdl);
    }
    DumpBackBuffer(r);
    r->painting = FALSE;
}

bool AnyWindow();

// Closes the window but keeps the record, so the owner can go on calling its methods; a second
// call does nothing. The timer and the window procedure go first, while hwnd is still known, and
// only then the SDL window.
void DestroyWindow(WindowRecord *r) {
    if (!r->sdl)
        return;
    if (r->timer)
        SDL_RemoveTimer(r->timer);
    r->timer = 0;
    r->timerDueMs = 0;
    OsInputRemoveWindowProc(r->hwnd);
    if (s_lastWindow == r->hwnd)
        s_lastWindow = nullptr;
    SDL_DestroyWindow(r->sdl);
    r->sdl = nullptr;
    r->hwnd = nullptr;
    if (!AnyWindow())
        s_script = Script();  // the next window reads the script afresh
}

// The parameter is a record index, not a pointer. The slot may since have been freed or given to a
// new window, so a message whose handle does not match is dropped.
BOOL WindowProc(HWND window, const OsRawMsg *msg, void *param) {
    WindowRecord *r = Record((unsigned)(uintptr_t)param);
    if (!r || r->hwnd != window)
        return TRUE;
    switch (msg->message) {
    case WM_CLOSE:
        // SDL windows always show a close box; without ours it does nothing.
        if (r->closeBox)
            DestroyWindow(r);
        return TRUE;
    case WM_LBUTTONDOWN:
        // Capture keeps the mouse messages coming while the button is held, so the release is seen
        // even outside the window. Both messages go on to the owner.
        SDL_CaptureMouse(SDL_TRUE);
        break;
    case WM_LBUTTONUP:
        SDL_CaptureMouse(SDL_FALSE);
        break;
    case WM_PAINT:
        Paint(r);
        return TRUE;
    default:
        break;
    }
    // Alt alone opens no menu here: there is none. Priority is never touched.
    OsMsg out;
    if (r->owner && OsInputTranslate(msg, &out))
        r->owner->OnInput(&out);
    return TRUE;
}

// Runs on SDL's timer thread, so it touches no record and only queues an event with the window's
// id. Returning the interval makes the timer repeat.
Uint32 TimerTick(Uint32 interval, void *param) {
    SDL_Event e = {};
    e.type = s_timerEvent;
    e.user.code = OS_INPUT_TIMER_CODE;
    e.user.windowID = (Uint32)(uintptr_t)param;
    SDL_PushEvent(&e);
    return interval;
}

bool AnyWindow() {
    for (WindowRecord *r : s_records)
        if (r->used && r->sdl)
            return true;
    return false;
}

void ScriptLoad() {
    const char *file = getenv("VY_WINDOW_SCRIPT");
    if (s_script.loaded || !file || !*file)
        return;
    // Set before opening, so an unreadable script is logged once and not tried again until the
    // last window has closed.
    s_script.loaded = true;
    FILE *f = fopen(file, "re");
    if (!f) {
        LogMsg(LOG_TYPE_ERROR, "Window script %s cannot be read", file);
        return;
    }
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        s_script.lines.push_back(text);
    }
    fclose(f);
}

SDL_Scancode ScriptKey(const char *name) {
    static const struct {
        const char *name;
        SDL_Scancode code;
    } kKeys[] = {
        {"Tab", SDL_SCANCODE_TAB},   {"Return", SDL_SCANCODE_RETURN}, {"space", SDL_SCANCODE_SPACE},
        {"Left", SDL_SCANCODE_LEFT}, {"Right", SDL_SCANCODE_RIGHT},   {"Up", SDL_SCANCODE_UP},
        {"Down", SDL_SCANCODE_DOWN}, {"Escape", SDL_SCANCODE_ESCAPE},
    };
    for (auto &k : kKeys)
        if (!strcmp(k.name, name))
            return k.code;
    return SDL_SCANCODE_UNKNOWN;
}

void ScriptQueueKey(Uint32 window, SDL_Scancode code, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    s_script.pending.push_back(e);
}

// A window timer due within the wait that the pump has not yet delivered.
bool ScriptTimerOwed(u64 until) {
    // With a timer due at 1,000 and a wait ending at 1,200, this stays true until the pump has
    // taken a tick at 1,000 or later. A script's wait thus cannot end before the window has had
    // its tick.
    for (WindowRecord *r : s_records)
        if (r->used && r->sdl && r->timerDueMs && r->timerDueMs <= until && r->lastTickMs < r->timerDueMs)
            return true;
    return false;
}

// Runs the script on while the windows are idle. TRUE when an event was pushed; *outWaitMs is
// how long a wait step still has (0 when the script has nothing waiting).
bool ScriptStep(unsigned *outWaitMs) {
    *outWaitMs = 0;
    if (!s_script.loaded)
        return false;
    // One event per call, so what it causes is handled and painted before the next one goes out.
    if (!s_script.pending.empty()) {
        SDL_Event e = s_script.pending.front();
        s_script.pending.pop_front();
        SDL_PushEvent(&e);
        return true;
    }
    if (s_script.waiting) {
        u64 now = NowMs();
        // Once the time is up but a tick is still owed, the pump is told to look again in 10 ms.
        if (now < s_script.waitUntil || ScriptTimerOwed(s_script.waitUntil)) {
            *outWaitMs = now < s_script.waitUntil ? (unsigned)(s_script.waitUntil - now) : 10;
            return false;
        }
        s_script.waiting = false;
    }
    Uint32 window = s_lastWindow ? OsWindowGetId(s_lastWindow) : 0;
    while (s_script.next < s_script.lines.size()) {
        const std::string &line = s_script.lines[s_script.next++];
        char verb[16] = "", arg[32] = "";
        int x = 0, y = 0;
        if (line.empty() || line[0] == '#' || sscanf(line.c_str(), "%15s", verb) != 1)
            continue;
        if (!strcmp(verb, "key") && sscanf(line.c_str(), "%*s %31s", arg) == 1) {
            bool shift = !strncmp(arg, "shift+", 6);
            SDL_Scancode code = ScriptKey(arg + (shift ? 6 : 0));
            if (code != SDL_SCANCODE_UNKNOWN) {
                if (shift)
                    ScriptQueueKey(window, SDL_SCANCODE_LSHIFT, true);
                ScriptQueueKey(window, code, true);
                ScriptQueueKey(window, code, false);
                if (shift)
                    ScriptQueueKey(window, SDL_SCANCODE_LSHIFT, false);
                return ScriptStep(outWaitMs);
            }
        } else if ((!strcmp(verb, "move") || !strcmp(verb, "click")) &&
                   sscanf(line.c_str(), "%*s %d %d", &x, &y) == 2) {
            SDL_Event e = {};
            if (verb[0] == 'm') {
                e.type = SDL_MOUSEMOTION;
                e.motion.windowID = window;
                e.motion.x = x;
                e.motion.y = y;
                s_script.pending.push_back(e);
            } else {
                for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
                    e = {};
                    e.type = type;
                    e.button.windowID = window;
                    e.button.button = SDL_BUTTON_LEFT;
                    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                    e.button.clicks = 1;
                    e.button.x = x;
                    e.button.y = y;
                    s_script.pending.push_back(e);
                }
            }
            return ScriptStep(outWaitMs);
        } else if (!strcmp(verb, "wait") && sscanf(line.c_str(), "%*s %d", &x) == 1 && x >= 0) {
            s_script.waiting = true;
            s_script.waitUntil = NowMs() + (u64)x;
            return ScriptStep(outWaitMs);
        } else if (!strcmp(verb, "close") && line == "close") {
            // The window is destroyed, as by the desktop: its owner sees it gone.
            for (WindowRecord *r : s_records)
                if (r->used && r->sdl && r->hwnd == s_lastWindow) {
                    DestroyWindow(r);
                    break;
                }
            // Closing the last window resets s_script, and line refers into it, so nothing of the
            // script is read after this point.
            return true;
        }
        LogMsg(LOG_TYPE_ERROR, "Window script line \"%s\" is not understood", line.c_str());
    }
    return false;
}

}  // namespace

// Takes a record, the last freed one first, and then opens the window. When there is no display or
// SDL fails, the object still exists with its record but no window: GetWindow is null and the
// operations that need one do nothing.
COsWindow::COsWindow(const char *caption, unsigned width, unsigned height, BOOL closeBox) {
    if (s_freeRecords.Count()) {
        m_record = s_freeRecords[s_freeRecords.Count() - 1];
        s_freeRecords.SetCountFewer(s_freeRecords.Count() - 1);
    } else {
        m_record = s_records.Count();
        s_records.Add(new WindowRecord);
    }
    WindowRecord *r = s_records[m_record];
    r->used = TRUE;
    r->owner = this;
    r->width = RoundUp4(width);
    r->height = RoundUp4(height);
    if (!OsInputInitVideo())
        return;  // logged: no display
    s_ownerThread = pthread_self();
    r->closeBox = closeBox;
    r->sdl = SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (int)r->width,
                              (int)r->height, SDL_WINDOW_SHOWN);
    if (!r->sdl) {
        LogMsg(LOG_TYPE_ERROR, "Window \"%s\" not made: %s", caption, SDL_GetError());
        return;
    }
    r->hwnd = OsWindowFromId(SDL_GetWindowID(r->sdl));
    OsInputSetWindowProc(r->hwnd, WindowProc, (void *)(uintptr_t)m_record);
    s_lastWindow = r->hwnd;
    if (!s_wakeEvent) {
        Uint32 type = SDL_RegisterEvents(1);
        s_wakeEvent = type == (Uint32)-1 ? 0 : type;
    }
    ScriptLoad();
}

COsWindow::~COsWindow() {
    WindowRecord *r = s_records[m_record];
    // An object must not be destroyed from its own OnPaint, which is still using the buffer.
    ASSERT(!r->painting);
    for (unsigned i = r->fonts.Count(); i-- > 0;)
        FT_Done_Face(r->fonts[i].face);
    // Before the record is cleared, since that would forget the SDL window and the timer.
    DestroyWindow(r);
    *r = WindowRecord();
    s_freeRecords.Add(m_record);
    // Every slot is free, so the tables go too and the next window starts again at index 0.
    if (s_freeRecords.Count() == s_records.Count()) {
        for (WindowRecord *rec : s_records)
            delete rec;
        s_records.Free();
        s_freeRecords.Free();
    }
}

// A negative height counts by its size, so -12 and 12 both give 12 pixels. A font that fails to
// load is still added and simply draws nothing.
unsigned COsWindow::CreateFont(int height, BOOL bold, BOOL underline) {
    WindowRecord *r = s_records[m_record];
    unsigned pixels = (unsigned)(height < 0 ? -height : height);
    return r->fonts.Add({LoadFace(pixels, bold), pixels, underline});
}

// Draws each text into an 8-bit coverage map, one below the other, without needing a window. With
// pixels = 16, text 2 has rows 32 to 47; texts that would start below the map are left out.
BOOL OsTextCoverage(unsigned pixels, unsigned count, const char *const texts[], u8 *coverage,
                    unsigned width, unsigned height) {
    memset(coverage, 0, (size_t)width * height);
    FT_Face face = LoadFace(pixels, FALSE);
    if (!face)
        return FALSE;
    const int ascender = (int)(face->size->metrics.ascender >> 6);
    for (unsigned i = 0; i < count && (u64)i * pixels < height; ++i) {
        // Each text keeps to its own band, so a descender never reaches the next row.
        const int top = (int)(i * pixels);
        const int bottom = top + (int)pixels < (int)height ? top + (int)pixels : (int)height;
        const char *text = texts[i];
        RenderGlyphs(face, text, text + strlen(text), 0, top + ascender, 0, top, (int)width,
                     bottom, [&](int px, int py, unsigned a) {
                         u8 &dst = coverage[(size_t)py * width + (size_t)px];
                         dst = (u8)(a > dst ? a : dst);
                     });
    }
    FT_Done_Face(face);
    return TRUE;
}

unsigned COsWindow::GetFontHeight(unsigned font) const {
    const WindowRecord *r = s_records[m_record];
    return font < r->fonts.Count() ? r->fonts[font].height : 0;
}

// Heights up to 11 are class 1, 12 to 17 class 2 and larger ones class 3; class 0 is for English
// and for code page class 0.
unsigned COsWindow::GetFontSizeClass(unsigned font) const {
    if (!OsGetCodePageClass() || !OsGetUserLanguage())
        return 0;
    unsigned h = GetFontHeight(font);
    return h <= 11 ? 1 : h <= 17 ? 2 : 3;
}

unsigned COsWindow::MeasureText(unsigned font, const char *text) const {
    const WindowRecord *r = s_records[m_record];
    if (!r->painting || font >= r->fonts.Count() || !r->fonts[font].face)
        return 0;
    return Measure(r->fonts[font].face, text, text + strlen(text));
}

// Draws one line per call and reports through outNext where the rest begins, so a caller can loop
// over wrapped text. The line ends at a newline or at the wrap point. Drawing works only during a
// paint; outside one the call returns with outNext untouched.
void COsWindow::DrawText(unsigned font, const unsigned char colour[3], const OsRect *rect,
                         unsigned flags, const char *text, const char **outNext) {
    WindowRecord *r = s_records[m_record];
    if (!r->painting || font >= r->fonts.Count() || !r->fonts[font].face)
        return;
    FT_Face face = r->fonts[font].face;
    const char *end = strchr(text, '\n');
    if (!end)
        end = text + strlen(text);
    int rectWidth = rect->right - rect->left;
    if ((flags & OS_TEXT_WRAP) && (int)Measure(face, text, end) > rectWidth) {
        const char *cut = text;
        int used = 0;
        for (const char *p = text; p < end;) {
            u32 cp;
            const char *next = NextChar(p, end, &cp);
            used += (int)Advance(face, cp);
            if (used > rectWidth)
                break;
            cut = p = next;
        }
        u32 first;
        if (cut == text)
            cut = NextChar(text, end, &first);  // at least one character per line
        // Moves the cut back to a blank: if only "red ap" of "red apple" fits, the line becomes
        // "red". A word without a blank before it is cut where the room ends.
        if (!BreaksAnywhere()) {
            for (const char *p = cut; p > text + 1; --p)
                if (IsBlank(p[-1])) {
                    cut = p - 1;
                    break;
                }
        }
        end = cut;
    }
    int width = (int)Measure(face, text, end);
    // Right wins over centre when both flags are set. Centring 40 pixels between 10 and 110 gives
    // (10 + 110 - 40) / 2 = 40.
    int x = (flags & OS_TEXT_RIGHT)    ? rect->right - width
            : (flags & OS_TEXT_CENTER) ? (rect->left + rect->right - width) / 2
                                       : rect->left;
    int lineHeight = (int)r->fonts[font].height;
    int ascender = (int)(face->size->metrics.ascender >> 6);
    int descender = (int)(-face->size->metrics.descender >> 6);
    // Bottom wins over vertical centring; a centred line taller than the rectangle starts at its
    // top instead of above it.
    int top;
    if (flags & OS_TEXT_BOTTOM)
        top = rect->bottom - (ascender + descender);
    else if (flags & OS_TEXT_VCENTER)
        top = lineHeight > rect->bottom - rect->top
                  ? rect->top
                  : rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else
        top = rect->top;
    // Clipped to the rectangle (a wrapped line only at its top and bottom, so a text never runs
    // below its box), and always to the buffer.
    int clipL = 0, clipT = 0, clipR = (int)r->width, clipB = (int)r->height;
    clipT = rect->top > 0 ? rect->top : 0;
    clipB = rect->bottom < clipB ? rect->bottom : clipB;
    if (!(flags & OS_TEXT_WRAP)) {
        clipL = rect->left > 0 ? rect->left : 0;
        clipR = rect->right < clipR ? rect->right : clipR;
    }
    u8 *pixels = r->backBuffer.Ptr();
    int baseline = top + ascender;
    const unsigned stride = r->width;
    int penX = RenderGlyphs(face, text, end, x, baseline, clipL, clipT, clipR, clipB,
                            [&](int px, int py, unsigned a) {
                                u8 *dst = pixels + ((size_t)py * stride + (size_t)px) * 3;
                                // Blends by coverage, with 127 added to round: colour 0 over 240
                                // at coverage 128 gives (240 * 127 + 127) / 255 = 120. The
                                // colour's bytes are in the buffer's order, blue first.
                                for (int c = 0; c < 3; ++c)
                                    dst[c] = (u8)((colour[c] * a + dst[c] * (255 - a) + 127) / 255);
                            });
    if (r->fonts[font].underline) {
        int py = baseline + 1;
        if (py >= clipT && py < clipB)
            for (int px = x; px < penX; ++px)
                if (px >= clipL && px < clipR)
                    memcpy(pixels + ((size_t)py * r->width + (size_t)px) * 3, colour, 3);
    }
    // Blanks at the break are swallowed and at most one newline, so an empty line between two
    // newlines is kept. At the end of the text this points to its terminator.
    if (outNext) {
        const char *next = end;
        while (IsBlank(*next))
            ++next;
        if (*next == '\n')
            ++next;
        *outNext = next;
    }
}

void COsWindow::Redraw() {
    Paint(s_records[m_record]);
}

// Starts a repeating timer in place of any running one. 0 ms becomes 1, and nothing starts without
// a window or when SDL has no event number left.
void COsWindow::StartTimer(unsigned ms) {
    WindowRecord *r = s_records[m_record];
    if (!r->sdl)
        return;
    if (!s_timerEvent) {
        s_timerEvent = SDL_RegisterEvents(1);
        if (s_timerEvent == (Uint32)-1) {
            s_timerEvent = 0;
            return;
        }
    }
    if (!SDL_WasInit(SDL_INIT_TIMER))
        SDL_InitSubSystem(SDL_INIT_TIMER);
    StopTimer();
    r->timer = SDL_AddTimer(ms ? ms : 1, TimerTick, (void *)(uintptr_t)OsWindowGetId(r->hwnd));
    r->timerDueMs = r->timer ? NowMs() + (ms ? ms : 1) : 0;
}

// A tick already in SDL's queue is not withdrawn and still reaches the pump.
void COsWindow::StopTimer() {
    WindowRecord *r = s_records[m_record];
    if (r->timer)
        SDL_RemoveTimer(r->timer);
    r->timer = 0;
    r->timerDueMs = 0;
}

BOOL COsWindow::Close() {
    WindowRecord *r = s_records[m_record];
    if (!r->sdl)
        return FALSE;
    DestroyWindow(r);
    return TRUE;
}

BOOL COsWindow::SetSize(unsigned width, unsigned height) {
    WindowRecord *r = s_records[m_record];
    if (!r->sdl || r->painting)
        return FALSE;
    width = RoundUp4(width);
    height = RoundUp4(height);
    int x = 0, y = 0;
    SDL_GetWindowPosition(r->sdl, &x, &y);
    SDL_SetWindowSize(r->sdl, (int)width, (int)height);
    // Keeps the centre in place: growing from 400 to 500 wide moves the left edge 50 to the left.
    SDL_SetWindowPosition(r->sdl, x - ((int)width - (int)r->width) / 2, y - ((int)height - (int)r->height) / 2);
    r->width = width;
    r->height = height;
    r->backBuffer.Free();  // the next paint makes it at the new size
    return TRUE;
}

HWND COsWindow::GetWindow() const {
    return s_records[m_record]->hwnd;
}

unsigned COsWindow::GetWidth() const {
    return s_records[m_record]->width;
}

unsigned COsWindow::GetHeight() const {
    return s_records[m_record]->height;
}

// ---- the pump and window operations -----------------------------------------------------------------

void OsWindowSetQuitQuery(BOOL (*query)()) {
    s_quitQuery.store(query, std::memory_order_release);
}

// Handles at most one event and returns, TRUE meaning call again. With the queue empty, the owners
// get OnIdle, then the test script moves on, and only then does it wait. FALSE comes when no
// window is open or the quit query says so, which lets a caller's loop end.
BOOL OsWindowPumpMessages(BOOL wait) {
    if (!AnyWindow() || Quitting())
        return FALSE;
    OsInputInstanceServe();
    SDL_Event event;
    if (!SDL_PollEvent(&event)) {
        // Count() is read anew each round because OnIdle may open or destroy windows and so change
        // the table.
        for (unsigned i = 0; i < s_records.Count(); ++i) {
            WindowRecord *r = s_records[i];
            if (r->used && r->owner && r->sdl)
                r->owner->OnIdle();
        }
        unsigned scriptWaitMs;
        // AnyWindow is asked again, since OnIdle or the script may have closed the last window and
        // the wait would have nothing to wait for.
        if (ScriptStep(&scriptWaitMs) || !wait || !AnyWindow())
            return TRUE;
        // Waits in slices, so that a second start's request is answered meanwhile.
        while (!SDL_WaitEventTimeout(&event, scriptWaitMs && scriptWaitMs < 100 ? (int)scriptWaitMs : 100)) {
            OsInputInstanceServe();
            if (Quitting())
                return FALSE;
            if (scriptWaitMs)
                return TRUE;  // the script's wait is looked at again
        }
    }
    if (event.type == s_timerEvent && s_timerEvent) {
        for (WindowRecord *r : s_records)
            if (r->used && r->hwnd && OsWindowGetId(r->hwnd) == event.user.windowID)
                r->lastTickMs = NowMs();
    }
    if (event.type == s_wakeEvent && s_wakeEvent)
        return TRUE;
    if (event.type != SDL_QUIT)
        OsInputFeedEvent(&event);
    OsInputFreeSdlEvent(&event);
    return TRUE;
}

// Ends a waiting pump early instead of after its slice of up to 100 ms. Nothing happens before a
// window has registered the event.
void OsWindowWake() {
    if (!s_wakeEvent || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event e = {};
    e.type = s_wakeEvent;
    SDL_PushEvent(&e);
}

HWND OsWindowGetLast() {
    return s_lastWindow;
}

// Null before video starts, for a null handle and for a window already destroyed, so the
// operations below do nothing when given an old handle.
static SDL_Window *SdlOf(HWND window) {
    return SDL_WasInit(SDL_INIT_VIDEO) && window ? SDL_GetWindowFromID(OsWindowGetId(window))
                                                 : nullptr;
}

void OsWindowCenter(HWND window) {
    SDL_Window *w = SdlOf(window);
    SDL_Rect screen;
    if (!w || SDL_GetDisplayBounds(0, &screen) != 0)
        return;
    int width, height;
    SDL_GetWindowSize(w, &width, &height);
    // A window larger than the screen starts at 0, so its top left corner stays visible: 600 on
    // 800 gives 100, 1,000 on 800 gives 0.
    auto place = [](int screenSize, int size) {
        int pos = (screenSize - size) / 2;
        if (pos < 0)
            return 0;
        return pos + size > screenSize ? screenSize - size : pos;
    };
    SDL_SetWindowPosition(w, screen.x + place(screen.w, width), screen.y + place(screen.h, height));
}

BOOL OsWindowMinimize(HWND window) {
    SDL_Window *w = SdlOf(window);
    if (!w)
        return FALSE;
    if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED))
        SDL_MinimizeWindow(w);
    return TRUE;
}

void OsWindowRestore(HWND window) {
    if (SDL_Window *w = SdlOf(window))
        SDL_RestoreWindow(w);
}

// Returns whether the window was shown before the call, not whether it is now; a missing window
// also gives FALSE.
BOOL OsWindowShow(HWND window, BOOL show) {
    SDL_Window *w = SdlOf(window);
    if (!w)
        return FALSE;
    const BOOL shown = (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
    if (show && !shown)
        SDL_ShowWindow(w);
    else if (!show && shown)
        SDL_HideWindow(w);
    return shown;
}

// The buffer holds a terminated string even on failure, unless bytes is 0; long titles are cut to
// fit.
BOOL OsGetWindowText(HWND window, char *text, unsigned bytes) {
    if (bytes)
        text[0] = 0;
    SDL_Window *w = SdlOf(window);
    if (!w || !bytes)
        return FALSE;
    snprintf(text, bytes, "%s", SDL_GetWindowTitle(w));
    return TRUE;
}

BOOL OsSetWindowText(HWND window, const char *text) {
    SDL_Window *w = SdlOf(window);
    if (!w)
        return FALSE;
    SDL_SetWindowTitle(w, text);
    return TRUE;
}

// Hides the focused window if it is shown and always on top, after taking that flag away. Threads
// other than the windows' own return at once, because SDL expects window calls on the thread that
// made them.
void OsWindowDropTopMost() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !pthread_equal(pthread_self(), s_ownerThread))
        return;
    SDL_Window *w = SDL_GetKeyboardFocus();
    if (!w)
        return;
    Uint32 flags = SDL_GetWindowFlags(w);
    if ((flags & SDL_WINDOW_SHOWN) && (flags & SDL_WINDOW_ALWAYS_ON_TOP)) {
        SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
        SDL_HideWindow(w);
    }
}

static BOOL RaiseLastModal() {
    SDL_Window *w = SdlOf(s_lastWindow);
    if (!w)
        return FALSE;
    SDL_RestoreWindow(w);
    SDL_RaiseWindow(w);
    return TRUE;
}

// Without a display SDL answers at once with an error, and the text has gone to stderr and the
// log already.
static void ShowMessageBox(const char *title, const char *text) {
    OsInputSdlHints();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

// Hands this layer's functions to the others as callbacks, so that they need not call it by name.
void OsWindowRegister() {
    ExeSetDropTopMostProc(OsWindowDropTopMost);
    OsSetMessageBoxProc(ShowMessageBox);
    OsInputSetInstanceRaiseProc(RaiseLastModal);
}
