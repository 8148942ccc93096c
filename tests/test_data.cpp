// The data window as the user sees it: cells with their tiles and hex digits,
// the scroll thumb, the navigation keys, the selection frame and what a
// release in the window does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"
#include "zekto.h"

namespace
{

// One line of the selection frame, horizontal or vertical, ends inclusive.
struct Line {
    int x1, y1, x2, y2;
};

// What columns 344..639 and rows 0..289 should show: the thumb outline from
// row t1 to t2, the cells from dpos through the base tile tpos, and the frame.
struct Window {
    std::vector<int> px = std::vector<int>(640 * 350, 0);
    void set(int x, int y, int c)
    {
        if (x >= 0 && x < 640 && y >= 0 && y < 350)
            px[y * 640 + x] = c;
    }
    int at(int x, int y) const
    {
        return px[y * 640 + x];
    }
};

Window expect_window(const Bytes &img, uint32_t dpos, uint32_t tpos, int t1, int t2,
                     const std::vector<Line> &frame)
{
    Window w;
    for (int y = t1; y <= t2; y++) {
        w.set(344, y, 15);
        w.set(349, y, 15);
    }
    for (int x = 344; x <= 349; x++) {
        w.set(x, t1, 15);
        w.set(x, t2, 15);
    }
    for (int row = 0; row < 16; row++) {
        for (int col = 0; col < 32; col++) {
            uint64_t p = (uint64_t)dpos + 32 * row + col;
            if (p >= img.size())
                continue; // cleared: black, no digits
            int x = 352 + 9 * col, y = 1 + 18 * row;
            uint32_t t = tpos + 16 * img[p];
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++)
                    w.set(x + c, y + r, tile_index(img, t, c, r));
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 3; c++) {
                    w.set(x + c, y + 9 + r, digit_pixel(img[p] >> 4, c, r));
                    w.set(x + 4 + c, y + 9 + r, digit_pixel(img[p] & 15, c, r));
                }
        }
    }
    for (const Line &l : frame)
        for (int y = std::min(l.y1, l.y2); y <= std::max(l.y1, l.y2); y++)
            for (int x = std::min(l.x1, l.x2); x <= std::max(l.x1, l.x2); x++)
                w.set(x, y, 15);
    return w;
}

// Number of pixels in columns 344..639, rows 0..289 that differ; *where
// lists the first few.
int window_mismatch(const Shot &s, const Window &w, std::string *where)
{
    int bad = 0;
    where->clear();
    for (int y = 0; y <= 289; y++)
        for (int x = 344; x <= 639; x++)
            if (s.at(x, y) != w.at(x, y)) {
                if (++bad <= 8)
                    *where += "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                              std::to_string(s.at(x, y)) + " not " + std::to_string(w.at(x, y)) +
                              "; ";
            }
    return bad;
}

#define EXPECT_WINDOW(shot, window)                                                                \
    do {                                                                                           \
        std::string where_;                                                                        \
        EXPECT_EQ(window_mismatch(shot, window, &where_), 0) << where_;                            \
    } while (0)

Bytes counting(size_t n)
{
    return make_image(n, [](size_t i) { return i & 0xFF; });
}

// ---------------------------------------------------------------------------
// Cells

TEST(DataCells, TilesDigitsAndClearedCellsThroughTheBaseTile)
{
    // 600 bytes counting up: at dpos 512 rows 0 and 1 are full, row 2 holds
    // bytes 576..599 in columns 0..23 and everything after is cleared.
    Bytes img = counting(600);
    std::string s;
    s += shot("top.png") + keys({"tab"}) + hold("pgdn", 1) + shot("end.png");
    s += click_tile(1, 0) + shot("base16.png"); // base tile at 16
    Session run(img, s);
    ASSERT_RAN(run);

    Shot top = run.shot("top.png");
    EXPECT_WINDOW(top, expect_window(img, 0, 0, 0, 245, {}));
    EXPECT_EQ(status_mismatch(top, 0, 0, 0), 0);

    Shot end = run.shot("end.png");
    EXPECT_WINDOW(end, expect_window(img, 512, 0, 245, 288, {}));
    EXPECT_EQ(status_mismatch(end, 0, 0, 512), 0);
    // Byte 575 = 0x3F in cell (31, 1): the digits 3 and F at the right edge.
    EXPECT_EQ(digit_mismatch(end, 3, 631, 28), 0);
    EXPECT_EQ(digit_mismatch(end, 15, 635, 28), 0);
    // The cleared cells lost the digits that dpos 0 drew there.
    EXPECT_EQ(end.count_not(568, 37, 639, 53, 0), 0);  // row 2, columns 24..31
    EXPECT_EQ(end.count_not(352, 55, 639, 288, 0), 0); // rows 3..15

    Shot base = run.shot("base16.png");
    EXPECT_WINDOW(base, expect_window(img, 512, 16, 245, 288, {}));
    EXPECT_EQ(status_mismatch(base, 0, 16, 512), 0);
}

// ---------------------------------------------------------------------------
// Navigation

// The held keys step the data window (stepHeld, whose bounds test_tiles
// tests in-process) and the thumb follows: rows as thumbRow gives them,
// clamped to the window for an image smaller than it.
TEST(DataNavigation, HeldKeysMoveTheWindowAndItsThumb)
{
    const struct {
        const char *name;
        size_t size;
        std::string holds;
        uint32_t dpos;
        int thumb1, thumb2;
    } cases[] = {
        {"down steps one row", 1024, hold("down", 1), 32, 9, 153},
        {"end then home move by single bytes", 1024, hold("end", 3) + hold("home", 1), 2, 0, 144},
        {"at the end, home moves back one byte", 64, hold("down", 2) + hold("home", 1), 63, 283,
         288},
        {"thumb of a small image is clamped", 100, "", 0, 0, 288},
        {"end stops at the last byte", 100, hold("end", 120), 99, 285, 288},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes img = make_image(c.size, [](size_t i) { return (i * 7 + 3) & 0xFF; });
        Session run(img, keys({"tab"}) + c.holds + shot("s.png"));
        ASSERT_RAN(run);
        Shot got = run.shot("s.png");
        EXPECT_EQ(status_mismatch(got, 0, 0, c.dpos), 0);
        EXPECT_WINDOW(got, expect_window(img, c.dpos, 0, c.thumb1, c.thumb2, {}));
    }
}

// Page Up at dpos 0 leaves the same picture, so only a spoiled screen shows
// that it still redraws. Run in-process on the headless kit.
TEST(DataNavigation, PageUpAtZeroStillRedraws)
{
    ASSERT_EQ(GrSetDriver("headless"), 1);
    GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
    kb_install(0);
    static uint8_t image[64] = {};
    rom = image;
    romsize = sizeof image;
    initData();
    GrFilledBox(352, 1, 360, 17, 15); // a stale cell (0, 0)
    updateData();
    EXPECT_EQ(GrScreenContext()->pixels[5 * 640 + 356], 15) << "nothing held, nothing redrawn";
    kb_feed_state(KB_SCAN_PGUP, true);
    updateData();
    kb_feed_state(KB_SCAN_PGUP, false);
    EXPECT_EQ(dpos, 0u);
    EXPECT_EQ(GrScreenContext()->pixels[5 * 640 + 356], (GrColor)pal[0]);
    kb_remove();
    GrSetMode(GR_default_text);
    rom = nullptr;
}

// ---------------------------------------------------------------------------
// Selection frame

// A script that puts n wildcards in the search field with the data window
// active, ready for Find.
std::string wildcards(int n)
{
    std::string s;
    s += press::kSearch + keys({"tab"});
    for (int i = 0; i < n; i++)
        s += press::kWildcard;
    return s;
}

TEST(DataSelection, FrameShapesAndScrollingLeavesNoStaleLine)
{
    // 64 wildcards match at the first offset tried, so Find selects 0..63
    // and Find Next selects 64 bytes from one after dpos.
    Bytes img = make_image(1024, [](size_t i) { return (i * 5) & 0xFF; });
    std::string s = wildcards(64);
    s += press::kFind + shot("rows.png");                       // 0..63 at dpos 0
    s += hold("end", 20) + shot("above.png");                   // dpos 20
    s += press::kFindNext + hold("home", 13) + shot("mid.png"); // 21..84, dpos 8
    s += hold("down", 1) + shot("down.png");                    // dpos 40
    s += hold("up", 1) + shot("up.png");                        // dpos 8
    s += hold("down", 15) + hold("end", 11);                    // dpos 499
    s += press::kFindNext;                                      // 500..563
    s += hold("up", 15) + hold("home", 20) + shot("below.png"); // dpos 0
    Session run(img, s);
    ASSERT_RAN(run);

    // Two whole rows: a rectangle around rows 0 and 1.
    const std::vector<Line> rows = {
        {351, 0, 351, 36}, {639, 0, 639, 36}, {351, 0, 639, 0}, {351, 36, 639, 36}};
    EXPECT_WINDOW(run.shot("rows.png"), expect_window(img, 0, 0, 0, 144, rows));

    // dstart = dpos - 20, dend = dpos + 43: begins above (row -1, column 12),
    // ends in row 1 at column 11.
    const std::vector<Line> above = {{459, 18, 459, 36},
                                     {351, 36, 459, 36},
                                     {459, 18, 639, 18},
                                     {639, 0, 639, 18},
                                     {351, 0, 351, 36}};
    EXPECT_WINDOW(run.shot("above.png"), expect_window(img, 20, 0, 5, 149, above));

    // dstart = dpos + 13, dend = dpos + 76: row 0 column 13 to row 2 column 12.
    const std::vector<Line> mid = {{468, 0, 468, 18},  {468, 36, 468, 54}, {468, 0, 639, 0},
                                   {351, 18, 468, 18}, {351, 54, 468, 54}, {468, 36, 639, 36},
                                   {639, 0, 639, 36},  {351, 18, 351, 54}};
    EXPECT_WINDOW(run.shot("mid.png"), expect_window(img, 8, 0, 2, 146, mid));

    // One row further down the image the same bytes begin above the window.
    const std::vector<Line> down = {{468, 18, 468, 36},
                                    {351, 36, 468, 36},
                                    {468, 18, 639, 18},
                                    {639, 0, 639, 18},
                                    {351, 0, 351, 36}};
    EXPECT_WINDOW(run.shot("down.png"), expect_window(img, 40, 0, 11, 155, down));
    EXPECT_WINDOW(run.shot("up.png"), expect_window(img, 8, 0, 2, 146, mid));

    // dstart = dpos + 500, dend = dpos + 563: begins in row 15, ends below;
    // no line closes it at the bottom.
    const std::vector<Line> below = {
        {531, 270, 531, 288}, {639, 270, 639, 288}, {531, 270, 639, 270}, {351, 288, 531, 288}};
    EXPECT_WINDOW(run.shot("below.png"), expect_window(img, 0, 0, 0, 144, below));
}

TEST(DataSelection, FrameOfASelectionRunningPastTheWindow)
{
    // Find with an empty search field selects from 0 to 0xFFFFFFFF.
    Bytes img = counting(1024);
    std::string s = wildcards(0);
    s += press::kFind + shot("from0.png");
    s += hold("end", 1) + shot("through.png"); // begins above and ends below
    s += hold("home", 1) + shot("back.png");
    Session run(img, s);
    ASSERT_RAN(run);

    const std::vector<Line> from0 = {{351, 0, 351, 288}, {639, 0, 639, 288}, {351, 0, 639, 0}};
    const std::vector<Line> through = {{351, 0, 351, 288}, {639, 0, 639, 288}};
    EXPECT_WINDOW(run.shot("from0.png"), expect_window(img, 0, 0, 0, 144, from0));
    EXPECT_WINDOW(run.shot("through.png"), expect_window(img, 1, 0, 0, 144, through));
    EXPECT_WINDOW(run.shot("back.png"), expect_window(img, 0, 0, 0, 144, from0));
}

// ---------------------------------------------------------------------------
// Releases in the window

TEST(DataClicks, SelectOnlyInEditDataAndOnlyBytesOfTheImage)
{
    Bytes img = counting(600);
    std::string s;
    s += keys({"tab"}) + hold("pgdn", 1);
    s += press::kEditData + click_cell(1, 1) + shot("one.png"); // cell (1, 1): 545
    // A release past the end keeps the selection and the pending first digit.
    s += keys({"4"}) + click_cell(5, 10) + shot("past.png") + keys({"1"}) + shot("typed.png");
    Session run(img, s);
    ASSERT_RAN(run);

    const std::vector<Line> cell11 = {
        {360, 18, 360, 36}, {369, 18, 369, 36}, {360, 18, 369, 18}, {360, 36, 369, 36}};
    EXPECT_WINDOW(run.shot("one.png"), expect_window(img, 512, 0, 245, 288, cell11));
    EXPECT_WINDOW(run.shot("past.png"), expect_window(img, 512, 0, 245, 288, cell11));
    Bytes typed = img;
    typed[545] = 0x41;
    const std::vector<Line> cell21 = {
        {369, 18, 369, 36}, {378, 18, 378, 36}, {369, 18, 378, 18}, {369, 36, 378, 36}};
    EXPECT_WINDOW(run.shot("typed.png"), expect_window(typed, 512, 0, 245, 288, cell21));
}

TEST(DataClicks, IgnoredOutsideEditDataAndInTheLastColumn)
{
    // Each case: a mode button, then a release in the data window that must
    // leave the whole screen as it was.
    const struct {
        const char *name;
        std::string mode_button;
        int x, y;
    } cases[] = {
        {"select bank", press::kSelectBank, 400, 27},
        {"search", press::kSearch, 400, 27},
        {"replace", press::kReplaceMode, 400, 27},
        {"edit data at x 639", press::kEditData, 639, 27},
        {"select bank at x 639", press::kSelectBank, 639, 27},
    };
    Bytes img = counting(1024);
    std::string s;
    s += press::kEditData + click_cell(1, 1); // a selection at 33
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string n = std::to_string(i);
        s += cases[i].mode_button + shot("before" + n + ".png");
        s += click_at(cases[i].x, cases[i].y) + shot("after" + n + ".png");
    }
    Session run(img, s);
    ASSERT_RAN(run);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        std::string n = std::to_string(i);
        Shot before = run.shot("before" + n + ".png"), after = run.shot("after" + n + ".png");
        EXPECT_EQ(before.px, after.px);
        // The frame still stands around cell (1, 1).
        EXPECT_EQ(after.count_not(360, 18, 369, 18, 15), 0);
    }
}

} // namespace
