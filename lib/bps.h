// BPS patches: actions that build the target from the source, the patch's
// own bytes and the target so far, with CRC32s of the source, the target
// and the patch itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "patch.h"

namespace zekto
{

// The format's numbers: seven bits a byte, low bits first, the high bit on
// the last byte, each further byte adding one step so that every number has
// exactly one encoding.
void bpsPutNumber(std::vector<uint8_t> *out, uint64_t value);
// The number at *pos, which must end before end; false (and *pos as it
// was) when it does not, or when it does not fit 64 bits.
bool bpsGetNumber(const uint8_t *patch, size_t end, size_t *pos, uint64_t *value);

struct BpsHeader {
    uint64_t sourceSize = 0, targetSize = 0, metadataSize = 0;
    size_t metadata = 0;   // where the metadata starts
    size_t actions = 0;    // where the actions start
    size_t actionsEnd = 0; // where they end: the 12-byte footer
    uint32_t sourceCrc = 0, targetCrc = 0, patchCrc = 0;
};

// The sizes, where the parts lie and the footer's CRCs; APPLY_MALFORMED in
// *fault when they cannot be read.
std::optional<BpsHeader> readBpsHeader(const uint8_t *patch, size_t psize, ApplyResult *fault);

// A BPS patch that turns source into target: the unchanged bytes read from
// the source, the changed ones carried in the patch (a long run of one value
// copied from the target instead), no metadata.
std::vector<uint8_t> makeBps(const uint8_t *source, size_t ssize, const uint8_t *target,
                             size_t tsize);

// Checks in this order: the actions fit the sizes (else APPLY_MALFORMED),
// the patch's CRC32 (APPLY_DAMAGED), the image's size and CRC32 against the
// source's (APPLY_WRONG_SOURCE, skipped when force), then builds the target
// and checks its CRC32 (APPLY_WRONG_TARGET).
ApplyResult applyBps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                     bool force);

} // namespace zekto
