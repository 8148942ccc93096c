// Tile formats of console graphics: 8 x 8 pixels whose values are colour
// indices, stored in a few bytes in one of several layouts. Decoding a row
// serves a tile drawer; whole tiles and sheets of them serve export and
// import.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace zekto
{

enum TileFormat {
    TF_1BPP,  // 8 bytes, a byte a row, bit 7 the left pixel
    TF_GB,    // 16 bytes, two a row: bit 0 of the row's pixels, then bit 1
    TF_NES,   // 16 bytes: bit 0 of rows 0-7, then bit 1 of rows 0-7
    TF_SNES4, // 32 bytes: bits 0 and 1 as in TF_GB, then bits 2 and 3 the same way
    TF_GBA4,  // 32 bytes, 4 a row, two pixels a byte, the low nibble the left one
    TF_SNES3, // 24 bytes: bits 0 and 1 as in TF_GB, then bit 2 a byte a row
    TF_SNES8, // 64 bytes: bits 0-1, 2-3, 4-5 and 6-7, each pair as in TF_GB
    TF_MODE7, // 64 bytes, a byte a pixel, row by row
    TF_GBA8,  // the same layout as TF_MODE7
    TF_MD4,   // 32 bytes, 4 a row, two pixels a byte, the high nibble the left one
    TF_SMS4,  // 32 bytes, 4 a row: byte k of a row holds bit k of its 8 pixels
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

// The names of every format, in enum order, joined by sep: "1bpp, gb, ...".
std::string tileFormatNames(std::string_view sep, int maxBits = 8);

// Whether f keeps each pixel's bits in planes, a byte a row and plane (all
// but TF_GBA4, TF_MODE7, TF_GBA8 and TF_MD4).
bool tileFormatPlanar(TileFormat f);

// In a planar format: the offset in the tile of the byte that holds bit
// plane of the 8 pixels of row, bit 7 of it the left pixel.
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

struct SheetPoint {
    uint32_t x, y;
};

// The first pixel of sheet, row by row, whose index f cannot hold.
std::optional<SheetPoint> findWideIndex(TileFormat f, const TileSheet &sheet);

// Encodes the first count 8 x 8 cells of sheet (width and height multiples
// of 8, count at most its cells), left to right then top to bottom, as tiles
// stored one after another from out.
void encodeTileSheet(TileFormat f, const TileSheet &sheet, uint32_t count, uint8_t *out);

// What an exported sheet holds: the tiles' format, where they were in the
// image, how many there are (the cells after them are blank) and how many
// a row of the sheet has.
struct SheetNote {
    TileFormat format;
    uint64_t offset;
    uint32_t count, columns;
};

// The note as one line of words: "format=gb offset=0x200 count=40 columns=16".
std::string sheetNoteText(const SheetNote &note);

// A note from its line; a failure when a word is missing, unknown or bad.
Result<SheetNote> parseSheetNote(std::string_view text);

} // namespace zekto
