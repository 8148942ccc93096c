// Palettes for tiles: the colours each format is exported in by default,
// palette files as paint programs write them (JASC .pal, GIMP .gpl, Adobe
// .act, told apart by their content), colours stored in an image as BGR555,
// and the run of them a format takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pngio.h"
#include "result.h"
#include "tiles.h"

namespace zekto
{

// The colours of f's indices when no palette is given: black and white for
// 1 bit, the editor's tile colours for 2, even greys from black to white
// for 3 and 4 (index i grey 255 x i / 7, rounded, and 17 x i), index i grey
// i for 8.
std::vector<PngColour> defaultPalette(TileFormat f);

// The colours of a palette file, in its order. Failure::where is the line
// (counted from 1) of a text palette's bad entry.
Result<std::vector<PngColour>> readPaletteFile(const uint8_t *data, size_t size);

// count colours stored as BGR555 from data (2 bytes each, little-endian;
// bits 0-4 red, 5-9 green, 10-14 blue), each widened to 8 bits.
std::vector<PngColour> bgr555Colours(const uint8_t *data, size_t count);

// The nth run (from 0) of colours entries of palette; a failure that says
// how many colours there are when the palette has no such run.
Result<std::vector<PngColour>> subpalette(const std::vector<PngColour> &palette, uint32_t colours,
                                          uint64_t n);

struct ColourRepeat {
    size_t first, second; // indices of two equal colours, first < second
};

// The first colour of palette that an earlier entry already has.
std::optional<ColourRepeat> findRepeatedColour(const std::vector<PngColour> &palette);

} // namespace zekto
