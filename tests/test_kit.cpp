// The graphics and mouse kit at the pixel level: primitives, clipping, block
// copies, text, the palette, the pointer overlay and the mouse event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "driver.h"
#include "grx.h"
#include "support.h"

namespace
{

// Reads the screen context's frame memory directly, at a row stride of 640 bytes. It has no bounds
// check, so callers keep x in 0..639 and y in 0..349.
int px(int x, int y)
{
    return GrScreenContext()->pixels[y * 640 + x];
}

// Pixels in the inclusive box whose value is not c.
int count_not(int x1, int y1, int x2, int y2, int c)
{
    // The corners have to come in ascending order: with x2 < x1 or y2 < y1 the loops do not run
    // and the result is 0, which a test would take for a match.
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            n += px(x, y) != c;
    return n;
}

// Pixels of the whole screen outside the inclusive box whose value is not c.
int count_not_outside(int x1, int y1, int x2, int y2, int c)
{
    // The counterpart of count_not: a test that draws a box calls both, one to show that the box
    // is full and this one to show that nothing spilled past it.
    int n = 0;
    for (int y = 0; y < 350; y++)
        for (int x = 0; x < 640; x++)
            if (x < x1 || x > x2 || y < y1 || y > y2)
                n += px(x, y) != c;
    return n;
}

// Gives each test a fresh 640 x 350 screen in 16 colours on the headless driver, so that pixels
// can be read back without a display.
class Kit : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The driver has to be chosen before the mode is set, because setting a mode with no
        // driver ends the process. A failed ASSERT here also keeps the test body from running.
        ASSERT_EQ(GrSetDriver("headless"), 1);
        GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
        GrMouseInitN(16);
    }
    void TearDown() override
    {
        // The pointer is hidden while the graphics mode is still set, then the mode goes back to
        // the default one.
        GrMouseEraseCursor();
        GrSetMode(GR_default_text);
    }
};

// ---------------------------------------------------------------------------
// Primitives

TEST_F(Kit, FilledBoxCornersAreInclusiveInEitherOrder)
{
    // The four ways to name one box by two opposite corners. All mean columns 10..13 and rows
    // 20..22, which is 4 x 3 = 12 pixels.
    const int corners[4][4] = {
        {10, 20, 13, 22}, {13, 22, 10, 20}, {13, 20, 10, 22}, {10, 22, 13, 20}};
    for (const auto &c : corners) {
        for (bool nc : {false, true}) {
            // Cleared before each draw: otherwise the pixels of the previous corner order would
            // hide a box that was drawn too small.
            GrClearScreen(0);
            (nc ? GrFilledBoxNC : GrFilledBox)(c[0], c[1], c[2], c[3], 5);
            EXPECT_EQ(count_not(10, 20, 13, 22, 5), 0) << c[0] << "," << c[1] << " nc " << nc;
            EXPECT_EQ(count_not_outside(10, 20, 13, 22, 0), 0);
        }
    }
}

TEST_F(Kit, FilledBoxesOfEveryNarrowWidthCoverExactlyTheirColumns)
{
    // Narrow rows are written in a few stores of fixed size: no width may
    // leave a column out or spill into the next one.
    for (int w = 1; w <= 18; w++) {
        GrClearScreen(0);
        // Width w covers columns 101 to 100 + w: w = 1 is column 101 alone, w = 18 is 101..118.
        // Column 100 and column 101 + w stay black and show a spill on either side.
        GrFilledBoxNC(101, 40, 100 + w, 48, 7);
        EXPECT_EQ(count_not(101, 40, 100 + w, 48, 7), 0) << "width " << w;
        EXPECT_EQ(count_not_outside(101, 40, 100 + w, 48, 0), 0) << "width " << w;
    }
}

TEST_F(Kit, BoxIsAOnePixelOutline)
{
    for (bool nc : {false, true}) {
        // The corners are given bottom right first, so the box also has to sort them. Its outline
        // is columns 20..29 and rows 10..18, and the 8 x 7 pixels within it must keep their 0.
        GrClearScreen(0);
        (nc ? GrBoxNC : GrBox)(29, 18, 20, 10, 7);
        EXPECT_EQ(count_not(20, 10, 29, 10, 7), 0);
        EXPECT_EQ(count_not(20, 18, 29, 18, 7), 0);
        EXPECT_EQ(count_not(20, 10, 20, 18, 7), 0);
        EXPECT_EQ(count_not(29, 10, 29, 18, 7), 0);
        EXPECT_EQ(count_not(21, 11, 28, 17, 0), 0); // inside stays
        EXPECT_EQ(count_not_outside(20, 10, 29, 18, 0), 0);
    }
}

TEST_F(Kit, LinesTakeTheirEndsInEitherOrder)
{
    // The argument orders differ: GrHLine takes x1, x2, y and GrVLine takes x, y1, y2. So these
    // are columns 40..50 of row 100 and rows 20..30 of column 200.
    GrHLine(50, 40, 100, 3);
    GrVLine(200, 30, 20, 5);
    EXPECT_EQ(count_not(40, 100, 50, 100, 3), 0);
    EXPECT_EQ(count_not(200, 20, 200, 30, 5), 0);
    EXPECT_EQ(px(39, 100), 0);
    EXPECT_EQ(px(51, 100), 0);
    EXPECT_EQ(px(200, 19), 0);
    EXPECT_EQ(px(200, 31), 0);
}

TEST_F(Kit, ClippedOperationsStayInTheClipBoxAndNCOnesDoNot)
{
    // The clip box is set through the context's own fields and its edges are inclusive: 100..199
    // by 50..99 leaves 100 x 50 pixels to draw on. Nothing resets it here, as the next SetUp does
    // that by setting the mode.
    GrContext *s = GrScreenContext();
    s->clipx1 = 100;
    s->clipy1 = 50;
    s->clipx2 = 199;
    s->clipy2 = 99;

    GrFilledBox(90, 40, 210, 110, 3);
    EXPECT_EQ(count_not(100, 50, 199, 99, 3), 0);
    EXPECT_EQ(count_not_outside(100, 50, 199, 99, 0), 0);
    // Each of these three lies outside the clip box: the outline runs 10 or more pixels beyond it,
    // row 45 is above 50 and column 95 is left of 100. Colour 4 differs from the 0 expected there,
    // so a stray pixel would count.
    GrBox(90, 40, 210, 110, 4); // wholly outside the box
    GrHLine(0, 639, 45, 4);
    GrVLine(95, 0, 349, 4);
    EXPECT_EQ(count_not_outside(100, 50, 199, 99, 0), 0);

    GrClearScreen(0);
    // The clip box is still the narrow one, yet the NC call fills the whole of 90..210 by 40..110.
    // NC drawing ignores the clip box, not the frame's own bounds.
    GrFilledBoxNC(90, 40, 210, 110, 3);
    EXPECT_EQ(count_not(90, 40, 210, 110, 3), 0);
    GrPlotNC(5, 5, 6);
    EXPECT_EQ(px(5, 5), 6);
}

TEST_F(Kit, SettingTheModeClearsTheScreenAndResetsTheClipBox)
{
    // Spoils three things that setting the mode has to put right: the pixels, the clip box and the
    // current context.
    GrFilledBox(0, 0, 639, 349, 9);
    GrScreenContext()->clipx2 = 10;
    GrContext *off = GrCreateFrameContext(GR_frameRAM8, 8, 8, nullptr, nullptr);
    GrSetContext(off);
    GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
    EXPECT_EQ(count_not(0, 0, 639, 349, 0), 0);
    // An oversized fill reaches every screen pixel only if the clip box is full again and the
    // screen is again the current context, so one check covers both.
    GrFilledBox(-5, -5, 700, 400, 2);
    EXPECT_EQ(count_not(0, 0, 639, 349, 2), 0);
    // Destroyed after the mode change, when it is no longer the current context.
    GrDestroyContext(off);
}

TEST_F(Kit, NothingIsEverWrittenOutsideTheFrame)
{
    // A 16 x 8 frame inside a larger buffer whose guard bytes must survive.
    std::vector<uint8_t> buf(16 * 8 + 64, 0xEE);
    // Layout of the buffer: 32 guard bytes, 16 * 8 = 128 frame bytes, 32 guard bytes.
    uint8_t *mem = buf.data() + 32;
    GrContext ctx;
    // With memory and a context of the caller's own, the call fills in ctx and returns its
    // address. Both belong to this test and have to outlive their use as the current context.
    ASSERT_EQ(GrCreateFrameContext(GR_frameRAM8, 16, 8, mem, &ctx), &ctx);
    memset(mem, 0, 16 * 8);
    GrSetContext(&ctx);
    GrFilledBoxNC(-5, -5, 100, 100, 7);
    // This outline lies one pixel outside the frame on all four sides, so it has nothing to draw.
    GrBoxNC(-1, -1, 16, 8, 7);
    // From INT32_MIN to INT32_MAX is 2^32 columns, a width that does not fit in 32 bits. The ends
    // have to be cut to the frame before a length is worked out from them.
    GrBoxNC(INT32_MIN, 3, INT32_MAX, 3, 7);
    GrBoxNC(15, INT32_MIN, 15, INT32_MAX, 7);
    GrFilledBox(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 7);
    // Unchecked, x = -1 would hit the guard byte before the frame, while x = 16 would land inside
    // it at row 1, column 0. The value 9 shows the second case, since the frame must hold 7
    // throughout.
    for (int32_t x : {-1, 16, INT32_MIN, INT32_MAX})
        GrPlotNC(x, 0, 9);
    // Row 8 would be offset 128, the first guard byte behind the frame, and row -1 would be offset
    // -16, in the guard before it.
    GrPlotNC(0, 8, 9);
    GrPlotNC(0, -1, 9);
    // Makes the screen current again before ctx and buf go out of scope; the checks below depend
    // on it too.
    GrSetContext(nullptr);
    for (int i = 0; i < 16 * 8; i++)
        ASSERT_EQ(mem[i], 7) << i;
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(buf[i], 0xEE) << i;
        EXPECT_EQ(buf[32 + 128 + i], 0xEE) << i;
    }
    EXPECT_EQ(count_not(0, 0, 639, 349, 0), 0); // the screen was not the target
    GrPlotNC(3, 4, 9);
    EXPECT_EQ(px(3, 4), 9) << "GrSetContext(nullptr) is the screen again";
}

TEST_F(Kit, FrameContextsRefuseBadRequests)
{
    EXPECT_EQ(GrScreenFrameMode(), GR_frameRAM8);
    // Bad requests return a null pointer: zero width, negative height, a frame mode that is not a
    // real one, and a size whose byte count is near 2^62.
    EXPECT_EQ(GrCreateFrameContext(GR_frameRAM8, 0, 8, nullptr, nullptr), nullptr);
    EXPECT_EQ(GrCreateFrameContext(GR_frameRAM8, 48, -1, nullptr, nullptr), nullptr);
    EXPECT_EQ(GrCreateFrameContext(GR_frameUndef, 48, 8, nullptr, nullptr), nullptr);
    EXPECT_EQ(GrCreateFrameContext(GR_frameRAM8, INT32_MAX, INT32_MAX, nullptr, nullptr), nullptr);
    GrContext *c = GrCreateFrameContext(GR_frameRAM8, 48, 8, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 48);
    EXPECT_EQ(c->height, 8);
    EXPECT_FALSE(c->screen);
    // The frame memory that the kit allocates itself starts out all zero, which other tests here
    // rely on when they compare against 0.
    for (int i = 0; i < 48 * 8; i++)
        ASSERT_EQ(c->pixels[i], 0);
    GrDestroyContext(c);
}

// ---------------------------------------------------------------------------
// Block copies

class Blit : public Kit
{
  protected:
    // A 48 x 8 off-screen source filled with a known pattern. The fixture owns it from SetUp to
    // TearDown.
    GrContext *src = nullptr;
    void SetUp() override
    {
        Kit::SetUp();
        src = GrCreateFrameContext(GR_frameRAM8, 48, 8, nullptr, nullptr);
        // GrPlotNC draws into the current context, so src is made current for the fill and the
        // screen is put back afterwards. In the tests a null target then means the screen.
        GrSetContext(src);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 48; x++)
                GrPlotNC(x, y, value(x, y));
        GrSetContext(nullptr);
    }
    void TearDown() override
    {
        GrDestroyContext(src);
        Kit::TearDown();
    }
    static int value(int x, int y)
    {
        // Runs through 1..15: value(0, 0) is 1, value(14, 0) is 15 and value(15, 0) is 1 again.
        // One column adds 1 and one row adds 3, so a copy shifted by a single pixel either way
        // shows as wrong colours.
        return 1 + (x + 3 * y) % 15; // never 0, so a copied pixel shows
    }
};

TEST_F(Blit, CopiesExactlyTheInclusiveSourceRectangle)
{
    // Corners given in reverse order still name columns 3..5, rows 1..7.
    GrBitBltNC(nullptr, 100, 200, src, 5, 7, 3, 1, 0);
    // The target position takes the rectangle's top left corner whatever order the corners came
    // in: (100, 200) shows value(3, 1) = 7, and the copy ends at (102, 206).
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 3; x++)
            ASSERT_EQ(px(100 + x, 200 + y), value(3 + x, 1 + y)) << x << "," << y;
    EXPECT_EQ(count_not_outside(100, 200, 102, 206, 0), 0);
}

TEST_F(Blit, SourceRectanglePastTheSourceFrameCopiesOnlyWhatIsThere)
{
    // Columns 40..60 and rows -2..9 of a 48 x 8 source: only 40..47, 0..7
    // exist, and they land where they would have landed.
    GrBitBltNC(nullptr, 200, 100, src, 40, -2, 60, 9, 0);
    // Cutting the source moves the target by the same amount: the two missing rows above the
    // source put its row 0 at 100 + 2 = 102. No columns are missing on the left, so column 40
    // stays at 200.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(px(200 + x, 102 + y), value(40 + x, y)) << x << "," << y;
    EXPECT_EQ(count_not_outside(200, 102, 207, 109, 0), 0);
}

TEST_F(Blit, TargetPastTheScreenEdgeIsCutOff)
{
    // The first copy has room for 4 x 4 pixels in the bottom right corner, 640 - 636 and 350 -
    // 346. The second leaves source columns 46..47 and rows 6..7, which land on (0, 0)..(1, 1).
    GrBitBltNC(nullptr, 636, 346, src, 0, 0, 47, 7, 0);
    GrBitBltNC(nullptr, -46, -6, src, 0, 0, 47, 7, 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            ASSERT_EQ(px(636 + x, 346 + y), value(x, y));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            ASSERT_EQ(px(x, y), value(46 + x, 6 + y));
    EXPECT_EQ(count_not(2, 0, 635, 345, 0), 0);
}

TEST_F(Blit, OverlappingCopiesWithinOneContext)
{
    // Each direction of overlap, checked against a copy made beforehand.
    const int moves[][2] = {{3, 2}, {-3, -2}, {4, 0}, {-4, 0}, {0, 1}, {0, -1}};
    for (const auto &m : moves) {
        // The whole screen gets a fresh pattern for each move, since the previous move has
        // overwritten part of it.
        for (int y = 0; y < 350; y++)
            for (int x = 0; x < 640; x++)
                GrPlotNC(x, y, (x * 7 + y * 3) % 16);
        // The expected pixels come from this snapshot, because the copy changes its own source
        // where the two overlap.
        std::vector<uint8_t> before(GrScreenContext()->pixels,
                                    GrScreenContext()->pixels + 640 * 350);
        // The block is 16 x 16 and no move exceeds 4 pixels, so source and target always overlap.
        // For the move (0, 1), a plain top-down loop would write row 31 before reading it and
        // smear row 30 over the block.
        GrBitBltNC(GrScreenContext(), 20 + m[0], 30 + m[1], GrScreenContext(), 20, 30, 35, 45, 0);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(px(20 + m[0] + x, 30 + m[1] + y), before[(30 + y) * 640 + 20 + x])
                    << "move " << m[0] << "," << m[1] << " at " << x << "," << y;
    }
}

TEST_F(Blit, Operations)
{
    const struct {
        int op;
        // With source 0x6 on target 0xC: 0 copies and gives 0x6, 1 is XOR and gives 0xA, 2 is OR
        // and gives 0xE, 3 is AND and gives 0x4. The four results differ, so no operation can pass
        // for another.
        int result;
    } cases[] = {{0, 0x6}, {1, 0x6 ^ 0xC}, {2, 0x6 | 0xC}, {3, 0x6 & 0xC}};
    GrContext *one = GrCreateFrameContext(GR_frameRAM8, 1, 1, nullptr, nullptr);
    one->pixels[0] = 0x6;
    for (const auto &c : cases) {
        // The target pixel is put back to 0xC each time, as the previous operation left its result
        // there.
        GrPlotNC(10, 10, 0xC);
        GrBitBltNC(nullptr, 10, 10, one, 0, 0, 0, 0, c.op);
        EXPECT_EQ(px(10, 10), c.result) << "op " << c.op;
    }
    GrDestroyContext(one);
}

TEST_F(Blit, CopyIntoAnOffScreenContext)
{
    GrContext *dst = GrCreateFrameContext(GR_frameRAM8, 4, 4, nullptr, nullptr);
    // The source rectangle is 11 x 5, but from (1, 1) a 4 x 4 target has room for 3 x 3. Row 0 and
    // column 0 must stay 0, and target (1, 1) gets value(10, 2).
    GrBitBltNC(dst, 1, 1, src, 10, 2, 20, 6, 0); // only 3 x 3 fits
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(dst->pixels[y * 4 + x], x && y ? value(9 + x, 1 + y) : 0) << x << "," << y;
    EXPECT_EQ(count_not(0, 0, 639, 349, 0), 0);
    GrDestroyContext(dst);
}

// ---------------------------------------------------------------------------
// Fonts and text

// Glyph c, row r: a pattern with both set and clear bits in every row.
uint8_t glyph_row(int c, int r)
{
    // The OR with 0x81 sets the first and last column of every row, so text shifted by one column
    // shows; the six bits between vary with c and r. For 'A' (65), row 3: 65 * 37 + 33 = 2438, low
    // byte 0x86, masked 0x06, result 0x87.
    return (uint8_t)(0x81 | ((c * 37 + r * 11) & 0x7E));
}

Bytes test_font()
{
    // 256 glyphs of 8 one-byte rows make 2048 bytes. Row r of glyph c is at 8 * c + r, so row 3 of
    // 'A' is byte 523.
    Bytes f(2048);
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 8; r++)
            f[8 * c + r] = glyph_row(c, r);
    return f;
}

// Pixels that differ from text drawn left-aligned at (x, y), fg on bg.
int text_errors(const std::string &s, int x, int y, int fg, int bg)
{
    // Bit 7 is a glyph's leftmost column, hence the shift by 7 - c. The cast to uint8_t matters
    // for characters from 0x80 on, which are negative where char is signed.
    int bad = 0;
    for (size_t i = 0; i < s.size(); i++)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                bad += px(x + 8 * (int)i + c, y + r) !=
                       ((glyph_row((uint8_t)s[i], r) >> (7 - c)) & 1 ? fg : bg);
    return bad;
}

// Adds a font with known glyphs, loaded through the ordinary font search, and text options that
// draw 15 on 1.
class Text : public Kit
{
  protected:
    Scratch dir;
    GrFont *font = nullptr;
    // Zeroed, so both alignments start at 0: x is the first column and y the top row of the text.
    GrTextOption opt = {};
    void SetUp() override
    {
        Kit::SetUp();
        dir.write("t.fnt", test_font());
        // GRXFONT names the directory that GrLoadFont searches, so it has to be set before the
        // load below.
        setenv("GRXFONT", dir.dir.c_str(), 1);
        font = GrLoadFont("t.fnt");
        ASSERT_NE(font, nullptr);
        opt.txo_font = font;
        opt.txo_fgcolor = 15;
        opt.txo_bgcolor = 1;
        GrClearScreen(5); // so that a cell not painted whole shows
    }
    void TearDown() override
    {
        GrUnloadFont(font);
        unsetenv("GRXFONT");
        Kit::TearDown();
    }
};

TEST_F(Text, CellsArePaintedWholeFromTheFirstColumn)
{
    // Three cells of 8 columns from column 10 end at column 33, and rows 20..27 are the font's
    // height. Anything beyond must keep the 5 from SetUp.
    GrDrawString("Hi!", 3, 10, 20, &opt);
    EXPECT_EQ(text_errors("Hi!", 10, 20, 15, 1), 0);
    EXPECT_EQ(count_not_outside(10, 20, 33, 27, 5), 0);
    GrDrawChar(0xE9, 100, 100, &opt); // characters are unsigned bytes
    EXPECT_EQ(text_errors("\xE9", 100, 100, 15, 1), 0);
    // Past the screen's corner only the part on the screen is drawn.
    GrDrawString("AB", 2, 636, 346, &opt);
    // The part left is the top left 4 x 4 pixels of 'A'. 'B' would start at column 644 and is lost
    // entirely.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(px(636 + x, 346 + y), (glyph_row('A', y) >> (7 - x)) & 1 ? 15 : 1);
}

TEST_F(Text, Alignment)
{
    const std::string s(44, 'W');
    opt.txo_xalign = 2; // x is the last column of the whole string
    // 44 characters are 352 columns wide, so a last column of 637 puts the first at 637 - 351 =
    // 286.
    GrDrawString(s.data(), 44, 637, 292, &opt);
    EXPECT_EQ(text_errors(s, 286, 292, 15, 1), 0);
    EXPECT_EQ(count_not_outside(286, 292, 637, 299, 5), 0);

    GrClearScreen(5);
    // Here x is the centre: two characters are 16 columns wide, so x = 100 starts them at 92 and
    // ends them at 107. With y = 50 as the bottom row, the top row is 43.
    opt.txo_xalign = 1;
    opt.txo_yalign = 2; // y is the bottom row
    GrDrawString("ab", 2, 100, 50, &opt);
    EXPECT_EQ(text_errors("ab", 92, 43, 15, 1), 0);
    EXPECT_EQ(count_not_outside(92, 43, 107, 50, 5), 0);
}

TEST_F(Text, NothingWithoutAFontOrText)
{
    // Four ways to have nothing to draw: no options, length 0, a negative length and options
    // without a font. The untouched 5 proves that not even the background was painted.
    GrDrawString("x", 1, 10, 10, nullptr);
    GrDrawString("x", 0, 10, 10, &opt);
    GrDrawString("x", -1, 10, 10, &opt);
    opt.txo_font = nullptr;
    GrDrawString("x", 1, 10, 10, &opt);
    GrDrawChar('x', 10, 10, &opt);
    EXPECT_EQ(count_not(0, 0, 639, 349, 5), 0);
}

TEST_F(Text, TextIsClipped)
{
    GrContext *s = GrScreenContext();
    // A fills columns 10..17, B 18..25 and C 26..33. The clip box 14..29 leaves the last four
    // columns of A, all of B and the first four of C.
    s->clipx1 = 14;
    s->clipx2 = 29;
    // A cut on the left, B whole, C cut on the right.
    GrDrawString("ABC", 3, 10, 0, &opt);
    for (int y = 0; y < 8; y++)
        for (int x = 10; x < 34; x++) {
            // (x - 10) / 8 picks the character and (x - 10) % 8 its column. At x = 14 that is 'A',
            // column 4, which is bit 3 of the row.
            int bits = glyph_row("ABC"[(x - 10) / 8], y);
            int want = x < 14 || x > 29 ? 5 : (bits >> (7 - (x - 10) % 8)) & 1 ? 15 : 1;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(count_not_outside(14, 0, 29, 7, 5), 0);
}

TEST_F(Text, FontSearch)
{
    // Only regular files of exactly 2048 bytes are fonts; the search goes on
    // to the next directory past one that is not.
    Bytes good = test_font();
    // One byte too few and one too many, so that a check for a minimum size alone would not pass.
    dir.write("short.fnt", Bytes(2047, 0xFF));
    dir.write("long.fnt", Bytes(2049, 0xFF));
    // A directory whose name looks like a font's: it can be found by name but is not a regular
    // file.
    ASSERT_EQ(mkdir(dir.path("d.fnt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.path("b").c_str(), 0755), 0);
    dir.write("b/short.fnt", good);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GrLoadFont("long.fnt"), nullptr);
    EXPECT_EQ(GrLoadFont("d.fnt"), nullptr);
    EXPECT_EQ(GrLoadFont("missing.fnt"), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("long.fnt"), std::string::npos) << err;
    EXPECT_NE(err.find("missing.fnt"), std::string::npos) << err;
    EXPECT_NE(err.find(dir.dir), std::string::npos) << err;
    // Each of the three failed loads prints exactly one line, whether the file was the wrong size,
    // of the wrong kind or absent.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;

    // A list of directories parted by colons, with an empty entry in the middle. The 2047-byte
    // short.fnt in the first is passed over and the good one in b is loaded.
    setenv("GRXFONT", (dir.dir + "::" + dir.path("b")).c_str(), 1);
    GrFont *f = GrLoadFont("short.fnt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bits['A'][3], glyph_row('A', 3));
    GrUnloadFont(f);

    // A name with a slash is a path, never looked up in the directories.
    ::testing::internal::CaptureStderr();
    // GRXFONT still lists the directory above b, so joining the two would find the file. The null
    // result shows that the name was taken as a path of its own.
    EXPECT_EQ(GrLoadFont("b/short.fnt"), nullptr);
    ::testing::internal::GetCapturedStderr();
    f = GrLoadFont(dir.path("b/short.fnt").c_str());
    EXPECT_NE(f, nullptr);
    GrUnloadFont(f);
}

// ---------------------------------------------------------------------------
// Palette

TEST_F(Kit, PaletteAllocationAfterFreeingThePresets)
{
    EXPECT_EQ(GrBlack(), 0);
    EXPECT_EQ(GrWhite(), 15);
    // Black and white are presets that hold entries 0 and 15. Freeing them leaves all 16 entries
    // open to the loop below.
    GrFreeColor(GrBlack());
    GrFreeColor(GrWhite());
    // New colours take the lowest free entry, so they come out as 0..15 in order. Components
    // outside 0..255 are clamped: the blue of entry 3 goes from 300 to 255, the others from -7 to
    // 0. After this the palette is full.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(GrAllocColor(i * 16, 255 - i, i == 3 ? 300 : -7), i);
    uint8_t rgb[3];
    grx_palette_rgb(3, rgb);
    EXPECT_EQ(rgb[0], 48);
    EXPECT_EQ(rgb[1], 252);
    EXPECT_EQ(rgb[2], 255); // clamped
    grx_palette_rgb(10, rgb);
    EXPECT_EQ(rgb[0], 160);
    EXPECT_EQ(rgb[1], 245);
    EXPECT_EQ(rgb[2], 0);
    // Full: the nearest existing colour.
    EXPECT_EQ(GrAllocColor(161, 240, 10), 10);
}

TEST_F(Kit, PaletteAllocationKeepsThePresets)
{
    // The serial number changes when the palette does, so a changed serial tells a reader of the
    // palette to fetch it again.
    uint32_t serial = grx_palette_serial();
    EXPECT_EQ(GrAllocColor(255, 0, 0), 1);
    EXPECT_NE(grx_palette_serial(), serial);
    // Takes the last free entries, 2 to 14. The two requests that follow find the palette full and
    // get the nearest presets, white for (250, 250, 250) and black for (1, 0, 0).
    for (int i = 2; i <= 14; i++)
        EXPECT_EQ(GrAllocColor(0, 0, i), i);
    EXPECT_EQ(GrAllocColor(250, 250, 250), 15);
    EXPECT_EQ(GrAllocColor(1, 0, 0), 0);
    // Setting the mode again frees everything but the presets.
    GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
    EXPECT_EQ(GrAllocColor(0, 0, 255), 1);
}

// ---------------------------------------------------------------------------
// Pointer

// A 3 x 2 picture: value 3 is above the table's count, so it is clear.
const char kPic[2][4] = {{1, 2, 0, 9}, {3, 1, 2, 9}};
// The first element is the count of colours, the rest are the colours of picture values 1 and 2: 4
// and 9. Value 0 is clear as well. The 9 at the end of each picture row is padding beyond the
// width of 3.
const GrColor kTable[] = {2, 4, 9};

class Pointer : public Kit
{
  protected:
    GrCursor *cur = nullptr;
    // Receives the composed frame, one byte a pixel like the screen, so that the two can be
    // compared index by index.
    std::vector<uint8_t> out = std::vector<uint8_t>(640 * 350);
    void SetUp() override
    {
        Kit::SetUp();
        // The picture's pitch is 4 and its size 3 x 2, with the hot spot at column 1, row 1.
        cur = GrBuildCursor(&kPic[0][0], 4, 3, 2, 1, 1, kTable);
        ASSERT_NE(cur, nullptr);
        GrMouseSetCursor(cur);
        // The background 6 is neither of the pointer's colours, so each opaque pointer pixel
        // counts as a difference.
        GrFilledBox(0, 0, 639, 349, 6);
    }
    void TearDown() override
    {
        GrDestroyCursor(cur);
        Kit::TearDown();
    }
    int out_at(int x, int y) const
    {
        return out[y * 640 + x];
    }
    // Pixels of the composed frame that differ from the screen.
    int differences() const
    {
        int n = 0;
        for (int i = 0; i < 640 * 350; i++)
            n += out[i] != GrScreenContext()->pixels[i];
        return n;
    }
};

TEST_F(Pointer, DrawnWithItsHotSpotAtTheMousePositionAndNeverIntoTheScreen)
{
    GrMouseDisplayCursor();
    // Flags of 0 report no event and just move the pointer.
    grx_mouse_feed(0, 100, 50);
    grx_compose(out.data(), true);
    // Hot spot (1, 1): the picture's corner is at (99, 49).
    const int want[2][3] = {{4, 9, 6}, {6, 4, 9}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(out_at(99 + x, 49 + y), want[y][x]) << x << "," << y;
    EXPECT_EQ(differences(), 4);
    EXPECT_EQ(count_not(0, 0, 639, 349, 6), 0); // the screen itself is untouched

    // The pointer is drawn when the argument asks for it and the pointer is displayed as well;
    // this call and the one after the erase each take away one of the two.
    grx_compose(out.data(), false);
    EXPECT_EQ(differences(), 0);
    GrMouseEraseCursor();
    grx_compose(out.data(), true);
    EXPECT_EQ(differences(), 0);
}

TEST_F(Pointer, ClippedAtTheScreenEdges)
{
    GrMouseDisplayCursor();
    // The picture's corner falls at (-1, -1), so its row 1, columns 1 and 2 remain: values 1 and
    // 2, colours 4 and 9.
    grx_mouse_feed(0, 0, 0);
    grx_compose(out.data(), true);
    EXPECT_EQ(out_at(0, 0), 4); // picture (1, 1)
    EXPECT_EQ(out_at(1, 0), 9);
    EXPECT_EQ(differences(), 2);
    // The corner is now at (638, 348) and the third column is cut off. Of the four pixels left,
    // the one at (638, 349) has value 3 and is clear, which makes three differences.
    grx_mouse_feed(0, 639, 349);
    grx_compose(out.data(), true);
    EXPECT_EQ(out_at(638, 348), 4);
    EXPECT_EQ(out_at(639, 348), 9);
    EXPECT_EQ(out_at(639, 349), 4);
    EXPECT_EQ(differences(), 3);
}

TEST_F(Pointer, BuildRefusesBadSizes)
{
    EXPECT_EQ(GrBuildCursor(&kPic[0][0], 4, 0, 2, 0, 0, kTable), nullptr);
    EXPECT_EQ(GrBuildCursor(&kPic[0][0], 4, 3, -1, 0, 0, kTable), nullptr);
    EXPECT_EQ(GrBuildCursor(&kPic[0][0], 2, 3, 2, 0, 0, kTable), nullptr); // pitch < width
    EXPECT_EQ(GrBuildCursor(nullptr, 4, 3, 2, 0, 0, kTable), nullptr);
}

TEST_F(Pointer, BlocksHideItUntilTheLastUnblock)
{
    GrContext *off = GrCreateFrameContext(GR_frameRAM8, 8, 8, nullptr, nullptr);
    grx_mouse_feed(0, 100, 50);
    // A result of 0 means that nothing was blocked: the pointer is not shown, or the context to be
    // drawn on is not the screen. A null context stands for the current one.
    EXPECT_EQ(GrMouseBlock(nullptr, 0, 0, 639, 349), 0); // not displayed
    GrMouseDisplayCursor();
    EXPECT_EQ(GrMouseBlock(off, 0, 0, 7, 7), 0); // not the screen
    GrSetContext(off);
    EXPECT_EQ(GrMouseBlock(nullptr, 0, 0, 7, 7), 0); // the current context is not either
    GrSetContext(nullptr);

    // Two blocks are held at once, and the second one's area, 90..110 by 40..60, also contains the
    // pointer at columns 99..101.
    int a = GrMouseBlock(nullptr, 0, 0, 639, 349);
    int b = GrMouseBlock(GrScreenContext(), 90, 40, 110, 60);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    grx_compose(out.data(), true);
    EXPECT_EQ(differences(), 0);
    // Passing 0 releases nothing, so callers can hand back whatever GrMouseBlock returned. After a
    // is released b still hides the pointer, and releasing b brings its four pixels back.
    GrMouseUnBlock(0);
    GrMouseUnBlock(a);
    grx_compose(out.data(), true);
    EXPECT_EQ(differences(), 0);
    GrMouseUnBlock(b);
    grx_compose(out.data(), true);
    EXPECT_EQ(differences(), 4);
    GrDestroyContext(off);
}

// What the driver is given to show: the rows that changed with their
// columns, and the frame, which must be exactly the screen with the pointer
// drawn in, however little of it was composed again.
struct Take {
    // The first and last changed row, both inclusive; top > bottom means that nothing changed.
    int32_t top, bottom;
    // One span of inclusive columns for each screen row; x1 > x2 marks a row without changes.
    GrxSpan spans[350];
    const uint8_t *frame;
    bool span_is(int32_t y, int32_t x1, int32_t x2) const
    {
        return spans[y].x1 == x1 && spans[y].x2 == x2;
    }
};

TEST_F(Pointer, ChangesAreWhatWasDrawnAndWhereThePointerWent)
{
    Take t;
    auto take = [&] { t.frame = grx_take_changes(t.spans, &t.top, &t.bottom); };
    // Composes the whole frame afresh into out and compares it with the frame that
    // grx_take_changes keeps up to date piece by piece. A change missed by the tracking shows as a
    // difference.
    auto frame_differences = [&] {
        grx_compose(out.data(), true);
        int n = 0;
        for (int i = 0; i < 640 * 350; i++)
            n += t.frame[i] != out[i];
        return n;
    };
    // Taking the changes also resets them. The first take uses up what SetUp drew, so the second
    // one must come back empty.
    take();
    EXPECT_EQ(frame_differences(), 0);
    take();
    EXPECT_GT(t.top, t.bottom) << "nothing drawn, yet something changed";

    // Two separate drawings give one row range, 7..22, but the rows between them keep empty spans,
    // as row 8 shows.
    GrPlotNC(5, 7, 2);
    GrFilledBox(100, 20, 110, 22, 3);
    take();
    EXPECT_EQ(t.top, 7);
    EXPECT_EQ(t.bottom, 22);
    EXPECT_TRUE(t.span_is(7, 5, 5));
    EXPECT_TRUE(t.span_is(20, 100, 110) && t.span_is(22, 100, 110));
    EXPECT_GT(t.spans[8].x1, t.spans[8].x2);
    EXPECT_EQ(frame_differences(), 0);
    GrPlotNC(5, 7, 2); // the same pixel again shows nothing new
    take();
    EXPECT_GT(t.top, t.bottom);

    // Drawing into an off-screen context changes nothing on show. It counts once the blit brings
    // it to the screen, at columns 630..637 of rows 340..347.
    GrContext *off = GrCreateFrameContext(GR_frameRAM8, 8, 8, nullptr, nullptr);
    GrSetContext(off);
    GrFilledBox(0, 0, 7, 7, 3);
    GrSetContext(nullptr);
    take();
    EXPECT_GT(t.top, t.bottom) << "off-screen drawing shows nothing";
    GrBitBltNC(nullptr, 630, 340, off, 0, 0, 7, 7, 0);
    take();
    EXPECT_EQ(t.top, 340);
    EXPECT_EQ(t.bottom, 347);
    EXPECT_TRUE(t.span_is(340, 630, 637));
    GrDestroyContext(off);

    // The 3 x 2 picture with its hot spot (1, 1) at (100, 50) covers columns
    // 99 to 101 of rows 49 and 50.
    GrMouseDisplayCursor();
    grx_mouse_feed(0, 100, 50);
    take();
    EXPECT_EQ(t.top, 49);
    EXPECT_EQ(t.bottom, 50);
    EXPECT_TRUE(t.span_is(49, 99, 101));
    EXPECT_EQ(frame_differences(), 0);
    // Both places have to be shown again, the old one to remove the pointer and the new one to
    // draw it. The range 49..200 spans both, while row 100 between them has no change.
    grx_mouse_feed(0, 300, 200); // away: the old place and the new
    take();
    EXPECT_EQ(t.top, 49);
    EXPECT_EQ(t.bottom, 200);
    EXPECT_TRUE(t.span_is(199, 299, 301));
    EXPECT_GT(t.spans[100].x1, t.spans[100].x2);
    EXPECT_EQ(frame_differences(), 0);
    GrFilledBox(290, 190, 310, 210, 8); // under the pointer: it stays on top
    take();
    EXPECT_EQ(frame_differences(), 0);
    // The hot spot pixel has picture value 1, which is colour 4, and it covers the 8 just drawn
    // beneath it.
    EXPECT_EQ(t.frame[200 * 640 + 300], 4);

    // Hiding the pointer is a change by itself: rows 199 and 200 are reported although nothing was
    // drawn, and again when the block is lifted.
    int token = GrMouseBlock(nullptr, 0, 0, 639, 349);
    take();
    EXPECT_EQ(t.top, 199);
    EXPECT_EQ(t.bottom, 200);
    EXPECT_EQ(frame_differences(), 0);
    GrMouseUnBlock(token);
    take();
    EXPECT_EQ(t.top, 199);
    EXPECT_EQ(frame_differences(), 0);

    // The picture's columns would be 638..640, and the reported span is cut at 639.
    grx_mouse_feed(0, 639, 349); // half off the screen
    take();
    EXPECT_EQ(t.bottom, 349);
    EXPECT_TRUE(t.span_is(348, 638, 639));
    EXPECT_EQ(frame_differences(), 0);
    GrMouseEraseCursor();
    take();
    EXPECT_EQ(t.top, 348);
    EXPECT_EQ(frame_differences(), 0);
    take();
    EXPECT_GT(t.top, t.bottom);
}

// ---------------------------------------------------------------------------
// Mouse events

TEST_F(Kit, LeftReleasePollSkipsWhatComesBeforeAndKeepsWhatComesAfter)
{
    // Two left releases with other events before, between and after them. Each poll should stop at
    // the next release.
    grx_mouse_feed(GR_M_MOTION, 5, 5);
    grx_mouse_feed(GR_M_LEFT_DOWN, 10, 20);
    grx_mouse_feed(GR_M_RIGHT_DOWN, 11, 21);
    grx_mouse_feed(GR_M_LEFT_UP, 12, 22);
    grx_mouse_feed(GR_M_RIGHT_UP, 13, 23);
    grx_mouse_feed(GR_M_LEFT_UP, 14, 24);
    grx_mouse_feed(GR_M_MOTION, 15, 25);

    GrMouseEvent ev;
    // Drops the motion and both presses, then returns the release at (12, 22). The buttons are
    // those held at that event: left is up, and right was pressed just before.
    GrMouseGetEventT(0x104, &ev, -1);
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 12);
    EXPECT_EQ(ev.y, 22);
    EXPECT_EQ(ev.buttons, GR_M_RIGHT);
    GrMouseGetEventT(0x104, &ev, -1);
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 14);
    EXPECT_EQ(ev.y, 24);
    EXPECT_EQ(ev.buttons, 0);
    // None left: the current state, without the release bit.
    GrMouseGetEventT(0x104, &ev, -1);
    // The trailing motion is no release, so the poll returns at once with the latest position and
    // the release bit clear.
    EXPECT_EQ(ev.flags & GR_M_LEFT_UP, 0);
    EXPECT_EQ(ev.x, 15);
    EXPECT_EQ(ev.y, 25);
    EXPECT_EQ(ev.buttons, 0);
}

TEST_F(Kit, OtherWantedEventsAndTheHeldButtons)
{
    grx_mouse_feed(GR_M_LEFT_DOWN, 1, 1);
    GrMouseEvent ev;
    // The mask decides what is taken from the queue: here a button press is wanted, so the press
    // comes out instead of being skipped.
    GrMouseGetEventT(GR_M_NOWAIT | GR_M_BUTTON_DOWN, &ev, 0);
    EXPECT_EQ(ev.flags, GR_M_LEFT_DOWN);
    EXPECT_EQ(ev.buttons, GR_M_LEFT);
    GrMouseGetEventT(0x104, &ev, -1);
    EXPECT_EQ(ev.flags, 0);
    EXPECT_EQ(ev.buttons, GR_M_LEFT); // still held
}

TEST_F(Kit, PositionsAreConfinedToTheScreen)
{
    // Each case is the fed x and y, then the expected x and y. Each coordinate is confined
    // separately: (-50, 1000) becomes (0, 349).
    const int cases[][4] = {{-50, 1000, 0, 349},
                            {700, -1, 639, 0},
                            {INT32_MIN, INT32_MAX, 0, 349},
                            {639, 349, 639, 349}};
    for (const auto &c : cases) {
        grx_mouse_feed(GR_M_LEFT_UP, c[0], c[1]);
        GrMouseEvent ev;
        GrMouseGetEventT(0x104, &ev, -1);
        EXPECT_EQ(ev.x, c[2]);
        EXPECT_EQ(ev.y, c[3]);
    }
}

TEST_F(Kit, MouseStartsAtTheCentreAndQueuesOnlyWhatIsWanted)
{
    GrMouseEvent ev;
    GrMouseGetEventT(0x104, &ev, -1);
    EXPECT_EQ(ev.x, 320);
    EXPECT_EQ(ev.y, 175);

    // A full queue drops the newest events.
    GrMouseInitN(4);
    // Six releases go into a queue of four: those at x = 1..4 stay and those at 5 and 6 are
    // dropped.
    for (int i = 1; i <= 6; i++)
        grx_mouse_feed(GR_M_LEFT_UP, i, 0);
    for (int i = 1; i <= 4; i++) {
        GrMouseGetEventT(0x104, &ev, -1);
        EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
        EXPECT_EQ(ev.x, i);
    }
    GrMouseGetEventT(0x104, &ev, -1);
    EXPECT_EQ(ev.flags, 0);
    EXPECT_EQ(ev.x, 6); // the position still followed

    // Mouse events off: nothing is queued.
    GrMouseEventEnable(1, 0);
    // Fed while mouse events are switched off by the second argument of GrMouseEventEnable. The
    // release is lost, but the position still moves to 30.
    grx_mouse_feed(GR_M_LEFT_UP, 30, 30);
    GrMouseEventEnable(0, 1);
    GrMouseGetEventT(0x104, &ev, -1);
    EXPECT_EQ(ev.flags, 0);
    EXPECT_EQ(ev.x, 30);
}

// ---------------------------------------------------------------------------
// Driver choice and mode errors

TEST(Driver, ChoiceByNameOrEnvironment)
{
    // An unknown name fails and leaves no driver chosen; without a driver no mouse is detected
    // either.
    EXPECT_EQ(GrSetDriver("nosuch"), 0);
    EXPECT_EQ(GrDriverInfo()->vdriver, nullptr);
    EXPECT_EQ(GrMouseDetect(), 0);
    ASSERT_EQ(GrSetDriver("  headless  "), 1);
    EXPECT_STREQ(GrDriverInfo()->vdriver, "headless");
    EXPECT_EQ(GrMouseDetect(), 1);

    // A null name makes GrSetDriver read GRX20DRV. The words after the driver's name are options,
    // and nomouse makes GrMouseDetect return 0.
    setenv("GRX20DRV", "headless nomouse", 1);
    EXPECT_EQ(GrSetDriver(nullptr), 1);
    EXPECT_STREQ(GrDriverInfo()->vdriver, "headless");
    EXPECT_EQ(GrMouseDetect(), 0);
    // Any run of blanks parts the name and the option words.
    ASSERT_EQ(GrSetDriver("\theadless \t\r nomouse\n"), 1);
    EXPECT_STREQ(GrDriverInfo()->vdriver, "headless");
    EXPECT_EQ(GrMouseDetect(), 0);

    // Nothing chosen and no display to open a window on: no driver.
    unsetenv("GRX20DRV");
    // With GRX20DRV unset the choice depends on whether a window can be opened, so the variables
    // that point to a display are removed to get the same result on any machine.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(GrSetDriver(nullptr), 0);
    EXPECT_EQ(GrDriverInfo()->vdriver, nullptr);
    // An empty GRX20DRV counts as no choice at all, just like an unset one.
    setenv("GRX20DRV", "", 1);
    EXPECT_EQ(GrSetDriver(nullptr), 0);
    unsetenv("GRX20DRV");
}

TEST(DriverDeathTest, ModeErrorsAreFatal)
{
    // EXPECT_EXIT runs the block in a child process, so the exit with status 1 does not end the
    // test program, and the driver chosen there does not carry over. The last argument is a
    // pattern matched against what the child wrote to stderr.
    EXPECT_EXIT(
        {
            GrSetDriver("headless");
            GrSetMode(GR_width_height_color_graphics, 640, 480, 16);
        },
        ::testing::ExitedWithCode(1), "GrSetMode: cannot set 640x480 16-colour graphics: ");
    EXPECT_EXIT(
        {
            GrSetDriver("headless");
            GrSetMode(GR_width_height_color_graphics, 640, 350, 256);
        },
        ::testing::ExitedWithCode(1), "GrSetMode: cannot set 640x350 256-colour");
    // The failed choice leaves no driver, so even a size and colour count that the headless driver
    // accepts cannot be set.
    EXPECT_EXIT(
        {
            GrSetDriver("nosuch");
            GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
        },
        ::testing::ExitedWithCode(1), "GrSetMode: .*no graphics driver");
}

} // namespace
