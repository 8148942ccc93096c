// IPS patches: records of bytes (or of one byte repeated) to write at
// 24-bit offsets, with no checks of any kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "patch.h"
#include "result.h"

namespace zekto
{

// Offsets must lie below this: the format stores them in three bytes.
constexpr uint64_t kIpsLimit = 0x1000000;

// The IPS patch that turns original into edited. A Failure when edited
// differs from original at or past kIpsLimit (a change, growth or a cut
// there), whose where is the first such offset.
Result<std::vector<uint8_t>> makeIps(const uint8_t *original, size_t osize, const uint8_t *edited,
                                     size_t esize);

// image with the patch's records written in order, grown where a record
// lies past its end and cut to the truncation length when one follows "EOF";
// APPLY_MALFORMED where the patch cannot be read. Of the options only
// maxSize counts (the header is applyPatch's business).
Result<Applied> applyIps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                         const ApplyOptions &options = {});

} // namespace zekto
