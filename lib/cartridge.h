// Facts of cartridge images that patches, checksums and address maps share:
// the copier header, which console an image is for, what its header says,
// and the checksums it carries, computed and written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace zekto
{

// The bytes of a copier header in front of an image of size bytes: 512 when
// size mod 1024 is 512 (what copiers of SNES cartridges put there), else 0.
uint64_t copierHeaderSize(uint64_t size);

enum CartSystem {
    CART_UNKNOWN,
    CART_GB,
    CART_GBC,
    CART_SNES,
    CART_GBA,
    CART_MD,
    CART_NES,
    CART_COUNT
};

// The short name of a system as the tool prints and takes it: "gb", "gbc",
// "snes", "gba", "md", "nes", "unknown".
const char *cartSystemName(CartSystem system);
// The system of a short name; nothing for a name that is none.
std::optional<CartSystem> cartSystemNamed(const std::string &name);

// Where a SNES image keeps its internal header, which says how it is mapped.
enum SnesMap { SNES_LOROM, SNES_HIROM, SNES_EXHIROM, SNES_COUNT };
const char *snesMapName(SnesMap map); // "LoROM", "HiROM", "ExHiROM"

// A Game Boy cartridge type byte in words ("MBC1+RAM+BATTERY"); nothing for
// a value with no name here.
std::optional<std::string> gbCartTypeName(uint8_t type);

// One checksum field of a header: where it is and what it holds against
// what the image's bytes make it.
struct Checksum {
    std::string name;    // "header checksum", "global checksum", "checksum", "complement"
    uint64_t offset = 0; // in the file, copier header included
    int bytes = 2;       // 1 or 2
    bool bigEndian = false;
    uint32_t stored = 0;
    uint32_t computed = 0;
};

struct CartInfo {
    CartSystem system = CART_UNKNOWN;
    uint64_t copierHeader = 0;
    // Printable text; a byte outside ASCII's printable range shows as '.',
    // trailing blanks and padding dropped.
    std::string title;
    uint64_t size = 0; // the image's bytes after the copier header
    std::optional<SnesMap> snesMap;
    uint64_t snesHeader = 0;             // SNES: the internal header's offset in the file
    std::optional<uint8_t> cartType;     // Game Boy
    std::optional<unsigned> mapper;      // NES
    std::optional<std::string> gameCode; // Game Boy Advance
    // The ROM size the header declares, comparable with size; nothing when
    // the header has no such field or holds no size in it.
    std::optional<uint64_t> declaredSize;
    // In the order they must be written: a later one may count an earlier.
    std::vector<Checksum> checksums;
};

// What the image is, told from its header; system CART_UNKNOWN (and only
// the size and copier header filled in) when no header fits.
CartInfo readCartridge(const uint8_t *data, size_t size);

// The image read as a header of system, whether or not it looks like one
// (CART_UNKNOWN: told from the header as readCartridge does). Fails when the
// image is too small to hold that header, or the system cannot be told.
Result<CartInfo> readCartridgeAs(const uint8_t *data, size_t size, CartSystem system);

struct ChecksumChange {
    std::string name;
    int bytes = 2;
    uint32_t from = 0, to = 0;
};

// Writes every checksum of the image's system (CART_UNKNOWN: told from the
// header) into data, in their order, and gives back each value changed; an
// empty list when all were right. Fails, data untouched, as readCartridgeAs.
Result<std::vector<ChecksumChange>> fixChecksums(uint8_t *data, size_t size, CartSystem system);

// The sum mod 65536 that a SNES header's checksum holds, over the image of
// size bytes after any copier header, with the header at base: the
// complement field counted as FFFF and the checksum as 0000, and a size that
// is not a power of two filled up by repeating its last part.
uint16_t snesChecksum(const uint8_t *rom, size_t size, uint64_t base);

} // namespace zekto
