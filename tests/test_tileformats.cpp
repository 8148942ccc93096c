// The tile formats of the library: each decoded and encoded pixel-exact on a
// tile worked out by hand from the format's layout, and tiles laid out on a
// sheet and read back from one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "tilecases.h"
#include "tiles.h"

using namespace zekto;

namespace
{

TEST(TileFormats, NamesSizesAndDepths)
{
    struct {
        const char *name;
        TileFormat format;
        uint32_t bytes;
        int bits;
    } want[] = {{"1bpp", TF_1BPP, 8, 1},    {"gb", TF_GB, 16, 2},       {"nes", TF_NES, 16, 2},
                {"snes4", TF_SNES4, 32, 4}, {"gba4", TF_GBA4, 32, 4},   {"snes3", TF_SNES3, 24, 3},
                {"snes8", TF_SNES8, 64, 8}, {"mode7", TF_MODE7, 64, 8}, {"gba8", TF_GBA8, 64, 8},
                {"md4", TF_MD4, 32, 4},     {"sms4", TF_SMS4, 32, 4}};
    for (const auto &w : want) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(tileFormatNamed(w.name), w.format);
        EXPECT_STREQ(tileFormatInfo(w.format).name, w.name);
        EXPECT_EQ(tileFormatInfo(w.format).bytes, w.bytes);
        EXPECT_EQ(tileFormatInfo(w.format).bits, w.bits);
    }
    EXPECT_EQ(tileFormatNames(", "),
              "1bpp, gb, nes, snes4, gba4, snes3, snes8, mode7, gba8, md4, sms4");
    EXPECT_EQ(tileFormatNames(" ", 4), "1bpp gb nes snes4 gba4 snes3 md4 sms4");
    for (const char *bad : {"", "GB", "gb ", "snes", "4bpp", "mode 7"})
        EXPECT_FALSE(tileFormatNamed(bad)) << bad;
}

TEST(TileFormats, DecodeEachFormatPixelExact)
{
    for (const FormatCase &c : kCases) {
        SCOPED_TRACE(tileFormatInfo(c.format).name);
        ASSERT_EQ(c.bytes.size(), tileFormatInfo(c.format).bytes);
        Bytes want = indices(c.picture);
        Bytes got(64, 0xEE);
        decodeTile(c.format, c.bytes.data(), got.data());
        EXPECT_EQ(got, want);
        for (int row = 0; row < 8; row++) {
            Bytes line(8, 0xEE);
            decodeTileRow(c.format, c.bytes.data(), row, line.data());
            EXPECT_EQ(line, Bytes(want.begin() + 8 * row, want.begin() + 8 * row + 8))
                << "row " << row;
        }
    }
}

TEST(TileFormats, EncodeEachFormatByteExact)
{
    for (const FormatCase &c : kCases) {
        SCOPED_TRACE(tileFormatInfo(c.format).name);
        Bytes px = indices(c.picture);
        // One byte past the tile shows that encoding stops at its end.
        Bytes got(c.bytes.size() + 1, 0xEE);
        encodeTile(c.format, px.data(), got.data());
        Bytes want = c.bytes;
        want.push_back(0xEE);
        EXPECT_EQ(diff(got, want), "");
    }
}

TEST(TileFormats, EncodingDropsBitsTheFormatHasNoRoomFor)
{
    Bytes px = indices(kTwoBit);
    for (uint8_t &p : px)
        p |= 0xFC;
    Bytes got(16);
    encodeTile(TF_GB, px.data(), got.data());
    EXPECT_EQ(got, kCases[1].bytes);
}

// Tile n of a run of count made of bytes n + 1 (so no tile is blank).
Bytes numbered_tiles(TileFormat f, uint32_t count)
{
    Bytes b(tileFormatInfo(f).bytes * count);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (uint8_t)(i / tileFormatInfo(f).bytes + 1);
    return b;
}

TEST(TileSheet, LaysTilesOutLeftToRightThenDownWithUnusedCellsZero)
{
    // 1bpp tile n + 1 bytes all n + 1: each row is the bits of n + 1.
    Bytes tiles = numbered_tiles(TF_1BPP, 3);
    TileSheet s = drawTileSheet(TF_1BPP, tiles.data(), 3, 2);
    ASSERT_EQ(s.width, 16u);
    ASSERT_EQ(s.height, 16u);
    ASSERT_EQ(s.px.size(), 256u);
    auto cell = [&](uint32_t cx, uint32_t cy) {
        std::string rows;
        for (uint32_t y = 0; y < 8; y++) {
            for (uint32_t x = 0; x < 8; x++)
                rows += (char)('0' + s.px[(8 * cy + y) * 16 + 8 * cx + x]);
            rows += '|';
        }
        return rows;
    };
    auto solid = [](const char *row) {
        std::string rows;
        for (int y = 0; y < 8; y++)
            rows += std::string(row) + "|";
        return rows;
    };
    EXPECT_EQ(cell(0, 0), solid("00000001"));
    EXPECT_EQ(cell(1, 0), solid("00000010"));
    EXPECT_EQ(cell(0, 1), solid("00000011"));
    EXPECT_EQ(cell(1, 1), solid("00000000"));

    // More columns than tiles: one row, no wider than the tiles.
    TileSheet wide = drawTileSheet(TF_1BPP, tiles.data(), 3, 16777216);
    EXPECT_EQ(wide.width, 24u);
    EXPECT_EQ(wide.height, 8u);
}

TEST(TileSheet, EncodesCellsBackInTheSameOrder)
{
    for (const FormatCase &c : kCases) {
        SCOPED_TRACE(tileFormatInfo(c.format).name);
        Bytes tiles = numbered_tiles(c.format, 6);
        // A known tile in the middle of a run of six, on a sheet 3 cells wide.
        std::copy(c.bytes.begin(), c.bytes.end(), tiles.begin() + 4 * c.bytes.size());
        TileSheet s = drawTileSheet(c.format, tiles.data(), 6, 3);
        ASSERT_EQ(s.width, 24u);
        ASSERT_EQ(s.height, 16u);
        Bytes px = indices(c.picture);
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                ASSERT_EQ(s.px[(8 + y) * 24 + 8 + x], px[8 * y + x]) << x << "," << y;
        Bytes back(tiles.size() + 1, 0xEE);
        encodeTileSheet(c.format, s, 6, back.data());
        tiles.push_back(0xEE);
        EXPECT_EQ(diff(back, tiles), "");
    }
}

TEST(TileSheet, FindsTheFirstIndexTheFormatCannotHold)
{
    TileSheet s;
    s.width = 16;
    s.height = 8;
    s.px.assign(128, 1);
    for (int f = 0; f < TF_COUNT; f++)
        EXPECT_FALSE(findWideIndex((TileFormat)f, s));
    // In row order: too wide for 1 bit, then for 2 bits, then for 4 bits.
    s.px[5 * 16 + 9] = 2;
    s.px[6 * 16 + 2] = 4;
    s.px[6 * 16 + 9] = 8;
    s.px[7 * 16 + 0] = 16;
    s.px[7 * 16 + 1] = 255; // any index fits 8 bits
    struct {
        TileFormat f;
        uint32_t x, y;
    } want[] = {{TF_1BPP, 9, 5},  {TF_GB, 2, 6},   {TF_NES, 2, 6}, {TF_SNES3, 9, 6},
                {TF_SNES4, 0, 7}, {TF_GBA4, 0, 7}, {TF_MD4, 0, 7}, {TF_SMS4, 0, 7}};
    for (const auto &w : want) {
        SCOPED_TRACE(tileFormatInfo(w.f).name);
        std::optional<SheetPoint> p = findWideIndex(w.f, s);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->x, w.x);
        EXPECT_EQ(p->y, w.y);
    }
    for (TileFormat f : {TF_SNES8, TF_MODE7, TF_GBA8})
        EXPECT_FALSE(findWideIndex(f, s)) << tileFormatInfo(f).name;
}

} // namespace
