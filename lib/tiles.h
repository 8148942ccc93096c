// Tile formats of console graphics: 8 x 8 pixels whose values are colour
// indices, stored in a few bytes in one of several layouts. Decoding a row
// serves a tile drawer; whole tiles and sheets of them serve export and
// import.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zekto
{

enum TileFormat {
    TF_1BPP,  // 8 bytes, a byte a row, bit 7 the left pixel
    TF_GB,    // 16 bytes, two a row: bit 0 of the row's pixels, then bit 1
    TF_NES,   // 16 bytes: bit 0 of rows 0-7, then bit 1 of rows 0-7
    TF_SNES4, // 32 bytes: bits 0 and 1 as in TF_GB, then bits 2 and 3 the same way
    TF_GBA4,  // 32 bytes, 4 a row, two pixels a byte, the low nibble the left one
    TF_COUNT
};

struct TileFormatInfo {
    const char *name; // as typed on a command line: "1bpp", "gb", ...
    uint32_t bytes;   // bytes a tile
    int bits;         // bits a pixel: indices run from 0 to (1 << bits) - 1
};

// f must be below TF_COUNT.
const TileFormatInfo &tileFormatInfo(TileFormat f);

// The format with that name, exactly as tileFormatInfo spells it.
std::optional<TileFormat> tileFormatNamed(std::string_view name);

// In a planar format (all but TF_GBA4): the offset in the tile of the byte
// that holds bit plane of the 8 pixels of row, bit 7 of it the left pixel.
uint32_t tilePlaneByte(TileFormat f, int row, int plane);

// The 8 colour indices of row (0 = top, to 7) of the tile whose
// tileFormatInfo(f).bytes bytes start at tile, left to right.
void decodeTileRow(TileFormat f, const uint8_t *tile, int row, uint8_t px[8]);

// All 64 colour indices of a tile, row by row from the top.
void decodeTile(TileFormat f, const uint8_t *tile, uint8_t px[64]);

// The tile's bytes for 64 colour indices, row by row; bits of an index that
// the format has no room for are dropped.
void encodeTile(TileFormat f, const uint8_t px[64], uint8_t *tile);

// One colour index a pixel, row by row from the top.
struct TileSheet {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> px;
};

// count tiles stored one after another from tiles, laid out left to right
// then top to bottom, columns (at least 1) a row: 8 x columns pixels wide,
// 8 x ceil(count / columns) high, cells without a tile 0.
TileSheet drawTileSheet(TileFormat f, const uint8_t *tiles, uint32_t count, uint32_t columns);

// The first pixel of sheet, row by row, whose index f cannot hold; false
// when there is none.
bool findWideIndex(TileFormat f, const TileSheet &sheet, uint32_t *x, uint32_t *y);

// Encodes the 8 x 8 cells of sheet (width and height multiples of 8), left
// to right then top to bottom, as (width / 8) x (height / 8) tiles stored one
// after another from out.
void encodeTileSheet(TileFormat f, const TileSheet &sheet, uint8_t *out);

} // namespace zekto
