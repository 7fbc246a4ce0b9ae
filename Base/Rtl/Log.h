// The program's log. LogMsg formats on the caller's stack and hands the text to the registered
// handlers: the queue that readers walk (the crash report's "Error Logs" come from it) and the
// open log files. Never log a password, key or token, not even in part.
#pragma once

#include <stdarg.h>

#include "Base/Os/OsTypes.h"

enum : int {
    LOG_TYPE_DEBUG = 0,
    LOG_TYPE_PERF  = 1,
    LOG_TYPE_ERROR = 2,
    LOG_TYPE_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

// Longer messages are cut to this many units less one.
constexpr unsigned LOG_MAX_CHARS = 1024;
// The queue keeps at most about this many bytes of messages; older ones go first.
constexpr size_t LOG_QUEUE_MAX_BYTES = 1 << 20;

typedef void (*LogHandler)(unsigned severity, const char16_t *text);

// Formats are StrPrintf's: %s is a string of the format's own width, %S the other.
void LogMsg(int severity, const char16_t *format, ...);
void LogMsg(int severity, const char *format, ...);
void LogMsgV(int severity, const char16_t *format, va_list *argListPtr);
void LogMsgV(int severity, const char *format, va_list *argListPtr);

// Drops a message whose source location (file compared by address) and finished text were
// already logged within the last 10 seconds.
void LogMsgThrottled(int severity, const char *file, int line, const char16_t *format, ...);
void LogMsgThrottled(int severity, const char *file, int line, const char *format, ...);

// Readers of the message queue. A reader created with LOG_QUEUE_FROM_HEAD sees every message
// still kept; otherwise only messages logged after it.
typedef struct LogReader *LogQueue;
enum : unsigned { LOG_QUEUE_FROM_HEAD = 1 };
LogQueue LogQueueCreate(unsigned flags);
// The next message, or NULL with severity LOG_NUM_LOGTYPES. The text stays valid until this
// reader's next read or its destruction.
const char16_t *LogQueueRead(LogQueue logQ, unsigned *severity);
void LogQueueDestroy(LogQueue logQ);
// For the crash report, also inside a signal handler: calls proc for every message the queue
// keeps, oldest first, allocating nothing. FALSE, with nothing called, when the log's lock is busy.
typedef void (*LogWalkProc)(unsigned severity, const char16_t *text, void *param);
BOOL LogQueueWalkNoWait(LogWalkProc proc, void *param);
// Bytes of messages the queue keeps, for tests.
size_t LogQueueGetRetainedBytes();

// Log files: each message becomes the line "<severity name>: <text>" in UTF-8. The handle is 0
// when the file cannot be created.
unsigned LogFileOpen(const char16_t *path);
void LogFileClose(unsigned handle);

// Every message also goes to handler (at most four handlers, the queue and the files included).
void LogAddHandler(LogHandler handler);
void LogRemoveHandler(LogHandler handler);
