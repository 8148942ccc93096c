// Soak: long random sessions of clicks, presses, motion, key presses with any
// modifiers and held keys in every mode, over images of sizes around every
// boundary the views have. Each session ends by taking every change back
// with Undo and saving: the saved file must be the image as loaded, and the
// program must end normally with nothing on its error stream (a sanitizer
// report included).
//
// ZEKTO_SOAK_PASSES sets the passes of random input per image (default
// 10000); ZEKTO_SOAK_SEED replaces every image's seed, to rerun a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace
{

// Columns and rows where one region ends and the next begins.
const int32_t kEdgeX[] = {0,   1,   8,   9,   286, 287, 288, 289, 294, 295, 343,
                          344, 349, 350, 351, 352, 360, 361, 637, 638, 639};
const int32_t kEdgeY[] = {0, 1, 17, 18, 286, 287, 288, 289, 290, 291, 292, 348, 349};
// Past the screen: the kit confines them to it.
const int32_t kFarOff[] = {-1, -640, 640, 700, 2147483647, -2147483647 - 1};

const char *const kButtonNames[] = {"left", "right", "middle"};
const char *const kModifierNames[] = {"shift", "ctrl", "alt", "caps", "num"};
const uint32_t kGreyKeys[] = {KB_SCAN_HOME,  KB_SCAN_UP,  KB_SCAN_PGUP, KB_SCAN_LEFT,
                              KB_SCAN_RIGHT, KB_SCAN_END, KB_SCAN_DOWN, KB_SCAN_PGDN};

bool is_hex_char(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The random input of one session, as a script.
struct Input {
    std::string script;
    uint64_t passes = 0;  // polls of random input
    uint64_t records = 0; // most undo records the input can have made
};

class Generator
{
  public:
    explicit Generator(uint32_t seed) : rng(seed)
    {
        // Every key code once, in random order, before the codes are drawn freely.
        for (uint32_t k = KB_SCAN_ESC + 1; k <= KB_CODE_MAX; k++)
            first_keys.push_back(k);
        std::shuffle(first_keys.begin(), first_keys.end(), rng);
    }

    Input make(uint64_t passes)
    {
        Input s;
        while (s.passes < passes) {
            random_pass(&s);
            uint32_t n = chance(10) ? pick(2, 6) : 1;
            s.script += n == 1 ? "pass\n" : "pass " + std::to_string(n) + "\n";
            s.passes += n;
        }
        // Let go of every key, take every change back, save; the driver's
        // Escape ends the session when the script runs out.
        for (uint32_t k = KB_SCAN_ESC + 1; k <= KB_CODE_MAX; k++)
            if (held[k])
                s.script += "up " + hex(k) + "\n";
        s.script += "pass\n";
        for (uint64_t i = 0; i <= s.records; i++)
            s.script += press_button_step(BTN_UNDO);
        s.script += press_button_step(BTN_SAVE);
        return s;
    }

  private:
    std::mt19937 rng;
    std::vector<uint32_t> first_keys;
    bool held[KB_CODE_MAX + 1] = {};

    uint32_t pick(uint32_t lo, uint32_t hi)
    {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    }
    bool chance(uint32_t percent)
    {
        return pick(0, 99) < percent;
    }
    template <class T, size_t N> T any(const T (&a)[N])
    {
        return a[pick(0, N - 1)];
    }
    static std::string hex(uint32_t k)
    {
        char buf[8];
        snprintf(buf, sizeof buf, "0x%02x", k);
        return buf;
    }
    static std::string at(int32_t x, int32_t y)
    {
        return std::to_string(x) + " " + std::to_string(y);
    }

    // A release position, spread over every region, edge and button.
    void position(int32_t *x, int32_t *y)
    {
        switch (pick(0, 9)) {
        case 0: // anywhere
            *x = (int32_t)pick(0, 639);
            *y = (int32_t)pick(0, 349);
            break;
        case 1:
        case 2: // a tile-window cell
            *x = (int32_t)pick(0, 287);
            *y = (int32_t)pick(0, 287);
            break;
        case 3:
        case 4: // a data-window cell, x = 639 included
            *x = (int32_t)pick(352, 639);
            *y = (int32_t)pick(0, 287);
            break;
        case 5:
        case 6: { // inside a button, the mode buttons twice as often
            uint32_t b =
                chance(40) ? pick(BTN_SELECT_BANK, BTN_REPLACE_MODE) : pick(0, BTN_COUNT - 1);
            *x = (int32_t)pick((uint32_t)btn[b].x1 + 1, (uint32_t)btn[b].x2 - 1);
            *y = (int32_t)pick((uint32_t)btn[b].y1 + 1, (uint32_t)btn[b].y2 - 1);
            break;
        }
        case 7: { // on a button's frame or just outside it
            const Button &b = btn[pick(0, BTN_COUNT - 1)];
            int32_t xs[] = {b.x1 - 1, b.x1, b.x2, b.x2 + 1, (b.x1 + b.x2) / 2};
            int32_t ys[] = {b.y1 - 1, b.y1, b.y2, b.y2 + 1, (b.y1 + b.y2) / 2};
            *x = any(xs);
            *y = any(ys);
            break;
        }
        case 8: // an edge column or row, the rows 288..290 among them
            *x = chance(50) ? any(kEdgeX) : (int32_t)pick(0, 639);
            *y = chance(50) ? any(kEdgeY) : (int32_t)pick(0, 349);
            break;
        default: // off the screen on one side or both
            *x = chance(50) ? any(kFarOff) : (int32_t)pick(0, 639);
            *y = chance(50) ? any(kFarOff) : (int32_t)pick(0, 349);
            break;
        }
    }

    // A key code other than Escape: every code once first, then hex digits often
    // enough that bytes get typed.
    uint32_t key_code()
    {
        if (!first_keys.empty()) {
            uint32_t k = first_keys.back();
            first_keys.pop_back();
            return k;
        }
        static const uint32_t kDigits[] = {
            KB_SCAN_1,   KB_SCAN_2,   KB_SCAN_3,   KB_SCAN_4,   KB_SCAN_5,   KB_SCAN_6,
            KB_SCAN_7,   KB_SCAN_8,   KB_SCAN_9,   KB_SCAN_0,   KB_SCAN_A,   KB_SCAN_B,
            KB_SCAN_C,   KB_SCAN_D,   KB_SCAN_E,   KB_SCAN_F,   KB_SCAN_KP7, KB_SCAN_KP8,
            KB_SCAN_KP9, KB_SCAN_KP4, KB_SCAN_KP5, KB_SCAN_KP6, KB_SCAN_KP1, KB_SCAN_KP2,
            KB_SCAN_KP3, KB_SCAN_KP0};
        return chance(50) ? any(kDigits) : pick(KB_SCAN_ESC + 1, KB_CODE_MAX);
    }

    void random_pass(Input *s)
    {
        // Presses, motion and other buttons' releases come before or after
        // the one left release a pass may hold; none of them acts.
        auto noise = [&] {
            for (uint32_t n = pick(0, 2); n > 0; n--) {
                int32_t x, y;
                position(&x, &y);
                switch (pick(0, 2)) {
                case 0:
                    s->script += "move " + at(x, y) + "\n";
                    break;
                case 1:
                    s->script += "press " + at(x, y) + " " + any(kButtonNames) + "\n";
                    break;
                default:
                    s->script += "release " + at(x, y) + (chance(50) ? " right\n" : " middle\n");
                    break;
                }
            }
        };
        noise();
        if (chance(60)) {
            int32_t x, y;
            position(&x, &y);
            s->script += "release " + at(x, y) + "\n";
            // The kit confines the position before the editor sees it.
            int32_t cx = x < 0 ? 0 : x > 639 ? 639 : x, cy = y < 0 ? 0 : y > 349 ? 349 : y;
            if (cx <= 287 && cy <= 287)
                s->records += 1; // a tile's number typed into a byte
            else if (inside_button(BTN_REPLACE, cx, cy))
                s->records += 2; // up to 64 entries, 32 a record
        }
        noise();
        if (chance(45)) {
            uint32_t k = key_code();
            s->script += "key " + hex(k);
            for (const char *m : kModifierNames)
                if (chance(15))
                    s->script += std::string(" ") + m;
            s->script += "\n";
            if (is_hex_char(kb_keycode(k)))
                s->records += 1;
        }
        if (chance(8)) {
            // The grey keys mostly, any other key now and then.
            uint32_t k = chance(75) ? any(kGreyKeys) : pick(KB_SCAN_ESC + 1, KB_CODE_MAX);
            held[k] = !held[k];
            s->script += (held[k] ? "down " : "up ") + hex(k) + "\n";
        }
    }
};

uint64_t env_number(const char *name, uint64_t fallback)
{
    const char *v = getenv(name);
    if (!v || !*v)
        return fallback;
    char *end = nullptr;
    unsigned long long n = strtoull(v, &end, 0);
    return *end ? fallback : (uint64_t)n;
}

class Soak : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(Soak, UndoingEverythingSavesTheImageAsLoaded)
{
    const uint32_t size = GetParam();
    const uint32_t seed = (uint32_t)env_number("ZEKTO_SOAK_SEED", 0x5EED0000u ^ size);
    const uint64_t passes = env_number("ZEKTO_SOAK_PASSES", 10000);
    SCOPED_TRACE("image of " + std::to_string(size) + " bytes, seed " + std::to_string(seed) +
                 ", " + std::to_string(passes) + " passes (rerun with ZEKTO_SOAK_SEED=" +
                 std::to_string(seed) + " ZEKTO_SOAK_PASSES=" + std::to_string(passes) + ")");

    std::mt19937 rng(seed);
    Bytes img(size);
    for (uint8_t &b : img)
        b = (uint8_t)rng();
    Generator gen(rng());
    Session s(img, gen.make(passes).script);
    EXPECT_EQ(s.run.status, 0);
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.run.err, "");
    EXPECT_TRUE(s.dir.read("img.bin") == img) << "the loaded file was changed";
    Bytes saved = s.saved();
    ASSERT_EQ(saved.size(), img.size());
    size_t first_diff = 0;
    while (first_diff < img.size() && saved[first_diff] == img[first_diff])
        first_diff++;
    EXPECT_EQ(first_diff, img.size()) << "the saved image differs first at offset " << first_diff;
}

// Around one byte, one tile, the data window, the tile window, and about 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Soak, ::testing::Values(1u, 15u, 16u, 17u, 511u, 512u, 513u, 16384u, 16385u, 1048573u),
    [](const ::testing::TestParamInfo<uint32_t> &i) { return "Bytes" + std::to_string(i.param); });

} // namespace
