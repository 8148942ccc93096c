// The headless driver: its script language, parsed on its own, and the
// driver run in-process pass by pass through the kit's mouse poll.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "driver.h"
#include "grx.h"
#include "headless_script.h"
#include "kb.h"
#include "support.h"

namespace
{

// ---------------------------------------------------------------------------
// Parser

std::vector<HeadlessCmd> parse_ok(const std::string &text)
{
    std::vector<HeadlessCmd> cmds;
    std::string err;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
    // failed parse the caller still gets whatever is in cmds, so the tests check the size before
    // they index it.
    EXPECT_TRUE(headless_parse(text, "s.txt", &cmds, &err)) << text << ": " << err;
    return cmds;
}

std::string parse_error(const std::string &text)
{
    std::vector<HeadlessCmd> cmds;
    std::string err;
    // The caller compares err whole, file name and line number included, so the "s.txt" given here
    // is part of the expected texts.
    EXPECT_FALSE(headless_parse(text, "s.txt", &cmds, &err)) << text;
    return err;
}

TEST(ScriptParse, MouseCommands)
{
    // Positions are signed 32-bit numbers, decimal or hexadecimal: 0x1F is 31 and 0x27F is 2 * 256
    // + 7 * 16 + 15 = 639. The third line holds both ends of the range. Being off the screen is no
    // error to the parser; the driver confines positions later.
    auto c = parse_ok("release 10 20\n"
                      "press -5 0x1F right\n"
                      "release 2147483647 -2147483648 middle\n"
                      "press 1 2 left\n"
                      "move 0x27F 349\n");
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].op, HS_RELEASE);
    EXPECT_EQ(c[0].x, 10);
    EXPECT_EQ(c[0].y, 20);
    // No button was named on this line, so the left one is the default.
    EXPECT_EQ(c[0].button, GR_M_LEFT);
    EXPECT_EQ(c[0].line, 1);
    EXPECT_EQ(c[1].op, HS_PRESS);
    EXPECT_EQ(c[1].x, -5);
    EXPECT_EQ(c[1].y, 31);
    EXPECT_EQ(c[1].button, GR_M_RIGHT);
    EXPECT_EQ(c[2].x, INT32_MAX);
    EXPECT_EQ(c[2].y, INT32_MIN);
    EXPECT_EQ(c[2].button, GR_M_MIDDLE);
    EXPECT_EQ(c[3].button, GR_M_LEFT);
    EXPECT_EQ(c[4].op, HS_MOVE);
    EXPECT_EQ(c[4].x, 639);
    EXPECT_EQ(c[4].y, 349);
}

TEST(ScriptParse, KeyNamesAndCodes)
{
    const struct {
        const char *word;
        uint32_t code;
    } cases[] = {
        {"esc", 0x01},
        {"backspace", 0x0E},
        {"tab", 0x0F},
        {"enter", 0x1C},
        {"space", 0x39},
        {"1", 0x02},
        {"4", 0x05},
        {"9", 0x0A},
        {"0", 0x0B},
        {"q", 0x10},
        {"p", 0x19},
        {"a", 0x1E},
        {"l", 0x26},
        {"z", 0x2C},
        {"m", 0x32},
        {"kp7", 0x47},
        {"kp8", 0x48},
        {"kp9", 0x49},
        {"kp-", 0x4A},
        {"kp4", 0x4B},
        {"kp5", 0x4C},
        {"kp6", 0x4D},
        {"kp+", 0x4E},
        {"kp1", 0x4F},
        {"kp2", 0x50},
        {"kp3", 0x51},
        {"kp0", 0x52},
        {"kp.", 0x53},
        {"home", 0x66},
        {"up", 0x67},
        {"pgup", 0x68},
        {"left", 0x69},
        {"right", 0x6A},
        {"end", 0x6B},
        {"down", 0x6C},
        {"pgdn", 0x6D},
        // A code is always hexadecimal.
        {"0x04", 0x04},
        {"0x7f", 0x7F},
        {"0X1e", 0x1E},
        {"0x01", 0x01},
    };
    // "down" and "up" are commands as well as key names, so lines such as "down down" and "up up"
    // come out of this loop. The first word must be read as the command and the second as the key,
    // whatever they spell.
    for (const auto &k : cases) {
        for (const char *op : {"key", "down", "up"}) {
            auto c = parse_ok(std::string(op) + " " + k.word);
            ASSERT_EQ(c.size(), 1u);
            EXPECT_EQ(c[0].key, k.code) << op << " " << k.word;
            // The first letter tells the three commands apart: k, d, and u for what remains.
            EXPECT_EQ(c[0].op, op[0] == 'k' ? HS_KEY : op[0] == 'd' ? HS_DOWN : HS_UP);
        }
    }
    // Every letter has a name.
    for (char ch = 'a'; ch <= 'z'; ch++)
        EXPECT_EQ(parse_ok(std::string("key ") + ch).size(), 1u) << ch;
}

TEST(ScriptParse, KeyModifiers)
{
    // Modifiers are flags joined by OR, so their order does not matter and the second ctrl on the
    // last line changes nothing.
    auto c = parse_ok("key a\nkey a shift\nkey kp5 num caps\nkey 0x10 ctrl alt shift ctrl\n");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].mods, 0u);
    EXPECT_EQ(c[1].mods, (uint32_t)KB_SHIFT_FLAG);
    EXPECT_EQ(c[2].mods, (uint32_t)(KB_NUMLOCK_FLAG | KB_CAPSLOCK_FLAG));
    EXPECT_EQ(c[3].mods, (uint32_t)(KB_CTRL_FLAG | KB_ALT_FLAG | KB_SHIFT_FLAG));
}

TEST(ScriptParse, PassAndShot)
{
    // A bare pass counts as 1. 10000000 is the largest count allowed; NumbersOutOfRange holds the
    // rejected neighbour, 10000001.
    auto c = parse_ok("pass\npass 3\npass 0x10\npass 10000000\nshot a.png\nshot b.png pointer\n");
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].op, HS_PASS);
    EXPECT_EQ(c[0].count, 1u);
    EXPECT_EQ(c[1].count, 3u);
    EXPECT_EQ(c[2].count, 16u);
    EXPECT_EQ(c[3].count, 10000000u);
    EXPECT_EQ(c[4].op, HS_SHOT);
    EXPECT_EQ(c[4].file, "a.png");
    EXPECT_FALSE(c[4].pointer);
    EXPECT_EQ(c[5].file, "b.png");
    EXPECT_TRUE(c[5].pointer);
}

TEST(ScriptParse, CommentsBlankLinesAndSpacing)
{
    auto c = parse_ok("# a whole-line comment\n"
                      "\n"
                      "   \t  \n"
                      "\trelease\t 7   8 # after a command\n"
                      "key a#no blank before the comment\n"
                      "pass 2\r\n"
                      "#\n"
                      "move 1 2"); // no newline at the end
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].line, 4);
    EXPECT_EQ(c[0].x, 7);
    EXPECT_EQ(c[0].y, 8);
    EXPECT_EQ(c[1].key, 0x1Eu);
    // This line ended in \r\n; the carriage return must count as spacing, or the count would read
    // as a bad number.
    EXPECT_EQ(c[2].count, 2u);
    EXPECT_EQ(c[3].line, 8);
    EXPECT_TRUE(parse_ok("").empty());
    EXPECT_TRUE(parse_ok("\n\n# nothing\n").empty());
}

TEST(ScriptParse, Errors)
{
    // What a surplus word is called depends on the command. release takes an optional button
    // third, so "3" is an unknown button there, while move takes two numbers only and finds it
    // unexpected. Likewise "10" is looked up as a key name, since a key code needs its 0x.
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"jump 1 2", "s.txt:1: unknown command 'jump'"},
        {"pass\n\nclick 1 2", "s.txt:3: unknown command 'click'"},
        {"release 10", "s.txt:1: missing y position"},
        {"press", "s.txt:1: missing x position"},
        {"move 1 2 3", "s.txt:1: unexpected '3'"},
        {"release x 2", "s.txt:1: bad x position 'x'"},
        {"release 1 0x", "s.txt:1: bad y position '0x'"},
        {"release 1 2 3", "s.txt:1: unknown button '3'"},
        {"press 1 2 left right", "s.txt:1: unexpected 'right'"},
        {"release 1.5 2", "s.txt:1: bad x position '1.5'"},
        {"release +1 2", "s.txt:1: bad x position '+1'"},
        {"key", "s.txt:1: missing key"},
        {"key 10", "s.txt:1: unknown key '10'"},
        {"key A", "s.txt:1: unknown key 'A'"},
        {"key kp", "s.txt:1: unknown key 'kp'"},
        {"key 0xg1", "s.txt:1: bad key code '0xg1'"},
        {"key a meta", "s.txt:1: unknown modifier 'meta'"},
        {"down a shift", "s.txt:1: unexpected 'shift'"},
        {"up", "s.txt:1: missing key"},
        {"pass two", "s.txt:1: bad pass count 'two'"},
        {"pass 1 2", "s.txt:1: unexpected '2'"},
        {"shot", "s.txt:1: missing file name"},
        {"shot a.png cursor", "s.txt:1: unexpected 'cursor'"},
        {"title", "s.txt:1: missing file name"},
        {"title t.txt more", "s.txt:1: unexpected 'more'"},
        {"# ok\nrelease 1 2\nrelease 1 2 4 # bad", "s.txt:3: unknown button '4'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    // Bytes a terminal would not show, a zero byte above all, are spelled out.
    EXPECT_EQ(parse_error(std::string("key a\0b\x1b", 8)), "s.txt:1: unknown key 'a\\x00b\\x1B'");
}

TEST(ScriptParse, NumbersOutOfRange)
{
    // These lie just past the limits, or far past them. Key codes run from 0x01 to 0x7F, so 0x80
    // and both spellings of zero fail. The 18-digit hexadecimal code needs 72 bits and must be
    // refused rather than wrap round to a small value.
    const char *lines[] = {
        "release 2147483648 0",
        "release 0 -2147483649",
        "move 0x80000000 0",
        "press 99999999999999999999999 0",
        "key 0x80",
        "key 0x0",
        "key 0x00",
        "down 0x100",
        "up 0xFFFFFFFFFFFFFFFFFF",
        "pass 0",
        "pass 10000001",
        "pass -1",
    };
    // The good first line shows that the message names the line of the bad number, here 2, and not
    // simply the first.
    for (const char *l : lines)
        EXPECT_EQ(parse_error(std::string("pass\n") + l), "s.txt:2: number out of range") << l;
}

TEST(ScriptParse, ArbitraryBytesDoNotUpsetIt)
{
    // The parser is also fed junk; it must only ever accept or reject.
    std::string junk;
    // 131 is odd, so the sequence goes through all 256 byte values before it repeats: 16 times
    // each in 4096 bytes, zero bytes and newlines among them. The junk is the same on every run.
    for (int i = 0; i < 4096; i++)
        junk += (char)((i * 131 + 7) % 256);
    std::vector<HeadlessCmd> cmds;
    std::string err;
    EXPECT_FALSE(headless_parse(junk, "j", &cmds, &err));
    // rfind from position 0 can match only at the start, so this is a prefix test. The rest of the
    // message is left open.
    EXPECT_EQ(err.rfind("j:", 0), 0u) << err;
    // The explicit length 6 keeps the zero byte and the letter after it; built from the bare
    // literal, the string would end at the zero byte.
    EXPECT_FALSE(headless_parse(std::string("key \0a", 6), "j", &cmds, &err));
}

// ---------------------------------------------------------------------------
// The driver in-process

class Driver : public ::testing::Test
{
  protected:
    Scratch dir;
    // extra is appended straight after the script's path, so it must bring its own leading space,
    // as in " nomouse". The script is written first because GrSetDriver reads it at once and ends
    // the program if it cannot.
    void start(const std::string &script, const std::string &extra = "")
    {
        dir.write("script.txt", script);
        std::string choice = "headless script=" + dir.path("script.txt") + extra;
        ASSERT_EQ(GrSetDriver(choice.c_str()), 1);
        // The tests rely on this size: positions are confined to 639 and 349, and the shots are
        // 640 x 350.
        GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
        GrMouseInitN(128);
        GrMouseEventEnable(0, 1);
        kb_install(0);
    }
    // Runs after a failed ASSERT in the test body too, so the next test does not inherit the
    // graphics mode or the keyboard handler.
    void TearDown() override
    {
        GrMouseEraseCursor();
        GrSetMode(GR_default_text);
        kb_remove();
    }
    // With this mask a call runs one pass and returns even if nothing matched, flags then being 0.
    // That lets the tests step through a script pass by pass; waiting for GR_M_LEFT_UP alone runs
    // on through the passes instead.
    static GrMouseEvent poll()
    {
        GrMouseEvent ev;
        GrMouseGetEventT(0x104, &ev, -1);
        return ev;
    }
};

TEST_F(Driver, EachPollRunsOnePass)
{
    // A pass command ends the current pass, and its count includes that one: "pass 3" closes pass
    // 2 and adds two empty passes. The script therefore lasts five polls, the sixth brings Escape
    // and the seventh nothing.
    start("release 10 20\n"
          "key a shift\n"
          "key kp8 num\n"
          "down up\n"
          "pass\n"
          "move 5 5\n"
          "press 700 -3 right\n"
          "release 30 40\n"
          "up up\n"
          "pass 3\n"
          "down 0x48\n"
          "release 1 2\n");

    GrMouseEvent ev = poll(); // pass 1
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 10);
    EXPECT_EQ(ev.y, 20);
    EXPECT_EQ(kb_keypress(), (unsigned)(KB_SCAN_A | KB_SHIFT_FLAG));
    EXPECT_EQ(kb_keypress(), (unsigned)(KB_SCAN_KP8 | KB_NUMLOCK_FLAG));
    // "down up" queued no key press; it shows only in the _kb_key table, checked next.
    EXPECT_EQ(kb_keypress(), 0u);
    EXPECT_NE(_kb_key[KB_SCAN_UP], 0);

    ev = poll(); // pass 2: the motion and the right press are passed over
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 30);
    EXPECT_EQ(ev.y, 40);
    // The right press raised no event of its own here, yet its button is still held and is
    // reported with the left release.
    EXPECT_EQ(ev.buttons, GR_M_RIGHT);
    EXPECT_EQ(_kb_key[KB_SCAN_UP], 0);

    for (int i = 0; i < 2; i++) { // the two empty polls of "pass 3"
        ev = poll();
        EXPECT_EQ(ev.flags, 0);
        // An empty pass keeps the last position.
        EXPECT_EQ(ev.x, 30);
        EXPECT_EQ(_kb_key[KB_SCAN_KP8], 0);
    }

    ev = poll(); // the last commands, without a closing pass
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 1);
    EXPECT_NE(_kb_key[KB_SCAN_KP8], 0);
    EXPECT_EQ(kb_kbhit(), 0);

    ev = poll(); // used up: Escape, once
    EXPECT_EQ(ev.flags, 0);
    EXPECT_EQ(kb_keypress(), (unsigned)KB_SCAN_ESC);
    poll();
    EXPECT_EQ(kb_kbhit(), 0);
}

TEST_F(Driver, PositionsOffTheScreenAreConfined)
{
    // On the 640 x 350 screen 700 becomes 639 and -3 becomes 0, then -9 becomes 0 and 99999
    // becomes 349. The press shows in buttons but not in flags, as poll() does not pick up
    // presses.
    start("press 700 -3\npass\nrelease -9 99999\n");
    GrMouseEvent ev = poll();
    EXPECT_EQ(ev.flags, 0);
    EXPECT_EQ(ev.x, 639);
    EXPECT_EQ(ev.y, 0);
    EXPECT_EQ(ev.buttons, GR_M_LEFT);
    ev = poll();
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 0);
    EXPECT_EQ(ev.y, 349);
}

TEST_F(Driver, WaitingPollRunsThePassesUntilTheEvent)
{
    // One call runs seven passes: five from "pass 5", one with the motion, and the last with the
    // release.
    start("pass 5\nmove 3 3\npass\nrelease 8 9\n");
    GrMouseEvent ev;
    GrMouseGetEventT(GR_M_LEFT_UP, &ev, -1);
    EXPECT_EQ(ev.flags, GR_M_LEFT_UP);
    EXPECT_EQ(ev.x, 8);
    EXPECT_EQ(ev.y, 9);
}

TEST_F(Driver, WaitingPollGivesUpAfterItsTimeout)
{
    // The count must be large enough to outlast the 5 ms timeout; a small one would let the
    // release arrive in time.
    start("pass 10000000\nrelease 8 9\n");
    GrMouseEvent ev;
    GrMouseGetEventT(GR_M_LEFT_UP, &ev, 5);
    EXPECT_EQ(ev.flags, 0);
    // The release never ran, so the pointer is still where it started, at half of 640.
    EXPECT_EQ(ev.x, 320);
}

TEST_F(Driver, WithoutAScriptEscapeComesAtTheFirstPoll)
{
    // start() is not used, so the keyboard must be installed here for the Escape to be read.
    ASSERT_EQ(GrSetDriver("headless"), 1);
    kb_install(0);
    EXPECT_EQ(GrMouseDetect(), 1);
    poll();
    EXPECT_EQ(kb_keypress(), (unsigned)KB_SCAN_ESC);
    EXPECT_EQ(kb_keypress(), 0u);
}

TEST_F(Driver, NoMouseOption)
{
    start("", " nomouse");
    EXPECT_EQ(GrMouseDetect(), 0);
}

TEST_F(Driver, ShotsHoldTheColourValuesAndThePalette)
{
    // The opening pass leaves a gap between two polls in which the test sets up the screen. Both
    // shots are then taken in the second poll, the move between them putting the pointer at 100,
    // 60 for b.png.
    start("pass\n"
          "shot " +
          dir.path("a.png") +
          "\n"
          "move 100 60\n"
          "shot " +
          dir.path("b.png") +
          " pointer\n"
          "pass\n");
    // Black and white give up their palette entries so that the loop can fill entries 0 to 15 in
    // order. The drawing below uses plain numbers as colours and needs colour i in entry i: 4 is
    // 255, 40, 0, or 0xFF2800, and 15 is 0, 150, 255, or 0x0096FF.
    GrFreeColor(GrBlack());
    GrFreeColor(GrWhite());
    for (int i = 0; i < 16; i++)
        GrAllocColor(i == 4 ? 255 : 0, i * 10, i == 15 ? 255 : 0);
    // A 2 x 2 pointer, all colour 9, hot spot at its corner.
    const char pic[4] = {1, 1, 1, 1};
    // The first element is the number of colours that follow; a 1 in pic picks the first of them,
    // 9.
    const GrColor table[2] = {1, 9};
    GrCursor *cur = GrBuildCursor(pic, 2, 2, 2, 0, 0, table);
    GrMouseSetCursor(cur);
    GrMouseDisplayCursor();

    poll(); // pass 1; what is drawn now shows in the shots of the next poll
    GrFilledBox(10, 20, 19, 29, 4);
    GrPlotNC(639, 349, 15);
    poll();

    for (const char *name : {"a.png", "b.png"}) {
        Shot s = load_shot(dir.path(name));
        ASSERT_EQ(s.w, 640);
        ASSERT_EQ(s.h, 350);
        ASSERT_GE(s.rgb.size(), 16u);
        EXPECT_EQ(s.rgb[0], 0x000000u);
        EXPECT_EQ(s.rgb[4], 0xFF2800u);
        EXPECT_EQ(s.rgb[7], 0x004600u);
        EXPECT_EQ(s.rgb[15], 0x0096FFu);
        EXPECT_EQ(s.count_not(10, 20, 19, 29, 4), 0) << name;
        EXPECT_EQ(s.at(639, 349), 15);
        EXPECT_EQ(s.at(9, 20), 0);
        EXPECT_EQ(s.count_not(0, 0, 639, 19, 0), 0);
        bool pointer = name[0] == 'b';
        // The pointer covers 2 x 2 pixels. In b.png none of these four differs from 9, in a.png
        // all four do. The next check sees the same four against a background of 0, and stops at
        // 638, 348 to leave out the pixel plotted in the corner.
        EXPECT_EQ(s.count_not(100, 60, 101, 61, 9), pointer ? 0 : 4) << name;
        EXPECT_EQ(s.count_not(30, 30, 638, 348, 0), pointer ? 4 : 0) << name;
    }
    // The pointer never went into the screen itself.
    EXPECT_EQ(GrScreenContext()->pixels[60 * 640 + 100], 0);
    GrDestroyCursor(cur);
}

TEST_F(Driver, ShotNamesAreRelativeToTheWorkingDirectory)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The working directory belongs to the whole process. It is restored after poll(), which
    // writes the shot, and before the tests that follow.
    ASSERT_EQ(chdir(dir.dir.c_str()), 0);
    start("shot rel.png\n");
    poll();
    EXPECT_EQ(chdir(old), 0);
    EXPECT_TRUE(dir.exists("rel.png"));
}

// ---------------------------------------------------------------------------
// What ends the program with status 2

TEST(DriverDeathTest, MalformedOrUnreadableScript)
{
    Scratch dir;
    dir.write("bad.txt", "release 1 2\npass\njump 3 4\n");
    std::string bad = dir.path("bad.txt");
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run.
    // The text is a pattern sought in what the child wrote to stderr.
    EXPECT_EXIT(GrSetDriver(("headless script=" + bad).c_str()), ::testing::ExitedWithCode(2),
                bad + ":3: unknown command 'jump'\n");
    dir.write("range.txt", "key 0x80\n");
    EXPECT_EXIT(GrSetDriver(("headless script=" + dir.path("range.txt")).c_str()),
                ::testing::ExitedWithCode(2), "range.txt:1: number out of range");
    // Never written, so opening it fails; this pattern and the next end in the system's own error
    // text.
    std::string missing = dir.path("missing.txt");
    EXPECT_EXIT(GrSetDriver(("headless script=" + missing).c_str()), ::testing::ExitedWithCode(2),
                missing + ": No such file or directory");
    EXPECT_EXIT(GrSetDriver(("headless script=" + dir.dir).c_str()), ::testing::ExitedWithCode(2),
                dir.dir + ": Is a directory");
}

TEST(DriverDeathTest, UnknownOption)
{
    EXPECT_EXIT(GrSetDriver("headless fast"), ::testing::ExitedWithCode(2),
                "unknown option 'fast'");
    // An empty path is not taken as a file name: the whole word is refused as an option.
    EXPECT_EXIT(GrSetDriver("headless script="), ::testing::ExitedWithCode(2),
                "unknown option 'script='");
}

TEST(DriverDeathTest, ShotThatCannotBeWritten)
{
    Scratch dir;
    dir.write("s.txt", "pass\nshot /nonexistent-dir/x.png\n");
    std::string script = dir.path("s.txt");
    // The line printed between the two polls proves that the first pass went through and that the
    // exit came with the shot in the second. The message names the script line of the shot, 2.
    EXPECT_EXIT(
        {
            GrSetDriver(("headless script=" + script).c_str());
            GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
            GrMouseEvent ev;
            GrMouseGetEventT(0x104, &ev, -1);
            fprintf(stderr, "first pass done\n");
            GrMouseGetEventT(0x104, &ev, -1);
        },
        ::testing::ExitedWithCode(2),
        "first pass done\n" + script +
            ":2: cannot write shot /nonexistent-dir/x.png: No such file or directory\n");
}

// Poll 1 brings the Escape, polls 2 to 1,000 are the 999 allowed after it, and the 1,001st ends
// the program. The pattern wants the printed line followed by at least one more character, so a
// message must come, but its wording is left open.
TEST(DriverDeathTest, SessionStillRunningAfterTheScriptIsEnded)
{
    // The Escape poll and 999 more are fine; the 1,000th after it is not.
    EXPECT_EXIT(
        {
            GrSetDriver("headless");
            GrMouseEvent ev;
            for (int i = 0; i < 1000; i++)
                GrMouseGetEventT(0x104, &ev, -1);
            fprintf(stderr, "still here\n");
            GrMouseGetEventT(0x104, &ev, -1);
        },
        ::testing::ExitedWithCode(2), "still here\n.+");
}

} // namespace
