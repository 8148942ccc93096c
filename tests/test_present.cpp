// The window driver's present path on SDL's offscreen video driver, in this
// process: the window's pixels must be the screen with the pointer drawn in,
// each pixel scale x scale, centred and letterboxed in black, however little
// of it each frame converts and uploads.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "grx.h"

namespace
{

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const
    {
        return r == o.r && g == o.g && b == o.b;
    }
};

SDL_Window *zekto_window()
{
    for (Uint32 id = 1; id < 1000; id++) {
        SDL_Window *w = SDL_GetWindowFromID(id);
        if (w && std::strcmp(SDL_GetWindowTitle(w), "Zekto") == 0)
            return w;
    }
    return nullptr;
}

class Present : public ::testing::Test
{
  protected:
    SDL_Window *win = nullptr;
    void open(int scale)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!GrSetDriver(("sdl scale=" + std::to_string(scale)).c_str()))
            GTEST_SKIP() << "SDL has no offscreen video driver here";
        GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
        GrFreeColor(GrBlack());
        GrFreeColor(GrWhite());
        // Colour value i as (16i, 255 - 16i, 8i): none of them black but 0.
        for (int32_t i = 0; i < 16; i++)
            ASSERT_EQ(GrAllocColor(16 * i, i ? 255 - 16 * i : 0, 8 * i), i);
        GrMouseInitN(16);
        win = zekto_window();
        ASSERT_NE(win, nullptr);
    }
    void TearDown() override
    {
        GrMouseEraseCursor();
        GrSetMode(GR_default_text);
        GrSetDriver("headless");
        unsetenv("SDL_VIDEODRIVER");
    }

    // Window pixels that differ from the kit's own composition of the frame,
    // scaled and centred as the window's size allows, black around it.
    int mismatches()
    {
        std::vector<uint8_t> frame(640 * 350);
        grx_compose(frame.data(), true);
        SDL_Surface *s = SDL_GetWindowSurface(win);
        if (!s)
            return -1;
        int scale = std::max(1, std::min(s->w / 640, s->h / 350));
        int x0 = (s->w - 640 * scale) / 2, y0 = (s->h - 350 * scale) / 2;
        int bad = 0;
        for (int y = 0; y < s->h; y++)
            for (int x = 0; x < s->w; x++) {
                Uint32 v = 0;
                memcpy(&v, (uint8_t *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel,
                       s->format->BytesPerPixel);
                Rgb got;
                SDL_GetRGB(v, s->format, &got.r, &got.g, &got.b);
                int sx = (x - x0) / scale, sy = (y - y0) / scale;
                Rgb want = {0, 0, 0};
                if (x >= x0 && y >= y0 && sx < 640 && sy < 350) {
                    uint8_t rgb[3];
                    grx_palette_rgb(frame[sy * 640 + sx], rgb);
                    want = {rgb[0], rgb[1], rgb[2]};
                }
                bad += !(got == want);
            }
        return bad;
    }

    // Stripes of all 16 colours, so that any pixel out of place shows.
    static void stripes()
    {
        for (int32_t x = 0; x < 640; x++)
            GrVLine(x, 0, 349, (x * 7) % 16);
    }
};

TEST_F(Present, EachFrameIsTheScreenAndPointerScaledAndLetterboxed)
{
    open(2);
    if (IsSkipped())
        return;
    stripes();
    GrMouseDisplayCursor();
    grx_mouse_feed(0, 100, 50);
    grx_show();
    EXPECT_EQ(mismatches(), 0) << "the first frame";

    // A small change, the pointer moved, then both again: only parts of the
    // window are converted, and the whole must still be right.
    GrFilledBox(10, 20, 40, 30, 5);
    grx_show();
    EXPECT_EQ(mismatches(), 0) << "a box drawn";
    grx_mouse_feed(0, 639, 349);
    grx_show();
    EXPECT_EQ(mismatches(), 0) << "the pointer moved to the corner";
    GrFilledBox(630, 340, 639, 349, 9); // under the pointer
    GrPlotNC(0, 0, 15);
    grx_show();
    EXPECT_EQ(mismatches(), 0) << "drawn under the pointer";
    int token = GrMouseBlock(nullptr, 0, 0, 639, 349);
    grx_show();
    EXPECT_EQ(mismatches(), 0) << "the pointer hidden";
    GrMouseUnBlock(token);

    // A larger window: the same scale, centred, black around the picture;
    // then one too small for scale 2 shows it at scale 1.
    for (auto [w, h] : {std::pair{1500, 800}, {1279, 1000}}) {
        SDL_SetWindowSize(win, w, h);
        grx_pump_keys();
        grx_show();
        EXPECT_EQ(mismatches(), 0) << "window " << w << " x " << h;
        GrFilledBox(300, 100, 340, 120, 3);
        grx_show();
        EXPECT_EQ(mismatches(), 0) << "a box drawn in the window " << w << " x " << h;
    }
}

TEST_F(Present, ScaleOneAndAPaletteChange)
{
    open(1);
    if (IsSkipped())
        return;
    stripes();
    grx_show();
    EXPECT_EQ(mismatches(), 0);
    GrSetMode(GR_width_height_color_graphics, 640, 350, 16); // the palette starts again
    GrAllocColor(10, 20, 30);
    GrFilledBox(0, 0, 639, 349, 1);
    grx_show();
    EXPECT_EQ(mismatches(), 0);
}

} // namespace
