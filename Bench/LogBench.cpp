// Messages per second written to a log file, against fprintf of the same line to a stream.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Base/Rtl/Log.h"

static std::string TempPath(const char *name) {
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + std::to_string(getpid());
}

static void BM_LogMsgToFile(benchmark::State &state) {
    std::string path = TempPath("vy-logbench-");
    std::u16string widePath(path.begin(), path.end());
    unsigned file = LogFileOpen(widePath.c_str());
    int i = 0;
    for (auto _ : state)
        LogMsg(LOG_TYPE_DEBUG, u"Frame %d took %u ms in %s", ++i, 17u, u"render");
    LogFileClose(file);
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogMsgToFile);

// The same line through plain fprintf, once buffered and once flushed per line as the log is.
static void BM_Fprintf(benchmark::State &state) {
    std::string path = TempPath("vy-printfbench-");
    FILE *f = fopen(path.c_str(), "w");
    bool flush = state.range(0);
    int i = 0;
    for (auto _ : state) {
        fprintf(f, "%s: Frame %d took %u ms in %s\n", "Debug", ++i, 17u, "render");
        if (flush)
            fflush(f);
    }
    fclose(f);
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fprintf)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
