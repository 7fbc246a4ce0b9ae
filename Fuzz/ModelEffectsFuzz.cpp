// Checks arbitrary bytes as a model effect table; one that passes is read through every lookup,
// which must stay inside the bytes.
#include <cstdint>
#include <vector>

#include "Engine/Model/MdlEffect.h"

// Validation is the gate: the lookups run only on a table that passed, first by key alone, then by
// key and id, following each entry found to its words, vectors and names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Sized exactly to the input, so a read past the end leaves the allocation.
    std::vector<u8> bytes(data, data + size);
    if (!ModelEffectsValidate(&bytes))
        return 0;
    ModelEffectTable table;
    table.bytes = std::move(bytes);
    // Points into the table's own bytes, so it is set after the move.
    table.data = table.bytes.data();
    table.textures.assign(ModelEffectsTextureCount(table.data), nullptr);
    table.colors.assign(ModelEffectsColorCount(table.data), nullptr);
    std::vector<u32> keys = {0, 1, 2, 3, 5, 0x0305, 0xFFFFFFFF};
    // The input also picks a key of its own, low byte first: 05 03 00 00 gives 0x0305.
    if (size >= 4)
        keys.push_back((u32)data[0] | (u32)data[1] << 8 | (u32)data[2] << 16 | (u32)data[3] << 24);
    for (u32 key : keys) {
        HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
        unsigned ops[MDLEXP_MAX_MTL_SHADERS], count = 0;
        u32 flags[MDLEXP_MAX_MTL_SHADERS], instance = 0, effect = 0;
        int arrays[MDLEXP_MAX_MTL_SHADERS], transforms[MDLEXP_MAX_MTL_SHADERS];
        ModelEffectsFindLayerEffect(&table, key, &count, textures, ops, flags, arrays, transforms, 1,
                                    &instance, &effect);
        for (u32 id : {0u, 1u, 2u, 10u, 100u}) {
            const u8 *entry = ModelEffectsFindEntry(&table, key, id, u"a.mat");
            if (!entry)
                continue;
            ModelEffectEntry e = ModelEffectsReadEntry(&table, entry);
            // The values are dropped; only the reads matter.
            for (u32 t = 0; t < e.texCount; ++t)
                (void)ModelEffectsWord(e.texIndex, t);
            for (u32 p = 0; p < e.paramCount; ++p) {
                // Only constant parameters are followed to a vector and a name.
                if (ModelEffectsWord(e.paramKinds, p) != MMET_PARAM_CONSTANT)
                    continue;
                float value[4];
                ModelEffectsVector(&table, ModelEffectsWord(e.paramValues, p), value);
                // Walked to its terminator, so the whole name is read.
                const char *name = ModelEffectsConstantName(&table, ModelEffectsWord(e.paramNames, p));
                while (*name)
                    ++name;
            }
        }
    }
    return 0;
}
