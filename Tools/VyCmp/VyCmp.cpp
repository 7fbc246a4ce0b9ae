// vycmp: writes the compressed streams the file servers send for content files.
//   vycmp IN OUT              a method-0 stream of IN
//   vycmp --old OLD IN OUT    a delta of IN against the older version OLD
//   vycmp --jobs LIST         one stream per line of LIST: "IN OUT" or "IN OUT OLD"
//   vycmp --expand BYTES IN OUT   IN, a method-0 stream of BYTES bytes, expanded (tests read
//                             compressed archive streams with it)
// A stream is IN itself when compressing does not pay (the reader then takes it as stored).
// Prints "OUTPUTBYTES STREAMBYTES" per stream. Exit 0 on success, 1 when a file cannot be read
// or written, 2 on bad usage.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"

namespace {

bool ReadAll(const std::string &path, std::vector<unsigned char> *out) {
    FILE *f = fopen(path.c_str(), "rb");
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

bool WriteAll(const std::string &path, const unsigned char *data, size_t bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, bytes, f) == bytes;
    return fclose(f) == 0 && ok;
}

// One stream; old may be empty.
bool Compress(const std::string &in, const std::string &out, const std::string &old) {
    std::vector<unsigned char> source, oldSource;
    for (auto [path, data] : {std::pair{&in, &source}, std::pair{&old, &oldSource}}) {
        if (!path->empty() && !ReadAll(*path, data)) {
            fprintf(stderr, "vycmp: cannot read %s\n", path->c_str());
            return false;
        }
    }
    std::vector<unsigned char> stream(source.size());
    unsigned streamBytes = 0;
    CmpCompress(stream.data(), &streamBytes, source.data(), (unsigned)source.size(),
                oldSource.empty() ? nullptr : oldSource.data(), (unsigned)oldSource.size(), 0);
    if (!WriteAll(out, stream.data(), streamBytes)) {
        fprintf(stderr, "vycmp: cannot write %s\n", out.c_str());
        return false;
    }
    printf("%zu %u\n", source.size(), streamBytes);
    return true;
}

bool Expand(unsigned bytes, const std::string &in, const std::string &out) {
    std::vector<unsigned char> stream, output(bytes);
    if (!ReadAll(in, &stream)) {
        fprintf(stderr, "vycmp: cannot read %s\n", in.c_str());
        return false;
    }
    if (!CmpSizesValid(bytes, (unsigned)stream.size()) ||
        !CmpDecompress(output.data(), bytes, stream.data(), (unsigned)stream.size(), nullptr, 0)) {
        fprintf(stderr, "vycmp: %s does not expand to %u bytes\n", in.c_str(), bytes);
        return false;
    }
    if (!WriteAll(out, output.data(), output.size())) {
        fprintf(stderr, "vycmp: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

int Usage() {
    fprintf(stderr, "usage: vycmp [--old OLD] IN OUT\n       vycmp --jobs LIST\n"
                    "       vycmp --expand BYTES IN OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--jobs") == 0) {
        std::ifstream list(argv[2]);
        if (!list) {
            fprintf(stderr, "vycmp: cannot read %s\n", argv[2]);
            return 1;
        }
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream words(line);
            std::string in, out, old, extra;
            words >> in >> out >> old >> extra;
            if (in.empty())
                continue;
            if (out.empty() || !extra.empty())
                return Usage();
            if (!Compress(in, out, old))
                return 1;
        }
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "--old") == 0)
        return Compress(argv[3], argv[4], argv[2]) ? 0 : 1;
    if (argc == 5 && strcmp(argv[1], "--expand") == 0) {
        char *end = nullptr;
        unsigned long bytes = strtoul(argv[2], &end, 10);
        if (!*argv[2] || *end || bytes > CMP_MAX_OUTPUT_BYTES)
            return Usage();
        return Expand((unsigned)bytes, argv[3], argv[4]) ? 0 : 1;
    }
    if (argc == 3 && argv[1][0] != '-')
        return Compress(argv[1], argv[2], "") ? 0 : 1;
    return Usage();
}
