// Fuzzes applying IPS and BPS patches to a small image. The first byte
// chooses how the rest is read: which magic to put in front of the patch,
// whether to force a BPS patch onto an image that is not its source and
// whether to mend its own CRC32, so that the actions are run, not only
// checked. The second byte is the image's length. Besides the sanitizers'
// checks, the verdicts must hold together, and patches made from the image
// to the patch bytes must turn one into the other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "bps.h"
#include "ips.h"
#include "patch.h"

namespace
{

void check(bool ok)
{
    if (!ok)
        abort();
}

using Bytes = std::vector<uint8_t>;

void round_trip(const Bytes &a, const Bytes &b)
{
    auto ips = zekto::makeIps(a.data(), a.size(), b.data(), b.size(), nullptr);
    check(ips.has_value());
    zekto::ApplyResult r = zekto::applyPatch(ips->data(), ips->size(), a.data(), a.size(), false);
    check(r.status == zekto::APPLY_OK && r.out == b);
    Bytes bps = zekto::makeBps(a.data(), a.size(), b.data(), b.size());
    r = zekto::applyPatch(bps.data(), bps.size(), a.data(), a.size(), false);
    check(r.status == zekto::APPLY_OK && r.out == b);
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
    if ((flags & 3) == 1)
        patch = {'P', 'A', 'T', 'C', 'H'};
    else if ((flags & 3) == 2)
        patch = {'B', 'P', 'S', '1'};
    patch.insert(patch.end(), data + 2 + isize, data + size);
    const bool force = flags & 4;
    if ((flags & 8) && patch.size() >= 16) {
        uint32_t crc = (uint32_t)crc32_z(0, patch.data(), patch.size() - 4);
        for (int i = 0; i < 4; i++)
            patch[patch.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
    }

    zekto::ApplyResult fault;
    auto h = zekto::readBpsHeader(patch.data(), patch.size(), &fault);
    // A valid patch may ask for any size of target; keep to small ones.
    if (h && h->targetSize > (1u << 20))
        return 0;

    zekto::ApplyResult r =
        zekto::applyPatch(patch.data(), patch.size(), image.data(), image.size(), force);
    const zekto::PatchFormat format = zekto::patchFormat(patch.data(), patch.size());
    switch (r.status) {
    case zekto::APPLY_OK:
        check(format != zekto::PATCH_UNKNOWN);
        if (format == zekto::PATCH_BPS)
            check(h && r.out.size() == h->targetSize &&
                  (uint32_t)crc32_z(0, r.out.data(), r.out.size()) == h->targetCrc);
        else
            check(r.out.size() <= zekto::kIpsLimit + 0xFFFF || r.out.size() == image.size());
        break;
    case zekto::APPLY_MALFORMED:
        check(r.offset <= patch.size() && !r.what.empty() && r.out.empty());
        break;
    case zekto::APPLY_WRONG_SOURCE:
        check(format == zekto::PATCH_BPS && !force && r.out.empty());
        break;
    case zekto::APPLY_DAMAGED:
    case zekto::APPLY_WRONG_TARGET:
        check(format == zekto::PATCH_BPS && r.out.empty() && r.crc != r.expectedCrc);
        break;
    }

    // The image and the patch bytes as two versions of one image.
    round_trip(image, Bytes(data + 2 + isize, data + size));
    return 0;
}
