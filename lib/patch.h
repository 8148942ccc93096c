// Applying a patch, whatever its format: telling the formats apart by their
// first bytes, the ways applying can fail, and what to do with an image that
// carries a copier header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "result.h"

namespace zekto
{

enum PatchFormat { PATCH_UNKNOWN, PATCH_IPS, PATCH_BPS, PATCH_UPS };

// IPS when the patch starts with "PATCH", BPS with "BPS1", UPS with "UPS1".
PatchFormat patchFormat(const uint8_t *patch, size_t size);

// The kinds of Failure that applying a patch gives, in Failure::kind.
enum ApplyFailure {
    APPLY_MALFORMED = 1,  // the patch cannot be read; where is the offset in the patch
    APPLY_WRONG_SOURCE,   // the image is not the one the patch was made for
    APPLY_DAMAGED,        // the patch's own checksum does not match its bytes
    APPLY_WRONG_TARGET,   // the result is not the one the patch was made to give
    APPLY_TOO_LARGE,      // the result would not fit in memory; where is its declared size
    APPLY_HEADER_UNKNOWN, // an IPS patch and an image with a copier header: which counts?
};

// What to do with a copier header in front of the image.
enum HeaderMode {
    HEADER_AUTO, // BPS and UPS: after the header when only the part after it is the
                 // patch's source; IPS: refused (APPLY_HEADER_UNKNOWN)
    HEADER_KEEP, // the header is part of the image the patch applies to
    HEADER_SKIP, // the patch applies to the part after the header, which stays in front
};

struct ApplyOptions {
    // Apply a BPS or UPS patch to an image that is not its source; the
    // result is still checked.
    bool force = false;
    HeaderMode header = HEADER_AUTO;
    // A result declared larger than this is APPLY_TOO_LARGE before any of
    // it is allocated.
    uint64_t maxSize = UINT64_MAX;
};

struct Applied {
    std::vector<uint8_t> out;
    // A UPS patch applied to its output, giving its input back.
    bool reversed = false;
    // The bytes of copier header kept in front of the part patched.
    uint64_t header = 0;
};

// The patch applied to image: IPS, BPS or UPS, told apart by its first
// bytes; neither is APPLY_MALFORMED at offset 0. Failures of the wrong
// source, damage and the wrong result say in `what` the CRC32 found and the
// one expected ("CRC32 0123ABCD, expected CBF43926"), or the sizes.
Result<Applied> applyPatch(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                           const ApplyOptions &options = {});

// For the formats' own apply functions: "CRC32 0123ABCD, expected CBF43926",
// and a result's buffer of size bytes, zeroed, or APPLY_TOO_LARGE (with the
// size in where and what) when it is larger than maxSize or memory.
std::string crcMismatch(uint32_t found, uint32_t expected);
Result<std::vector<uint8_t>> allocateResult(uint64_t size, uint64_t maxSize);

} // namespace zekto
