// The editor's sixteen colours: the red, green and blue intensities (0..255)
// of each palette entry. Entries 0 to 3 are the colours of tile pixel values
// 0 to 3 (black, blue, green, cyan), so a 2-bit tile exported to PNG shows
// as it does on the editor's screen.
#pragma once

#include <cstdint>

namespace zekto
{

inline constexpr int kPaletteEntries = 16;
inline constexpr int32_t kPaletteRed[kPaletteEntries] = {0, 0, 0, 0, 255, 0, 0, 0,
                                                         0, 0, 0, 0, 0,   0, 0, 255};
inline constexpr int32_t kPaletteGreen[kPaletteEntries] = {0, 0, 255, 255, 0, 0, 0, 0,
                                                           0, 0, 0,   0,   0, 0, 0, 255};
inline constexpr int32_t kPaletteBlue[kPaletteEntries] = {0, 255, 0, 255, 0, 0, 0, 0,
                                                          0, 0,   0, 0,   0, 0, 0, 255};

// The sixteen colours when tiles of 3 or 4 bits a pixel are shown: entries
// 0 to 4 and 15 as above, the ten between them magenta, brown, light grey,
// dark grey, light blue, light green, light cyan, light red, light magenta
// and yellow, so that each index has a colour of its own.
inline constexpr int32_t kWideRed[kPaletteEntries] = {0,  0,  0,  0,  255, 170, 170, 170,
                                                      85, 85, 85, 85, 255, 255, 255, 255};
inline constexpr int32_t kWideGreen[kPaletteEntries] = {0,  0,  255, 255, 0,  0,  85,  170,
                                                        85, 85, 255, 255, 85, 85, 255, 255};
inline constexpr int32_t kWideBlue[kPaletteEntries] = {0,  255, 0,  255, 0,  170, 0,  170,
                                                       85, 255, 85, 255, 85, 255, 85, 255};

} // namespace zekto
