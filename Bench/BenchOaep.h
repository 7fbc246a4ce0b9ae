// OpenSSL's RSAES-OAEP encryption (SHA-1, MGF1-SHA-1) under the committed test store key: the peer
// the checkout benchmarks time the card's encryption against.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdio.h>

class CBenchOaep {
public:
    CBenchOaep() {
        FILE *f = fopen(VY_SOURCE_DIR "/Tools/TestServer/keys/store-test-rsa.pem", "r");
        m_key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
        if (f)
            fclose(f);
        if (!m_key)
            return;
        m_ctx = EVP_PKEY_CTX_new(m_key, nullptr);
        EVP_PKEY_encrypt_init(m_ctx);
        EVP_PKEY_CTX_set_rsa_padding(m_ctx, RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(m_ctx, EVP_sha1());
        EVP_PKEY_CTX_set_rsa_mgf1_md(m_ctx, EVP_sha1());
    }
    ~CBenchOaep() {
        EVP_PKEY_CTX_free(m_ctx);
        EVP_PKEY_free(m_key);
    }
    CBenchOaep(const CBenchOaep &) = delete;
    CBenchOaep &operator=(const CBenchOaep &) = delete;

    // False when the key could not be read.
    bool Ready() const { return m_ctx != nullptr; }
    int Encrypt(unsigned char *out, size_t *outBytes, const void *in, size_t inBytes) {
        return EVP_PKEY_encrypt(m_ctx, out, outBytes, static_cast<const unsigned char *>(in), inBytes);
    }

private:
    EVP_PKEY *m_key = nullptr;
    EVP_PKEY_CTX *m_ctx = nullptr;
};
