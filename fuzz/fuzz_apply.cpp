// Fuzzes applying IPS, BPS and UPS patches to a small image. The first byte
// chooses how the rest is read: which kMagic to put in front of the patch,
// whether to force a BPS or UPS patch onto an image that is not its source,
// whether to mend its own CRC32, so that the actions are run, not only
// checked, and what to do with a copier header. The second byte is the
// image's length. Besides the sanitizers' checks, the verdicts must hold
// together, and patches of every format and encoder made from the image to
// the patch bytes must turn one into the other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "bps.h"
#include "ips.h"
#include "patch.h"
#include "ups.h"

namespace
{

void check(bool ok)
{
    if (!ok)
        abort();
}

using Bytes = std::vector<uint8_t>;

// The patch applied to a gives b; a UPS patch also turns b into a.
void gives(const Bytes &patch, const Bytes &a, const Bytes &b)
{
    zekto::ApplyOptions keep;
    keep.header = zekto::HEADER_KEEP;
    auto r = zekto::applyPatch(patch.data(), patch.size(), a.data(), a.size(), keep);
    check(r && r->out == b);
    if (zekto::patchFormat(patch.data(), patch.size()) == zekto::PATCH_UPS) {
        r = zekto::applyPatch(patch.data(), patch.size(), b.data(), b.size(), keep);
        check(r && r->out == a && r->reversed == (a != b));
    }
}

void round_trip(const Bytes &a, const Bytes &b)
{
    auto ips = zekto::makeIps(a.data(), a.size(), b.data(), b.size());
    check(ips.ok());
    gives(*ips, a, b);
    for (zekto::BpsMethod m : {zekto::BPS_LINEAR, zekto::BPS_DELTA, zekto::BPS_SMALLEST})
        gives(zekto::makeBps(a.data(), a.size(), b.data(), b.size(), m), a, b);
    gives(zekto::makeUps(a.data(), a.size(), b.data(), b.size()), a, b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const size_t isize = data[1] < size - 2 ? data[1] : size - 2;
    const Bytes image(data + 2, data + 2 + isize);
    Bytes patch;
    static const char *const kMagic[4] = {"", "PATCH", "BPS1", "UPS1"};
    patch.assign(kMagic[flags & 3], kMagic[flags & 3] + strlen(kMagic[flags & 3]));
    patch.insert(patch.end(), data + 2 + isize, data + size);
    zekto::ApplyOptions options;
    options.force = flags & 4;
    options.header = (zekto::HeaderMode)((flags >> 4) % 3);
    // A valid patch may ask for any size of result; keep to small ones.
    options.maxSize = 1 << 20;
    if ((flags & 8) && patch.size() >= 16) {
        uint32_t crc = (uint32_t)crc32_z(0, patch.data(), patch.size() - 4);
        for (int i = 0; i < 4; i++)
            patch[patch.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
    }

    auto r = zekto::applyPatch(patch.data(), patch.size(), image.data(), image.size(), options);
    const zekto::PatchFormat format = zekto::patchFormat(patch.data(), patch.size());
    const bool checked = format == zekto::PATCH_BPS || format == zekto::PATCH_UPS;
    if (r) {
        check(format != zekto::PATCH_UNKNOWN && r->out.size() <= options.maxSize + 512);
        check(!r->reversed || format == zekto::PATCH_UPS);
        check(r->header == 0 || r->header == 512);
        if (checked && r->header == 0 && !r->reversed) {
            // The result is the one the footer names.
            const uint8_t *footer = patch.data() + patch.size() - 12;
            uint32_t want = (uint32_t)footer[4] | (uint32_t)footer[5] << 8 |
                            (uint32_t)footer[6] << 16 | (uint32_t)footer[7] << 24;
            check((uint32_t)crc32_z(0, r->out.data(), r->out.size()) == want);
        }
    } else {
        const zekto::Failure &f = r.failure();
        check(!f.what.empty());
        switch (f.kind) {
        case zekto::APPLY_MALFORMED:
            check(f.where <= patch.size());
            break;
        case zekto::APPLY_WRONG_SOURCE:
            check(checked && !options.force);
            break;
        case zekto::APPLY_DAMAGED:
        case zekto::APPLY_WRONG_TARGET:
            check(checked);
            break;
        case zekto::APPLY_TOO_LARGE:
            check(f.where > options.maxSize);
            break;
        case zekto::APPLY_HEADER_UNKNOWN:
            check(format == zekto::PATCH_IPS && options.header == zekto::HEADER_AUTO);
            break;
        default:
            check(false);
        }
    }

    // The image and the patch bytes as two versions of one image.
    round_trip(image, Bytes(data + 2 + isize, data + size));
    return 0;
}
