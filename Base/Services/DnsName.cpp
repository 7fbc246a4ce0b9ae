/*
 * Builds a server's host name from its parts in a growable array and copies it out only when it
 * fits whole. The two base domains come from a table filled on the first call and kept until the
 * program ends, so later changes to the settings have no effect.
 */
#include "Base/Services/DnsName.h"

#include "Base/Os/OsSetting.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned DNS_BASE_CHARS = 256;

struct DnsBaseNames {
    char16_t names[2][DNS_BASE_CHARS];
};

const DnsBaseNames &GetBaseNames() {
    static const DnsBaseNames s_names = [] {
        DnsBaseNames names;
        OsSettingGet(DNS_SETTING_BASE0, u"marrowin.invalid", DNS_BASE_CHARS, names.names[0]);
        OsSettingGet(DNS_SETTING_BASE1, u"publisher-net.invalid", DNS_BASE_CHARS, names.names[1]);
        return names;
    }();
    return s_names;
}

}  // namespace

int DnsNameFormat(unsigned dnsBase, const char16_t *prefix, unsigned number, unsigned index,
                  unsigned dstChars, char16_t *dst, unsigned flags) {
    const auto &s_dnsBaseNames = GetBaseNames().names;
    ASSERT((unsigned)dnsBase < arrsize(s_dnsBaseNames));
    ASSERT(prefix);
    ASSERT(dst || !dstChars);
    char16_t indexText[16] = u"";
    if (index != 1 || (flags & DNS_NAME_ALWAYS_INDEX))
        StrPrintf(indexText, arrsize(indexText), u".%u", index);
    TArray<char16_t> name;
    StrAppendPrintf(&name, u"%s%u%s.%s%s", prefix, number, indexText, s_dnsBaseNames[dnsBase],
                    (flags & DNS_NAME_FQDN) ? u"." : u"");
    // A name cut short would be another host.
    if (name.Count() > dstChars) {
        if (dstChars)
            dst[0] = 0;
        return -1;
    }
    StrCopy(dst, name.Ptr(), dstChars);
    // The array's count includes the terminator: prefix "auth", number 1 and index 2 under
    // marrowin.invalid make 24 units, need a dstChars of 25 and return 24.
    return (int)name.Count() - 1;
}
