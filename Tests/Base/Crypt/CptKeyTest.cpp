/*
 * Checks RC4 key handles and key derivation through the CryptKey calls. Published key streams are
 * reproduced by enciphering zeros in uneven pieces, and a round trip uses two handles made from
 * the same bytes. Derivation is compared with material folded by hand and with one fixed result.
 * The last test expects bad arguments and a handle of another kind to end the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Array.h"

// Reads whole pairs of digits only; an odd last digit would be ignored.
static std::vector<u8> FromHex(const std::string &hex) {
    std::vector<u8> out;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back((u8)std::stoul(hex.substr(k, 2), nullptr, 16));
    return out;
}

static std::string ToHex(const u8 *data, unsigned bytes) {
    std::string out;
    char buf[3];
    for (unsigned k = 0; k < bytes; ++k) {
        snprintf(buf, sizeof(buf), "%02x", data[k]);
        out += buf;
    }
    return out;
}

// Key streams from RFC 6229, read through pieces of uneven size so that the stream is seen to
// continue across calls.
TEST(CptKey, Rc4KeyStreams) {
    struct Row {
        // A byte position in the key stream, at which the 16 bytes of the row begin.
        unsigned offset;
        const char *stream;
    };
    struct Vector {
        const char *key;
        Row rows[6];
    };
    const Vector vectors[] = {
        {"0102030405",
         {{0, "b2396305f03dc027ccc3524a0a1118a8"},
          {16, "6982944f18fc82d589c403a47a0d0919"},
          {240, "28cb1132c96ce286421dcaadb8b69eae"},
          {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
          {1520, "3294f744d8f9790507e70f62e5bbceea"},
          {4096, "ff25b58995996707e51fbdf08b34d875"}}},
        {"0102030405060708090a0b0c0d0e0f10",
         {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
          {16, "5248c4959014126a6e8a84f11d1a9e1c"},
          {240, "065902e4b620f6cc36c8589f66432f2b"},
          {256, "d39d566bc6bce3010768151549f3873f"},
          {1520, "b40110c4190b5622a96116b0017ed297"},
          {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
         {{0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
          {16, "cfa45c9f7e714b54bdfa80027cb14380"},
          {240, "114ae344ded71b35f2e60febad727fd8"},
          {256, "02e1e7056b0f623900496422943e97b6"},
          {1520, "40f250b26d1f096a4afd4c340a588815"},
          {4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"}}},
    };
    // RC4 XORs its key stream into the data, so zeros come out as the stream itself. The last row
    // starts at 4096 and needs 16 bytes, hence 4112.
    const std::vector<u8> zeros(4112);
    for (const Vector &v : vectors) {
        std::vector<u8> key = FromHex(v.key);
        HCryptKey hkey = CryptKeyCreate(CPT_ALG_RC4, (unsigned)key.size(), key.data());
        std::vector<u8> stream;
        TArray<u8> out;
        // Piece sizes run 1, 10, 37, 118, 361, 90 and so on. The added 7 keeps a piece from being
        // empty, so the loop always advances, and the last piece is cut to what is left.
        for (unsigned piece = 1; stream.size() < zeros.size(); piece = piece * 3 % 1000 + 7) {
            unsigned bytes = std::min<unsigned>(piece, (unsigned)(zeros.size() - stream.size()));
            // The input starts at the same zeros each time; only the handle remembers how far the
            // stream has gone.
            CryptKeyProcess(hkey, &out, bytes, zeros.data());
            ASSERT_EQ(out.Count(), bytes);
            stream.insert(stream.end(), out.Ptr(), out.Ptr() + bytes);
        }
        HandleClose(hkey);
        for (const Row &row : v.rows)
            EXPECT_EQ(ToHex(stream.data() + row.offset, 16), row.stream) << v.key << " " << row.offset;
    }
}

TEST(CptKey, SameKeyBytesRestoreTheInput) {
    const u8 keyBytes[] = {9, 8, 7, 6, 5, 4, 3, 2};
    const char text[] = "Processing twice with two keys from the same bytes restores the input.";
    // Two handles are needed because each keeps its own position: deciphering with the first would
    // go on from where enciphering stopped and not restore the text.
    HCryptKey a = CryptKeyCreate(CPT_ALG_RC4, sizeof(keyBytes), keyBytes);
    HCryptKey b = CryptKeyCreate(CPT_ALG_RC4, sizeof(keyBytes), keyBytes);
    TArray<u8> cipher, plain;
    for (int k = 0; k < 300; ++k)
        cipher.Add(0xEE);  // out is set to exactly the processed bytes
    CryptKeyProcess(a, &cipher, sizeof(text), text);
    ASSERT_EQ(cipher.Count(), sizeof(text));
    EXPECT_NE(memcmp(cipher.Ptr(), text, sizeof(text)), 0);
    CryptKeyProcess(b, &plain, cipher.Count(), cipher.Ptr());
    ASSERT_EQ(plain.Count(), sizeof(text));
    EXPECT_EQ(memcmp(plain.Ptr(), text, sizeof(text)), 0);
    // Zero bytes with a null pointer are accepted, and the output is emptied rather than left as
    // it was.
    CryptKeyProcess(b, &plain, 0, nullptr);
    EXPECT_EQ(plain.Count(), 0u);
    HandleClose(a);
    HandleClose(b);
}

// Returns the derived bytes as text so that results compare and print easily. The length is 20
// bytes whatever the length of the material.
static std::string Derive(const std::vector<u8> &material) {
    TArray<u8> out;
    CryptKeyDerive(CPT_ALG_RC4, 0, (unsigned)material.size(), material.data(), &out);
    EXPECT_EQ(out.Count(), 20u);
    return ToHex(out.Ptr(), out.Count());
}

TEST(CptKey, DeriveFoldsThenMixes) {
    std::vector<u8> eight = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Short material repeats: bytes 0-7, 0-7, 0-3.
    std::vector<u8> repeated;
    for (unsigned k = 0; k < 20; ++k)
        repeated.push_back(eight[k % 8]);
    // Equal results also show that the length of the material does not enter the derivation.
    EXPECT_EQ(Derive(eight), Derive(repeated));

    // Long material wraps: bytes 20-24 are XORed into bytes 0-4.
    std::vector<u8> long25;
    // Bytes 20 to 24 of this pattern are all nonzero, so folding changes each of bytes 0 to 4:
    // byte 0 is 0x03, byte 20 is 0x47, and the folded byte is 0x44.
    for (unsigned k = 0; k < 25; ++k)
        long25.push_back((u8)(k * 29 + 3));
    std::vector<u8> folded(long25.begin(), long25.begin() + 20);
    for (unsigned k = 20; k < 25; ++k)
        folded[k - 20] ^= long25[k];
    EXPECT_EQ(Derive(long25), Derive(folded));
    // Without this, code that ignored everything past byte 20 in both calls could go unnoticed.
    EXPECT_NE(Derive(long25), Derive(std::vector<u8>(long25.begin(), long25.begin() + 20)));

    // The mixing step changes the folded bytes, and is fixed for good: enciphered text files
    // depend on it.
    EXPECT_NE(Derive(repeated), ToHex(repeated.data(), 20));
    // The comparisons above would still hold if the mixing changed on both sides; only this
    // literal pins it. If it fails, the derivation has changed, and the literal must not be
    // adjusted to fit.
    EXPECT_EQ(Derive(eight), "1fc529ff6d09669da7c57fa1a893df2355ff66a5");
}

TEST(CptKeyDeathTest, MisuseIsFatal) {
    const u8 keyBytes[] = {1};
    // The pattern may match anywhere in the message, so the name of the argument is enough.
    EXPECT_EXIT(CryptKeyCreate(CPT_ALG_RC4, 0, keyBytes), ::testing::ExitedWithCode(1), "bytes");
    EXPECT_EXIT(CryptKeyCreate(CPT_ALG_RC4, 1, nullptr), ::testing::ExitedWithCode(1), "data");
    // A hash algorithm is no key algorithm and must reach the failing default of the switch, both
    // here and in the derivation below.
    EXPECT_EXIT(CryptKeyCreate(CPT_ALG_SHA1, 1, keyBytes), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    TArray<u8> out;
    EXPECT_EXIT(CryptKeyDerive(CPT_ALG_SHA256, 0, 1, keyBytes, &out), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CryptKeyDerive(CPT_ALG_RC4, 0, 0, keyBytes, &out), ::testing::ExitedWithCode(1),
                "bytes");

    // A handle of another kind fails the access-key check.
    struct CObj : CRefObj {};
    DECLARE_HANDLE(HOther);
    // The key "othr" marks this handle as another kind. The cast below gets it past the compiler,
    // so only the check at run time can refuse it.
    HOther other = HandleCreate<HOther>(new CObj, "HOther", HandleKey("othr"));
    EXPECT_EXIT(CryptKeyProcess((HCryptKey)other, &out, 1, keyBytes), ::testing::ExitedWithCode(1),
                "accessKey");
    // The failing call ran in a child process, so the handle is still open here and has to be
    // closed.
    HandleClose(other);
}
