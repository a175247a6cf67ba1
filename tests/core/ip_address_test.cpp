#include "core/ip_address.h"

#include <gtest/gtest.h>

namespace {

TEST(IpAddressTest, DottedAddresses)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"192.168.0.1", -1062731775},  // 0xC0A80001
        {"10.0.0.1", 0x0A000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", -1},
        {"10.0.0.1.5", 0x0A000001},  // parts after the fourth are ignored
        {"10.0.0.256", 0},
        {"10.0.0", 0},  // the missing fourth part is empty
        {"", 0},
        {"10.0.x.1", 0},
        {"10..0.1", 0},
        {"10.0.-1.1", 0},  // a negative octet is no address either
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::IPAddressToInt(c.text), c.value) << c.text;
}

TEST(IpAddressTest, Octets)
{
    EXPECT_EQ(core::IPOctetsToInt("192", "168", "0", "1"), static_cast<std::int32_t>(0xC0A80001u));
    EXPECT_EQ(core::IPOctetsToInt("1", "2", "3", "4"), 0x01020304);
    EXPECT_EQ(core::IPOctetsToInt("1", "2", "3", "256"), 0);
    EXPECT_EQ(core::IPOctetsToInt("1", "2", "3", " 4"), 0);
    EXPECT_EQ(core::IPOctetsToInt("1", "2", "3", "$4"), 0);
}

} // namespace
