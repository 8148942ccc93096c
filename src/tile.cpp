// The palette, the tile format, the one routine that draws a tile, and the
// tile window: 32 x 32 tiles from gpos with the bank marker and the scroll
// thumb.
#include <algorithm>
#include <cstring>

#include "zekto.h"

// The four pixels that a nibble of each plane gives, as colour values in
// screen order: entry (high plane nibble << 4 | low plane nibble). Made again
// only when the tile colours change.
static const uint8_t *nibblePixels(const GrColor colour[4])
{
    static GrColor made[4] = {-1, -1, -1, -1};
    static uint8_t px[256][4];
    if (std::equal(colour, colour + 4, made))
        return px[0];
    std::copy(colour, colour + 4, made);
    for (uint32_t k = 0; k < 256; k++)
        for (uint32_t j = 0; j < 4; j++) {
            uint32_t idx = ((k >> (3 - j)) & 1) | (((k >> (7 - j)) & 1) << 1);
            px[k][j] = (uint8_t)colour[idx];
        }
    return px[0];
}

// The colours everything is drawn in, the tiles' by role among them, and the
// pointer's outline and fill; the benchmark draws in them too.
void initPal()
{
    GrFreeColor(GrBlack());
    GrFreeColor(GrWhite());
    // Tiles of more than 2 bits a pixel draw in all sixteen entries, so the
    // ten that nothing else draws with get colours of their own then.
    const bool wide = zekto::tileFormatInfo(tilefmt).bits > 2;
    for (int32_t i = 0; i < PAL_COUNT; i++)
        pal[i] = wide ? GrAllocColor(zekto::kWideRed[i], zekto::kWideGreen[i], zekto::kWideBlue[i])
                      : GrAllocColor(red[i], green[i], blue[i]);
    ctable[1] = pal[PAL_BLACK];
    ctable[2] = pal[PAL_WHITE];
}

void setTileFormat(zekto::TileFormat f)
{
    tilefmt = f;
    tilebytes = zekto::tileFormatInfo(f).bytes;
    tilerow = TILE_COLS * tilebytes;
    tilewin = TILE_COLS * tilerow;
    if (zekto::tileFormatInfo(f).bits == 2 && zekto::tileFormatPlanar(f))
        for (int row = 0; row < 8; row++)
            for (int plane = 0; plane < 2; plane++)
                tileplane[row][plane] = (uint8_t)zekto::tilePlaneByte(f, row, plane);
}

// Whether tilefmt is read through tileplane, two planes a row.
static bool twoPlanes()
{
    return zekto::tileFormatInfo(tilefmt).bits == 2 && zekto::tileFormatPlanar(tilefmt);
}

// A tile of any other format: its colour indices row by row, each drawn in
// colour[index]; 1-bit tiles in black and white, 3- and 4-bit ones in the
// palette's entries in order.
static void drawDecoded(const uint8_t *t, int32_t x, int32_t y)
{
    GrColor colour[16];
    if (zekto::tileFormatInfo(tilefmt).bits == 1) {
        colour[0] = pal[PAL_BLACK];
        colour[1] = pal[PAL_WHITE];
    } else {
        std::copy(pal, pal + PAL_COUNT, colour);
    }
    int32_t pitch;
    uint8_t *out = GrBoxPixelsNC(x, y, 8, 8, &pitch);
    uint8_t px[8];
    for (int32_t row = 0; row < 8; row++) {
        zekto::decodeTileRow(tilefmt, t, row, px);
        for (int32_t col = 0; col < 8; col++) {
            if (out)
                out[col] = (uint8_t)colour[px[col] & 15];
            else
                GrPlotNC(x + col, y + row, colour[px[col] & 15]);
        }
        if (out)
            out += pitch;
    }
}

void DrawTile(const uint8_t *rom, uint32_t romsize, uint32_t pos, int32_t x, int32_t y)
{
    // All the tile's bytes must lie in the buffer; tested without wrap-around.
    if (romsize < tilebytes || pos > romsize - tilebytes) {
        GrFilledBoxNC(x, y, x + 8, y + 8, pal[PAL_BLACK]);
        return;
    }
    if (!twoPlanes()) {
        drawDecoded(rom + pos, x, y);
        return;
    }
    // Row by row from the top, left to right; each row's two planes are
    // read once, since every pixel written could otherwise alias them.
    const uint8_t *t = rom + pos;
    const GrColor colour[4] = {pal[PAL_BACKGROUND], pal[PAL_TILE1], pal[PAL_TILE2], pal[PAL_TILE3]};
    int32_t pitch;
    uint8_t *out = GrBoxPixelsNC(x, y, 8, 8, &pitch);
    if (!out) {
        // Partly off the frame: pixel by pixel, the plot dropping those outside.
        for (int32_t row = 0; row < 8; row++) {
            uint32_t lo = t[tileplane[row][0]], hi = t[tileplane[row][1]];
            for (int32_t col = 0; col < 8; col++) {
                uint32_t idx = ((lo >> (7 - col)) & 1) | (((hi >> (7 - col)) & 1) << 1);
                GrPlotNC(x + col, y + row, colour[idx]);
            }
        }
        return;
    }
    // Inside it, as whole rows: four pixels from each nibble pair.
    const uint8_t *nib = nibblePixels(colour);
    for (int32_t row = 0; row < 8; row++, out += pitch) {
        uint32_t lo = t[tileplane[row][0]], hi = t[tileplane[row][1]];
        memcpy(out, nib + 4 * ((hi & 0xF0) | lo >> 4), 4);
        memcpy(out + 4, nib + 4 * ((hi & 0x0F) << 4 | (lo & 0x0F)), 4);
    }
}

uint32_t tileOffset(int32_t n)
{
    uint64_t p = (uint64_t)tpos + tilebytes * (uint64_t)n;
    return p > UINT32_MAX ? UINT32_MAX : (uint32_t)p;
}

int32_t thumbRow(uint64_t offset)
{
    // Extended precision, quotient first: the bar's rows are
    // (288 / romsize) * offset rounded twice, then truncated.
    long double q = (long double)WIN_BOTTOM / (long double)romsize;
    long double v = q * (long double)offset;
    return (int32_t)v;
}

void initTiles()
{
    TilesShow();
}

// Outlines the bank marker's cell (tpx, tpy) with box, clipped or not.
static void markerBox(void (*box)(int32_t, int32_t, int32_t, int32_t, GrColor), GrColor c)
{
    box(TILE_CELL * tpx, TILE_CELL * tpy, TILE_CELL * (tpx + 1), TILE_CELL * (tpy + 1), c);
}

uint64_t clickedTileOffset()
{
    // Summed wide so that a cell past a 4 GiB image cannot wrap into it.
    return (uint64_t)gpos + (uint64_t)tilerow * (uint32_t)(mev.y / TILE_CELL) +
           (uint64_t)tilebytes * (uint32_t)(mev.x / TILE_CELL);
}

void TilesShow()
{
    int token = GrMouseBlock(nullptr, 0, 0, TILE_SCROLL_X, PANEL_TOP - 1);
    markerBox(GrBoxNC, pal[PAL_BLACK]);
    if (tpos >= gpos && tpos - gpos < tilewin) {
        tpx = (int32_t)(((tpos - gpos) / tilebytes) % TILE_COLS);
        tpy = (int32_t)((tpos - gpos) / tilerow);
        markerBox(GrBoxNC, pal[PAL_WHITE]);
    }
    drawTScroll();
    drawCount();
    for (int32_t r = 0; r < TILE_COLS; r++)
        for (int32_t c = 0; c < TILE_COLS; c++)
            DrawTile(rom, romsize, gpos + tilerow * (uint32_t)r + tilebytes * (uint32_t)c,
                     TILE_CELL * c + 1, TILE_CELL * r + 1);
    if (token)
        GrMouseUnBlock(token);
}

void drawThumb(int32_t x1, int32_t *y1, int32_t *y2, uint64_t pos, uint32_t shown)
{
    GrFilledBoxNC(x1, *y1, x1 + THUMB_W - 1, *y2, pal[PAL_BLACK]);
    *y2 = thumbRow(pos + shown);
    if (*y2 > WIN_BOTTOM)
        *y2 = WIN_BOTTOM;
    *y1 = thumbRow(pos);
    GrBoxNC(x1, *y1, x1 + THUMB_W - 1, *y2, pal[PAL_WHITE]);
}

void drawTScroll()
{
    static int32_t y1 = 0, y2 = 0; // the thumb as last drawn
    drawThumb(TILE_SCROLL_X, &y1, &y2, gpos, tilewin);
}

void stepHeld(uint32_t *pos, uint32_t row, uint32_t page, void (*redraw)())
{
    // Each held key steps once and redraws at once, in this order; Down and
    // Page Down may reach romsize, End stops before it.
    if (_kb_key[KB_SCAN_DOWN] && romsize - *pos > row - 1) {
        *pos += row;
        redraw();
    }
    if (_kb_key[KB_SCAN_UP] && *pos > row - 1) {
        *pos -= row;
        redraw();
    }
    if (_kb_key[KB_SCAN_PGDN] && romsize - *pos > page - 1) {
        *pos += page;
        redraw();
    }
    if (_kb_key[KB_SCAN_PGUP]) {
        *pos = *pos > page - 1 ? *pos - page : 0;
        redraw();
    }
    if (_kb_key[KB_SCAN_HOME] && *pos != 0) {
        (*pos)--;
        redraw();
    }
    if (_kb_key[KB_SCAN_END] && *pos < romsize - 1) {
        (*pos)++;
        redraw();
    }
}

void updateTiles()
{
    stepHeld(&gpos, tilerow, tilewin, TilesShow);
}

int32_t selectBank()
{
    uint64_t tmpp = clickedTileOffset();
    if (tmpp > romsize)
        return 0;
    markerBox(GrBox, pal[PAL_BLACK]);
    tpx = mev.x / TILE_CELL;
    tpy = mev.y / TILE_CELL;
    tpos = (uint32_t)tmpp;
    markerBox(GrBox, pal[PAL_WHITE]);
    DataShow();
    return 1;
}
