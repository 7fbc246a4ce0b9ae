#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"

namespace {

std::vector<u8> FromHex(const char *hex) {
    std::vector<u8> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back((u8)std::stoul(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}

std::vector<u8> Compress(const std::vector<u8> &source, const std::vector<u8> *old = nullptr) {
    std::vector<u8> out(source.size() + 1);
    unsigned bytes = 0;
    CmpCompress(out.data(), &bytes, source.data(), (unsigned)source.size(),
                old ? old->data() : nullptr, old ? (unsigned)old->size() : 0, 0);
    out.resize(bytes);
    return out;
}

TEST(CmpApi, WorkedVectors) {
    std::vector<u8> as(1000, 0x61);
    EXPECT_EQ(Compress(as), FromHex("061d010210421ae44208218408218410218410428410d200104208210c0048840000cf83"));

    std::vector<u8> old(120), now;
    for (unsigned i = 0; i < 120; ++i)
        old[i] = (u8)(37 * i + 11);
    now.assign(old.begin(), old.begin() + 50);
    now.push_back(0);
    now.push_back(1);
    now.insert(now.end(), old.end() - 70, old.end());
    EXPECT_EQ(Compress(now, &old), FromHex("201350120869d068218410428410420810420821420821840821841000151042000000e8374836300000cf20"));
}

}  // namespace
