// vsgen: prints the vertex program the back end generates for one key, so maintainers can read
// it (Tools/dx9s.py disassembles the token line).
//
//   vsgen [--groups N] <key> <vertex format> [texture words...]
//
// Numbers take C syntax. N is the maximum transform-group count (default 67, that of 256
// constants). Output: "map" and the {id, register word} pairs, then "tokens" and every token.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

static bool ParseNumber(const char *text, u32 *out) {
    char *end;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    if (!*text || *end || errno || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    *out = (u32)v;
    return true;
}

static int Usage() {
    fprintf(stderr, "usage: vsgen [--groups N] <key> <vertex format> [texture words...]\n");
    return 2;
}

int main(int argc, char **argv) {
    u32 groups = 67;
    int i = 1;
    if (i < argc && strcmp(argv[i], "--groups") == 0) {
        if (i + 1 >= argc || !ParseNumber(argv[i + 1], &groups) || groups > 0xFFFF)
            return Usage();
        i += 2;
    }
    if (argc - i < 2)
        return Usage();
    u32 key, format;
    if (!ParseNumber(argv[i], &key) || !ParseNumber(argv[i + 1], &format))
        return Usage();
    std::vector<u32> words;
    for (int k = i + 2; k < argc; ++k) {
        u32 w;
        if (!ParseNumber(argv[k], &w))
            return Usage();
        words.push_back(w);
    }
    if (words.size() > SHADER_GEN_MAX_TEX_WORDS) {
        fprintf(stderr, "vsgen: at most %u texture words\n", SHADER_GEN_MAX_TEX_WORDS);
        return 2;
    }
    if (((key >> 6) & 3) == 3) {
        fprintf(stderr, "vsgen: haze mode 3 does not exist\n");
        return 2;
    }
    std::vector<u32> tokens;
    DxConstantMap map;
    BOOL ok = Dx9ShaderGenerate(&tokens, &map, key, format, (unsigned)words.size(), words.data(),
                                groups);
    printf("map");
    for (size_t k = 0; k + 1 < map.size(); k += 2)
        printf(" %u 0x%x", map[k], map[k + 1]);
    printf("\ntokens");
    for (u32 t : tokens)
        printf(" %08x", t);
    printf("\n");
    if (!ok) {
        fprintf(stderr, "vsgen: the program does not fit the constant registers\n");
        return 1;
    }
    return 0;
}
