// Addresses, their text form, and host-name lookups: the "ExeLookup" thread delivers results from
// a locked completion queue; each name is resolved on a short-lived detached resolver thread
// (getaddrinfo blocks and cannot be cancelled), and a result that comes in after its lookup was
// cancelled is dropped.
#include "Base/Os/ExeAddr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>

#include "Base/Os/CritSect.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// ---- addresses -------------------------------------------------------------------------------

static BOOL IsWhite(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

BOOL ExeAddrFromString(ExeAddr *addr, const char16_t *str, unsigned defaultPort) {
    ASSERT(addr);
    ASSERT(str);
    memset(addr, 0, sizeof(*addr));
    const char16_t *p = str;
    while (IsWhite(*p))
        ++p;
    u32 address = 0;
    for (unsigned part = 1;; ++part) {
        if (*p < u'0' || *p > u'9')
            return FALSE;
        const char16_t *end;
        unsigned value = StrToUnsigned(p, &end, 0);
        if (value > 255)
            return FALSE;
        address |= value << (8 * (4 - part));
        p = end;
        if (!*p || IsWhite(*p) || *p == u':')
            break;
        if (*p != u'.' || part == 4)
            return FALSE;
        ++p;
    }
    if (!address)
        return FALSE;
    unsigned port = defaultPort;
    if (*p == u':')
        port = StrToUnsigned(p + 1, NULL, 0);
    if (!port || port > 0xFFFF)
        return FALSE;
    addr->in.sin_family = AF_INET;
    addr->in.sin_port = htons((u16)port);
    addr->in.sin_addr.s_addr = htonl(address);
    return TRUE;
}

void ExeAddrToString(const ExeAddr *addr, char16_t *dst, unsigned chars, unsigned format) {
    ASSERT(dst);
    ASSERT(format <= EXE_ADDR_FORMAT_HOST_PORT);
    ASSERT(addr);
    u32 a = ntohl(addr->in.sin_addr.s_addr);
    unsigned b0 = a >> 24, b1 = (a >> 16) & 0xFF, b2 = (a >> 8) & 0xFF, b3 = a & 0xFF;
    if (format == EXE_ADDR_FORMAT_HOST)
        StrPrintf(dst, chars, u"%u.%u.%u.%u", b0, b1, b2, b3);
    else
        StrPrintf(dst, chars, u"%u.%u.%u.%u:%u", b0, b1, b2, b3, ExeAddrGetPort(addr));
}

int ExeAddrCompare(const ExeAddr *a, const ExeAddr *b) {
    u32 x = a->in.sin_addr.s_addr, y = b->in.sin_addr.s_addr;
    if (x != y)
        return x < y ? -1 : 1;
    return (int)a->in.sin_port - (int)b->in.sin_port;
}

BOOL ExeAddrIsSameHost(const ExeAddr *a, const ExeAddr *b) {
    return a->in.sin_addr.s_addr == b->in.sin_addr.s_addr;
}

unsigned ExeAddrGetPort(const ExeAddr *addr) {
    return ntohs(addr->in.sin_port);
}

void ExeAddrSetPort(unsigned port, ExeAddr *addr) {
    ASSERT(port <= 0xFFFF);
    addr->in.sin_port = htons((u16)port);
}

// ---- lookups ---------------------------------------------------------------------------------

constexpr unsigned kMaxAddrs = 32;

// Sits in one list at a time, linked through next: first pending, then done. It owns name and
// addrs, and Complete frees all three after the callback.
struct Lookup {
    Lookup *next;
    u32 cancelId;
    ExeAddrLookupProc proc;
    void *param;
    unsigned port;
    char16_t *name;
    unsigned count;
    ExeAddr *addrs;
};

// What a resolver thread owns: it finds its lookup again by id, if it is still pending.
struct ResolveJob {
    u32 cancelId;
    unsigned port;
    // One UTF-16 unit needs at most three UTF-8 bytes, and accepted names are shorter than the
    // maximum, so the terminator fits too.
    char host[EXE_ADDR_LOOKUP_MAX_NAME * 3];
};

// All under s_lookupLock. Plain pointers: resolver threads may still finish during exit.
static CCritSect s_lookupLock;
static pthread_cond_t s_lookupCond = PTHREAD_COND_INITIALIZER;
static Lookup *s_pending;
static Lookup *s_doneHead, *s_doneTail;
static HExeThread s_lookupThread;
static BOOL s_lookupQuit;
static u32 s_nextLookupCancelId = 1;
static std::atomic<ExeLookupResolveProc> s_resolver{NULL};

void ExeLookupSetResolverForTest(ExeLookupResolveProc proc) {
    s_resolver.store(proc);
}

static unsigned SystemResolve(const char *host, u32 *addrs, unsigned maxAddrs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = NULL;
    if (getaddrinfo(host, NULL, &hints, &result) != 0)
        return 0;
    unsigned count = 0;
    for (addrinfo *ai = result; ai && count < maxAddrs; ai = ai->ai_next)
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in))
            addrs[count++] = ((const sockaddr_in *)ai->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return count;
}

// Under the lock.
static void QueueDone(Lookup *lookup) {
    // The lookup may come from the pending list, and its old link would drag other pending lookups
    // into the done queue.
    lookup->next = NULL;
    if (s_doneTail)
        s_doneTail->next = lookup;
    else
        s_doneHead = lookup;
    s_doneTail = lookup;
    pthread_cond_signal(&s_lookupCond);
}

// Under the lock: takes the pending lookup with that id out of the list, or NULL.
static Lookup *UnlinkPending(u32 cancelId) {
    for (Lookup **link = &s_pending; *link; link = &(*link)->next) {
        if ((*link)->cancelId == cancelId) {
            Lookup *lookup = *link;
            *link = lookup->next;
            return lookup;
        }
    }
    return NULL;
}

static void *ResolverThread(void *arg) {
    ResolveJob *job = (ResolveJob *)arg;
    ExeLookupResolveProc resolve = s_resolver.load();
    u32 found[kMaxAddrs];
    // Runs without the lock, since it may block for long. A test resolver must also keep to
    // kMaxAddrs, because the count is used as returned.
    unsigned count = (resolve ? resolve : SystemResolve)(job->host, found, kMaxAddrs);
    ExeAddr *addrs = count ? (ExeAddr *)ALLOCZERO(sizeof(ExeAddr) * count) : NULL;
    for (unsigned i = 0; i < count; ++i) {
        addrs[i].in.sin_family = AF_INET;
        addrs[i].in.sin_port = htons((u16)job->port);
        addrs[i].in.sin_addr.s_addr = found[i];
    }
    {
        CCritSectLock lock(s_lookupLock);
        // Searched by id, not by a kept pointer: a cancelled lookup may already have been
        // completed and freed.
        if (Lookup *lookup = UnlinkPending(job->cancelId)) {
            lookup->count = count;
            lookup->addrs = addrs;
            // The lookup owns the array now; clearing the local keeps the FREE below from
            // releasing it.
            addrs = NULL;
            QueueDone(lookup);
        }
    }
    FREE(addrs);  // cancelled meanwhile: the result is dropped
    FREE(job);
    return NULL;
}

// Runs on the ExeLookup thread without the lock. The callback must copy whatever it wants to keep,
// since the name and addresses are freed as soon as it returns.
static void Complete(Lookup *lookup) {
    lookup->proc(lookup->param, lookup->name, lookup->count, lookup->count ? lookup->addrs : NULL);
    FREE(lookup->addrs);
    FREE(lookup->name);
    FREE(lookup);
    ExeIoPerfAdd(IOPERF_LOOKUPS_PENDING, -1);
}

static unsigned LookupThread(ExeThread *) {
    s_lookupLock.Enter();
    for (;;) {
        // On quit, finished lookups are delivered first, then the pending ones are moved over and
        // delivered empty. The thread ends only when both lists are empty in the same pass, so a
        // lookup started by a callback meanwhile is still completed.
        if (s_lookupQuit && !s_doneHead) {
            // Lookups still resolving complete with no addresses; their results are dropped.
            while (Lookup *lookup = s_pending) {
                // Must come before QueueDone, which clears next.
                s_pending = lookup->next;
                QueueDone(lookup);
            }
            if (!s_doneHead)
                break;
        }
        if (!s_doneHead) {
            pthread_cond_wait(&s_lookupCond, s_lookupLock.Native());
            continue;
        }
        Lookup *lookup = s_doneHead;
        s_doneHead = lookup->next;
        // Otherwise QueueDone would append to a lookup that Complete has freed.
        if (!s_doneHead)
            s_doneTail = NULL;
        s_lookupLock.Leave();
        Complete(lookup);
        s_lookupLock.Enter();
    }
    s_lookupLock.Leave();
    return 0;
}

// The host part of name without a trailing dot, lowered: names under ".invalid" never resolve.
static BOOL IsInvalidName(const char *host) {
    size_t n = strlen(host);
    if (n && host[n - 1] == '.')
        --n;
    static const char kSuffix[] = "invalid";
    const size_t k = sizeof(kSuffix) - 1;
    // "foo.invalid" matches because a dot precedes the suffix, and "invalid" matches as the whole
    // name; "myinvalid" does not.
    return n >= k && !strncasecmp(host + n - k, kSuffix, k) && (n == k || host[n - k - 1] == '.');
}

// The callback comes later from the ExeLookup thread for refused names too, with a count of 0, so
// callers have one path to handle.
void ExeAddrLookup(unsigned *outCancelId, ExeAddrLookupProc lookupProc, const char16_t *name,
                   unsigned defaultPort, void *param) {
    ASSERT(lookupProc);
    ASSERT(name);
    ExeApiEnsureInit();
    ExeIoPerfAdd(IOPERF_LOOKUPS_PENDING, 1);
    ExeIoPerfAdd(IOPERF_LOOKUPS_STARTED, 1);

    Lookup *lookup = (Lookup *)ALLOCZERO(sizeof(Lookup));
    lookup->proc = lookupProc;
    lookup->param = param;
    lookup->name = StrDup(name);

    // Refused names complete at once and never reach the resolver.
    ResolveJob *job = (ResolveJob *)ALLOCZERO(sizeof(ResolveJob));
    BOOL refused = OsStrLen16(name) >= EXE_ADDR_LOOKUP_MAX_NAME ||
                   !OsStrToUtf8Strict(job->host, name, sizeof(job->host));
    unsigned port = defaultPort;
    if (!refused) {
        if (char *colon = strchr(job->host, ':')) {
            *colon = 0;
            char *end;
            unsigned long suffixPort = strtoul(colon + 1, &end, 0);
            // A suffix of 0 or without digits keeps the default port. Larger values are capped at
            // 0x10000 before the cast, so 4294967376 is refused below instead of being cut down to
            // 80.
            if (suffixPort)
                port = suffixPort > 0xFFFF ? 0x10000 : (unsigned)suffixPort;
        }
        refused = port > 0xFFFF || IsInvalidName(job->host);
    }
    lookup->port = port;
    job->port = port;

    // Held to the end, so neither the resolver nor the delivery thread can touch the lookup before
    // it is linked and the caller's cancel id is written.
    CCritSectLock lock(s_lookupLock);
    if (!s_lookupThread) {
        s_lookupQuit = FALSE;
        s_lookupThread = ExeThreadCreate(LookupThread, NULL, u"ExeLookup");
    }
    ASSERT(s_nextLookupCancelId & 1);
    // Steps of two from 1 keep ids odd even after a wrap, so none is 0, which ExeAddrCancelLookup
    // takes as "any id".
    s_nextLookupCancelId += 2;
    lookup->cancelId = job->cancelId = s_nextLookupCancelId;
    if (outCancelId)
        *outCancelId = lookup->cancelId;
    if (!refused) {
        lookup->next = s_pending;
        s_pending = lookup;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // Detached, so shutdown never has to wait for a getaddrinfo call that is still blocking.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t resolver;
        int err = pthread_create(&resolver, &attr, ResolverThread, job);
        pthread_attr_destroy(&attr);
        if (!err) {
            pthread_setname_np(resolver, "ExeResolve");
            // The job belongs to the resolver thread from here on, which frees it.
            return;
        }
        LogMsg(LOG_TYPE_ERROR, "ExeAddrLookup: no resolver thread [%d]", err);
        // Without a thread nobody would finish it, so it leaves the pending list and completes
        // with no addresses.
        UnlinkPending(lookup->cancelId);
    }
    FREE(job);
    QueueDone(lookup);
}

// A NULL procedure or a zero id matches any lookup. Cancelling does not suppress the callback: it
// still comes, with a count of 0. Lookups already in the done queue keep their results.
void ExeAddrCancelLookup(ExeAddrLookupProc lookupProc, unsigned cancelId) {
    CCritSectLock lock(s_lookupLock);
    for (Lookup **link = &s_pending; *link;) {
        Lookup *lookup = *link;
        if ((!lookupProc || lookup->proc == lookupProc) && (!cancelId || lookup->cancelId == cancelId)) {
            *link = lookup->next;
            // The link already points at the next lookup, so it is not advanced here.
            QueueDone(lookup);
        } else {
            link = &lookup->next;
        }
    }
}

void ExeLookupShutdown() {
    HExeThread thread;
    {
        CCritSectLock lock(s_lookupLock);
        // The handle stays set during the join, so a lookup started meanwhile is queued without
        // creating a second delivery thread.
        thread = s_lookupThread;
        if (!thread)
            return;
        s_lookupQuit = TRUE;
        pthread_cond_signal(&s_lookupCond);
    }
    // Joined without the lock, which the thread needs in order to drain its queues and end.
    ExeThreadJoin(thread);
    CCritSectLock lock(s_lookupLock);
    s_lookupThread = NULL;
    s_lookupQuit = FALSE;
    // A lookup started while the thread was ending still completes on a thread of its own.
    if (s_doneHead || s_pending)
        s_lookupThread = ExeThreadCreate(LookupThread, NULL, u"ExeLookup");
}
