// The control panel as the user sees it: frame, title, status line and the 14
// buttons; which release hits which button; the two radio groups and the push
// buttons; and the releases that must change nothing.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace
{

struct ButtonSpec {
    const char *label;
    int x1, y1, x2, y2;
};

const ButtonSpec kButtons[14] = {
    {"Select Bank", 2, 292, 93, 303},  {"Edit Tiles", 95, 292, 178, 303},
    {"Edit Data", 180, 292, 255, 303}, {"Search: ", 286, 302, 353, 313},
    {"Replace:", 286, 315, 353, 326},  {"Tile", 2, 336, 37, 347},
    {"Data", 39, 336, 74, 347},        {"Edit", 76, 336, 111, 347},
    {"Find", 437, 328, 472, 339},      {"Find Next", 474, 328, 549, 339},
    {"Replace", 551, 328, 610, 339},   {"Wildcard", 360, 328, 427, 339},
    {"Undo", 2, 305, 37, 316},         {"Save", 39, 305, 74, 316},
};

enum {
    SELECT_BANK,
    EDIT_TILES,
    EDIT_DATA,
    SEARCH,
    REPLACE_MODE,
    TILE,
    DATA,
    EDIT,
    FIND,
    FIND_NEXT,
    REPLACE,
    WILDCARD,
    UNDO,
    SAVE
};

// A point inside button b, away from its frame.
std::string click(int b)
{
    return "release " + std::to_string(kButtons[b].x1 + 4) + " " +
           std::to_string(kButtons[b].y1 + 4) + "\npass\n";
}

const std::string kStart = status_text(0, 0, 0);

// What rows 290..349 should show.
struct Panel {
    std::vector<int> px = std::vector<int>(640 * 350, 0);
    void set(int x, int y, int c)
    {
        px[y * 640 + x] = c;
    }
    void box(int x1, int y1, int x2, int y2)
    {
        for (int x = x1; x <= x2; x++)
            set(x, y1, 15), set(x, y2, 15);
        for (int y = y1; y <= y2; y++)
            set(x1, y, 15), set(x2, y, 15);
    }
    void text(const std::string &t, int x, int y, int fg, int bg)
    {
        const Bytes &font = font_bytes();
        for (size_t i = 0; i < t.size(); i++)
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++)
                    set(x + 8 * (int)i + c, y + r,
                        (font[8 * (uint8_t)t[i] + r] >> (7 - c)) & 1 ? fg : bg);
    }
};

// sel: the buttons shown selected; counts: the pattern fields have been drawn
// (empty, so only their counts 00 show).
Panel expect_panel(const std::set<int> &sel, const std::string &status, bool counts = false)
{
    Panel p;
    p.box(0, 290, 639, 349);
    p.text("Zekto v0.8", 557, 341, 15, 0);
    p.text(status, 286, 292, 15, 0);
    for (int b = 0; b < 14; b++) {
        const ButtonSpec &k = kButtons[b];
        p.box(k.x1, k.y1, k.x2, k.y2);
        bool on = sel.count(b) != 0;
        p.text(k.label, k.x1 + 2, k.y1 + 2, on ? 0 : 15, on ? 15 : 0);
    }
    if (counts)
        for (int y : {304, 317})
            for (int x : {625, 629})
                for (int r = 0; r < 8; r++)
                    for (int c = 0; c < 3; c++)
                        p.set(x + c, y + r, digit_pixel(0, c, r));
    return p;
}

int panel_mismatch(const Shot &s, const Panel &p, std::string *where)
{
    int bad = 0;
    where->clear();
    for (int y = 290; y < 350; y++)
        for (int x = 0; x < 640; x++)
            if (s.at(x, y) != p.px[y * 640 + x] && ++bad <= 8)
                *where += "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                          std::to_string(s.at(x, y)) + "; ";
    return bad;
}

#define EXPECT_PANEL(shot, panel)                                                                  \
    do {                                                                                           \
        std::string where_;                                                                        \
        EXPECT_EQ(panel_mismatch(shot, panel, &where_), 0) << where_;                              \
    } while (0)

Bytes image(size_t n)
{
    return make_image(n, [](size_t i) { return (i * 13 + 7) & 0xFF; });
}

// ---------------------------------------------------------------------------
// Drawing

TEST(PanelDrawing, StartUpShowsFrameTitleStatusAndAllButtons)
{
    Session run(image(1024), shot("s.png"));
    ASSERT_RAN(run);
    Shot s = run.shot("s.png");
    // Frames white, labels white on black or black on white when selected,
    // the ring between them and everything else black.
    EXPECT_PANEL(s, expect_panel({SELECT_BANK, TILE}, kStart));
    EXPECT_EQ(text_mismatch(s, "Zekto v0.8", 557, 341, 15, 0), 0);
    EXPECT_EQ(status_mismatch(s, 0, 0, 0), 0);
}

TEST(PanelDrawing, StatusLineShowsTheThreeOffsets)
{
    const struct {
        size_t size;
        std::string script;
        std::string text;
    } cases[] = {
        // gpos 11 single bytes and one row on; tpos the tile cell (2, 1);
        // dpos one window and 12 bytes on.
        {40000,
         "down end\npass 11\nup end\ndown down\npass\nup down\n"
         "release 22 13\npass\nkey tab\npass\n"
         "down pgdn\npass\nup pgdn\ndown end\npass 12\nup end\n",
         "gpos: 0x00020b tpos: 0x00042b dpos: 0x00020c"},
        // Four tile windows on, the base tile in their first cell.
        {70000,
         "down pgdn\npass 4\nup pgdn\nrelease 4 4\npass\nkey tab\npass\n"
         "down pgdn\npass 3\nup pgdn\n",
         "gpos: 0x010000 tpos: 0x010000 dpos: 0x000600"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Session run(image(c.size), c.script + shot("s.png"));
        ASSERT_RAN(run);
        Shot s = run.shot("s.png");
        EXPECT_EQ(text_mismatch(s, c.text, 286, 292, 15, 0), 0);
        // The new base tile emptied the pattern fields, which show 00.
        EXPECT_PANEL(s, expect_panel({SELECT_BANK, DATA}, c.text, true));
    }
}

// ---------------------------------------------------------------------------
// Buttons

TEST(PanelButtons, OnlyReleasesInsideTheFrameHitAButton)
{
    // From Edit Data, a release that hits Select Bank shows it selected.
    const struct {
        int x, y;
        bool hit;
    } cases[] = {
        {2, 297, false},  // left frame line
        {93, 297, false}, // right frame line
        {94, 297, false}, // gap to Edit Tiles
        {3, 292, false},  // top frame line
        {3, 303, false},  // bottom frame line
        {3, 293, true},   // first pixel inside
        {92, 302, true},  // last pixel inside
    };
    std::string script;
    for (size_t i = 0; i < std::size(cases); i++)
        script += click(EDIT_DATA) + "release " + std::to_string(cases[i].x) + " " +
                  std::to_string(cases[i].y) + "\npass\n" + shot(std::to_string(i) + ".png");
    Session run(image(1024), script);
    ASSERT_RAN(run);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(std::to_string(cases[i].x) + "," + std::to_string(cases[i].y));
        EXPECT_PANEL(run.shot(std::to_string(i) + ".png"),
                     expect_panel({cases[i].hit ? SELECT_BANK : EDIT_DATA, TILE}, kStart));
    }
}

TEST(PanelButtons, ModeButtonsSelectOneOfTheirGroup)
{
    const struct {
        int button;
        int selected; // the mode button shown selected afterwards
    } steps[] = {
        {EDIT_DATA, EDIT_DATA},     {SEARCH, SEARCH},           {REPLACE_MODE, REPLACE_MODE},
        {SELECT_BANK, SELECT_BANK}, {SELECT_BANK, SELECT_BANK}, {EDIT_DATA, EDIT_DATA},
        {EDIT_TILES, EDIT_DATA},    {EDIT, EDIT_DATA},
    };
    std::string script;
    for (size_t i = 0; i < std::size(steps); i++)
        script += click(steps[i].button) + shot(std::to_string(i) + ".png");
    // Still in Edit Data after Edit Tiles and Edit: a release on data cell
    // (1, 1) selects that byte.
    script += "release 364 27\npass\n" + shot("frame.png");
    Session run(image(1024), script);
    ASSERT_RAN(run);
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(kButtons[steps[i].button].label);
        Shot s = run.shot(std::to_string(i) + ".png");
        EXPECT_PANEL(s, expect_panel({steps[i].selected, TILE}, kStart));
        if (steps[i].button == EDIT_TILES || steps[i].button == EDIT) {
            EXPECT_EQ(s.px, run.shot(std::to_string(i - 1) + ".png").px);
        }
    }
    Shot f = run.shot("frame.png");
    EXPECT_EQ(f.count_not(360, 18, 369, 18, 15), 0);
    EXPECT_EQ(f.count_not(360, 36, 369, 36, 15), 0);
}

TEST(PanelButtons, TabMovesTheWindowGroupLikeAClickInEveryMode)
{
    const int modes[] = {SELECT_BANK, EDIT_DATA, SEARCH, REPLACE_MODE};
    std::string script;
    for (int m : modes) {
        std::string n = std::to_string(m);
        script += click(m) + "key tab\npass\n" + shot("tab_data" + n + ".png");
        script += "key tab\npass\n" + shot("tab_tile" + n + ".png");
        script += click(DATA) + shot("click_data" + n + ".png");
        script += click(TILE) + shot("click_tile" + n + ".png");
    }
    Session run(image(1024), script);
    ASSERT_RAN(run);
    for (int m : modes) {
        SCOPED_TRACE(kButtons[m].label);
        std::string n = std::to_string(m);
        Shot td = run.shot("tab_data" + n + ".png"), tt = run.shot("tab_tile" + n + ".png");
        EXPECT_PANEL(td, expect_panel({m, DATA}, kStart));
        EXPECT_PANEL(tt, expect_panel({m, TILE}, kStart));
        EXPECT_EQ(td.px, run.shot("click_data" + n + ".png").px);
        EXPECT_EQ(tt.px, run.shot("click_tile" + n + ".png").px);
    }
}

TEST(PanelButtons, PushButtonsAreDrawnNormalAfterTheirAction)
{
    // With an empty search field Find selects from 0 and Find Next moves
    // dpos one byte on; Wildcard outside Search and Replace adds no entry, so
    // the fields are never drawn.
    const struct {
        int mode, button;
        uint32_t dpos;
    } steps[] = {
        {SELECT_BANK, WILDCARD, 0}, {SELECT_BANK, UNDO, 0},      {SELECT_BANK, SAVE, 0},
        {SELECT_BANK, FIND, 0},     {SELECT_BANK, FIND_NEXT, 1}, {SELECT_BANK, REPLACE, 1},
        {EDIT_DATA, WILDCARD, 1},
    };
    std::string script;
    for (size_t i = 0; i < std::size(steps); i++)
        script += click(steps[i].mode) + click(steps[i].button) + shot(std::to_string(i) + ".png");
    Bytes img = image(1024);
    Session run(img, script);
    ASSERT_RAN(run);
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(kButtons[steps[i].button].label);
        EXPECT_PANEL(run.shot(std::to_string(i) + ".png"),
                     expect_panel({steps[i].mode, TILE}, status_text(0, 0, steps[i].dpos)));
    }
    EXPECT_EQ(run.dir.read("zekto.smc"), img);
}

// ---------------------------------------------------------------------------
// Input that does nothing

TEST(PanelClicks, ReleasesOutsideTheTargetsAndOtherEventsChangeNothing)
{
    // Each case: a mode in which the event would show if it acted, and the
    // event; the whole screen must stay as it was.
    const struct {
        const char *name;
        int mode;
        const char *event;
    } cases[] = {
        {"tile scroll bar", SELECT_BANK, "release 291 100"},
        {"gap after the tile window", SELECT_BANK, "release 288 50"},
        {"gap between the bars", SELECT_BANK, "release 320 100"},
        {"data scroll bar", EDIT_DATA, "release 346 27"},
        {"data window's left gap line", EDIT_DATA, "release 351 27"},
        {"row 288", SELECT_BANK, "release 100 288"},
        {"row 289", SELECT_BANK, "release 100 289"},
        {"row 290", SELECT_BANK, "release 185 290"},
        {"panel outside every button", SELECT_BANK, "release 200 322"},
        {"right release on a button", SELECT_BANK, "release 185 297 right"},
        {"middle release on a button", SELECT_BANK, "release 185 297 middle"},
        {"right release on a tile", SELECT_BANK, "release 12 4 right"},
        {"middle release on a data cell", EDIT_DATA, "release 364 27 middle"},
        {"press on a button", SELECT_BANK, "press 185 297"},
        {"press on a data cell", EDIT_DATA, "press 364 27"},
        {"move onto a tile", SELECT_BANK, "move 12 4"},
    };
    std::string script;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string n = std::to_string(i);
        script += click(cases[i].mode) + shot("before" + n + ".png");
        script += std::string(cases[i].event) + "\npass\n" + shot("after" + n + ".png");
    }
    Session run(image(40000), script);
    ASSERT_RAN(run);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        std::string n = std::to_string(i);
        EXPECT_EQ(run.shot("before" + n + ".png").px, run.shot("after" + n + ".png").px);
    }
}

} // namespace
