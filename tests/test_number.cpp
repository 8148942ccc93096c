// Numbers as typed on a command line, read by the one parser every option
// goes through.
#include <gtest/gtest.h>

#include <string>

#include "number.h"

namespace
{

TEST(ParseNumber, DecimalAndHexUpTo64BitsMalformedAndTooLargeApart)
{
    const struct {
        const char *text;
        bool ok;
        uint64_t value;
        int kind;
    } cases[] = {
        {"0", true, 0, 0},
        {"42", true, 42, 0},
        {"0x2a", true, 42, 0},
        {"0X2A", true, 42, 0},
        {"007", true, 7, 0},
        {"18446744073709551615", true, UINT64_MAX, 0},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX, 0},
        {"0x0000000000000000FF", true, 255, 0}, // leading zeros do not count as size
        {"18446744073709551616", false, 0, zekto::NUMBER_OUT_OF_RANGE},
        {"0x10000000000000000", false, 0, zekto::NUMBER_OUT_OF_RANGE},
        {"99999999999999999999999999", false, 0, zekto::NUMBER_OUT_OF_RANGE},
        {"", false, 0, zekto::NUMBER_MALFORMED},
        {"0x", false, 0, zekto::NUMBER_MALFORMED},
        {"-1", false, 0, zekto::NUMBER_MALFORMED},
        {"+1", false, 0, zekto::NUMBER_MALFORMED},
        {" 1", false, 0, zekto::NUMBER_MALFORMED},
        {"12ab", false, 0, zekto::NUMBER_MALFORMED},
        {"0xg", false, 0, zekto::NUMBER_MALFORMED},
        // Too many digits and a bad one: the bad digit is what is wrong.
        {"99999999999999999999999999x", false, 0, zekto::NUMBER_MALFORMED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        zekto::Result<uint64_t> n = zekto::parseNumber(c.text);
        ASSERT_EQ(n.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*n, c.value);
        } else {
            EXPECT_EQ(n.failure().kind, c.kind);
            EXPECT_EQ(n.failure().what,
                      c.kind == zekto::NUMBER_OUT_OF_RANGE ? "out of range" : "not a number");
        }
    }
}

} // namespace
