// Checkout field encryption, checked by decrypting with the standard tool and the test key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Base/Os/OsReg.h"
#include "Net/Services/KsmEncrypt/KsmEncrypt.h"
#include "Tests/TestSupport.h"

namespace {

// Encrypts two UTF-16 fields with KsmEncrypt and has the openssl command decrypt the block, which
// must give the fields back joined by a colon. The block and the recovered text travel through two
// files in the fixture's directory, and XDG_CONFIG_HOME points at that same directory. Other tests
// pin the longest message, the smallest output buffer and the refusal of a bad key read from the
// registry.
std::string KeyPath() {
    return TestDataPath("../../Tools/TestServer/keys/store-test-rsa.pem");
}

// The plaintext the standard tool recovers from a 256-byte block, or "" when it refuses it.
std::string Decrypt(const CTestDir &dir, const u8 *block) {
    std::string in = dir.File("cipher"), out = dir.File("plain");
    TestWriteFile(in, std::string((const char *)block, KSM_OUT_BYTES));
    std::string cmd = "openssl pkeyutl -decrypt -inkey " + KeyPath() + " -in " + in + " -out " + out +
                      " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1"
                      " 2>/dev/null";
    // A plaintext file from an earlier call may still be there, so a failed run has to return
    // before the read or old text would pass for this block's.
    if (system(cmd.c_str()) != 0)
        return "";
    return TestReadFile(out);
}

class KsmEncryptTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1); }
    CTestDir m_dir;
};

TEST_F(KsmEncryptTest, TheStandardToolDecryptsTheJoinedFields) {
    struct Case {
        const char16_t *first, *second;
        std::string plain;
    } cases[] = {
        {u"4111111111111111", u"123", "4111111111111111:123"},
        {u"", u"", ":"},
        {u"\u00e9t\u00e9", u"\u20ac", "\xc3\xa9t\xc3\xa9:\xe2\x82\xac"},
    };
    // The third case checks the conversion to UTF-8: each e-acute takes two bytes and the euro
    // sign three, so the message is 5 + 1 + 3 = 9 bytes.
    for (const Case &c : cases) {
        // Four bytes larger than needed, so that the result must be the block size and not the
        // size of the buffer passed in.
        u8 block[KSM_OUT_BYTES + 4] = {};
        EXPECT_EQ(KsmEncrypt(sizeof(block), block, c.first, c.second), KSM_OUT_BYTES);
        EXPECT_EQ(Decrypt(m_dir, block), c.plain);
    }
    // A fresh seed every time.
    u8 a[KSM_OUT_BYTES], b[KSM_OUT_BYTES];
    KsmEncrypt(sizeof(a), a, u"card", u"code");
    KsmEncrypt(sizeof(b), b, u"card", u"code");
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
    EXPECT_EQ(Decrypt(m_dir, a), "card:code");
    EXPECT_EQ(Decrypt(m_dir, b), "card:code");
}

TEST_F(KsmEncryptTest, TheLongestMessageFitsAndOneByteMoreAsserts) {
    // OAEP with the 20-byte SHA-1 hash leaves 256 - 2 * 20 - 2 = 214 bytes, which 212 letters, the
    // colon and one more letter fill exactly.
    std::u16string first(212, u'a');
    u8 block[KSM_OUT_BYTES];
    ASSERT_EQ(KsmEncrypt(sizeof(block), block, first.c_str(), u"b"), KSM_OUT_BYTES);  // 214 bytes
    EXPECT_EQ(Decrypt(m_dir, block), std::string(212, 'a') + ":b");
    // EXPECT_DEATH runs the call in a child process, so the assert ends that process and the test
    // goes on.
    EXPECT_DEATH(KsmEncrypt(sizeof(block), block, first.c_str(), u"bc"), "srcBytes <= destBytes - 2 \\* HASH_LEN - 2");
    EXPECT_DEATH(KsmEncrypt(sizeof(block) - 1, block, u"a", u"b"), "dstBytes >= outBytes");
}

TEST_F(KsmEncryptTest, AMalformedKeyRefusesWithALoggedReason) {
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
    std::u16string even = std::u16string(KsmGetDefaultKey());
    even.back() = u'C';  // an even modulus is no RSA key
    for (const std::u16string &value : {std::u16string(u"not hex"), std::u16string(u"ABCD"), even}) {
        ASSERT_TRUE(OsRegSetString(key, KSM_SETTING_STORE_KEY, value.c_str()));
        CTestLog log;
        u8 block[KSM_OUT_BYTES] = {};
        EXPECT_EQ(KsmEncrypt(sizeof(block), block, u"card", u"code"), 0u);
        bool logged = false;
        for (const std::string &line : log.Take())
            logged |= line.find("StoreKey") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    OsRegCloseKey(key);
}

}  // namespace
