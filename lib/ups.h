// UPS patches: the bytes in which two images differ, XORed, with the CRC32s
// of both images and of the patch. The same patch turns either image into
// the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "patch.h"
#include "result.h"

namespace zekto
{

// The UPS patch between input and output: each stretch of differing bytes
// (the shorter image read as zeros past its end) as the count of equal
// bytes skipped, the XOR of the stretch and a 0.
std::vector<uint8_t> makeUps(const uint8_t *input, size_t isize, const uint8_t *output,
                             size_t osize);

// The patch applied to image, which is either its input (giving the output)
// or its output (giving the input back: Applied::reversed). Checks in this
// order: the hunks fit before the footer (else APPLY_MALFORMED), the
// patch's CRC32 (APPLY_DAMAGED), the image against both sides
// (APPLY_WRONG_SOURCE; with options.force an image that is neither is taken
// as the input), the result's size against options.maxSize
// (APPLY_TOO_LARGE), and the result's CRC32 (APPLY_WRONG_TARGET).
Result<Applied> applyUps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                         const ApplyOptions &options = {});

} // namespace zekto
