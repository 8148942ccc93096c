// The keyboard layer: the unshifted character table, the press queue with its
// modifier bits, and the table of keys held down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kb.h"

namespace
{

struct KeyCase {
    unsigned code;
    unsigned chr;
};

std::vector<KeyCase> character_cases()
{
    std::vector<KeyCase> v = {
        // Main-block digits: 1..9 then 0.
        {0x02, '1'},
        {0x03, '2'},
        {0x0A, '9'},
        {0x0B, '0'},
        // Symbols, unshifted.
        {0x0C, '-'},
        {0x0D, '='},
        {0x1A, '['},
        {0x1B, ']'},
        {0x27, ';'},
        {0x28, '\''},
        {0x29, '`'},
        {0x2B, '\\'},
        {0x33, ','},
        {0x34, '.'},
        {0x35, '/'},
        {0x39, ' '},
        // Control characters.
        {0x01, 0x1B},
        {0x0E, 0x08},
        {0x0F, 0x09},
        {0x1C, 0x0D},
        // Keypad: digits and signs, whatever Num Lock; *, / and Enter too.
        {0x47, '7'},
        {0x48, '8'},
        {0x49, '9'},
        {0x4A, '-'},
        {0x4B, '4'},
        {0x4C, '5'},
        {0x4D, '6'},
        {0x4E, '+'},
        {0x4F, '1'},
        {0x50, '2'},
        {0x51, '3'},
        {0x52, '0'},
        {0x53, '.'},
        {0x37, '*'},
        {0x62, '/'},
        {0x60, 0x0D},
        // Keys without a character: 0x100 + code.
        {0x66, 0x166},
        {0x67, 0x167},
        {0x68, 0x168},
        {0x69, 0x169},
        {0x6A, 0x16A},
        {0x6B, 0x16B},
        {0x6C, 0x16C},
        {0x6D, 0x16D},
        {0x6E, 0x16E},
        {0x6F, 0x16F},
        {0x3B, 0x13B},
        {0x44, 0x144},
        {0x57, 0x157},
        {0x58, 0x158}, // F1, F10, F11, F12
        {0x2A, 0x12A},
        {0x36, 0x136},
        {0x1D, 0x11D},
        {0x38, 0x138}, // shifts, ctrl, alt
        {0x3A, 0x13A},
        {0x45, 0x145},
        {0x46, 0x146},
        {0x61, 0x161},
        {0x64, 0x164},
        // Not key codes at all.
        {0x80, 0},
        {0x1FF, 0},
    };
    // Letters, row by row of the US layout: always lower case.
    const struct {
        unsigned first;
        const char *letters;
    } rows[] = {{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}};
    for (const auto &r : rows)
        for (unsigned i = 0; r.letters[i]; i++)
            v.push_back({r.first + i, (unsigned char)r.letters[i]});
    return v;
}

TEST(KeyTable, UnshiftedCharacters)
{
    for (const KeyCase &c : character_cases())
        EXPECT_EQ(kb_keycode(c.code), c.chr) << "code 0x" << std::hex << c.code;
}

TEST(KeyTable, EveryLetterAndDigitOnce)
{
    std::string seen;
    for (unsigned k = 1; k <= 0x7F; k++) {
        unsigned c = kb_keycode(k);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9' && (k < 0x47 || k > 0x53)))
            seen += (char)c;
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, "0123456789abcdefghijklmnopqrstuvwxyz");
}

class KeyQueue : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        kb_install(0);
    }
    void TearDown() override
    {
        kb_remove();
    }
};

TEST_F(KeyQueue, PressesComeOutInOrderWithModifierBits)
{
    EXPECT_EQ(kb_kbhit(), 0);
    EXPECT_EQ(kb_keypress(), 0u);
    kb_feed_press(KB_SCAN_A, KB_SHIFT_FLAG | KB_CAPSLOCK_FLAG);
    kb_feed_press(KB_SCAN_KP8, KB_NUMLOCK_FLAG);
    kb_feed_press(KB_SCAN_ESC, 0);
    kb_feed_press(KB_SCAN_DOWN, KB_CTRL_FLAG | KB_ALT_FLAG);
    ASSERT_NE(kb_kbhit(), 0);

    unsigned a = kb_keypress();
    EXPECT_EQ(a, (unsigned)(KB_SCAN_A | KB_SHIFT_FLAG | KB_CAPSLOCK_FLAG));
    EXPECT_EQ(kb_keycode(a & 0x7F), (unsigned)'a'); // shift and caps never change a letter
    unsigned kp8 = kb_keypress();
    EXPECT_EQ(kp8, (unsigned)(KB_SCAN_KP8 | KB_NUMLOCK_FLAG));
    EXPECT_EQ(kb_keycode(kp8 & 0x7F), (unsigned)'8');
    EXPECT_EQ(kb_keypress(), (unsigned)KB_SCAN_ESC);
    EXPECT_EQ(kb_keypress(), (unsigned)(KB_SCAN_DOWN | KB_CTRL_FLAG | KB_ALT_FLAG));
    EXPECT_EQ(kb_kbhit(), 0);
    EXPECT_EQ(kb_keypress(), 0u);
}

TEST_F(KeyQueue, CodesOutsideTheRangeAreIgnored)
{
    kb_feed_press(0, 0);
    kb_feed_press(0x80, 0);
    kb_feed_press(0x17F, 0);
    EXPECT_EQ(kb_kbhit(), 0);
    kb_feed_press(0x7F, 0);
    EXPECT_EQ(kb_keypress(), 0x7Fu);
}

TEST_F(KeyQueue, FullQueueDropsTheNewestPress)
{
    // 64 presses always fit; past the capacity the oldest ones survive.
    std::vector<unsigned> fed;
    for (unsigned i = 0; i < 1000; i++) {
        unsigned code = 1 + i % 0x7F;
        fed.push_back(code);
        kb_feed_press(code, 0);
    }
    std::vector<unsigned> got;
    while (kb_kbhit())
        got.push_back(kb_keypress());
    ASSERT_GE(got.size(), 64u);
    ASSERT_LT(got.size(), fed.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), fed.begin()));
    // Room again once read.
    kb_feed_press(KB_SCAN_SPACE, 0);
    EXPECT_EQ(kb_keypress(), (unsigned)KB_SCAN_SPACE);
}

TEST_F(KeyQueue, HeldTableKeepsGreyAndKeypadKeysApart)
{
    kb_feed_state(KB_SCAN_UP, true);
    kb_feed_state(KB_SCAN_KP2, true);
    EXPECT_NE(_kb_key[KB_SCAN_UP], 0);
    EXPECT_EQ(_kb_key[KB_SCAN_KP8], 0); // keypad 8 is not grey Up
    EXPECT_NE(_kb_key[KB_SCAN_KP2], 0);
    EXPECT_EQ(_kb_key[KB_SCAN_DOWN], 0); // nor keypad 2 grey Down
    kb_feed_state(KB_SCAN_UP, false);
    EXPECT_EQ(_kb_key[KB_SCAN_UP], 0);
    kb_feed_state(0x80, true); // no such entry: ignored, nothing overrun
    kb_feed_state(KB_SCAN_HOME, true);
    kb_release_all();
    for (int i = 0; i <= KB_CODE_MAX; i++)
        EXPECT_EQ(_kb_key[i], 0) << i;
}

TEST_F(KeyQueue, InstallAndRemoveStartAfresh)
{
    kb_feed_press(KB_SCAN_Q, 0);
    kb_feed_state(KB_SCAN_LEFT, true);
    kb_install(0);
    EXPECT_EQ(kb_kbhit(), 0);
    EXPECT_EQ(_kb_key[KB_SCAN_LEFT], 0);

    kb_feed_press(KB_SCAN_Q, 0);
    kb_feed_state(KB_SCAN_LEFT, true);
    kb_remove();
    kb_remove(); // a second removal does nothing more
    EXPECT_EQ(kb_kbhit(), 0);
    EXPECT_EQ(_kb_key[KB_SCAN_LEFT], 0);
}

} // namespace
