// The editor's --format: every format of up to 4 bits a pixel shown in the
// tile window, the data window and the pattern fields, counted in tiles of
// the format, with the colours each depth is drawn in; and a 4-bit font
// read as text from --base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "tilecases.h"
#include "tiles.h"

using namespace zekto;

namespace
{

// The screen colour value of colour index i of a tile of bits a pixel: 1-bit
// tiles draw 1 in white, the others index i in entry i.
int screen_value(int bits, int i)
{
    return bits == 1 && i == 1 ? 15 : i;
}

// Three kinds of tile, by tile number mod 3: the hand-made one, all bits
// clear, all bits set (the highest index everywhere).
struct KindedImage {
    Bytes img;
    Bytes hand; // the hand-made tile's picture
    int bits;
    uint32_t bytes;
};

KindedImage kinded_image(const FormatCase &c, uint32_t tiles)
{
    KindedImage k;
    k.bits = tileFormatInfo(c.format).bits;
    k.bytes = tileFormatInfo(c.format).bytes;
    k.hand = indices(c.picture);
    for (uint32_t n = 0; n < tiles; n++) {
        Bytes t = n % 3 == 0 ? c.bytes : Bytes(k.bytes, n % 3 == 1 ? 0x00 : 0xFF);
        k.img.insert(k.img.end(), t.begin(), t.end());
    }
    return k;
}

// Pixels of the 8 x 8 box at (x, y) that differ from tile number n of k.
int kind_mismatch(const Shot &s, const KindedImage &k, uint64_t n, int x, int y)
{
    int bad = 0;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++) {
            int i = n % 3 == 0 ? k.hand[8 * row + col] : n % 3 == 1 ? 0 : (1 << k.bits) - 1;
            bad += s.at(x + col, y + row) != screen_value(k.bits, i);
        }
    return bad;
}

// The ten entries that nothing but 3- and 4-bit tiles draw with.
const std::vector<uint32_t> kNamedColours = {0xAA00AA, 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF,
                                             0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55};

TEST(ShownFormats, TileWindowDataWindowAndPatternsInTilesOfTheFormat)
{
    for (const FormatCase &c : kCases) {
        const TileFormatInfo &info = tileFormatInfo(c.format);
        if (info.bits > 4)
            continue;
        SCOPED_TRACE(info.name);
        // 4 windows of tiles; --base on tile 101 puts the window on tile 96.
        KindedImage k = kinded_image(c, 4096);
        const uint32_t b = k.bytes, gpos = 96 * b, tpos = 101 * b;
        Scratch s;
        s.write("img.bin", k.img);
        std::string script = "shot a.png\n" + click_tile(2, 1) + "shot b.png\n" + press::kSearch +
                             click_tile(7, 3) + "shot c.png\n";
        RunResult r = run_script(
            s, script, {"--format", info.name, "--base", std::to_string(tpos), "img.bin"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Shot a = load_shot(s.path("a.png"));
        // Cell (col, row) is tile 96 + 32 row + col.
        int bad = 0;
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++)
                bad += kind_mismatch(a, k, 96 + 32 * row + col, 9 * col + 1, 9 * row + 1);
        EXPECT_EQ(bad, 0) << "tile window";
        // The marker around tile 101, cell (5, 0).
        EXPECT_EQ(outline_not(a, 45, 0, 54, 9, 15), 0);
        // The data window: byte v of the image is tile 101 + v.
        bad = 0;
        for (int row = 0; row < 16; row++)
            for (int col = 0; col < 32; col++)
                bad +=
                    kind_mismatch(a, k, 101 + k.img[32 * row + col], 352 + 9 * col, 1 + 18 * row);
        EXPECT_EQ(bad, 0) << "data window";
        EXPECT_EQ(status_mismatch(a, gpos, tpos, 0), 0);
        // Colours: the named ones only for 3 and 4 bits a pixel.
        ASSERT_EQ(a.rgb.size(), 16u);
        for (int e = 5; e < 15; e++)
            EXPECT_EQ(a.rgb[e], info.bits > 2 ? kNamedColours[e - 5] : 0u) << "entry " << e;

        // Select Bank on cell (2, 1): tile 96 + 34 is the base tile.
        Shot bshot = load_shot(s.path("b.png"));
        EXPECT_EQ(status_mismatch(bshot, gpos, 130 * b, 0), 0);
        bad = 0;
        for (int col = 0; col < 32; col++)
            bad += kind_mismatch(bshot, k, 130 + k.img[col], 352 + 9 * col, 1);
        EXPECT_EQ(bad, 0) << "data window through the new base tile";
        // Search, cell (7, 3): tile 96 + 103 is number 69 from the base
        // tile, drawn as the first entry of the search field.
        Shot cshot = load_shot(s.path("c.png"));
        EXPECT_EQ(kind_mismatch(cshot, k, 130 + 69, 355, 304), 0) << "search field";
    }
}

TEST(ShownFormats, WithoutFormatTilesAreTheTwoBitOnesInFourColours)
{
    const FormatCase &gb = kCases[1];
    KindedImage k = kinded_image(gb, 1024);
    Scratch s;
    s.write("img.bin", k.img);
    RunResult r = run_script(s, "shot a.png\n", {"img.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Shot a = load_shot(s.path("a.png"));
    int bad = 0;
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++)
            bad += kind_mismatch(a, k, 32 * row + col, 9 * col + 1, 9 * row + 1);
    EXPECT_EQ(bad, 0);
    for (int e = 5; e < 15; e++)
        EXPECT_EQ(a.rgb[e], 0u) << "entry " << e;
}

} // namespace

namespace
{

// The panel font's glyph of ch as a 4-bit planar tile (bits 0 and 1 as in
// gb, then bits 2 and 3), set pixels index ink: four planes, each the
// glyph's row where ink has that bit.
Bytes snes4_glyph(char ch, int ink)
{
    const Bytes &font = font_bytes();
    Bytes t(32, 0);
    for (int row = 0; row < 8; row++) {
        uint8_t g = font[8 * (uint8_t)ch + row];
        for (int plane = 0; plane < 4; plane++)
            if (ink >> plane & 1)
                t[16 * (plane / 2) + 2 * row + plane % 2] = g;
    }
    return t;
}

TEST(ShownFormats, AFourBitFontReadsAsTextFromBase)
{
    // Text at 0 as tile numbers (ch - 0x20), a 96-glyph font of 4-bit tiles
    // at 0x2060, noise between and after.
    const std::string text = "ZEKTO SHOWS 4-BIT FONTS AS TEXT.";
    Bytes img = noise(0x8000);
    for (size_t i = 0; i < text.size(); i++)
        img[i] = (uint8_t)(text[i] - 0x20);
    const uint32_t font = 0x2060, ink = 14; // yellow
    for (int g = 0; g < 96; g++) {
        Bytes t = snes4_glyph((char)(0x20 + g), ink);
        std::copy(t.begin(), t.end(), img.begin() + font + 32 * g);
    }
    Scratch s;
    s.write("font.bin", img);
    RunResult r =
        run_script(s, "shot a.png\n", {"--format", "snes4", "--base", "0x2060", "font.bin"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Shot a = load_shot(s.path("a.png"));
    const Bytes &f = font_bytes();
    auto glyph_bad = [&](char ch, int x, int y) {
        int bad = 0;
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                bad += a.at(x + col, y + row) !=
                       ((f[8 * (uint8_t)ch + row] >> (7 - col) & 1) ? (int)ink : 0);
        return bad;
    };
    // The data window's first row reads the text, a glyph a cell.
    int bad = 0;
    for (size_t i = 0; i < text.size(); i++)
        bad += glyph_bad(text[i], 352 + 9 * (int)i, 1);
    EXPECT_EQ(bad, 0) << "data window";
    // The tile window starts on the font's row: glyph g in cell 3 + g.
    bad = 0;
    for (int g = 0; g < 96; g++) {
        int cell = 3 + g;
        bad += glyph_bad((char)(0x20 + g), 9 * (cell % 32) + 1, 9 * (cell / 32) + 1);
    }
    EXPECT_EQ(bad, 0) << "tile window";
    EXPECT_EQ(status_mismatch(a, 0x2000, 0x2060, 0), 0);
    EXPECT_EQ(a.rgb[ink], 0xFFFF55u);
}

} // namespace
