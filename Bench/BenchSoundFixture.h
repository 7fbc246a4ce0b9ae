// The committed MP3 fixtures of the decoder's tests, read whole for the sound benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The bytes of Tests/Data/Sound/<name>; a missing fixture ends the benchmark.
inline std::vector<unsigned char> BenchReadSoundFixture(const char *name) {
    std::string path = std::string(VY_SOURCE_DIR) + "/Tests/Data/Sound/" + name;
    std::vector<unsigned char> bytes;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    if (bytes.empty()) {
        fprintf(stderr, "missing fixture %s\n", path.c_str());
        exit(1);
    }
    return bytes;
}
