// The library's palettes and sheet notes, called directly: palette files of
// each kind, BGR555 colours, subpalettes and repeated colours, each
// format's default colours, the note an exported sheet carries, and what
// the PNG reader takes from a header and how few rows it decodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palfile.h"
#include "pngio.h"
#include "support.h"
#include "tiles.h"

using namespace zekto;

namespace
{

// The length goes along with the pointer, so nothing relies on a terminator, and the empty string
// reaches the reader as a file of 0 bytes.
Result<std::vector<PngColour>> read_text(const std::string &text)
{
    return readPaletteFile((const uint8_t *)text.data(), text.size());
}

// Packs each colour as 0xRRGGBB, so 255 0 128 becomes 0xFF0080 and whole palettes compare as plain
// numbers, in order.
std::vector<uint32_t> rgb_of(const std::vector<PngColour> &p)
{
    std::vector<uint32_t> v;
    for (const PngColour &c : p)
        v.push_back((uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue);
    return v;
}

TEST(PaletteFiles, EachKindToldApartByContent)
{
    struct {
        const char *what;
        std::string content;
        // The colours as rgb_of packs them, in file order; lines that hold no colour add no entry.
        std::vector<uint32_t> want;
    } cases[] = {
        {"JASC, CRLF", "JASC-PAL\r\n0100\r\n2\r\n255 0 128\r\n1 2 3\r\n", {0xFF0080, 0x010203}},
        {"JASC, lines past its count", "JASC-PAL\n0100\n1\n9 9 9\nnot a colour\n", {0x090909}},
        {"GIMP, names and comments",
         "GIMP Palette\nName: Test\nColumns: 16\n#\n# comment\n  0   0 255\tBlue\n255 255 255 "
         "White\n\n",
         {0x0000FF, 0xFFFFFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Result<std::vector<PngColour>> got = read_text(c.content);
        // ASSERT leaves the test on failure, so *got below is reached only when there is a palette
        // to read.
        ASSERT_TRUE(got) << got.failure().what;
        EXPECT_EQ(rgb_of(*got), c.want);
    }
    // .act: 256 colours; with its 4 more bytes, only the count used.
    Bytes act(768);
    // Entry n gets n in all three channels: 768 / 3 = 256 entries, the last 255, so the cast loses
    // nothing and entry 200 is C8C8C8.
    for (size_t i = 0; i < act.size(); i++)
        act[i] = (uint8_t)(i / 3);
    Result<std::vector<PngColour>> all = readPaletteFile(act.data(), act.size());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 256u);
    EXPECT_EQ(rgb_of(*all)[200], 0xC8C8C8u);
    // The file is now 772 bytes. Its count is high byte first, 00 03 = 3, so entries 0 to 2 are
    // kept and the other 253 are dropped.
    act.insert(act.end(), {0x00, 0x03, 0xFF, 0xFF});
    Result<std::vector<PngColour>> three = readPaletteFile(act.data(), act.size());
    ASSERT_TRUE(three);
    EXPECT_EQ(rgb_of(*three), (std::vector<uint32_t>{0x000000, 0x010101, 0x020202}));
}

TEST(PaletteFiles, RefusalsSayWhatAndWhere)
{
    struct {
        std::string content;
        const char *what;
        // The line number, counted from 1, when one line is at fault; 0 when the refusal is about
        // the file as a whole.
        uint64_t where;
    } cases[] = {
        {"JASC-PAL\n0101\n1\n0 0 0\n",
         "the JASC palette does not start JASC-PAL, 0100 and its count", 0},
        {"JASC-PAL\n0100\nx\n", "the JASC palette's count (line 3) is not a number", 3},
        {"JASC-PAL\n0100\n2\n0 0 0\n1 2\n",
         "line 5 of the JASC palette is not a colour (three "
         "numbers of 0 to 255)",
         5},
        {"JASC-PAL\n0100\n1\n0 0 0 name\n", "line 4 of the JASC palette is not a colour", 4},
        {"GIMP Palette\n0 0 256\n", "line 2 of the GIMP palette is not a colour", 2},
        {"RIFF....PAL ", "a RIFF palette is not read", 0},
        {"0 0 0\n", "not a palette file", 0},
        {"", "not a palette file", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        Result<std::vector<PngColour>> got = read_text(c.content);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.failure().what.find(c.what), 0u) << got.failure().what;
        EXPECT_EQ(got.failure().where, c.where);
    }
}

TEST(Colours, Bgr555WidenedRunsAndRepeats)
{
    // Red 31, green 31, blue 31, bit 15 alone, red 1, green 16, blue 2.
    const uint8_t bgr[] = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x00,
                           0x80, 0x01, 0x00, 0x00, 0x02, 0x00, 0x08};
    // Each pair is low byte first. Five bits widen to eight by repeating their top bits below, v
    // << 3 | v >> 2: 31 gives FF, 1 gives 08, 16 gives 84 and 2 gives 10. Bit 15 adds nothing, so
    // 0x8000 is black.
    EXPECT_EQ(rgb_of(bgr555Colours(bgr, 7)),
              (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x080000, 0x008400,
                                     0x000010}));
    std::vector<PngColour> six = bgr555Colours(bgr, 6);
    // Runs are counted from 0: run 1 of 2 colours is entries 2 and 3, blue and black.
    Result<std::vector<PngColour>> second = subpalette(six, 2, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(rgb_of(*second), (std::vector<uint32_t>{0x0000FF, 0x000000}));
    // Six colours make runs 0 to 2, so run 3 would begin just past the end.
    EXPECT_FALSE(subpalette(six, 2, 3));
    // Only whole runs count: 6 / 4 is 1, and the two colours left over form no run.
    EXPECT_EQ(subpalette(six, 4, 1).failure().what,
              "the palette has 6 colours: 1 runs of 4, so there is no subpalette 1");
    EXPECT_EQ(subpalette(six, 16, 0).failure().what,
              "the palette has 6 colours, fewer than the 16 a tile of the format has");
    EXPECT_FALSE(findRepeatedColour(six));
    // Blue, already at 2, goes in again at 6; the pair reported is the earlier index, then the
    // later.
    six.push_back(six[2]);
    std::optional<ColourRepeat> twice = findRepeatedColour(six);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->first, 2u);
    EXPECT_EQ(twice->second, 6u);
}

TEST(Colours, EveryFormatHasAsManyDefaultColoursAsIndicesAllDifferent)
{
    for (int f = 0; f < TF_COUNT; f++) {
        const TileFormatInfo &info = tileFormatInfo((TileFormat)f);
        SCOPED_TRACE(info.name);
        std::vector<PngColour> p = defaultPalette((TileFormat)f);
        // A format of n bits has 2^n indices, and each needs a colour. Were two alike, a pixel's
        // colour would not tell which index it came from.
        EXPECT_EQ(p.size(), 1u << info.bits);
        EXPECT_FALSE(findRepeatedColour(p));
        EXPECT_EQ(rgb_of(p).front(), 0u);
    }
    EXPECT_EQ(rgb_of(defaultPalette(TF_MODE7))[0x9A], 0x9A9A9Au);
    EXPECT_EQ(rgb_of(defaultPalette(TF_SNES3)).back(), 0xFFFFFFu);
}

TEST(SheetNotes, WrittenAndReadBack)
{
    // The offset needs 37 bits, so cutting it to 32 anywhere on the way out or back would show.
    SheetNote n = {TF_MD4, 0x1F2E3D4C5B, 40, 16};
    EXPECT_EQ(sheetNoteText(n), "format=md4 offset=0x1F2E3D4C5B count=40 columns=16");
    Result<SheetNote> back = parseSheetNote(sheetNoteText(n));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, TF_MD4);
    EXPECT_EQ(back->offset, 0x1F2E3D4C5Bu);
    EXPECT_EQ(back->count, 40u);
    EXPECT_EQ(back->columns, 16u);
    // Words in any order, and words of later versions, are fine.
    ASSERT_TRUE(parseSheetNote("columns=2 count=3 zoom=2 offset=9 format=gb"));
    // In turn: no words at all, columns left out, a format name that is not known, an offset that
    // is no number, a count of 0, and columns of 2^32, which would wrap to 0 in 32 bits.
    for (const char *bad :
         {"", "format=gb offset=0 count=1", "format=snes offset=0 count=1 columns=1",
          "format=gb offset=x count=1 columns=1", "format=gb offset=0 count=0 columns=1",
          "format=gb offset=0 count=1 columns=0x100000000"})
        EXPECT_FALSE(parseSheetNote(bad)) << bad;
}

TEST(PngReading, TextAfterThePixelsAndOnlyTheRowsAsked)
{
    TileSheet sheet;
    sheet.width = 8;
    sheet.height = 24;
    // Eight rows of 8 pixels are 64, so i / 64 steps once per 8 rows and a row read from the wrong
    // place shows as a wrong index.
    for (uint32_t i = 0; i < 8 * 24; i++)
        sheet.px.push_back((uint8_t)(i / 64)); // rows 0-7 index 0, 8-15 1, 16-23 2
    std::vector<PngColour> grey = defaultPalette(TF_SNES4);
    Result<Bytes> png = writeIndexedPng(sheet, grey, {{"zekto", "a note"}, {"other", ""}});
    ASSERT_TRUE(png);
    Result<PngHeader> h = readPngHeader(png->data(), png->size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 8u);
    EXPECT_EQ(h->height, 24u);
    EXPECT_TRUE(h->indexed);
    EXPECT_EQ(pngText(*h, "zekto"), "a note");
    // A keyword with empty text is found and gives "", unlike the missing one below, which gives
    // no value.
    EXPECT_EQ(pngText(*h, "other"), "");
    EXPECT_FALSE(pngText(*h, "missing"));
    PngIndexing how;
    // The same palette the file was written with, so the pixels must come back as the indices they
    // had.
    how.palette = grey;
    how.maxRows = 16;
    Result<TileSheet> top = readPngSheet(png->data(), png->size(), how);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->height, 16u);
    // 16 rows of 8 pixels are 128 indices, the first 8 rows 0 and the next 8 rows 1.
    EXPECT_EQ(top->px, Bytes(sheet.px.begin(), sheet.px.begin() + 128));
    // One less than the 128 pixels of the 16 rows still asked for.
    how.maxPixels = 127;
    Result<TileSheet> none = readPngSheet(png->data(), png->size(), how);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.failure().kind, PNG_READ_TOO_LARGE);
    // A chunk's length past the bytes left is named before any decoding.
    Bytes cut = *png;
    // 33 is the 8-byte signature and the IHDR chunk's 25: length 4, type 4, data 13, CRC 4.
    // Lengths are high byte first, so 7F here claims over two thousand million bytes.
    cut[33 + 0] = 0x7F; // the PLTE's length, just after the IHDR
    Result<PngHeader> bad = readPngHeader(cut.data(), cut.size());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.failure().kind, PNG_READ_BROKEN);
    // The offset named is where the chunk starts, at its length field.
    EXPECT_EQ(bad.failure().where, 33u);
    EXPECT_EQ(bad.failure().what.find("the file is cut short: its PLTE chunk at 33 claims"), 0u)
        << bad.failure().what;
}

} // namespace
