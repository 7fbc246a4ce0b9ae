// The fixtures in Tests/Data/Crypt were made with the key tool on the committed test key:
//   openssl genrsa -out RsaTestKey.pem 2048
//   openssl rsa -in RsaTestKey.pem -pubout -out RsaTestKey.pub
//   openssl rsa -pubin -in RsaTestKey.pub -noout -modulus > RsaTestModulus.txt
//   openssl dgst -sha256 -sign RsaTestKey.pem -out RsaMessage.sig RsaMessage.bin   (and RsaEmpty)
//   openssl dgst -sha1 -sign RsaTestKey.pem -out RsaMessageSha1.sig RsaMessage.bin
#include <gtest/gtest.h>

#include <string>

#include "Base/Crypt/CptRsa.h"
#include "Base/Rtl/Log.h"
#include "Tests/TestSupport.h"

static std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

static std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Crypt/") + name).c_str()));
}

static BOOL Verify(const std::u16string &key, const std::string &data, const std::string &sig) {
    return CryptVerifyRsaSha256(key.c_str(), data.data(), (unsigned)data.size(), sig.data(),
                                (unsigned)sig.size());
}

// The messages logged since the reader was made, one per line.
static std::string LoggedSince(LogQueue reader) {
    std::string all;
    unsigned severity;
    while (const char16_t *text = LogQueueRead(reader, &severity)) {
        for (; *text; ++text)
            all += (char)*text;
        all += "\n";
    }
    return all;
}

class CptRsa : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = Wide(Fixture("RsaTestModulus.txt"));
        m_data = Fixture("RsaMessage.bin");
        m_sig = Fixture("RsaMessage.sig");
        ASSERT_EQ(m_key.rfind(u"Modulus=", 0), 0u);
        ASSERT_EQ(m_data.size(), 5000u);
        ASSERT_EQ(m_sig.size(), 256u);
    }
    std::u16string m_key;
    std::string m_data, m_sig;
};

TEST_F(CptRsa, AcceptsSignaturesOfTheKeyTool) {
    EXPECT_TRUE(Verify(m_key, m_data, m_sig));
    EXPECT_TRUE(Verify(m_key, "", Fixture("RsaEmpty.sig")));

    // The modulus alone, in lower case, with blanks around it.
    std::u16string bare = m_key.substr(8);
    while (!bare.empty() && bare.back() == u'\n')
        bare.pop_back();
    std::u16string lower;
    for (char16_t ch : bare)
        lower += (ch >= u'A' && ch <= u'F') ? (char16_t)(ch - u'A' + u'a') : ch;
    EXPECT_TRUE(Verify(bare, m_data, m_sig));
    EXPECT_TRUE(Verify(u"  " + lower + u"\r\n", m_data, m_sig));
    EXPECT_TRUE(Verify(u"00" + bare, m_data, m_sig));
}

TEST_F(CptRsa, RefusesEveryChange) {
    for (size_t bit : {0u, 7u, 1000u, 2047u}) {
        std::string sig = m_sig;
        sig[bit / 8] ^= (char)(1 << (bit % 8));
        EXPECT_FALSE(Verify(m_key, m_data, sig)) << "signature bit " << bit;
        std::string data = m_data;
        data[bit / 8] ^= (char)(1 << (bit % 8));
        EXPECT_FALSE(Verify(m_key, data, m_sig)) << "data bit " << bit;
    }
    EXPECT_FALSE(Verify(m_key, m_data.substr(1), m_sig));
    EXPECT_FALSE(Verify(m_key, "", m_sig));
    // A valid signature over a SHA-1 digest of the same data.
    LogQueue reader = LogQueueCreate(0);
    EXPECT_FALSE(Verify(m_key, m_data, Fixture("RsaMessageSha1.sig")));
    EXPECT_EQ(LoggedSince(reader),
              "Signature check failed: the signature does not match the data\n");
    LogQueueDestroy(reader);
    // Another key: one digit of the modulus changed.
    std::u16string other = m_key;
    other[100] = other[100] == u'1' ? u'3' : u'1';
    EXPECT_FALSE(Verify(other, m_data, m_sig));
}

TEST_F(CptRsa, RefusesMissingAndMalformedInput) {
    LogQueue reader = LogQueueCreate(0);
    EXPECT_FALSE(CryptVerifyRsaSha256(nullptr, m_data.data(), 5000, m_sig.data(), 256));
    EXPECT_FALSE(Verify(u"", m_data, m_sig));
    EXPECT_EQ(LoggedSince(reader), "Signature check refused: no public key is configured\n"
                                   "Signature check refused: no public key is configured\n");
    LogQueueDestroy(reader);
    EXPECT_FALSE(Verify(u"Modulus=", m_data, m_sig));
    std::u16string bare = m_key.substr(8, 512);
    const std::u16string badKeys[] = {
        bare.substr(0, 256),                       // 1,024 bits
        bare + u"00",                              // 2,056 bits
        bare.substr(0, 511) + u"G",                // not hexadecimal
        bare.substr(0, 200) + u" " + bare.substr(200),
        u"Modulus " + bare,
        bare.substr(0, 511) + u"2",                // even
    };
    for (const std::u16string &key : badKeys)
        EXPECT_FALSE(Verify(key, m_data, m_sig)) << std::string(key.begin(), key.begin() + 12);

    EXPECT_FALSE(Verify(m_key, m_data, m_sig.substr(1)));
    EXPECT_FALSE(Verify(m_key, m_data, std::string(1, '\0') + m_sig));
    EXPECT_FALSE(CryptVerifyRsaSha256(m_key.c_str(), m_data.data(), 5000, nullptr, 256));
    // A signature value at or above the modulus.
    std::string big(256, '\xFF');
    EXPECT_FALSE(Verify(m_key, m_data, big));
}
