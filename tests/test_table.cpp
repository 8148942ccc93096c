// Table files in the library: every line form and every error, text decoded
// and encoded through a table, and where insert refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "table.h"

namespace
{

using zekto::Table;
using zekto::TableProblem;

Table parsed(const std::string &content)
{
    Table t;
    TableProblem p;
    EXPECT_TRUE(zekto::parseTable(content, &t, &p)) << p.line << ": " << p.what;
    return t;
}

TEST(TableFile, ReadsEveryLineForm)
{
    Table t = parsed("\xEF\xBB\xBF"
                     "41=A\n"
                     "# a comment=not an entry\n"
                     "\n"
                     "6a=j\r\n"
                     "4243=BC\n"
                     "20=  x \n"
                     "80=\xC3\xA9\n"
                     "3D==\n"
                     "/00=<end>\n"
                     "/FF\n"
                     "*fe\n"
                     "90=");
    const struct {
        std::string bytes, text;
        zekto::TokenKind kind;
        size_t line;
    } want[] = {
        {"\x41", "A", zekto::TOKEN_TEXT, 1},
        {"\x6A", "j", zekto::TOKEN_TEXT, 4},
        {"\x42\x43", "BC", zekto::TOKEN_TEXT, 5},
        {"\x20", "  x ", zekto::TOKEN_TEXT, 6},
        {"\x80", "\xC3\xA9", zekto::TOKEN_TEXT, 7},
        {"\x3D", "=", zekto::TOKEN_TEXT, 8},
        {std::string(1, '\0'), "<end>", zekto::TOKEN_END, 9},
        {"\xFF", "", zekto::TOKEN_END, 10},
        {"\xFE", "", zekto::TOKEN_LINE_BREAK, 11},
        {"\x90", "", zekto::TOKEN_TEXT, 12},
    };
    ASSERT_EQ(t.entries.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(t.entries[i].bytes, want[i].bytes) << i;
        EXPECT_EQ(t.entries[i].text, want[i].text) << i;
        EXPECT_EQ(t.entries[i].kind, want[i].kind) << i;
        EXPECT_EQ(t.entries[i].line, want[i].line) << i;
    }
}

TEST(TableFile, NamesTheLineAndWhatIsWrong)
{
    const struct {
        std::string content;
        size_t line;
        std::string what;
    } cases[] = {
        {"41", 1, "expected HEX=TEXT, /HEX=TEXT, /HEX or *HEX"},
        {"41=A\n\n# x\nzz", 4, "expected HEX=TEXT, /HEX=TEXT, /HEX or *HEX"},
        {"=A", 1, "no hex bytes"},
        {"/=A", 1, "no hex bytes"},
        {"*", 1, "no hex bytes"},
        {"4G=A", 1, "\"4G\" is not hex"},
        {" 41=A", 1, "\" 41\" is not hex"},
        {"/0x41", 1, "\"0x41\" is not hex"},
        {"414=A", 1, "odd number of hex digits in \"414\""},
        {"*FE=x", 1, "a line-break token *HEX takes no text"},
        {"41=\xFF", 1, "the text is not UTF-8"},
        {"41=A\r\n41=B", 2, "41 is given twice (first on line 1)"},
        {"0a=A\n# x\n/0A", 3, "0A is given twice (first on line 1)"},
        {"4142=AB\n*4142", 2, "4142 is given twice (first on line 1)"},
    };
    for (const auto &c : cases) {
        Table t;
        TableProblem p;
        EXPECT_FALSE(zekto::parseTable(c.content, &t, &p)) << c.content;
        EXPECT_EQ(p.line, c.line) << c.content;
        EXPECT_EQ(p.what, c.what) << c.content;
    }
}

const char *const kTable = "01=a\n"
                           "02=b\n"
                           "0102=[ab]\n"
                           "010203=[abc]\n"
                           "80=\xC3\xA9\n"
                           "/00=<end>\n"
                           "/FD\n"
                           "*FF\n"
                           "41=A\n"
                           "42=B\n"
                           "90=AB\n"
                           "91=AB\n";

std::vector<std::string> decoded(const Bytes &data, uint64_t offset)
{
    Table t = parsed(kTable);
    std::vector<std::string> out;
    for (const auto &s : zekto::decodeStrings(t, data.data(), data.size(), offset))
        out.push_back(std::to_string(s.offset) + ": " + s.text);
    return out;
}

TEST(TableDecode, LongestSequenceFirstUnknownBytesAndTokens)
{
    typedef std::vector<std::string> Lines;
    const struct {
        const char *what;
        Bytes data;
        Lines want;
    } cases[] = {
        {"longest sequence", {0x01, 0x02, 0x01, 0x02, 0x03, 0x01}, {"256: [ab][abc]a"}},
        {"a longer sequence cut off by the end", {0x02, 0x01, 0x02}, {"256: b[ab]"}},
        {"a byte with no entry", {0x03, 0x01, 0xE8}, {"256: <$03>a<$E8>"}},
        {"end tokens end strings",
         {0x01, 0x00, 0x02, 0xFD, 0x80},
         {"256: a<end>", "258: b", "260: \xC3\xA9"}},
        {"an end token last", {0x01, 0x00}, {"256: a<end>"}},
        {"a line break", {0x01, 0xFF, 0x02}, {"256: a\nb"}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded(c.data, 0x100), c.want) << c.what;
}

TEST(TableEncode, LongestTextFirstRawBytesAndTokens)
{
    Table t = parsed(kTable);
    const struct {
        std::u32string text;
        Bytes want;
    } cases[] = {
        {U"ABA", {0x90, 0x41}}, // the first of two entries for "AB"
        {U"[abc]ab", {0x01, 0x02, 0x03, 0x01, 0x02}},
        {U"<$7F><$e8>a", {0x7F, 0xE8, 0x01}},
        {U"a<end>b", {0x01, 0x00, 0x02}},
        {U"a\nb", {0x01, 0xFF, 0x02}},
        {U"\u00e9", {0x80}},
        {U"", {}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out;
        std::string why;
        EXPECT_TRUE(zekto::encodeText(t, c.text, &out, &why)) << why;
        EXPECT_EQ(out, c.want) << c.text.size();
    }
}

TEST(TableEncode, NamesTheFirstCharacterWithNoEntry)
{
    Table t = parsed(kTable);
    const struct {
        std::u32string text;
        std::string why;
    } cases[] = {
        {U"p", "no table entry for \"p\" at column 1"},
        {U"Ap", "no table entry for \"p\" at column 2"},
        {U"\u00e9\u00e8", "no table entry for \"\xC3\xA8\" at column 2"},
        {U"<$7G>", "no table entry for \"<\" at column 1"},
        {U"a<$1", "no table entry for \"<\" at column 2"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out;
        std::string why;
        EXPECT_FALSE(zekto::encodeText(t, c.text, &out, &why)) << c.why;
        EXPECT_EQ(why, c.why);
    }
}

TEST(Insert, WritesInsideTheImageAndRefusesPastItsEndOrTheLimit)
{
    const Bytes image = {0, 1, 2, 3, 4, 5, 6, 7};
    const struct {
        uint64_t offset;
        Bytes bytes;
        uint64_t max;
        Bytes want; // empty: refused
        std::string why;
    } cases[] = {
        {6, {0xAA, 0xBB}, UINT64_MAX, {0, 1, 2, 3, 4, 5, 0xAA, 0xBB}, ""},
        {0, {0xAA}, 1, {0xAA, 1, 2, 3, 4, 5, 6, 7}, ""},
        {8, {}, UINT64_MAX, {0, 1, 2, 3, 4, 5, 6, 7}, ""},
        {6,
         {0xAA, 0xBB, 0xCC},
         UINT64_MAX,
         {},
         "the text takes 3 bytes, but only 2 are left from 0x000006 to the end of the image"},
        {9, {}, UINT64_MAX, {}, "offset 0x000009 is past the end of the image (8 bytes)"},
        {UINT64_MAX,
         {0xAA},
         UINT64_MAX,
         {},
         "offset 0xFFFFFFFFFFFFFFFF is past the end of the image (8 bytes)"},
        {0, {0xAA, 0xBB, 0xCC}, 2, {}, "the text takes 3 bytes, more than the 2 allowed"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> img = image;
        std::string why;
        bool ok = zekto::insertBytes(&img, c.offset, c.bytes, c.max, &why);
        EXPECT_EQ(ok, !c.want.empty()) << c.offset;
        EXPECT_EQ(img, c.want.empty() ? image : c.want) << c.offset;
        EXPECT_EQ(why, c.why) << c.offset;
    }
}

} // namespace
