// A temporary folder of the harness's own, made on first use and removed at exit (each input's
// files must be removed after use).
#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace fuzz {

inline char g_tempDir[4096];

inline void RemoveTempDir() {
    rmdir(g_tempDir);
}

inline const char *TempDir() {
    if (!g_tempDir[0]) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyfuzz-XXXXXX";
        if (pattern.size() >= sizeof(g_tempDir) || !mkdtemp(pattern.data()))
            abort();
        memcpy(g_tempDir, pattern.c_str(), pattern.size() + 1);
        atexit(RemoveTempDir);
    }
    return g_tempDir;
}

}  // namespace fuzz
