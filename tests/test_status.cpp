// The status line of an image over 16 MiB: offsets of seven hex digits are
// shown whole, right-aligned at column 637, and a shorter text that follows a
// longer one leaves nothing of it behind.
#include <gtest/gtest.h>

#include "support.h"

namespace
{

// An image of 16 MiB + 4 KiB, zero but for the bytes 05 06 07 at 0x1000010.
// With the base tile at 0, tile-window cell (c, 0) is tile number c, so a
// click on cells 5, 6 and 7 in Search mode searches for those bytes.
const uint32_t kMatch = 0x1000010;

Bytes big_image()
{
    Bytes b(0x1001000, 0);
    b[kMatch] = 5;
    b[kMatch + 1] = 6;
    b[kMatch + 2] = 7;
    return b;
}

} // namespace

TEST(StatusLine, OffsetsOfSevenDigitsShowWhole)
{
    Scratch dir;
    dir.write("big.bin", big_image());
    RunResult r =
        run_script(dir,
                   "pass\n" + shot("start.png") + press::kSearch + click_tile(5, 0) +
                       click_tile(6, 0) + click_tile(7, 0) + press::kFind + shot("found.png") +
                       "key tab\n"
                       "down pgup\n" // one window back: dpos 0xfffe10, six digits again
                       "pass\n"
                       "up pgup\n"
                       "pass\n" +
                       shot("back.png"),
                   {"big.bin"});
    ASSERT_EQ(r.status, 0) << r.err;

    // 47 characters end at 637, so the text starts at column 262, right of
    // the mode buttons (which end at 255).
    Shot found = load_shot(dir.path("found.png"));
    EXPECT_EQ(
        text_mismatch(found, "  gpos: 0x000000 tpos: 0x000000 dpos: 0x1000010", 262, 292, 15, 0),
        0);
    // The text never reaches the mode buttons' column 255 or the gap after it.
    EXPECT_EQ(found.count_not(256, 292, 261, 299, 0), 0);

    Shot back = load_shot(dir.path("back.png"));
    EXPECT_EQ(
        text_mismatch(back, "   gpos: 0x000000 tpos: 0x000000 dpos: 0xfffe10", 262, 292, 15, 0), 0);
    Shot start = load_shot(dir.path("start.png"));
    EXPECT_EQ(
        text_mismatch(start, "   gpos: 0x000000 tpos: 0x000000 dpos: 0x000000", 262, 292, 15, 0),
        0);
}
