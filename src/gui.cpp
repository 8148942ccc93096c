// The event loop and its dispatch, saving, the control panel's buttons and
// status line, and the two pattern fields with Find and Replace.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "find.h"
#include "zekto.h"

Button btn[BTN_COUNT] = {
    {"Select Bank", 11, 1, 1, 2, 292, 93, 303}, {"Edit Tiles", 10, 0, 1, 95, 292, 178, 303},
    {"Edit Data", 9, 0, 1, 180, 292, 255, 303}, {"Search: ", 8, 0, 1, 286, 302, 353, 313},
    {"Replace:", 8, 0, 1, 286, 315, 353, 326},  {"Tile", 4, 1, 2, 2, 336, 37, 347},
    {"Data", 4, 0, 2, 39, 336, 74, 347},        {"Edit", 4, 0, 2, 76, 336, 111, 347},
    {"Find", 4, 0, 0, 437, 328, 472, 339},      {"Find Next", 9, 0, 0, 474, 328, 549, 339},
    {"Replace", 7, 0, 0, 551, 328, 610, 339},   {"Wildcard", 8, 0, 0, 360, 328, 427, 339},
    {"Undo", 4, 0, 0, 2, 305, 37, 316},         {"Save", 4, 0, 0, 39, 305, 74, 316},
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
    mode = 0;
    activewin = 0;
    // Selected: the buttons of the start mode and window, no push button.
    for (Button &b : btn)
        b.sel = 0;
    btn[mode].sel = 1;
    btn[BTN_TILE + activewin].sel = 1;
    for (auto &field : srch)
        for (int32_t &entry : field)
            entry = 0;
    spos[0] = spos[1] = 0;
    sst[0] = sst[1] = 0;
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
            k = kb_keypress() & 0x7f;
            if (k == KB_SCAN_TAB) {
                if (activewin == 0) {
                    activewin = 1;
                    selectButton(BTN_DATA);
                } else {
                    activewin = 0;
                    selectButton(BTN_TILE);
                }
            }
            if (k == KB_SCAN_ESC)
                quit = 1;
            if (k == KB_SCAN_BACKSPACE)
                delSearch();
            k = kb_keycode(k);
            if (mode == 2)
                keyData(k);
        }
        if (_kb_key[KB_SCAN_LEFT] || _kb_key[KB_SCAN_RIGHT])
            scrollSearch();
        if (activewin == 0)
            updateTiles();
        else
            updateData();
    }
}

void handleTiles()
{
    // A cell whose offset passes 32 bits names no tile at all.
    uint64_t wide = clickedTileOffset();
    uint32_t cpos = (uint32_t)wide;
    uint32_t tile = (cpos - tpos) / TILE_BYTES;
    if (mode != 0 && wide > UINT32_MAX)
        return;
    switch (mode) {
    case 0:
        if (selectBank()) {
            sst[1] = sst[0] = spos[1] = spos[0] = 0;
            showSearch();
        }
        break;
    case 2:
        if (tile <= 255)
            editData((int32_t)tile);
        break;
    case 3:
        addSearch(cpos, 0);
        break;
    case 4:
        addSearch(cpos, 1);
        break;
    default:
        break;
    }
}

void handleData()
{
    if (mev.x == DATA_RIGHT || mode != 2)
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

// Saving. The new image goes to a temporary file first; only when every byte
// of it is on disk does the old "zekto.smc" become "zekto.BAK" and the
// temporary file "zekto.smc", so a failed save leaves the files as they were.

static const char saveName[] = "zekto.smc";
static const char backupName[] = "zekto.BAK";

// Shows text in the status line's place until the next redraw of a window.
// Draws text in the status line's place, right-aligned at its last column,
// padded on the left to width characters so it covers what stood there.
static void drawStatusLine(std::string text, size_t width)
{
    txop.txo_xalign = 2;
    txop.txo_bgcolor = pal[PAL_BLACK];
    txop.txo_fgcolor = pal[PAL_WHITE];
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    GrDrawString(text.c_str(), (int32_t)text.size(), STATUS_X, STATUS_Y, &txop);
}

static void statusMessage(const std::string &text)
{
    drawStatusLine(text.substr(0, 44), 44);
}

static bool writeAll(int fd, const uint8_t *p, uint32_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= (uint32_t)w;
    }
    return true;
}

static void saveFailed(const char *what, int err, const char *tmp)
{
    if (tmp)
        unlink(tmp);
    fprintf(stderr, "zekto: %s not saved: %s: %s\n", saveName, what, strerror(err));
    statusMessage(std::string("NOT SAVED: ") + strerror(err));
}

void doSave()
{
    // The new file keeps the old one's permissions, else the usual ones.
    struct stat st;
    mode_t perm;
    if (lstat(saveName, &st) == 0 && S_ISREG(st.st_mode)) {
        perm = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perm = 0666 & ~mask;
    }
    char tmp[] = "zekto.smc.XXXXXX"; // created exclusively, never through a link
    int fd = mkstemp(tmp);
    if (fd < 0) {
        saveFailed("cannot create a temporary file", errno, nullptr);
        return;
    }
    if (!writeAll(fd, rom, romsize) || fchmod(fd, perm) != 0 || fsync(fd) != 0) {
        int err = errno;
        close(fd);
        saveFailed("cannot write", err, tmp);
        return;
    }
    if (close(fd) != 0) {
        saveFailed("cannot write", errno, tmp);
        return;
    }
    // No "zekto.smc" yet, or one that cannot be moved: saving goes on.
    bool backedUp = rename(saveName, backupName) == 0;
    if (rename(tmp, saveName) != 0) {
        int err = errno;
        if (backedUp)
            rename(backupName, saveName);
        saveFailed("cannot rename the temporary file", err, tmp);
        return;
    }
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// The panel.

void initGui()
{
    GrBox(0, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM, pal[PAL_WHITE]);
    fnt = GrLoadFont("pc8x8.fnt");
    txop.txo_font = fnt;
    txop.txo_fgcolor = pal[PAL_WHITE];
    txop.txo_bgcolor = pal[PAL_BLACK];
    txop.txo_xalign = 0;
    txop.txo_yalign = 0;
    txop.txo_chrtype = 0;
    GrDrawString("Zekto v0.8", 10, TITLE_X, TITLE_Y, &txop);
    drawCount();
    drawButtons();
}

void drawCount()
{
    char text[64];
    int n =
        snprintf(text, sizeof text, "gpos: 0x%6.6x tpos: 0x%6.6x dpos: 0x%6.6x", gpos, tpos, dpos);
    // Offsets of seven hex digits still fit right of the mode buttons (47
    // characters); in an image that large the text is padded to that width
    // so a shorter text leaves nothing of a longer one behind.
    std::string line(text, (size_t)(n < 47 ? n : 47));
    drawStatusLine(line, romsize > 0x1000000 ? 47 : line.size());
}

void drawButtons()
{
    txop.txo_xalign = 0;
    for (const Button &b : btn) {
        GrBox(b.x1, b.y1, b.x2, b.y2, pal[PAL_WHITE]);
        txop.txo_fgcolor = pal[b.sel ? PAL_BLACK : PAL_WHITE];
        txop.txo_bgcolor = pal[b.sel ? PAL_WHITE : PAL_BLACK];
        GrDrawString(b.label, b.len, b.x1 + 2, b.y1 + 2, &txop);
    }
}

void selectButton(int32_t bnum)
{
    if (btn[bnum].bank != 0)
        for (Button &b : btn)
            if (b.bank == btn[bnum].bank)
                b.sel = 0;
    btn[bnum].sel = 1;
    drawButtons();
}

void unselectButton(int32_t bnum)
{
    if (btn[bnum].bank != 0)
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
        activewin = b - BTN_TILE;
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
            if (mode == 3 || mode == 4)
                addWild(mode - 3);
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

void searchTile(int32_t i, int32_t fld)
{
    int32_t k = sst[fld] + i;
    int32_t x = FIELD_X + TILE_CELL * i, y = FIELD_Y + FIELD_PITCH * fld;
    if (k >= spos[fld]) {
        GrFilledBox(x, y, x + 8, y + 8, pal[PAL_BLACK]);
        return;
    }
    if (srch[fld][k] == WILDCARD) {
        txop.txo_xalign = 0;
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
    drawDigit(spos[fld] % 16, COUNT_X + 4, y);
}

void showSearch()
{
    // The tiles go through the unclipped plot, so keep the pointer off them.
    int token = GrMouseBlock(nullptr, FIELD_X, FIELD_Y, FIELD_RIGHT, FIELD_Y + FIELD_PITCH + 8);
    for (int32_t i = 0; i < FIELD_SLOTS; i++) {
        searchTile(i, 0);
        searchTile(i, 1);
    }
    searchLen(0);
    searchLen(1);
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
    uint32_t n = (cpos - tpos) / TILE_BYTES;
    if (n > 255 || spos[fld] >= SEARCH_MAX)
        return;
    appendEntry(fld, (int32_t)n);
}

void addWild(int32_t fld)
{
    if ((fld != 0 && fld != 1) || spos[fld] >= SEARCH_MAX)
        return;
    appendEntry(fld, WILDCARD);
}

void delSearch()
{
    if (mode != 3 && mode != 4)
        return;
    int32_t fld = mode - 3;
    if (spos[fld] == 0)
        return;
    spos[fld]--;
    keepEndInView(fld);
    showSearch();
}

void scrollSearch()
{
    if (mode != 3 && mode != 4)
        return;
    int32_t fld = mode - 3;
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
    auto a = zekto::findPattern(srch[0], (size_t)spos[0], WILDCARD, rom, romsize, start);
    if (!a)
        return;
    dstart = *a;
    dpos = *a;
    dend = *a + (uint32_t)spos[0] - 1;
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
    for (int32_t k = 0; k < spos[1]; k++) {
        uint64_t at = (uint64_t)dstart + (uint32_t)k;
        if (at >= romsize)
            break;
        if (!addUndo((uint32_t)at, rom[at]))
            break; // nothing changes without its undo entry
        if (srch[1][k] != WILDCARD)
            rom[at] = (uint8_t)srch[1][k];
    }
    dend = dstart + (uint32_t)spos[1] - 1;
    DataShow();
    TilesShow();
}
