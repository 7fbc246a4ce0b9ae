/*
 * Selects digests and RC4 operations by algorithm number, ending in FATAL for a number the called
 * function does not support. Hashing keeps its working state on the stack for one call. A cipher
 * key instead lives in an object behind a handle: CryptKeyCreate builds it, and CryptKeyProcess
 * looks it up and advances its key stream, so the order of calls determines the output.
 */
#include "Base/Crypt/CptApi.h"

#include <string.h>

#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Array.h"

namespace {

// The object behind an HCryptKey.
class CCryptKey : public CRefObj {
public:
    CCryptKey(unsigned bytes, const u8 *data) { Rc4Init(&m_state, bytes, data); }
    // The permutation is derived from the key, so it is wiped with the object.
    ~CCryptKey() override { explicit_bzero(&m_state, sizeof(m_state)); }

    virtual void Process(TArray<u8> *out, unsigned bytes, const void *data) {
        // Sized first, so that Ptr() has room for the whole output.
        out->SetCount(bytes);
        Rc4Process(&m_state, out->Ptr(), data, bytes);
    }
    // A stream cipher: any length in, the same length out.
    virtual BOOL IsStreamCipher() const { return TRUE; }

private:
    Rc4State m_state;
};

}  // namespace

static const char *const CRYPT_KEY_TYPE = "HCryptKey";

[[noreturn]] static void BadAlgorithm() {
    FATAL("No valid case for switch variable 'algorithm'");
}

void CryptHash(unsigned algorithm, void *digest, unsigned count, const unsigned sizes[],
               const void *datas[]) {
    switch (algorithm) {
        case CPT_ALG_SHA1: {
            ShsInfo info;
            // The digest buffer is passed to each SHA-1 step, whereas SHA-256 takes it only at the
            // end.
            ShsInit(&info, digest);
            for (unsigned k = 0; k < count; ++k)
                ShsUpdate(&info, digest, datas[k], sizes[k]);
            ShsFinal(&info, digest);
            break;
        }
        case CPT_ALG_SHA256: {
            Sha256Info info;
            Sha256Init(&info);
            for (unsigned k = 0; k < count; ++k)
                Sha256Update(&info, datas[k], sizes[k]);
            Sha256Final(&info, digest);
            break;
        }
        default:
            BadAlgorithm();
    }
}

void CryptHashBuffer(unsigned algorithm, void *digest, unsigned bytes, const void *data) {
    CryptHash(algorithm, digest, 1, &bytes, &data);
}

HCryptKey CryptKeyCreate(unsigned algorithm, unsigned bytes, const u8 *data) {
    if (algorithm != CPT_ALG_RC4)
        BadAlgorithm();
    return HandleCreate<HCryptKey>(new CCryptKey(bytes, data), CRYPT_KEY_TYPE, CRYPT_KEY_ACCESS);
}

void CryptKeyProcess(HCryptKey key, TArray<u8> *out, unsigned bytes, const void *data) {
    // The cast relies on handles with this access value being created only around a CCryptKey, as
    // CryptKeyCreate does.
    CCryptKey *object = static_cast<CCryptKey *>(HandleGetObject(key, CRYPT_KEY_ACCESS));
    ASSERT(object);
    object->Process(out, bytes, data);
}

void CryptKeyDerive(unsigned algorithm, u32 unused, unsigned bytes, const void *data,
                    TArray<u8> *out) {
    (void)unused;
    if (algorithm != CPT_ALG_RC4)
        BadAlgorithm();
    // Rc4DeriveKey writes a fixed 20 bytes through a bare pointer, so the array must have that
    // size beforehand.
    out->SetCount(RC4_DERIVED_KEY_BYTES);
    Rc4DeriveKey(bytes, data, out->Ptr());
}
