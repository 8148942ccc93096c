// UTF-8 in the library: well-formed text to code points and back, and each
// kind of ill-formed sequence refused at its own byte offset.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace
{

TEST(Utf8, DecodesEveryLengthAndEncodesBack)
{
    // U+0041, U+00E9, U+20AC, U+1F600 and the largest of each length.
    const std::string text =
        "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF";
    const std::u32string points = {0x41, 0xE9, 0x20AC, 0x1F600, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    auto decoded = zekto::decodeUtf8(text);
    ASSERT_TRUE(decoded) << decoded.failure().what;
    EXPECT_EQ(*decoded, points);
    EXPECT_EQ(zekto::encodeUtf8(points), text);
    auto empty = zekto::decodeUtf8("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Utf8, RefusesIllFormedSequencesWhereTheyStart)
{
    struct Case {
        const char *name;
        std::string text;
        uint64_t where;
    } cases[] = {
        {"a lone continuation byte", "ab\x80", 2},
        {"a byte that starts no sequence", "a\xF8\x88\x80\x80\x80", 1},
        {"a sequence cut short by the end", "abc\xE2\x82", 3},
        {"a sequence cut short by a plain byte",
         "\xE2\x82"
         "A",
         0},
        {"an overlong two-byte form", "x\xC0\xAF", 1},
        {"an overlong three-byte form", "\xE0\x80\xAF", 0},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
        {"a surrogate", "ok\xED\xA0\x80", 2},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
    };
    for (const Case &c : cases) {
        auto r = zekto::decodeUtf8(c.text);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.failure().where, c.where) << c.name;
        EXPECT_EQ(r.failure().what, "not UTF-8") << c.name;
    }
}

} // namespace
