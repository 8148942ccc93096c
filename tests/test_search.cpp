// The search and replace fields: entering tiles and wildcards, their drawing
// and limits, Find and Find Next, Replace with its undo records, and the
// demo image's walk-through; seen on the screen and in the saved bytes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace
{

typedef std::vector<int32_t> Entries; // tile numbers, or W

const int32_t kWild = 300; // the wildcard entry

using press::kEditData, press::kFind, press::kFindNext, press::kReplace, press::kReplaceMode,
    press::kSave, press::kSearch, press::kSelectBank, press::kUndo, press::kWildcard;
const std::string kBackspace = keys({"backspace"});
const std::string kTab = keys({"tab"});

// Clicks that enter the given entries while gpos is 0: tile number n is the
// cell of offset tpos + 16n; a wildcard goes through the button.
std::string enter(const Entries &entries, uint32_t tpos = 0)
{
    std::string s;
    for (int32_t e : entries) {
        if (e == kWild) {
            s += kWildcard;
        } else {
            uint32_t off = tpos + 16 * (uint32_t)e;
            s += click_tile((int)(off % 512 / 16), (int)(off / 512));
        }
    }
    return s;
}

Entries numbers(int32_t from, int32_t count)
{
    Entries e;
    for (int32_t i = 0; i < count; i++)
        e.push_back(from + i);
    return e;
}

// The tile at pos of img drawn at (x, y); one that runs past the end of the
// image is the 9 x 9 black box.
int tile_or_box_mismatch(const Shot &s, const Bytes &img, uint32_t pos, int x, int y)
{
    if ((uint64_t)pos + 16 > img.size())
        return s.count_not(x, y, x + 8, y + 8, 0);
    return tile_mismatch(s, img, pos, x, y);
}

// "" when pattern field f shows entries from index first on in its 30 cells
// and their number in its count, else where it differs.
std::string field_diff(const Shot &s, const Bytes &img, uint32_t tpos, int f,
                       const Entries &entries, int first)
{
    std::string d;
    for (int i = 0; i < 30; i++) {
        int x = 355 + 9 * i, y = 304 + 13 * f, bad;
        size_t k = (size_t)(first + i);
        if (k >= entries.size())
            bad = s.count_not(x, y, x + 8, y + 8, 0);
        else if (entries[k] == kWild)
            bad = text_mismatch(s, "?", x, y, 15, 4);
        else
            bad = tile_or_box_mismatch(s, img, tpos + 16 * (uint32_t)entries[k], x, y);
        if (bad)
            d += "cell " + std::to_string(i) + ": " + std::to_string(bad) + " px; ";
    }
    int bad = byte_digits_mismatch(s, (int)(entries.size() & 0xFF), 625, 304 + 13 * f);
    if (bad)
        d += "count: " + std::to_string(bad) + " px";
    return d;
}

// Pixels off the selection frame of cells 0..k-1 of data-window row 0 (for
// k = 0: off a window with no frame at all on its edges).
int frame_mismatch(const Shot &s, int k)
{
    if (k == 0)
        return s.count_not(351, 0, 351, 288, 0) + s.count_not(639, 0, 639, 288, 0) +
               s.count_not(351, 0, 639, 0, 0);
    int bad = outline_not(s, 351, 0, 360 + 9 * (k - 1), 18, 15);
    if (k < 32)
        bad += s.count_not(360 + 9 * k, 1, 360 + 9 * k, 17, 0);
    return bad;
}

TEST(PatternFields, StayBlackUntilFirstDrawn)
{
    const Bytes img = noise(16384);
    Session s;
    run_on(s, img,
           shot("start.png") + kWildcard + kSearch + kReplaceMode + kEditData + kWildcard +
               shot("modes.png") + kSearch + enter({3}) + shot("drawn.png"));
    for (const char *f : {"start.png", "modes.png"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(s.shot(f).count_not(355, 304, 631, 325, 0), 0);
    }
    Shot d = s.shot("drawn.png");
    EXPECT_EQ(field_diff(d, img, 0, 0, {3}, 0), "");
    EXPECT_EQ(field_diff(d, img, 0, 1, {}, 0), "");
}

TEST(PatternFields, EntriesCountFromTheBaseTile)
{
    const Bytes img = noise(16384);
    Session s;
    // Base tile 0x1000 at cell (0, 8); 0x1FF0 is cell (31, 15), 0x2000 cell
    // (0, 16), 0xFF0 cell (31, 7).
    run_on(s, img,
           click_tile(0, 8) + kSearch + click_tile(31, 15) + kWildcard + click_tile(0, 16) +
               click_tile(31, 7) + click_tile(5, 8) + kReplaceMode + kWildcard + click_tile(1, 8) +
               shot("a.png") +
               // The tile window one byte on: the cell of 0x1021 names tile 2.
               kSearch + hold("end", 1) + click_tile(2, 8) + shot("b.png"));
    Shot a = s.shot("a.png");
    EXPECT_EQ(field_diff(a, img, 0x1000, 0, {255, kWild, 5}, 0), "");
    EXPECT_EQ(field_diff(a, img, 0x1000, 1, {kWild, 1}, 0), "");
    Shot b = s.shot("b.png");
    EXPECT_EQ(status_mismatch(b, 1, 0x1000, 0), 0);
    EXPECT_EQ(field_diff(b, img, 0x1000, 0, {255, kWild, 5, 2}, 0), "");
    EXPECT_EQ(field_diff(b, img, 0x1000, 1, {kWild, 1}, 0), "");
}

TEST(PatternFields, CountsAndTheLimitOf64)
{
    const Bytes img = noise(16384);
    struct Case {
        const char *name;
        std::string script; // in Search mode
        Entries entries;
        int first;
    };
    const std::vector<Case> cases = {
        {"ten entries", enter(numbers(0, 10)), numbers(0, 10), 0},
        {"sixteen entries", enter(numbers(0, 16)), numbers(0, 16), 0},
        {"a 65th tile and a 65th wildcard", enter(numbers(0, 64)) + enter({100, kWild}),
         numbers(0, 64), 34},
        {"64 entries less one", enter(numbers(0, 64)) + kBackspace, numbers(0, 63), 33},
        {"backspace on an empty field", kBackspace + enter({7}), {7}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, img, kSearch + c.script + shot("s.png"));
        Shot sh = s.shot("s.png");
        EXPECT_EQ(field_diff(sh, img, 0, 0, c.entries, c.first), "");
        EXPECT_EQ(field_diff(sh, img, 0, 1, {}, 0), "");
    }
}

TEST(PatternFields, ThirtyCellsFollowTheEndAndScrollWithLeftAndRight)
{
    const Bytes img = noise(16384);
    Session s;
    run_on(s, img,
           kSearch + enter(numbers(0, 31)) + shot("add31.png") + kBackspace + shot("back.png") +
               hold("left", 1) + shot("left.png") + hold("left", 3) + shot("left0.png") +
               hold("right", 1) + shot("right.png") + hold("right", 3) + shot("right1.png"));
    const Entries e31 = numbers(0, 31), e30 = numbers(0, 30);
    const std::vector<std::pair<const char *, std::pair<Entries, int>>> want = {
        {"add31.png", {e31, 1}}, // the 31st entry scrolls by one
        {"back.png", {e30, 1}},  // deleting keeps the view: one empty cell
        {"left.png", {e30, 0}},   {"left0.png", {e30, 0}},
        {"right.png", {e30, 0}}, // 30 entries: nothing to scroll to
        {"right1.png", {e30, 0}},
    };
    for (const auto &w : want) {
        SCOPED_TRACE(w.first);
        EXPECT_EQ(field_diff(s.shot(w.first), img, 0, 0, w.second.first, w.second.second), "");
    }
}

TEST(PatternFields, LeftAndRightTogetherAndOnlyTheCurrentField)
{
    const Bytes img = noise(16384);
    const Entries search = numbers(50, 35), repl = numbers(100, 40);
    Session s;
    // Left is applied before Right: both held keep sst where it is, but
    // step it on from 0 and back from the end.
    run_on(s, img,
           kSearch + enter(search) + kReplaceMode + enter(repl) + hold("left", 8) +
               shot("sst2.png") + hold("left right", 3) + shot("both.png") + hold("right", 20) +
               shot("end.png") + hold("left right", 2) + shot("both_end.png") + hold("left", 12) +
               hold("left right", 2) + shot("both_0.png"));
    const std::vector<std::pair<const char *, int>> want = {
        {"sst2.png", 2}, {"both.png", 2}, {"end.png", 10}, {"both_end.png", 10}, {"both_0.png", 1}};
    for (const auto &w : want) {
        SCOPED_TRACE(w.first);
        Shot sh = s.shot(w.first);
        EXPECT_EQ(field_diff(sh, img, 0, 0, search, 5), "");
        EXPECT_EQ(field_diff(sh, img, 0, 1, repl, w.second), "");
    }
}

TEST(PatternFields, BackspaceAndLeftRightActOnlyInTheirModes)
{
    const Bytes img = noise(16384);
    const Entries search = numbers(20, 35), repl = {1, 2, 3};
    // Uneven steps, so that keys acting in one mode or in both cannot cancel out.
    const std::string idle_keys = kBackspace + hold("left", 1) + hold("right", 2) + kBackspace;
    Session s;
    run_on(s, img,
           kSearch + enter(search) + hold("left", 2) + kReplaceMode + enter(repl) + kSelectBank +
               idle_keys + kEditData + idle_keys +
               // A redraw that changes nothing shows what the keys left.
               kSearch + hold("left right", 1) + shot("kept.png") + kReplaceMode + kBackspace +
               shot("repl.png") + kSearch + kBackspace + shot("search.png"));
    Shot kept = s.shot("kept.png");
    EXPECT_EQ(field_diff(kept, img, 0, 0, search, 3), "");
    EXPECT_EQ(field_diff(kept, img, 0, 1, repl, 0), "");
    Shot r = s.shot("repl.png");
    EXPECT_EQ(field_diff(r, img, 0, 0, search, 3), "");
    EXPECT_EQ(field_diff(r, img, 0, 1, {1, 2}, 0), "");
    Shot sr = s.shot("search.png");
    EXPECT_EQ(field_diff(sr, img, 0, 0, numbers(20, 34), 4), "");
    EXPECT_EQ(field_diff(sr, img, 0, 1, {1, 2}, 0), "");
}

TEST(PatternFields, ANewBaseTileEmptiesBothFields)
{
    // 1024 bytes: tile-window rows 0 and 1; tile 64 (offset 1024) lies past the end.
    const Bytes img = noise(1024);
    Session s;
    run_on(s, img,
           kSearch + enter({63, 64, kWild}) + kReplaceMode + enter({5, 6}) + shot("full.png") +
               kSelectBank + click_tile(5, 10) + kSearch + hold("left", 1) + shot("past.png") +
               kSelectBank + click_tile(1, 0) + shot("new.png") + kSearch + enter({2}) +
               kReplaceMode + enter({3}) + kSelectBank + click_tile(1, 0) + shot("same.png") +
               kSearch + click_tile(7, 0) + shot("after.png"));
    for (const char *f : {"full.png", "past.png"}) {
        SCOPED_TRACE(f);
        Shot sh = s.shot(f);
        EXPECT_EQ(field_diff(sh, img, 0, 0, {63, 64, kWild}, 0), "");
        EXPECT_EQ(field_diff(sh, img, 0, 1, {5, 6}, 0), "");
    }
    for (const char *f : {"new.png", "same.png"}) {
        SCOPED_TRACE(f);
        Shot sh = s.shot(f);
        EXPECT_EQ(sh.count_not(355, 304, 624, 325, 0), 0);
        EXPECT_EQ(field_diff(sh, img, 16, 0, {}, 0), "");
        EXPECT_EQ(field_diff(sh, img, 16, 1, {}, 0), "");
    }
    // The cell of offset 112 is tile 6 counted from the base tile at 16.
    Shot a = s.shot("after.png");
    EXPECT_EQ(field_diff(a, img, 16, 0, {6}, 0), "");
    EXPECT_EQ(field_diff(a, img, 16, 1, {}, 0), "");
}

// Find and Find Next, each case followed by a Replace with the one entry
// 0xAA, which writes at the selection start when there is one.
TEST(Find, SelectsTheFirstMatchFromItsStart)
{
    const Bytes ones = {1, 1, 1, 0};
    Bytes tail(64, 0), tail1(64, 0);
    tail[61] = 7, tail[62] = 8, tail[63] = 9;
    tail1[60] = 7, tail1[61] = 8, tail1[62] = 9;
    Bytes sevens(256, 0);
    sevens[10] = sevens[40] = sevens[100] = 7;
    struct Case {
        const char *name;
        Bytes img;
        Entries search;
        std::string presses;
        int32_t at;    // selection start and dpos after the presses, -1 for none
        int frame;     // cells of the frame in data-window row 0
        uint32_t dpos; // data window start shown
    };
    const std::string &fn = kFindNext;
    const std::vector<Case> cases = {
        {"overlapping runs: Find", ones, {1, 1}, kFind, 0, 2, 0},
        {"overlapping runs: Find Next", ones, {1, 1}, kFind + fn, 1, 2, 1},
        {"overlapping runs: 01 00 does not match", ones, {1, 1}, kFind + fn + fn, 1, 2, 1},
        {"a run ending on the last byte", tail, {7, 8, 9}, kFind, 61, 3, 61},
        {"a run ending one byte earlier", tail1, {7, 8, 9}, kFind, 60, 3, 60},
        {"the whole image", ones, {1, 1, 1, 0}, kFind, 0, 4, 0},
        {"a field longer than the image", ones, {1, 1, 1, 0, 0}, kFind, -1, 0, 0},
        {"no match before any selection", ones, {2}, kFind + fn, -1, 0, 0},
        {"Find Next starts after the window's start", {1, 0, 1}, {1}, fn, 2, 1, 2},
        {"wildcards: Find", ones, {kWild, kWild}, kFind, 0, 2, 0},
        {"wildcards: the last run that fits", ones, {kWild, kWild}, kFind + fn + fn, 2, 2, 2},
        {"wildcards: no run past the end", ones, {kWild, kWild}, kFind + fn + fn + fn, 2, 2, 2},
        {"a wildcard between tiles", {1, 2, 3, 1, 5, 3}, {1, kWild, 3}, kFind, 0, 3, 0},
        {"a wildcard between tiles: next", {1, 2, 3, 1, 5, 3}, {1, kWild, 3}, kFind + fn, 3, 3, 3},
        {"a mismatch first, then a match", {1, 1, 2}, {1, 2}, kFind, 1, 2, 1},
        {"a wildcard last", {0, 0, 2}, {2, kWild}, kFind, -1, 0, 0},
        {"a wildcard first, ending on the last byte", {0, 0, 2}, {kWild, 2}, kFind, 1, 2, 1},
        {"Find Next after scrolling the data window",
         sevens,
         {7},
         kFind + kTab + hold("down", 1) + fn,
         100,
         1,
         100},
        {"Find Next without scrolling", sevens, {7}, kFind + fn, 40, 1, 40},
        {"no match keeps the selection",
         sevens,
         {7},
         kFind + kSearch + enter({9}) + kFind,
         10,
         1,
         10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, c.img,
               kReplaceMode + enter({0xAA}) + kSearch + enter(c.search) + c.presses +
                   shot("s.png") + kReplace + kSave);
        Shot sh = s.shot("s.png");
        EXPECT_EQ(status_mismatch(sh, 0, 0, c.dpos), 0);
        EXPECT_EQ(frame_mismatch(sh, c.frame), 0);
        Changes ch;
        if (c.at >= 0)
            ch.push_back({(uint32_t)c.at, 0xAA});
        EXPECT_EQ(diff(s.saved(), with(c.img, ch)), "");
    }
}

TEST(Find, AnEmptySearchFieldMatchesAtEveryOffset)
{
    const Bytes img = {1, 2, 3, 4};
    Session s;
    run_on(s, img,
           kReplaceMode + enter({0xAA}) + kFind + shot("find.png") + kFindNext + shot("n1.png") +
               kFindNext + kFindNext + shot("n3.png") + kFindNext + shot("n4.png") + kReplace +
               kSave);
    // dend = 0 - 1: the selection runs on below the window, with no bottom line.
    Shot f = s.shot("find.png");
    EXPECT_EQ(status_mismatch(f, 0, 0, 0), 0);
    EXPECT_EQ(f.count_not(351, 0, 351, 288, 15), 0);
    EXPECT_EQ(f.count_not(639, 0, 639, 288, 15), 0);
    EXPECT_EQ(f.count_not(351, 0, 639, 0, 15), 0);
    EXPECT_EQ(f.count_not(352, 18, 638, 18, 0), 0);
    EXPECT_EQ(f.count_not(352, 288, 638, 288, 0), 0);
    // Then dend is one less than dstart: out of view, no frame.
    const std::vector<std::pair<const char *, uint32_t>> next = {
        {"n1.png", 1}, {"n3.png", 3}, {"n4.png", 3}};
    for (const auto &n : next) {
        SCOPED_TRACE(n.first);
        Shot sh = s.shot(n.first);
        EXPECT_EQ(status_mismatch(sh, 0, 0, n.second), 0);
        EXPECT_EQ(frame_mismatch(sh, 0), 0);
    }
    EXPECT_EQ(diff(s.saved(), with(img, {{3, 0xAA}})), "");
}

// Every byte of this image is different and below 0x80; the replace
// entries are 0x80 and above.
Bytes distinct(size_t n)
{
    return make_image(n, [](size_t i) { return (i * 3 + 1) & 0x7F; });
}

TEST(Replace, WritesTheFieldAtTheSelectionWithUndo)
{
    const Bytes img = distinct(128), small = distinct(16);
    // Byte 8 of img is 25 and byte 13 of small is 40.
    const std::string find8 = kSearch + enter({25}) + kFind;
    const std::string find13 = kSearch + enter({40}) + kFind;
    const Entries ab = {0xAA, 0xBB};
    struct Case {
        const char *name;
        Bytes img;
        std::string script;
        Changes changes;
        int frame;    // cells of the frame in data-window row 0, -1 unchecked
        int64_t dpos; // data window start shown, -1 unchecked
    };
    const std::string &r = kReplace, &u = kUndo;
    const std::vector<Case> cases = {
        {"before any selection",
         img,
         kReplaceMode + enter(ab) + kTab + hold("down", 1) + r,
         {},
         0,
         32},
        {"a selection elsewhere: the first press moves the window",
         img,
         kReplaceMode + enter(ab) + kEditData + click_byte(0x45) + r,
         {},
         1,
         0x45},
        {"a selection elsewhere: the second press writes",
         img,
         kReplaceMode + enter(ab) + kEditData + click_byte(0x45) + r + r,
         {{0x45, 0xAA}, {0x46, 0xBB}},
         2,
         0x45},
        {"right after Find",
         img,
         kReplaceMode + enter(ab) + find8 + r,
         {{8, 0xAA}, {9, 0xBB}},
         2,
         8},
        {"once, one undo", img, kReplaceMode + enter(ab) + find8 + r + u, {}, 2, 8},
        {"twice", img, kReplaceMode + enter(ab) + find8 + r + r, {{8, 0xAA}, {9, 0xBB}}, 2, 8},
        {"twice, one undo",
         img,
         kReplaceMode + enter(ab) + find8 + r + r + u,
         {{8, 0xAA}, {9, 0xBB}},
         2,
         8},
        {"twice, two undos", img, kReplaceMode + enter(ab) + find8 + r + r + u + u, {}, 2, 8},
        {"a wildcard keeps its byte",
         img,
         kReplaceMode + enter({kWild, 0xAA}) + find8 + r,
         {{9, 0xAA}},
         2,
         8},
        // The undo record starts at the wildcard's byte.
        {"a wildcard is undone with the tile",
         img,
         kReplaceMode + enter({kWild, 0xAA}) + find8 + r + u,
         {},
         2,
         8},
        {"longer than the room left",
         small,
         kReplaceMode + enter(numbers(0x80, 5)) + find13 + r,
         {{13, 0x80}, {14, 0x81}, {15, 0x82}},
         5,
         13},
        {"longer than the room left, undone",
         small,
         kReplaceMode + enter(numbers(0x80, 5)) + find13 + r + u,
         {},
         3,
         13},
        // The Replace at 8 follows the byte typed at 7, yet opens its own record.
        {"typed just before: undo takes back the replace alone",
         img,
         kReplaceMode + enter(ab) + kEditData + click_byte(7) + keys({"0", "0"}) + r + r + u,
         {{7, 0x00}},
         2,
         8},
        {"past the last byte nothing is written",
         small,
         kReplaceMode + enter(ab) + kEditData + click_byte(15) + keys({"0", "0"}) + r + r,
         {{15, 0x00}},
         -1,
         16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        run_on(s, c.img, c.script + shot("s.png") + kSave);
        Shot sh = s.shot("s.png");
        if (c.dpos >= 0) {
            EXPECT_EQ(status_mismatch(sh, 0, 0, (uint32_t)c.dpos), 0);
        }
        if (c.frame >= 0) {
            EXPECT_EQ(frame_mismatch(sh, c.frame), 0);
        }
        EXPECT_EQ(diff(s.saved(), with(c.img, c.changes)), "");
    }
}

TEST(Replace, LongFieldsAreUndoneIn32ByteRecords)
{
    const Bytes img = distinct(128); // byte 8 is 25
    struct Case {
        int entries, undos;
        int kept; // replaced bytes that the undos leave, from offset 8
    };
    const std::vector<Case> cases = {
        {32, 0, 32}, {32, 1, 0}, {33, 1, 32}, {33, 2, 0}, {64, 0, 64}, {64, 1, 32}, {64, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.undos) + " undos");
        std::string undos;
        for (int i = 0; i < c.undos; i++)
            undos += kUndo;
        Session s;
        run_on(s, img,
               kReplaceMode + enter(numbers(0x80, c.entries)) + kSearch + enter({25}) + kFind +
                   kReplace + undos + kSave);
        Changes ch;
        for (int k = 0; k < c.kept; k++)
            ch.push_back({(uint32_t)(8 + k), (uint8_t)(0x80 + k)});
        EXPECT_EQ(diff(s.saved(), with(img, ch)), "");
    }
}

TEST(Walkthrough, DemoImageHelloWorldBecomesHelloZekto)
{
    const Bytes demo = read_file(std::string(ZEKTO_SOURCE_DIR) + "/samples/demo.smc");
    ASSERT_EQ(demo.size(), 16384u);
    // The demo text stores characters as font tiles counted from the space
    // tile at 0x200 (character a is tile a - 0x20, in tile-window cell
    // (a mod 32, a / 32)); "WORLD" is at 0x1B0.
    auto word = [](const std::string &w) {
        Entries e;
        for (char ch : w)
            e.push_back(ch - 0x20);
        return e;
    };
    const Entries world = word("WORLD"), zekto = word("ZEKTO");
    Session s;
    s.dir.write("zekto.smc", demo);
    s.run = run_script(s.dir,
                       "pass\n" + click_tile(0, 1) + kSearch + enter(world, 0x200) + kFind +
                           shot("find.png") + kReplaceMode + enter(zekto, 0x200) + kReplace +
                           shot("replace.png") + kUndo + shot("undo.png") + kReplace + kSave,
                       {});
    ASSERT_EQ(s.run.status, 0) << s.run.err;

    Shot f = s.shot("find.png");
    EXPECT_EQ(status_mismatch(f, 0, 0x200, 0x1B0), 0);
    EXPECT_EQ(frame_mismatch(f, 5), 0);
    EXPECT_EQ(field_diff(f, demo, 0x200, 0, world, 0), "");
    EXPECT_EQ(field_diff(f, demo, 0x200, 1, {}, 0), "");

    const std::vector<std::pair<const char *, Entries>> shown = {{"replace.png", zekto},
                                                                 {"undo.png", world}};
    for (const auto &w : shown) {
        SCOPED_TRACE(w.first);
        Shot sh = s.shot(w.first);
        EXPECT_EQ(field_diff(sh, demo, 0x200, 0, world, 0), "");
        EXPECT_EQ(field_diff(sh, demo, 0x200, 1, zekto, 0), "");
        EXPECT_EQ(frame_mismatch(sh, 5), 0);
        for (int c = 0; c < 5; c++) {
            SCOPED_TRACE(c);
            EXPECT_EQ(
                tile_or_box_mismatch(sh, demo, 0x200 + 16 * (uint32_t)w.second[c], 352 + 9 * c, 1),
                0);
            EXPECT_EQ(byte_digits_mismatch(sh, w.second[c], 352 + 9 * c, 10), 0);
        }
    }

    Changes ch;
    for (int c = 0; c < 5; c++)
        ch.push_back({(uint32_t)(0x1B0 + c), (uint8_t)zekto[c]});
    EXPECT_EQ(diff(s.dir.read("zekto.smc"), with(demo, ch)), "");
    EXPECT_EQ(diff(s.dir.read("zekto.BAK"), demo), "");
}

} // namespace
