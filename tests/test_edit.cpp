// Byte editing in the Edit Data mode: typing hex digits, entering a clicked
// tile's number, the undo chain, seen in the bytes that Save writes and on
// the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "zekto.h"

namespace
{

typedef std::vector<std::pair<uint32_t, uint8_t>> Changes;

const char EDIT_DATA[] = "release 200 297\npass\n";
const char UNDO[] = "release 20 310\npass\n";
const char SAVE[] = "release 56 310\npass\n";

// A release inside data cell (col, row).
std::string click_cell(int col, int row)
{
    return "release " + std::to_string(356 + 9 * col) + " " + std::to_string(5 + 18 * row) +
           "\npass\n";
}

// A release on the cell of offset off while the data window starts at 0.
std::string click_byte(uint32_t off)
{
    return click_cell((int)(off % 32), (int)(off / 32));
}

// A release inside tile-window cell (col, row).
std::string click_tile(int col, int row)
{
    return "release " + std::to_string(9 * col + 4) + " " + std::to_string(9 * row + 4) +
           "\npass\n";
}

// One key press per pass; a word may carry modifiers ("a shift").
std::string keys(const std::vector<std::string> &words)
{
    std::string s;
    for (const std::string &w : words)
        s += "key " + w + "\npass\n";
    return s;
}

// The two digit keys of each byte, in lower case.
std::string type_bytes(const Bytes &values)
{
    std::string s;
    for (uint8_t v : values) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", v);
        s += keys({std::string(1, hex[0]), std::string(1, hex[1])});
    }
    return s;
}

Bytes with(Bytes img, const Changes &changes)
{
    for (const auto &c : changes)
        img.at(c.first) = c.second;
    return img;
}

// "" when equal, else the size or the first differing offsets.
std::string diff(const Bytes &got, const Bytes &want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    std::string d;
    int shown = 0;
    for (size_t i = 0; i < got.size() && shown < 8; i++) {
        if (got[i] != want[i]) {
            char buf[48];
            snprintf(buf, sizeof buf, "[0x%zx] 0x%02x want 0x%02x; ", i, got[i], want[i]);
            d += buf;
            shown++;
        }
    }
    return d;
}

std::string status_text(uint32_t g, uint32_t t, uint32_t d)
{
    char buf[64];
    snprintf(buf, sizeof buf, "gpos: 0x%6.6x tpos: 0x%6.6x dpos: 0x%6.6x", g, t, d);
    return buf;
}

// Pixels on the outline of the box (x1, y1)-(x2, y2) that are not c.
int outline_not(const Shot &s, int x1, int y1, int x2, int y2, int c)
{
    return s.count_not(x1, y1, x2, y1, c) + s.count_not(x1, y2, x2, y2, c) +
           s.count_not(x1, y1 + 1, x1, y2 - 1, c) + s.count_not(x2, y1 + 1, x2, y2 - 1, c);
}

// The frame around the single data cell (col, row).
int cell_frame_not(const Shot &s, int col, int row, int c)
{
    return outline_not(s, 351 + 9 * col, 18 * row, 360 + 9 * col, 18 + 18 * row, c);
}

// The hex digit glyphs 0..F, rows top to bottom, three pixels each.
const char *const GLYPH[16] = {
    "010101101101101101101010", "010110010010010010010111", "010101001001010100100111",
    "010101001010001001101010", "100100101101111001001001", "111100100110001001101010",
    "010101100100110101101010", "111001001001010010010010", "010101101010101101101010",
    "010101101011001001101010", "010101101111101101101101", "110101101110101101101110",
    "010101100100100100101010", "110101101101101101101110", "111100100110100100100111",
    "111100100110100100100100"};

// Pixels of data cell (col, row) whose two digits differ from byte v.
int cell_digits_mismatch(const Shot &s, int col, int row, uint8_t v)
{
    int bad = 0;
    for (int half = 0; half < 2; half++) {
        const char *g = GLYPH[half ? v & 15 : v >> 4];
        int x0 = 352 + 9 * col + 4 * half, y0 = 10 + 18 * row;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 3; c++)
                bad += s.at(x0 + c, y0 + r) != (g[3 * r + c] == '1' ? 15 : 0);
    }
    return bad;
}

struct Session {
    Scratch dir;
    RunResult run;
    Bytes saved() const
    {
        return dir.read("zekto.smc");
    }
    Shot shot(const std::string &name) const
    {
        return load_shot(dir.path(name));
    }
};

// Runs script (after the start-up pass) on image img given as "img.bin".
void run_on(Session &s, const Bytes &img, const std::string &script)
{
    s.dir.write("img.bin", img);
    s.run = run_script(s.dir, "pass\n" + script, {"img.bin"});
    EXPECT_EQ(s.run.status, 0) << s.run.err;
}

// Every byte differs from the values the tests type.
Bytes image1k()
{
    return make_image(1024, [](size_t i) { return i * 7 + 3; });
}

struct EditCase {
    const char *name;
    std::string script; // after Edit Data and a click on the byte at 0x100
    Changes changes;
};

TEST(ByteTyping, KeysWriteTheSelectedByte)
{
    const std::vector<EditCase> cases = {
        {"two digits", keys({"4", "1"}), {{0x100, 0x41}}},
        {"undo restores", keys({"4", "1"}) + UNDO, {}},
        {"undo selects the byte again",
         keys({"4", "1"}) + UNDO + keys({"5", "6"}),
         {{0x100, 0x56}}},
        {"undo with nothing typed", UNDO, {}},
        {"letters", keys({"a", "b"}), {{0x100, 0xAB}}},
        {"shift and caps lock",
         keys({"a shift", "b caps", "f caps shift", "e"}),
         {{0x100, 0xAB}, {0x101, 0xFE}}},
        {"ctrl and alt", keys({"d ctrl", "c alt"}), {{0x100, 0xDC}}},
        {"keypad without num lock", keys({"kp4", "kp1"}), {{0x100, 0x41}}},
        {"keypad with num lock", keys({"kp9 num", "kp0 num"}), {{0x100, 0x90}}},
        {"a run moves on",
         keys({"1", "2", "3", "4", "0", "0"}),
         {{0x100, 0x12}, {0x101, 0x34}, {0x102, 0x00}}},
        {"letter g between digits", keys({"4", "g", "1"}), {{0x100, 0x41}}},
        {"enter between digits", keys({"4", "enter", "1"}), {{0x100, 0x41}}},
        {"tab between digits", keys({"4", "tab", "1"}), {{0x100, 0x41}}},
        {"a click drops the pending digit",
         keys({"4"}) + click_byte(0x105) + keys({"1", "2"}),
         {{0x105, 0x12}}},
    };
    const Bytes img = image1k();
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, img, std::string(EDIT_DATA) + click_byte(0x100) + c.script + SAVE);
        EXPECT_EQ(diff(s.saved(), with(img, c.changes)), "");
    }
}

TEST(ByteTyping, ClickPastTheImageKeepsTheSelection)
{
    // 300 bytes: row 15 of the window lies past the end, so a click there
    // leaves 0x100 selected, with its pending digit, and the digits go there.
    const Bytes img = make_image(300, [](size_t i) { return i * 7 + 3; });
    Session s;
    run_on(s, img,
           std::string(EDIT_DATA) + click_byte(0x100) + keys({"7"}) + click_cell(0, 15) +
               keys({"8"}) + SAVE);
    EXPECT_EQ(diff(s.saved(), with(img, {{0x100, 0x78}})), "");
}

TEST(ByteTyping, NothingChangesBeforeAnySelection)
{
    const Bytes img = image1k();
    Session s;
    run_on(s, img,
           std::string(EDIT_DATA) + keys({"4", "1", "a", "b"}) + click_tile(0, 0) + "shot s.png\n" +
               SAVE);
    EXPECT_EQ(diff(s.saved(), img), "");
    // The window did not scroll to a selection that does not exist.
    Shot shot = s.shot("s.png");
    EXPECT_EQ(text_mismatch(shot, status_text(0, 0, 0), 286, 292, 15, 0), 0);
    EXPECT_EQ(cell_digits_mismatch(shot, 0, 0, img[0]), 0);
}

TEST(ByteTyping, ThirtyThreeBytesMakeTwoUndoRecords)
{
    const Bytes img = image1k();
    Bytes typed;
    Changes changes;
    for (uint32_t i = 0; i < 33; i++) {
        typed.push_back((uint8_t)(0xC0 + i));
        changes.push_back({0x100 + i, (uint8_t)(0xC0 + i)});
    }
    Session s;
    // Saving twice: the first save's result becomes "zekto.BAK".
    run_on(s, img,
           std::string(EDIT_DATA) + click_byte(0x100) + type_bytes(typed) + UNDO + "shot u1.png\n" +
               SAVE + UNDO + "shot u2.png\n" + SAVE);
    Changes first32(changes.begin(), changes.begin() + 32);
    EXPECT_EQ(diff(s.dir.read("zekto.BAK"), with(img, first32)), "") << "after the first Undo";
    EXPECT_EQ(diff(s.saved(), img), "") << "after the second Undo";

    // The first Undo selects 0x120, cell (0, 9); the second the whole row 8.
    Shot u1 = s.shot("u1.png");
    EXPECT_EQ(cell_frame_not(u1, 0, 9, 15), 0);
    Shot u2 = s.shot("u2.png");
    EXPECT_EQ(outline_not(u2, 351, 144, 639, 162, 15), 0);
    // The old frame of 0x120 is gone but for its top, row 8's bottom.
    EXPECT_EQ(u2.count_not(351, 163, 351, 180, 0) + u2.count_not(360, 163, 360, 180, 0) +
                  u2.count_not(352, 180, 359, 180, 0),
              0);
}

TEST(ByteTyping, RunPastTheLastCellInViewMovesTheWindowOn)
{
    const Bytes img = image1k();
    Session s;
    run_on(s, img,
           std::string(EDIT_DATA) + click_cell(31, 15) + keys({"1", "2"}) + "shot p1.png\n" +
               keys({"3"}) + "shot p2.png\n" + keys({"4"}) + "shot p3.png\n" + SAVE);
    EXPECT_EQ(diff(s.saved(), with(img, {{511, 0x12}, {512, 0x34}})), "");

    // 511 written: the selection (512) is out of view and nothing scrolled.
    Shot p1 = s.shot("p1.png");
    EXPECT_EQ(text_mismatch(p1, status_text(0, 0, 0), 286, 292, 15, 0), 0);
    EXPECT_EQ(cell_frame_not(p1, 31, 15, 0), 0);
    EXPECT_EQ(cell_digits_mismatch(p1, 31, 15, 0x12), 0);
    // The next digit brings 512 into the first cell; it still shows its old byte.
    Shot p2 = s.shot("p2.png");
    EXPECT_EQ(text_mismatch(p2, status_text(0, 0, 512), 286, 292, 15, 0), 0);
    EXPECT_EQ(cell_frame_not(p2, 0, 0, 15), 0);
    EXPECT_EQ(cell_digits_mismatch(p2, 0, 0, img[512]), 0);
    // The second digit completes it there; the window stays.
    Shot p3 = s.shot("p3.png");
    EXPECT_EQ(text_mismatch(p3, status_text(0, 0, 512), 286, 292, 15, 0), 0);
    EXPECT_EQ(cell_digits_mismatch(p3, 0, 0, 0x34), 0);
    EXPECT_EQ(cell_frame_not(p3, 1, 0, 15), 0);
}

TEST(ByteTyping, WritingTheLastByteEndsTheRun)
{
    // 300 bytes: the last byte is in cell (11, 9), romsize in cell (12, 9).
    const Bytes img = make_image(300, [](size_t i) { return i * 7 + 3; });
    Session s;
    run_on(s, img,
           std::string(EDIT_DATA) + click_byte(299) + keys({"5", "6"}) + "shot l1.png\n" +
               keys({"7", "8"}) + click_tile(0, 0) + "shot l2.png\n" + SAVE);
    EXPECT_EQ(diff(s.saved(), with(img, {{299, 0x56}})), "");
    for (const char *name : {"l1.png", "l2.png"}) {
        SCOPED_TRACE(name);
        Shot shot = s.shot(name);
        EXPECT_EQ(cell_frame_not(shot, 12, 9, 15), 0) << "framed one past the end";
        EXPECT_EQ(shot.count_not(352 + 9 * 12, 163, 359 + 9 * 12, 179, 0), 0) << "cleared";
        EXPECT_EQ(cell_digits_mismatch(shot, 11, 9, 0x56), 0);
    }
}

TEST(ByteTyping, RunThatEndsTheImageBelowTheWindowDoesNotScroll)
{
    // 512 bytes: the last byte is the window's last cell, romsize lies below.
    const Bytes img = make_image(512, [](size_t i) { return i * 7 + 3; });
    Session s;
    run_on(s, img,
           std::string(EDIT_DATA) + click_cell(31, 15) + keys({"5", "6", "7"}) + "shot e.png\n" +
               keys({"8"}) + SAVE);
    EXPECT_EQ(diff(s.saved(), with(img, {{511, 0x56}})), "");
    Shot shot = s.shot("e.png");
    EXPECT_EQ(text_mismatch(shot, status_text(0, 0, 0), 286, 292, 15, 0), 0);
    EXPECT_EQ(cell_digits_mismatch(shot, 31, 15, 0x56), 0);
    EXPECT_EQ(cell_digits_mismatch(shot, 0, 0, img[0]), 0);
}

TEST(TileClick, WritesTheTileNumberCountedFromTheBaseTile)
{
    // The base tile is tile-window cell (4, 1): offset 576, tile 36 of the
    // sheet; cell (c, r) holds sheet tile 32r + c.
    const std::vector<EditCase> cases = {
        {"the base tile itself", click_tile(4, 1), {{0x100, 0x00}}},
        {"16 tiles after", click_tile(20, 1), {{0x100, 0x10}}},
        {"255 tiles after", click_tile(3, 9), {{0x100, 0xFF}}},
        {"256 tiles after", click_tile(4, 9), {}},
        {"one tile before", click_tile(3, 1), {}},
        {"the top-left cell, before it", click_tile(0, 0), {}},
        {"two in a row", click_tile(5, 1) + click_tile(6, 1), {{0x100, 0x01}, {0x101, 0x02}}},
        {"drops a pending digit",
         keys({"4"}) + click_tile(4, 1) + keys({"1", "2"}),
         {{0x100, 0x00}, {0x101, 0x12}}},
        {"undo takes it back", click_tile(20, 1) + UNDO, {}},
    };
    const Bytes img = make_image(16384, [](size_t i) { return i * 7 + 3; });
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, img, click_tile(4, 1) + EDIT_DATA + click_byte(0x100) + c.script + SAVE);
        EXPECT_EQ(diff(s.saved(), with(img, c.changes)), "");
    }
}

TEST(UndoChain, TypingAfterUndo)
{
    const std::vector<EditCase> cases = {
        // 0x110 does not follow the head record (0x100, 2 entries): a new record.
        {"a new record at the restored position",
         keys({"1", "1", "2", "2"}) + click_byte(0x110) + keys({"3", "3", "4", "4"}) + UNDO +
             keys({"5", "5"}) + UNDO,
         {{0x100, 0x11}, {0x101, 0x22}}},
        {"then the older record",
         keys({"1", "1", "2", "2"}) + click_byte(0x110) + keys({"3", "3", "4", "4"}) + UNDO +
             keys({"5", "5"}) + UNDO + UNDO,
         {}},
        {"a second byte joins the new record",
         keys({"1", "1"}) + click_byte(0x110) + keys({"3", "3"}) + UNDO +
             keys({"5", "5", "6", "6"}) + UNDO,
         {{0x100, 0x11}}},
        // 0x102 directly follows the head record (0x100, 2 entries): it joins it.
        {"continuing the head record",
         keys({"1", "1", "2", "2"}) + click_byte(0x102) + keys({"3", "3"}) + UNDO +
             keys({"5", "5"}) + UNDO,
         {}},
    };
    const Bytes img = image1k();
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, img, std::string(EDIT_DATA) + click_byte(0x100) + c.script + SAVE);
        EXPECT_EQ(diff(s.saved(), with(img, c.changes)), "");
    }
}

} // namespace

// Undo records come from the nothrow allocation; this one fails on demand.
static bool fail_allocation = false;

void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    if (fail_allocation)
        return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

namespace
{

TEST(UndoChain, NoChangeWithoutItsRecord)
{
    // A refused write returns before any drawing, so no kit is needed.
    Bytes img = make_image(64, [](size_t i) { return 0x80 + i; });
    rom = img.data();
    romsize = (uint32_t)img.size();
    undo = nullptr;
    undoflag = 1;
    cp = 0;
    dstart = dend = 5;

    fail_allocation = true;
    editData(0x41);
    fail_allocation = false;
    EXPECT_EQ(img[5], 0x85);
    EXPECT_EQ(dstart, 5u);
    EXPECT_EQ(dend, 5u);
    EXPECT_EQ(undo, nullptr);

    // A full record: the next byte of the run needs a new one.
    for (uint32_t p = 10; p < 42; p++)
        addUndo(p, img[p]);
    ASSERT_NE(undo, nullptr);
    dstart = dend = 42;
    fail_allocation = true;
    editData(0x41);
    fail_allocation = false;
    EXPECT_EQ(img[42], 0x80 + 42);
    EXPECT_EQ(dstart, 42u);
    EXPECT_EQ(undo->pos, 10u);
    EXPECT_EQ(undo->len, 32);
    EXPECT_EQ(undo->prev, nullptr);

    delete undo;
    undo = nullptr;
    rom = nullptr;
    romsize = 0;
    dstart = dend = NO_SELECTION;
}

} // namespace
