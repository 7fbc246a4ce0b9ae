// A registry store file as anyone may have edited it, and address texts. The store is read and
// then changed; the rewrite must keep every line of the old file, in order. An address that parses
// must read back the same from its own text.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsReg.h"

static std::string s_store;
static std::string s_dir;

static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The folder and whatever the store made in it (the file, its lock, a rewrite's temporary).
static void RemoveDir() {
    nftw(s_dir.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

static void Setup() {
    if (!s_store.empty())
        return;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vy-regfuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
        abort();
    s_dir = dir;
    atexit(RemoveDir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    mkdir((dir + "/Marrowin").c_str(), 0700);
    s_store = dir + "/Marrowin/user.reg";
}

static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

static void CheckAddress(const uint8_t *data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size && text.size() < 64; i += 2)
        text.push_back((char16_t)(data[i] | data[i + 1] << 8));
    ExeAddr addr, again;
    if (!ExeAddrFromString(&addr, text.c_str(), 80))
        return;
    char16_t shown[32];
    ExeAddrToString(&addr, shown, 32, EXE_ADDR_FORMAT_HOST_PORT);
    if (!ExeAddrFromString(&again, shown, 1) || memcmp(&addr, &again, sizeof(addr)))
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16)
        return 0;
    Setup();
    CheckAddress(data, size);
    std::string before((const char *)data, size);
    {
        std::ofstream out(s_store, std::ios::binary | std::ios::trunc);
        out << before;
    }
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Test", KEY_READ | KEY_WRITE);
    char16_t text[64];
    u32 number;
    if (key) {
        OsRegGetString(key, u"Name", 64, text);
        OsRegGetDword(key, u"Number", &number);
        OsRegCloseKey(key);
    }
    key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Marrowin\\FuzzHarness", KEY_WRITE);
    if (!key || !OsRegSetDword(key, u"AddedByTheHarness", 1))
        abort();
    OsRegCloseKey(key);
    std::stringstream after;
    after << std::ifstream(s_store, std::ios::binary).rdbuf();
    std::vector<std::string> old = Lines(before), now = Lines(after.str());
    size_t at = 0;
    for (const std::string &line : old) {
        while (at < now.size() && now[at] != line)
            ++at;
        if (at++ >= now.size())
            abort();  // a line of the old store was lost
    }
    return 0;
}
