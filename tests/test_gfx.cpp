// zekto-tool export and import, run as a user would: the written PNG read
// back with libpng (its size, palette and pixel values), the bytes of the
// imported image, and every refusal's status and message.
#include <gtest/gtest.h>

#include <csetjmp>
#include <png.h>
#include <string>
#include <vector>

#include "support.h"
#include "tilecases.h"
#include "tiles.h"

using namespace zekto;

namespace
{

const char *name(TileFormat f)
{
    return tileFormatInfo(f).name;
}

uint32_t tile_bytes(TileFormat f)
{
    return tileFormatInfo(f).bytes;
}

// ---------------------------------------------------------------------------
// PNGs made here with libpng, so that import is tried on files it did not
// write itself.

struct PngLayout {
    uint32_t width = 8, height = 8;
    int colour = PNG_COLOR_TYPE_PALETTE;
    int depth = 8;
    bool interlaced = false;
    int entries = 16; // palette entries
    Bytes px;         // a sample a pixel (every channel the same), row by row; zeros if empty
};

void write_png_bytes(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

Bytes make_png(const PngLayout &layout)
{
    static Bytes out; // static: it outlives a longjmp
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "cannot make the test PNG";
        return Bytes();
    }
    png_set_write_fn(png, &out, write_png_bytes, nullptr);
    // A palette shorter than the indices is what the test wants.
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.colour,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colour == PNG_COLOR_TYPE_PALETTE) {
        // Colours unlike any the tool writes: only the indices may count.
        std::vector<png_color> plte(layout.entries);
        for (int i = 0; i < layout.entries; i++)
            plte[i] = {(png_byte)(200 - 7 * i), (png_byte)(13 * i), (png_byte)(90 + i)};
        png_set_PLTE(png, info, plte.data(), layout.entries);
    }
    png_write_info(png, info);
    if (layout.depth < 8)
        png_set_packing(png);
    int channels = layout.colour == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                   : layout.colour == PNG_COLOR_TYPE_RGB        ? 3
                   : layout.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                : 1;
    std::vector<Bytes> rows(layout.height, Bytes((size_t)layout.width * channels));
    for (uint32_t y = 0; y < layout.height; y++)
        for (uint32_t x = 0; x < layout.width; x++)
            for (int c = 0; c < channels; c++)
                rows[y][(size_t)x * channels + c] =
                    layout.px.empty() ? 0 : layout.px[(size_t)y * layout.width + x];
    std::vector<png_bytep> ptrs;
    for (Bytes &r : rows)
        ptrs.push_back(r.data());
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A sheet of cols x rows tiles from the pictures of tiles, left to right
// then down, as one index a pixel.
Bytes sheet_of(const std::vector<Bytes> &tiles, uint32_t cols)
{
    uint32_t rows = (uint32_t)(tiles.size() + cols - 1) / cols;
    Bytes px((size_t)64 * cols * rows, 0);
    for (size_t n = 0; n < tiles.size(); n++)
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                px[((n / cols) * 8 + y) * 8 * cols + (n % cols) * 8 + x] = tiles[n][8 * y + x];
    return px;
}

// ---------------------------------------------------------------------------
// Export

// What each format's sheet is painted in: 0xRRGGBB of each palette entry.
std::vector<uint32_t> palette_of(TileFormat f)
{
    switch (tileFormatInfo(f).bits) {
    case 1:
        return {0x000000, 0xFFFFFF};
    case 2: // the editor's tile colours: black, blue, green, cyan
        return {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF};
    default: {
        std::vector<uint32_t> greys;
        for (uint32_t i = 0; i < 16; i++)
            greys.push_back(0x111111 * i);
        return greys;
    }
    }
}

TEST(Export, EachFormatAsIndexedPixelsWithItsPalette)
{
    for (const FormatCase &c : kCases) {
        SCOPED_TRACE(name(c.format));
        // Three tiles from offset 5: blank, the hand-made tile, all ones.
        Scratch s;
        uint32_t n = tile_bytes(c.format);
        Bytes img(5 + 3 * n + 2, 0xFF);
        std::fill(img.begin() + 5, img.begin() + 5 + n, 0x00);
        std::copy(c.bytes.begin(), c.bytes.end(), img.begin() + 5 + n);
        s.write("img.bin", img);
        RunResult r = run_tool(s, {"export", "img.bin", "5", "3", "out.png", "--format",
                                   name(c.format), "--columns", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        Shot png = load_shot(s.path("out.png")); // fails unless 8-bit indexed
        ASSERT_EQ(png.w, 16);
        ASSERT_EQ(png.h, 16);
        EXPECT_EQ(png.rgb, palette_of(c.format));
        Bytes pic = indices(c.picture);
        int highest = (1 << tileFormatInfo(c.format).bits) - 1;
        int bad = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                bad += png.at(x, y) != 0;                  // blank tile
                bad += png.at(8 + x, y) != pic[8 * y + x]; // the hand-made one
                bad += png.at(x, 8 + y) != highest;        // all bits set
                bad += png.at(8 + x, 8 + y) != 0;          // no tile: unused cell
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(Export, SheetIsColumnsWideAndAsTallAsTheRowsOfTiles)
{
    struct {
        const char *count, *columns;
        int w, h;
    } cases[] = {{"1", "16", 128, 8},     {"16", "16", 128, 8}, {"17", nullptr, 128, 16},
                 {"5", "2", 16, 24},      {"3", "1", 8, 24},    {"0x20", "0x20", 256, 8},
                 {"1024", "32", 256, 256}};
    Scratch s;
    s.write("img.bin", noise(16384));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.count) + " tiles, columns " + (c.columns ? c.columns : "-"));
        std::vector<std::string> args = {"export", "img.bin", "0", c.count, "out.png"};
        if (c.columns) {
            args.push_back("--columns");
            args.push_back(c.columns);
        }
        RunResult r = run_tool(s, args);
        ASSERT_EQ(r.status, 0) << r.err;
        Shot png = load_shot(s.path("out.png"));
        EXPECT_EQ(png.w, c.w);
        EXPECT_EQ(png.h, c.h);
    }
}

// Status and message of refusals that must leave no OUT behind.
void expect_refused(const Scratch &s, const RunResult &r, int status, const std::string &words,
                    const std::string &out)
{
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    if (r.status == 1) {
        EXPECT_EQ(r.err.compare(0, 12, "zekto-tool: "), 0) << r.err;
    }
    EXPECT_FALSE(s.exists(out));
}

TEST(Export, RefusesTilesPastTheEndAndNoTiles)
{
    Scratch s;
    s.write("img.bin", noise(100)); // 6 gb tiles and 4 bytes, 3 snes4 tiles and 4
    // The last tile that fits is exported; one byte more is refused.
    for (auto ok : std::vector<std::vector<std::string>>{{"0", "6"}, {"4", "6"}, {"84", "1"}}) {
        RunResult r = run_tool(s, {"export", "img.bin", ok[0], ok[1], "ok.png"});
        EXPECT_EQ(r.status, 0) << ok[0] << " " << r.err;
    }
    struct {
        std::vector<std::string> args;
        int status;
        const char *words;
    } cases[] = {
        {{"5", "6"},
         1,
         "6 gb tiles of 16 bytes from offset 0x5 would run past the end of img.bin (100 bytes)"},
        {{"0", "7"}, 1, "past the end"},
        {{"85", "1"}, 1, "1 gb tile of 16 bytes from offset 0x55 would run past"},
        {{"100", "1"}, 1, "past the end"},
        {{"101", "1"}, 1, "past the end"},
        {{"0", "4", "--format", "snes4"}, 1, "past the end"},
        {{"0", "13", "--format", "1bpp"}, 1, "past the end"},
        // No wrap-around makes huge numbers fit.
        {{"0xFFFFFFFFFFFFFFFF", "1"}, 1, "past the end"},
        {{"4", "0xFFFFFFFFFFFFFFFF"}, 1, "past the end"},
        {{"0x10000000000000000", "1"}, 2, "out of range"},
        {{"0x1g", "1"}, 2, "not a number"},
        {{"0", "0"}, 1, "COUNT is 0"},
        {{"0", "1", "--columns", "0"}, 2, "--columns"},
        {{"0", "1", "--format", "GB"}, 2, "--format"},
        {{"0", "1", "--format", "snes"}, 2, "--format"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"export", "img.bin"};
        args.insert(args.end(), c.args.begin(), c.args.begin() + 2);
        args.push_back("out.png");
        args.insert(args.end(), c.args.begin() + 2, c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        expect_refused(s, run_tool(s, args), c.status, c.words, "out.png");
    }
    expect_refused(s, run_tool(s, {"export", "missing.bin", "0", "1", "out.png"}), 2, "missing.bin",
                   "out.png");
    expect_refused(s, run_tool(s, {"export", "img.bin", "0", "1", "no/out.png"}), 2,
                   "cannot write no/out.png", "no/out.png");
    // A sheet wider than a PNG can be: 8 x 0x10000000 pixels.
    expect_refused(
        s, run_tool(s, {"export", "img.bin", "0", "1", "out.png", "--columns", "0x10000000"}), 1,
        "too large for a PNG", "out.png");
}

// ---------------------------------------------------------------------------
// Export then import

TEST(RoundTrip, ExportThenImportGivesTheImageBackForEveryFormat)
{
    // Offsets aligned to a tile and not; kAtEnd: the last tiles of the image.
    const uint64_t k_at_end = UINT64_MAX;
    const Bytes img = noise(4099);
    struct {
        uint64_t offset;
        uint32_t rows, columns;
    } layouts[] = {{0, 1, 16},    {1, 3, 1},      {7, 2, 5},
                   {0x100, 4, 4}, {0x333, 1, 32}, {k_at_end, 8, 16}};
    Scratch s;
    s.write("img.bin", img);
    for (int f = 0; f < TF_COUNT; f++)
        for (const auto &l : layouts) {
            const TileFormat tf = (TileFormat)f;
            uint64_t count = (uint64_t)l.rows * l.columns;
            uint64_t offset = l.offset == k_at_end ? img.size() - count * tile_bytes(tf) : l.offset;
            SCOPED_TRACE(std::string(name(tf)) + " offset " + std::to_string(offset) + ", " +
                         std::to_string(count) + " tiles, columns " + std::to_string(l.columns));
            std::string off = std::to_string(offset);
            RunResult e =
                run_tool(s, {"export", "img.bin", off, std::to_string(count), "t.png", "--format",
                             name(tf), "--columns", std::to_string(l.columns)});
            ASSERT_EQ(e.status, 0) << e.err;
            // Into a blank image: the tiles, and nothing else, come back.
            s.write("blank.bin", Bytes(img.size(), 0));
            RunResult i = run_tool(
                s, {"import", "blank.bin", off, "t.png", "-o", "out.bin", "--format", name(tf)});
            ASSERT_EQ(i.status, 0) << i.err;
            EXPECT_EQ(i.out + i.err, "");
            Bytes want(img.size(), 0);
            std::copy(img.begin() + offset, img.begin() + offset + count * tile_bytes(tf),
                      want.begin() + offset);
            EXPECT_EQ(diff(s.read("out.bin"), want), "");
            // And into the image itself: the image, byte for byte.
            i = run_tool(
                s, {"import", "img.bin", off, "t.png", "-o", "same.bin", "--format", name(tf)});
            ASSERT_EQ(i.status, 0) << i.err;
            EXPECT_EQ(diff(s.read("same.bin"), img), "");
        }
    EXPECT_EQ(s.read("img.bin"), img);
}

TEST(RoundTrip, CellsPastTheLastTileImportAsBlankTiles)
{
    // 3 tiles on a sheet 2 wide: the fourth cell is blank and imports as a
    // tile of index 0, as any cell of the picture would.
    Scratch s;
    Bytes img = noise(80);
    s.write("img.bin", img);
    ASSERT_EQ(run_tool(s, {"export", "img.bin", "8", "3", "t.png", "--columns", "2"}).status, 0);
    RunResult r = run_tool(s, {"import", "img.bin", "8", "t.png", "-o", "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want = img;
    std::fill(want.begin() + 8 + 48, want.begin() + 8 + 64, 0);
    EXPECT_EQ(diff(s.read("out.bin"), want), "");
}

// ---------------------------------------------------------------------------
// Import

TEST(Import, AnyBitDepthInterlacedOrNotAndAnyPalette)
{
    Bytes two = indices(kTwoBit);
    const Bytes &gb = kCases[1].bytes;
    struct {
        const char *what;
        int depth;
        bool interlaced;
        int entries;
    } cases[] = {{"2-bit", 2, false, 4},           {"4-bit", 4, false, 16},
                 {"8-bit", 8, false, 256},         {"8-bit interlaced", 8, true, 16},
                 {"2-bit interlaced", 2, true, 4}, {"one palette entry", 8, false, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        Bytes img = noise(40);
        s.write("img.bin", img);
        PngLayout layout;
        layout.depth = c.depth;
        layout.interlaced = c.interlaced;
        layout.entries = c.entries;
        layout.px = two;
        s.write("in.png", make_png(layout));
        RunResult r = run_tool(s, {"import", "img.bin", "3", "in.png", "-o", "out.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes want = img;
        std::copy(gb.begin(), gb.end(), want.begin() + 3);
        EXPECT_EQ(diff(s.read("out.bin"), want), "");
        EXPECT_EQ(s.read("img.bin"), img);
    }
    // 1 bit a pixel, for the 1-bit format.
    Scratch s;
    s.write("img.bin", Bytes(8, 0x77));
    PngLayout layout;
    layout.depth = 1;
    layout.entries = 2;
    layout.px = indices(kCases[0].picture);
    s.write("in.png", make_png(layout));
    RunResult r =
        run_tool(s, {"import", "img.bin", "0", "in.png", "-o", "out.bin", "--format", "1bpp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diff(s.read("out.bin"), kCases[0].bytes), "");
}

TEST(Import, TakesCellsLeftToRightThenDownAndReplacesAnExistingOut)
{
    // Four cells of a 16 x 16 picture, each a different hand-made tile.
    std::vector<Bytes> pics = {indices(kTwoBit), Bytes(64, 3), Bytes(64, 0), indices(kTwoBit)};
    for (int i = 0; i < 64; i++)
        pics[2][i] = (uint8_t)(i % 3);
    PngLayout layout;
    layout.width = layout.height = 16;
    layout.depth = 4;
    layout.px = sheet_of(pics, 2);
    Scratch s;
    s.write("img.bin", Bytes(70, 0xA5));
    s.write("in.png", make_png(layout));
    s.write("out.bin", std::string("old"));
    RunResult r =
        run_tool(s, {"import", "img.bin", "0x5", "in.png", "-o", "out.bin", "--format", "nes"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want(70, 0xA5);
    // nes: bit 0 of rows 0-7, then bit 1. Cell 2's rows repeat 0 1 2 0 1 2 ...
    // from the left, each row starting where the one before stopped.
    Bytes cell2(16);
    for (int row = 0; row < 8; row++) {
        uint8_t lo = 0, hi = 0;
        for (int col = 0; col < 8; col++) {
            int v = (8 * row + col) % 3;
            lo |= (uint8_t)((v & 1) << (7 - col));
            hi |= (uint8_t)((v >> 1) << (7 - col));
        }
        cell2[row] = lo;
        cell2[8 + row] = hi;
    }
    std::vector<Bytes> tiles = {kCases[2].bytes, Bytes(16, 0xFF), cell2, kCases[2].bytes};
    for (size_t n = 0; n < tiles.size(); n++)
        std::copy(tiles[n].begin(), tiles[n].end(), want.begin() + 5 + 16 * n);
    EXPECT_EQ(diff(s.read("out.bin"), want), "");
}

TEST(Import, RefusesEveryBadPictureWithStatusTwoAndNoOut)
{
    auto png_with = [](auto edit) {
        PngLayout layout;
        edit(layout);
        return make_png(layout);
    };
    Bytes good = png_with([](PngLayout &) {});
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes bad_crc = good;
    bad_crc[29] ^= 1; // the IHDR's CRC
    Bytes wide_gb(64, 3), wide_1bpp(64, 1), wide_4bit(64, 15);
    wide_gb[3 * 8 + 5] = 4;
    wide_1bpp[7 * 8 + 0] = 2;
    wide_4bit[0] = 16;
    struct {
        const char *what;
        Bytes png;
        const char *format;
        size_t image;
        const char *offset;
        const char *words;
    } cases[] = {
        {"RGB", png_with([](PngLayout &p) { p.colour = PNG_COLOR_TYPE_RGB; }), "gb", 64, "0",
         "not an indexed PNG"},
        {"RGBA", png_with([](PngLayout &p) { p.colour = PNG_COLOR_TYPE_RGB_ALPHA; }), "gb", 64, "0",
         "not an indexed PNG"},
        {"greyscale", png_with([](PngLayout &p) { p.colour = PNG_COLOR_TYPE_GRAY; }), "gb", 64, "0",
         "not an indexed PNG"},
        {"grey, 2 bits", png_with([](PngLayout &p) {
             p.colour = PNG_COLOR_TYPE_GRAY;
             p.depth = 2;
         }),
         "gb", 64, "0", "not an indexed PNG"},
        {"grey with alpha", png_with([](PngLayout &p) { p.colour = PNG_COLOR_TYPE_GRAY_ALPHA; }),
         "gb", 64, "0", "not an indexed PNG"},
        {"width 12", png_with([](PngLayout &p) { p.width = 12; }), "gb", 64, "0",
         "12 x 8 pixels: its width and height must be multiples of 8"},
        {"height 4", png_with([](PngLayout &p) { p.height = 4; }), "gb", 64, "0", "8 x 4 pixels"},
        {"1 x 1", png_with([](PngLayout &p) { p.width = p.height = 1; }), "gb", 64, "0",
         "multiples of 8"},
        {"index 4 in gb", png_with([&](PngLayout &p) { p.px = wide_gb; }), "gb", 64, "0",
         "the pixel at (5, 3) has colour index 4, which a gb tile cannot hold (0 to 3)"},
        {"index 4 in nes", png_with([&](PngLayout &p) { p.px = wide_gb; }), "nes", 64, "0",
         "(5, 3) has colour index 4"},
        {"index 2 in 1bpp", png_with([&](PngLayout &p) { p.px = wide_1bpp; }), "1bpp", 64, "0",
         "the pixel at (0, 7) has colour index 2, which a 1bpp tile cannot hold (0 to 1)"},
        {"index 16 in gba4", png_with([&](PngLayout &p) {
             p.px = wide_4bit;
             p.entries = 20;
         }),
         "gba4", 64, "0", "(0, 0) has colour index 16, which a gba4 tile cannot hold (0 to 15)"},
        {"index 16 in snes4", png_with([&](PngLayout &p) { p.px = wide_4bit; }), "snes4", 64, "0",
         "(0, 0) has colour index 16"},
        {"a byte short", good, "gb", 15, "0",
         "in.png holds 1 tile (8 x 8 pixels): 16 bytes from offset 0x0 would run past the end "
         "of img.bin (15 bytes)"},
        {"a byte short from 9", good, "gb", 24, "9", "from offset 0x9 would run past the end"},
        {"two tiles, room for one", png_with([](PngLayout &p) { p.width = 16; }), "gb", 31, "0",
         "holds 2 tiles"},
        {"snes4 in 31 bytes", good, "snes4", 31, "0", "past the end"},
        {"at the end", good, "gb", 64, "64", "past the end"},
        {"offset past the end", good, "gb", 64, "65",
         "offset 0x41 lies past the end of img.bin (64 bytes)"},
        {"offset 2^64 - 1", good, "gb", 64, "0xFFFFFFFFFFFFFFFF", "lies past the end"},
        {"a huge picture", png_with([](PngLayout &p) { p.width = p.height = 4096; }), "gb", 64, "0",
         "holds 262144 tiles"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "gb", 64, "0", "in.png: not a PNG file"},
        {"empty", Bytes(), "gb", 64, "0", "in.png: not a PNG file"},
        {"signature only, cut", cut(5), "gb", 64, "0", "in.png: the file is cut short"},
        {"cut in the IHDR", cut(20), "gb", 64, "0", "in.png: the file is cut short"},
        {"cut in the IDAT", cut(good.size() - 20), "gb", 64, "0", "cut short"},
        {"no IEND", cut(good.size() - 12), "gb", 64, "0", "cut short"},
        {"a byte short of the end", cut(good.size() - 1), "gb", 64, "0", "cut short"},
        {"damaged IHDR", bad_crc, "gb", 64, "0", "in.png: not a valid PNG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        Bytes img = noise(c.image);
        s.write("img.bin", img);
        s.write("in.png", c.png);
        RunResult r = run_tool(
            s, {"import", "img.bin", c.offset, "in.png", "-o", "out.bin", "--format", c.format});
        expect_refused(s, r, 2, c.words, "out.bin");
        EXPECT_EQ(s.read("img.bin"), img);
    }
}

TEST(Import, RefusesMissingFilesAndBadArguments)
{
    Scratch s;
    s.write("img.bin", noise(64));
    PngLayout layout;
    s.write("in.png", make_png(layout));
    struct {
        std::vector<std::string> args;
        const char *words;
    } cases[] = {
        {{"import", "nothere.bin", "0", "in.png", "-o", "out.bin"}, "nothere.bin"},
        {{"import", "img.bin", "0", "nothere.png", "-o", "out.bin"}, "nothere.png"},
        {{"import", "img.bin", "0", ".", "-o", "out.bin"}, "not a regular file"},
        {{"import", "img.bin", "0", "in.png"}, "--output"},
        {{"import", "img.bin", "-1", "in.png", "-o", "out.bin"}, ""},
        {{"import", "img.bin", "0", "in.png", "-o", "out.bin", "--format", "4bpp"}, "--format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        RunResult r = run_tool(s, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_FALSE(s.exists("out.bin"));
    }
}

} // namespace
