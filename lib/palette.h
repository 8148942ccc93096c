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

} // namespace zekto
