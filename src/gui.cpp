// The event loop and its dispatch, the window title, the control panel's
// buttons and status line, and the two pattern fields with Find and Replace.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "find.h"
#include "zekto.h"

Button btn[BTN_COUNT] = {
    {"Select Bank", 11, 1, MODE_GROUP, 2, 292, 93, 303},
    {"Edit Tiles", 10, 0, MODE_GROUP, 95, 292, 178, 303},
    {"Edit Data", 9, 0, MODE_GROUP, 180, 292, 255, 303},
    {"Search: ", 8, 0, MODE_GROUP, 286, 302, 353, 313},
    {"Replace:", 8, 0, MODE_GROUP, 286, 315, 353, 326},
    {"Tile", 4, 1, WINDOW_GROUP, 2, 336, 37, 347},
    {"Data", 4, 0, WINDOW_GROUP, 39, 336, 74, 347},
    {"Edit", 4, 0, WINDOW_GROUP, 76, 336, 111, 347},
    {"Find", 4, 0, PUSH_BUTTON, 437, 328, 472, 339},
    {"Find Next", 9, 0, PUSH_BUTTON, 474, 328, 549, 339},
    {"Replace", 7, 0, PUSH_BUTTON, 551, 328, 610, 339},
    {"Wildcard", 8, 0, PUSH_BUTTON, 360, 328, 427, 339},
    {"Undo", 4, 0, PUSH_BUTTON, 2, 305, 37, 316},
    {"Save", 4, 0, PUSH_BUTTON, 39, 305, 74, 316},
};

void resetEditor()
{
    rom = nullptr;
    romsize = 0;
    gpos = tpos = 0;
    tpx = tpy = 0;
    dpos = 0;
    dstart = dend = NO_SELECTION;
    dx1 = dy1 = dx2 = dy2 = 0;
    cp = 0;
    while (undo) {
        UndoData older = undo->prev;
        delete undo;
        undo = older;
    }
    undoflag = 1;
    romprint = savedprint = 0;
    setTileFormat(zekto::TF_GB);
    setSaveFile(fndefault);
    mode = MODE_SELECT_BANK;
    activewin = WIN_TILES;
    // Selected: the buttons of the start mode and window, no push button.
    for (Button &b : btn)
        b.sel = 0;
    btn[mode].sel = 1;
    btn[BTN_TILE + activewin].sel = 1;
    for (auto &field : srch)
        for (int32_t &entry : field)
            entry = 0;
    for (int32_t f = 0; f < FIELD_COUNT; f++)
        spos[f] = sst[f] = 0;
    mev = {};
}

// The event loop.

void runGui()
{
    int32_t quit = 0;
    uint32_t k;
    while (quit == 0) {
        GrMouseGetEventT(GR_M_LEFT_UP | GR_M_NOWAIT, &mev, -1);
        if (mev.flags & GR_M_LEFT_UP) {
            if (mev.x <= TILE_CLICK_MAX && mev.y <= TILE_CLICK_MAX)
                handleTiles();
            else if (mev.x > DATA_LEFT && mev.y <= TILE_CLICK_MAX)
                handleData();
            else if (mev.y > PANEL_TOP)
                mouseGui();
        }
        kb_update();
        if (kb_kbhit()) {
            k = kb_keypress() & KB_CODE_MAX;
            if (k == KB_SCAN_TAB) {
                if (activewin == WIN_TILES) {
                    activewin = WIN_DATA;
                    selectButton(BTN_DATA);
                } else {
                    activewin = WIN_TILES;
                    selectButton(BTN_TILE);
                }
            }
            if (k == KB_SCAN_ESC)
                quit = 1;
            if (k == KB_SCAN_BACKSPACE)
                delSearch();
            k = kb_keycode(k);
            if (mode == MODE_EDIT_DATA)
                keyData(k);
        }
        if (_kb_key[KB_SCAN_LEFT] || _kb_key[KB_SCAN_RIGHT])
            scrollSearch();
        if (activewin == WIN_TILES)
            updateTiles();
        else
            updateData();
        // A closed window or an end signal ends the loop like Escape, also
        // while key presses still wait.
        if (GrCloseRequested())
            quit = 1;
    }
}

void handleTiles()
{
    // A cell whose offset passes 32 bits names no tile at all.
    uint64_t wide = clickedTileOffset();
    uint32_t cpos = (uint32_t)wide;
    uint32_t tile = (cpos - tpos) / tilebytes;
    if (mode != MODE_SELECT_BANK && wide > UINT32_MAX)
        return;
    switch (mode) {
    case MODE_SELECT_BANK:
        if (selectBank()) {
            for (int32_t f = 0; f < FIELD_COUNT; f++)
                sst[f] = spos[f] = 0;
            showSearch();
        }
        break;
    case MODE_EDIT_DATA:
        if (tile <= MAX_TILE_NUMBER)
            editData((int32_t)tile);
        break;
    case MODE_SEARCH:
    case MODE_REPLACE:
        addSearch(cpos, patternField());
        break;
    default:
        break;
    }
}

void handleData()
{
    if (mev.x == DATA_RIGHT || mode != MODE_EDIT_DATA)
        return;
    uint64_t clkpos = (uint64_t)(uint32_t)((mev.x - DATA_LEFT) / TILE_CELL) + dpos +
                      (uint64_t)(uint32_t)(mev.y / DATA_ROW) * DATA_COLS;
    if (clkpos < romsize) {
        dend = dstart = (uint32_t)clkpos;
        cp = 0;
        undoflag = 1;
    }
    DataShow();
}

// Draws text in the status line's place, right-aligned at its last column,
// padded on the left to width characters so it covers what stood there.
static void drawStatusLine(std::string text, size_t width)
{
    txop.txo_xalign = GR_XALIGN_RIGHT;
    txop.txo_bgcolor = pal[PAL_BLACK];
    txop.txo_fgcolor = pal[PAL_WHITE];
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    GrDrawString(text.c_str(), (int32_t)text.size(), STATUS_X, STATUS_Y, &txop);
}

void statusMessage(const std::string &text)
{
    drawStatusLine(text.substr(0, STATUS_LEN), STATUS_LEN);
}

// The title's two names: the image as named at start, and where Save writes
// when that is another file, with its directory so that it cannot be
// mistaken (empty when Save writes the image itself).
static std::string titleImage, titleSave;

// name with its directory made absolute (the last part is left as it is:
// Save replaces that name, link or not); name itself when that fails.
static std::string absoluteName(const std::string &name)
{
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    char *real = realpath(zekto::sys::dirOf(name).c_str(), nullptr);
    if (!real)
        return name;
    std::string full = real;
    free(real);
    return (full == "/" ? "" : full) + "/" + base;
}

void initTitle(const char *imagefile)
{
    titleImage = imagefile;
    std::string save = absoluteName(saveFileName());
    titleSave = save == absoluteName(imagefile) ? "" : save;
    showTitle();
}

void showTitle()
{
    std::string t = "Zekto: ";
    if (romprint != savedprint)
        t += "*";
    t += titleImage;
    if (!titleSave.empty())
        t += " -> " + titleSave;
    GrSetWindowTitle(t.c_str());
}

// The panel.

void initGui()
{
    GrBox(0, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM, pal[PAL_WHITE]);
    fnt = GrLoadFont("pc8x8.fnt");
    txop.txo_font = fnt;
    txop.txo_fgcolor = pal[PAL_WHITE];
    txop.txo_bgcolor = pal[PAL_BLACK];
    txop.txo_xalign = GR_XALIGN_LEFT;
    txop.txo_yalign = GR_YALIGN_TOP;
    txop.txo_chrtype = GR_CHRTYPE_BYTE;
    static const char title[] = "Zekto v0.8";
    GrDrawString(title, (int32_t)strlen(title), TITLE_X, TITLE_Y, &txop);
    drawCount();
    drawButtons();
}

void drawCount()
{
    char text[64];
    int n =
        snprintf(text, sizeof text, "gpos: 0x%6.6x tpos: 0x%6.6x dpos: 0x%6.6x", gpos, tpos, dpos);
    // Offsets of seven hex digits still fit right of the mode buttons; in an
    // image that large the text is padded to that width so a shorter text
    // leaves nothing of a longer one behind.
    std::string line(text, (size_t)(n < STATUS_LEN_WIDE ? n : STATUS_LEN_WIDE));
    drawStatusLine(line, romsize > STATUS_WIDE_ROMSIZE ? (size_t)STATUS_LEN_WIDE : line.size());
}

void drawButtons()
{
    txop.txo_xalign = GR_XALIGN_LEFT;
    for (const Button &b : btn) {
        GrBox(b.x1, b.y1, b.x2, b.y2, pal[PAL_WHITE]);
        txop.txo_fgcolor = pal[b.sel ? PAL_BLACK : PAL_WHITE];
        txop.txo_bgcolor = pal[b.sel ? PAL_WHITE : PAL_BLACK];
        GrDrawString(b.label, b.len, b.x1 + 2, b.y1 + 2, &txop);
    }
}

void selectButton(int32_t bnum)
{
    if (btn[bnum].bank != PUSH_BUTTON)
        for (Button &b : btn)
            if (b.bank == btn[bnum].bank)
                b.sel = 0;
    btn[bnum].sel = 1;
    drawButtons();
}

void unselectButton(int32_t bnum)
{
    if (btn[bnum].bank != PUSH_BUTTON)
        return;
    btn[bnum].sel = 0;
    drawButtons();
}

int32_t getButton()
{
    for (int32_t i = 0; i < BTN_COUNT; i++)
        if (btn[i].x1 < mev.x && mev.x < btn[i].x2 && btn[i].y1 < mev.y && mev.y < btn[i].y2)
            return i;
    return NO_BUTTON;
}

// Runs a push button's action with the button shown pressed.
static void pressButton(int32_t b, void (*action)())
{
    selectButton(b);
    action();
    unselectButton(b);
}

void mouseGui()
{
    int32_t b = getButton();
    if (b >= BTN_COUNT)
        return;
    switch (b) {
    case BTN_SELECT_BANK:
    case BTN_EDIT_DATA:
    case BTN_SEARCH:
    case BTN_REPLACE_MODE:
        selectButton(b);
        mode = b;
        break;
    case BTN_TILE:
    case BTN_DATA:
        selectButton(b);
        activewin = b == BTN_TILE ? WIN_TILES : WIN_DATA;
        break;
    case BTN_FIND:
        pressButton(b, [] { doFind(0); });
        break;
    case BTN_FIND_NEXT:
        pressButton(b, [] { doFind(dpos + 1); });
        break;
    case BTN_REPLACE:
        pressButton(b, doReplace);
        break;
    case BTN_WILDCARD:
        pressButton(b, [] {
            if (patternField() != NO_FIELD)
                addWild(patternField());
        });
        break;
    case BTN_UNDO:
        pressButton(b, doUndo);
        break;
    case BTN_SAVE:
        pressButton(b, doSave);
        break;
    default: // Edit Tiles and Edit do nothing
        break;
    }
}

// The pattern fields.

int32_t patternField()
{
    if (mode == MODE_SEARCH)
        return FIELD_SEARCH;
    if (mode == MODE_REPLACE)
        return FIELD_REPLACE;
    return NO_FIELD;
}

void searchTile(int32_t i, int32_t fld)
{
    int32_t k = sst[fld] + i;
    int32_t x = FIELD_X + TILE_CELL * i, y = FIELD_Y + FIELD_PITCH * fld;
    if (k >= spos[fld]) {
        GrFilledBox(x, y, x + 8, y + 8, pal[PAL_BLACK]);
        return;
    }
    if (srch[fld][k] == WILDCARD) {
        txop.txo_xalign = GR_XALIGN_LEFT;
        txop.txo_bgcolor = pal[PAL_RED];
        txop.txo_fgcolor = pal[PAL_WHITE];
        GrDrawChar('?', x, y, &txop);
    } else {
        DrawTile(rom, romsize, tileOffset(srch[fld][k]), x, y);
    }
}

void searchLen(int32_t fld)
{
    int32_t y = FIELD_Y + FIELD_PITCH * fld;
    drawDigit((spos[fld] / 16) % 16, COUNT_X, y);
    drawDigit(spos[fld] % 16, COUNT_X + DIGIT_PITCH, y);
}

void showSearch()
{
    // The tiles go through the unclipped plot, so keep the pointer off them.
    int token = GrMouseBlock(nullptr, FIELD_X, FIELD_Y, FIELD_RIGHT, FIELD_Y + FIELD_PITCH + 8);
    for (int32_t i = 0; i < FIELD_SLOTS; i++) {
        searchTile(i, FIELD_SEARCH);
        searchTile(i, FIELD_REPLACE);
    }
    searchLen(FIELD_SEARCH);
    searchLen(FIELD_REPLACE);
    if (token)
        GrMouseUnBlock(token);
}

// After an entry is added or removed, a field of more than 30 entries shows
// its last 30.
static void keepEndInView(int32_t fld)
{
    if (spos[fld] > FIELD_SLOTS)
        sst[fld] = spos[fld] - FIELD_SLOTS;
}

static void appendEntry(int32_t fld, int32_t entry)
{
    srch[fld][spos[fld]++] = entry;
    keepEndInView(fld);
    showSearch();
}

void addSearch(uint32_t cpos, int32_t fld)
{
    uint32_t n = (cpos - tpos) / tilebytes;
    if (n > MAX_TILE_NUMBER || spos[fld] >= SEARCH_MAX)
        return;
    appendEntry(fld, (int32_t)n);
}

void addWild(int32_t fld)
{
    if ((fld != FIELD_SEARCH && fld != FIELD_REPLACE) || spos[fld] >= SEARCH_MAX)
        return;
    appendEntry(fld, WILDCARD);
}

void delSearch()
{
    int32_t fld = patternField();
    if (fld == NO_FIELD || spos[fld] == 0)
        return;
    spos[fld]--;
    keepEndInView(fld);
    showSearch();
}

void scrollSearch()
{
    int32_t fld = patternField();
    if (fld == NO_FIELD)
        return;
    if (_kb_key[KB_SCAN_LEFT] && sst[fld] > 0)
        sst[fld]--;
    if (_kb_key[KB_SCAN_RIGHT] && sst[fld] < spos[fld] - FIELD_SLOTS)
        sst[fld]++;
    showSearch();
}

// Selects the first run from start that the search field matches and that
// lies wholly in the image; the matcher makes one pass whatever the field.
void doFind(uint32_t start)
{
    auto a = zekto::findPattern(srch[FIELD_SEARCH], (size_t)spos[FIELD_SEARCH], WILDCARD, rom,
                                romsize, start);
    if (!a)
        return;
    dstart = *a;
    dpos = *a;
    dend = *a + (uint32_t)spos[FIELD_SEARCH] - 1;
    DataShow();
}

void doReplace()
{
    if (dstart == NO_SELECTION)
        return;
    if (dpos != dstart) {
        dpos = dstart;
        DataShow();
        return;
    }
    undoflag = 1;
    for (int32_t k = 0; k < spos[FIELD_REPLACE]; k++) {
        uint64_t at = (uint64_t)dstart + (uint32_t)k;
        if (at >= romsize)
            break;
        if (!addUndo((uint32_t)at, rom[at]))
            break; // nothing changes without its undo entry
        if (srch[FIELD_REPLACE][k] != WILDCARD)
            setByte((uint32_t)at, (uint8_t)srch[FIELD_REPLACE][k]);
    }
    dend = dstart + (uint32_t)spos[FIELD_REPLACE] - 1;
    DataShow();
    TilesShow();
    showTitle();
}
