// BPS patches: actions that build the target from the source, the patch's
// own bytes and the target so far, with CRC32s of the source, the target
// and the patch itself. UPS patches share the numbers and the footer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "patch.h"
#include "result.h"

namespace zekto
{

// The format's numbers: seven bits a byte, low bits first, the high bit on
// the last byte, each further byte adding one step so that every number has
// exactly one encoding.
void bpsPutNumber(std::vector<uint8_t> *out, uint64_t value);
// The number at *pos, which must end before end; *pos is moved past it. A
// Failure (and *pos as it was) when it runs to end or does not fit 64 bits.
Result<uint64_t> bpsGetNumber(const uint8_t *patch, size_t end, size_t *pos);

// The footer of a BPS or UPS patch: three CRC32s (zlib's), little-endian.
constexpr size_t kPatchFooter = 12;
uint32_t patchCrc32(const uint8_t *data, size_t size);
uint32_t getLittle32(const uint8_t *p);
void putLittle32(std::vector<uint8_t> *out, uint32_t value);

// What BPS and UPS patches share around their bodies: the sizes that
// follow the 4-byte magic, each stored through its pointer and named in
// the message when it cannot be read, and the 12-byte footer.
struct PatchFrame {
    size_t afterSizes = 0; // where the sizes end
    size_t bodyEnd = 0;    // where the footer starts
    uint32_t crc[3] = {};  // the footer's CRC32s in order
};
Result<PatchFrame> readPatchFrame(const uint8_t *patch, size_t psize,
                                  std::initializer_list<std::pair<const char *, uint64_t *>> sizes);

struct BpsHeader {
    uint64_t sourceSize = 0, targetSize = 0, metadataSize = 0;
    size_t metadata = 0;   // where the metadata starts
    size_t actions = 0;    // where the actions start
    size_t actionsEnd = 0; // where they end: the 12-byte footer
    uint32_t sourceCrc = 0, targetCrc = 0, patchCrc = 0;
};

// The sizes, where the parts lie and the footer's CRCs; APPLY_MALFORMED
// when they cannot be read.
Result<BpsHeader> readBpsHeader(const uint8_t *patch, size_t psize);

// How makeBps finds the bytes to write: BPS_LINEAR reads unchanged bytes
// from the source at their own offset and carries the rest (a long run of
// one value copied from the target); BPS_DELTA also copies data that moved
// or repeats, from anywhere in the source or the target made so far, found
// with suffix arrays; BPS_SMALLEST makes both and keeps the smaller.
enum BpsMethod { BPS_SMALLEST, BPS_LINEAR, BPS_DELTA };

// A BPS patch that turns source into target, without metadata. Images of
// 2 GiB or more are made linear whatever the method.
std::vector<uint8_t> makeBps(const uint8_t *source, size_t ssize, const uint8_t *target,
                             size_t tsize, BpsMethod method = BPS_SMALLEST);

// Checks in this order: the actions fit the sizes (else APPLY_MALFORMED),
// the patch's CRC32 (APPLY_DAMAGED), the image's size and CRC32 against the
// source's (APPLY_WRONG_SOURCE, skipped when options.force), the target's
// declared size against options.maxSize (APPLY_TOO_LARGE), then builds the
// target and checks its CRC32 (APPLY_WRONG_TARGET). options.header is
// applyPatch's business, not this one's.
Result<Applied> applyBps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                         const ApplyOptions &options = {});

} // namespace zekto
