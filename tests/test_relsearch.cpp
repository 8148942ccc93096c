// Relative search in the library: which offsets match a text of unknown
// encoding, the codes each match implies, its output line and its table.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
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
    // The caller must keep at + bytes.size() within size, since the loop writes without a check.
    // The filler makes no match of its own here: two different letters of one alphabet need
    // different codes, and a run of FF gives them the same one.
    Bytes img(size, 0xFF);
    for (size_t i = 0; i < bytes.size(); i++)
        img[at + i] = bytes[i];
    return img;
}

// Joins search and printing, so that one comparison covers the offset, the codes and the layout.
// Both calls need the same opt: the search reads codes by it, and matchLine takes its digits and
// alphabets from it. No match gives an empty vector.
std::vector<std::string> lines(const Bytes &img, const std::u32string &text,
                               const FindTextOptions &opt = {})
{
    std::vector<std::string> out;
    for (const TextMatch &m : zekto::findText(img.data(), img.size(), text, opt).matches)
        out.push_back(zekto::matchLine(m, text, opt));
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
    // A code less its letter's place in the alphabet gives the alphabet's start, and letters of
    // one alphabet must agree on it. In the first case H is 17 - 7 = 10 and U is 24 - 14 = 10 (all
    // hex), so A=10; i gives 48 - 8 = 40 and the digit 2 gives 72 - 2 = 70.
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
    // The whole alphabet must fit in a byte, not just the letters in the text. So A can be at most
    // FF - 25 = E6 and 0 at most FF - 9 = F6, while "yz" at 17 18 would put a at -1 and is
    // refused.
    for (const auto &c : cases)
        EXPECT_EQ(lines(c.img, c.text), c.want) << c.what;
}

TEST(FindText, SixteenBitCodesEitherWayAtAnyOffset)
{
    // Offsets count bytes, not codes, so a match may start at an odd one: in the seven-byte image
    // the codes 0010 and 0011 fill bytes 3 to 6, up to the very end. Two codes need four bytes, so
    // the three-byte image has no offset to try.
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
    // Read in pairs the codes are 0100, 0101, 022C and 0100. The last ties the second A to the
    // first, and the comma may lie far from the letters because it belongs to no alphabet.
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
    // The count goes on after the vector is full, which lets a caller tell that matches were left
    // out: here the one at offset 4.
    EXPECT_EQ(r.total, 3u);
}

TEST(FindText, NeedsTwoCharactersOfOneAlphabet)
{
    // One letter of an alphabet has nothing to be compared with, so it would match wherever its
    // start fits. "Aa" and "a0" fail as well, because each alphabet has its own start and one
    // character of each ties nothing together.
    for (std::u32string bad : {U"", U"A", U"A!", U"Aa", U"a0", U"!?", U"\u00e9\u00e8"}) {
        zekto::Status st = zekto::checkSearchText(bad, {});
        ASSERT_FALSE(st.ok()) << bad.size();
        EXPECT_EQ(st.failure().what,
                  "TEXT must hold two capitals, two small letters or two digits");
        // By the match rules alone "A" would fit at each of these zero bytes, as A=00. The empty
        // result shows that findText applies the requirement itself and does not rely on the
        // caller to run checkSearchText first.
        Bytes img(16, 0);
        EXPECT_TRUE(zekto::findText(img.data(), img.size(), bad, {}).matches.empty());
    }
    // The two characters need be neither neighbours nor different: "AA" counts, because both
    // places must hold the same code.
    for (std::u32string good : {U"AB", U"ab", U"09", U"A a B", U"x.z", U"AA", U"a!a"})
        EXPECT_TRUE(zekto::checkSearchText(good, {}).ok());

    // These alphabets replace the Latin ones, so "AB" becomes two other characters and is refused.
    // A wildcard belongs to no alphabet and does not count towards the two, though it may stand
    // between them.
    FindTextOptions kana;
    kana.alphabets = *zekto::builtinAlphabets("hiragana");
    kana.wildcard = U'*';
    for (std::u32string bad : {U"AB", U"\u3042", U"\u3042*", U"**"}) {
        zekto::Status st = zekto::checkSearchText(bad, kana);
        ASSERT_FALSE(st.ok()) << bad.size();
        EXPECT_EQ(st.failure().what, "TEXT must hold two characters of one alphabet");
    }
    EXPECT_TRUE(zekto::checkSearchText(U"\u3042*\u3044", kana).ok());
}

TEST(FindText, OneMemberTwiceTiesItsCodes)
{
    // "A!A": the same code at both ends, another between; A..Z must fit a
    // byte, so A's code is at most 255 - 25 = 230.
    Bytes img = {5, 5, 9, 5, 0xE7, 1, 0xE7, 0xE6, 2, 0xE6};
    // Offset 0 holds 05 05 09 and fails twice: the two A codes differ, and "!" has the code of the
    // first A.
    zekto::FindTextResult r = zekto::findText(img.data(), img.size(), U"A!A", {});
    ASSERT_EQ(r.matches.size(), 2u);
    EXPECT_EQ(r.matches[0].offset, 1u); // 05 09 05
    EXPECT_EQ(r.matches[1].offset, 7u); // E6 02 E6; E7 01 E7 would need Z = 0x100
}

TEST(MatchLine, FormatsOffsetAndCodes)
{
    FindTextOptions opt;
    TextMatch m;
    m.offset = 0xB2AC;
    // The start codes stand in the order capitals, small letters, digits, with -1 for an alphabet
    // the text does not use. The other characters' codes follow in order of first appearance, so
    // others needs one entry for each different one: here just the space.
    m.first = {0x0B, -1, -1};
    m.others = {0x0A};
    EXPECT_EQ(zekto::matchLine(m, U"PRESS START", opt), "00B2AC A=0B ' '=0A");

    // Six digits are the least an offset is given, so a larger one widens the field and is not
    // cut. Codes have two digits for each byte of width, hence 000B for 0B once the width is 2.
    m.offset = 0x1234567;
    m.first = {0x0B, 0x0100, 0x0005};
    m.others = {0x1FFF, 0x0000};
    opt.width = 2;
    EXPECT_EQ(zekto::matchLine(m, U"Ab 1'", opt), "1234567 A=000B a=0100 0=0005 ' '=1FFF '''=0000");
}

std::string hex2(unsigned v)
{
    // Two digits are a minimum, not a limit. The values passed in this file stay below 0x100; a
    // larger one would print wider and spoil the expected lines.
    char buf[8];
    snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// The table lines of an alphabet: count members from first, codes from code.
std::string alphabet_lines(char first, int count, unsigned code)
{
    // Counts on the members being consecutive in ASCII: ('A', 2, 0x10) gives "10=A" and "11=B",
    // each ending in a newline.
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
    // P is 1A - 0F = 0B, which agrees with the A at 0B, and the digit 1 at 01 puts 0 at 00. The
    // three groups then run without a gap: 00 to 09, 0A, and 0B to 24.
    auto r = zekto::findText(img.data(), img.size(), U"P 1A", opt);
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(zekto::matchTable(r.matches[0], U"P 1A", opt),
              alphabet_lines('0', 10, 0x00) + "0A= \n" + alphabet_lines('A', 26, 0x0B));

    // "!" was seen with the code that "C" would have: "!" keeps it.
    img = {0x10, 0x11, 0x12};
    r = zekto::findText(img.data(), img.size(), U"AB!", opt);
    ASSERT_EQ(r.matches.size(), 1u);
    // C gets no line, so code 12 stands once in the table. The later letters keep their places: D
    // is 10 + 3 = 13, and the 23 letters from D to Z end at 29.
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
            // The codes run from 1234 to 124D, so the high byte stays 12 and just the low byte
            // changes. The stop at 002E sorts before them all.
            std::string lo = hex2(0x34 + k);
            want +=
                (big_endian ? "12" + lo : lo + "12") + "=" + std::string(1, (char)('A' + k)) + "\n";
        }
        EXPECT_EQ(zekto::matchTable(r.matches[0], U"A.B", opt), want) << big_endian;
    }
}

// The kana of formats.md in gojuon order.
const std::u32string kGojuon =
    U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよ"
    U"らりるれろわをん";

// The image of a game that stores text as codes from start in the order of
// alphabet, 0xFE where text has a character outside it, after before bytes
// of 0xFF.
Bytes stored(const std::u32string &text, const std::u32string &alphabet, unsigned start,
             size_t before = 3)
{
    Bytes img(before, 0xFF);
    for (char32_t c : text) {
        size_t at = alphabet.find(c);
        // start plus the last position used must stay within a byte, or the cast would wrap. Text
        // may hold just one different character from outside the alphabet: two would share FE, and
        // different characters with one code never match.
        img.push_back(at == std::u32string::npos ? 0xFE : (uint8_t)(start + at));
    }
    img.push_back(0xFF);
    return img;
}

TEST(FindText, KanaInEitherOrderFoundByTheirAlphabet)
{
    const std::u32string word = U"ありがとう"; // a ri ga to u; ga is voiced
    std::u32string unicode;
    // This order begins with the small ぁ, so あ is its second member, and it includes the voiced
    // kana that the gojuon order lacks.
    for (char32_t c = 0x3041; c <= 0x3093; c++)
        unicode.push_back(c);

    FindTextOptions gojuon, in_unicode;
    gojuon.alphabets = *zekto::builtinAlphabets("hiragana");
    in_unicode.alphabets = *zekto::builtinAlphabets("hiragana-unicode");

    // A font in gojuon order from 0x40; the voiced "が" lies outside it and
    // is an other character.
    Bytes img = stored(word, kGojuon, 0x40);
    EXPECT_EQ(lines(img, word, gojuon), Lines{"000003 \u3042=40 '\u304C'=FE"});
    // あ at 40 is the second member here and gives the start 3F, but う at 42 is the sixth and gives
    // 3D.
    EXPECT_EQ(lines(img, word, in_unicode), Lines{}); // the order does not fit

    // A font in Unicode order from 0x10: "ぁ" is 0x10, voiced kana are members.
    img = stored(word, unicode, 0x10);
    // A line names an alphabet by its first member, even one the text does not hold: あ is stored
    // as 11, so ぁ is 10.
    EXPECT_EQ(lines(img, word, in_unicode), Lines{"000003 \u3041=10"});
    EXPECT_EQ(lines(img, word, gojuon), Lines{});

    // Katakana in gojuon order as 16-bit codes from 0x100: ウ サ ウ.
    FindTextOptions kata;
    kata.alphabets = *zekto::builtinAlphabets("katakana");
    kata.width = 2;
    // The leading FF puts the codes at an odd offset. Little-endian they are 0102, 010A and 0102:
    // ウ is two places after ア and サ ten, so both give 0100.
    Bytes wide_img = {0xFF, 0x02, 0x01, 0x0A, 0x01, 0x02, 0x01};
    EXPECT_EQ(lines(wide_img, U"\u30A6\u30B5\u30A6", kata), Lines{"000001 \u30A2=0100"});

    ASSERT_EQ(zekto::builtinAlphabets("katakana")->at(0).size(), 46u);
    ASSERT_EQ(zekto::builtinAlphabets("hiragana")->at(0), kGojuon);
    ASSERT_EQ(zekto::builtinAlphabets("katakana-unicode")->at(0).size(), 0x30F6u - 0x30A1u + 1);
    // An unknown name gives an empty result that tests false, so the dereferences above hold for
    // known names alone.
    EXPECT_FALSE(zekto::builtinAlphabets("cyrillic"));
}

TEST(FindText, AlphabetsOfAFileBeforeLatin)
{
    // The bytes are a UTF-8 byte order mark, four Greek letters, a CRLF, an empty line and "xyz".
    // The mark, the carriage return and the empty line must leave no trace in the alphabets.
    zekto::Result<std::vector<std::u32string>> file =
        zekto::parseAlphabets("\xEF\xBB\xBF\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\r\n\nxyz\n");
    ASSERT_TRUE(file.ok()) << file.failure().what;
    EXPECT_EQ(*file, (std::vector<std::u32string>{U"\u03B1\u03B2\u03B3\u03B4", U"xyz"}));

    FindTextOptions opt;
    opt.alphabets = *file;
    opt.alphabets.push_back(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const std::u32string text = U"\u03B1\u03B2"
                                U"AzB\u03B4";
    // "z" belongs to the first alphabet that holds it, xyz, whose codes are
    // its own: here 0x30..0x32.
    Bytes img = {0x80, 0x81, 0x10, 0x32, 0x11, 0x83};
    // z is the third of xyz, so 32 gives x=30, and δ at 83 gives the same α=80 as the first two
    // letters. The line follows the order of opt.alphabets, not that of the codes or of the text,
    // where A comes before z.
    EXPECT_EQ(lines(img, text, opt), Lines{"000000 \u03B1=80 x=30 A=10"});
    auto r = zekto::findText(img.data(), img.size(), text, opt);
    ASSERT_EQ(r.matches.size(), 1u);
    // The table: every member of the three alphabets used, ascending by code.
    std::string want;
    for (unsigned k = 0; k < 26; k++)
        want += hex2(0x10 + k) + "=" + std::string(1, (char)('A' + k)) + "\n";
    want += "30=x\n31=y\n32=z\n";
    want += "80=\u03B1\n81=\u03B2\n82=\u03B3\n83=\u03B4\n";
    EXPECT_EQ(zekto::matchTable(r.matches[0], text, opt), want);

    const struct {
        std::string content;
        uint64_t line;
        std::string what;
    } bad[] = {
        {"abc\nabca\n", 2, "\"a\" is twice in one alphabet"},
        {"ab\xFF\n", 1, "the line is not UTF-8"},
        {"\n\r\n", 0, "no alphabet in the file"},
    };
    for (const auto &c : bad) {
        auto p = zekto::parseAlphabets(c.content);
        ASSERT_FALSE(p.ok()) << c.what;
        EXPECT_EQ(p.failure().where, c.line);
        EXPECT_EQ(p.failure().what, c.what);
    }
}

TEST(FindText, WildcardsMatchAnyCodeAndShowNothing)
{
    FindTextOptions opt;
    opt.wildcard = U'*';
    // "HI *!": the wildcard takes any code, that of a letter or of "!" too.
    const struct {
        Bytes img;
        Lines want;
    } cases[] = {
        {{0x17, 0x18, 0x05, 0x99, 0x06}, {"000000 A=10 ' '=05 '!'=06"}},
        {{0x17, 0x18, 0x05, 0x06, 0x06}, {"000000 A=10 ' '=05 '!'=06"}},
        {{0x17, 0x18, 0x05, 0x17, 0x06}, {"000000 A=10 ' '=05 '!'=06"}},
        {{0x17, 0x18, 0x06, 0x99, 0x06}, {}}, // " " and "!" still differ
    };
    for (const auto &c : cases)
        EXPECT_EQ(lines(c.img, U"HI *!", opt), c.want);

    auto r = zekto::findText(cases[0].img.data(), cases[0].img.size(), U"HI *!", opt);
    ASSERT_EQ(r.matches.size(), 1u);
    std::string table = zekto::matchTable(r.matches[0], U"HI *!", opt);
    EXPECT_EQ(table.find("=*"), std::string::npos);
    EXPECT_EQ(table.find("99="), std::string::npos);
    // The first ten characters are the two lowest lines, five each. The capitals follow from 10,
    // and the 99 seen under the wildcard adds no line.
    EXPECT_EQ(table.substr(0, 10), "05= \n06=!\n");
}

// The rules of a match checked offset by offset, the latin way, with "?"
// as the wildcard: the reference the fast search must agree with.
bool rules_hold(const Bytes &img, size_t o, const std::u32string &text, int width, bool big_endian)
{
    // Reads without a bounds check, so the caller must pass an offset at which the whole text
    // fits. The signed result lets a start below 0 show as negative further down.
    auto code = [&](size_t i) -> int64_t {
        size_t at = o + i * (size_t)width;
        if (width == 1)
            return img[at];
        return big_endian ? img[at] << 8 | img[at + 1] : img[at] | img[at + 1] << 8;
    };
    const int64_t max = width == 1 ? 0xFF : 0xFFFF;
    int64_t first[3] = {-1, -1, -1};
    std::vector<std::pair<char32_t, int64_t>> seen;
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        if (c == U'?')
            continue;
        // Equal characters must have equal codes and different ones different codes; the two
        // comparisons disagree when either half is broken. Wildcards never reach seen, so they tie
        // nothing, though they still take up a code's width.
        for (const auto &s : seen)
            if ((s.first == c) != (s.second == code(i)))
                return false;
        seen.emplace_back(c, code(i));
        int g = c >= U'A' && c <= U'Z'   ? 0
                : c >= U'a' && c <= U'z' ? 1
                : c >= U'0' && c <= U'9' ? 2
                                         : -1;
        if (g < 0)
            continue;
        const char32_t start[3] = {U'A', U'a', U'0'};
        // b is the start this character implies. For "CAB" on 22 20 21 each letter gives 20. It
        // must be at least 0, leave room for the last member, and equal the start found before; -1
        // can mean "none yet" because no valid start is negative.
        int64_t b = code(i) - (int64_t)(c - start[g]);
        if (b < 0 || b + (g == 2 ? 9 : 25) > max || (first[g] >= 0 && first[g] != b))
            return false;
        first[g] = b;
    }
    return true;
}

// The filter that skips most offsets must never skip a match: images of
// few codes, where matches are many, of many lengths, each way of storing.
TEST(FindText, SameMatchesAsTheRulesCheckedAtEveryOffset)
{
    std::mt19937 gen(5);
    for (int round = 0; round < 45; round++) {
        // The rounds take turns: one byte, two bytes little-endian, two bytes big-endian, fifteen
        // of each. The fixed seed gives the same images on every run, so a failing round can be
        // repeated.
        int width = round % 3 == 0 ? 1 : 2;
        bool big_endian = round % 3 == 2;
        Bytes img(100 + (size_t)round * 7);
        // One-byte images hold just the codes 20 to 24. With two bytes about half the bytes are 0,
        // so that codes such as 0020 and 0021, close enough for one alphabet, turn up often.
        for (auto &b : img)
            b = (uint8_t)(width == 1 || gen() % 2 ? 0x20 + gen() % 5 : 0);
        // Wildcards stand at the start, in the middle and at the end, since each place shifts or
        // extends the stretch a match covers without adding a rule.
        for (const std::u32string text :
             {U"ABBA", U"CAB", U"a.b.", U"A?B", U"BAD AD", U"AAB?", U"??ab"}) {
            FindTextOptions opt;
            opt.width = width;
            opt.bigEndian = big_endian;
            opt.wildcard = U'?';
            std::vector<uint64_t> want, got;
            // Adding on the left avoids an unsigned subtraction, which would wrap if the text were
            // longer than the image. The last offset tried is the one where the text ends with the
            // image.
            for (size_t o = 0; o + text.size() * (size_t)width <= img.size(); o++)
                if (rules_hold(img, o, text, width, big_endian))
                    want.push_back(o);
            // want is in ascending order, so findText must report in that order too, and
            // opt.maxMatches must be high enough to keep every match, or got would fall short.
            for (const TextMatch &m : zekto::findText(img.data(), img.size(), text, opt).matches)
                got.push_back(m.offset);
            EXPECT_EQ(got, want) << "round " << round << " text size " << text.size();
        }
    }
}

} // namespace
