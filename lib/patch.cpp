#include "patch.h"

#include <cstring>

#include "bps.h"
#include "ips.h"

namespace zekto
{

ApplyResult ApplyResult::malformed(uint64_t offset, std::string what)
{
    ApplyResult r;
    r.status = APPLY_MALFORMED;
    r.offset = offset;
    r.what = std::move(what);
    return r;
}

PatchFormat patchFormat(const uint8_t *patch, size_t size)
{
    if (size >= 5 && memcmp(patch, "PATCH", 5) == 0)
        return PATCH_IPS;
    if (size >= 4 && memcmp(patch, "BPS1", 4) == 0)
        return PATCH_BPS;
    return PATCH_UNKNOWN;
}

ApplyResult applyPatch(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                       bool force)
{
    switch (patchFormat(patch, psize)) {
    case PATCH_IPS:
        return applyIps(patch, psize, image, isize);
    case PATCH_BPS:
        return applyBps(patch, psize, image, isize, force);
    case PATCH_UNKNOWN:
        break;
    }
    return ApplyResult::malformed(0, "not an IPS or BPS patch: it starts with neither "
                                     "\"PATCH\" nor \"BPS1\"");
}

} // namespace zekto
