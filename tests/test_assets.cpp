// The shipped assets: the panel font as built and the demo image with its
// generator.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace
{

// Row r of glyph c, leftmost pixel in bit 7; row 2 of 'A' (0x41) is byte 8 * 65 + 2 = 522. The
// index is unchecked, so tests assert the font's 2048 bytes before calling it.
uint8_t glyph_row(int c, int r)
{
    return font_bytes()[8 * c + r];
}

TEST(PanelFont, EveryPrintableGlyphHasInkInsideItsCell)
{
    ASSERT_EQ(font_bytes().size(), 2048u);
    for (int r = 0; r < 8; r++)
        EXPECT_EQ(glyph_row(' ', r), 0) << "space row " << r;
    for (int c = 0x21; c <= 0x7E; c++) {
        int ink = 0;
        for (int r = 0; r < 8; r++) {
            // Collects the set bits of all rows, so it stays 0 only for a wholly blank glyph.
            ink |= glyph_row(c, r);
            // Column 7 and row 7 stay blank so that neighbours stay apart.
            EXPECT_EQ(glyph_row(c, r) & 1, 0) << "column 7 of '" << (char)c << "' row " << r;
        }
        EXPECT_NE(ink, 0) << "no ink in '" << (char)c << "'";
        EXPECT_EQ(glyph_row(c, 7), 0) << "row 7 of '" << (char)c << "'";
    }
}

TEST(PanelFont, PrintableGlyphsAreAllDifferent)
{
    ASSERT_EQ(font_bytes().size(), 2048u);
    const Bytes &f = font_bytes();
    for (int a = 0x21; a <= 0x7E; a++)
        for (int b = a + 1; b <= 0x7E; b++)
            EXPECT_FALSE(std::equal(&f[8 * a], &f[8 * a + 8], &f[8 * b]))
                << "'" << (char)a << "' and '" << (char)b << "' look the same";
}

// Arguments reach a shell, so the caller must put each path in single quotes.
int run_mkdemo(const std::string &args)
{
    std::string cmd = std::string("'") + ZEKTO_MKDEMO + "' " + args + " 2>/dev/null";
    int st = std::system(cmd.c_str());
    // A generator that was killed or never started counts as 128, so it cannot pass for success.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// The image as shipped in the source tree.
Bytes shipped_demo()
{
    // A file that cannot be opened yields empty Bytes, which the callers' size checks catch.
    std::ifstream f(std::string(ZEKTO_SOURCE_DIR) + "/samples/demo.smc", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(DemoImage, GeneratorReproducesTheShippedImage)
{
    Scratch s;
    ASSERT_EQ(run_mkdemo(std::string("'") + ZEKTO_FONT_FILE + "' '" + s.path("out.smc") + "'"), 0);
    Bytes made = s.read("out.smc");
    Bytes shipped = shipped_demo();
    // Both sizes are settled first so that the loop can index either image by i.
    ASSERT_EQ(made.size(), 16384u);
    ASSERT_EQ(shipped.size(), 16384u);
    for (size_t i = 0; i < made.size(); i++)
        ASSERT_EQ(made[i], shipped[i]) << "first difference at offset " << i;
}

TEST(DemoImage, GeneratorRefusesBadArguments)
{
    Scratch s;
    // One byte either side of the 2048 that a font must have.
    s.write("short.fnt", Bytes(2047, 0));
    s.write("long.fnt", Bytes(2049, 0));
    const std::string out = " '" + s.path("out.smc") + "'";
    const struct {
        const char *what;
        std::string args;
    } cases[] = {
        {"no arguments", ""},
        {"one argument", "'" + std::string(ZEKTO_FONT_FILE) + "'"},
        {"missing font", "'" + s.path("none.fnt") + "'" + out},
        {"short font", "'" + s.path("short.fnt") + "'" + out},
        {"long font", "'" + s.path("long.fnt") + "'" + out},
    };
    for (const auto &c : cases) {
        EXPECT_NE(run_mkdemo(c.args), 0) << c.what;
        // The cases share one scratch directory, so an output left by one would fail those after
        // it too.
        EXPECT_FALSE(s.exists("out.smc")) << c.what;
    }
}

TEST(DemoImage, TextReadsThroughTheSpaceTile)
{
    Bytes img = shipped_demo();
    ASSERT_EQ(img.size(), 16384u);
    std::string text;
    for (uint32_t i = 0; i < 0x200; i++) {
        // Text is stored as character minus 0x20, so 0 is a space and 0x5E is '~', the last
        // printable one.
        ASSERT_LE(img[i], 0x7E - 0x20) << "byte " << i << " is no printable character";
        text += (char)(img[i] + 0x20);
    }
    EXPECT_NE(text.find("ZEKTO DEMO IMAGE"), std::string::npos) << text.substr(0, 32);
    // The search-and-replace walk-through: Find from offset 0 must land on
    // "WORLD" after "HELLO " in the text, and nothing earlier in the image
    // may match.
    auto tiles = [](const std::string &w) {
        Bytes b;
        for (char ch : w)
            b.push_back((uint8_t)(ch - 0x20));
        return b;
    };
    for (const auto &[word, at] : {std::pair<std::string, uint32_t>{"HELLO", 0x1AA},
                                   std::pair<std::string, uint32_t>{"WORLD", 0x1B0}}) {
        Bytes w = tiles(word);
        // The first match in the whole image counts; no match gives 16384, which fails too.
        // "WORLD" is due at 0x1AA + 6, right after "HELLO ".
        auto hit = std::search(img.begin(), img.end(), w.begin(), w.end());
        EXPECT_EQ((uint32_t)(hit - img.begin()), at) << word;
    }
}

TEST(DemoImage, FontTilesAreTheGlyphsInColourThree)
{
    Bytes img = shipped_demo();
    ASSERT_EQ(img.size(), 16384u);
    ASSERT_EQ(font_bytes().size(), 2048u);
    for (int n = 0; n < 96; n++)
        for (int r = 0; r < 8; r++) {
            // A tile takes 16 bytes, two per row: row 2 of tile 1 is at 0x200 + 16 + 4 = 0x214.
            // The same glyph byte in both planes makes each lit pixel 1 + 2 = 3.
            uint32_t p = 0x200 + 16 * n + 2 * r;
            EXPECT_EQ(img[p], glyph_row(0x20 + n, r)) << "tile " << n << " row " << r << " low";
            EXPECT_EQ(img[p + 1], glyph_row(0x20 + n, r))
                << "tile " << n << " row " << r << " high";
        }
}

TEST(DemoImage, PictureUsesAllFourColours)
{
    Bytes img = shipped_demo();
    ASSERT_EQ(img.size(), 16384u);
    int count[4] = {};
    // The picture starts where the 96 font tiles end, 0x200 + 96 * 16 = 0x800, and fills the rest.
    // Each byte pair is one row of 8 pixels, the first byte adding 1 to the colour and the second
    // 2.
    for (uint32_t p = 0x800; p < 0x4000; p += 2)
        for (int c = 0; c < 8; c++)
            count[((img[p] >> (7 - c)) & 1) + 2 * ((img[p + 1] >> (7 - c)) & 1)]++;
    for (int k = 0; k < 4; k++)
        EXPECT_GT(count[k], 0) << "colour " << k;
}

} // namespace
