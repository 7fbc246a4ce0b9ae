// The GL device's translators of vertex and pixel program tokens over any bytes (programs come
// from compiled materials in the archive). The first byte picks the translator and, for pixel
// programs, the texture kinds; the rest are the tokens. Each either refuses the stream with a
// reason or gives a shader source.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/Gfx/Gl/GfxGlShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    std::vector<u32> tokens((size - 1) / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), data + 1, tokens.size() * 4);
    std::string source, error;
    bool ok;
    if (data[0] & 1) {
        GlVsProgram program;
        ok = GlVsTranslate(tokens.data(), tokens.size(), &program, &error);
        source = program.source;
    } else {
        GlPsEnv env = GlPsEnvDefault();
        for (u32 i = 0; i < GL_MAX_STAGES; ++i)
            env.texType[i] = (data[0] >> (1 + i % 7)) & 1 ? 2 : 1;
        env.fog = (data[0] >> 7) & 1;
        ok = GlPsTranslate(tokens.data(), tokens.size(), env, &source, &error);
    }
    if (ok == source.empty() || ok == !error.empty())
        abort();
    return 0;
}
