// The data window: 512 bytes from dpos as tiles through the base tile with
// their hex digits, the selection frame and the scroll thumb; typing bytes and
// the undo chain.
#include <cstring>
#include <new>

#include "number.h"
#include "zekto.h"

const char minfnt[DIGIT_H][DIGIT_STRIP_W] = {
    //  0      1      2      3      4      5      6      7      8      9      A      B      C      D
    //  E      F
    {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1,
     0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1,
     1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0},
    {1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1,
     1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0},
    {1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1,
     0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0},
    {1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0,
     1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0,
     1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0,
     1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0},
    {0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0,
     0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0},
};

void initData()
{
    mfctx = GrCreateFrameContext(GrScreenFrameMode(), DIGIT_STRIP_W, DIGIT_H, nullptr, nullptr);
    if (mfctx) {
        GrSetContext(mfctx);
        for (int32_t y = 0; y < DIGIT_H; y++)
            for (int32_t x = 0; x < DIGIT_STRIP_W; x++)
                GrPlotNC(x, y, pal[minfnt[y][x] ? PAL_FOREGROUND : PAL_BACKGROUND]);
        GrSetContext(nullptr);
    }
    DataShow();
}

// Copies hex digit glyph d (0..15) of the strip to (x, y) of the screen.
void drawDigit(int32_t d, int32_t x, int32_t y)
{
    if (mfctx)
        GrBitBltNC(nullptr, x, y, mfctx, DIGIT_W * d, 0, DIGIT_W * d + DIGIT_W - 1, DIGIT_H - 1, 0);
}

void writeVal(int32_t x, int32_t y, int32_t c)
{
    int32_t X = DATA_CELL_X + TILE_CELL * x, Y = DIGIT_Y + DATA_ROW * y;
    drawDigit((c >> 4) & 15, X, Y);
    drawDigit(c & 15, X + DIGIT_PITCH, Y);
}

void drawDScroll()
{
    static int32_t y1 = 0, y2 = 0; // the thumb as last drawn
    drawThumb(DATA_SCROLL_X, &y1, &y2, dpos, DATA_WIN_BYTES);
}

void DataShow()
{
    int token = GrMouseBlock(nullptr, DATA_LEFT - 1, 0, DATA_RIGHT, PANEL_TOP - 1);
    selectRegion(dx1, dy1, dx2, dy2, PAL_BLACK);
    drawDScroll();
    drawCount();
    for (int32_t row = 0; row < DATA_ROWS; row++) {
        for (int32_t col = 0; col < DATA_COLS; col++) {
            uint64_t p = (uint64_t)dpos + (uint32_t)(DATA_COLS * row + col);
            int32_t x = DATA_CELL_X + TILE_CELL * col, y = 1 + DATA_ROW * row;
            if (p >= romsize) {
                GrFilledBoxNC(x, y, x + 8, y + 16, pal[PAL_BLACK]);
            } else {
                DrawTile(rom, romsize, tileOffset(rom[p]), x, y);
                writeVal(col, row, rom[p]);
            }
        }
    }
    if (dend < dpos || (uint64_t)dstart > (uint64_t)dpos + DATA_WIN_BYTES - 1) {
        dx1 = dy1 = dx2 = dy2 = 0;
    } else {
        // s < 0: the selection begins above the window; e > 511: it ends below.
        int64_t s = (int64_t)dstart - (int64_t)dpos;
        uint32_t e = dend - dpos;
        int64_t row1 = s >> 5; // floor
        dx1 = (int32_t)(s & 31);
        dx2 = (int32_t)(e & 31);
        // Every row far above or below the window draws the same lines;
        // bounding them keeps the frame's pixel arithmetic in 32 bits.
        const int64_t far = 1 << 20;
        dy1 = (int32_t)(row1 < -far ? -far : row1);
        dy2 = (int32_t)(e / 32 > far ? far : e / 32);
        selectRegion(dx1, dy1, dx2, dy2, PAL_WHITE);
    }
    if (token)
        GrMouseUnBlock(token);
}

void selectRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t c)
{
    GrColor col = pal[c];
    int32_t left = DATA_LEFT + TILE_CELL * x1;              // left edge of the first cell
    int32_t right = DATA_LEFT + TILE_CELL + TILE_CELL * x2; // right edge of the last cell
    int32_t top = DATA_ROW * y1, bottom = DATA_ROW * y2;
    if (y1 >= 0)
        GrVLine(left, top, top + DATA_ROW, col);
    if (y2 < DATA_ROWS)
        GrVLine(right, bottom, bottom + DATA_ROW, col);
    if (y1 == y2) {
        GrHLine(left, right, top, col);
        GrHLine(left, right, top + DATA_ROW, col);
        return;
    }
    if (y1 >= 0) {
        GrHLine(left, DATA_RIGHT, top, col);
        GrHLine(DATA_LEFT, left, top + DATA_ROW, col);
    }
    if (y2 < DATA_ROWS) {
        GrHLine(DATA_LEFT, right, bottom + DATA_ROW, col);
        GrHLine(right, DATA_RIGHT, bottom, col);
        GrVLine(DATA_RIGHT, top, bottom, col);
        GrVLine(DATA_LEFT, top + DATA_ROW, bottom + DATA_ROW, col);
        return;
    }
    GrVLine(DATA_LEFT, top + DATA_ROW, WIN_BOTTOM, col);
    GrVLine(DATA_RIGHT, top, WIN_BOTTOM, col);
}

void updateData()
{
    stepHeld(&dpos, DATA_COLS, DATA_WIN_BYTES, DataShow);
}

void keyData(uint32_t k)
{
    static uint8_t newbyte = 0; // the byte being typed
    int d = zekto::hexDigit((char32_t)k);
    if (d < 0)
        return;
    if (dstart >= romsize)
        return;
    if (dstart < dpos || (uint64_t)dstart > (uint64_t)dpos + DATA_WIN_BYTES - 1)
        dpos = dstart;
    if (cp == 0) {
        newbyte = (uint8_t)(d * 16);
        cp = 1;
        DataShow();
        return;
    }
    newbyte = (uint8_t)(newbyte | d);
    editData(newbyte);
}

// What one byte value at one offset adds to romprint: a 64-bit mix of both,
// so that changes and their undoing cancel out exactly and nothing else does
// but by a chance of one in 2^64.
static uint64_t printOf(uint32_t pos, uint8_t v)
{
    uint64_t z = ((uint64_t)pos << 8 | v) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void setByte(uint32_t pos, uint8_t v)
{
    romprint += printOf(pos, v) - printOf(pos, rom[pos]);
    rom[pos] = v;
}

void editData(int32_t c)
{
    if (dstart >= romsize)
        return;
    // A byte is never changed without the entry that takes it back.
    if (!addUndo(dstart, rom[dstart]))
        return;
    setByte(dstart, (uint8_t)c);
    dstart++;
    dend = dstart;
    DataShow();
    TilesShow();
    cp = 0;
    showTitle();
}

int addUndo(uint32_t pos, int32_t c)
{
    if (undoflag == 1 || !undo || undo->len == UNDO_LEN || pos != undo->pos + (uint32_t)undo->len) {
        Undostr *r = new (std::nothrow) Undostr;
        if (!r)
            return 0;
        r->prev = undo;
        undo = r;
        undoflag = 0;
        r->pos = pos;
        r->len = 0;
    }
    undo->data[undo->len++] = (uint8_t)c;
    return 1;
}

void doUndo()
{
    if (!undo)
        return;
    for (int32_t i = 0; i < undo->len; i++)
        setByte(undo->pos + (uint32_t)i, undo->data[i]);
    dstart = undo->pos;
    dend = undo->pos + (uint32_t)undo->len - 1;
    UndoData older = undo->prev;
    delete undo;
    undo = older;
    cp = 0;
    DataShow();
    TilesShow();
    showTitle();
}
