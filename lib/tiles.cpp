#include "tiles.h"

#include <cstring>

namespace zekto
{

namespace
{

const TileFormatInfo kFormats[TF_COUNT] = {
    {"1bpp", 8, 1}, {"gb", 16, 2}, {"nes", 16, 2}, {"snes4", 32, 4}, {"gba4", 32, 4},
};

} // namespace

uint32_t tilePlaneByte(TileFormat f, int row, int plane)
{
    switch (f) {
    case TF_NES:
        return 8 * (uint32_t)plane + (uint32_t)row;
    case TF_SNES4:
        return 16 * (uint32_t)(plane >> 1) + 2 * (uint32_t)row + (uint32_t)(plane & 1);
    case TF_1BPP:
    case TF_GB:
    default:
        return (uint32_t)(row * kFormats[f].bits + plane);
    }
}

const TileFormatInfo &tileFormatInfo(TileFormat f)
{
    return kFormats[f];
}

std::optional<TileFormat> tileFormatNamed(std::string_view name)
{
    for (int f = 0; f < TF_COUNT; f++)
        if (name == kFormats[f].name)
            return (TileFormat)f;
    return std::nullopt;
}

void decodeTileRow(TileFormat f, const uint8_t *tile, int row, uint8_t px[8])
{
    if (f == TF_GBA4) {
        const uint8_t *r = tile + 4 * row;
        for (int i = 0; i < 4; i++) {
            px[2 * i] = r[i] & 15;
            px[2 * i + 1] = r[i] >> 4;
        }
        return;
    }
    memset(px, 0, 8);
    for (int plane = 0; plane < kFormats[f].bits; plane++) {
        uint32_t b = tile[tilePlaneByte(f, row, plane)];
        for (int col = 0; col < 8; col++)
            px[col] |= (uint8_t)(((b >> (7 - col)) & 1) << plane);
    }
}

void decodeTile(TileFormat f, const uint8_t *tile, uint8_t px[64])
{
    for (int row = 0; row < 8; row++)
        decodeTileRow(f, tile, row, px + 8 * row);
}

void encodeTile(TileFormat f, const uint8_t px[64], uint8_t *tile)
{
    memset(tile, 0, kFormats[f].bytes);
    for (int row = 0; row < 8; row++) {
        const uint8_t *p = px + 8 * row;
        if (f == TF_GBA4) {
            for (int i = 0; i < 4; i++)
                tile[4 * row + i] = (uint8_t)((p[2 * i] & 15) | (p[2 * i + 1] & 15) << 4);
            continue;
        }
        for (int plane = 0; plane < kFormats[f].bits; plane++) {
            uint32_t b = 0;
            for (int col = 0; col < 8; col++)
                b |= (uint32_t)((p[col] >> plane) & 1) << (7 - col);
            tile[tilePlaneByte(f, row, plane)] = (uint8_t)b;
        }
    }
}

TileSheet drawTileSheet(TileFormat f, const uint8_t *tiles, uint32_t count, uint32_t columns)
{
    TileSheet s;
    uint32_t rows = count / columns + (count % columns != 0);
    s.width = 8 * columns;
    s.height = 8 * rows;
    s.px.assign((size_t)s.width * s.height, 0);
    uint8_t cell[64];
    for (uint32_t n = 0; n < count; n++) {
        decodeTile(f, tiles + (size_t)n * kFormats[f].bytes, cell);
        uint8_t *at = s.px.data() + (size_t)(n / columns) * 8 * s.width + (size_t)(n % columns) * 8;
        for (int row = 0; row < 8; row++)
            memcpy(at + (size_t)row * s.width, cell + 8 * row, 8);
    }
    return s;
}

bool findWideIndex(TileFormat f, const TileSheet &sheet, uint32_t *x, uint32_t *y)
{
    const uint8_t limit = (uint8_t)(1u << kFormats[f].bits);
    for (size_t i = 0; i < sheet.px.size(); i++)
        if (sheet.px[i] >= limit) {
            *x = (uint32_t)(i % sheet.width);
            *y = (uint32_t)(i / sheet.width);
            return true;
        }
    return false;
}

void encodeTileSheet(TileFormat f, const TileSheet &sheet, uint8_t *out)
{
    uint32_t columns = sheet.width / 8, rows = sheet.height / 8;
    uint8_t cell[64];
    for (uint32_t r = 0; r < rows; r++)
        for (uint32_t c = 0; c < columns; c++) {
            const uint8_t *at = sheet.px.data() + (size_t)r * 8 * sheet.width + (size_t)c * 8;
            for (int row = 0; row < 8; row++)
                memcpy(cell + 8 * row, at + (size_t)row * sheet.width, 8);
            encodeTile(f, cell, out);
            out += kFormats[f].bytes;
        }
}

} // namespace zekto
