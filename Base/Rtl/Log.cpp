/*
 * Formats each message on the caller's stack and passes the text to a small table of handlers, two
 * of which are defined here: one copies it into a shared list, the other writes it to the open
 * files. Both register themselves when their first reader or file appears and leave with the last,
 * so messages are queued only while a reader exists. One lock guards the lists, counts and files.
 * It is taken again by a thread that already holds it, when a handler is added or removed, so it
 * must be re-entrant.
 */
#include "Base/Rtl/Log.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/CritSect.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

// Indexed by severity, so the order must follow the LOG_TYPE_ values; the assertion below checks
// only the count.
static const char *const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
static_assert(arrsize(s_types) == LOG_NUM_LOGTYPES);

// The lock, lists and array here are constant-initialised, so logging works during static
// construction.
static CCritSect s_logLock;

// Bytes of a node that ends in a text of `chars` units.
template <class Node>
static size_t NodeBytes(unsigned chars) {
    // Tail padding can make sizeof(Node) larger than the offset of text plus a very short text.
    // The larger size is used because a whole Node is constructed in the block.
    size_t bytes = offsetof(Node, text) + chars * sizeof(char16_t);
    return bytes < sizeof(Node) ? sizeof(Node) : bytes;
}

// ---- handlers ----------------------------------------------------------------------------------
// Read without the lock by every LogMsg; changed under it when the first or last reader or file
// comes or goes, so that adding and removing one handler never interleave.

static std::atomic<LogHandler> s_handlers[4];

static void AddHandler(LogHandler handler) {
    CCritSectLock lock(s_logLock);
    for (std::atomic<LogHandler> &entry : s_handlers) {
        // A failed exchange overwrites its first argument with the slot's current value, so the
        // expected null is set afresh for each slot.
        LogHandler empty = nullptr;
        if (entry.compare_exchange_strong(empty, handler))
            return;
    }
}

void LogAddHandler(LogHandler handler) {
    AddHandler(handler);
}

// Clears one matching slot, so a handler added twice needs two removals. A LogMsg on another
// thread may have loaded the pointer already and can still call the handler after this returns.
void LogRemoveHandler(LogHandler handler) {
    CCritSectLock lock(s_logLock);
    for (std::atomic<LogHandler> &entry : s_handlers) {
        LogHandler expected = handler;
        if (entry.compare_exchange_strong(expected, nullptr))
            return;
    }
}

// Runs without the lock, leaving each handler to take it for as short a time as it needs. Handlers
// must cope with a call that arrives just after their removal.
static void Dispatch(int severity, const char16_t *text) {
    for (std::atomic<LogHandler> &entry : s_handlers) {
        if (LogHandler handler = entry.load(std::memory_order_acquire))
            handler((unsigned)severity, text);
    }
}

// ---- the message queue -------------------------------------------------------------------------
// Messages and readers share one list. A reader sits just before the next message it will return
// (or the one it returned last, which keeps that one alive while the caller uses it). Messages
// before the first reader are needed by nobody.

struct LogReader {
    TLink<LogReader> link;
    unsigned severity;  // LOG_NUM_LOGTYPES marks a reader
    unsigned bytes;     // size of a message node
    int returnedNext;   // the next message was handed out by the last read
    char16_t text[1];
};
typedef LogReader LogNode;

static constinit TListDecl<LogNode, LINK_OFFSET(LogNode, link)> s_messages;
static unsigned s_readerCount;
// Sum of the bytes fields of the messages in the list; readers are not counted. Changed only under
// the lock.
static size_t s_retainedBytes;

static LogNode *NewNode(size_t bytes) {
    // The fields are left for the caller to fill. Severity must be set before the node is linked,
    // since it tells readers from messages.
    return new (ALLOC(bytes)) LogNode;
}

static void FreeNode(LogNode *node) {
    node->~LogNode();  // unlinks it
    FREE(node);
}

static BOOL IsReader(const LogNode *node) {
    return node->severity == LOG_NUM_LOGTYPES;
}

// Only for messages already linked and counted; a node that was never queued goes to FreeNode
// directly.
static void FreeMessage(LogNode *node) {
    s_retainedBytes -= node->bytes;
    FreeNode(node);
}

static void LogQueueTrim() {
    // With no reader in the list this empties it.
    while (LogNode *node = s_messages.Head()) {
        if (IsReader(node))
            break;
        FreeMessage(node);
    }
}

// Keeps the newest LOG_QUEUE_MAX_BYTES: drops the oldest message that no reader is holding.
static void LogQueueBound() {
    // Walks from the oldest node. A reader whose returnedNext is set protects the first message
    // after it, even with other readers in between. For example, in R A B with A handed out to R,
    // A is passed over and B is the first to go. A reader that has fallen behind therefore loses
    // its oldest unread messages.
    LogNode *next = s_messages.Head();
    BOOL held = FALSE;
    while (s_retainedBytes > LOG_QUEUE_MAX_BYTES && next) {
        LogNode *node = next;
        // Fetched first, because freeing the node unlinks it.
        next = s_messages.Next(node);
        if (IsReader(node)) {
            held = held || node->returnedNext;
        } else if (held) {
            held = FALSE;
        } else {
            FreeMessage(node);
        }
    }
}

static void LogQueueHandler(unsigned severity, const char16_t *text) {
    // The count includes the terminator: "abc" gives 4 units, 8 bytes of text. The node is
    // allocated and filled before the lock is taken, which keeps the locked section short.
    unsigned chars = StrLen(text) + 1;
    unsigned bytes = (unsigned)NodeBytes<LogNode>(chars);
    LogNode *node = NewNode(bytes);
    node->severity = severity;
    node->bytes = bytes;
    node->returnedNext = 0;
    memcpy(node->text, text, chars * sizeof(char16_t));

    CCritSectLock lock(s_logLock);
    // Without a reader, nothing would trim the message until another one came. Its bytes have not
    // been counted yet, hence FreeNode.
    if (!s_readerCount) {
        // The last reader left after this message was dispatched.
        FreeNode(node);
        return;
    }
    s_messages.InsertTail(node);
    s_retainedBytes += bytes;
    LogQueueBound();
}

LogQueue LogQueueCreate(unsigned flags) {
    LogReader *reader = NewNode(sizeof(LogReader));
    reader->severity = LOG_NUM_LOGTYPES;
    reader->bytes = 0;
    reader->returnedNext = 0;
    reader->text[0] = 0;
    CCritSectLock lock(s_logLock);
    if (flags & LOG_QUEUE_FROM_HEAD)
        s_messages.InsertHead(reader);
    else
        s_messages.InsertTail(reader);
    // Only the first reader registers the handler. No messages are kept while there are no
    // readers, so LOG_QUEUE_FROM_HEAD finds older ones only if another reader was already there.
    if (!s_readerCount++)
        AddHandler(LogQueueHandler);
    return reader;
}

const char16_t *LogQueueRead(LogQueue logQ, unsigned *severity) {
    ASSERT(logQ);
    CCritSectLock lock(s_logLock);
    // Traced on R A B: the first read returns A and R stays before it. The second skips A, moves R
    // before B, and the trim frees A. The third finds nothing, moves R to the tail and frees B.
    // returnedNext is then 0, so the next message to arrive is not skipped.
    BOOL skip = logQ->returnedNext;
    LogNode *answer = nullptr;
    for (LogNode *node = s_messages.Next(logQ); node; node = s_messages.Next(node)) {
        if (IsReader(node))
            continue;
        if (skip) {
            skip = FALSE;
            continue;
        }
        answer = node;
        break;
    }
    if (answer)
        s_messages.InsertBefore(logQ, answer);
    else
        s_messages.InsertTail(logQ);
    // Must follow the move: until then this reader still holds back the message it returned last
    // time.
    LogQueueTrim();
    if (!answer) {
        *severity = LOG_NUM_LOGTYPES;
        logQ->returnedNext = 0;
        return nullptr;
    }
    *severity = answer->severity;
    logQ->returnedNext = 1;
    return answer->text;
}

void LogQueueDestroy(LogQueue logQ) {
    ASSERT(logQ);
    {
        CCritSectLock lock(s_logLock);
        // Unlinked here, under the lock, so that the destructor run by FreeNode after the lock is
        // released has no neighbours to touch. The trim then frees what only this reader was
        // holding back.
        s_messages.Unlink(logQ);
        LogQueueTrim();
        if (!--s_readerCount)
            LogRemoveHandler(LogQueueHandler);
    }
    FreeNode(logQ);
}

BOOL LogQueueWalkNoWait(LogWalkProc proc, void *param) {
    // Never waits, since the interrupted thread may itself be the one holding the lock. proc runs
    // with the lock held, and the text may be freed once the walk is over.
    if (!s_logLock.TryEnter())
        return FALSE;
    for (LogNode *node = s_messages.Head(); node; node = s_messages.Next(node))
        if (!IsReader(node))
            proc(node->severity, node->text, param);
    s_logLock.Leave();
    return TRUE;
}

size_t LogQueueGetRetainedBytes() {
    CCritSectLock lock(s_logLock);
    return s_retainedBytes;
}

// ---- log files ---------------------------------------------------------------------------------

static constinit TArray<FILE *> s_files;

static void LogFileHandler(unsigned severity, const char16_t *text) {
    ASSERT(severity < arrsize(s_types));
    // A UTF-16 unit needs at most 3 bytes in UTF-8; a surrogate pair takes 4 bytes for its 2
    // units.
    char utf8[LOG_MAX_CHARS * 3];
    OsStrToAnsi(utf8, text, (int)sizeof(utf8));
    CCritSectLock lock(s_logLock);
    for (unsigned i = 0; i < s_files.Count(); ++i) {
        // Flushed per line: a crash ends the process without flushing streams.
        fprintf(s_files[i], "%s: %s\n", s_types[severity], utf8);
        fflush(s_files[i]);
    }
}

unsigned LogFileOpen(const char16_t *path) {
    char native[OS_MAX_PATH * 3];
    if (!path || !OsStrToUtf8Strict(native, path, sizeof(native)))
        return 0;
    // An existing file is emptied, a new one is accessible to its owner only, and the descriptor
    // is not passed on to programs started with exec.
    int fd = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    FILE *file = fdopen(fd, "w");
    // When fdopen fails the descriptor still belongs to this function.
    if (!file) {
        close(fd);
        return 0;
    }
    CCritSectLock lock(s_logLock);
    s_files.Add(file);
    if (s_files.Count() == 1)
        AddHandler(LogFileHandler);
    return s_files.Count();
}

void LogFileClose(unsigned handle) {
    FILE *file;
    {
        CCritSectLock lock(s_logLock);
        if (!handle || handle > s_files.Count())
            return;
        file = s_files[handle - 1];
        s_files.DeleteUnordered(handle - 1);
        if (!s_files.Count()) {
            s_files.Free();
            LogRemoveHandler(LogFileHandler);
        }
    }
    // Closed outside the lock. LogFileHandler writes only to files in the array and under the
    // lock, so once the entry is gone it no longer uses this stream.
    fclose(file);
}

// ---- messages ----------------------------------------------------------------------------------

static void CheckSeverity(int severity) {
    // The severity later indexes s_types, and LOG_NUM_LOGTYPES itself would make a queued message
    // look like a reader.
    ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

void LogMsgV(int severity, const char16_t *format, va_list *argListPtr) {
    ASSERT(format);
    ASSERT(argListPtr);
    CheckSeverity(severity);
    char16_t text[LOG_MAX_CHARS];
    StrPrintfV(text, arrsize(text), format, *argListPtr);
    Dispatch(severity, text);
}

// 8-bit messages are formatted, then converted.
static void Widen(char16_t *text, const char *format, va_list *argListPtr) {
    // The length limit applies to bytes before conversion, so text with multi-byte characters is
    // cut after fewer characters than a 16-bit message.
    char narrow[LOG_MAX_CHARS];
    StrPrintfV(narrow, arrsize(narrow), format, *argListPtr);
    OsStrToUnicode(text, narrow, LOG_MAX_CHARS);
}

void LogMsgV(int severity, const char *format, va_list *argListPtr) {
    ASSERT(format);
    ASSERT(argListPtr);
    CheckSeverity(severity);
    char16_t text[LOG_MAX_CHARS];
    Widen(text, format, argListPtr);
    Dispatch(severity, text);
}

void LogMsg(int severity, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, &args);
    va_end(args);
}

void LogMsg(int severity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, &args);
    va_end(args);
}

// ---- throttling --------------------------------------------------------------------------------

struct LogThrottle {
    TLink<LogThrottle> link;
    // Only the pointer is kept, and it is compared but never read through.
    const char *file;
    int line;
    u32 time;
    char16_t text[1];
};

static constinit TListDecl<LogThrottle, LINK_OFFSET(LogThrottle, link)> s_throttle;

static void FreeThrottle(LogThrottle *entry) {
    entry->~LogThrottle();  // unlinks it
    FREE(entry);
}
constexpr u32 LOG_THROTTLE_MS = 10000;

// At exit, before the lists themselves go: the kept messages and throttle entries are freed;
// readers belong to their creators.
namespace {
// Declared below both lists because statics of one file are destroyed in reverse order. Readers
// stay linked, so the message loop steps over them instead of repeatedly taking the head.
struct LogTeardown {
    ~LogTeardown() {
        CCritSectLock lock(s_logLock);
        for (LogNode *node = s_messages.Head(), *next; node; node = next) {
            next = s_messages.Next(node);
            if (!IsReader(node))
                FreeMessage(node);
        }
        while (LogThrottle *entry = s_throttle.Head())
            FreeThrottle(entry);
    }
};
LogTeardown s_teardown;
}  // namespace

// TRUE when the message was logged from the same place within the last 10 seconds.
static BOOL LogThrottleCheck(const char *file, int line, const char16_t *text) {
    CCritSectLock lock(s_logLock);
    u32 now = TimeGetMs();
    while (LogThrottle *oldest = s_throttle.Head()) {
        // Entries are appended in time order, so the first fresh one ends the search. The unsigned
        // difference survives a wrap of the clock: from 0xFFFFFF00 to 0x100 is 512 ms.
        if (now - oldest->time < LOG_THROTTLE_MS)
            break;
        FreeThrottle(oldest);
    }
    // A match leaves the entry's time alone, so a steady repeat is still logged about every 10
    // seconds: logged at 0, dropped at 9999, logged again at 10000.
    for (LogThrottle *entry = s_throttle.Head(); entry; entry = s_throttle.Next(entry)) {
        if (entry->file == file && entry->line == line && !StrCmp(entry->text, text))
            return TRUE;
    }
    unsigned chars = StrLen(text) + 1;
    LogThrottle *entry =
        new (ALLOC(NodeBytes<LogThrottle>(chars))) LogThrottle;
    entry->file = file;
    entry->line = line;
    entry->time = now;
    memcpy(entry->text, text, chars * sizeof(char16_t));
    s_throttle.InsertTail(entry);
    return FALSE;
}

void LogMsgThrottled(int severity, const char *file, int line, const char16_t *format, ...) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    // Formatted even if it will be dropped, because the finished text is part of the comparison.
    StrPrintfV(text, arrsize(text), format, args);
    va_end(args);
    if (!LogThrottleCheck(file, line, text))
        Dispatch(severity, text);
}

void LogMsgThrottled(int severity, const char *file, int line, const char *format, ...) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    Widen(text, format, &args);
    va_end(args);
    // The check releases the lock before returning, so the handlers are not called under it.
    if (!LogThrottleCheck(file, line, text))
        Dispatch(severity, text);
}
