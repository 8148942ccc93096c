/*
 * Recognises a patch's format and hands it to that format's own apply function, deciding first
 * whether a copier header belongs to the image. applyPatch makes that decision, applyAs dispatches
 * on the format, and applyAfter wraps applyAs to leave the header out and put it back. For BPS and
 * UPS in automatic mode, the failure kind of one attempt decides whether another follows.
 */
#include "patch.h"

#include <cstring>
#include <new>

#include "bps.h"
#include "cartridge.h"
#include "ips.h"
#include "number.h"
#include "ups.h"

namespace zekto
{

namespace
{

Result<Applied> applyAs(PatchFormat format, const uint8_t *patch, size_t psize,
                        const uint8_t *image, size_t isize, const ApplyOptions &options)
{
    switch (format) {
    case PATCH_IPS:
        return applyIps(patch, psize, image, isize, options);
    case PATCH_BPS:
        return applyBps(patch, psize, image, isize, options);
    case PATCH_UPS:
        return applyUps(patch, psize, image, isize, options);
    case PATCH_UNKNOWN:
        break;
    }
    return fail("not an IPS, BPS or UPS patch: it starts with neither \"PATCH\", \"BPS1\" nor "
                "\"UPS1\"",
                0, APPLY_MALFORMED);
}

// The patch applied to the part of image after its header of h bytes, the
// header kept in front.
Result<Applied> applyAfter(uint64_t h, PatchFormat format, const uint8_t *patch, size_t psize,
                           const uint8_t *image, size_t isize, const ApplyOptions &options)
{
    // The patch's offsets now count from the end of the header. h must not exceed isize, or the
    // subtraction would wrap.
    Result<Applied> r = applyAs(format, patch, psize, image + h, isize - h, options);
    if (r) {
        r->out.insert(r->out.begin(), image, image + h);
        r->header = h;
    }
    return r;
}

} // namespace

PatchFormat patchFormat(const uint8_t *patch, size_t size)
{
    if (size >= 5 && memcmp(patch, "PATCH", 5) == 0)
        return PATCH_IPS;
    if (size >= 4 && memcmp(patch, "BPS1", 4) == 0)
        return PATCH_BPS;
    if (size >= 4 && memcmp(patch, "UPS1", 4) == 0)
        return PATCH_UPS;
    return PATCH_UNKNOWN;
}

std::string crcMismatch(uint32_t found, uint32_t expected)
{
    return "CRC32 " + hexUpper(found, 8) + ", expected " + hexUpper(expected, 8);
}

Result<std::vector<uint8_t>> allocateResult(uint64_t size, uint64_t maxSize)
{
    Failure tooLarge =
        fail("its result would be " + std::to_string(size) + " bytes, more than memory can hold",
             size, APPLY_TOO_LARGE);
    // Very large sizes are turned away before the vector is built: past its own limit it throws
    // std::length_error, which the handler below does not catch.
    if (size > maxSize || size > SIZE_MAX / 2)
        return tooLarge;
    try {
        return std::vector<uint8_t>(size);
    } catch (const std::bad_alloc &) {
        return tooLarge;
    }
}

Result<Applied> applyPatch(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                           const ApplyOptions &options)
{
    const PatchFormat format = patchFormat(patch, psize);
    const uint64_t h = copierHeaderSize(isize);
    // An unknown format also goes this way, so it is reported as malformed whatever the header
    // option says.
    if (h == 0 || options.header == HEADER_KEEP || format == PATCH_UNKNOWN)
        return applyAs(format, patch, psize, image, isize, options);
    if (options.header == HEADER_SKIP)
        return applyAfter(h, format, patch, psize, image, isize, options);
    if (format == PATCH_IPS)
        return fail("it has a " + std::to_string(h) +
                        "-byte copier header, and an IPS patch cannot say whether its offsets "
                        "count it",
                    0, APPLY_HEADER_UNKNOWN);
    // BPS and UPS know their source by its CRC32: the whole image, or else
    // the part after the header.
    ApplyOptions exact = options;
    // With force on, the first attempt could accept the wrong source and the part after the header
    // would not be tried.
    exact.force = false;
    Result<Applied> whole = applyAs(format, patch, psize, image, isize, exact);
    // Only a wrong source makes a second attempt worthwhile; success or another failure is final.
    if (whole || whole.failure().kind != APPLY_WRONG_SOURCE)
        return whole;
    Result<Applied> after = applyAfter(h, format, patch, psize, image, isize, exact);
    if (after || after.failure().kind != APPLY_WRONG_SOURCE)
        return after;
    // Neither part matched. Force then applies the patch to the whole image, header included;
    // without it, the failure reported is the whole image's.
    return options.force ? applyAs(format, patch, psize, image, isize, options) : whole;
}

} // namespace zekto
