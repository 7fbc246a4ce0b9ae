// A temporary folder of the harness's own, made on first use and removed at exit (each input's
// files must be removed after use).
#pragma once

#include <fcntl.h>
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

// Writes the input to a new file of the folder (a new name each time: the previous file's
// descriptor may still be closing) and returns its path.
inline std::string WriteTempFile(const char *prefix, const void *data, size_t size) {
    static unsigned s_count;
    std::string path = std::string(TempDir()) + "/" + prefix + std::to_string(s_count++);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != (ssize_t)size)
        abort();
    close(fd);
    return path;
}

}  // namespace fuzz
