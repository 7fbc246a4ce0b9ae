#include "Base/Crypt/CptApi.h"

#include "Base/Crypt/CptSha.h"

void CryptHash(unsigned algorithm, void *digest, unsigned count, const unsigned sizes[],
               const void *datas[]) {
    switch (algorithm) {
        case CPT_ALG_SHA1: {
            ShsInfo info;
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
            FATAL("No valid case for switch variable 'algorithm'");
    }
}

void CryptHashBuffer(unsigned algorithm, void *digest, unsigned bytes, const void *data) {
    CryptHash(algorithm, digest, 1, &bytes, &data);
}
