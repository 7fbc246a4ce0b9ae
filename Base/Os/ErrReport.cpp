// The crash report's sections, the game context, the dialog texts, and the hand-over to the crash
// log and the report helper. Everything that runs while reporting is safe in a signal handler:
// what is not (names, addresses, the clock's zone, the helper's path) is prepared beforehand.
#include <arpa/inet.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <link.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/ErrFormat.h"
#include "Base/Os/ErrInt.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsSetting.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

// Gathers what a crash report needs while the process is healthy, then builds the report as text
// in one fixed buffer and delivers it. Preparation fills the static fields below, and the section
// writers read them later, so a section written before preparation shows defaults. A reporting
// thread calls ErrReportStart, adds its own lines, then calls ErrReportFinish, which runs the
// section writers in order, appends the text to the crash log and pipes it to a helper process.
// Game context arrives earlier from running code through an atomic cursor and is copied in at the
// end. When the buffer is full, further text is cut and the report stays terminated.
extern char **environ;

// ---- prepared state ------------------------------------------------------------------------------

static std::atomic<bool> s_prepared{false};
static char s_programPath[OS_MAX_PATH * 3];
static const char *s_programName = "Vy";
// The program's mapped range, end exclusive. Both stay 0 until FindProgram has run, and then no
// trace address counts as the program's.
static uintptr_t s_baseAddr, s_endAddr;
static char s_hostName[128] = "*unknown*";
static char s_ipAddr[256];
// Seconds east of UTC as they stood at preparation, for example 7200 at UTC+2. ErrWriteSystem adds
// them to the clock instead of calling localtime_r, which may lock and read zone files.
static long s_zoneOffsetSec;
static char s_helperPath[OS_MAX_PATH * 3];
static BOOL s_helperWanted;
static BOOL s_helperPrepared;
static LogQueue s_logReader;

// The system record.
static unsigned s_processors;
static char s_vendor[13];
static unsigned s_signature;
static unsigned s_osMajor, s_osMinor;

int ErrGetTid() {
    return (int)syscall(SYS_gettid);
}

// The kernel does the copy, so an unmapped source gives an error or a short count instead of a
// second fault. A short count is also FALSE, and dst may then be partly filled.
BOOL ErrReadMemory(void *dst, uintptr_t src, size_t bytes) {
    iovec local{dst, bytes};
    iovec remote{(void *)src, bytes};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)bytes;
}

static int FindProgram(dl_phdr_info *info, size_t, void *) {
    // The first object is the program itself.
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        // dlpi_addr is the load bias and p_vaddr the segment's linked address; their sum is where
        // the segment really lies. The loop keeps the lowest start and the highest end over the
        // loadable segments.
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (start < low)
            low = start;
        if (start + ph.p_memsz > high)
            high = start + ph.p_memsz;
    }
    if (high) {
        s_baseAddr = low;
        s_endAddr = high;
    }
    // A nonzero result ends dl_iterate_phdr, so the shared libraries that follow never overwrite
    // the program's range.
    return 1;
}

static void PrepareAddresses() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    size_t used = 0;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        if (!inet_ntop(AF_INET, &((sockaddr_in *)a->ifa_addr)->sin_addr, text, sizeof(text)))
            continue;
        // Only addresses after the first get a leading blank. ErrFormat returns the full length
        // even when it had to cut, which is how the next test notices an address that did not fit.
        size_t n = ErrFormat(s_ipAddr + used, sizeof(s_ipAddr) - used, used ? " %s" : "%s", text);
        if (used + n >= sizeof(s_ipAddr)) {
            // Puts the terminator back where the cut address began, so the list ends with a whole
            // address.
            s_ipAddr[used] = 0;
            break;
        }
        used += n;
    }
    freeifaddrs(list);
}

static BOOL DisplayPresent() {
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

static BOOL SettingSet(const char16_t *name) {
    char16_t value[1024];
    OsSettingGet(name, nullptr, arrsize(value), value);
    return value[0] != 0;
}

// Mail that goes out without a display to ask on.
static BOOL MailToSendHeadless() {
    char16_t headless[8];
    OsSettingGet(ERR_SETTING_MAIL_HEADLESS, u"0", arrsize(headless), headless);
    // The setting must be the single character 1: "10" or "1 " does not count. A server and a
    // recipient must both be set as well.
    return headless[0] == u'1' && !headless[1] && SettingSet(ERR_SETTING_MAIL_SERVER) &&
           SettingSet(ERR_SETTING_MAIL_TO);
}

static void PrepareReport() {
    // readlink writes no terminator, so one byte is held back for it. On failure n is -1 and the
    // path becomes empty, which leaves the default program name and gives ErrPrepare no program of
    // its own to run as helper.
    ssize_t n = readlink("/proc/self/exe", s_programPath, sizeof(s_programPath) - 1);
    s_programPath[n > 0 ? n : 0] = 0;
    if (const char *slash = strrchr(s_programPath, '/'))
        s_programName = slash + 1;
    dl_iterate_phdr(FindProgram, nullptr);

    if (gethostname(s_hostName, sizeof(s_hostName)) != 0 || !s_hostName[0])
        strcpy(s_hostName, "*unknown*");
    // gethostname may leave a name that was cut without a terminator.
    s_hostName[sizeof(s_hostName) - 1] = 0;
    PrepareAddresses();

    time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local))
        s_zoneOffsetSec = local.tm_gmtoff;

    // The unwinder loads its support on first use: never for the first time while reporting.
    void *frames[4];
    backtrace(frames, 4);

    OsSystemInfo info;
    OsGetSystemInfo(&info);
    s_processors = info.processors;
    memcpy(s_vendor, info.vendor, sizeof(info.vendor));
    s_signature = info.signature;
    s_osMajor = info.osMajor;
    s_osMinor = info.osMinor;
    ErrRefreshCrashLogPath();
    // Stored last, so a thread that sees the flag set also sees the fields filled in above.
    s_prepared.store(true);
}

// The two halves have separate flags: a first call with FALSE gathers the report data, and a later
// call with TRUE still sets up the log reader and the helper.
void ErrPrepare(BOOL installing) {
    if (!s_prepared.load())
        PrepareReport();
    if (installing && !s_helperPrepared) {
        // Messages are kept only while a reader exists; this one lives as long as the process.
        s_logReader = LogQueueCreate(0);
        // The variable names another helper program. An empty or overlong value falls back to this
        // program's own path, which fits because both buffers have the same size.
        const char *helper = getenv("VY_CRASH_HELPER");
        if (helper && *helper && strlen(helper) < sizeof(s_helperPath))
            strcpy(s_helperPath, helper);
        else
            strcpy(s_helperPath, s_programPath);
        // Decided once, here, because reading the environment and the settings has no place in a
        // signal handler. A display that appears later does not change it.
        s_helperWanted = s_helperPath[0] && (DisplayPresent() || MailToSendHeadless());
        s_helperPrepared = TRUE;
    }
}

// ---- the report text -----------------------------------------------------------------------------

static void Append(ErrReport *report, const char *text, size_t bytes) {
    // used never exceeds ERR_REPORT_MAX_BYTES, so this cannot wrap, and the buffer's one extra
    // byte takes the terminator.
    size_t room = ERR_REPORT_MAX_BYTES - report->used;
    if (bytes > room)
        bytes = room;
    memcpy(report->text + report->used, text, bytes);
    report->used += bytes;
    report->text[report->used] = 0;
}

void ErrPrintf(ErrReport *report, const char *format, ...) {
    char *start = report->text + report->used;
    va_list args;
    va_start(args, format);
    // The size passed counts the terminator. The result is the uncut length, so it is clamped to
    // the room below before it moves used; otherwise used would run past the buffer.
    size_t n = ErrFormatV(start, ERR_REPORT_MAX_BYTES - report->used + 1, format, args);
    va_end(args);
    size_t room = ERR_REPORT_MAX_BYTES - report->used;
    if (n > room)
        n = room;
    // A multi-line text stays on one line.
    for (size_t i = 0; i < n; ++i)
        if (start[i] == '\n' && (i ? start[i - 1] : report->used ? start[-1] : 0) != '\r')
            start[i] = ' ';
    report->used += n;
}

void ErrWriteTitle(ErrReport *report, const char *title) {
    ErrPrintf(report, "*--> %s <--*\r\n", title);
}

// Days since 1970-01-01 to a civil date.
static void CivilFromDays(i64 days, int *year, int *month, int *day) {
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of its year. For day 0
    // of 1970 the steps give 719468, era 4, day 135080 of the era, year 369 of the era and day 306
    // of that year. Month index 10 counted from March is January, day 1, and the year is 369 +
    // 1600 + 1 = 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment makes the division round down for
    // negative days, so doe stays within 0 to 146096.
    i64 era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned doe = (unsigned)(days - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March on have 153 days together (31, 30, 31, 30, 31), which lets one
    // division find the month without a table. Index 0 is March; 10 and 11 are January and
    // February, which belong to the next calendar year.
    unsigned mp = (5 * doy + 2) / 153;
    *day = (int)(doy - (153 * mp + 2) / 5 + 1);
    *month = (int)(mp < 10 ? mp + 3 : mp - 9);
    *year = (int)(yoe + era * 400) + (*month <= 2);
}

void ErrWriteSystem(ErrReport *report) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    i64 local = (i64)ts.tv_sec + s_zoneOffsetSec;
    // Rounds down before 1970 too, so secs stays within 0 to 86399: local -1 gives day -1 and
    // second 86399, that is 23:59:59.
    i64 days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int secs = (int)(local - days * 86400);
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    ErrPrintf(report,
              "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\n"
              "Flags: %#x\r\n\r\n",
              s_programName, (void *)s_baseAddr, PropGetProgramId(), BuildGetId(), month, day, year,
              secs / 3600, secs / 60 % 60, secs % 60, 0u);
    ErrWriteTitle(report, "System");
    // The precision of 12 bounds how much of the vendor text is read. The signature is shown as
    // its three lowest hex digits, each in decimal: 0x6A5 prints 6:10:5.
    ErrPrintf(report, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
              s_hostName, s_ipAddr, s_processors, 12, s_vendor, (int)((s_signature >> 8) & 0xF),
              (int)((s_signature >> 4) & 0xF), (int)(s_signature & 0xF), (int)s_osMajor, (int)s_osMinor,
              "64");
}

// The 16 bytes as characters, while the text has room for all of them.
static void WriteChars(ErrReport *report, const u8 *bytes) {
    // All or nothing: a column cut in the middle would look like a shorter row.
    if (ERR_REPORT_MAX_BYTES - report->used < 16)
        return;
    char chars[17];
    for (int i = 0; i < 16; ++i)
        chars[i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? (char)bytes[i] : '.';
    // chars has no terminator, so it is added by length. Zero bytes have become dots by now, which
    // matters because the helper's input is split at zero bytes.
    Append(report, chars, 16);
}

// Copies instead of casting because the row need not be aligned. The bytes 78 56 34 12 read as
// 12345678 on this little-endian processor.
static u32 Word(const u8 *bytes, int index) {
    u32 w;
    memcpy(&w, bytes + index * 4, 4);
    return w;
}

static void WriteMemoryRows(ErrReport *report, const char *name, u64 value) {
    // Rounds down to a multiple of 4, then shows six rows from 32 bytes before to 63 after. A
    // register holding 0x1007 gives base 0x1004, and its first row is at 0xFE4.
    uintptr_t base = (uintptr_t)(value & ~(u64)3);
    for (int offset = -32; offset <= 48; offset += 16) {
        u8 row[16];
        uintptr_t at = base + (uintptr_t)(intptr_t)offset;
        // Each row is probed by itself, so a register near the edge of a mapping still shows its
        // readable side. A register that holds no address adds no rows.
        if (!ErrReadMemory(row, at, sizeof(row)))
            continue;
        ErrPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x \r\n", name, offset, (void *)at, Word(row, 0),
                  Word(row, 1), Word(row, 2), Word(row, 3));
    }
}

static void WriteTrace(ErrReport *report, const ErrThreadState *state) {
    ErrWriteTitle(report, "Trace");
    for (int i = 0; i < state->frameCount; ++i) {
        uintptr_t pc = (uintptr_t)state->frames[i];
        // Inside the program the offset from its base is added, which stays the same wherever the
        // program is loaded: base 0x400000 and pc 0x401234 print +0x1234. Other addresses, such as
        // those in shared libraries, stand alone.
        if (pc >= s_baseAddr && pc < s_endAddr)
            ErrPrintf(report, "Pc:%p %s+%#lx\r\n", (void *)pc, s_programName, (unsigned long)(pc - s_baseAddr));
        else
            ErrPrintf(report, "Pc:%p\r\n", (void *)pc);
    }
    ErrPrintf(report, "\r\n");
}

void ErrWriteThread(ErrReport *report, const ErrThreadState *state, BOOL memoryRows) {
    const greg_t *r = state->regs;
    // One register slot packs four 16-bit selectors: cs lowest, then gs, fs and ss. They are
    // printed in another order, hence the uneven shifts below.
    u64 seg = (u64)r[REG_CSGSFS];
    // The name runs straight into the word Thread, so a name that is not empty has to bring its
    // own separator.
    ErrPrintf(report, "*--> %SThread %#lx <--*\r\n", state->name, (unsigned long)state->handle);
    ErrPrintf(report,
              "rax=%016lx rbx=%016lx rcx=%016lx rdx=%016lx\r\n"
              "rsi=%016lx rdi=%016lx rbp=%016lx rsp=%016lx\r\n"
              "r8=%016lx r9=%016lx r10=%016lx r11=%016lx\r\n"
              "r12=%016lx r13=%016lx r14=%016lx r15=%016lx\r\n"
              "rip=%016lx efl=%08lx\r\n"
              "cs=%04lx ss=%04lx fs=%04lx gs=%04lx\r\n\r\n",
              (long)r[REG_RAX], (long)r[REG_RBX], (long)r[REG_RCX], (long)r[REG_RDX], (long)r[REG_RSI],
              (long)r[REG_RDI], (long)r[REG_RBP], (long)r[REG_RSP], (long)r[REG_R8], (long)r[REG_R9],
              (long)r[REG_R10], (long)r[REG_R11], (long)r[REG_R12], (long)r[REG_R13], (long)r[REG_R14],
              (long)r[REG_R15], (long)r[REG_RIP], (long)r[REG_EFL], (long)(seg & 0xFFFF),
              (long)((seg >> 48) & 0xFFFF), (long)((seg >> 32) & 0xFFFF), (long)((seg >> 16) & 0xFFFF));
    // The signal handler passes FALSE for a stack overflow, which leaves these rows out.
    if (memoryRows) {
        static const struct {
            const char *name;
            int reg;
        } kRows[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},
                     {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}};
        for (const auto &row : kRows)
            WriteMemoryRows(report, row.name, (u64)r[row.reg]);
    }

    ErrPrintf(report, "\r\n");
    ErrWriteTitle(report, "Code");
    uintptr_t ip = (uintptr_t)r[REG_RIP];
    for (int i = 0; i < 6; ++i) {
        // Six rows cover ip - 32 to ip + 63, so the third row begins at the instruction itself.
        uintptr_t at = ip - 32 + (uintptr_t)i * 16;
        u8 b[16];
        // Skips the row and goes on: after a jump to a bad address, or near a page's edge, later
        // rows may still be readable.
        if (!ErrReadMemory(b, at, sizeof(b)))
            continue;
        ErrPrintf(report, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ", (void *)at,
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15]);
        WriteChars(report, b);
        ErrPrintf(report, "\r\n");
    }
    ErrPrintf(report, "\r\n");

    WriteTrace(report, state);

    ErrWriteTitle(report, "Stack");
    uintptr_t sp = (uintptr_t)r[REG_RSP];
    for (int i = 0; i < 64; ++i) {
        uintptr_t at = sp + (uintptr_t)i * 16;
        u8 b[16];
        // The walk goes up from the stack pointer for at most 64 * 16 = 1024 bytes. The first
        // unreadable row is taken as the top of the stack, so it ends the section instead of being
        // skipped.
        if (!ErrReadMemory(b, at, sizeof(b)))
            break;
        ErrPrintf(report, "%p  %08x %08x %08x %08x ", (void *)at, Word(b, 0), Word(b, 1), Word(b, 2), Word(b, 3));
        WriteChars(report, b);
        ErrPrintf(report, "\r\n");
    }
    ErrPrintf(report, "\r\n");
}

void ErrCaptureTrace(ErrThreadState *state, uintptr_t pc) {
    // The 16 extra slots make up for the reporter's and the handler's own frames, which are
    // dropped, so that up to 100 useful frames remain.
    void *frames[arrsize(state->frames) + 16];
    int n = backtrace(frames, (int)arrsize(frames));
    // Start at the interrupted frame; without it, just below this function.
    int first = n > 0 ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        // The unwinder reports an interrupted frame by its exact instruction pointer, so equality
        // finds it. The frames before it belong to the signal handler and the reporter.
        if ((uintptr_t)frames[i] == pc) {
            first = i;
            break;
        }
    }
    state->frameCount = 0;
    for (int i = first; i < n && state->frameCount < (int)arrsize(state->frames); ++i)
        state->frames[state->frameCount++] = frames[i];
}

// ---- error logs ----------------------------------------------------------------------------------

namespace {
// State for one walk over the log. recent is a ring of the last four texts printed, with next at
// the slot to replace. It holds pointers, not copies, so the texts have to stay in place during
// the walk.
struct LogWalk {
    ErrReport *report;
    const char16_t *recent[4];
    unsigned next;
};
}  // namespace

static BOOL SameText(const char16_t *a, const char16_t *b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    // The loop stops at the first difference or at the end of a, so this is TRUE only if both
    // strings end here: "ab" and "abc" stop at 0 against c and differ.
    return *a == *b;
}

static void WriteLogLine(unsigned severity, const char16_t *text, void *param) {
    LogWalk *walk = (LogWalk *)param;
    // Drops a message whose text is among the last four printed, whatever its severity. For A B A
    // the second A is dropped; for A B C D E A it prints again, because E took its slot.
    for (const char16_t *seen : walk->recent)
        if (seen && SameText(seen, text))
            return;
    walk->recent[walk->next] = text;
    walk->next = (walk->next + 1) % 4;
    ErrPrintf(walk->report, "(%u) %S\r\n", severity, text);
}

void ErrWriteErrorLogs(ErrReport *report) {
    ErrWriteTitle(report, "Error Logs");
    // The reader exists only in a process that installed the crash handlers. Elsewhere the section
    // is a title and a blank line.
    LogWalk walk{report, {}, 0};
    // A log whose lock is held elsewhere is left out rather than waited for.
    if (s_logReader)
        LogQueueWalkNoWait(WriteLogLine, &walk);
    ErrPrintf(report, "\r\n");
}

// ---- game context --------------------------------------------------------------------------------

static const char kContextCut[] = "*--> Context cut <--*\r\n";
static char s_context[ERR_CONTEXT_MAX_BYTES];
// Bytes reserved so far, not bytes stored: it goes on growing after the buffer is full, so readers
// must clamp it.
static std::atomic<size_t> s_contextUsed{0};

// Callable from several threads without a lock: the text is measured first, then one atomic add
// gives each caller a range that no other caller writes. Records are never removed. Newlines in
// the text are kept, unlike in ErrPrintf.
void ErrAddContext(const char *title, const char *text) {
    static const char kFormat[] = "*--> %s <--*\r\n%s\r\n";
    size_t bytes = ErrFormat(nullptr, 0, kFormat, title, text) + 1;
    // Holds back room for the cut mark, so the mark fits even when it starts exactly at the limit.
    const size_t limit = sizeof(s_context) - sizeof(kContextCut);
    // The add happens even when the record does not fit. That pushes the cursor past the limit for
    // good, so every later call, however short its text, stores nothing and the mark stays last.
    size_t at = s_contextUsed.fetch_add(bytes);
    if (at + bytes <= limit) {
        // The terminator stays in the reservation; the report skips it.
        ErrFormat(s_context + at, bytes, kFormat, title, text);
    } else if (at <= limit) {
        // The one writer that crosses the limit marks the cut.
        memcpy(s_context + at, kContextCut, sizeof(kContextCut));
    }
}

void ErrWriteContext(ErrReport *report) {
    size_t end = s_contextUsed.load();
    if (end > sizeof(s_context))
        end = sizeof(s_context);
    for (size_t i = 0; i < end && report->used < ERR_REPORT_MAX_BYTES; ++i)
        if (s_context[i])
            report->text[report->used++] = s_context[i];
    report->text[report->used] = 0;
}

// ---- dialog texts --------------------------------------------------------------------------------

static char s_strings[ERR_STRINGS][1024] = {
    "&Send report to Marrowin",
    "Don't send",
    // Parentheses mark the joined literals as one entry (clang asks whether a comma is missing).
    ("A serious error has occurred that prevents the program from continuing to run; however, your help can "
     "help prevent this error from occurring in the future by reporting the error to Marrowin. Please press the "
     "send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not be used for "
     "any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Marrowin. Your help is appreciated!",
    "An error prevented your email from being sent to Marrowin!",
    "Cancel send:%u",
    "Sho&w details >>",
};
static char s_replyAddress[128];

// A bad index or a NULL text leaves the current string in place. A longer text is cut to 1023
// bytes.
void ErrSetString(unsigned index, const char *text) {
    if (index >= ERR_STRINGS || !text)
        return;
    size_t n = strlen(text);
    if (n >= sizeof(s_strings[index]))
        n = sizeof(s_strings[index]) - 1;
    memcpy(s_strings[index], text, n);
    s_strings[index][n] = 0;
}

// Never NULL: a bad index gives an empty string. The pointer leads into the shared table, so a
// later ErrSetString changes what it shows.
const char *ErrGetString(unsigned index) {
    return index < ERR_STRINGS ? s_strings[index] : "";
}

void ErrSetEmailAddress(const char16_t *address) {
    if (address)
        OsStrToAnsi(s_replyAddress, address, (int)sizeof(s_replyAddress));
}

// ---- crash log and helper ------------------------------------------------------------------------

static void WriteAll(int fd, const char *text, size_t bytes) {
    while (bytes) {
        ssize_t n = write(fd, text, bytes);
        // An interrupted write is repeated and a short one continues with the rest. Any other
        // failure drops the remaining text silently, since a reporter has nobody to tell.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        bytes -= (size_t)n;
    }
}

void ErrAppendCrashLog(const ErrReport *report) {
    char path[OS_MAX_PATH * 3 + 32];
    if (!ErrGetCachedCrashLogPath(path, sizeof(path)))
        return;
    // Create the folders on the way, 0700 like every folder of ours.
    for (char *p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        mkdir(path, 0700);
        *p = '/';
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteAll(fd, report->text, report->used);
    close(fd);
}

void ErrRunHelper(const ErrReport *report, const char *title, const char *file, int line) {
    if (!s_helperWanted)
        return;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the helper, apart from the copy that dup2 makes as
    // its standard input. If the helper inherited the write end, it would never see the end of its
    // input.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // A spawned process inherits the signal mask, and inside a handler the crash signal is
    // blocked. The helper starts with nothing blocked and with the default SIGPIPE action.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char lineText[16];
    ErrFormat(lineText, sizeof(lineText), "%d", line);
    char *argv[] = {s_helperPath, (char *)"--crash-report", (char *)title, (char *)(file ? file : ""), lineText,
                    nullptr};
    pid_t pid = -1;
    int err = posix_spawn(&pid, s_helperPath, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // With the parent's read end closed, writing to a helper that has exited fails with EPIPE
    // instead of blocking on a full pipe.
    close(fds[0]);
    if (err == 0) {
        // A helper that stops reading must not end this process before it is done.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, nullptr);
        // The helper's input is a row of zero-terminated strings in a fixed order: the report, the
        // program's path, the ERR_STRINGS dialog texts and the reply address. Each length includes
        // its terminator, so an empty field still holds its place.
        WriteAll(fds[1], report->text, report->used + 1);
        WriteAll(fds[1], s_programPath, strlen(s_programPath) + 1);
        for (const char *text : s_strings)
            WriteAll(fds[1], text, strlen(text) + 1);
        WriteAll(fds[1], s_replyAddress, strnlen(s_replyAddress, sizeof(s_replyAddress) - 1) + 1);
    }
    // Must come before the wait: a helper that reads to the end of its input would otherwise never
    // finish, and both processes would hang.
    close(fds[1]);
    if (err == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// ---- the crash report ----------------------------------------------------------------------------

static char s_reportText[ERR_REPORT_MAX_BYTES + 1];
static ErrReport s_report;
// Where the caller's own lines begin, just after the "Crash" title, so that the title is left out
// on stderr.
static size_t s_headStart;
// Static, so the registers and frames take no room on the small alternate stack. ErrBeginReport
// lets one thread report, so nobody else uses it.
static ErrThreadState s_state;

// Call it after ErrBeginReport has returned TRUE: it resets the one shared report.
ErrReport *ErrReportStart() {
    s_report = {s_reportText, 0};
    s_reportText[0] = 0;
    ErrWriteTitle(&s_report, "Crash");
    s_headStart = s_report.used;
    return &s_report;
}

// Prints everything from the head's start to the current end, so it belongs before
// ErrReportFinish; afterwards it would print the whole report.
void ErrReportHeadToStderr(const ErrReport *report) {
    for (size_t i = s_headStart; i < report->used; ++i)
        if (report->text[i] != '\r' && write(STDERR_FILENO, report->text + i, 1) < 0)
            break;
}

void ErrReportFinish(ErrReport *report, const greg_t *regs, uintptr_t tracePc, BOOL memoryRows,
                     const char *title, const char *file, int line) {
    ErrWriteSystem(report);
    s_state.name = u"";
    s_state.handle = (u64)ErrGetTid();
    memcpy(s_state.regs, regs, sizeof(s_state.regs));
    // Needs the program counter at the failure to find the interrupted frame among the reporter's
    // own.
    ErrCaptureTrace(&s_state, tracePc);
    ErrWriteThread(report, &s_state, memoryRows);
    ErrWriteErrorLogs(report);
    ErrWriteContext(report);

    // The log is written before the helper runs, so the report is already in the file if the
    // helper fails or waits long for the user.
    ErrAppendCrashLog(report);
    ExeDropTopMost();
    ErrRunHelper(report, title, file, line);
}
