// The executive's table of operations, filled once at start-up by the back end and only read
// afterwards. Entries of services not built yet stay NULL.
#pragma once

#include "Base/Os/ExeFile.h"
#include "Base/Os/ExeSocket.h"
#include "Base/Os/OsTypes.h"

struct ExeApi {
    void (*signalShutdown)();            // 0
    void (*run)();                       // 1
    void (*initialize)();                // 2
    void (*destroy)(unsigned ms);        // 3
    void (*sleep)(unsigned ms);          // 4
    void (*notImplemented)();            // 5: fatal "Not implemented"
    void *(*alloc)(unsigned bytes);      // 6
    void (*free)(void *p);               // 7
    W9xFile *(*fileOpen)(const char16_t *path, ExeFileNotifyProc notifyProc, unsigned *error,
                         unsigned flags, void *param, u64 *size, u64 *lastWrite);  // 8
    // 9: the open with raw system flags is not kept: nothing calls it.
    void (*fileClose)(W9xFile *file, u64 truncateSize);                              // 10
    u32 (*fileRead)(W9xFile *file, void *buffer, u64 offset, unsigned bytes, unsigned flags,
                    void *param);                                                    // 11
    u32 (*fileWrite)(W9xFile *file, const void *buffer, u64 offset, unsigned bytes,
                     unsigned flags, void *param);                                   // 12
    u32 (*fileFlush)(W9xFile *file, unsigned flags, u64 truncateSize, void *param);  // 13
    int (*constantOne)();                                                            // 14
    BOOL (*fileWait)(W9xFile *file, u32 id, int ms);                                 // 15
    u32 (*fileNotify)(W9xFile *file, unsigned flags, void *param);                   // 16
    // 17: setting a file's time is not kept: nothing calls it.
    int (*socketConnect)(unsigned *outSocketId, const ExeAddr *addr, ExeSocketNotifyProc notifyProc,
                         unsigned unused0, void *param, const void *data, unsigned bytes,
                         unsigned unused1, unsigned unused2, int sendBufBytes,
                         int recvBufBytes);                                          // 18
    void (*socketPoll)(ExeSocketNotifyProc notifyProc, unsigned socketId);           // 19
    BOOL (*socketSend)(W9xSocket *socket, const void *data, unsigned bytes);         // 20
    BOOL (*socketSendNotify)(W9xSocket *socket, const void *data, unsigned bytes,
                             void *param);                                           // 21
    void (*socketDisconnect)(W9xSocket *socket, BOOL notify);                        // 22
    void (*socketDelete)(W9xSocket *socket);                                         // 23
    void (*socketSetNotifyProc)();       // 24: fatal "SocketSetNotifyProc"
    void (*noOp25)();                    // 25
    void (*socketSetDelay)(W9xSocket *socket, BOOL delay);                           // 26
    int (*constantZero)();               // 27
    void (*noOp28)();                    // 28
    void (*noOp29)();                    // 29
};

// The one table.
extern ExeApi s_api;

// Fills the table with the Linux back end (called once by the start-up initialiser).
void W9xApiInit(ExeApi *api);
