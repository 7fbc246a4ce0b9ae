// The raw queue of the game window and the translation of raw messages into OsMsg records.
#include <stdlib.h>
#include <string.h>

#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Input/OsInputInt.h"

// ---- key tables ------------------------------------------------------------------------------------

namespace {

struct KeyRow {
    u32 vKey;  // VK_EXTENDED set for keys that carry the extended flag
    u32 key;
};

constexpr u32 X = VK_EXTENDED;

// One key can have several rows, and the extended flag tells twins apart. 46 with the flag is key
// 19, while plain 46 shares key 92 with 110. No virtual key occurs twice, so the lookup by virtual
// key has at most one answer.
const KeyRow kKeyRows[] = {
    {18, 0}, {17, 1}, {16, 2}, {222, 3}, {220, 4}, {20, 5}, {188, 6}, {189, 7}, {187, 8},
    {27, 9}, {219, 10}, {144 | X, 11}, {190, 12}, {221, 13}, {186, 14}, {191, 15},
    {192, 17}, {8, 18}, {46 | X, 19}, {13, 20}, {32, 21}, {9, 22},
    {35 | X, 23}, {36 | X, 24}, {45 | X, 25}, {34 | X, 26}, {33 | X, 27}, {40 | X, 28},
    {37 | X, 29}, {39 | X, 30}, {38 | X, 31},
    {112, 32}, {113, 33}, {114, 34}, {115, 35}, {116, 36}, {117, 37}, {118, 38}, {119, 39},
    {120, 40}, {121, 41}, {122, 42}, {123, 43},
    {48, 48}, {49, 49}, {50, 50}, {51, 51}, {52, 52}, {53, 53}, {54, 54}, {55, 55}, {56, 56},
    {57, 57},
    {65, 65}, {66, 66}, {67, 67}, {68, 68}, {69, 69}, {70, 70}, {71, 71}, {72, 72}, {73, 73},
    {74, 74}, {75, 75}, {76, 76}, {77, 77}, {78, 78}, {79, 79}, {80, 80}, {81, 81}, {82, 82},
    {83, 83}, {84, 84}, {85, 85}, {86, 86}, {87, 87}, {88, 88}, {89, 89}, {90, 90},
    {107, 91}, {110, 92}, {46, 92}, {111, 93}, {191 | X, 93}, {106, 94},
    {96, 95}, {97, 96}, {98, 97}, {99, 98}, {100, 99}, {101, 100}, {102, 101}, {103, 102},
    {104, 103}, {105, 104},
    {45, 95}, {35, 96}, {40, 97}, {34, 98}, {37, 99}, {12, 100}, {39, 101}, {36, 102},
    {38, 103}, {33, 104},
    {13 | X, 105}, {109, 106}, {21, 112}, {25, 113}, {18 | X, 114}, {17 | X, 115},
};
static_assert(arrsize(kKeyRows) == 111);

// Holds the rows twice, sorted once per lookup direction, because FindRow halves the range and
// needs its search field in ascending order.
struct KeyTables {
    KeyRow byVKey[arrsize(kKeyRows)];
    KeyRow byKey[arrsize(kKeyRows)];
    KeyTables() {
        memcpy(byVKey, kKeyRows, sizeof(kKeyRows));
        memcpy(byKey, kKeyRows, sizeof(kKeyRows));
        qsort(byVKey, arrsize(byVKey), sizeof(KeyRow), [](const void *a, const void *b) {
            u32 x = ((const KeyRow *)a)->vKey, y = ((const KeyRow *)b)->vKey;
            // Compares instead of subtracting: the fields are unsigned, so a difference could wrap
            // and give the wrong sign.
            return x < y ? -1 : x > y;
        });
        // Stable on equal key codes: the first row of a key is its main virtual key.
        for (unsigned i = 1; i < arrsize(byKey); ++i)
            for (unsigned j = i; j > 0 && byKey[j - 1].key > byKey[j].key; --j) {
                // Swaps neighbours only when the left key code is strictly greater, so equal codes
                // keep their table order. Key 95 has rows 96 and then 45, and OsInputKeyToVKey(95)
                // therefore returns 96.
                KeyRow t = byKey[j];
                byKey[j] = byKey[j - 1];
                byKey[j - 1] = t;
            }
    }
};

// The tables are built on the first call, so a caller that runs during static initialization still
// finds them sorted.
const KeyTables &Tables() {
    static const KeyTables s_tables;
    return s_tables;
}

// Scan code (set 1, without the extended prefix) to the virtual key of the US English layout.
const u8 kScanToVKey[0x59] = {
    0,   27,  49,  50,  51,  52,  53,  54,  55,  56,  57,  48,  189, 187, 8,   9,    // 0x00
    81,  87,  69,  82,  84,  89,  85,  73,  79,  80,  219, 221, 13,  17,  65,  83,   // 0x10
    68,  70,  71,  72,  74,  75,  76,  186, 222, 192, 16,  220, 90,  88,  67,  86,   // 0x20
    66,  78,  77,  188, 190, 191, 16,  106, 18,  32,  20,  112, 113, 114, 115, 116,  // 0x30
    117, 118, 119, 120, 121, 144, 145, 36,  38,  33,  109, 37,  12,  39,  107, 35,   // 0x40
    40,  34,  45,  46,  0,   0,   226, 122, 123,                                     // 0x50
};

}  // namespace

// Returns 0 for a scan code without a virtual key, both for the holes inside the table (0x54,
// 0x55) and for codes past its end. The two Korean keys lie outside the table and are matched one
// by one.
u32 OsInputScanToVKey(u32 scan) {
    if (scan < arrsize(kScanToVKey))
        return kScanToVKey[scan];
    if (scan == OS_SCAN_HANGUL)
        return 21;
    if (scan == OS_SCAN_HANJA)
        return 25;
    return 0;
}

// The first row whose field equals value, by halving a table sorted on that field.
static const KeyRow *FindRow(const KeyRow (&rows)[arrsize(kKeyRows)], u32 KeyRow::*field, u32 value) {
    // Rows before lo are less than value, and rows from hi on are not. When the range is empty, lo
    // is the first candidate, or one past the end if all rows are smaller, which the return checks
    // before it reads the row.
    unsigned lo = 0, hi = arrsize(rows);
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (rows[mid].*field < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < arrsize(rows) && rows[lo].*field == value ? &rows[lo] : nullptr;
}

// The result may carry VK_EXTENDED, which callers must mask off before they compare it with a
// plain virtual key. A key code without a row gives 0.
u32 OsInputKeyToVKey(u32 key) {
    const KeyRow *row = FindRow(Tables().byKey, &KeyRow::key, key);
    return row ? row->vKey : 0;
}

static u32 LookupVKey(u32 vKey) {
    const KeyRow *row = FindRow(Tables().byVKey, &KeyRow::vKey, vKey);
    return row ? row->key : KEY_UNKNOWN;
}

// Works from the scan code in bits 16 to 23 of lParam and the extended bit 24, not from wParam, so
// the result follows the key's position. Scan 0x47 gives 36: plain it is key 102 on the keypad,
// and with bit 24 set it is key 24.
u32 OsInputTranslateKey(u32 wParam, u32 lParam) {
    // Print Screen must be caught by its virtual key: its extended scan code 0x37 would become 106
    // with the extended flag, which has no row.
    if (wParam == VK_SNAPSHOT)
        return KEY_PRINT_SCREEN;
    u32 vKey = OsInputScanToVKey((lParam >> 16) & 0xFF);
    ASSERT(!(vKey & VK_EXTENDED));
    if (lParam & (1u << 24))
        vKey |= VK_EXTENDED;
    return LookupVKey(vKey);
}

// ---- the raw queue -----------------------------------------------------------------------------------

namespace {

constexpr unsigned NO_MARK = ~0u;

// Messages from read onward are still unread. The marks are indexes into msgs, so code that
// removes messages from the front must lower them by the same amount. frameMark holds the message
// counts at the last two frame ends, and toggle names the slot written last.
struct RawQueue {
    TArray<OsRawMsg> msgs;
    unsigned read = 0;
    unsigned closeMark = NO_MARK;
    unsigned frameMark[2] = {0, 0};
    unsigned toggle = 0;

    // Leaves toggle alone: with both frame marks at 0, either slot can come next.
    void Reset() {
        msgs.SetCount(0);
        read = 0;
        closeMark = NO_MARK;
        frameMark[0] = frameMark[1] = 0;
    }
};

RawQueue &Queue() {
    static RawQueue s_queue;
    return s_queue;
}

// Mouse state of the translation.
u32 s_heldMask;
// Set when a mouse move is translated and cleared when a leave is. The adapter asks for it before
// it sends WM_MOUSELEAVE, so a leave without an earlier move is not reported.
BOOL s_leaveRequested;

}  // namespace

BOOL OsInputQueueMessage(const OsRawMsg *msg) {
    RawQueue &q = Queue();
    // The count before Add is the index the message is about to get. A later WM_CLOSE replaces the
    // mark of an earlier one.
    if (msg->message == WM_CLOSE)
        q.closeMark = q.msgs.Count();
    q.msgs.Add(*msg);
    return TRUE;
}

// Goes straight into the queue without calling a window procedure, and the result is always 0.
u32 OsInputPostMessage(HWND window, u32 message, u32 wParam, u32 lParam) {
    // The input-method layer's filter would run here first.
    OsRawMsg msg = {window, message, wParam, lParam};
    OsInputQueueMessage(&msg);
    return 0;
}

// Skips messages that translate to nothing and returns at the first one that yields a record.
// FALSE means the queue is empty; osMsg may have been zeroed by then.
BOOL OsInputGetMessage(OsMsg *osMsg) {
    ASSERT(osMsg);
    RawQueue &q = Queue();
    while (q.read < q.msgs.Count()) {
        // Taken as a copy because Reset may empty the array before the translation runs.
        OsRawMsg msg = q.msgs[q.read++];
        if (q.read == q.msgs.Count())
            q.Reset();
        if (OsInputTranslate(&msg, osMsg))
            return TRUE;
    }
    return FALSE;
}

// Removes what has been read, and also unread messages that were already queued two frame ends
// ago, so an unread queue cannot grow without limit. With 5 messages waiting at the first call and
// 7 at the second, the third call cuts the first 5 and keeps 2.
void OsInputEndFrame(HWND) {
    RawQueue &q = Queue();
    q.toggle ^= 1;
    // After the flip this slot holds the count from two calls ago. The larger of that and read is
    // the number of messages to remove.
    unsigned cut = q.read > q.frameMark[q.toggle] ? q.read : q.frameMark[q.toggle];
    q.frameMark[q.toggle] = q.msgs.Count();
    if (!cut)
        return;
    HWND closed = nullptr;
    BOOL closeDropped = FALSE;
    if (q.closeMark != NO_MARK) {
        if (q.closeMark < cut) {
            // The window is fetched now because Move overwrites the front of the array.
            closed = q.msgs[q.closeMark].window;
            closeDropped = TRUE;
            q.closeMark = NO_MARK;
        } else {
            // The close stays queued but moves forward: with a cut of 5, index 6 becomes 1.
            q.closeMark -= cut;
        }
    }
    ASSERT(cut <= q.msgs.Count());
    q.msgs.Move(0, cut, q.msgs.Count() - cut);
    q.msgs.SetCountFewer(q.msgs.Count() - cut);
    // The cut is at least read, so reading resumes at index 0.
    q.read = q.read > cut ? q.read - cut : 0;
    for (unsigned &mark : q.frameMark)
        mark = mark > cut ? mark - cut : 0;
    // Comes last, when the count and marks agree again, because it calls a window procedure. A
    // close that falls inside the cut thus still reaches its window.
    if (closeDropped)
        OsInputDestroyWindow(closed);
}

unsigned OsInputQueueCountForTest() {
    return Queue().msgs.Count();
}

void OsInputQueueReset() {
    Queue().Reset();
    Queue().toggle = 0;
    s_heldMask = 0;
    s_leaveRequested = FALSE;
}

// ---- translation -------------------------------------------------------------------------------------

static i32 Lo16(u32 v) {
    // The cast through i16 restores the sign: 0xFFFB becomes -5, a position left of the window's
    // origin, instead of 65531.
    return (i16)(v & 0xFFFF);
}
static i32 Hi16(u32 v) {
    return (i16)(v >> 16);
}

static BOOL TranslateKey(const OsRawMsg *msg, OsMsg *out) {
    // A key the input method has taken arrives with this virtual key and gives no key record.
    if (msg->wParam == VK_PROCESSKEY)
        return FALSE;
    u32 key = OsInputTranslateKey(msg->wParam, msg->lParam);
    // Alt+Enter and Alt+F4 keep their desktop meaning.
    if (msg->message == WM_SYSKEYDOWN && (key == KEY_ENTER || key == KEY_F4))
        return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        out->type = OS_MSG_KEY_DOWN;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        out->type = OS_MSG_KEY_UP;
        break;
    default:
        FATAL("No valid case for switch variable 'input.message'");
    }
    // A key without a row is still reported, as KEY_UNKNOWN.
    out->param = key;
    out->flags = (msg->lParam >> 16) & OS_KEY_REPEAT;
    return TRUE;
}

static int ButtonOf(const OsRawMsg *msg) {
    switch (msg->message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: return 0;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: return 1;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: return 2;
    // The high word of wParam tells the two extra buttons apart: 2 gives button 4, and other
    // values give button 3.
    default: return (msg->wParam >> 16) == 2 ? 4 : 3;
    }
}

BOOL OsInputTranslate(const OsRawMsg *msg, OsMsg *out) {
    // Cases below set only the fields they use, so the rest must start at zero. The record is
    // cleared even when the result is FALSE.
    memset(out, 0, sizeof(*out));
    u32 w = msg->wParam, l = msg->lParam;
    if (msg->message >= WM_APP + 4 && msg->message <= WM_APP + 10) {
        const OsInputImeProcs *ime = OsInputGetImeProcs();
        return ime ? ime->translate(msg, out) : FALSE;
    }
    switch (msg->message) {
    case WM_CHAR:
    case WM_APP + 3: {
        u32 code = w & 0xFFFF;
        // Control characters are dropped here, so Enter, Tab and Backspace reach the game only as
        // key messages.
        if (code < 32 || code == 127)
            return FALSE;
        out->type = msg->message == WM_CHAR ? OS_MSG_CHAR : OS_MSG_IME_CHAR;
        out->param = code;
        out->flags = (l >> 16) & OS_KEY_REPEAT;
        return TRUE;
    }
    case WM_DEVICECHANGE:
        if (w != DBT_DEVICEARRIVAL && w != DBT_DEVICEREMOVECOMPLETE)
            return FALSE;
        out->type = OS_MSG_DEVICE_CHANGE;
        out->param = w == DBT_DEVICEARRIVAL;
        return TRUE;
    case WM_APP:
        out->type = OS_MSG_GR_NOTICE;
        return TRUE;
    case WM_APP + 1:
        out->type = OS_MSG_GR_RESET;
        return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return TranslateKey(msg, out);
    case WM_KILLFOCUS:
        out->type = OS_MSG_FOCUS_LOST;
        return TRUE;
    case WM_SETFOCUS:
        out->type = OS_MSG_FOCUS_GAINED;
        return TRUE;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: {
        int button = ButtonOf(msg);
        // Capture is taken for the first button held and kept until the last is released. Left
        // then right makes the mask 1 and then 5, releasing left leaves 4, and only releasing
        // right gives the mouse back.
        if (!s_heldMask)
            OsInputSetCapture(msg->window, TRUE);
        s_heldMask |= 1u << button;
        out->type = OS_MSG_BUTTON_DOWN;
        out->x = Lo16(l);
        out->y = Hi16(l);
        out->param = (u32)button;
        out->flags = msg->message == WM_LBUTTONDBLCLK || msg->message == WM_MBUTTONDBLCLK ||
                     msg->message == WM_RBUTTONDBLCLK || msg->message == WM_XBUTTONDBLCLK;
        return TRUE;
    }
    case WM_LBUTTONUP: case WM_MBUTTONUP: case WM_RBUTTONUP: case WM_XBUTTONUP: {
        int button = ButtonOf(msg);
        u32 was = s_heldMask;
        s_heldMask &= ~(1u << button);
        // A release with no button on record, as after a lost capture, must not release the
        // capture again.
        if (was && !s_heldMask)
            OsInputSetCapture(msg->window, FALSE);
        out->type = OS_MSG_BUTTON_UP;
        out->x = Lo16(l);
        out->y = Hi16(l);
        out->param = (u32)button;
        return TRUE;
    }
    case WM_MOUSELEAVE:
        s_leaveRequested = FALSE;
        out->type = OS_MSG_MOUSE_LEFT;
        return TRUE;
    case WM_MOUSEMOVE:
        s_leaveRequested = TRUE;
        out->type = OS_MSG_MOUSE_MOVE;
        out->x = Lo16(l);
        out->y = Hi16(l);
        // In mouse look the position is the window's centre plus the motion, and this takes the
        // centre off again. Otherwise it changes nothing.
        OsInputRelativeMove(&out->x, &out->y);
        return TRUE;
    case WM_CAPTURECHANGED:
        // Reported only while buttons are held. Clearing the mask keeps the releases that follow
        // from touching the capture.
        if (!s_heldMask)
            return FALSE;
        s_heldMask = 0;
        out->type = OS_MSG_CAPTURE_LOST;
        return TRUE;
    case WM_MOUSEWHEEL:
        // The adapter gives the pointer's window position: no screen conversion left to fail.
        out->type = OS_MSG_WHEEL;
        out->x = Lo16(l);
        out->y = Hi16(l);
        // The wheel delta is signed: 0xFF88 becomes -120. It is stored in an unsigned field, so a
        // reader must cast it back to i32.
        out->param = (u32)Hi16(w);
        return TRUE;
    case WM_MOVE:
        out->type = OS_MSG_MOVED;
        out->x = Lo16(l);
        out->y = Hi16(l);
        return TRUE;
    case WM_ACTIVATEAPP:
        out->type = OS_MSG_APP_ACTIVATE;
        out->param = w;
        return TRUE;
    case WM_ACTIVATE:
        out->type = OS_MSG_WINDOW_ACTIVATE;
        // Only the low word says whether the window is active; the high word carries its minimized
        // state.
        out->param = (w & 0xFFFF) != 0;
        return TRUE;
    case WM_SIZE:
        out->type = OS_MSG_RESIZED;
        out->x = Lo16(l);
        out->y = Hi16(l);
        return TRUE;
    case WM_TIMER:
        out->type = OS_MSG_TIMER;
        return TRUE;
    // A close becomes no record. The window is destroyed here, and FALSE lets OsInputGetMessage go
    // on to the next message.
    case WM_CLOSE:
        OsInputDestroyWindow(msg->window);
        return FALSE;
    // Messages such as WM_PAINT and WM_SYSCOMMAND end here: they are of use only to a window
    // procedure that sees them before the queue.
    default:
        return FALSE;
    }
}

BOOL OsInputLeaveRequested() {
    return s_leaveRequested;
}

u32 OsInputHeldButtons() {
    return s_heldMask;
}
