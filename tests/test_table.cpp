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
using namespace std::string_literals;

// Stops the helper from reading a value that isn't there. EXPECT rather than ASSERT is used
// because gtest's ASSERT macros need a void function, so after a failure the test goes on with an
// empty table, and the recorded failure shows the line number held in where.
Table parsed(const std::string &content)
{
    zekto::Result<Table> t = zekto::parseTable(content);
    EXPECT_TRUE(t.ok()) << t.failure().where << ": " << t.failure().what;
    return t.ok() ? *t : Table();
}

TEST(TableFile, ReadsEveryLineForm)
{
    // The byte order mark is a literal of its own, since "\xBF41" would be read as one long hex
    // escape. The s suffix covers the whole joined literal and keeps the NUL inside the 9100
    // entry; a plain C string would end there. The last line has no newline and must still give an
    // entry.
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
                     "5C=\\\n"
                     "9100=A\0B\n"
                     "90="s);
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
        {"\x5C", "\\", zekto::TOKEN_TEXT, 12},
        {std::string("\x91\0", 2), std::string("A\0B", 3), zekto::TOKEN_TEXT, 13},
        {"\x90", "", zekto::TOKEN_TEXT, 14},
    };
    // Must stop the test on a mismatch, because the loop below indexes entries by the length of
    // want.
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
    // The quoting cases fix a limit of 60 characters: 60 G's are quoted whole, while a longer run
    // is cut to 57 plus "...", again 60. C2 9B is valid UTF-8 but a control character, so its
    // bytes are escaped, whereas the printable E3 81 82 passes through. Duplicates are found by
    // byte value across hex case and token kind: 0a as text clashes with the end token /0A, and
    // the message writes the bytes in upper case.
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
        // Odd bytes are escaped, and a long line is quoted in part.
        {"4\x01\x1B[2J=A", 1, "\"4\\x01\\x1B[2J\" is not hex"},
        {"\"\\\xC2\x9B\xE3\x81\x82=A", 1, "\"\\\"\\\\\\xC2\\x9B\xE3\x81\x82\" is not hex"},
        {"/" + std::string(100000, 'G'), 1, "\"" + std::string(57, 'G') + "...\" is not hex"},
        {"/" + std::string(60, 'G'), 1, "\"" + std::string(60, 'G') + "\" is not hex"},
        {"0a=A\n# x\n/0A", 3, "0A is given twice (first on line 1)"},
        {"4142=AB\n*4142", 2, "4142 is given twice (first on line 1)"},
    };
    for (const auto &c : cases) {
        zekto::Result<Table> t = zekto::parseTable(c.content);
        ASSERT_FALSE(t.ok()) << c.content;
        // For a parse failure where is a line number counted from 1; encodeText uses the same
        // field for a column.
        EXPECT_EQ(t.failure().where, c.line) << c.content;
        EXPECT_EQ(t.failure().what, c.what) << c.content;
    }
}

// A NUL in the last line: the table is a std::string of its whole length.
const std::string kTable = std::string("01=a\n"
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
                                       "91=AB\n"
                                       "5C=\\\n"
                                       "5D=\\n\n"
                                       "A0=nul\0\n",
                                       98);

// Flattens each decoded string to "offset+size: text" so that a case can be compared as plain
// lines. The offset passed in is that of data[0], so results are numbered from there: with 0x100,
// the first string starts at 256.
std::vector<std::string> decoded(const Bytes &data, uint64_t offset)
{
    Table t = parsed(kTable);
    std::vector<std::string> out;
    for (const auto &s : zekto::decodeStrings(t, data.data(), data.size(), offset))
        out.push_back(std::to_string(s.offset) + "+" + std::to_string(s.size) + ": " + s.text);
    return out;
}

TEST(TableDecode, LongestSequenceFirstUnknownBytesAndTokens)
{
    typedef std::vector<std::string> Lines;
    // Size counts the bytes consumed, end token included: 02 FD gives "258+2: b" although FD
    // prints nothing. Bytes left after the last end token still form a string, but data that stops
    // right on an end token adds no empty one. In the backslash case 5C gives one backslash and 5D
    // a backslash and an n; each backslash is doubled, so the result is four backslashes and an n.
    const struct {
        const char *what;
        Bytes data;
        Lines want;
    } cases[] = {
        {"longest sequence", {0x01, 0x02, 0x01, 0x02, 0x03, 0x01}, {"256+6: [ab][abc]a"}},
        {"a longer sequence cut off by the end", {0x02, 0x01, 0x02}, {"256+3: b[ab]"}},
        {"a byte with no entry", {0x03, 0x01, 0xE8}, {"256+3: <$03>a<$E8>"}},
        {"end tokens end strings",
         {0x01, 0x00, 0x02, 0xFD, 0x80},
         {"256+2: a<end>", "258+2: b", "260+1: \xC3\xA9"}},
        {"an end token last", {0x01, 0x00}, {"256+2: a<end>"}},
        // A string stays on one line: the line break and a backslash of
        // the table are written as escapes that encoding reads back.
        {"a line break", {0x01, 0xFF, 0x02}, {"256+3: a\\nb"}},
        {"backslashes", {0x5C, 0x5D}, {"256+2: \\\\\\\\n"}},
        {"a NUL in the text", {0xA0, 0x01}, {std::string("256+2: nul\0a", 12)}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded(c.data, 0x100), c.want) << c.what;
}

TEST(TableEncode, LongestTextFirstRawBytesAndTokens)
{
    Table t = parsed(kTable);
    // Escapes are resolved before the longest match is taken, and a backslash that came from a
    // doubled one does not start a new escape. Two backslashes and an n therefore become the table
    // text of 5D, not a line break. With four backslashes and an n, the first pair matches 5C, and
    // the second pair with the n matches 5D.
    const struct {
        std::u32string text;
        Bytes want;
    } cases[] = {
        {U"ABA", {0x90, 0x41}}, // the first of two entries for "AB"
        {U"[abc]ab", {0x01, 0x02, 0x03, 0x01, 0x02}},
        {U"<$7F><$e8>a", {0x7F, 0xE8, 0x01}},
        {U"a<end>b", {0x01, 0x00, 0x02}},
        {U"a\nb", {0x01, 0xFF, 0x02}},
        {U"a\\nb", {0x01, 0xFF, 0x02}},
        {U"\\\\\\\\n", {0x5C, 0x5D}}, // what decoding wrote for 5C 5D
        {U"\\\\n", {0x5D}},
        {U"\\a", {0x5C, 0x01}}, // a backslash before anything else is itself
        {std::u32string(U"nul\0a", 5), {0xA0, 0x01}},
        {U"\u00e9", {0x80}},
        {U"", {}},
    };
    for (const auto &c : cases) {
        zekto::Result<std::vector<uint8_t>> out = zekto::encodeText(t, c.text);
        // The result may be dereferenced only when ok, so a failure has to end the test here.
        ASSERT_TRUE(out.ok()) << out.failure().what;
        EXPECT_EQ(*out, c.want) << c.text.size();
    }
}

TEST(TableEncode, NamesTheFirstCharacterWithNoEntry)
{
    Table t = parsed(std::string(kTable) + "60=p \n61= q\n");
    // A malformed raw byte such as <$7G> is not an error of its own: its "<" is looked up as
    // ordinary text and fails there. In the column case the two escaped backslashes take columns 1
    // to 4 and the n column 5, which puts x at 6, though it is only the fourth character once the
    // escapes are resolved.
    const struct {
        std::u32string text;
        std::string why;
        uint64_t column;
    } cases[] = {
        {U"P", "no table entry for \"P\" at column 1", 1},
        {U"Ar", "no table entry for \"r\" at column 2", 2},
        {U"\u00e9\u00e8", "no table entry for \"\xC3\xA8\" at column 2", 2},
        {U"<$7G>", "no table entry for \"<\" at column 1", 1},
        {U"a<$1", "no table entry for \"<\" at column 2", 2},
        // Columns count the characters as typed, escapes whole.
        {U"\\\\\\\\nx", "no table entry for \"x\" at column 6", 6},
        // Odd characters are quoted escaped.
        {U"a\x1B", "no table entry for \"\\x1B\" at column 2", 2},
        {U"a\"", "no table entry for \"\\\"\" at column 2", 2},
        // An entry that differs only by spaces around it is named.
        {U"Ap", "no table entry for \"p\" at column 2 (the table has \"p \" at line 16)", 2},
        {U"q", "no table entry for \"q\" at column 1 (the table has \" q\" at line 17)", 1},
    };
    for (const auto &c : cases) {
        zekto::Result<std::vector<uint8_t>> out = zekto::encodeText(t, c.text);
        ASSERT_FALSE(out.ok()) << c.why;
        EXPECT_EQ(out.failure().what, c.why);
        EXPECT_EQ(out.failure().where, c.column) << c.why;
    }

    // Without a line-break token, \n is named as the character it stands for.
    Table plain = parsed("41=A\n");
    // The escape is typed as two characters, yet the failure is placed at column 2, where its
    // backslash stands.
    zekto::Result<std::vector<uint8_t>> out = zekto::encodeText(plain, U"A\\nA");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure().what, "no table entry for \"\\n\" at column 2");
}

// Lookups follow the bytes (or characters) actually there, so one long
// entry does not make every place cost its length; the cost itself is in
// bench_text. Here: the long entry is still found whole, and one cut short
// falls back to the shorter entries.
TEST(TableDecode, LongEntriesFoundWholeOrNotAtAll)
{
    std::string hex, text;
    for (int i = 0; i < 1024; i++) {
        hex += "41";
        text += "x";
    }
    // The one-byte entry for 41 is a prefix of the 1024-byte one, so a lookup has to remember the
    // shorter match while it tries the longer.
    Table t = parsed("41=a\n" + hex + "=" + text + "\n");
    Bytes data(1030, 0x41);
    std::vector<zekto::DecodedString> s = zekto::decodeStrings(t, data.data(), data.size(), 0);
    ASSERT_EQ(s.size(), 1u);
    // The first 1024 of the 1030 bytes match the long entry; the 6 left are too few for it and
    // decode singly as "a".
    EXPECT_EQ(s[0].text, text + "aaaaaa");
    zekto::Result<std::vector<uint8_t>> out =
        zekto::encodeText(t, U"a" + std::u32string(1024, U'x'));
    ASSERT_TRUE(out.ok());
    // One byte for the "a" and 1024 for the x's. No entry has a lone "x", so encoding succeeds
    // only if the long text is matched whole.
    EXPECT_EQ(*out, Bytes(1025, 0x41));
}

TEST(Insert, WritesInsideTheImageAndRefusesPastItsEndOrTheLimit)
{
    const Bytes image = {0, 1, 2, 3, 4, 5, 6, 7};
    // Bytes are overwritten in place, so the image stays 8 bytes long. Offset 8, the very end, is
    // accepted for an empty insert, but 9 is refused even with nothing to write. The UINT64_MAX
    // offset checks that offset plus length does not wrap round to a small number and pass. A
    // length equal to max is allowed. An empty want can stand for refusal because a successful
    // result here has 8 bytes.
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
        // A fresh copy for each case keeps one insert from affecting the next and leaves image as
        // the reference for refusals.
        std::vector<uint8_t> img = image;
        zekto::Status put = zekto::insertBytes(&img, c.offset, c.bytes, c.max);
        EXPECT_EQ(put.ok(), !c.want.empty()) << c.offset;
        // A refused insert must leave the image untouched, with no partial write of the bytes that
        // would have fitted.
        EXPECT_EQ(img, c.want.empty() ? image : c.want) << c.offset;
        EXPECT_EQ(put.ok() ? "" : put.failure().what, c.why) << c.offset;
    }
}

} // namespace
