// Small cartridge images built byte by byte for the cartridge tests, with
// the checksums their headers should hold worked out by hand beside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "support.h"

namespace carts
{

inline void put(Bytes &b, size_t at, const std::string &s)
{
    memcpy(b.data() + at, s.data(), s.size());
}

// 32 KiB of zeros with a Game Boy header: logo start CE ED 66 66, title
// "A", cartridge type 01 (MBC1), ROM size 00 (32 KiB), both checksums 0.
// Header checksum: 0 - (0x41 + 0x01) - 25 = A5 (mod 256). Global: the
// logo's 0x287 + 0x41 + 0x01 + the header checksum A5 = 036E.
inline Bytes gb()
{
    Bytes b(0x8000, 0);
    put(b, 0x104, "\xCE\xED\x66\x66");
    b[0x134] = 'A';
    b[0x147] = 0x01;
    return b;
}
const uint8_t kGbHeaderSum = 0xA5;
const uint16_t kGbGlobalSum = 0x036E;

// A SNES internal header at base: title "ZEKTO" padded with blanks to 21
// bytes (0x18D + 16 x 0x20 = 0x38D), map mode, ROM size, reset vector 8000
// (bytes 00 80), checksum fields as given. With the complement counted as
// FF FF (0x1FE) the header alone adds 0x38D + mode + size + 0x80 + 0x1FE.
inline void snes_header(Bytes &b, size_t base, uint8_t mode, uint8_t size, uint16_t checksum = 0,
                        uint16_t complement = 0)
{
    put(b, base, "ZEKTO                ");
    b[base + 0x15] = mode;
    b[base + 0x17] = size;
    b[base + 0x1C] = complement & 0xFF;
    b[base + 0x1D] = complement >> 8;
    b[base + 0x1E] = checksum & 0xFF;
    b[base + 0x1F] = checksum >> 8;
    b[base + 0x3C] = 0x00;
    b[base + 0x3D] = 0x80;
}

// 32 KiB LoROM (mode 20, size 05): 0x38D + 0x20 + 0x05 + 0x80 + 0x1FE = 0630.
inline Bytes snes_lorom(uint16_t checksum = 0, uint16_t complement = 0)
{
    Bytes b(0x8000, 0);
    snes_header(b, 0x7FC0, 0x20, 0x05, checksum, complement);
    return b;
}
const uint16_t kLoromSum = 0x0630;

// The same behind a 512-byte copier header of AA bytes (not counted).
inline Bytes with_copier_header(const Bytes &rom)
{
    Bytes b(512, 0xAA);
    b.insert(b.end(), rom.begin(), rom.end());
    return b;
}

} // namespace carts
