// IPS patches: records of bytes (or of one byte repeated) to write at
// 24-bit offsets, with no checks of any kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "patch.h"

namespace zekto
{

// Offsets must lie below this: the format stores them in three bytes.
constexpr uint64_t kIpsLimit = 0x1000000;

// The IPS patch that turns original into edited. Nothing when edited
// differs from original at or past kIpsLimit (a change, growth or a cut
// there); *beyond is then the first such offset.
std::optional<std::vector<uint8_t>> makeIps(const uint8_t *original, size_t osize,
                                            const uint8_t *edited, size_t esize, uint64_t *beyond);

// image with the patch's records written in order, grown where a record
// lies past its end and cut to the truncation length when one follows "EOF".
ApplyResult applyIps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize);

} // namespace zekto
