// Relative search in the library: which offsets match a text of unknown
// encoding, the codes each match implies, its output line and its table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "relsearch.h"
#include "support.h"

namespace
{

using zekto::FindTextOptions;
using zekto::TextMatch;

// filler bytes of 0xFF with the given bytes at offset at.
Bytes placed(size_t size, size_t at, const Bytes &bytes)
{
    Bytes img(size, 0xFF);
    for (size_t i = 0; i < bytes.size(); i++)
        img[at + i] = bytes[i];
    return img;
}

std::vector<std::string> lines(const Bytes &img, const std::u32string &text,
                               const FindTextOptions &opt = {})
{
    std::vector<std::string> out;
    for (const TextMatch &m : zekto::findText(img.data(), img.size(), text, opt).matches)
        out.push_back(zekto::matchLine(m, text, opt.width));
    return out;
}

FindTextOptions wide(bool big_endian)
{
    FindTextOptions opt;
    opt.width = 2;
    opt.bigEndian = big_endian;
    return opt;
}

typedef std::vector<std::string> Lines;

TEST(FindText, MatchesByTheRulesOfTheThreeAlphabetsAndOtherCharacters)
{
    const struct {
        const char *what;
        Bytes img;
        std::u32string text;
        Lines want;
    } cases[] = {
        {"mixed case, digits and a space; all three alphabet starts",
         placed(16, 3, {0x17, 0x48, 0x05, 0x72, 0x24}),
         U"Hi 2U",
         {"000003 A=10 a=40 0=70 ' '=05"}},
        {"repeated punctuation has one code",
         placed(12, 2, {0x20, 0x30, 0x21, 0x30, 0x30}),
         U"A.B..",
         {"000002 A=20 '.'=30"}},
        {"repeated punctuation with a differing code",
         placed(12, 2, {0x20, 0x30, 0x21, 0x30, 0x31}),
         U"A.B..",
         {}},
        {"other characters in order of first appearance",
         placed(12, 0, {0x20, 0x40, 0x21, 0x41, 0x40}),
         U"A,B.,",
         {"000000 A=20 ','=40 '.'=41"}},
        {"an other character with a letter's code", placed(8, 0, {0x10, 0x11, 0x11}), U"AB!", {}},
        {"two other characters with one code", placed(8, 0, {0x10, 0x11, 0x50, 0x50}), U"AB!?", {}},
        {"an other character may take the code of a letter not in the text",
         Bytes{0x10, 0x11, 0x12},
         U"AB!",
         {"000000 A=10 '!'=12"}},
        {"a letter repeated keeps its code",
         placed(8, 0, {0x10, 0x11, 0x10}),
         U"ABA",
         {"000000 A=10"}},
        {"a letter repeated with another code", placed(8, 0, {0x10, 0x11, 0x12}), U"ABA", {}},
        {"non-ASCII characters are other characters",
         placed(8, 1, {0x60, 0x41, 0x56, 0x41}),
         U"\u00c7ava",
         {"000001 a=41 '\u00c7'=60"}},
        {"Z at the last code", placed(4, 0, {0xE6, 0xE7}), U"AB", {"000000 A=E6"}},
        {"Z past the last code", placed(4, 0, {0xE7, 0xE8}), U"AB", {}},
        {"a at code 0", placed(4, 0, {0x18, 0x19}), U"yz", {"000000 a=00"}},
        {"a below code 0", placed(4, 0, {0x17, 0x18}), U"yz", {}},
        {"9 at the last code", placed(4, 0, {0xFE, 0xFF}), U"89", {"000000 0=F6"}},
        {"matches at both ends of the image",
         Bytes{0x10, 0x11, 0xFF, 0xFF, 0x20, 0x21},
         U"AB",
         {"000000 A=10", "000004 A=20"}},
        {"overlapping matches",
         Bytes{0x00, 0x01, 0x00, 0x01, 0x00, 0x01},
         U"AB",
         {"000000 A=00", "000002 A=00", "000004 A=00"}},
        {"text as long as the image", Bytes{0x30, 0x31, 0x32}, U"ABC", {"000000 A=30"}},
        {"text longer than the image", Bytes{0x30, 0x31}, U"ABC", {}},
        {"empty image", Bytes{}, U"AB", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lines(c.img, c.text), c.want) << c.what;
}

TEST(FindText, SixteenBitCodesEitherWayAtAnyOffset)
{
    const struct {
        const char *what;
        Bytes img;
        bool big_endian;
        Lines want;
    } cases[] = {
        {"little-endian", Bytes{0x34, 0x12, 0x35, 0x12}, false, {"000000 A=1234"}},
        {"big-endian", Bytes{0x12, 0x34, 0x12, 0x35}, true, {"000000 A=1234"}},
        {"little-endian bytes read big-endian", Bytes{0x34, 0x12, 0x35, 0x12}, true, {}},
        {"an odd offset at the end of the image",
         Bytes{0xFF, 0xFF, 0xEE, 0x10, 0x00, 0x11, 0x00},
         false,
         {"000003 A=0010"}},
        {"Z at the last code", Bytes{0xE6, 0xFF, 0xE7, 0xFF}, false, {"000000 A=FFE6"}},
        {"Z past the last code", Bytes{0xE7, 0xFF, 0xE8, 0xFF}, false, {}},
        {"too short for two codes", Bytes{0x10, 0x00, 0x11}, false, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lines(c.img, U"AB", wide(c.big_endian)), c.want) << c.what;

    // 16-bit codes beyond a byte's range, punctuation among them.
    Bytes img = {0x01, 0x00, 0x01, 0x01, 0x02, 0x2C, 0x01, 0x00};
    EXPECT_EQ(lines(img, U"AB,A", wide(true)), Lines{"000000 A=0100 ','=022C"});
}

TEST(FindText, KeepsAtMostMaxMatchesButCountsThemAll)
{
    Bytes img = {0x00, 0x01, 0x00, 0x01, 0x00, 0x01};
    FindTextOptions opt;
    opt.maxMatches = 2;
    zekto::FindTextResult r = zekto::findText(img.data(), img.size(), U"AB", opt);
    ASSERT_EQ(r.matches.size(), 2u);
    EXPECT_EQ(r.matches[0].offset, 0u);
    EXPECT_EQ(r.matches[1].offset, 2u);
    EXPECT_EQ(r.total, 3u);
}

TEST(FindText, NeedsTwoCharactersOfOneAlphabet)
{
    for (std::u32string bad : {U"", U"A", U"A!", U"Aa", U"a0", U"!?", U"\u00e9\u00e8"}) {
        EXPECT_NE(zekto::searchTextProblem(bad), "") << bad.size();
        Bytes img(16, 0);
        EXPECT_TRUE(zekto::findText(img.data(), img.size(), bad, {}).matches.empty());
    }
    for (std::u32string good : {U"AB", U"ab", U"09", U"A a B", U"x.z", U"AA", U"a!a"})
        EXPECT_EQ(zekto::searchTextProblem(good), "");
}

TEST(FindText, OneMemberTwiceTiesItsCodes)
{
    // "A!A": the same code at both ends, another between; A..Z must fit a
    // byte, so A's code is at most 255 - 25 = 230.
    Bytes img = {5, 5, 9, 5, 0xE7, 1, 0xE7, 0xE6, 2, 0xE6};
    zekto::FindTextResult r = zekto::findText(img.data(), img.size(), U"A!A", {});
    ASSERT_EQ(r.matches.size(), 2u);
    EXPECT_EQ(r.matches[0].offset, 1u); // 05 09 05
    EXPECT_EQ(r.matches[1].offset, 7u); // E6 02 E6; E7 01 E7 would need Z = 0x100
}

TEST(MatchLine, FormatsOffsetAndCodes)
{
    TextMatch m;
    m.offset = 0xB2AC;
    m.first[0] = 0x0B;
    m.first[1] = m.first[2] = -1;
    m.others = {0x0A};
    EXPECT_EQ(zekto::matchLine(m, U"PRESS START", 1), "00B2AC A=0B ' '=0A");

    m.offset = 0x1234567;
    m.first[1] = 0x0100;
    m.first[2] = 0x0005;
    m.others = {0x1FFF, 0x0000};
    EXPECT_EQ(zekto::matchLine(m, U"Ab 1'", 2), "1234567 A=000B a=0100 0=0005 ' '=1FFF '''=0000");
}

std::string hex2(unsigned v)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// The table lines of an alphabet: count members from first, codes from code.
std::string alphabet_lines(char first, int count, unsigned code)
{
    std::string s;
    for (int k = 0; k < count; k++)
        s += hex2(code + (unsigned)k) + "=" + std::string(1, (char)(first + k)) + "\n";
    return s;
}

TEST(MatchTable, ListsEveryMemberOfTheAlphabetsUsedAscendingByCode)
{
    // Digits 00-09 below the space 0A and the capitals from 0B.
    Bytes img = {0x1A, 0x0A, 0x01, 0x0B};
    FindTextOptions opt;
    auto r = zekto::findText(img.data(), img.size(), U"P 1A", opt);
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(zekto::matchTable(r.matches[0], U"P 1A", opt),
              alphabet_lines('0', 10, 0x00) + "0A= \n" + alphabet_lines('A', 26, 0x0B));

    // "!" was seen with the code that "C" would have: "!" keeps it.
    img = {0x10, 0x11, 0x12};
    r = zekto::findText(img.data(), img.size(), U"AB!", opt);
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(zekto::matchTable(r.matches[0], U"AB!", opt),
              alphabet_lines('A', 2, 0x10) + "12=!\n" + alphabet_lines('D', 23, 0x13));
}

TEST(MatchTable, SixteenBitCodesAreWrittenAsStored)
{
    for (bool big_endian : {false, true}) {
        Bytes img = big_endian ? Bytes{0x12, 0x34, 0x00, 0x2E, 0x12, 0x35}
                               : Bytes{0x34, 0x12, 0x2E, 0x00, 0x35, 0x12};
        FindTextOptions opt = wide(big_endian);
        auto r = zekto::findText(img.data(), img.size(), U"A.B", opt);
        ASSERT_EQ(r.matches.size(), 1u) << big_endian;
        std::string want = big_endian ? "002E=.\n" : "2E00=.\n";
        for (unsigned k = 0; k < 26; k++) {
            std::string lo = hex2(0x34 + k);
            want +=
                (big_endian ? "12" + lo : lo + "12") + "=" + std::string(1, (char)('A' + k)) + "\n";
        }
        EXPECT_EQ(zekto::matchTable(r.matches[0], U"A.B", opt), want) << big_endian;
    }
}

} // namespace
