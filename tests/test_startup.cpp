// Start-up through the real program: the failure messages and their order,
// which file is loaded, and the whole first screen as it stands at the first
// poll of the event loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace
{

// Every cell of the data window against the bytes from offset 0 drawn
// through the base tile at tpos: the tile and both digits, or black past the
// end of the image.
int data_window_mismatch(const Shot &s, const Bytes &img, uint32_t tpos)
{
    int bad = data_tiles_mismatch(s, img, 0, tpos);
    for (uint32_t p = 0; p < 512 && p < img.size(); p++)
        bad += cell_digits_mismatch(s, (int)(p % 32), (int)(p / 32), img[p]);
    return bad;
}

// A tile of one colour index k in every pixel.
Bytes solid_tile(int k)
{
    Bytes t(16);
    for (int i = 0; i < 16; i++)
        t[i] = (uint8_t)((i % 2 == 0 ? k & 1 : k >> 1) ? 0xFF : 0x00);
    return t;
}

bool shows_solid(const Shot &s, int k)
{
    return s.count_not(1, 1, 8, 8, k) == 0;
}

// ---------------------------------------------------------------------------
// Failures

TEST(Startup, FailuresPrintOneLineAndExitOne)
{
    const struct {
        const char *name;
        std::string drv;
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {"no video driver", "bogus", {"img.bin"}, "No graphics driver found\n"},
        {"no video driver before a missing file",
         "bogus",
         {"nofile.bin"},
         "No graphics driver found\n"},
        {"no mouse", "headless nomouse", {"img.bin"}, "No mouse driver detected\n"},
        {"no mouse before a missing file",
         "headless nomouse",
         {"nofile.bin"},
         "No mouse driver detected\n"},
        {"missing file", "headless", {"nofile.bin"}, "Cannot open nofile.bin.\n"},
        {"missing default file", "headless", {}, "Cannot open zekto.smc.\n"},
        {"empty file", "headless", {"empty.bin"}, "Error opening file or file zero length.\n"},
        {"directory", "headless", {"sub"}, "Cannot open sub.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("img.bin", Bytes(64, 0x5A));
        s.write("empty.bin", Bytes());
        ASSERT_TRUE(std::filesystem::create_directory(s.path("sub")));
        RunResult r = run_zekto(s, c.args, c.drv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// ---------------------------------------------------------------------------
// Which file is loaded

TEST(Startup, LoadsDefaultFileOrFirstArgument)
{
    Scratch s;
    s.write("zekto.smc", solid_tile(1));
    s.write("other.bin", solid_tile(2));
    const struct {
        const char *name;
        std::vector<std::string> args;
        int colour; // of tile-window cell (0, 0)
    } cases[] = {
        {"no argument: zekto.smc", {}, 1},
        {"one argument", {"other.bin"}, 2},
        {"two arguments: the first", {"other.bin", "zekto.smc"}, 2},
        {"the second is not even opened", {"other.bin", "nofile.bin"}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_script(s, "shot a.png\n", c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        Shot a = load_shot(s.path("a.png"));
        EXPECT_TRUE(shows_solid(a, c.colour));
    }
}

TEST(Startup, EscapeEndsNormally)
{
    Scratch s;
    s.write("img.bin", Bytes(100, 0x11));
    // An explicit Escape in the middle of the script: the rest never runs.
    RunResult r = run_script(s, "pass\nkey esc\npass\npass 5\nshot late.png\n", {"img.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(s.exists("late.png"));
}

// ---------------------------------------------------------------------------
// The first screen

struct ButtonBox {
    const char *label;
    int x1, y1;
    bool inverse;
};

const ButtonBox kButtons[14] = {
    {"Select Bank", 2, 292, true},  {"Edit Tiles", 95, 292, false}, {"Edit Data", 180, 292, false},
    {"Search: ", 286, 302, false},  {"Replace:", 286, 315, false},  {"Tile", 2, 336, true},
    {"Data", 39, 336, false},       {"Edit", 76, 336, false},       {"Find", 437, 328, false},
    {"Find Next", 474, 328, false}, {"Replace", 551, 328, false},   {"Wildcard", 360, 328, false},
    {"Undo", 2, 305, false},        {"Save", 39, 305, false},
};

TEST(Startup, FirstScreen)
{
    // 32 KiB: the thumb then spans exactly the upper half of the bar.
    Bytes img = make_image(32768, [](size_t i) { return i * 37 + (i >> 9) * 11 + (i >> 4); });
    Scratch s;
    s.write("img.bin", img);
    RunResult r = run_script(s, "shot a.png\n", {"img.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    Shot a = load_shot(s.path("a.png"));
    ASSERT_EQ(a.w, 640);
    ASSERT_EQ(a.h, 350);

    // Tile window from offset 0, the marker around cell (0, 0) and every
    // other grid line black.
    EXPECT_EQ(tile_window_mismatch(a, img, 0), 0);
    EXPECT_EQ(outline_not(a, 0, 0, 9, 9, 15), 0);
    int grid_bad = 0;
    for (int k = 0; k <= 32; k++) {
        grid_bad += a.count_not(9 * k, k < 2 ? 10 : 0, 9 * k, 288, 0);
        grid_bad += a.count_not(k < 2 ? 10 : 0, 9 * k, 288, 9 * k, 0);
    }
    EXPECT_EQ(grid_bad, 0);

    // Tile thumb: (288 / 32768) * 16384 = 144; the rest of the bar black.
    EXPECT_EQ(outline_not(a, 289, 0, 294, 144, 15), 0);
    EXPECT_EQ(a.count_not(290, 1, 293, 143, 0), 0);
    EXPECT_EQ(a.count_not(289, 145, 294, 288, 0), 0);

    // Data window from offset 0 through the base tile at 0.
    EXPECT_EQ(data_window_mismatch(a, img, 0), 0);

    // Panel frame, title and status line.
    EXPECT_EQ(outline_not(a, 0, 290, 639, 349, 15), 0);
    EXPECT_EQ(text_mismatch(a, "Zekto v0.8", 557, 341, 15, 0), 0);
    EXPECT_EQ(status_mismatch(a, 0, 0, 0), 0);
    EXPECT_EQ(a.at(285, 295), 0); // right-aligned: nothing left of column 286

    // Buttons: white frame, a black ring never drawn, the label inverse
    // only for "Select Bank" and "Tile".
    for (const ButtonBox &b : kButtons) {
        SCOPED_TRACE(b.label);
        std::string label = b.label;
        int x2 = b.x1 + 8 * (int)label.size() + 3, y2 = b.y1 + 11;
        EXPECT_EQ(outline_not(a, b.x1, b.y1, x2, y2, 15), 0);
        EXPECT_EQ(outline_not(a, b.x1 + 1, b.y1 + 1, x2 - 1, y2 - 1, 0), 0);
        EXPECT_EQ(
            text_mismatch(a, label, b.x1 + 2, b.y1 + 2, b.inverse ? 0 : 15, b.inverse ? 15 : 0), 0);
    }

    // The pattern fields and their counts are not drawn yet.
    EXPECT_EQ(a.count_not(355, 304, 631, 325, 0), 0);

    // The palette: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5..14 black, 15 white.
    ASSERT_EQ(a.rgb.size(), 16u);
    const uint32_t colours[16] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0, 0, 0,
                                  0,        0,        0,        0,        0,        0, 0, 0xFFFFFF};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(a.rgb[i], colours[i]) << "entry " << i;
}

TEST(Startup, PointerHotSpotAtMousePosition)
{
    // The pointer picture: 1 black outline, 2 white fill, 0 see-through.
    const char *const picture[16] = {
        "1100000000", "1210000000", "1221000000", "1222100000", "1222210000", "1222221000",
        "1222222100", "1222222210", "1222222221", "1222221111", "1221221000", "1210122100",
        "1100122100", "1000012210", "0000012210", "0000001100",
    };
    // A cyan image, so that the black outline and the see-through pixels
    // both show against the tiles.
    Scratch s;
    s.write("img.bin", Bytes(32768, 0xFF));
    const struct {
        int x, y;
    } spots[] = {{100, 150}, {400, 20}};
    for (const auto &p : spots) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        std::string script = "pass\nmove " + std::to_string(p.x) + " " + std::to_string(p.y) +
                             "\npass\nshot plain.png\nshot ptr.png pointer\n";
        RunResult r = run_script(s, script, {"img.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        Shot plain = load_shot(s.path("plain.png"));
        Shot ptr = load_shot(s.path("ptr.png"));
        int bad = 0;
        for (int row = 0; row < 16; row++)
            for (int col = 0; col < 10; col++) {
                int x = p.x - 1 + col, y = p.y - 1 + row;
                char v = picture[row][col];
                int want = v == '1' ? 0 : v == '2' ? 15 : plain.at(x, y);
                bad += ptr.at(x, y) != want;
            }
        EXPECT_EQ(bad, 0);
        // Outside the picture the two shots agree.
        int outside = 0;
        for (int y = 0; y < 350; y++)
            for (int x = 0; x < 640; x++)
                if (x < p.x - 1 || x > p.x + 8 || y < p.y - 1 || y > p.y + 14)
                    outside += ptr.at(x, y) != plain.at(x, y);
        EXPECT_EQ(outside, 0);
    }
}

} // namespace
