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
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

static const char *const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
static_assert(arrsize(s_types) == LOG_NUM_LOGTYPES);

// All lists here are rings through a static terminator, initialised at load so that logging works
// during static construction and at exit.
struct LogLink {
    LogLink *prev;
    LogLink *next;
};

static void LinkBefore(LogLink *link, LogLink *before) {
    link->prev = before->prev;
    link->next = before;
    before->prev->next = link;
    before->prev = link;
}

static void Unlink(LogLink *link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->prev = link->next = link;
}

static CCritSect s_logLock;

// ---- handlers ----------------------------------------------------------------------------------
// Read without the lock by every LogMsg; changed under it when the first or last reader or file
// comes or goes, so that adding and removing one handler never interleave.

static std::atomic<LogHandler> s_handlers[4];

static void AddHandler(LogHandler handler) {
    CCritSectLock lock(s_logLock);
    for (std::atomic<LogHandler> &entry : s_handlers) {
        LogHandler empty = nullptr;
        if (entry.compare_exchange_strong(empty, handler))
            return;
    }
}

void LogRemoveHandler(LogHandler handler) {
    CCritSectLock lock(s_logLock);
    for (std::atomic<LogHandler> &entry : s_handlers) {
        LogHandler expected = handler;
        if (entry.compare_exchange_strong(expected, nullptr))
            return;
    }
}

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
    LogLink link;
    unsigned severity;  // LOG_NUM_LOGTYPES marks a reader
    unsigned bytes;     // size of a message node
    int returnedNext;   // the next message was handed out by the last read
    char16_t text[1];
};
typedef LogReader LogNode;

static constinit LogLink s_messages = {&s_messages, &s_messages};
static unsigned s_readerCount;
static size_t s_retainedBytes;

static LogNode *NodeOf(LogLink *link) {
    return link == &s_messages ? nullptr : (LogNode *)((char *)link - offsetof(LogNode, link));
}

static BOOL IsReader(const LogNode *node) {
    return node->severity == LOG_NUM_LOGTYPES;
}

static void FreeMessage(LogNode *node) {
    Unlink(&node->link);
    s_retainedBytes -= node->bytes;
    FREE(node);
}

static void LogQueueTrim() {
    while (LogNode *node = NodeOf(s_messages.next)) {
        if (IsReader(node))
            break;
        FreeMessage(node);
    }
}

// Keeps the newest LOG_QUEUE_MAX_BYTES: drops the oldest message that no reader is holding.
static void LogQueueBound() {
    LogLink *link = s_messages.next;
    BOOL held = FALSE;
    while (s_retainedBytes > LOG_QUEUE_MAX_BYTES && link != &s_messages) {
        LogNode *node = NodeOf(link);
        link = link->next;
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
    unsigned chars = StrLen(text) + 1;
    unsigned bytes = (unsigned)(offsetof(LogNode, text) + chars * sizeof(char16_t));
    LogNode *node = (LogNode *)ALLOC(bytes);
    node->severity = severity;
    node->bytes = bytes;
    node->returnedNext = 0;
    memcpy(node->text, text, chars * sizeof(char16_t));

    CCritSectLock lock(s_logLock);
    if (!s_readerCount) {
        // The last reader left after this message was dispatched.
        FREE(node);
        return;
    }
    LinkBefore(&node->link, &s_messages);
    s_retainedBytes += bytes;
    LogQueueBound();
}

LogQueue LogQueueCreate(unsigned flags) {
    LogReader *reader = (LogReader *)ALLOCZERO(sizeof(LogReader));
    reader->severity = LOG_NUM_LOGTYPES;
    CCritSectLock lock(s_logLock);
    LinkBefore(&reader->link, (flags & LOG_QUEUE_FROM_HEAD) ? s_messages.next : &s_messages);
    if (!s_readerCount++)
        AddHandler(LogQueueHandler);
    return reader;
}

const char16_t *LogQueueRead(LogQueue logQ, unsigned *severity) {
    ASSERT(logQ);
    CCritSectLock lock(s_logLock);
    BOOL skip = logQ->returnedNext;
    LogNode *answer = nullptr;
    for (LogLink *link = logQ->link.next; link != &s_messages; link = link->next) {
        LogNode *node = NodeOf(link);
        if (IsReader(node))
            continue;
        if (skip) {
            skip = FALSE;
            continue;
        }
        answer = node;
        break;
    }
    Unlink(&logQ->link);
    LinkBefore(&logQ->link, answer ? &answer->link : &s_messages);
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
        Unlink(&logQ->link);
        LogQueueTrim();
        if (!--s_readerCount)
            LogRemoveHandler(LogQueueHandler);
    }
    FREE(logQ);
}

size_t LogQueueGetRetainedBytes() {
    CCritSectLock lock(s_logLock);
    return s_retainedBytes;
}

// ---- log files ---------------------------------------------------------------------------------

static FILE **s_files;
static unsigned s_fileCount;

static void LogFileHandler(unsigned severity, const char16_t *text) {
    ASSERT(severity < arrsize(s_types));
    char utf8[LOG_MAX_CHARS * 3];
    OsStrToAnsi(utf8, text, (int)sizeof(utf8));
    CCritSectLock lock(s_logLock);
    for (unsigned i = 0; i < s_fileCount; ++i) {
        // Flushed per line: a crash ends the process without flushing streams.
        fprintf(s_files[i], "%s: %s\n", s_types[severity], utf8);
        fflush(s_files[i]);
    }
}

unsigned LogFileOpen(const char16_t *path) {
    char native[OS_MAX_PATH * 3];
    if (!path || !OsStrToUtf8Strict(native, path, sizeof(native)))
        return 0;
    int fd = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    FILE *file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        return 0;
    }
    CCritSectLock lock(s_logLock);
    s_files = (FILE **)REALLOC(s_files, ARRAY_BYTES(s_fileCount + 1, sizeof(FILE *)));
    s_files[s_fileCount++] = file;
    if (s_fileCount == 1)
        AddHandler(LogFileHandler);
    return s_fileCount;
}

void LogFileClose(unsigned handle) {
    FILE *file;
    {
        CCritSectLock lock(s_logLock);
        if (!handle || handle > s_fileCount)
            return;
        file = s_files[handle - 1];
        s_files[handle - 1] = s_files[--s_fileCount];
        if (!s_fileCount) {
            FREE(s_files);
            s_files = nullptr;
            LogRemoveHandler(LogFileHandler);
        }
    }
    fclose(file);
}

// ---- messages ----------------------------------------------------------------------------------

static void CheckSeverity(int severity) {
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
    LogLink link;  // first
    const char *file;
    int line;
    u32 time;
    char16_t text[1];
};

static constinit LogLink s_throttle = {&s_throttle, &s_throttle};
constexpr u32 LOG_THROTTLE_MS = 10000;

// TRUE when the message was logged from the same place within the last 10 seconds.
static BOOL LogThrottleCheck(const char *file, int line, const char16_t *text) {
    CCritSectLock lock(s_logLock);
    u32 now = TimeGetMs();
    while (s_throttle.next != &s_throttle) {
        LogThrottle *oldest = (LogThrottle *)s_throttle.next;
        if (now - oldest->time < LOG_THROTTLE_MS)
            break;
        Unlink(&oldest->link);
        FREE(oldest);
    }
    for (LogLink *link = s_throttle.next; link != &s_throttle; link = link->next) {
        LogThrottle *entry = (LogThrottle *)link;
        if (entry->file == file && entry->line == line && !StrCmp(entry->text, text))
            return TRUE;
    }
    unsigned chars = StrLen(text) + 1;
    LogThrottle *entry = (LogThrottle *)ALLOC(offsetof(LogThrottle, text) + chars * sizeof(char16_t));
    entry->file = file;
    entry->line = line;
    entry->time = now;
    memcpy(entry->text, text, chars * sizeof(char16_t));
    LinkBefore(&entry->link, &s_throttle);
    return FALSE;
}

void LogMsgThrottled(int severity, const char *file, int line, const char16_t *format, ...) {
    ASSERT(format);
    CheckSeverity(severity);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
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
    if (!LogThrottleCheck(file, line, text))
        Dispatch(severity, text);
}
