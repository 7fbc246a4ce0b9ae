// vyfetch: fetches files whole from the file servers through the protocol layer alone.
//   vyfetch --raw DIR [--timeout S] [--low-bandwidth] FILEID...
//                                                expand, check the crc, write DIR/%08x.bin
//   vyfetch --info [--timeout S]                print the current server and its two ids
//   vyfetch --archive PATH [--flags N] [--mode N] [--timeout S] BASEID...
//                                                the whole file client into the archive PATH:
//                                                FcRequest(BASEIDs, flags) (default 1) under
//                                                FcSetMode(mode) (default 0); prints
//                                                "progress DOWNLOADED WRITTEN TOTAL" as it moves;
//                                                received files are expanded as the program does.
//                                                SIGTERM or SIGINT quit through EVENT_QUIT: work
//                                                not written is saved in the archive for the
//                                                next run.
// Servers and ports come from the file-server settings (VY_FILE_SERVERS, VY_FILE_PORTS).
// Exit 0 when everything was fetched, 1 when a file failed, time ran out or a quit signal came
// first, 2 on bad usage.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Event/EvtApi.h"
#include "Client/Main/ProgramModules.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/File/File.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FcCli.h"
#include "Net/FileCli/FcSrv.h"

// SDL keeps a small per-thread record (its error text) for every thread that called it and never
// frees it for threads it did not make, such as the workers that poll the pads for the context.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}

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
                    "       vyfetch --info [--timeout S]\n"
                    "       vyfetch --archive PATH [--flags N] [--mode N] [--timeout S] BASEID...\n");
    return 2;
}

// ---- --archive: the whole client in an interactive context -------------------------------------

struct ArchiveRun {
    HArchive archive = nullptr;
    std::vector<u32> baseIds;
    u32 flags = FILECLI_PRIORITY_NORMAL;
    u32 mode = 0;
    u32 timeoutMs = 0;
    u32 start = 0;
    u32 requestId = 0;
    int result = 1;
    FileCliProgress shown = {};
};
ArchiveRun s_run;

void Finish(int result, const char *why) {
    s_run.result = result;
    if (why)
        fprintf(stderr, "vyfetch: %s\n", why);
    EventQuitContext();
}

void OnFrameEnd(const EventHdr *, const void *) {
    FcFlushArchive();
    FileCliProgress progress;
    FcGetProgress(&progress);
    if (progress.downloadIndex != s_run.shown.downloadIndex ||
        progress.bloatIndex != s_run.shown.bloatIndex ||
        progress.indexTotal != s_run.shown.indexTotal) {
        s_run.shown = progress;
        printf("progress %u %u %u\n", progress.downloadIndex, progress.bloatIndex,
               progress.indexTotal);
        fflush(stdout);
    }
    switch (FcGetRequestState(s_run.requestId)) {
    case FILECLI_STATE_DONE:
        Finish(0, nullptr);
        return;
    case FILECLI_STATE_CONNECT_FAILURE:
        Finish(1, "a file could not be fetched");
        return;
    default:
        break;
    }
    if ((i32)(ExeTimeGetMs() - s_run.start) >= (i32)s_run.timeoutMs)
        Finish(1, "time ran out");
}

void OnArchiveStart(const EventHdr *, const void *) {
    EventSetMaxFrameRate(200);
    FcSetArchive(s_run.archive, FALSE);
    FcSetMode(s_run.mode);
    s_run.start = ExeTimeGetMs();
    s_run.requestId = FcRequest(s_run.baseIds.data(), (unsigned)s_run.baseIds.size(), s_run.flags);
    EventRegisterHandler(EVENT_FRAME_END, OnFrameEnd, 0);
}

void ArchiveProgramStart() {
    EventContextCreate(OnArchiveStart, 0, nullptr, nullptr);
}

// After the last context ended: unwritten work goes to the archive's saved copies.
void ArchiveProgramShutdown() {
    FcShutdown();
}

// SIGINT and SIGTERM, blocked on every other thread, become a quit of every context.
void *SignalThread(void *arg) {
    for (;;) {
        int sig = 0;
        if (sigwait((sigset_t *)arg, &sig) == 0)
            EventRequestQuit();
    }
    return nullptr;
}

int ArchiveMain(const char *path) {
    // The program's modules, so received files are expanded as the client expands them.
    ProgramRegisterModules();
    static sigset_t s_quitSignals;
    sigemptyset(&s_quitSignals);
    sigaddset(&s_quitSignals, SIGINT);
    sigaddset(&s_quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &s_quitSignals, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, &s_quitSignals) != 0) {
        fprintf(stderr, "vyfetch: no signal thread\n");
        return 1;
    }
    pthread_detach(thread);

    std::string full = path;
    char cwd[4096];
    if (full[0] != '/' && getcwd(cwd, sizeof(cwd)))
        full = std::string(cwd) + "/" + full;
    std::u16string wide(full.size() + 1, u'\0');
    if (!OsStrFromUtf8Strict(wide.data(), full.c_str(), wide.size())) {
        fprintf(stderr, "vyfetch: the archive path is not UTF-8\n");
        return 2;
    }
    wide.resize(OsStrLen16(wide.c_str()));
    int error = 0;
    s_run.archive = FileOpenArchive(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!s_run.archive) {
        fprintf(stderr, "vyfetch: cannot open the archive %s (%d)\n", path, error);
        return 1;
    }
    FileSetDefaultArchive(s_run.archive);
    ExeEntryRun(ArchiveProgramStart, ArchiveProgramShutdown);
    HandleClose(s_run.archive);
    ExeFileWaitClosedForTest(wide.c_str());
    return s_run.result;
}

}  // namespace

int main(int argc, char **argv) {
    bool info = false;
    bool raw = false;
    bool low = false;
    const char *archive = nullptr;
    u32 timeoutS = 60;
    std::vector<u32> ids;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--info") {
            info = true;
        } else if (arg == "--raw" && i + 1 < argc) {
            raw = true;
            s_dir = argv[++i];
        } else if (arg == "--archive" && i + 1 < argc) {
            archive = argv[++i];
        } else if (arg == "--flags" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], &s_run.flags))
                return Usage();
        } else if (arg == "--mode" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], &s_run.mode))
                return Usage();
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
    if (archive) {
        // Base ids are positive as signed values; priorities run 0 to 2.
        if (info || raw || ids.empty() || (s_run.flags & 3) >= FILECLI_NUM_PRIORITY)
            return Usage();
        for (u32 id : ids)
            if ((i32)id <= 0)
                return Usage();
        s_run.baseIds = ids;
        s_run.timeoutMs = timeoutS * 1000;
        return ArchiveMain(archive);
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
