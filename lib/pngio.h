// Indexed PNG in memory: a sheet of colour indices to PNG bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tiles.h"

namespace zekto
{

struct PngColour {
    uint8_t red, green, blue;
};

// The widest and tallest picture a PNG can hold.
constexpr uint32_t kPngMaxSide = 0x7FFFFFFF;

// sheet as an 8-bit indexed PNG with the given palette (1 to 256 entries,
// one for every index in sheet), appended to *png. False with *why set.
bool writeIndexedPng(const TileSheet &sheet, const std::vector<PngColour> &palette,
                     std::vector<uint8_t> *png, std::string *why);

enum PngRead {
    PNG_READ_OK,
    PNG_READ_BROKEN,      // not a PNG, cut short, or damaged
    PNG_READ_NOT_INDEXED, // a PNG of another colour type
    PNG_READ_TOO_LARGE,   // more pixels than allowed; *sheet has the size but no pixels
};

// Reads an indexed PNG of any bit depth, interlaced or not, into *sheet: one
// colour index a pixel, as stored; the palette plays no part, so indices
// beyond it are kept too. A picture of more than max_pixels pixels is not
// decoded. *why says what is wrong unless the result is PNG_READ_OK.
PngRead readIndexedPng(const uint8_t *data, size_t size, uint64_t max_pixels, TileSheet *sheet,
                       std::string *why);

} // namespace zekto
