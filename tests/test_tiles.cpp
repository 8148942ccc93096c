// The tile format as it shows in the tile window, tiles that run past the end
// of the image, the bank marker, the scroll thumb and the held navigation
// keys, seen in screenshots of the real program; the held-key stepper both
// windows use, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "support.h"
#include "zekto.h"

namespace
{

// Non-black pixels on the tile window's grid lines, apart from the marker
// outline around cell (mc, mr) (none when mc < 0), which must be all white.
int grid_mismatch(const Shot &s, int mc = -1, int mr = -1)
{
    int bad = 0;
    for (int k = 0; k <= 32; k++)
        for (int i = 0; i <= 288; i++) {
            for (int v = 0; v < 2; v++) {
                int x = v ? 9 * k : i, y = v ? i : 9 * k;
                bool on_marker = mc >= 0 && x >= 9 * mc && x <= 9 * mc + 9 && y >= 9 * mr &&
                                 y <= 9 * mr + 9 &&
                                 (x == 9 * mc || x == 9 * mc + 9 || y == 9 * mr || y == 9 * mr + 9);
                bad += s.at(x, y) != (on_marker ? 15 : 0);
            }
        }
    return bad;
}

Bytes pattern(size_t n)
{
    return make_image(n, [](size_t i) { return i * 37 + (i >> 9) * 11 + (i >> 4); });
}

// ---------------------------------------------------------------------------
// Decoding

TEST(DrawTile, ColourIndices)
{
    // Each tile: its leading bytes (the rest 0x00) and its eight rows.
    const struct {
        const char *name;
        Bytes bytes;
        const char *rows[8];
    } cases[] = {
        {"low plane, column 0", {0x80, 0x00}, {"10000000", "0", "0", "0", "0", "0", "0", "0"}},
        {"high plane, column 0", {0x00, 0x80}, {"20000000", "0", "0", "0", "0", "0", "0", "0"}},
        {"both planes, column 7", {0x01, 0x01}, {"00000003", "0", "0", "0", "0", "0", "0", "0"}},
        {"mixed row", {0xA5, 0x3C}, {"10322301", "0", "0", "0", "0", "0", "0", "0"}},
        {"all 0xFF",
         Bytes(16, 0xFF),
         {"33333333", "33333333", "33333333", "33333333", "33333333", "33333333", "33333333",
          "33333333"}},
        {"all 0x00", Bytes(16, 0x00), {"0", "0", "0", "0", "0", "0", "0", "0"}},
        {"row r in bytes 2r and 2r+1",
         {0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0x00, 0x10, 0x00, 0x20, 0x00, 0x40, 0x00, 0x80,
          0x01},
         {"00000001", "00000010", "00000100", "00001000", "00010000", "00100000", "01000000",
          "10000002"}},
    };
    Bytes img;
    for (const auto &c : cases) {
        Bytes t = c.bytes;
        t.resize(16, 0x00);
        img.insert(img.end(), t.begin(), t.end());
    }
    Scratch s;
    s.write("img.bin", img);
    RunResult r = run_script(s, "shot a.png\n", {"img.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Shot a = load_shot(s.path("a.png"));
    // Case k is the tile at offset 16k, in cell (k, 0).
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
        SCOPED_TRACE(cases[k].name);
        int bad = 0;
        for (int row = 0; row < 8; row++) {
            std::string want = cases[k].rows[row];
            if (want == "0")
                want = "00000000";
            for (int col = 0; col < 8; col++)
                bad += a.at(9 * (int)k + 1 + col, 1 + row) != want[col] - '0';
        }
        EXPECT_EQ(bad, 0);
    }
    EXPECT_EQ(grid_mismatch(a, 0, 0), 0);
}

// DrawTile called directly: any tile colours, boxes at and across the edges
// of the frame, an off-screen context, and the screen told what changed.
TEST(DrawTile, AnyColoursAtTheFrameEdgesAndWhatTheScreenIsToldChanged)
{
    ASSERT_EQ(GrSetDriver("headless"), 1);
    GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
    const GrColor saved[4] = {pal[0], pal[1], pal[2], pal[3]};
    const GrColor colours[4] = {5, 12, 7, 10};
    std::copy(colours, colours + 4, pal);
    Bytes img(16);
    for (int r = 0; r < 8; r++) { // every row holds all four indices
        img[2 * r] = (uint8_t)(0xA5 ^ (r * 0x11));
        img[2 * r + 1] = (uint8_t)(0x3C + 5 * r);
    }
    GrContext *screen = GrScreenContext();
    // The box's pixels (the part inside the 640 x 350 frame) in the tile's
    // colours, and nothing outside it touched.
    auto mismatch = [&](int32_t x, int32_t y) {
        int bad = 0;
        for (int32_t py = 0; py < 350; py++)
            for (int32_t px = 0; px < 640; px++) {
                bool in = px >= x && px < x + 8 && py >= y && py < y + 8;
                int want = in ? colours[tile_index(img, 0, px - x, py - y)] : 9;
                bad += screen->pixels[py * screen->pitch + px] != want;
            }
        return bad;
    };
    GrxSpan spans[350];
    int32_t top, bottom;
    const int32_t at[][2] = {{0, 0}, {632, 342}, {636, 346}, {-5, -3}, {639, 100}, {100, -7}};
    for (const auto &p : at) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        GrClearScreen(9);
        grx_take_changes(spans, &top, &bottom);
        DrawTile(img.data(), 16, 0, p[0], p[1]);
        EXPECT_EQ(mismatch(p[0], p[1]), 0);
        grx_take_changes(spans, &top, &bottom);
        EXPECT_EQ(top, std::max(p[1], 0));
        EXPECT_EQ(bottom, std::min(p[1] + 7, 349));
        EXPECT_EQ(spans[top].x1, std::max(p[0], 0));
        EXPECT_EQ(spans[top].x2, std::min(p[0] + 7, 639));
    }

    // Into a context of its own: its pixels, and nothing new on the screen.
    GrContext *off = GrCreateFrameContext(GR_frameRAM8, 12, 10, nullptr, nullptr);
    GrSetContext(off);
    GrFilledBoxNC(0, 0, 11, 9, 9);
    DrawTile(img.data(), 16, 0, 3, 2);
    GrSetContext(nullptr);
    int bad = 0;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            bad += off->pixels[(2 + r) * off->pitch + 3 + c] != colours[tile_index(img, 0, c, r)];
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(off->pixels[2 * off->pitch + 2], 9);
    EXPECT_EQ(off->pixels[1 * off->pitch + 3], 9);
    grx_take_changes(spans, &top, &bottom);
    EXPECT_GT(top, bottom);
    GrDestroyContext(off);
    std::copy(saved, saved + 4, pal);
    GrSetMode(GR_default_text);
}

// ---------------------------------------------------------------------------
// Tiles past the end of the image

TEST(DrawTile, BlankWhenPastTheEnd)
{
    Scratch s;
    // 16 bytes: the tile at 0 is drawn, the one at 1 (after End) is not, and
    // with the marker gone the whole window is black.
    s.write("img16.bin", Bytes(16, 0xFF));
    RunResult r = run_script(s, "shot a.png\n" + hold("end", 1) + "shot b.png\n", {"img16.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Shot a = load_shot(s.path("a.png"));
    Shot b = load_shot(s.path("b.png"));
    EXPECT_EQ(a.count_not(1, 1, 8, 8, 3), 0);
    EXPECT_EQ(outline_not(a, 0, 0, 9, 9, 15), 0);
    EXPECT_EQ(a.count_not(0, 0, 288, 288, 0), 64 + 36); // the tile and the marker only
    EXPECT_EQ(status_mismatch(b, 1, 0, 0), 0);
    EXPECT_EQ(b.count_not(0, 0, 288, 288, 0), 0);

    // 17 bytes: the tile at 1 still fits.
    s.write("img17.bin", Bytes(17, 0xFF));
    r = run_script(s, hold("end", 1) + "shot c.png\n", {"img17.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Shot c = load_shot(s.path("c.png"));
    EXPECT_EQ(status_mismatch(c, 1, 0, 0), 0);
    EXPECT_EQ(c.count_not(1, 1, 8, 8, 3), 0);
    EXPECT_EQ(c.count_not(10, 1, 288, 288, 0), 0);

    // 15 bytes: no tile at all. The blank box of cell (0, 0) covers the
    // marker's right and bottom edges; its top and left edges remain.
    s.write("img15.bin", Bytes(15, 0xFF));
    r = run_script(s, "shot d.png\n", {"img15.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Shot d = load_shot(s.path("d.png"));
    EXPECT_EQ(d.count_not(0, 0, 9, 0, 15), 0);
    EXPECT_EQ(d.count_not(0, 1, 0, 9, 15), 0);
    EXPECT_EQ(d.count_not(1, 1, 288, 288, 0), 0);
    EXPECT_EQ(d.count_not(10, 0, 288, 0, 0), 0);
    EXPECT_EQ(d.count_not(0, 10, 0, 288, 0), 0);
}

// ---------------------------------------------------------------------------
// The bank marker

TEST(BankMarker, FollowsTposInsideTheView)
{
    Bytes img = pattern(1024);
    Scratch s;
    s.write("img.bin", img);
    std::string script = hold("end", 1) + "shot b.png\n"                       // gpos 1, tpos 0
                         + hold("home", 1) + click_tile(1, 0) + "shot c.png\n" // tpos 16
                         + hold("end", 1) + "shot d.png\n";                    // gpos 1
    RunResult r = run_script(s, script, {"img.bin"});
    ASSERT_EQ(r.status, 0) << r.err;

    Shot b = load_shot(s.path("b.png"));
    EXPECT_EQ(status_mismatch(b, 1, 0, 0), 0);
    EXPECT_EQ(grid_mismatch(b), 0) << "no marker while tpos lies before gpos";
    EXPECT_EQ(tile_window_mismatch(b, img, 1), 0);

    Shot c = load_shot(s.path("c.png"));
    EXPECT_EQ(status_mismatch(c, 0, 16, 0), 0);
    EXPECT_EQ(grid_mismatch(c, 1, 0), 0);
    EXPECT_EQ(data_tiles_mismatch(c, img, 0, 16), 0);

    // Bytes 1..16 of cell (0, 0) hold offset 16.
    Shot d = load_shot(s.path("d.png"));
    EXPECT_EQ(status_mismatch(d, 1, 16, 0), 0);
    EXPECT_EQ(grid_mismatch(d, 0, 0), 0);
    EXPECT_EQ(tile_window_mismatch(d, img, 1), 0);
}

TEST(BankMarker, ClicksUpToTheEndOfTheImage)
{
    Bytes img = pattern(1024);
    Scratch s;
    s.write("img.bin", img);
    // Cell (1, 2) is offset 1040 and cell (31, 31) offset 16368, both past
    // the end; cell (0, 2) is offset 1024 = romsize.
    std::string script = "shot a.png\n" + click_tile(1, 2) + click_tile(31, 31) + "shot b.png\n" +
                         click_tile(0, 2) + "shot c.png\n" + hold("pgup", 1) + "shot d.png\n";
    RunResult r = run_script(s, script, {"img.bin"});
    ASSERT_EQ(r.status, 0) << r.err;

    Shot a = load_shot(s.path("a.png"));
    Shot b = load_shot(s.path("b.png"));
    ASSERT_EQ(a.px.size(), b.px.size());
    EXPECT_TRUE(a.px == b.px) << "a release past the end changed the screen";

    Shot c = load_shot(s.path("c.png"));
    EXPECT_EQ(status_mismatch(c, 0, 1024, 0), 0);
    EXPECT_EQ(grid_mismatch(c, 0, 2), 0);
    EXPECT_EQ(data_tiles_mismatch(c, img, 0, 1024), 0); // every tile blank

    // Page Up at gpos 0 redraws: the blank cell (0, 2) now covers the
    // marker's right and bottom edges.
    Shot d = load_shot(s.path("d.png"));
    EXPECT_EQ(status_mismatch(d, 0, 1024, 0), 0);
    EXPECT_EQ(d.count_not(0, 18, 9, 18, 15), 0);
    EXPECT_EQ(d.count_not(0, 19, 0, 27, 15), 0);
    EXPECT_EQ(d.count_not(9, 19, 9, 27, 0), 0);
    EXPECT_EQ(d.count_not(1, 27, 8, 27, 0), 0);
    EXPECT_EQ(tile_window_mismatch(d, img, 0), 0);
}

// ---------------------------------------------------------------------------
// The scroll thumb

TEST(TileThumb, Rows)
{
    const struct {
        const char *name;
        size_t size;
        std::string script;
        uint32_t gpos;
        int y1, y2;
    } cases[] = {
        {"1024 bytes: clamped", 1024, "", 0, 0, 288},
        {"16384 bytes at 0", 16384, "", 0, 0, 288},
        {"32768 bytes at 0", 32768, "", 0, 0, 144},
        {"32768 bytes after Page Down", 32768, hold("pgdn", 1), 16384, 144, 288},
        {"1000 bytes after Down: y1 unclamped", 1000, hold("down", 1), 512, 147, 288},
        {"512 bytes after Down: one row", 512, hold("down", 1), 512, 288, 288},
        {"16499 bytes at 115: rounded twice", 16499, hold("end", 115), 115, 2, 287},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("img.bin", pattern(c.size));
        RunResult r = run_script(s, c.script + "shot a.png\n", {"img.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        Shot a = load_shot(s.path("a.png"));
        EXPECT_EQ(status_mismatch(a, c.gpos, 0, 0), 0);
        int bad = 0;
        for (int y = 0; y <= 288; y++)
            for (int x = 289; x <= 294; x++) {
                bool edge = x == 289 || x == 294 || y == c.y1 || y == c.y2;
                bool white = y >= c.y1 && y <= c.y2 && edge;
                bad += a.at(x, y) != (white ? 15 : 0);
            }
        EXPECT_EQ(bad, 0);
    }
}

TEST(TileThumb, ThumbRowRoundsTheQuotientFirst)
{
    uint32_t saved = romsize;
    romsize = 16499;
    EXPECT_EQ(thumbRow(115 + 16384), 287);
    EXPECT_EQ(thumbRow(115), 2);
    romsize = 1024;
    EXPECT_EQ(thumbRow(16384), 4608); // not clamped here
    EXPECT_EQ(thumbRow(0), 0);
    romsize = saved;
}

// ---------------------------------------------------------------------------
// Navigation

// The held-key stepper both windows use, called directly: each held key
// steps once a pass and redraws at once, Down and Page Down may reach
// romsize, End stops before it, Page Up clamps at 0 and always redraws.
TEST(StepHeld, EveryKeyWithinItsBounds)
{
    struct Case {
        const char *name;
        uint32_t size, row, page, start;
        std::vector<unsigned> keys;
        int passes;
        uint32_t pos;
        int redraws;
    };
    const uint32_t tr = TILE_ROW_BYTES, tp = TILE_WIN_BYTES, dr = DATA_COLS, dp = DATA_WIN_BYTES;
    const unsigned down = KB_SCAN_DOWN, up = KB_SCAN_UP, pgdn = KB_SCAN_PGDN, pgup = KB_SCAN_PGUP,
                   home = KB_SCAN_HOME, end = KB_SCAN_END;
    const Case cases[] = {
        // The tile window's steps: rows of 512 bytes, windows of 16384.
        {"512: Down reaches romsize", 512, tr, tp, 0, {down}, 1, 512, 1},
        {"512: no second Down", 512, tr, tp, 0, {down}, 2, 512, 1},
        {"1000: Down once, then 488 left", 1000, tr, tp, 0, {down}, 3, 512, 1},
        {"1000: End stops at romsize - 1", 1000, tr, tp, 512, {end}, 600, 999, 487},
        {"16384: Down with 16384 left", 16384, tr, tp, 0, {down}, 1, 512, 1},
        {"600: Up at 300 does nothing", 600, tr, tp, 300, {up}, 2, 300, 0},
        {"600: Page Up from 300 to 0", 600, tr, tp, 300, {pgup}, 1, 0, 1},
        {"1000: Up from 512 to 0", 1000, tr, tp, 512, {up}, 1, 0, 1},
        {"16383: Page Down needs 16384 left", 16383, tr, tp, 0, {pgdn}, 1, 0, 0},
        {"16384: Page Down reaches romsize", 16384, tr, tp, 0, {pgdn}, 2, 16384, 1},
        {"40000: Page Up one window back", 40000, tr, tp, 32768, {pgup}, 1, 16384, 1},
        {"1000: Home at 0 does nothing", 1000, tr, tp, 0, {home}, 3, 0, 0},
        {"1000: Home steps back one byte", 1000, tr, tp, 5, {home}, 2, 3, 2},
        {"1000: Down, then Home, in one pass", 1000, tr, tp, 0, {down, home}, 1, 511, 2},
        {"1 byte: only Page Up redraws", 1, tr, tp, 0, {down, up, pgdn, pgup, home, end}, 3, 0, 3},
        // The data window's: rows of 32 bytes, windows of 512.
        {"1024: Down steps one row", 1024, dr, dp, 0, {down}, 1, 32, 1},
        {"1024: Up below 32 does nothing", 1024, dr, dp, 20, {up}, 1, 20, 0},
        {"1024: Page Up from 300 stops at 0", 1024, dr, dp, 300, {pgup}, 1, 0, 1},
        {"1024: Page Down onto the end and no further", 1024, dr, dp, 0, {pgdn}, 3, 1024, 2},
        {"64: Down with exactly 32 left reaches the end", 64, dr, dp, 0, {down}, 2, 64, 2},
        {"64: End and Down at the end", 64, dr, dp, 64, {end, down}, 1, 64, 0},
        {"64: Home at the end moves back one byte", 64, dr, dp, 64, {home}, 1, 63, 1},
        {"100: End stops at the last byte", 100, dr, dp, 0, {end}, 120, 99, 99},
        {"100: Home, Up and Page Up at 0", 100, dr, dp, 0, {home, up, pgup}, 1, 0, 1},
    };
    static int redraws;
    ASSERT_EQ(kb_install(0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        romsize = c.size;
        uint32_t pos = c.start;
        redraws = 0;
        for (unsigned k : c.keys)
            kb_feed_state(k, true);
        for (int i = 0; i < c.passes; i++)
            stepHeld(&pos, c.row, c.page, [] { redraws++; });
        for (unsigned k : c.keys)
            kb_feed_state(k, false);
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(redraws, c.redraws);
    }
    kb_remove();
    romsize = 0;
}

// The tile window's keys through the program: grey Down steps it a row and
// the keypad's cursor keys, which type digits, never move it.
TEST(TileKeys, GreyKeysMoveTheWindowAndTheKeypadNever)
{
    const std::string keypad = "down kp2\ndown kp8\ndown kp1\ndown kp3\ndown kp7\ndown kp9\n"
                               "pass 3\nup kp2\nup kp8\nup kp1\nup kp3\nup kp7\nup kp9\n";
    Bytes img = pattern(2048);
    Session run(img, hold("down", 1) + keypad + shot("a.png"));
    ASSERT_RAN(run);
    Shot a = run.shot("a.png");
    EXPECT_EQ(status_mismatch(a, 512, 0, 0), 0);
    EXPECT_EQ(tile_window_mismatch(a, img, 512), 0);
}

// Tab and the window buttons Tile and Data choose the window the keys move;
// the other stays where it is.
TEST(TileKeys, KeysMoveOnlyTheChosenWindow)
{
    Bytes img = pattern(4096);
    const std::string down = hold("down", 1);
    Session run(img, down + shot("t0.png") + press::kData + down + shot("d1.png") + keys({"tab"}) +
                         down + shot("t1.png") + keys({"tab"}) + down + shot("d2.png") +
                         press::kTile + down + shot("t2.png"));
    ASSERT_RAN(run);
    const struct {
        const char *file;
        uint32_t gpos, dpos;
        bool tile; // the Tile button selected, else Data
    } steps[] = {
        {"t0.png", 512, 0, true},    {"d1.png", 512, 32, false}, {"t1.png", 1024, 32, true},
        {"d2.png", 1024, 64, false}, {"t2.png", 1536, 64, true},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.file);
        Shot s = run.shot(st.file);
        EXPECT_EQ(status_mismatch(s, st.gpos, 0, st.dpos), 0);
        EXPECT_EQ(tile_window_mismatch(s, img, st.gpos), 0);
        EXPECT_EQ(data_tiles_mismatch(s, img, st.dpos, 0), 0);
        // A selected button's label is black on white.
        EXPECT_EQ(text_mismatch(s, "Tile", 4, 338, st.tile ? 0 : 15, st.tile ? 15 : 0), 0);
        EXPECT_EQ(text_mismatch(s, "Data", 41, 338, st.tile ? 15 : 0, st.tile ? 0 : 15), 0);
    }
}

} // namespace
