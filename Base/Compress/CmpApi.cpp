/*
 * Packs and unpacks single byte blocks around the dictionary coder. Packing writes a 4-bit method,
 * lets the coder append its stream, and falls back to a plain copy when too little is saved.
 * Unpacking compares the two sizes first, and reads a method only when they differ. Nothing in the
 * stream marks a plain copy, so both directions depend on the caller keeping both sizes.
 */
#include "Base/Compress/CmpApi.h"

#include <cstdint>
#include <cstring>

#include "Base/Compress/CmpDict.h"
#include "Base/Rtl/Log.h"

namespace {

// Range checks compare addresses as integers, since ordering pointers into unrelated buffers is
// not defined.
typedef uintptr_t unsigned_ptr;

// A stream shorter than this cannot beat the 4-byte saving a compressed result must show.
constexpr unsigned MIN_COMPRESSIBLE_BYTES = 8;

BOOL Corrupt() {
    LogMsg(LOG_TYPE_ERROR, "CmpDecompress(): corrupt data");
    return FALSE;
}

}  // namespace

void CmpCompress(void *outputData, unsigned *outputBytes, const void *sourceData,
                 unsigned sourceBytes, const void *oldSourceData, unsigned oldSourceBytes,
                 unsigned flags) {
    ASSERT(!flags);
    // The source must survive encoding: matches are read from it while output is written, and the
    // fallback copies it afterwards.
    ASSERT(((unsigned_ptr)outputData + sourceBytes <= (unsigned_ptr)sourceData) || ((unsigned_ptr)sourceData + sourceBytes <= (unsigned_ptr)outputData));
    ASSERT(((unsigned_ptr)outputData + sourceBytes <= (unsigned_ptr)oldSourceData) || ((unsigned_ptr)oldSourceData + oldSourceBytes <= (unsigned_ptr)outputData));

    // For a 100-byte source, old data of 50 to 200 bytes qualifies. Doubling in 64 bits keeps
    // large sizes from wrapping.
    const BOOL delta = oldSourceData && (u64)oldSourceBytes * 2 >= sourceBytes &&
                       (u64)sourceBytes * 2 >= oldSourceBytes;
    if (delta) {
        ASSERT(oldSourceData);
        ASSERT(oldSourceBytes);
    }

    if (sourceBytes >= MIN_COMPRESSIBLE_BYTES) {
        CCmpBitWriter writer(outputData, sourceBytes);
        if (delta) {
            writer.Write(CMP_METHOD_DELTA, 4);
            CmpDictEncodeDelta(&writer, (const u8 *)sourceData, sourceBytes,
                               (const u8 *)oldSourceData, oldSourceBytes);
        } else {
            writer.Write(CMP_METHOD_WINDOW, 4);
            CmpDictEncode(&writer, (const u8 *)sourceData, sourceBytes);
        }
        writer.FlushPartial();
        *outputBytes = writer.BytesStored();
        ASSERT(*outputBytes <= sourceBytes);
        // A 100-byte source keeps a 96-byte stream, but 97 bytes are overwritten by the copy. A
        // kept stream therefore never has the source's size.
        if (*outputBytes + 4 <= sourceBytes)
            return;
    }
    // Not worth it: the source itself, which the reader tells by its size.
    if (sourceBytes)
        memcpy(outputData, sourceData, sourceBytes);
    *outputBytes = sourceBytes;
}

BOOL CmpDecompress(void *outputData, unsigned outputBytes, const void *compressedData,
                   unsigned compressedBytes, const void *oldSourceData, unsigned oldSourceBytes) {
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(((unsigned_ptr)outputData + outputBytes <= (unsigned_ptr)compressedData) || ((unsigned_ptr)compressedData + compressedBytes <= (unsigned_ptr)outputData));
    ASSERT(((unsigned_ptr)outputData + outputBytes <= (unsigned_ptr)oldSourceData) || ((unsigned_ptr)oldSourceData + oldSourceBytes <= (unsigned_ptr)outputData));

    // Both sizes come from outside: refuse what no writer produces.
    if (!CmpSizesValid(outputBytes, compressedBytes))
        return Corrupt();
    // Must precede any bit reading, as stored data has no method field.
    if (compressedBytes == outputBytes) {
        if (outputBytes)
            memcpy(outputData, compressedData, outputBytes);
        return TRUE;
    }

    CCmpBitReader reader(compressedData, compressedBytes);
    unsigned method = reader.Read(4);
    if (method != CMP_METHOD_WINDOW && method != CMP_METHOD_DELTA)
        return Corrupt();
    // Without old data oldSourceBytes is 0, so any delta match fails the decoder's range check.
    if (!CmpDictDecode(&reader, method, (u8 *)outputData, outputBytes,
                       (const u8 *)oldSourceData, oldSourceBytes))
        return Corrupt();
    return TRUE;
}
