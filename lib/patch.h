// What applying a patch gives back, whatever its format, and telling the
// formats apart by their first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zekto
{

enum PatchFormat { PATCH_UNKNOWN, PATCH_IPS, PATCH_BPS };

// IPS when the patch starts with "PATCH", BPS with "BPS1".
PatchFormat patchFormat(const uint8_t *patch, size_t size);

enum ApplyStatus {
    APPLY_OK,
    APPLY_MALFORMED,    // the patch cannot be read: offset and what say where and why
    APPLY_WRONG_SOURCE, // the image is not the one the patch was made for
    APPLY_DAMAGED,      // the patch's own checksum does not match its bytes
    APPLY_WRONG_TARGET, // the result is not the one the patch was made to give
};

struct ApplyResult {
    ApplyStatus status = APPLY_OK;
    std::vector<uint8_t> out; // APPLY_OK: the patched image
    uint64_t offset = 0;      // APPLY_MALFORMED: the offset in the patch
    std::string what;         // APPLY_MALFORMED: what is wrong there
    // The refusals: the CRC32 found and the one the patch holds, and for
    // APPLY_WRONG_SOURCE the image's size and the patch's source size.
    uint32_t crc = 0, expectedCrc = 0;
    uint64_t size = 0, expectedSize = 0;

    static ApplyResult malformed(uint64_t offset, std::string what);
};

// Applies an IPS or BPS patch, told apart by its first bytes; neither is
// APPLY_MALFORMED at offset 0. force: see applyBps.
ApplyResult applyPatch(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                       bool force);

} // namespace zekto
