/*
 * Turns two strings into one 256-byte RSA-OAEP block. KsmEncrypt obtains the modulus first, lays
 * the joined text out in a padded block, masks that block in two passes of KsmMaskXor and raises
 * it to the public exponent with CBigNum. Sha1 supplies both the label hash and the mask bytes.
 * The block and the result run most significant byte first but the big numbers least significant
 * first, so the bytes are reversed on the way in and out.
 */
#include "Net/Services/KsmEncrypt/KsmEncrypt.h"

#include <string.h>

#include <algorithm>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptRsa.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Os/OsSetting.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/GameLib/GmLib.h"

// The public half of Tools/TestServer/keys/store-test-rsa.pem.
static const char16_t s_defaultKey[] =
    u"E1CEB3933EC66DD5AA4AC5C11FAD745719C0EE94A0B1B12CF222835B700EAD7E"
    u"F2E1D281B9A352553996921E69D5202FDCC83DCE848506154138507FF1B47657"
    u"F9D30822FD949235CF088C98453A860E79D90BEE6A2E58D79A4E0258F40F40C0"
    u"732A1B6F95ACC05B2AC0C1D0CED76FDA462B156CD53E9BC0CF944BA50BC2A142"
    u"8A4505393B82E66ACCBCD167FE7D811FBFE16E2D35A14FBD5CD9CE43485489C1"
    u"480AF8D7806A300FC370393AB925184E81E52099A55C48ADA877C93D1687AAD6"
    u"CEF505B3A501741C376F819E9728D2BCC72E57F1F62897B06342F2777A6C59C9"
    u"9F0A7FB6C61DB49F918425134D45B0AB5ECF0BF109C976719203521C08BE436D";

const char16_t *KsmGetDefaultKey() {
    return s_defaultKey;
}

// SHA-1 in the standard byte order (the hash keeps its state words least significant byte first).
static void Sha1(const void *a, unsigned aBytes, const void *b, unsigned bBytes, u8 out[KSM_HASH_BYTES]) {
    ShsInfo info;
    u8 digest[KSM_HASH_BYTES];
    ShsInit(&info, digest);
    if (aBytes)
        ShsUpdate(&info, digest, a, aBytes);
    if (bBytes)
        ShsUpdate(&info, digest, b, bBytes);
    ShsFinal(&info, digest);
    // Reverses each group of four: digest bytes 3, 2, 1, 0 become out bytes 0, 1, 2, 3.
    for (unsigned w = 0; w < KSM_HASH_BYTES; w += 4)
        for (unsigned k = 0; k < 4; ++k)
            out[w + k] = digest[w + 3 - k];
    explicit_bzero(digest, sizeof(digest));
}

// Hashes seed plus a big-endian counter for every 20 bytes of mask. A 235-byte data block takes 12
// hashes and uses 15 bytes of the last. Being an XOR, a second call with the same seed restores
// the data.
void KsmMaskXor(const u8 *seed, unsigned seedBytes, u8 *data, unsigned dataBytes) {
    u8 mask[KSM_HASH_BYTES];
    for (u32 counter = 0, done = 0; done < dataBytes; ++counter) {
        u8 c[4] = {(u8)(counter >> 24), (u8)(counter >> 16), (u8)(counter >> 8), (u8)counter};
        Sha1(seed, seedBytes, c, sizeof(c), mask);
        for (unsigned k = 0; k < KSM_HASH_BYTES && done < dataBytes; ++k)
            data[done++] ^= mask[k];
    }
    explicit_bzero(mask, sizeof(mask));
}

unsigned KsmEncrypt(unsigned dstBytes, u8 *dst, const char16_t *first, const char16_t *second) {
    ASSERT(dst && first && second);
    const unsigned outBytes = KSM_OUT_BYTES;
    ASSERT(dstBytes >= outBytes);

    // "first:second" as UTF-8; the lengths are measured before anything is copied.
    const unsigned firstBytes = StrUtf8Bytes(first, StrLen(first)) - 1;
    const unsigned secondBytes = StrUtf8Bytes(second, StrLen(second)) - 1;
    const unsigned srcBytes = firstBytes + 1 + secondBytes;
    const unsigned destBytes = outBytes;
    const unsigned HASH_LEN = KSM_HASH_BYTES;
    // The limit is 256 - 40 - 2 = 214 bytes. At exactly 214 the 01 marker directly follows the
    // label hash, with no zeros between.
    ASSERT(srcBytes <= destBytes - 2 * HASH_LEN - 2);

    char16_t keyText[2 * RSA_MODULUS_BYTES + 16];
    OsSettingGet(KSM_SETTING_STORE_KEY, s_defaultKey, arrsize(keyText), keyText);
    u8 modulusBe[RSA_MODULUS_BYTES];
    if (!CryptParseRsaModulus(keyText, modulusBe)) {
        LogMsg(LOG_TYPE_ERROR, "Store: the StoreKey setting is not an RSA-2048 modulus in hex");
        return 0;
    }

    // EM = 00 || maskedSeed || maskedDB, DB = lHash || 00.. || 01 || M.
    u8 em[KSM_OUT_BYTES] = {};
    u8 *seed = em + 1;
    u8 *db = em + 1 + HASH_LEN;
    const unsigned dbBytes = outBytes - HASH_LEN - 1;
    Sha1(nullptr, 0, nullptr, 0, db);
    u8 *message = db + dbBytes - srcBytes;
    message[-1] = 0x01;
    char utf8[KSM_MAX_SRC_BYTES + 1];
    StrToUtf8(utf8, first, firstBytes + 1);
    // Replaces the first string's terminator with the separator.
    utf8[firstBytes] = ':';
    StrToUtf8(utf8 + firstBytes + 1, second, secondBytes + 1);
    memcpy(message, utf8, srcBytes);
    explicit_bzero(utf8, sizeof(utf8));
    GmRandomBytes(HASH_LEN, seed);
    // The order matters: the seed is masked with the already masked data block, so a decryptor
    // recovers the seed first and the data block second.
    KsmMaskXor(seed, HASH_LEN, db, dbBytes);
    KsmMaskXor(db, dbBytes, seed, HASH_LEN);

    u8 le[KSM_OUT_BYTES];
    // CBigNum takes its bytes least significant first. The buffer le is used again below for the
    // message.
    std::reverse_copy(modulusBe, modulusBe + RSA_MODULUS_BYTES, le);
    CBigNum modulus(RSA_MODULUS_BYTES, le), exponent(RSA_PUBLIC_EXPONENT), value;
    std::reverse_copy(em, em + outBytes, le);
    // The masks can be undone without any key, so em is as sensitive as the text itself.
    explicit_bzero(em, sizeof(em));
    CBigNum plain(outBytes, le);
    explicit_bzero(le, sizeof(le));
    value.PowMod(&plain, &exponent, &modulus);

    unsigned wordBytes;
    const u8 *out = (const u8 *)value.GetBytes(&wordBytes);
    // A result with high zero bytes may come back shorter than 256 bytes; the cleared buffer
    // supplies the leading zeros.
    memset(dst, 0, outBytes);
    for (unsigned k = 0; k < wordBytes && k < outBytes; ++k)
        dst[outBytes - 1 - k] = out[k];
    return outBytes;
}
