// zekto-tool's text commands run as a user runs them: find-text, dump,
// encode and insert, their output lines, messages, exit statuses and the
// files they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace
{

// Copies each byte as it is, zero bytes and bytes above 0x7F included, so comparing a file read
// back through it covers the whole content.
std::string text_of(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// Pads to two capital hex digits, the form the expected tables and offsets use. Two is a minimum:
// a value above 0xFF would give more, so callers stay below 0x100.
std::string hex2(unsigned v)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// The title screen of the examples: "PRESS START" with "A" at code 0x0B and
// the space at 0x0A, at 0xB2AC, followed by two bytes no table knows.
const uint32_t kTitle = 0xB2AC;

// Takes only the space and A-Z: 'P' is 15 letters after 'A', so it gives 0x0B + 15 = 0x1A. Other
// characters are not checked and would give a code title_table() has no line for.
uint8_t title_code(char c)
{
    return c == ' ' ? 0x0A : (uint8_t)(0x0B + (c - 'A'));
}

Bytes title_image()
{
    // The 0xFF filler is no code of title_table(). The text fills 0xB2AC to 0xB2B6, the two odd
    // bytes follow at 0xB2B7 and 0xB2B8, and seven filler bytes end the image.
    Bytes img(0xB2C0, 0xFF);
    const std::string text = "PRESS START";
    for (size_t i = 0; i < text.size(); i++)
        img[kTitle + i] = title_code(text[i]);
    img[kTitle + 11] = 0xE8;
    img[kTitle + 12] = 0xFB;
    return img;
}

// The table that the match on the title implies: the space, then A-Z.
std::string title_table()
{
    // The lines run by rising code, the space at 0x0A just before 'A' at 0x0B and 'Z' last at
    // 0x24. The order matters because the written table is compared byte for byte.
    std::string t = "0A= \n";
    for (int k = 0; k < 26; k++)
        t += hex2(0x0B + (unsigned)k) + "=" + std::string(1, (char)('A' + k)) + "\n";
    return t;
}

// One file passes through the three commands: find-text writes t.tbl, digits are added to it, and
// dump and encode then read the result.
TEST(TextTool, FindTextWritesTheTableThatDumpAndEncodeRead)
{
    Scratch s;
    s.write("rom.bin", title_image());
    RunResult r = run_tool(s, {"find-text", "rom.bin", "PRESS START", "--write-table", "t.tbl"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The code of 'A' is worked back from the match: 'P' is stored as 0x1A, and 0x1A - 15 = 0x0B.
    // The space belongs to no run of letters, so its code is reported on its own.
    EXPECT_EQ(r.out, "00B2AC A=0B ' '=0A\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(text_of(s.read("t.tbl")), title_table());

    // The digits take 00 to 09, right below the space at 0A, so no code is given twice. E8 and FB
    // stay without an entry, which the dump below relies on.
    std::string digits;
    for (int d = 0; d < 10; d++)
        digits += hex2((unsigned)d) + "=" + std::to_string(d) + "\n";
    s.write("t.tbl", title_table() + digits);
    // The end of the range is inclusive: 0xB2B8 is the byte 0xFB, the last one printed.
    r = run_tool(s, {"dump", "rom.bin", "--table", "t.tbl", "0xB2AC", "0xB2B8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "00B2AC: PRESS START<$E8><$FB>\n");

    // The two spaces in a row must give 0A twice, which shows that runs of spaces are not merged.
    r = run_tool(s, {"encode", "--table", "t.tbl", "PUSH  START"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1A1F1D120A0A1D1E0B1C1E\n");
}

TEST(TextTool, FindTextLinesForWideCodesAndNonAsciiText)
{
    Scratch s;
    // 'A' is 0x1234 and 'B' is 0x1235, one apart as the letters are. The full stop is in no
    // alphabet, so whatever code stands between them, here 0x002E, is reported as its own. be.bin
    // holds the same codes with their bytes swapped.
    s.write("le.bin", Bytes{0x34, 0x12, 0x2E, 0x00, 0x35, 0x12});
    s.write("be.bin", Bytes{0x12, 0x34, 0x00, 0x2E, 0x12, 0x35});
    // 'v' comes 21 letters after 'a', and 0x41 + 21 = 0x56. The first byte, 0x60, stands for a
    // capital C with cedilla, which has no place in A-Z and so gets its own entry, as the space
    // does.
    s.write("fr.bin", Bytes{0x60, 0x41, 0x00, 0x56, 0x41});
    // The accented letter is a separate literal from the text after it because a hex escape takes
    // in every hex digit that follows: "\x87a" would be read as one escape.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"find-text", "le.bin", "A.B", "--width", "2"}, "000000 A=1234 '.'=002E\n"},
        {{"find-text", "be.bin", "A.B", "--width", "2", "--big-endian"},
         "000000 A=1234 '.'=002E\n"},
        {{"find-text", "fr.bin",
          "\xC3\x87"
          "a va"},
         "000000 a=41 '\xC3\x87'=60 ' '=00\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(s, c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
    }
}

// Kana in a game's own order: a font of hiragana in gojuon order from 0x40,
// and one in Unicode order (small and voiced kana among them) from 0x10.
TEST(TextTool, FindTextInKanaImagesOfEitherOrder)
{
    // The position of a kana in this string is its code minus 0x40. Both the image and the
    // expected table below are built from it.
    const std::u32string gojuon =
        U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよ"
        U"らりるれろわをん";
    const std::u32string word = U"さくら"; // sa ku ra
    // Puts the word at 0x20, between 0xFF filler. In gojuon order sa, ku, ra stand at 10, 7 and
    // 38, giving 4A 47 66; in Unicode order they are U+3055, U+304F and U+3089, giving 24 1E 58.
    auto image_of = [&](bool in_unicode) {
        Bytes img(0x20, 0xFF);
        for (char32_t c : word)
            img.push_back(in_unicode ? (uint8_t)(0x10 + (c - 0x3041))
                                     : (uint8_t)(0x40 + gojuon.find(c)));
        img.push_back(0xFF);
        return img;
    };
    Scratch s;
    s.write("gojuon.bin", image_of(false));
    s.write("unicode.bin", image_of(true));
    const std::string sakura = "\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89";
    // From the first kana to the second and third the distances are -3 and +28 in gojuon order but
    // -6 and +52 in Unicode order. Each image therefore matches under its own alphabet only, and
    // the crossed pairs end with status 1 and no output.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"find-text", "gojuon.bin", sakura, "--alphabet", "hiragana"},
         0,
         "000020 \xE3\x81\x82=40\n"},
        {{"find-text", "unicode.bin", sakura, "--alphabet", "hiragana-unicode"},
         0,
         "000020 \xE3\x81\x81=10\n"},
        {{"find-text", "gojuon.bin", sakura, "--alphabet", "hiragana-unicode"}, 1, ""},
        {{"find-text", "unicode.bin", sakura, "--alphabet", "hiragana"}, 1, ""},
        // The middle kana as a wildcard: sa and ra are still 28 apart.
        {{"find-text", "gojuon.bin", "\xE3\x81\x95?\xE3\x82\x89", "--alphabet", "hiragana",
          "--wildcard", "?"},
         0,
         "000020 \xE3\x81\x82=40\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(s, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args.back();
    }

    // The table names the whole alphabet: 46 kana from 0x40.
    RunResult r = run_tool(s, {"find-text", "gojuon.bin", sakura, "--alphabet", "hiragana",
                               "--write-table", "kana.tbl"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want;
    for (size_t k = 0; k < gojuon.size(); k++) {
        // Two digits and the closing NUL fit exactly, since the highest code is 0x40 + 45 = 0x6D.
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", (unsigned)(0x40 + k));
        want += std::string(hex) + "=";
        char32_t c = gojuon[k]; // U+3041..U+3093: three bytes of UTF-8
        // The code point is split into 4, 6 and 6 bits. The first kana, U+3042, becomes E3 81 82.
        want += (char)(0xE0 | (c >> 12));
        want += (char)(0x80 | ((c >> 6) & 0x3F));
        want += (char)(0x80 | (c & 0x3F));
        want += "\n";
    }
    EXPECT_EQ(text_of(s.read("kana.tbl")), want);
    r = run_tool(s, {"dump", "gojuon.bin", "--table", "kana.tbl", "0x20", "0x22"});
    EXPECT_EQ(r.out, "000020: " + sakura + "\n");

    // An alphabet of the user's own, one a line.
    s.write("my.txt", std::string("\xE3\x82\x89\xE3\x81\x8F\xE3\x81\x95\n")); // ra ku sa
    // In this alphabet ra, ku, sa have the places 0, 1, 2, so the word sa ku ra reads as falling
    // codes 07 06 05. The output names the alphabet's first character, ra, whose code is 07 - 2 =
    // 05.
    s.write("mine.bin", Bytes{0x07, 0x06, 0x05});
    r = run_tool(s, {"find-text", "mine.bin", sakura, "--alphabet", "my.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "000000 \xE3\x82\x89=05\n");

    s.write("twice.txt", std::string("ab\nxyx\n"));
    // All of these are usage errors with status 2, unlike the crossed alphabets above, which are
    // valid searches that find nothing. Without --alphabet the kana belong to no run of letters or
    // digits, so there is no distance to search for.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } bad[] = {
        {{"find-text", "mine.bin", sakura, "--alphabet", "klingon"},
         "zekto-tool: --alphabet \"klingon\" is neither an alphabet (latin, hiragana, katakana, "
         "hiragana-unicode, katakana-unicode) nor a file\n"},
        {{"find-text", "mine.bin", sakura, "--alphabet", "twice.txt"},
         "twice.txt:2: \"x\" is twice in one alphabet\n"},
        {{"find-text", "mine.bin", sakura},
         "zekto-tool: TEXT must hold two capitals, two small letters or two digits\n"},
        {{"find-text", "mine.bin", "AB", "--wildcard", "**"},
         "zekto-tool: --wildcard takes one character, not \"**\"\n"},
    };
    for (const auto &c : bad) {
        r = run_tool(s, c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.err, c.err);
    }
}

// A large file is searched in parts and blocks; a match that straddles
// where one ends and the next begins is found once, and --max counts them
// all.
TEST(TextTool, FindTextInALargeFileFindsMatchesAcrossItsParts)
{
    // The odd 5 bytes keep the size from being a multiple of the block or of four.
    const size_t size = (33u << 20) + 5;
    const size_t block = 1u << 20;
    const size_t span = 11; // "PRESS START"
    // A quarter of the possible start offsets, not of the bytes: a text of 11 bytes can start at
    // size - 11 + 1 places.
    const size_t quarter = (size - span + 1) / 4;
    // These are the first and last possible starts, starts just before a multiple of 1 MiB, and
    // starts at or near quarter marks. At block - 5, five bytes lie before the boundary and six
    // after it. The list must stay in rising order, because the expected lines are built from it
    // in turn.
    const std::vector<size_t> at = {
        0, block - 5, 2 * block - 1, quarter - 1, 2 * quarter + 3, 3 * quarter, size - span};
    // A fill of equal bytes cannot match by itself, since the text needs different codes for
    // different letters.
    Bytes img(size, 0x00);
    const std::string text = "PRESS START";
    for (size_t o : at)
        for (size_t i = 0; i < text.size(); i++)
            img[o + i] = title_code(text[i]);
    Scratch s;
    s.write("big.bin", img);
    std::string want;
    for (size_t o : at) {
        char line[32];
        // Six digits are a minimum here too: the last match, at 0x20FFFFA, takes seven.
        snprintf(line, sizeof line, "%06zX A=0B ' '=0A\n", o);
        want += line;
    }
    RunResult r = run_tool(s, {"find-text", "big.bin", "PRESS START"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);

    r = run_tool(s, {"find-text", "big.bin", "PRESS START", "--max", "2"});
    // The first two offsets both print as six digits, so their lines are equally long. With the
    // first line break at index n, two whole lines take 2 * n + 2 characters. Of the seven
    // matches, five are left to count.
    EXPECT_EQ(r.out, want.substr(0, 2 * want.find('\n') + 2));
    EXPECT_EQ(r.err, "zekto-tool: 5 more matches not shown (see --max)\n");

    // 16-bit codes: the text at an odd offset across a block's end.
    Bytes wide(size, 0x00);
    // Only the low bytes are written below, the zero fill being the high bytes of little-endian
    // codes. The fourth code has its low byte at block - 1 and its high byte at block, so the
    // boundary cuts through a single code and not just through the text.
    const size_t odd = block - 7;
    for (size_t i = 0; i < text.size(); i++)
        wide[odd + 2 * i] = title_code(text[i]);
    s.write("wide.bin", wide);
    r = run_tool(s, {"find-text", "wide.bin", "PRESS START", "--width", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    char line[32];
    snprintf(line, sizeof line, "%06zX A=000B ' '=000A\n", odd);
    EXPECT_EQ(r.out, line);
}

TEST(TextTool, FindTextShowsAtMostMaxMatchesAndCountsTheRest)
{
    Scratch s;
    // The bytes alternate between 0 and 1. "AB" needs a step of +1, which happens at the even
    // offsets only; from an odd offset the step is -1.
    s.write("rom.bin", make_image(120, [](size_t i) { return i % 2; })); // 60 matches of "AB"
    RunResult r = run_tool(s, {"find-text", "rom.bin", "AB"});
    EXPECT_EQ(r.status, 0);
    std::string want;
    // Without --max 50 lines are shown, for offsets 0 to 98 (0x62), so 10 of the 60 matches are
    // only counted.
    for (unsigned o = 0; o < 100; o += 2)
        want += "0000" + hex2(o) + " A=00\n";
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "zekto-tool: 10 more matches not shown (see --max)\n");

    // 0x3B is 59, one below the number of matches: this checks both that hex is accepted and that
    // the message uses the singular.
    r = run_tool(s, {"find-text", "rom.bin", "AB", "--max", "0x3B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zekto-tool: 1 more match not shown (see --max)\n");

    // A limit equal to the number of matches leaves nothing out, so there must be no message.
    r = run_tool(s, {"find-text", "rom.bin", "AB", "--max", "60"});
    EXPECT_EQ(r.err, "");
}

TEST(TextTool, FindTextStatusOneWithoutAMatchAndTwoOnUsageErrors)
{
    Scratch s;
    // The steps between neighbouring bytes are +2, -2 and +2, never the +1 that "AB" needs. The
    // search is valid but empty, so the status is 1 and no table file may appear.
    s.write("rom.bin", Bytes{0x10, 0x12, 0x10, 0x12});
    RunResult r = run_tool(s, {"find-text", "rom.bin", "AB", "--write-table", "t.tbl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(s.exists("t.tbl"));

    // A single letter, or a letter with only a '!' beside it, gives no distance to search by. The
    // text with 0xFF in it is not valid UTF-8; its literal is split because 'B' is a hex digit and
    // would join the escape.
    const std::vector<std::string> usage[] = {
        {"find-text", "rom.bin", "A"},
        {"find-text", "rom.bin", "A!"},
        {"find-text", "rom.bin"},
        {"find-text", "rom.bin", "AB", "--width", "3"},
        {"find-text", "rom.bin", "AB", "--max", "0"},
        {"find-text", "rom.bin", "AB", "--max", "many"},
        {"find-text", "rom.bin",
         "A\xFF"
         "B"},
        {"find-text", "missing.bin", "AB"},
    };
    for (const auto &args : usage) {
        r = run_tool(s, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_NE(r.err, "") << args.back();
    }
}

TEST(TextTool, DumpPrintsAStringALineAndRefusesBadRangesAndTables)
{
    Scratch s;
    // With the table below, 01 prints as "a", 00 ends a string, FF is a line break and 02 has no
    // entry. The second string has no end token and is closed by the end of the range instead.
    s.write("rom.bin", Bytes{0x01, 0x00, 0x01, 0xFF, 0x01, 0x02});
    s.write("t.tbl", std::string("01=a\n/00\n*FF\n"));
    RunResult r = run_tool(s, {"dump", "rom.bin", "--table", "t.tbl", "0", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "000000: a\n000002: a\\na<$02>\n"); // the line break escaped

    // Start and end may be the same offset, which selects one byte.
    r = run_tool(s, {"dump", "rom.bin", "--table", "t.tbl", "5", "5"});
    EXPECT_EQ(r.out, "000005: <$02>\n");

    s.write("bad.tbl", std::string("41=A\n41=B\n"));
    r = run_tool(s, {"dump", "rom.bin", "--table", "bad.tbl", "0", "5"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bad.tbl:2: 41 is given twice (first on line 1)\n");

    // The image has offsets 0 to 5, so an end of 6 is the first one too far. The largest 64-bit
    // value is there because adding one to it to get a length would wrap to zero. The last two
    // leave out the table and the end.
    const std::vector<std::string> usage[] = {
        {"dump", "rom.bin", "--table", "t.tbl", "3", "2"},
        {"dump", "rom.bin", "--table", "t.tbl", "0", "6"},
        {"dump", "rom.bin", "--table", "t.tbl", "0", "0xFFFFFFFFFFFFFFFF"},
        {"dump", "rom.bin", "--table", "missing.tbl", "0", "1"},
        {"dump", "rom.bin", "0", "1"},
        {"dump", "rom.bin", "--table", "t.tbl", "0"},
    };
    for (const auto &args : usage) {
        r = run_tool(s, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

// A table converted on the fly (iconv from a game's own character set, say)
// arrives on a pipe.
TEST(TextTool, TablesAndImagesMayComeThroughAPipe)
{
    Scratch s;
    s.write("rom.bin", Bytes{0x01, 0x00, 0x02});
    s.write("t.tbl", std::string("01=a\n02=b\n"));
    // The piped table has no entry for 02, while t.tbl in the scratch directory does. The <$02> in
    // the output thus proves that the piped one was used.
    RunResult r =
        run_tool_input(s, {"dump", "rom.bin", "--table", "/dev/stdin", "0", "2"}, "01=a\n/00\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "000000: a\n000002: <$02>\n");
    // The input string is given its length because it holds a zero byte, at which a plain literal
    // would be cut. t.tbl has no end token, so 00 is shown as <$00> and the string goes on.
    r = run_tool_input(s, {"dump", "/dev/stdin", "--table", "t.tbl", "0", "2"},
                       std::string("\x02\x00\x01", 3));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "000000: b<$00>a\n");

    // A directory is still no file to read.
    r = run_tool(s, {"dump", "rom.bin", "--table", ".", "0", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: cannot read .: not a regular file\n");
}

// An OUT that is a pipe or a device (/dev/stdout, /dev/null) is written
// into; renaming a file over it would put a plain file in its place.
TEST(TextTool, InsertWritesIntoAPipeRatherThanReplacingIt)
{
    Scratch s;
    s.write("rom.bin", Bytes{0x80, 0x81, 0x82, 0x83});
    s.write("t.tbl", title_table());
    ASSERT_EQ(mkfifo(s.path("out").c_str(), 0600), 0);
    // The reader must be open before the tool runs, since opening a FIFO for writing waits for a
    // reader. O_NONBLOCK lets this open return although there is no writer yet. The few bytes
    // written then wait in the pipe until they are read below.
    int reader = open(s.path("out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunResult r = run_tool(s, {"insert", "rom.bin", "1", "AB", "--table", "t.tbl", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    uint8_t got[16];
    ssize_t n = read(reader, got, sizeof got);
    close(reader);
    // A failed read returns -1; taking it as 0 gives an empty vector, and so a failed comparison
    // instead of a reversed range.
    EXPECT_EQ(Bytes(got, got + std::max<ssize_t>(n, 0)), (Bytes{0x80, 0x0B, 0x0C, 0x83}));
    // Had the tool renamed a finished file onto the path, the right bytes could be in that file,
    // but the type would no longer be a FIFO.
    struct stat st;
    ASSERT_EQ(lstat(s.path("out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(TextTool, EncodeNamesACharacterWithNoEntry)
{
    Scratch s;
    s.write("t.tbl", title_table());
    // The table knows capitals only, so the first character already fails. A text that cannot be
    // encoded gives status 1; the malformed table further down gives 2.
    RunResult r = run_tool(s, {"encode", "--table", "t.tbl", "push"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zekto-tool: no table entry for \"p\" at column 1\n");

    s.write("bad.tbl", std::string("# x\n41\n"));
    r = run_tool(s, {"encode", "--table", "bad.tbl", "A"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bad.tbl:2: expected HEX=TEXT, /HEX=TEXT, /HEX or *HEX\n");
}

TEST(TextTool, InsertWritesACopyAndRefusesWithoutWriting)
{
    Scratch s;
    // The bytes run from 0x80 to 0x9F, all different and none of them a code of the table, so a
    // byte written to the wrong place shows up.
    const Bytes image = make_image(0x20, [](size_t i) { return 0x80 + i; });
    s.write("rom.bin", image);
    s.write("t.tbl", title_table());

    // The text becomes 1D 1E 00 0B, with <$00> standing for one raw byte. Four bytes from 0x1C end
    // exactly at the image's end, 0x20, and equal --max-length, so both limits are met without
    // being passed.
    RunResult r = run_tool(s, {"insert", "rom.bin", "0x1C", "ST<$00>A", "--table", "t.tbl", "-o",
                               "out.bin", "--max-length", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(s.read("out.bin"),
              with(image, {{0x1C, 0x1D}, {0x1D, 0x1E}, {0x1E, 0x00}, {0x1F, 0x0B}}));
    EXPECT_EQ(s.read("rom.bin"), image);

    // Status 1 means that the text does not fit or has no code: four bytes at 0x1D where three are
    // left, an offset past the end even with an empty text, five bytes with a limit of four, small
    // letters. Status 2 means a missing -o, a bad offset or an image that cannot be read.
    const struct {
        std::vector<std::string> args;
        int status;
    } refused[] = {
        {{"insert", "rom.bin", "0x1D", "STAR", "--table", "t.tbl", "-o", "out2.bin"}, 1},
        {{"insert", "rom.bin", "33", "", "--table", "t.tbl", "-o", "out2.bin"}, 1},
        {{"insert", "rom.bin", "0", "START", "--table", "t.tbl", "-o", "out2.bin", "--max-length",
          "4"},
         1},
        {{"insert", "rom.bin", "0", "Start", "--table", "t.tbl", "-o", "out2.bin"}, 1},
        {{"insert", "rom.bin", "0", "START", "--table", "t.tbl"}, 2},
        {{"insert", "rom.bin", "-1", "START", "--table", "t.tbl", "-o", "out2.bin"}, 2},
        {{"insert", "missing.bin", "0", "START", "--table", "t.tbl", "-o", "out2.bin"}, 2},
    };
    for (const auto &c : refused) {
        r = run_tool(s, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[3] << r.err;
        EXPECT_NE(r.err, "") << c.args[3];
        EXPECT_FALSE(s.exists("out2.bin")) << c.args[3];
    }

    // Named as OUT, the image itself is replaced.
    r = run_tool(s, {"insert", "rom.bin", "0", "A", "--table", "t.tbl", "-o", "rom.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only byte 0 differs from the first image, which also shows that the refused runs above left
    // rom.bin alone.
    EXPECT_EQ(s.read("rom.bin"), with(image, {{0, 0x0B}}));
}

// A command line holds at most 128 KiB a word; a script's text can be
// longer, and comes from a file or standard input.
TEST(TextTool, EncodeAndInsertTakeTextsOfAnyLengthFromAFile)
{
    Scratch s;
    s.write("t.tbl", title_table() + "*FF\n");
    // 204800 characters, well over the 131072 that fit in one word of a command line.
    const size_t n = 200 * 1024;
    std::string text;
    Bytes want;
    for (size_t i = 0; i < n; i++) {
        text += (char)('A' + i % 26);
        want.push_back(title_code((char)('A' + i % 26)));
    }
    s.write("long.txt", text + "\n"); // the file's own line end is not part of the text
    // Two bytes more than the text, so that inserting at offset 1 leaves one 0xEE on either side
    // to show a write that starts early or runs long.
    s.write("rom.bin", Bytes(n + 2, 0xEE));
    RunResult r = run_tool(s, {"insert", "rom.bin", "1", "--text-file", "long.txt", "--table",
                               "t.tbl", "-o", "out.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes image(n + 2, 0xEE);
    std::copy(want.begin(), want.end(), image.begin() + 1);
    EXPECT_EQ(s.read("out.bin"), image);

    // Standard input; the line ends inside are line breaks, as \n is.
    r = run_tool_input(s, {"encode", "--table", "t.tbl", "--text-file", "-"}, "AB\nC\\nD\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0B0CFF0DFF0E\n");

    // The text must come from exactly one place: giving neither a word nor a file is refused, and
    // so is giving both.
    const std::vector<std::string> usage[] = {
        {"encode", "--table", "t.tbl"},
        {"encode", "--table", "t.tbl", "AB", "--text-file", "long.txt"},
        {"encode", "--table", "t.tbl", "--text-file", "missing.txt"},
        {"insert", "rom.bin", "0", "--table", "t.tbl", "-o", "out2.bin"},
    };
    for (const auto &args : usage) {
        r = run_tool(s, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_NE(r.err, "") << args.back();
    }
    EXPECT_FALSE(s.exists("out2.bin"));
}

// What dump prints is a string a line, which encode turns back into the
// same bytes: line breaks and backslashes escaped, a NUL of the table kept.
TEST(TextTool, DumpLinesEncodeBackToTheirBytes)
{
    Scratch s;
    // The length, 31, is passed because the entry for 60 holds a zero byte. Its text is "nul"
    // followed by that NUL.
    s.write("t.tbl", std::string("41=A\n42=B\n5C=\\\n60=nul\0\n*FF\n/00\n", 31));
    const Bytes strings = {0x41, 0xFF, 0x5C, 0x42, 0x00, 0x60, 0x41, 0x00};
    s.write("rom.bin", strings);
    RunResult r = run_tool(s, {"dump", "rom.bin", "--table", "t.tbl", "0", "7"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 29 characters, the NUL after "nul" among them. The line break and the backslash appear as
    // two characters each, which keeps each string on one line.
    EXPECT_EQ(r.out, std::string("000000: A\\n\\\\B\n000005: nul\0A\n", 29));

    Bytes encoded;
    size_t start = 0;
    // Takes the output apart at its line breaks, which works because those inside a string are
    // escaped. The 8 characters skipped are the six-digit offset, the colon and the space.
    for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
        s.write("line.txt", r.out.substr(start + 8, nl - start - 8));
        RunResult e = run_tool(s, {"encode", "--table", "t.tbl", "--text-file", "line.txt"});
        EXPECT_EQ(e.status, 0) << e.err;
        // The condition stops before the line break that ends encode's output, so only whole pairs
        // of hex digits are converted.
        for (size_t i = 0; i + 1 < e.out.size(); i += 2)
            encoded.push_back((uint8_t)std::stoi(e.out.substr(i, 2), nullptr, 16));
        encoded.push_back(0x00); // the end token, which reads as nothing
    }
    EXPECT_EQ(encoded, strings);
}

// A hostile table is reported in a line a terminal shows as it is.
TEST(TextTool, TableMessagesQuoteOddBytesEscapedAndLongLinesCut)
{
    Scratch s;
    s.write("rom.bin", Bytes{0x41});
    s.write("esc.tbl", std::string("41=A\n4\x1B]0;x\x07=B\n"));
    // The key is 10 MiB long, yet the message may quote only its first 57 characters and "...", 60
    // in all.
    s.write("long.tbl", "41=A\n" + std::string(10 << 20, 'Z') + "=B\n");
    const struct {
        const char *table;
        std::string err;
    } cases[] = {
        {"esc.tbl", "esc.tbl:2: \"4\\x1B]0;x\\x07\" is not hex\n"},
        {"long.tbl", "long.tbl:2: \"" + std::string(57, 'Z') + "...\" is not hex\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(s, {"dump", "rom.bin", "--table", c.table, "0", "0"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    // The space after B is part of the entry's text, so a plain B has no entry. The message points
    // to the near match, whose trailing space is hard to see.
    s.write("sp.tbl", std::string("41=A\n42=B \n"));
    RunResult r = run_tool(s, {"encode", "--table", "sp.tbl", "AB"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zekto-tool: no table entry for \"B\" at column 2 (the table has \"B \" at "
                     "line 2)\n");
}

// The workflow the README and the man page show: the demo image stores its
// text as ASCII - 0x20 and holds "WORLD" at 0x01B0.
TEST(TextTool, DemoImageWorkflowOfTheDocumentation)
{
    Scratch s;
    const std::string demo = std::string(ZEKTO_SOURCE_DIR) + "/samples/demo.smc";
    RunResult r = run_tool(s, {"find-text", demo, "Select Bank", "--write-table", "demo.tbl"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The codes follow from ASCII - 0x20: 'A' is 0x41 - 0x20 = 0x21, 'a' is 0x61 - 0x20 = 0x41 and
    // the space is 0x00. Capitals and small letters are two separate runs, so each gets a code of
    // its own.
    EXPECT_EQ(r.out, "000040 A=21 a=41 ' '=00\n");

    r = run_tool(s, {"dump", demo, "--table", "demo.tbl", "0x40", "0x5B"});
    // The colon is not in the searched text, so the table has no entry for it and its code, 0x3A -
    // 0x20 = 0x1A, is shown raw until the line is added below.
    EXPECT_EQ(r.out, "000040: Select Bank<$1A> click the space\n");
    s.write("demo.tbl", text_of(s.read("demo.tbl")) + "1A=:\n");
    r = run_tool(s, {"dump", demo, "--table", "demo.tbl", "0x40", "0x5B"});
    EXPECT_EQ(r.out, "000040: Select Bank: click the space\n");

    r = run_tool(s, {"encode", "--table", "demo.tbl", "ZEKTO"});
    EXPECT_EQ(r.out, "3A252B342F\n");

    r = run_tool(s, {"insert", demo, "0x1B0", "ZEKTO", "--table", "demo.tbl", "-o", "new.smc"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes want = read_file(demo);
    // Stops the test if the sample has another size, before the loop below writes at fixed offsets
    // into it.
    ASSERT_EQ(want.size(), 16384u);
    const std::string zekto = "ZEKTO";
    for (size_t i = 0; i < zekto.size(); i++)
        want[0x1B0 + i] = (uint8_t)(zekto[i] - 0x20);
    EXPECT_EQ(s.read("new.smc"), want);
}

TEST(TextTool, OutputThatCannotBeWrittenIsAFailure)
{
    Scratch s;
    s.write("rom.bin", title_image());
    s.write("t.tbl", title_table());
    const std::vector<std::string> printing[] = {
        {"find-text", "rom.bin", "PRESS START"},
        {"dump", "rom.bin", "--table", "t.tbl", "0xB2AC", "0xB2B8"},
        {"encode", "--table", "t.tbl", "PUSH START"},
        // Help and the version are output like any other.
        {"--help"},
        {"--version"},
        {"find-text", "--help"},
    };
    for (const auto &args : printing) {
        // The third argument sends standard output to /dev/full, a device on which every write
        // fails for lack of space. Output held in a buffer may fail only when it is flushed, so a
        // tool that ignored that result would end with status 0 here.
        RunResult r = run_tool(s, args, "/dev/full");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, "zekto-tool: cannot write to standard output: No space left on device\n")
            << args[0];
    }
}

TEST(TextTool, EachCommandHasItsOwnHelpAndAnUnknownOneIsNamed)
{
    // A misspelt command is named, not taken for a missing one.
    const struct {
        // A first word without a dash is reported as a command, one with dashes as an option, and
        // the two have different messages. The list of commands is compared in full, so adding or
        // reordering a command means changing it here.
        std::vector<std::string> args;
        std::string err;
    } unknown[] = {
        {{"find_text", "rom.bin", "AB"},
         "zekto-tool: unknown command \"find_text\"; the commands are find-text, dump, encode, "
         "insert, diff, make-patch, apply, export, import, info, fix-checksum, addr, "
         "dump-script, insert-script (see --help)\n"},
        {{"--bogus"}, "zekto-tool: unknown option \"--bogus\" (see --help)\n"},
    };

    Scratch s;
    for (const char *cmd : {"find-text", "dump", "encode", "insert"}) {
        RunResult r = run_tool(s, {cmd, "--help"});
        EXPECT_EQ(r.status, 0) << cmd;
        // The usage line must name the command itself, which tells its own help from the general
        // one.
        EXPECT_NE(r.out.find(std::string("Usage: zekto-tool ") + cmd), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("-h,--help"), std::string::npos) << cmd << r.out;
    }
    for (const auto &c : unknown) {
        RunResult r = run_tool(s, c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
