/*
 * Translates 8 x 8 tiles between the byte layouts of kFormats and one colour index a byte, and
 * lays runs of tiles out as sheets and back. A sheet is drawn or read tile by tile through a
 * 64-byte cell; for planar layouts both directions ask tilePlaneByte where a plane's byte lies, so
 * they cannot disagree. The note functions write and read the line of text that says which tiles a
 * sheet holds.
 */
#include "tiles.h"

#include <cstring>

#include "number.h"

namespace zekto
{

namespace
{

// Indexed by TileFormat, so the rows must stay in the enum's order. bytes is 8 * bits in each row,
// as 64 pixels take 8 bytes a bit.
const TileFormatInfo kFormats[TF_COUNT] = {
    {"1bpp", 8, 1},  {"gb", 16, 2},    {"nes", 16, 2},   {"snes4", 32, 4},
    {"gba4", 32, 4}, {"snes3", 24, 3}, {"snes8", 64, 8}, {"mode7", 64, 8},
    {"gba8", 64, 8}, {"md4", 32, 4},   {"sms4", 32, 4},
};

} // namespace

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

std::string tileFormatNames(std::string_view sep, int maxBits)
{
    std::string names;
    for (const TileFormatInfo &i : kFormats)
        if (i.bits <= maxBits) {
            if (!names.empty())
                names += sep;
            names += i.name;
        }
    return names;
}

bool tileFormatPlanar(TileFormat f)
{
    // The four excluded are those that decodeTileRow and encodeTile handle before their plane
    // loops; the three places must agree.
    return f != TF_GBA4 && f != TF_MODE7 && f != TF_GBA8 && f != TF_MD4;
}

uint32_t tilePlaneByte(TileFormat f, int row, int plane)
{
    const uint32_t r = (uint32_t)row, p = (uint32_t)plane;
    switch (f) {
    case TF_NES:
        return 8 * p + r;
    case TF_SNES4:
    case TF_SNES8:
        // Planes go in pairs of 16 bytes, two bytes a row: plane 3 of row 5 is at 16 + 10 + 1 =
        // 27.
        return 16 * (p >> 1) + 2 * r + (p & 1);
    case TF_SNES3:
        return p < 2 ? 2 * r + p : 16 + r;
    case TF_SMS4:
        return 4 * r + p;
    case TF_1BPP:
    case TF_GB:
    default:
        return r * (uint32_t)kFormats[f].bits + p;
    }
}

void decodeTileRow(TileFormat f, const uint8_t *tile, int row, uint8_t px[8])
{
    switch (f) {
    case TF_GBA4:
    case TF_MD4: {
        const uint8_t *r = tile + 4 * row;
        // The shift that brings the left pixel's nibble down: byte 0x3A gives 10 then 3 in
        // TF_GBA4, 3 then 10 in TF_MD4.
        const int left = f == TF_MD4 ? 4 : 0;
        for (int i = 0; i < 4; i++) {
            px[2 * i] = (uint8_t)((r[i] >> left) & 15);
            px[2 * i + 1] = (uint8_t)((r[i] >> (4 - left)) & 15);
        }
        return;
    }
    case TF_MODE7:
    case TF_GBA8:
        memcpy(px, tile + 8 * row, 8);
        return;
    default:
        break;
    }
    // Planar: each plane's byte spread over the 8 pixels at once, a bit a
    // pixel byte, through a table built for the machine's byte order.
    static const struct Spread {
        uint64_t of[256];
        Spread()
        {
            for (int b = 0; b < 256; b++) {
                uint8_t px[8];
                for (int col = 0; col < 8; col++)
                    px[col] = (uint8_t)((b >> (7 - col)) & 1);
                memcpy(&of[b], px, 8);
            }
        }
    } kSpread;
    uint64_t word = 0;
    // Each pixel has its own byte in word and plane is at most 7, so the shift carries no bit into
    // a neighbour. In TF_GB the row bytes 0x80 and 0xC0 give pixels 3, 2 and six zeros.
    for (int plane = 0; plane < kFormats[f].bits; plane++)
        word |= kSpread.of[tile[tilePlaneByte(f, row, plane)]] << plane;
    memcpy(px, &word, 8);
}

void decodeTile(TileFormat f, const uint8_t *tile, uint8_t px[64])
{
    for (int row = 0; row < 8; row++)
        decodeTileRow(f, tile, row, px + 8 * row);
}

void encodeTile(TileFormat f, const uint8_t px[64], uint8_t *tile)
{
    const int bits = kFormats[f].bits;
    for (int row = 0; row < 8; row++) {
        const uint8_t *p = px + 8 * row;
        switch (f) {
        case TF_GBA4:
            for (int i = 0; i < 4; i++)
                tile[4 * row + i] = (uint8_t)((p[2 * i] & 15) | (p[2 * i + 1] & 15) << 4);
            continue;
        case TF_MD4:
            for (int i = 0; i < 4; i++)
                tile[4 * row + i] = (uint8_t)((p[2 * i] & 15) << 4 | (p[2 * i + 1] & 15));
            continue;
        case TF_MODE7:
        case TF_GBA8:
            memcpy(tile + 8 * row, p, 8);
            continue;
        default:
            break;
        }
        // The reverse of the Spread table: one bit of each of the 8 pixels gathered into a byte,
        // pixel 0 in bit 7.
        for (int plane = 0; plane < bits; plane++) {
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
    if (columns > count)
        columns = count; // no row wider than the tiles
    // True for no tiles or no columns; returning here keeps the divisions below from a zero
    // divisor.
    if (columns == 0)
        return s;
    // Rounded up without adding to count, which could overflow: 40 tiles at 16 columns give 2 + 1
    // = 3 rows, a sheet of 128 x 24.
    uint32_t rows = count / columns + (count % columns != 0);
    s.width = 8 * columns;
    s.height = 8 * rows;
    s.px.assign((size_t)s.width * s.height, 0);
    uint8_t cell[64];
    for (uint32_t n = 0; n < count; n++) {
        decodeTile(f, tiles + (size_t)n * kFormats[f].bytes, cell);
        // Tile 17 of that sheet is in cell row 1, column 1: its top left pixel is at 8 * 128 + 8 =
        // 1032.
        uint8_t *at = s.px.data() + (size_t)(n / columns) * 8 * s.width + (size_t)(n % columns) * 8;
        for (int row = 0; row < 8; row++)
            memcpy(at + (size_t)row * s.width, cell + 8 * row, 8);
    }
    return s;
}

std::optional<SheetPoint> findWideIndex(TileFormat f, const TileSheet &sheet)
{
    // Any uint8_t fits 8 bits, and the limit below would wrap from 256 to 0 and reject every
    // pixel.
    if (kFormats[f].bits >= 8)
        return std::nullopt;
    const uint8_t limit = (uint8_t)(1u << kFormats[f].bits);
    for (size_t i = 0; i < sheet.px.size(); i++)
        if (sheet.px[i] >= limit)
            return SheetPoint{(uint32_t)(i % sheet.width), (uint32_t)(i / sheet.width)};
    return std::nullopt;
}

void encodeTileSheet(TileFormat f, const TileSheet &sheet, uint32_t count, uint8_t *out)
{
    // With count above 0 the sheet must be at least 8 pixels wide, or n is divided by 0.
    const uint32_t columns = sheet.width / 8;
    uint8_t cell[64];
    for (uint32_t n = 0; n < count; n++) {
        const uint8_t *at =
            sheet.px.data() + (size_t)(n / columns) * 8 * sheet.width + (size_t)(n % columns) * 8;
        for (int row = 0; row < 8; row++)
            memcpy(cell + 8 * row, at + (size_t)row * sheet.width, 8);
        encodeTile(f, cell, out);
        out += kFormats[f].bytes;
    }
}

std::string sheetNoteText(const SheetNote &note)
{
    return std::string("format=") + kFormats[note.format].name + " offset=0x" +
           hexUpper(note.offset, 1) + " count=" + std::to_string(note.count) +
           " columns=" + std::to_string(note.columns);
}

Result<SheetNote> parseSheetNote(std::string_view text)
{
    std::optional<TileFormat> format;
    std::optional<uint64_t> offset, count, columns;
    // Words may come in any order; two spaces in a row make an empty word, and a repeated key
    // keeps its last value.
    while (!text.empty()) {
        size_t end = text.find(' ');
        std::string_view word = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (word.empty())
            continue;
        size_t eq = word.find('=');
        std::string_view key = word.substr(0, eq),
                         value = eq == std::string_view::npos ? "" : word.substr(eq + 1);
        if (key == "format")
            format = tileFormatNamed(value);
        else if (key == "offset" || key == "count" || key == "columns") {
            Result<uint64_t> n = parseNumber(value);
            std::optional<uint64_t> &into = key == "offset"  ? offset
                                            : key == "count" ? count
                                                             : columns;
            // A bad number clears the field, even one set by an earlier word, so that the check
            // below sees it.
            into = n ? std::optional<uint64_t>(*n) : std::nullopt;
        }
        // Tested for the current key alone: the other fields may be unset because their words come
        // later.
        if ((key == "format" && !format) || (key == "offset" && !offset) ||
            (key == "count" && !count) || (key == "columns" && !columns))
            return fail("the note's " + std::string(key) + " is not one zekto-tool writes: \"" +
                        std::string(value) + "\"");
    }
    if (!format || !offset || !count || !columns)
        return fail("the note lacks one of format, offset, count and columns");
    // Checked before the casts below, which would turn 4294967297 into 1.
    if (*count == 0 || *count > UINT32_MAX || *columns == 0 || *columns > UINT32_MAX)
        return fail("the note's count and columns must be 1 to 4294967295");
    return SheetNote{*format, *offset, (uint32_t)*count, (uint32_t)*columns};
}

} // namespace zekto
