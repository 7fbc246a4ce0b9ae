// IPv4 addresses with their text form, and asynchronous host-name lookups whose results arrive
// on the "ExeLookup" thread.
#pragma once

#include <netinet/in.h>

#include "Base/Os/OsTypes.h"

// A sockaddr_in (family AF_INET, port and address in network byte order, 8 zero bytes) and 8
// more zero bytes. Lookup results are arrays of these; connect takes the first 16 bytes.
struct ExeAddr {
    sockaddr_in in;
    u8 zero[8];
};
static_assert(sizeof(ExeAddr) == 24 && sizeof(sockaddr_in) == 16);

enum : unsigned {
    EXE_ADDR_FORMAT_HOST      = 0,  // "10.0.0.1"
    EXE_ADDR_FORMAT_HOST_PORT = 1,  // "10.0.0.1:80"
};

// Parses "a[.b[.c[.d]]][:port]" after leading white space: each part a number from 0 to 255 (0x
// hexadecimal and leading-zero octal accepted) giving the address from its most significant byte,
// missing low bytes 0 ("10.1" is 10.1.0.0). Without ":port" the port is defaultPort. FALSE, with
// the record cleared, for a malformed text, the address 0.0.0.0, or a port of 0 or above 65,535.
BOOL ExeAddrFromString(ExeAddr *addr, const char16_t *str, unsigned defaultPort);
void ExeAddrToString(const ExeAddr *addr, char16_t *dst, unsigned chars, unsigned format);
// Orders by the address fields as stored, then by the stored port fields: -1, 0 or 1 for the
// addresses, the port difference when they are equal.
int ExeAddrCompare(const ExeAddr *a, const ExeAddr *b);
// The addresses are equal (ports ignored).
BOOL ExeAddrIsSameHost(const ExeAddr *a, const ExeAddr *b);
// The port in host order.
unsigned ExeAddrGetPort(const ExeAddr *addr);
void ExeAddrSetPort(unsigned port, ExeAddr *addr);

// Called exactly once per lookup, on the "ExeLookup" thread, with name as given (a ":port"
// suffix included) and every IPv4 address of the host carrying the port; count 0 and addrs NULL
// when the name was not resolved, was refused, or the lookup was cancelled. addrs lives only
// during the call.
typedef void (*ExeAddrLookupProc)(void *param, const char16_t *name, unsigned count,
                                  const ExeAddr *addrs);

// The longest name a lookup takes, in units with the terminator.
constexpr unsigned EXE_ADDR_LOOKUP_MAX_NAME = 128;

// Starts resolving name ("host" or "host:port"; the suffix's port wins over defaultPort). A longer
// name, a port above 65,535 and a name under ".invalid" complete at once with no addresses.
// *outCancelId (may be NULL) receives an odd id for ExeAddrCancelLookup.
void ExeAddrLookup(unsigned *outCancelId, ExeAddrLookupProc lookupProc, const char16_t *name,
                   unsigned defaultPort, void *param);
// Completes every pending lookup of lookupProc (NULL: of every procedure), or with a nonzero
// cancelId only that lookup, at once with no addresses; a result that comes in later is dropped.
void ExeAddrCancelLookup(ExeAddrLookupProc lookupProc, unsigned cancelId);

// From the executive's shutdown: completes what is pending (with no addresses) and stops the
// "ExeLookup" thread. A later lookup starts it again.
void ExeLookupShutdown();

// Test seam: the resolver behind lookups (NULL restores getaddrinfo). It runs on a resolver
// thread and fills at most maxAddrs IPv4 addresses (network byte order), returning their count.
typedef unsigned (*ExeLookupResolveProc)(const char *host, u32 *addrs, unsigned maxAddrs);
void ExeLookupSetResolverForTest(ExeLookupResolveProc proc);
