#include "bps.h"

#include <cstring>
#include <string>
#include <zlib.h>

#include "diff.h"

namespace zekto
{

namespace
{

constexpr size_t kFooter = 12;
enum Action { SOURCE_READ, TARGET_READ, SOURCE_COPY, TARGET_COPY };

uint32_t crcOf(const uint8_t *data, size_t size)
{
    return (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), data, size);
}

uint32_t getLittle32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void putLittle32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// Walks the actions. Without a target it only checks them against the
// header's sizes; with one (targetSize bytes) it also builds the target
// from source, which must then be sourceSize bytes.
bool runActions(const uint8_t *patch, const BpsHeader &h, const uint8_t *source,
                uint64_t sourceSize, uint8_t *target, ApplyResult *fault)
{
    const size_t end = h.actionsEnd;
    const uint64_t targetSize = h.targetSize;
    size_t pos = h.actions;
    uint64_t out = 0, sourceAt = 0, targetAt = 0;
    auto bad = [&](size_t at, const std::string &what) {
        *fault = ApplyResult::malformed(at, what);
        return false;
    };
    const char *badNumber = "a number that runs into the footer or does not fit 64 bits";
    while (pos < end) {
        size_t at = pos;
        uint64_t n;
        if (!bpsGetNumber(patch, end, &pos, &n))
            return bad(at, badNumber);
        uint64_t length = (n >> 2) + 1;
        if (length > targetSize - out)
            return bad(at, "an action writes past the target's " + std::to_string(targetSize) +
                               " bytes");
        switch (n & 3) {
        case SOURCE_READ:
            if (out > sourceSize || length > sourceSize - out)
                return bad(at, "SourceRead reads past the end of the source");
            if (target)
                memcpy(target + out, source + out, length);
            break;
        case TARGET_READ:
            if (length > end - pos)
                return bad(at, "TargetRead's bytes run into the footer");
            if (target)
                memcpy(target + out, patch + pos, length);
            pos += length;
            break;
        case SOURCE_COPY:
        case TARGET_COPY: {
            bool fromSource = (n & 3) == SOURCE_COPY;
            uint64_t d;
            if (!bpsGetNumber(patch, end, &pos, &d))
                return bad(at, badNumber);
            // The source can be read anywhere, the target only where it has
            // been written; copies from the target may overlap what they write.
            uint64_t &from = fromSource ? sourceAt : targetAt;
            uint64_t limit = fromSource ? sourceSize : out;
            uint64_t step = d >> 1;
            if ((d & 1) ? step > from : step > limit - from)
                return bad(at, fromSource ? "SourceCopy moves outside the source"
                                          : "TargetCopy moves outside the target written so far");
            from = (d & 1) ? from - step : from + step;
            if (fromSource ? length > sourceSize - from : from >= out)
                return bad(at, fromSource ? "SourceCopy reads past the end of the source"
                                          : "TargetCopy reads a target byte not yet written");
            if (target && fromSource)
                memcpy(target + out, source + from, length);
            else if (target)
                for (uint64_t i = 0; i < length; i++)
                    target[out + i] = target[from + i];
            from += length;
            break;
        }
        }
        out += length;
    }
    if (out != targetSize)
        return bad(end, "the actions write " + std::to_string(out) + " of the target's " +
                            std::to_string(targetSize) + " bytes");
    return true;
}

// Appends actions to a patch, keeping the target offset and the target
// copy position they depend on.
struct ActionWriter {
    std::vector<uint8_t> &patch;
    uint64_t targetAt = 0;

    void action(Action kind, uint64_t length)
    {
        bpsPutNumber(&patch, (length - 1) << 2 | kind);
    }
    void targetRead(const uint8_t *bytes, size_t length)
    {
        if (length == 0)
            return;
        action(TARGET_READ, length);
        patch.insert(patch.end(), bytes, bytes + length);
    }
    void targetCopy(uint64_t from, uint64_t length)
    {
        action(TARGET_COPY, length);
        bpsPutNumber(&patch,
                     from >= targetAt ? (from - targetAt) << 1 : (targetAt - from) << 1 | 1);
        targetAt = from + length;
    }
};

// A run of one value at least this long is cheaper copied from the target
// than carried in the patch.
constexpr size_t kCopyRun = 16;
// Unchanged gaps this short are cheaper carried than read from the source.
constexpr size_t kCarryGap = 1;

} // namespace

void bpsPutNumber(std::vector<uint8_t> *out, uint64_t value)
{
    for (;;) {
        uint8_t x = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out->push_back(0x80 | x);
            return;
        }
        out->push_back(x);
        value--;
    }
}

bool bpsGetNumber(const uint8_t *patch, size_t end, size_t *pos, uint64_t *value)
{
    uint64_t data = 0, shift = 1;
    for (size_t i = *pos; i < end; i++) {
        uint8_t x = patch[i];
        uint64_t part;
        if (__builtin_mul_overflow((uint64_t)(x & 0x7F), shift, &part) ||
            __builtin_add_overflow(data, part, &data))
            return false;
        if (x & 0x80) {
            *pos = i + 1;
            *value = data;
            return true;
        }
        if (shift > UINT64_MAX >> 7)
            return false;
        shift <<= 7;
        if (__builtin_add_overflow(data, shift, &data))
            return false;
    }
    return false;
}

std::optional<BpsHeader> readBpsHeader(const uint8_t *patch, size_t psize, ApplyResult *fault)
{
    if (patchFormat(patch, psize) != PATCH_BPS) {
        *fault = ApplyResult::malformed(0, "not a BPS patch: it does not start with \"BPS1\"");
        return std::nullopt;
    }
    if (psize < 4 + kFooter) {
        *fault = ApplyResult::malformed(psize, "the patch ends before its 12-byte footer");
        return std::nullopt;
    }
    BpsHeader h;
    h.actionsEnd = psize - kFooter;
    size_t pos = 4;
    uint64_t *sizes[3] = {&h.sourceSize, &h.targetSize, &h.metadataSize};
    const char *names[3] = {"source size", "target size", "metadata size"};
    for (int i = 0; i < 3; i++) {
        size_t at = pos;
        if (!bpsGetNumber(patch, h.actionsEnd, &pos, sizes[i])) {
            *fault = ApplyResult::malformed(at, std::string("the ") + names[i] +
                                                    " runs into the footer or does not fit "
                                                    "64 bits");
            return std::nullopt;
        }
    }
    if (h.metadataSize > h.actionsEnd - pos) {
        *fault = ApplyResult::malformed(pos, "the metadata runs into the footer");
        return std::nullopt;
    }
    h.metadata = pos;
    h.actions = pos + h.metadataSize;
    h.sourceCrc = getLittle32(patch + h.actionsEnd);
    h.targetCrc = getLittle32(patch + h.actionsEnd + 4);
    h.patchCrc = getLittle32(patch + h.actionsEnd + 8);
    return h;
}

std::vector<uint8_t> makeBps(const uint8_t *source, size_t ssize, const uint8_t *target,
                             size_t tsize)
{
    std::vector<uint8_t> patch{'B', 'P', 'S', '1'};
    bpsPutNumber(&patch, ssize);
    bpsPutNumber(&patch, tsize);
    bpsPutNumber(&patch, 0);

    // The target's stretches that differ from the source or lie past its
    // end, with short unchanged gaps taken in.
    std::vector<ByteRun> spans;
    for (const ByteRun &r : editedRuns(source, ssize, target, tsize)) {
        if (!spans.empty() && r.offset - (spans.back().offset + spans.back().length) <= kCarryGap)
            spans.back().length = r.offset + r.length - spans.back().offset;
        else
            spans.push_back(r);
    }

    ActionWriter w{patch};
    size_t out = 0;
    for (const ByteRun &s : spans) {
        if (s.offset > out)
            w.action(SOURCE_READ, s.offset - out);
        size_t lit = s.offset, end = s.offset + s.length, i = s.offset;
        while (i < end) {
            size_t j = i + 1;
            while (j < end && target[j] == target[i])
                j++;
            if (j - i >= kCopyRun) {
                // The run's first byte is carried, the rest copied from the
                // byte before each, overlapping.
                w.targetRead(target + lit, i + 1 - lit);
                w.targetCopy(i, j - i - 1);
                lit = j;
            }
            i = j;
        }
        w.targetRead(target + lit, end - lit);
        out = end;
    }
    if (tsize > out)
        w.action(SOURCE_READ, tsize - out);

    putLittle32(patch, crcOf(source, ssize));
    putLittle32(patch, crcOf(target, tsize));
    putLittle32(patch, crcOf(patch.data(), patch.size()));
    return patch;
}

ApplyResult applyBps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                     bool force)
{
    ApplyResult r;
    std::optional<BpsHeader> h = readBpsHeader(patch, psize, &r);
    if (!h || !runActions(patch, *h, nullptr, h->sourceSize, nullptr, &r))
        return r;
    uint32_t crc = crcOf(patch, psize - 4);
    if (crc != h->patchCrc) {
        r.status = APPLY_DAMAGED;
        r.crc = crc;
        r.expectedCrc = h->patchCrc;
        return r;
    }
    crc = crcOf(image, isize);
    if (!force && (isize != h->sourceSize || crc != h->sourceCrc)) {
        r.status = APPLY_WRONG_SOURCE;
        r.crc = crc;
        r.expectedCrc = h->sourceCrc;
        r.size = isize;
        r.expectedSize = h->sourceSize;
        return r;
    }
    // Only a forced image of another size can still fail here.
    ApplyResult fault;
    r.out.resize(h->targetSize);
    if (!runActions(patch, *h, image, isize, r.out.data(), &fault))
        return fault;
    crc = crcOf(r.out.data(), r.out.size());
    if (crc != h->targetCrc) {
        r.status = APPLY_WRONG_TARGET;
        r.crc = crc;
        r.expectedCrc = h->targetCrc;
        r.out.clear();
        return r;
    }
    return r;
}

} // namespace zekto
