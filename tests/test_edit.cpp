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

using press::kEditData, press::kSave, press::kUndo;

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

// The frame around the single data cell (col, row).
int cell_frame_not(const Shot &s, int col, int row, int c)
{
    return outline_not(s, 351 + 9 * col, 18 * row, 360 + 9 * col, 18 + 18 * row, c);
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

// Runs each case on img after the set-up steps, Edit Data and a click on the
// byte at 0x100, then Save: the saved image must be img with the changes.
void expect_edits(const Bytes &img, const std::string &setup, const std::vector<EditCase> &cases)
{
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, img, setup + kEditData + click_byte(0x100) + c.script + kSave);
        EXPECT_EQ(diff(s.saved(), with(img, c.changes)), "");
    }
}

TEST(ByteTyping, KeysWriteTheSelectedByte)
{
    const std::vector<EditCase> cases = {
        {"two digits", keys({"4", "1"}), {{0x100, 0x41}}},
        {"undo restores", keys({"4", "1"}) + kUndo, {}},
        {"undo selects the byte again",
         keys({"4", "1"}) + kUndo + keys({"5", "6"}),
         {{0x100, 0x56}}},
        {"undo with nothing typed", kUndo, {}},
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
    expect_edits(image1k(), "", cases);
}

TEST(ByteTyping, ClickPastTheImageKeepsTheSelection)
{
    // 300 bytes: row 15 of the window lies past the end, so a click there
    // leaves 0x100 selected, with its pending digit, and the digits go there.
    const Bytes img = make_image(300, [](size_t i) { return i * 7 + 3; });
    Session s;
    run_on(s, img,
           kEditData + click_byte(0x100) + keys({"7"}) + click_cell(0, 15) + keys({"8"}) + kSave);
    EXPECT_EQ(diff(s.saved(), with(img, {{0x100, 0x78}})), "");
}

TEST(ByteTyping, NothingChangesBeforeAnySelection)
{
    const Bytes img = image1k();
    Session s;
    run_on(s, img,
           kEditData + keys({"4", "1", "a", "b"}) + click_tile(0, 0) + "shot s.png\n" + kSave);
    EXPECT_EQ(diff(s.saved(), img), "");
    // The window did not scroll to a selection that does not exist.
    Shot shot = s.shot("s.png");
    EXPECT_EQ(status_mismatch(shot, 0, 0, 0), 0);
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
           kEditData + click_byte(0x100) + type_bytes(typed) + kUndo + "shot u1.png\n" + kSave +
               kUndo + "shot u2.png\n" + kSave);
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
           kEditData + click_cell(31, 15) + keys({"1", "2"}) + "shot p1.png\n" + keys({"3"}) +
               "shot p2.png\n" + keys({"4"}) + "shot p3.png\n" + kSave);
    EXPECT_EQ(diff(s.saved(), with(img, {{511, 0x12}, {512, 0x34}})), "");

    // 511 written: the selection (512) is out of view and nothing scrolled.
    Shot p1 = s.shot("p1.png");
    EXPECT_EQ(status_mismatch(p1, 0, 0, 0), 0);
    EXPECT_EQ(cell_frame_not(p1, 31, 15, 0), 0);
    EXPECT_EQ(cell_digits_mismatch(p1, 31, 15, 0x12), 0);
    // The next digit brings 512 into the first cell; it still shows its old byte.
    Shot p2 = s.shot("p2.png");
    EXPECT_EQ(status_mismatch(p2, 0, 0, 512), 0);
    EXPECT_EQ(cell_frame_not(p2, 0, 0, 15), 0);
    EXPECT_EQ(cell_digits_mismatch(p2, 0, 0, img[512]), 0);
    // The second digit completes it there; the window stays.
    Shot p3 = s.shot("p3.png");
    EXPECT_EQ(status_mismatch(p3, 0, 0, 512), 0);
    EXPECT_EQ(cell_digits_mismatch(p3, 0, 0, 0x34), 0);
    EXPECT_EQ(cell_frame_not(p3, 1, 0, 15), 0);
}

TEST(ByteTyping, WritingTheLastByteEndsTheRun)
{
    // 300 bytes: the last byte is in cell (11, 9), romsize in cell (12, 9).
    const Bytes img = make_image(300, [](size_t i) { return i * 7 + 3; });
    Session s;
    run_on(s, img,
           kEditData + click_byte(299) + keys({"5", "6"}) + "shot l1.png\n" + keys({"7", "8"}) +
               click_tile(0, 0) + "shot l2.png\n" + kSave);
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
           kEditData + click_cell(31, 15) + keys({"5", "6", "7"}) + "shot e.png\n" + keys({"8"}) +
               kSave);
    EXPECT_EQ(diff(s.saved(), with(img, {{511, 0x56}})), "");
    Shot shot = s.shot("e.png");
    EXPECT_EQ(status_mismatch(shot, 0, 0, 0), 0);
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
        {"undo takes it back", click_tile(20, 1) + kUndo, {}},
    };
    expect_edits(make_image(16384, [](size_t i) { return i * 7 + 3; }), click_tile(4, 1), cases);
}

TEST(UndoChain, TypingAfterUndo)
{
    const std::vector<EditCase> cases = {
        // 0x110 does not follow the head record (0x100, 2 entries): a new record.
        {"a new record at the restored position",
         keys({"1", "1", "2", "2"}) + click_byte(0x110) + keys({"3", "3", "4", "4"}) + kUndo +
             keys({"5", "5"}) + kUndo,
         {{0x100, 0x11}, {0x101, 0x22}}},
        {"then the older record",
         keys({"1", "1", "2", "2"}) + click_byte(0x110) + keys({"3", "3", "4", "4"}) + kUndo +
             keys({"5", "5"}) + kUndo + kUndo,
         {}},
        {"a second byte joins the new record",
         keys({"1", "1"}) + click_byte(0x110) + keys({"3", "3"}) + kUndo +
             keys({"5", "5", "6", "6"}) + kUndo,
         {{0x100, 0x11}}},
        // 0x102 directly follows the head record (0x100, 2 entries): it joins it.
        {"continuing the head record",
         keys({"1", "1", "2", "2"}) + click_byte(0x102) + keys({"3", "3"}) + kUndo +
             keys({"5", "5"}) + kUndo,
         {}},
    };
    expect_edits(image1k(), "", cases);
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
    resetEditor();
    rom = img.data();
    romsize = (uint32_t)img.size();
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

    resetEditor();
}

} // namespace

namespace
{

TEST(EditorState, ResetGivesTheStartValues)
{
    // Everything as a session may leave it.
    Bytes img(64, 7);
    rom = img.data();
    romsize = 64;
    gpos = tpos = dpos = 32;
    tpx = tpy = 3;
    dstart = dend = 9;
    dx1 = dy1 = dx2 = dy2 = 1;
    cp = 1;
    undoflag = 1;
    ASSERT_TRUE(addUndo(9, 7));
    undoflag = 0;
    mode = MODE_SEARCH;
    activewin = WIN_DATA;
    for (Button &b : btn)
        b.sel = 1;
    srch[1][63] = WILDCARD;
    spos[0] = spos[1] = sst[0] = sst[1] = 40;
    mev.x = 5;
    romprint = savedprint + 1;
    setTileFormat(zekto::TF_NES); // its planes stay through the next
    setTileFormat(zekto::TF_SMS4);
    setSaveFile("elsewhere.bin");

    resetEditor();
    EXPECT_EQ(rom, nullptr);
    EXPECT_EQ(romsize, 0u);
    EXPECT_EQ(gpos + tpos + dpos, 0u);
    EXPECT_EQ(tpx | tpy | dx1 | dy1 | dx2 | dy2 | cp, 0);
    EXPECT_EQ(dstart, 0xFFFFFFFFu);
    EXPECT_EQ(dend, 0xFFFFFFFFu);
    EXPECT_EQ(undo, nullptr);
    EXPECT_EQ(undoflag, 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(activewin, 0);
    // "Select Bank" and "Tile" alone are selected.
    for (int32_t b = 0; b < BTN_COUNT; b++)
        EXPECT_EQ(btn[b].sel, b == BTN_SELECT_BANK || b == BTN_TILE ? 1 : 0) << btn[b].label;
    EXPECT_EQ(srch[1][63], 0);
    EXPECT_EQ(spos[0] | spos[1] | sst[0] | sst[1], 0);
    EXPECT_EQ(mev.x, 0);
    EXPECT_EQ(romprint, savedprint);
    EXPECT_EQ(saveFileName(), "zekto.smc");
    // The Game Boy's 16-byte tiles: row r in bytes 2r and 2r + 1.
    EXPECT_EQ(tilefmt, zekto::TF_GB);
    EXPECT_EQ(tilebytes, 16u);
    EXPECT_EQ(tilerow, 512u);
    EXPECT_EQ(tilewin, 16384u);
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(tileplane[r][0], 2 * r);
        EXPECT_EQ(tileplane[r][1], 2 * r + 1);
    }
}

} // namespace
