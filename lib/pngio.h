// PNG in memory (libpng): a sheet of colour indices written as an 8-bit
// indexed PNG with text notes, and a PNG of any colour type and bit depth
// read back as colour indices, by the colour of each pixel or by the index
// an indexed PNG stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "tiles.h"

namespace zekto
{

struct PngColour {
    uint8_t red, green, blue;
    bool operator==(const PngColour &o) const
    {
        return red == o.red && green == o.green && blue == o.blue;
    }
};

// A tEXt chunk: a keyword of 1 to 79 Latin-1 characters and its text.
struct PngText {
    std::string keyword, text;
};

// The widest and tallest picture a PNG can hold.
constexpr uint32_t kPngMaxSide = 0x7FFFFFFF;

// sheet as an 8-bit indexed PNG with the given palette (1 to 256 entries,
// one for every index in sheet) and tEXt chunks ahead of the pixels.
Result<std::vector<uint8_t>> writeIndexedPng(const TileSheet &sheet,
                                             const std::vector<PngColour> &palette,
                                             const std::vector<PngText> &texts = {});

// Why a PNG could not be read (Failure::kind).
enum PngReadKind {
    PNG_READ_BROKEN = 1,  // not a PNG, cut short, or damaged
    PNG_READ_NOT_INDEXED, // by index, but a PNG of another colour type
    PNG_READ_TOO_LARGE,   // more pixels than allowed
    PNG_READ_COLOUR,      // a pixel's colour is in no entry (where: y * width + x)
};

// What a PNG says about itself before its pixels are decoded: the size, the
// colour type, and every tEXt chunk wherever it stands.
struct PngHeader {
    uint32_t width = 0, height = 0;
    bool indexed = false;
    std::vector<PngText> texts;
};
Result<PngHeader> readPngHeader(const uint8_t *data, size_t size);

// The text of the first tEXt chunk with keyword; nothing when there is none.
std::optional<std::string> pngText(const PngHeader &header, const std::string &keyword);

// How readPngSheet turns pixels into indices.
struct PngIndexing {
    // Empty: the indices an indexed PNG stores, whatever its palette (other
    // colour types are refused). Otherwise each pixel's colour (its palette
    // entry's, in an indexed PNG) becomes the index of the equal entry here,
    // a fully transparent pixel index 0; a colour in no entry is refused.
    std::vector<PngColour> palette;
    // The most pixels decoded: a larger picture is refused before a row is.
    uint64_t maxPixels = UINT64_MAX;
    // Only the top rows are decoded and kept; the sheet is that tall.
    uint32_t maxRows = UINT32_MAX;
};

// The picture as one colour index a pixel, interlaced or not.
Result<TileSheet> readPngSheet(const uint8_t *data, size_t size, const PngIndexing &how);

} // namespace zekto
