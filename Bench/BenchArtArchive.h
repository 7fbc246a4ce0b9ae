// An empty default archive for the skins' art, made once per process: the art stays loading, as
// missing content does, so the benchmarks time the frames and not the art's decoding.
#pragma once

#include <stdlib.h>

#include <string>

#include "Base/File/File.h"
#include "Bench/BenchPrefs.h"
#include "Base/Rtl/Prop.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"

inline void BenchOpenArtArchive() {
    static HArchive archive = nullptr;
    if (archive)
        return;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vybench-XXXXXX";
    if (!mkdtemp(dir.data()))
        abort();
    std::u16string path;
    for (char c : dir + "/art.dat")
        path += char16_t(c);
    archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    PropContext *context = PropContextGet();
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(context);
}

// The art archive and the default preferences (none read from disk), as a screen's benchmark
// starts with.
inline void BenchOpenArtArchiveWithDefaultPrefs() {
    BenchOpenArtArchive();
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    BenchRegisterPrefs();
    PrefInitialize();
}
