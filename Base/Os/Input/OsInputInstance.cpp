// The running instance's window, for a second start: the lock holder listens on a socket in the
// private runtime folder, and whichever pump runs (the game's input pump or a modal window's)
// answers requests there. A request raises the instance's last window when it has one and is
// answered either way. Only the same user is answered; nothing here blocks a pump.
#include <SDL.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Base/Os/Input/OsInputInt.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"

namespace {

int s_listenFd = -1;
OsInstanceRaiseProc s_raiseProc;
unsigned s_answerWaitMs = 1000;

BOOL SocketPath(const char *name, sockaddr_un *addr) {
    char dir[OS_PATH_BYTES];
    if (strlen(name) >= 256 || strchr(name, '/') || !OsGetRuntimeDir(dir, sizeof(dir)))
        return FALSE;
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    int n = snprintf(addr->sun_path, sizeof(addr->sun_path), "%s/MW-Window-%s", dir, name);
    return n > 0 && (size_t)n < sizeof(addr->sun_path);
}

// The modal window first, else the game window.
BOOL RaiseLastWindow() {
    if (s_raiseProc && s_raiseProc())
        return TRUE;
    HWND game = OsInputGetGameWindow();
    SDL_Window *window = game && SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindowFromID(OsWindowGetId(game))
                                                             : nullptr;
    if (!window)
        return FALSE;
    SDL_RestoreWindow(window);
    SDL_RaiseWindow(window);
    return TRUE;
}

void Answer(int fd) {
    ucred cred;
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        LogMsg(LOG_TYPE_ERROR, "Instance request from another user refused");
        return;
    }
    // The request's bytes carry nothing; read what is there (bounded) and answer.
    char request[64];
    (void)!recv(fd, request, sizeof(request), MSG_DONTWAIT);
    char reply = RaiseLastWindow() ? '1' : '0';
    (void)!send(fd, &reply, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

void OsInputInstanceListen(const char *name) {
    sockaddr_un addr;
    if (s_listenFd >= 0 || !SocketPath(name, &addr))
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // We hold the instance lock: a socket left there belongs to an instance that is gone.
    unlink(addr.sun_path);
    if (bind(fd, (sockaddr *)&addr, sizeof(addr)) != 0 || chmod(addr.sun_path, 0600) != 0 ||
        listen(fd, 4) != 0) {
        LogMsg(LOG_TYPE_ERROR, "Instance socket %s failed %#x", addr.sun_path, (unsigned)errno);
        close(fd);
        return;
    }
    s_listenFd = fd;
}

void OsInputInstanceServe() {
    if (s_listenFd < 0)
        return;
    for (int i = 0; i < 4; ++i) {
        int fd = accept4(s_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Answer(fd);
        close(fd);
    }
}

int OsInputInstanceFdForTest() {
    return s_listenFd;
}

void OsInputSetInstanceRaiseProc(OsInstanceRaiseProc proc) {
    s_raiseProc = proc;
}

void OsInputSetInstanceAnswerWaitForTest(unsigned ms) {
    s_answerWaitMs = ms;
}

BOOL OsInputInstanceRequest(const char *name) {
    sockaddr_un addr;
    if (!SocketPath(name, &addr))
        return FALSE;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FALSE;
    BOOL answered = FALSE;
    // No listener yet: the other instance is still starting, and the caller waits.
    if (connect(fd, (sockaddr *)&addr, sizeof(addr)) == 0 &&
        send(fd, "raise", 5, MSG_NOSIGNAL) == 5) {
        pollfd p = {fd, POLLIN, 0};
        char reply;
        answered = poll(&p, 1, (int)s_answerWaitMs) == 1 && recv(fd, &reply, 1, 0) == 1;
    }
    close(fd);
    return answered;
}

void OsInputInstanceRegister() {
    OsSetInstanceWindowProc(OsInputInstanceRequest);
    OsSetInstanceListenProc(OsInputInstanceListen);
}
