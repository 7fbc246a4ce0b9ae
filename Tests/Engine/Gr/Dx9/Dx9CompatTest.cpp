// The compatibility tables: adapter identity, driver and system class to flags and levels.
#include <gtest/gtest.h>

#include "Engine/Gr/Dx9/Dx9Compat.h"

namespace {

// Checks how an adapter's vendor, device, driver version and system class turn into a family,
// compatibility flags, two levels and a vendor name. V packs a four-part driver version at compile
// time, so that the table can spell versions out part by part. The second test covers the step
// before that, from a raw system version word to the class number which the first test passes in
// directly.
constexpr u64 V(u64 a, u64 b, u64 c, u64 d) {
    return DxDriverVersion(a, b, c, d);
}

TEST(Dx9Compat, ClassifiesByTables) {
    struct Case {
        const char *what;
        u32 vendor, device;
        u64 driver;
        u32 windowsClass;
        u32 family, flags, levelA, levelB;
        const char *vendorName;
    } cases[] = {
        // The first device range that holds the id wins.
        {"0x0324 in family 47", 0x10DE, 0x0324, V(7, 15, 11, 7000), 0, 47, 0x1000001, 0, 1, "NVIDIA"},
        {"0x031A in family 46", 0x10DE, 0x031A, V(7, 15, 11, 7000), 0, 46, 0x1000001, 1, 1, "NVIDIA"},
        {"0x4337 in family 10", 0x1002, 0x4337, V(6, 14, 10, 6100), 0, 10, 0x400041, 2, 2, "AMD"},
        // An AMD family-13 part on 6.14.10.6200 under the class of 5.1.
        {"AMD family 13", 0x1002, 0x4237, V(6, 14, 10, 6200), 5, 13, 0x400051, 1, 0, "AMD"},
        {"AMD family 13, old system", 0x1002, 0x4237, V(4, 14, 1, 600), 2, 13, 0x10811, 1, 0, "AMD"},
        {"AMD family 8", 0x1002, 0x4742, V(7, 0, 0, 0), 0, 8, 0x8001, 2, 2, "AMD"},
        {"unknown vendor, old system", 0x1234, 0x0001, V(1, 0, 0, 0), 2, 0, 0x10801, 2, 2, nullptr},
        {"unknown vendor", 0x1234, 0x0001, V(1, 0, 0, 0), 5, 0, 0x1, 2, 2, nullptr},
        {"Intel family 30", 0x8086, 0x2582, V(6, 14, 10, 4000), 5, 30, 0x140000C1, 1, 1, "Intel"},
        {"NVIDIA under class 6", 0x10DE, 0x0040, V(7, 15, 11, 7000), 6, 51, 0x1002001, 2, 2, "NVIDIA"},
        {"NVIDIA under a later system", 0x10DE, 0x0040, V(7, 15, 11, 7000), 0, 51, 0x1000001, 2, 2, "NVIDIA"},
        // Exactly 4.13.1.1240 gets 0x100; old drivers 0x4000 and 0x800000.
        {"family 38 on 4.13.1.1240", 0x12D2, 0x0018, V(4, 13, 1, 1240), 0, 38, 0x1804121, 0, 0, "NVIDIA"},
        {"family 38 on 4.13.1.1241", 0x12D2, 0x0018, V(4, 13, 1, 1241), 0, 38, 0x1804021, 0, 0, "NVIDIA"},
        {"family 46 in the faulty range", 0x10DE, 0x0300, V(6, 14, 10, 5670), 0, 46, 0x1400209, 1, 1, "NVIDIA"},
        {"family 46 past the faulty range", 0x10DE, 0x0300, V(6, 14, 10, 6177), 0, 46, 0x1000001, 1, 1, "NVIDIA"},
        // The vendor whose only row has an empty range.
        {"vendor class 9", 0x1023, 0x9800, V(1, 0, 0, 0), 0, 0, 0x1, 2, 2, nullptr},
        // What the device layer reports: vendor 0, driver 0.0.0.0, no system class.
        {"device layer adapter", 0, 0, 0, 0, 0, 0x1, 2, 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Left uninitialised on purpose of the check: the classifier has to fill each field
        // compared below, for unknown vendors as well.
        DxCompatResult r;
        IDxCompatClassify(c.vendor, c.device, c.driver, c.windowsClass, &r);
        EXPECT_EQ(r.family, c.family);
        // Hexadecimal output lets a failure be compared bit by bit with the table. The two rows
        // for device 0x4237, for example, share family and levels, and only driver and system
        // class move the flags from 0x400051 to 0x10811.
        EXPECT_EQ(r.flags, c.flags) << std::hex << r.flags;
        EXPECT_EQ(r.levelA, c.levelA);
        EXPECT_EQ(r.levelB, c.levelB);
        // Vendor ids 0x10DE and 0x12D2 both lead to the one name NVIDIA. A vendor without a name
        // gives a null pointer, not an empty string, so users of the result must test it first.
        if (c.vendorName)
            EXPECT_STREQ(r.vendorName, c.vendorName);
        else
            EXPECT_EQ(r.vendorName, nullptr);
    }
}

TEST(Dx9Compat, WindowsClasses) {
    // The low byte is the major version and the high byte the minor one: 0x0105 is 5.1 and gives
    // class 5, while 0x0A04 is 4.10 and gives class 2. Versions outside the table, older or later,
    // give 0.
    const u32 cases[][2] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4},
                            {0x0105, 5}, {0x0006, 6}, {0x0106, 0}, {0x0003, 0}, {0x0206, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(IDxCompatWindowsClass(c[0]), c[1]) << std::hex << c[0];
}

}  // namespace
