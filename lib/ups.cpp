/*
 * Writes and applies patches that hold the XOR of two images, so that one walk over the hunks
 * turns either image into the other. applyUps walks them twice through runHunks: first without an
 * output, to reject a malformed patch before anything is allocated, then over a copy of the image
 * once the checksums have shown which side it is.
 */
#include "ups.h"

#include <algorithm>
#include <string>

#include "bps.h"
#include "number.h"

namespace zekto
{

namespace
{

Failure malformed(uint64_t at, std::string what)
{
    return fail(std::move(what), at, APPLY_MALFORMED);
}

// hunks and hunksEnd are offsets in the patch: the hunks fill the bytes from the first up to, not
// including, the second.
struct UpsHeader {
    uint64_t inputSize = 0, outputSize = 0;
    size_t hunks = 0, hunksEnd = 0;
    uint32_t inputCrc = 0, outputCrc = 0, patchCrc = 0;
};

Result<UpsHeader> readUpsHeader(const uint8_t *patch, size_t psize)
{
    UpsHeader h;
    Result<PatchFrame> f = readPatchFrame(
        patch, psize, {{"input size", &h.inputSize}, {"output size", &h.outputSize}});
    if (!f)
        return f.failure();
    h.hunks = f->afterSizes;
    h.hunksEnd = f->bodyEnd;
    h.inputCrc = f->crc[0];
    h.outputCrc = f->crc[1];
    h.patchCrc = f->crc[2];
    return h;
}

// Walks the hunks, XORing them into out (size bytes) when it is given.
Status runHunks(const uint8_t *patch, const UpsHeader &h, uint8_t *out, uint64_t size)
{
    // pos moves through the patch and at through the image; at runs on past size, so the checks
    // are the same with and without out.
    size_t pos = h.hunks;
    uint64_t at = 0;
    while (pos < h.hunksEnd) {
        size_t start = pos;
        Result<uint64_t> skip = bpsGetNumber(patch, h.hunksEnd, &pos);
        if (!skip)
            return malformed(start, "a number that runs into the footer or does not fit 64 bits");
        if (__builtin_add_overflow(at, *skip, &at))
            return malformed(start, "a hunk skips past 2^64 bytes");
        for (;;) {
            if (pos == h.hunksEnd)
                return malformed(start, "a hunk's bytes run into the footer without their 0");
            uint8_t x = patch[pos++];
            // Hunks reach to the end of the longer image; when the result is the shorter one, the
            // bytes beyond it are dropped.
            if (out && at < size)
                out[at] ^= x;
            // The closing 0 advances at too, matching the equal byte it stands for in makeUps. The
            // test comes before the increment takes effect, so a wrap to 0 is caught.
            if (at++ == UINT64_MAX)
                return malformed(start, "a hunk skips past 2^64 bytes");
            if (x == 0)
                break;
        }
    }
    return Done{};
}

} // namespace

std::vector<uint8_t> makeUps(const uint8_t *input, size_t isize, const uint8_t *output,
                             size_t osize)
{
    std::vector<uint8_t> patch{'U', 'P', 'S', '1'};
    bpsPutNumber(&patch, isize);
    bpsPutNumber(&patch, osize);
    const size_t n = std::max(isize, osize);
    auto x = [&](size_t i) {
        return (uint8_t)((i < isize ? input[i] : 0) ^ (i < osize ? output[i] : 0));
    };
    size_t last = 0; // where the previous hunk ended
    for (size_t i = 0; i < n;) {
        if (x(i) == 0) {
            i++;
            continue;
        }
        // With differences at 1 and 5 only, the first hunk skips 1 and its 0 covers byte 2, so
        // last is 3 and the second hunk skips 2.
        bpsPutNumber(&patch, i - last);
        while (i < n && x(i) != 0)
            patch.push_back(x(i++));
        // The 0 that ends the hunk stands for one equal byte (or one past
        // both images' ends).
        patch.push_back(0);
        last = ++i;
    }
    putLittle32(&patch, patchCrc32(input, isize));
    putLittle32(&patch, patchCrc32(output, osize));
    // Must come last: it covers all before it, the two image checksums included.
    putLittle32(&patch, patchCrc32(patch.data(), patch.size()));
    return patch;
}

Result<Applied> applyUps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                         const ApplyOptions &options)
{
    if (patchFormat(patch, psize) != PATCH_UPS)
        return malformed(0, "not a UPS patch: it does not start with \"UPS1\"");
    Result<UpsHeader> h = readUpsHeader(patch, psize);
    if (!h)
        return h.failure();
    if (Status st = runHunks(patch, *h, nullptr, 0); !st)
        return st.failure();
    uint32_t crc = patchCrc32(patch, psize - 4);
    if (crc != h->patchCrc)
        return fail(crcMismatch(crc, h->patchCrc), 0, APPLY_DAMAGED);
    crc = patchCrc32(image, isize);
    // Forward is tried first, so a patch between two identical images counts as applied, not
    // reversed.
    bool forward = isize == h->inputSize && crc == h->inputCrc;
    bool backward = !forward && isize == h->outputSize && crc == h->outputCrc;
    if (!forward && !backward && !options.force) {
        // If the checksum matches one side, the size must be what ruled that side out, so the
        // message below reports sizes instead.
        if (crc != h->inputCrc && crc != h->outputCrc)
            return fail(crcMismatch(crc, h->inputCrc) + " (its input) or " +
                            hexUpper(h->outputCrc, 8) + " (its output)",
                        0, APPLY_WRONG_SOURCE);
        return fail(std::to_string(isize) + " bytes, expected " + std::to_string(h->inputSize) +
                        " (its input) or " + std::to_string(h->outputSize) + " (its output)",
                    0, APPLY_WRONG_SOURCE);
    }
    uint64_t size = backward ? h->inputSize : h->outputSize;
    Result<std::vector<uint8_t>> out = allocateResult(size, options.maxSize);
    if (!out)
        return out.failure();
    // Bytes of out past the image have to be 0 for the XOR to give the right result, as makeUps
    // reads the shorter image as zeros there.
    std::copy(image, image + std::min<uint64_t>(isize, size), out->begin());
    if (Status st = runHunks(patch, *h, out->data(), size); !st)
        return st.failure();
    // options.force waives the check of the image, not this one of the result.
    uint32_t want = backward ? h->inputCrc : h->outputCrc;
    crc = patchCrc32(out->data(), out->size());
    if (crc != want)
        return fail(crcMismatch(crc, want), 0, APPLY_WRONG_TARGET);
    Applied a;
    a.out = std::move(*out);
    a.reversed = backward;
    return a;
}

} // namespace zekto
