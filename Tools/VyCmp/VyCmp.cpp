// vycmp: writes the compressed stream the file servers send for a content file.
//   vycmp IN OUT              a method-0 stream of IN
//   vycmp --old OLD IN OUT    a delta of IN against the older version OLD
// The stream is IN itself when compressing does not pay (the reader then takes it as stored).
// Prints "OUTPUTBYTES STREAMBYTES". Exit 0 on success, 1 when a file cannot be read or written,
// 2 on bad usage.
#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

#include "Base/Compress/CmpApi.h"

namespace {

bool ReadAll(const char *path, std::vector<unsigned char> *out) {
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
        out->insert(out->end(), buffer, buffer + n);
        if (out->size() > CMP_MAX_OUTPUT_BYTES) {
            fclose(f);
            return false;
        }
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool WriteAll(const char *path, const unsigned char *data, size_t bytes) {
    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, bytes, f) == bytes;
    return fclose(f) == 0 && ok;
}

int Usage() {
    fprintf(stderr, "usage: vycmp [--old OLD] IN OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    const char *old = nullptr;
    int at = 1;
    if (at + 1 < argc && strcmp(argv[at], "--old") == 0) {
        old = argv[at + 1];
        at += 2;
    }
    if (argc - at != 2)
        return Usage();
    std::vector<unsigned char> source, oldSource;
    for (auto [path, out] : {std::pair{(const char *)argv[at], &source}, std::pair{old, &oldSource}}) {
        if (path && !ReadAll(path, out)) {
            fprintf(stderr, "vycmp: cannot read %s\n", path);
            return 1;
        }
    }
    std::vector<unsigned char> stream(source.size());
    unsigned streamBytes = 0;
    CmpCompress(stream.data(), &streamBytes, source.data(), (unsigned)source.size(),
                oldSource.empty() ? nullptr : oldSource.data(), (unsigned)oldSource.size(), 0);
    if (!WriteAll(argv[at + 1], stream.data(), streamBytes)) {
        fprintf(stderr, "vycmp: cannot write %s\n", argv[at + 1]);
        return 1;
    }
    printf("%zu %u\n", source.size(), streamBytes);
    return 0;
}
