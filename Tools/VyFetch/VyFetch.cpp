// vyfetch: fetches files whole from the file servers through the protocol layer alone.
//   vyfetch --raw DIR [--timeout S] [--low-bandwidth] FILEID...
//                                                expand, check the crc, write DIR/%08x.bin
//   vyfetch --info [--timeout S]                print the current server and its two ids
// Servers and ports come from the file-server settings (VY_FILE_SERVERS, VY_FILE_PORTS).
// Exit 0 when everything was fetched, 1 when a file failed or time ran out, 2 on bad usage.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Crc.h"
#include "Net/FileCli/FcSrv.h"

namespace {

enum FileState { WANTED, DONE, FAILED };

std::mutex s_lock;
std::map<u32, FileState> s_files;
std::string s_dir;
bool s_serverChanged = false;

bool ParseNumber(const char *text, u32 *out) {
    if (!*text)
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 0);
    if (*end || errno || value > 0xFFFFFFFFull || text[0] == '-')
        return false;
    *out = (u32)value;
    return true;
}

bool WriteFileAtomic(const std::string &path, const u8 *data, size_t bytes) {
    std::string temp = path + ".part";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = write(fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += (size_t)n;
    }
    bool ok = fdatasync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void OnServerChange(u32, u32) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_serverChanged = true;
}

// Expands and checks one file; FALSE only for a file nobody asked for.
BOOL OnFileReceived(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, TArray<u8> *data) {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        auto it = s_files.find(fileId);
        if (it == s_files.end() || it->second != WANTED)
            return FALSE;
    }
    bool ok = CmpSizesValid(outputBytes, compressedBytes) != FALSE;
    std::vector<u8> output;
    if (ok) {
        output.resize(outputBytes);
        ok = CmpDecompress(output.data(), outputBytes, data->Ptr(), compressedBytes, nullptr, 0) != FALSE;
    }
    if (ok) {
        u8 id[4];
        StoreU32Le(id, fileId);
        ok = CrcCompute(CrcCompute(0, output.data(), outputBytes), id, 4) == crc;
        if (!ok)
            fprintf(stderr, "vyfetch: %08x: crc mismatch\n", fileId);
    } else {
        fprintf(stderr, "vyfetch: %08x: the data does not expand\n", fileId);
    }
    if (ok) {
        char name[16];
        snprintf(name, sizeof(name), "%08x.bin", fileId);
        ok = WriteFileAtomic(s_dir + "/" + name, output.data(), output.size());
        if (!ok)
            fprintf(stderr, "vyfetch: %08x: cannot write %s/%s\n", fileId, s_dir.c_str(), name);
    }
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_files[fileId] = ok ? DONE : FAILED;
        for (auto &entry : s_files)
            more = more || entry.second == WANTED;
    }
    // Nothing in flight any more: the last bytes are acknowledged at once.
    if (!more)
        FcSrvSetRequestsPending(FALSE);
    return TRUE;
}

void OnCancelReply(u32) {}

int Usage() {
    fprintf(stderr, "usage: vyfetch --raw DIR [--timeout S] [--low-bandwidth] FILEID...\n"
                    "       vyfetch --info [--timeout S]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    bool info = false;
    bool raw = false;
    bool low = false;
    u32 timeoutS = 60;
    std::vector<u32> ids;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--info") {
            info = true;
        } else if (arg == "--raw" && i + 1 < argc) {
            raw = true;
            s_dir = argv[++i];
        } else if (arg == "--low-bandwidth") {
            low = true;
        } else if (arg == "--timeout" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], &timeoutS) || timeoutS > 86400)
                return Usage();
        } else {
            u32 id;
            if (!ParseNumber(argv[i], &id) || !id)
                return Usage();
            ids.push_back(id);
        }
    }
    if (info == raw || (raw && ids.empty()) || (info && !ids.empty()))
        return Usage();
    for (u32 id : ids)
        s_files[id] = WANTED;

    static const FcSrvClientProcs client = {OnServerChange, OnFileReceived, OnCancelReply};
    FcSrvSetClient(&client);
    FcSrvSetPortPath(u"");
    FcSrvStart(FALSE);
    FcSrvSetMode(low ? 1 : 0);

    u32 start = ExeTimeGetMs();
    int result = 1;
    for (;;) {
        if ((i32)(ExeTimeGetMs() - start) >= (i32)(timeoutS * 1000)) {
            fprintf(stderr, "vyfetch: time ran out\n");
            break;
        }
        ExeAddr addr;
        u32 program = 0, list = 0;
        bool current = FcSrvGetCurrent(&addr, &program, &list) != FALSE;
        if (info && current) {
            char16_t host[32];
            ExeAddrToString(&addr, host, 32, EXE_ADDR_FORMAT_HOST_PORT);
            std::string text;
            for (const char16_t *p = host; *p; ++p)
                text += (char)*p;
            printf("server %s dependList 0x%08x program 0x%08x\n", text.c_str(), list, program);
            result = 0;
            break;
        }
        bool changed, allDone = true, anyFailed = false;
        std::vector<FcSrvRequestEntry> wanted;
        {
            std::lock_guard<std::mutex> lock(s_lock);
            changed = s_serverChanged;
            s_serverChanged = false;
            for (auto &[id, state] : s_files) {
                allDone = allDone && state != WANTED;
                anyFailed = anyFailed || state == FAILED;
                if (state == WANTED)
                    wanted.push_back({id, 0});
            }
        }
        if (raw && allDone) {
            result = anyFailed ? 1 : 0;
            break;
        }
        // A new current server gets every file still wanted: a file cut off with its server
        // comes again whole.
        if (raw && changed && current) {
            FcSrvSetRequestsPending(TRUE);
            for (size_t at = 0; at < wanted.size(); at += FCSRV_MAX_REQUESTS) {
                size_t n = std::min(wanted.size() - at, (size_t)FCSRV_MAX_REQUESTS);
                FcSrvSendRequests((unsigned)n, wanted.data() + at);
            }
        }
        ExeSleep(10);
    }
    FcSrvStop();
    FcSrvSetClient(nullptr);
    return result;
}
