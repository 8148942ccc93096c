// Facts of cartridge images that patches, checksums and address maps share.
#pragma once

#include <cstdint>

namespace zekto
{

// The bytes of a copier header in front of an image of size bytes: 512 when
// size mod 1024 is 512 (what copiers of SNES cartridges put there), else 0.
uint64_t copierHeaderSize(uint64_t size);

} // namespace zekto
