// The executive's table of operations, filled once at start-up by the back end and only read
// afterwards. Entries of services not built yet stay NULL.
#pragma once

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
    void *fileOpen;                      // 8  (file I/O entries: typed when file I/O is built)
    void *fileOpenWin32;                 // 9
    void *fileClose;                     // 10
    void *fileRead;                      // 11
    void *fileWrite;                     // 12
    void *fileFlush;                     // 13
    int (*constantOne)();                // 14
    void *fileWait;                      // 15
    void *fileNotify;                    // 16
    void *fileSetTime;                   // 17
    void *socketConnect;                 // 18 (socket entries: typed when sockets are built)
    void *socketPoll;                    // 19
    void *socketSend;                    // 20
    void *socketSendNotify;              // 21
    void *socketDisconnect;              // 22
    void *socketDelete;                  // 23
    void (*socketSetNotifyProc)();       // 24: fatal "SocketSetNotifyProc"
    void (*noOp25)();                    // 25
    void *socketSetDelay;                // 26
    int (*constantZero)();               // 27
    void (*noOp28)();                    // 28
    void (*noOp29)();                    // 29
};

// The one table.
extern ExeApi s_api;

// Fills the table with the Linux back end (called once by the start-up initialiser).
void W9xApiInit(ExeApi *api);
