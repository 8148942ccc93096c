// zekto-tool export and import, run as a user would: the written PNG read
// back with libpng (its size, palette and pixel values), the bytes of the
// imported image, and every refusal's status and message.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <fcntl.h>
#include <png.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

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
    // The defaults describe one blank 8 x 8 tile as an 8-bit indexed picture, which import accepts
    // with --by-index. The tests change just the fields they are about.
    uint32_t width = 8, height = 8;
    int colour = PNG_COLOR_TYPE_PALETTE;
    int depth = 8;
    bool interlaced = false;
    // Used only while colours is empty; otherwise the length of colours decides. It may be smaller
    // than the indices in px need.
    int entries = 16;              // palette entries
    std::vector<uint32_t> colours; // 0xRRGGBB of each entry; empty: colours unlike the tool's
    Bytes px; // a sample a pixel (every channel the same), row by row; zeros if empty
};

// libpng hands over its output piece by piece through this callback. The io pointer is the Bytes
// given to png_set_write_fn, and each piece goes at its end.
void write_png_bytes(png_structp png, png_bytep data, png_size_t n)
{
    Bytes *out = (Bytes *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}

// Builds the whole PNG in memory and returns a copy. The buffer is shared by the calls, hence the
// clear at the start. On a libpng error the test is marked as failed and the result is empty. px
// must be empty or hold at least width x height samples, as its length is not checked.
Bytes make_png(const PngLayout &layout)
{
    static Bytes out; // static: it outlives a longjmp
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler of its own set, libpng reports an error by jumping back here, where
    // setjmp then returns non-zero. The write struct is freed on this path as well as at the
    // normal end.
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
        int entries = layout.colours.empty() ? layout.entries : (int)layout.colours.size();
        std::vector<png_color> plte(entries);
        // Entry 0 becomes (200, 0, 90) and entry 1 (193, 13, 91). The casts to a byte wrap for
        // long palettes: at entry 29 the red is 200 - 203 = -3, stored as 253.
        for (int i = 0; i < entries; i++)
            plte[i] =
                layout.colours.empty()
                    ? png_color{(png_byte)(200 - 7 * i), (png_byte)(13 * i), (png_byte)(90 + i)}
                    : png_color{(png_byte)(layout.colours[i] >> 16),
                                (png_byte)(layout.colours[i] >> 8), (png_byte)layout.colours[i]};
        png_set_PLTE(png, info, plte.data(), entries);
    }
    png_write_info(png, info);
    // The rows below hold one byte a sample at any depth; for depths below 8 libpng has to pack
    // them. A sample is thus given on the scale of its depth: 0 to 15 for 4 bits, not 0 to 255.
    if (layout.depth < 8)
        png_set_packing(png);
    // The number of bytes a pixel takes in a row. Palette and plain grey pictures fall through to
    // 1.
    int channels = layout.colour == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                   : layout.colour == PNG_COLOR_TYPE_RGB        ? 3
                   : layout.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                : 1;
    std::vector<Bytes> rows(layout.height, Bytes((size_t)layout.width * channels));
    // The one sample of a pixel goes into each of its channels, alpha included: 0x55 in an RGBA
    // picture is the grey 0x555555 with an alpha of 0x55.
    for (uint32_t y = 0; y < layout.height; y++)
        for (uint32_t x = 0; x < layout.width; x++)
            for (int c = 0; c < channels; c++)
                rows[y][(size_t)x * channels + c] =
                    layout.px.empty() ? 0 : layout.px[(size_t)y * layout.width + x];
    std::vector<png_bytep> ptrs;
    for (Bytes &r : rows)
        ptrs.push_back(r.data());
    // Takes all rows at once and runs the passes of an interlaced picture itself, which is why the
    // rows are built in full beforehand.
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A sheet of cols x rows tiles from the pictures of tiles, left to right
// then down, as one index a pixel.
Bytes sheet_of(const std::vector<Bytes> &tiles, uint32_t cols)
{
    // Rounded up, so that a last row that is not full still gets its place: 5 tiles in 2 columns
    // give (5 + 1) / 2 = 3 rows.
    uint32_t rows = (uint32_t)(tiles.size() + cols - 1) / cols;
    Bytes px((size_t)64 * cols * rows, 0);
    // The row of cells, then the pixel row in it, then the column. With 2 columns, pixel (2, 1) of
    // tile 3 lands at (1 * 8 + 1) * 16 + 1 * 8 + 2 = 154. Cells without a tile keep the 0 from
    // above.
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
    // The number of bits alone chooses the palette, so formats that differ only in how they lay
    // out their bytes share one.
    switch (tileFormatInfo(f).bits) {
    case 1:
        return {0x000000, 0xFFFFFF};
    case 2: // the editor's tile colours: black, blue, green, cyan
        return {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF};
    case 3: // even greys from black to white
        // Entry i is 255 * i / 7, rounded: entry 1 is 36.4, so 0x24, and entry 2 is 72.9, so 0x49.
        return {0x000000, 0x242424, 0x494949, 0x6D6D6D, 0x929292, 0xB6B6B6, 0xDBDBDB, 0xFFFFFF};
    case 4: {
        std::vector<uint32_t> greys;
        // Multiplying by 0x111111 repeats the digit: entry 5 is 0x555555, and entry 15 is full
        // white.
        for (uint32_t i = 0; i < 16; i++)
            greys.push_back(0x111111 * i);
        return greys;
    }
    default: { // index i grey i
        std::vector<uint32_t> greys;
        for (uint32_t i = 0; i < 256; i++)
            greys.push_back(0x010101 * i);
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
        // 5 bytes in front, three tiles, 2 bytes behind. For a tile of 16 bytes that is 55: tile 0
        // at 5 is cleared, tile 1 at 21 gets the hand-made bytes, and tile 2 at 37 keeps its 0xFF.
        // The bytes around the tiles are 0xFF too, so reading from a wrong offset shows.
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
        // The index of a pixel with all its bits set, for instance 15 for a format of 4 bits.
        int highest = (1 << tileFormatInfo(c.format).bits) - 1;
        int bad = 0;
        // One pass over an 8 x 8 cell looks at the same pixel in each of the four cells. The wrong
        // pixels are counted so that a broken format gives one failure and not hundreds.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                bad += png.at(x, y) != 0;                  // blank tile
                bad += png.at(8 + x, y) != pic[8 * y + x]; // the hand-made one
                bad += png.at(x, 8 + y) != highest;        // all bits set
                bad += png.at(8 + x, 8 + y) != 0;          // no tile: blank cell
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(Export, SheetIsColumnsWideAndAsTallAsTheRowsOfTiles)
{
    struct {
        // Kept as text because they go onto the command line as they stand, some in hex. A null
        // columns leaves the option out and tries the default: 17 tiles then give 128 x 16, which
        // is 16 columns and a second row.
        const char *count, *columns;
        int w, h;
    } cases[] = {// No wider than the tiles, whatever --columns says.
                 {"1", "16", 8, 8},        {"3", "0x1000000", 24, 8}, {"16", "16", 128, 8},
                 {"17", nullptr, 128, 16}, {"5", "2", 16, 24},        {"3", "1", 8, 24},
                 {"0x20", "0x20", 256, 8}, {"1024", "32", 256, 256}};
    Scratch s;
    // Exactly enough for the largest case: 1024 tiles of 16 bytes in the default format, gb.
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
    // out must not exist before the run, so the callers use a name that no successful run in the
    // same Scratch has written.
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    // 12 is the length of the prefix "zekto-tool: ". The prefix is asked for only with status 1;
    // for status 2 the words alone are looked for.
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
        // Two of these end exactly on the last byte: 4 + 6 * 16 = 100 and 84 + 16 = 100. The
        // refusals for offsets 5 and 85 below are the same requests one byte further on.
        RunResult r = run_tool(s, {"export", "img.bin", ok[0], ok[1], "ok.png"});
        EXPECT_EQ(r.status, 0) << ok[0] << " " << r.err;
    }
    struct {
        std::vector<std::string> args;
        // 1 where the arguments can be read but the tiles asked for are not there, 2 where an
        // argument is not accepted. The huge numbers are chosen to wrap in 64 bits:
        // 0xFFFFFFFFFFFFFFFF + 16 would come out as 15 and seem to fit in the image.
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
        // The first two strings of a case are OFFSET and COUNT, which come before the output name;
        // whatever follows them is options and goes after it. Each case therefore needs at least
        // two strings.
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
}

// ---------------------------------------------------------------------------
// Export then import

// An image whose bytes are all fill, so that a tile written over it shows.
Bytes filled(size_t n, uint8_t fill)
{
    return Bytes(n, fill);
}

TEST(RoundTrip, EachFormatComesBackAndOnlyItsTilesAreWritten)
{
    // 21 tiles in rows of 16 from an odd offset: the last row has 11 blank
    // cells, which must not come back as tiles.
    const Bytes img = noise(4099);
    Scratch s;
    s.write("img.bin", img);
    // Filled with one value that differs from the image, so that a byte written outside the tiles,
    // or a tile left out, shows in the comparison.
    s.write("blank.bin", filled(img.size(), 0xA5));
    for (int f = 0; f < TF_COUNT; f++) {
        const TileFormat tf = (TileFormat)f;
        SCOPED_TRACE(name(tf));
        RunResult e = run_tool(s, {"export", "img.bin", "5", "21", "t.png", "--format", name(tf)});
        ASSERT_EQ(e.status, 0) << e.err;
        // No --format is given: import has to learn the format from the note that export put into
        // the PNG. The same note tells it to stop after 21 tiles.
        RunResult i = run_tool(s, {"import", "blank.bin", "5", "t.png", "-o", "out.bin"});
        ASSERT_EQ(i.status, 0) << i.err;
        EXPECT_EQ(i.out + i.err, "");
        Bytes want = filled(img.size(), 0xA5);
        // Only the bytes of the 21 tiles are expected to change. For a tile of 64 bytes that is 5
        // to 1348, well inside the image.
        std::copy(img.begin() + 5, img.begin() + 5 + 21 * tile_bytes(tf), want.begin() + 5);
        EXPECT_EQ(diff(s.read("out.bin"), want), "");
    }
    EXPECT_EQ(s.read("img.bin"), img);
}

// png without its tEXt chunks, as a program that drops them writes it.
Bytes without_text(const Bytes &png)
{
    Bytes out(png.begin(), png.begin() + 8);
    // Walks the chunks after the 8-byte signature. Each is a length of 4 bytes, a type of 4, the
    // body and a CRC of 4, so the next one starts 12 + len further on: the IHDR at 8 has a body of
    // 13, and the chunk after it starts at 33. png must be well formed, as a length is not checked
    // against the end.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        // The length is stored with its highest byte first.
        uint32_t len =
            (uint32_t)png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
        if (std::string(png.begin() + pos + 4, png.begin() + pos + 8) != "tEXt")
            out.insert(out.end(), png.begin() + pos, png.begin() + pos + 12 + len);
        pos += 12 + len;
    }
    return out;
}

TEST(RoundTrip, ThroughImageMagickByteForByte)
{
    if (find_in_path("convert").empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Rewritten as indexed (its palette reordered), as whatever it likes,
    // and as true colour: the colours, not the indices, carry the tiles.
    const std::vector<std::vector<std::string>> rewrites = {
        {"t.png", "PNG8:m.png"},
        {"t.png", "m.png"},
        {"t.png", "-type", "TrueColor", "m.png"},
        {"t.png", "PNG24:m.png"}};
    const Bytes img = noise(3000);
    Scratch s;
    s.write("img.bin", img);
    s.write("blank.bin", filled(img.size(), 0xA5));
    for (int f = 0; f < TF_COUNT; f++) {
        const TileFormat tf = (TileFormat)f;
        // 19 tiles in 8 columns fill 3 rows of 24 cells, so 5 cells are blank. They would turn
        // 0xA5 into 0 if import took them for tiles, and want does not allow that.
        Bytes want = filled(img.size(), 0xA5);
        std::copy(img.begin() + 3, img.begin() + 3 + 19 * tile_bytes(tf), want.begin() + 3);
        ASSERT_EQ(run_tool(s, {"export", "img.bin", "3", "19", "t.png", "--format", name(tf),
                               "--columns", "8"})
                      .status,
                  0);
        for (const auto &args : rewrites) {
            SCOPED_TRACE(std::string(name(tf)) + " via convert " + args[1]);
            std::string cmd = "cd " + s.dir + " && convert";
            for (const std::string &a : args)
                cmd += " " + a;
            ASSERT_EQ(system(cmd.c_str()), 0);
            // Neither the format nor a count is given, so the note has to have come through
            // convert along with the pixels.
            RunResult r = run_tool(s, {"import", "blank.bin", "3", "m.png", "-o", "out.bin"});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(diff(s.read("out.bin"), want), "");
        }
    }
}

TEST(RoundTrip, WithoutTheNoteEveryCellIsATileAndCountLimitsThem)
{
    // 3 tiles on a sheet 2 wide: with the note dropped, the fourth cell is
    // imported as a blank tile, as any cell of the picture would be, unless
    // --count stops before it.
    Scratch s;
    // From offset 8 the three tiles take the bytes 8 to 55, the blank fourth cell would take 56 to
    // 71, and the last 8 bytes must stay untouched.
    Bytes img = noise(80);
    s.write("img.bin", img);
    ASSERT_EQ(run_tool(s, {"export", "img.bin", "8", "3", "t.png", "--columns", "2"}).status, 0);
    s.write("bare.png", without_text(s.read("t.png")));
    // Makes sure that a chunk really was dropped; otherwise the import below would still be guided
    // by the note.
    ASSERT_LT(s.read("bare.png").size(), s.read("t.png").size());
    RunResult r = run_tool(s, {"import", "img.bin", "8", "bare.png", "-o", "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want = img;
    std::fill(want.begin() + 8 + 48, want.begin() + 8 + 64, 0);
    EXPECT_EQ(diff(s.read("out.bin"), want), "");
    // The tiles are imported into the image they came from, so without the fourth cell nothing
    // changes and the result equals img.
    for (const char *n : {"3", "1"}) {
        r = run_tool(s, {"import", "img.bin", "8", "bare.png", "-o", "out.bin", "--count", n});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(diff(s.read("out.bin"), img), "") << n;
    }
    // With the note, --count may take fewer tiles, never the blank cells.
    std::fill(want.begin(), want.end(), 0);
    s.write("zero.bin", want);
    r = run_tool(s, {"import", "zero.bin", "8", "t.png", "-o", "out.bin", "--count", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::copy(img.begin() + 8, img.begin() + 8 + 32, want.begin() + 8);
    EXPECT_EQ(diff(s.read("out.bin"), want), "");
    r = run_tool(s, {"import", "zero.bin", "8", "t.png", "-o", "out.bin", "--count", "4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: --count 4: t.png holds 3 tiles (its note says so)\n");
    // out.bin is still there from the run before. The refused run must leave it as it was, so it
    // may be missing or equal to want, but not changed.
    EXPECT_FALSE(s.exists("out.bin") && s.read("out.bin") != want);
}

// ---------------------------------------------------------------------------
// Import

TEST(Import, ByIndexAnyBitDepthInterlacedOrNotAndAnyPalette)
{
    Bytes two = indices(kTwoBit);
    // The order of kCases matters here: entry 1 has to be the gb tile whose picture is kTwoBit,
    // just as entry 0 has to be the 1bpp one and entry 2 the nes one further down.
    const Bytes &gb = kCases[1].bytes;
    struct {
        const char *what;
        int depth;
        bool interlaced;
        // With --by-index the PNG's colours do not count, so even a palette of one entry, shorter
        // than the indices need, must give the same tile.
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
        RunResult r =
            run_tool(s, {"import", "img.bin", "3", "in.png", "-o", "out.bin", "--by-index"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes want = img;
        // No --format is given and the PNG has no note, so import falls back to gb: 16 bytes at
        // offset 3, with the rest of the 40 kept.
        std::copy(gb.begin(), gb.end(), want.begin() + 3);
        EXPECT_EQ(diff(s.read("out.bin"), want), "");
        EXPECT_EQ(s.read("img.bin"), img);
    }
    // 1 bit a pixel, for the 1-bit format.
    Scratch s;
    // Just the size of one 1bpp tile, so the output has to be that tile and nothing else. The old
    // value 0x77 has to be gone entirely.
    s.write("img.bin", Bytes(8, 0x77));
    PngLayout layout;
    layout.depth = 1;
    layout.entries = 2;
    layout.px = indices(kCases[0].picture);
    s.write("in.png", make_png(layout));
    RunResult r = run_tool(
        s, {"import", "img.bin", "0", "in.png", "-o", "out.bin", "--format", "1bpp", "--by-index"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diff(s.read("out.bin"), kCases[0].bytes), "");
}

// Gives a reference into the table itself, so it stays valid after the call. A format without a
// case ends the program, because there is nothing to return.
const FormatCase &case_of(TileFormat f)
{
    for (const FormatCase &c : kCases)
        if (c.format == f)
            return c;
    abort();
}

TEST(Import, MapsTheColourOfEachPixelWhateverItsColourType)
{
    // The 4-bit hand-made tile painted in snes4's export greys (index i
    // grey 17 i), stored in every colour type a paint program may choose.
    const FormatCase &snes4 = case_of(TF_SNES4);
    // idx holds the tile's indices and grey the colour of each on the 8-bit scale: index 5 becomes
    // 85, which is 0x55, and index 15 becomes 255.
    Bytes idx = indices(snes4.picture), grey;
    for (uint8_t i : idx)
        grey.push_back((uint8_t)(17 * i));
    std::vector<uint32_t> shuffled; // the greys in another order, and a spare
    // Entry k gets the grey of index 7 * (15 - k) modulo 16: entry 0 is grey 9 and entry 1 is grey
    // 2. As 7 is odd, each of the 16 greys comes up exactly once.
    for (int i = 15; i >= 0; i--)
        shuffled.push_back(0x111111u * (uint32_t)((i * 7) % 16));
    shuffled.push_back(0xFF00FF);
    Bytes through_shuffled;
    // Looks up where each pixel's grey now stands in the shuffled palette: index 2 is stored as 1.
    // Since the greys are distinct, each pixel finds one entry, and the result keeps one sample a
    // pixel.
    for (uint8_t i : idx)
        for (uint8_t k = 0; k < 16; k++)
            if (shuffled[k] == 0x111111u * i)
                through_shuffled.push_back(k);
    struct {
        const char *what;
        int colour, depth;
        // On the scale of the depth: the 8-bit pictures take the greys, while the one of 4 bits
        // takes the indices, since a 4-bit sample 5 already means the grey 0x55.
        Bytes px;
        // Empty for the colour types without a palette. The 4-bit indexed case leaves out the
        // spare seventeenth colour, which 4 bits could not count.
        std::vector<uint32_t> colours;
    } cases[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, 8, grey, {}},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, grey, {}},
        {"grey of 4 bits", PNG_COLOR_TYPE_GRAY, 4, idx, {}},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, grey, {}},
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, grey, {}},
        {"indexed, its palette reordered", PNG_COLOR_TYPE_PALETTE, 8, through_shuffled, shuffled},
        {"indexed of 4 bits", PNG_COLOR_TYPE_PALETTE, 4, through_shuffled,
         std::vector<uint32_t>(shuffled.begin(), shuffled.begin() + 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PngLayout layout;
        layout.colour = c.colour;
        layout.depth = c.depth;
        layout.px = c.px;
        layout.colours = c.colours;
        Scratch s;
        s.write("img.bin", Bytes(40, 0x77));
        s.write("in.png", make_png(layout));
        RunResult r =
            run_tool(s, {"import", "img.bin", "4", "in.png", "-o", "out.bin", "--format", "snes4"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes want(40, 0x77);
        std::copy(snes4.bytes.begin(), snes4.bytes.end(), want.begin() + 4);
        EXPECT_EQ(diff(s.read("out.bin"), want), "");
    }
}

TEST(Import, RefusesAColourInNoEntryAndAPaletteWithTwins)
{
    // Entry 5 of the PNG's palette is magenta, used at (5, 3) only.
    PngLayout layout;
    layout.colours = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0x000000, 0xFF00FF};
    layout.px.assign(64, 2);
    layout.px[3 * 8 + 5] = 5;
    // A second magenta pixel, further on in the picture. The message is expected to name the one
    // at (5, 3), which comes first when the pixels are taken row by row.
    layout.px[7 * 8 + 7] = 5;
    Scratch s;
    s.write("img.bin", noise(64));
    s.write("in.png", make_png(layout));
    RunResult r = run_tool(s, {"import", "img.bin", "0", "in.png", "-o", "out.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: the pixel at (5, 3) has colour #FF00FF, which is not in the "
                     "palette\n");
    EXPECT_FALSE(s.exists("out.bin"));
    // A grey in an RGB picture, where gb's palette has none.
    PngLayout rgb;
    rgb.colour = PNG_COLOR_TYPE_RGB;
    rgb.px.assign(64, 0);
    // Pixel 9 is row 1, column 1 of a picture 8 wide, and its sample goes into all three channels,
    // which gives the #101010 of the message.
    rgb.px[9] = 0x10;
    s.write("rgb.png", make_png(rgb));
    r = run_tool(s, {"import", "img.bin", "0", "rgb.png", "-o", "out.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: the pixel at (1, 1) has colour #101010, which is not in the "
                     "palette\n");
    // An index past the PNG's own palette has no colour to map.
    PngLayout past;
    past.colours = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF};
    past.px.assign(64, 1);
    // Index 9 where the palette has 4 entries, at row 2, column 6. make_png can write this because
    // it turns libpng's own check of the indices off.
    past.px[2 * 8 + 6] = 9;
    s.write("past.png", make_png(past));
    r = run_tool(s, {"import", "img.bin", "0", "past.png", "-o", "out.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: the pixel at (6, 2) has an index that the PNG's palette has no "
                     "entry for\n");
    EXPECT_FALSE(s.exists("out.bin"));
    // Two equal colours: import could not say which index a pixel is.
    s.write("twins.gpl", std::string("GIMP Palette\n0 0 0\n9 9 9\n1 2 3\n9 9 9\n"));
    // rgb.png still has its pixel of a foreign colour, yet the complaint is about the palette: the
    // twins are found before the pixels are mapped. Entries are counted from 0, so the two 9 9 9
    // lines are 1 and 3.
    r = run_tool(s,
                 {"import", "img.bin", "0", "rgb.png", "-o", "out.bin", "--palette", "twins.gpl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: the palette's entries 1 and 3 are both #090909: import cannot "
                     "tell them apart\n");
    EXPECT_FALSE(s.exists("out.bin"));
}

TEST(Import, TheNoteDecidesTheFormatAndRefusesAnother)
{
    Scratch s;
    Bytes img = noise(200);
    s.write("img.bin", img);
    s.write("zero.bin", Bytes(200, 0));
    ASSERT_EQ(run_tool(s, {"export", "img.bin", "0", "2", "t.png", "--format", "md4"}).status, 0);
    RunResult r = run_tool(s, {"import", "zero.bin", "0", "t.png", "-o", "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want(200, 0);
    // Two md4 tiles of 32 bytes each. Read as gb, the default without a note, they would not come
    // back as these 64 bytes.
    std::copy(img.begin(), img.begin() + 64, want.begin());
    EXPECT_EQ(diff(s.read("out.bin"), want), "");
    // Written to another name, because out.bin exists from the successful run and could not show
    // that nothing was written.
    r = run_tool(s, {"import", "zero.bin", "0", "t.png", "-o", "bad.bin", "--format", "gba4"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: t.png holds md4 tiles (its note says so), not gba4\n");
    EXPECT_FALSE(s.exists("bad.bin"));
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
    // The four nes tiles take 64 bytes from offset 5, which leaves 5 bytes in front and 1 behind
    // to show a write that goes too far.
    s.write("img.bin", Bytes(70, 0xA5));
    s.write("in.png", make_png(layout));
    s.write("out.bin", std::string("old"));
    RunResult r = run_tool(s, {"import", "img.bin", "0x5", "in.png", "-o", "out.bin", "--format",
                               "nes", "--by-index"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want(70, 0xA5);
    // nes: bit 0 of rows 0-7, then bit 1. Cell 2's rows repeat 0 1 2 0 1 2 ...
    // from the left, each row starting where the one before stopped.
    Bytes cell2(16);
    // Encodes cell 2 by hand, with the leftmost pixel in bit 7. Row 1 starts at 8 % 3 = 2 and
    // reads 2 0 1 2 0 1 2 0: the low bits give 0x24 for byte 1 and the high bits 0x92 for byte 9.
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
    // In the order of the cells: left to right in the upper row, then the lower one. Cell 1 is
    // index 3 throughout, so both of its bits are set in each pixel and its 16 bytes are 0xFF.
    std::vector<Bytes> tiles = {kCases[2].bytes, Bytes(16, 0xFF), cell2, kCases[2].bytes};
    for (size_t n = 0; n < tiles.size(); n++)
        std::copy(tiles[n].begin(), tiles[n].end(), want.begin() + 5 + 16 * n);
    EXPECT_EQ(diff(s.read("out.bin"), want), "");
}

TEST(Import, RefusesEveryBadPictureWithStatusTwoAndNoOut)
{
    // Starts from the default layout and lets the caller's function change what the case is about,
    // so that each picture is wrong in one respect.
    auto png_with = [](auto edit) {
        PngLayout layout;
        edit(layout);
        return make_png(layout);
    };
    Bytes good = png_with([](PngLayout &) {});
    // The first n bytes of the sound PNG. Its last 12 bytes are the whole IEND chunk, so taking
    // off 12 removes that chunk alone, and taking off 20 also cuts 8 bytes from the end of the
    // IDAT.
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes bad_crc = good;
    // The signature takes 8 bytes, the IHDR's length and type 8 more and its body 13, so its CRC
    // starts at byte 29.
    bad_crc[29] ^= 1; // the IHDR's CRC
    // Each picture is filled with the highest index its format can hold and gets one pixel that is
    // one higher. The place of that pixel, for instance (5, 3) for index 3 * 8 + 5, is what the
    // message must name.
    Bytes wide_gb(64, 3), wide_1bpp(64, 1), wide_4bit(64, 15);
    wide_gb[3 * 8 + 5] = 4;
    wide_1bpp[7 * 8 + 0] = 2;
    wide_4bit[0] = 16;
    struct {
        const char *what;
        Bytes png;
        const char *format;
        // The size of the image in bytes. The cases about space are short by a single byte: one gb
        // tile needs 16 where there are 15, and from offset 9 it needs 25 where there are 24.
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
             // 20 entries make index 16 a proper one in the PNG itself, so it is the tile format
             // that refuses it.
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
        RunResult r = run_tool(s, {"import", "img.bin", c.offset, "in.png", "-o", "out.bin",
                                   "--format", c.format, "--by-index"});
        // A bad picture or offset gives status 2 throughout, including tiles that do not fit,
        // where export gives 1.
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
        // Reads the image and the picture from fixed places, so each case must have at least four
        // strings, even the one that leaves out -o.
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        RunResult r = run_tool(s, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_FALSE(s.exists("out.bin"));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Palettes

namespace
{

// The PLTE of a PNG the tool wrote, as 0xRRGGBB.
std::vector<uint32_t> plte_of(const Scratch &s, const std::string &file)
{
    return load_shot(s.path(file)).rgb;
}

TEST(Palettes, EachFileKindAndImageColoursPaintTheExportAndMapTheImport)
{
    // Four colours for gb, given five ways; each file has a spare colour
    // after them, which a 2-bit tile does not take.
    const std::vector<uint32_t> four = {0x102030, 0xF8F8F8, 0x800000, 0x00C000};
    // 256 entries of 3 bytes are 768; the last 4 bytes follow the colours.
    Bytes act(772, 0);
    const uint32_t act_colours[] = {0x102030, 0xF8F8F8, 0x800000, 0x00C000, 0x123456};
    // The shifts are 16, 8 and 0, so red comes first: 0x123456 is stored as 0x12, 0x34, 0x56.
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 3; k++)
            act[3 * i + k] = (uint8_t)(act_colours[i] >> (16 - 8 * k));
    act[769] = 5; // colours used
    // BGR555 of 0x10 0x20 0x30 is red 2, green 4, blue 6; widened each is
    // (c << 3) | (c >> 2): 0x10, 0x21, 0x31.
    Bytes img = noise(300);
    // Two bytes a colour, the low one first, and four colours a subpalette. 0x82 0x18 is 0x1882:
    // its lowest five bits are red 2, the next five green 4, the next five blue 6.
    const uint8_t bgr[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // subpalette 0
                           0x82, 0x18, 0xFF, 0x7F, 0x10, 0x00, 0x00, 0x03}; // subpalette 1
    std::copy(std::begin(bgr), std::end(bgr), img.begin() + 0x100);
    // The same four colours after widening from 5 bits, so not quite the ones in the files: red 16
    // becomes 128 + 4 = 0x84, and green 24 becomes 192 + 6 = 0xC6.
    const std::vector<uint32_t> from_image = {0x102131, 0xFFFFFF, 0x840000, 0x00C600};
    struct {
        const char *what, *file;
        std::string content;
        std::vector<std::string> opts;
        std::vector<uint32_t> want;
    } cases[] = {
        {"JASC",
         "p.pal",
         "JASC-PAL\r\n0100\r\n5\r\n16 32 48\r\n248 248 248\r\n128 0 0\r\n0 192 0\r\n1 1 1\r\n",
         {"--palette", "p.pal"},
         four},
        {"GIMP",
         "p.gpl",
         "GIMP Palette\nName: test\nColumns: 4\n# a comment\n 16  32  48\tdark\n248 248 248 "
         "white\n128   0   0\n  0 192   0 green\n9 9 9\n",
         {"--palette", "p.gpl"},
         four},
        {"ACT", "p.act", std::string(act.begin(), act.end()), {"--palette", "p.act"}, four},
        {"GIMP, second run",
         "q.gpl",
         "GIMP Palette\n0 0 0\n1 1 1\n2 2 2\n3 3 3\n16 32 48\n248 248 248\n128 0 0\n0 192 0\n",
         {"--palette", "q.gpl", "--subpalette", "1"},
         four},
        {"BGR555 in the image", "", "", {"--palette-at", "0x100", "--subpalette", "1"}, from_image},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        s.write("img.bin", img);
        // --palette-at reads the image imported into: its colours are there too.
        Bytes blank = filled(img.size(), 0xA5);
        // With the offset 0x100 and 8 bytes a subpalette, subpalette 1 is read from 0x108. The
        // tiles go to bytes 0 to 47, so the import does not write over the colours it reads.
        std::copy(std::begin(bgr), std::end(bgr), blank.begin() + 0x100);
        s.write("blank.bin", blank);
        if (*c.file)
            s.write(c.file, c.content);
        std::vector<std::string> ex = {"export", "img.bin", "0", "3", "t.png"};
        ex.insert(ex.end(), c.opts.begin(), c.opts.end());
        RunResult r = run_tool(s, ex);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(plte_of(s, "t.png"), c.want);
        // The colours map back through the same palette, and through no other.
        ASSERT_EQ(system(("cd " + s.dir + " && convert t.png -type TrueColor PNG24:m.png").c_str()),
                  0);
        std::vector<std::string> im = {"import", "blank.bin", "0", "m.png", "-o", "out.bin"};
        im.insert(im.end(), c.opts.begin(), c.opts.end());
        r = run_tool(s, im);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes want = blank;
        std::copy(img.begin(), img.begin() + 48, want.begin());
        EXPECT_EQ(diff(s.read("out.bin"), want), "");
        // The same picture without the options is held against gb's default palette, which lacks
        // these colours. The refusal proves that the options were what made the import above work.
        r = run_tool(s, {"import", "blank.bin", "0", "m.png", "-o", "other.bin"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("which is not in the palette"), std::string::npos) << r.err;
    }
}

TEST(Palettes, EightBitFormatsDefaultToGreysAndSixteenOfSixteenInADump)
{
    Scratch s;
    Bytes img = noise(1024);
    s.write("img.bin", img);
    ASSERT_EQ(run_tool(s, {"export", "img.bin", "0", "1", "t.png", "--format", "mode7"}).status, 0);
    std::vector<uint32_t> greys;
    for (uint32_t i = 0; i < 256; i++)
        greys.push_back(0x010101 * i);
    EXPECT_EQ(plte_of(s, "t.png"), greys);
    // A 512-byte colour dump: subpalette 15 of a 4-bit format is its last 32 bytes.
    RunResult r = run_tool(s, {"export", "img.bin", "0", "1", "t.png", "--format", "snes4",
                               "--palette-at", "0x200", "--subpalette", "15"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint32_t> want;
    for (int i = 0; i < 16; i++) {
        // Subpalette 15 of 16 colours of 2 bytes starts 15 * 32 = 0x1E0 into the dump, which is
        // 0x200 + 0x1E0 = 0x3E0 in the image. The last colour ends on byte 1023, the image's last.
        uint32_t v = img[0x3E0 + 2 * i] | img[0x3E0 + 2 * i + 1] << 8, rgb = 0;
        for (int k = 0; k < 3; k++) {
            uint32_t c = (v >> (5 * k)) & 31;
            // Widens 5 bits to 8 by repeating the top bits below: 31 becomes 248 + 7 = 255 and 0
            // stays 0. Red comes from the lowest bits and goes to the highest byte. The sixteenth
            // bit is not used.
            rgb |= ((c << 3) | (c >> 2)) << (16 - 8 * k);
        }
        want.push_back(rgb);
    }
    EXPECT_EQ(plte_of(s, "t.png"), want);
}

TEST(Palettes, RefusesPalettesThatDoNotServe)
{
    Scratch s;
    s.write("img.bin", noise(64));
    s.write("two.pal", std::string("JASC-PAL\n0100\n2\n0 0 0\n255 255 255\n"));
    s.write("short.pal", std::string("JASC-PAL\n0100\n4\n0 0 0\n255 255 255\n"));
    s.write("bad.gpl", std::string("GIMP Palette\n0 0 0\n300 0 0\n"));
    // The length is given because the text has zero bytes in it, at the first of which the string
    // would otherwise end.
    s.write("riff.pal", std::string("RIFF\x10\0\0\0PAL data", 16));
    s.write("what.pal", std::string("hello\n"));
    struct {
        std::vector<std::string> opts;
        // Compared as the beginning of the output after the program's name, so a case may stop
        // early. The 36 colours are those up to the end of subpalette 8: 9 runs of 4, or 72 bytes,
        // where the image has 64.
        const char *message;
    } cases[] = {
        {{"--palette", "two.pal"},
         "two.pal: the palette has 2 colours, fewer than the 4 a tile of the format has"},
        {{"--palette", "two.pal", "--format", "1bpp", "--subpalette", "1"},
         "two.pal: the palette has 2 colours: 1 runs of 2, so there is no subpalette 1"},
        {{"--palette", "short.pal"}, "short.pal: the JASC palette counts 4 colours but holds 2"},
        {{"--palette", "bad.gpl"},
         "bad.gpl: line 3 of the GIMP palette is not a colour (three numbers of 0 to 255)"},
        {{"--palette", "riff.pal"},
         "riff.pal: a RIFF palette is not read: save it as JASC (.pal), GIMP (.gpl) or .act"},
        {{"--palette", "what.pal"}, "what.pal: not a palette file"},
        {{"--palette-at", "60"},
         "--palette-at 60: 4 colours of 2 bytes from offset 0x3C would run past the end of "
         "img.bin (64 bytes)"},
        {{"--palette-at", "0", "--subpalette", "8"}, "--palette-at 0: 36 colours of 2 bytes"},
        {{"--subpalette", "1"}, "--subpalette needs --palette or --palette-at"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"export", "img.bin", "0", "1", "t.png"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        SCOPED_TRACE(c.opts[0] + " " + c.opts[1]);
        RunResult r = run_tool(s, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.find(std::string("zekto-tool: ") + c.message), 0u) << r.err;
        EXPECT_FALSE(s.exists("t.png"));
    }
}

// ---------------------------------------------------------------------------
// Memory: what a PNG or an option claims does not become an allocation.

struct Peak {
    // The exit status, or 128 plus the signal's number if one ended the run: a tool killed by
    // SIGKILL gives 137 and cannot pass for a refusal with status 2.
    int status;
    long max_rss_kib;
};

// zekto-tool run in dir with its output thrown away, and the most memory it held.
Peak run_tool_peak(const Scratch &dir, const std::vector<std::string> &args)
{
    pid_t pid = start_tool(dir, args);
    int st = 0;
    struct rusage ru = {};
    // wait4 gives the figures of this one child. getrusage for the children would give the largest
    // of those waited for so far, so one big run would spoil the later checks.
    wait4(pid, &st, 0, &ru);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), ru.ru_maxrss};
}

// Far below the gigabytes the claims would take, far above what the work needs.
const long kBoundKiB = 256 * 1024;

// Writes v over four bytes that must already be there, the highest first: 32768 becomes 00 00 80
// 00.
void put_be32(Bytes *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (uint8_t)(v >> (24 - 8 * i));
}

// A chunk of type with body, its CRC right.
Bytes chunk(const char *type, const Bytes &body)
{
    // Room for the length and the type; the body and the CRC are added behind. The length counts
    // the body alone, so an empty body gives a chunk of 12 bytes.
    Bytes c(8, 0);
    put_be32(&c, 0, (uint32_t)body.size());
    std::copy(type, type + 4, c.begin() + 4);
    c.insert(c.end(), body.begin(), body.end());
    // The CRC covers the type and the body but not the length, so it starts 4 bytes in. It has to
    // be taken before the resize adds the place it is stored in.
    uLong crc = crc32(0, c.data() + 4, (uInt)(4 + body.size()));
    c.resize(c.size() + 4);
    put_be32(&c, c.size() - 4, (uint32_t)crc);
    return c;
}

// The beginning of an indexed PNG of any claimed size: signature, IHDR and a palette of 12 / 3 = 4
// black entries, 57 bytes in all. The caller adds the picture data, or whatever takes its place,
// so w and h need not match what follows.
Bytes header_of(uint32_t w, uint32_t h)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(13, 0);
    put_be32(&ihdr, 0, w);
    put_be32(&ihdr, 4, h);
    ihdr[8] = 8; // depth
    ihdr[9] = 3; // indexed
    Bytes c = chunk("IHDR", ihdr);
    png.insert(png.end(), c.begin(), c.end());
    c = chunk("PLTE", Bytes(12, 0));
    png.insert(png.end(), c.begin(), c.end());
    return png;
}

TEST(Memory, ClaimsOfAPngAndHugeColumnsAreNotAllocations)
{
    Scratch s;
    s.write("img.bin", noise(64));
    // A chunk claiming 0x7FFFFFFF bytes in a file of less than 100.
    Bytes claim = header_of(8, 8);
    // The chunk stops after 3 bytes of its body, which leaves the file at 57 + 11 = 68 bytes. A
    // reader that took the length at its word would ask for 2 GiB.
    Bytes head = {0x7F, 0xFF, 0xFF, 0xFF, 'z', 'T', 'X', 't', 'k', 0, 0};
    claim.insert(claim.end(), head.begin(), head.end());
    s.write("claim.png", claim);
    // 32768 x 32768 pixels declared, hardly any data.
    Bytes huge = header_of(32768, 32768);
    // 8 bytes of data stand for 2^30 pixels, which would take 1 GiB at a byte a pixel, four times
    // the bound.
    Bytes idat = chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    huge.insert(huge.end(), idat.begin(), idat.end());
    Bytes iend = chunk("IEND", {});
    huge.insert(huge.end(), iend.begin(), iend.end());
    s.write("huge.png", huge);
    // Large enough for the one tile that --count 1 asks for, so that case cannot be refused for
    // want of space in the image; it has to fail on the picture itself, still without a large
    // allocation.
    s.write("big.bin", Bytes(1 << 20, 0));
    struct {
        const char *what;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"a chunk's length", {"import", "img.bin", "0", "claim.png", "-o", "o.bin"}, 2},
        {"a picture's size", {"import", "img.bin", "0", "huge.png", "-o", "o.bin"}, 2},
        {"--count of a huge picture",
         {"import", "big.bin", "0", "huge.png", "-o", "o.bin", "--count", "1"},
         2},
        {"--columns", {"export", "img.bin", "0", "1", "o.png", "--columns", "16777216"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Peak p = run_tool_peak(s, c.args);
        // The status is checked along with the memory: a tool that failed early for another
        // reason, or was killed, would use little memory too.
        EXPECT_EQ(p.status, c.status);
        EXPECT_LT(p.max_rss_kib, kBoundKiB);
    }
    // The one tile exported with 16777216 columns is a sheet of one tile.
    Shot one = load_shot(s.path("o.png"));
    // o.png comes from the last case. Had the columns been taken literally, the sheet would be
    // 16777216 * 8 = 134217728 pixels wide.
    EXPECT_EQ(one.w, 8);
    EXPECT_EQ(one.h, 8);
}

} // namespace
