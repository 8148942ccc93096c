// Address maps: where in the image file a pointer's CPU address lies, and
// which address reaches a file offset, for the memory layouts of the
// cartridges zekto-tool knows.
//
//   linear  offset = value + base (base may be negative)
//   gb      16-bit: below 0x4000 bank 0; 0x4000-0x7FFF the switched bank
//   lorom   32 KiB banks at 0x8000-0xFFFF; banks 0x80-0xFF mirror 0x00-0x7F
//   hirom   64 KiB banks: 0xC0-0xFF and 0x40-0x7D whole, 0x00-0x3F and
//           0x80-0xBF their upper half only
//   gba     0x08000000-0x09FFFFFF, mirrored at 0x0A000000 and 0x0C000000
//
// Offsets are those of the file as it is: a copier header in front of the
// image is counted in. A "size" is the bytes of the pointer that holds the
// address: 2-byte pointers of gb, lorom and hirom hold no bank, which the
// map's `bank` names instead.
//
// Failures say in words why an address points at no byte of the cartridge
// or why an offset cannot be reached ("bank 0x7E is RAM", "0x1C000 is
// outside bank 0x03, the only one a 2-byte pointer reaches"); their where
// is 0 and their kind is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "result.h"

namespace zekto
{

enum MapKind { MAP_LINEAR, MAP_GB, MAP_LOROM, MAP_HIROM, MAP_GBA, MAP_COUNT };

// The map of a name ("linear", "gb", "lorom", "hirom", "gba"); nothing for
// any other name.
std::optional<MapKind> mapByName(std::string_view name);
// The name of kind, as mapByName takes it.
const char *mapName(MapKind kind);

struct AddressMap {
    MapKind kind = MAP_LINEAR;
    int64_t base = 0;    // linear only: offset = value + base
    uint32_t bank = 0;   // 2-byte pointers of gb, lorom and hirom: the bank they reach
    uint64_t header = 0; // copier header bytes in front of the image
};

// The file offset that address points at, address being what a pointer of
// size bytes (2, 3 or 4) holds. Whether the offset lies inside the image is
// the caller's to check: the map knows no image size.
Result<uint64_t> toOffset(const AddressMap &map, uint64_t address, unsigned size);

// The value a pointer of size bytes holds to point at offset. form is the
// value the pointer held before, whose shape is kept: a lorom 0x80 bank
// stays a 0x80 bank, a hirom pointer keeps its bank range, a gba pointer its
// mirror, a gb pointer below 0x4000 stays there when it can. Without a form
// the plain one is used (lorom banks 0x00-0x7D, hirom 0xC0-0xFF, gba
// 0x08000000). Fails when no value of that shape reaches offset.
Result<uint64_t> toAddress(const AddressMap &map, uint64_t offset, unsigned size,
                           std::optional<uint64_t> form = std::nullopt);

// The offsets first..last (inclusive) around offset that a pointer of this
// size and form reaches with consecutive addresses, i.e. a string may lie
// anywhere inside them: the bank, for banked maps. Fails as toAddress does
// when offset itself cannot be reached.
struct OffsetRange {
    uint64_t first = 0;
    uint64_t last = 0;
};
Result<OffsetRange> reachAround(const AddressMap &map, uint64_t offset, unsigned size,
                                std::optional<uint64_t> form = std::nullopt);

} // namespace zekto
