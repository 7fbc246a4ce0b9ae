// Self-update images for tests: a key pair made by openssl when the test runs, and programs
// signed with it (or with any other key) by Tools/SignUpdate.py.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "Base/Crypt/CptRsa.h"
#include "Tests/TestSupport.h"

class CTestUpdateKey {
public:
    CTestUpdateKey() {
        std::string pem = m_dir.File("key.pem"), modulus = m_dir.File("modulus.txt");
        std::string cmd = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + pem +
                          "' 2>/dev/null && openssl rsa -in '" + pem + "' -noout -modulus > '" + modulus + "'";
        if (system(cmd.c_str()) == 0)
            m_modulus = TestU16(Trim(TestReadFile(modulus)));
        m_pem = pem;
    }
    const std::string &Pem() const { return m_pem; }
    const std::u16string &Modulus() const { return m_modulus; }
    BOOL Verify(const void *data, unsigned bytes, const void *sig, unsigned sigBytes) const {
        return CryptVerifyRsaSha256(m_modulus.c_str(), data, bytes, sig, sigBytes);
    }

    // The program signed as an image; options go to the tool (--build, --platform, --cut ...).
    // "" when it could not be made.
    static std::string SignWith(const std::string &pem, const std::string &program,
                                const std::string &options = "") {
        CTestDir dir;
        std::string in = dir.File("program"), out = dir.File("image");
        TestWriteFile(in, program);
        std::string cmd = "/usr/bin/python3 '" + TestDataPath("../../Tools/SignUpdate.py") + "' '" + pem +
                          "' '" + in + "' '" + out + "' " + options;
        return system(cmd.c_str()) == 0 ? TestReadFile(out) : "";
    }
    std::string Sign(const std::string &program, const std::string &options = "") const {
        return SignWith(m_pem, program, options);
    }

private:
    static std::string Trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    CTestDir m_dir;
    std::string m_pem;
    std::u16string m_modulus;
};
