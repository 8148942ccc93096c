// One tile of each format worked out by hand from the format's layout: its
// bytes and the picture they stand for.
#pragma once

#include <string>
#include <vector>

#include "support.h"
#include "tiles.h"

// A tile's picture as 8 rows of 8 hex digits, each a pixel's colour index.
typedef std::vector<std::string> Picture;

// The picture's 64 colour indices, row by row.
inline Bytes indices(const Picture &pic)
{
    Bytes px;
    for (const std::string &row : pic)
        for (char ch : row)
            px.push_back((uint8_t)std::stoi(std::string(1, ch), nullptr, 16));
    return px;
}

struct FormatCase {
    zekto::TileFormat format;
    Bytes bytes;
    Picture picture;
};

// Every bit of every plane is set somewhere and clear somewhere, and no row
// reads the same in two formats of one size.
inline const Picture kTwoBit = {"01230123", "33330000", "10000000", "00000002",
                                "22113300", "00000000", "33333333", "12121212"};
inline const Picture kFourBit = {"01234567", "89ABCDEF", "F0000001", "00000000",
                                 "FFFFFFFF", "12481248", "84218421", "5A5A00FF"};

inline const std::vector<FormatCase> kCases = {
    {zekto::TF_1BPP,
     {0x80, 0x01, 0xF0, 0x55, 0x00, 0xFF, 0xA5, 0x3C},
     {"10000000", "00000001", "11110000", "01010101", "00000000", "11111111", "10100101",
      "00111100"}},
    // Rows as pairs: bit 0 of the row's pixels, then bit 1.
    {zekto::TF_GB,
     {0x55, 0x33, 0xF0, 0xF0, 0x80, 0x00, 0x00, 0x01, 0x3C, 0xCC, 0x00, 0x00, 0xFF, 0xFF, 0xAA,
      0x55},
     kTwoBit},
    // The same picture: bit 0 of all rows, then bit 1 of all rows.
    {zekto::TF_NES,
     {0x55, 0xF0, 0x80, 0x00, 0x3C, 0x00, 0xFF, 0xAA, 0x33, 0xF0, 0x00, 0x01, 0xCC, 0x00, 0xFF,
      0x55},
     kTwoBit},
    {zekto::TF_SNES4,
     {0x55, 0x33, 0x55, 0x33, 0x81, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x88,
      0x44, 0x11, 0x22, 0xA3, 0x53, 0x0F, 0x00, 0x0F, 0xFF, 0x80, 0x80,
      0x00, 0x00, 0xFF, 0xFF, 0x22, 0x11, 0x44, 0x88, 0xA3, 0x53},
     kFourBit},
    {zekto::TF_GBA4,
     {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x0F, 0x00, 0x00,
      0x10, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x21, 0x84,
      0x21, 0x84, 0x48, 0x12, 0x48, 0x12, 0xA5, 0xA5, 0x00, 0xFF},
     kFourBit},
};
