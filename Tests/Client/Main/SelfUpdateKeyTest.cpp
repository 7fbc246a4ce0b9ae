// The program checks update images against the setting SelfUpdateKey, installed by
// ProgramRegisterModules (which the shared test main runs, as the program does).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Base/Os/OsPatch.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsSetting.h"
#include "Tests/TestSupport.h"

TEST(SelfUpdateKeyTest, ImagesVerifyOnlyAgainstTheStoredKey) {
    CTestDir dir;
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    // The committed signed stand-in: the program followed by its signature.
    std::string image = TestReadFile(TestDataPath("OsPatch/Relaunch.img"));
    std::string modulus = TestReadFile(TestDataPath("Crypt/RsaTestModulus.txt"));
    while (!modulus.empty() && (modulus.back() == '\n' || modulus.back() == '\r'))
        modulus.pop_back();
    ASSERT_EQ(image.size(), 150u + OS_PATCH_TRAILER_BYTES + OS_PATCH_SIG_BYTES);

    EXPECT_FALSE(OsPatchVerifyImage(image.data(), (unsigned)image.size()));  // no key: off

    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
    ASSERT_TRUE(OsRegSetString(key, OS_SETTING_SELF_UPDATE_KEY, TestU16(modulus).c_str()));
    EXPECT_TRUE(OsPatchVerifyImage(image.data(), (unsigned)image.size()));

    std::string other = modulus;
    other[other.size() / 2] = other[other.size() / 2] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(OsRegSetString(key, OS_SETTING_SELF_UPDATE_KEY, TestU16(other).c_str()));
    EXPECT_FALSE(OsPatchVerifyImage(image.data(), (unsigned)image.size()));
    OsRegCloseKey(key);
}
