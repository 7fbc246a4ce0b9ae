// Host names of the servers: a prefix, a number and an index under one of two base domains,
// which are settings (OsSettingGet) read once on first use.
#pragma once

#include "Base/Os/OsTypes.h"

#define DNS_SETTING_BASE0 u"DnsBase0"  // the maker's domain
#define DNS_SETTING_BASE1 u"DnsBase1"  // the publisher's network platform

enum {
    DNS_NAME_FQDN = 1,        // end with '.' (a fully qualified name)
    DNS_NAME_ALWAYS_INDEX = 2, // write the index even when it is 1
};

// "<prefix><number>[.<index>].<base domain>[.]": the index is written when it is not 1 or with
// DNS_NAME_ALWAYS_INDEX. Returns the length written, or -1 with dst emptied when the name does
// not fit dstChars units with the terminator. dnsBase is 0 or 1.
int DnsNameFormat(unsigned dnsBase, const char16_t *prefix, unsigned number, unsigned index,
                  unsigned dstChars, char16_t *dst, unsigned flags);
