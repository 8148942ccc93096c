#include "bps.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <divsufsort.h>
#include <new>
#include <string>
#include <zlib.h>

#include "diff.h"
#include "number.h"

namespace zekto
{

namespace
{

enum BpsAction { BPS_SOURCE_READ, BPS_TARGET_READ, BPS_SOURCE_COPY, BPS_TARGET_COPY };

Failure malformed(uint64_t at, std::string what)
{
    return fail(std::move(what), at, APPLY_MALFORMED);
}

// Walks the actions. Without a target it only checks them against the
// header's sizes; with one (targetSize bytes) it also builds the target
// from source, which must then be sourceSize bytes.
Status runActions(const uint8_t *patch, const BpsHeader &h, const uint8_t *source,
                  uint64_t sourceSize, uint8_t *target)
{
    const size_t end = h.actionsEnd;
    const uint64_t targetSize = h.targetSize;
    size_t pos = h.actions;
    uint64_t out = 0, sourceAt = 0, targetAt = 0;
    const char *badNumber = "a number that runs into the footer or does not fit 64 bits";
    while (pos < end) {
        size_t at = pos;
        Result<uint64_t> n = bpsGetNumber(patch, end, &pos);
        if (!n)
            return malformed(at, badNumber);
        uint64_t length = (*n >> 2) + 1;
        if (length > targetSize - out)
            return malformed(at, "an action writes past the target's " +
                                     std::to_string(targetSize) + " bytes");
        switch (*n & 3) {
        case BPS_SOURCE_READ:
            if (out > sourceSize || length > sourceSize - out)
                return malformed(at, "SourceRead reads past the end of the source");
            if (target)
                memcpy(target + out, source + out, length);
            break;
        case BPS_TARGET_READ:
            if (length > end - pos)
                return malformed(at, "TargetRead's bytes run into the footer");
            if (target)
                memcpy(target + out, patch + pos, length);
            pos += length;
            break;
        case BPS_SOURCE_COPY:
        case BPS_TARGET_COPY: {
            bool fromSource = (*n & 3) == BPS_SOURCE_COPY;
            Result<uint64_t> d = bpsGetNumber(patch, end, &pos);
            if (!d)
                return malformed(at, badNumber);
            // The source can be read anywhere, the target only where it has
            // been written; copies from the target may overlap what they write.
            uint64_t &from = fromSource ? sourceAt : targetAt;
            uint64_t limit = fromSource ? sourceSize : out;
            uint64_t step = *d >> 1;
            if ((*d & 1) ? step > from : step > limit - from)
                return malformed(at, fromSource
                                         ? "SourceCopy moves outside the source"
                                         : "TargetCopy moves outside the target written so far");
            from = (*d & 1) ? from - step : from + step;
            if (fromSource ? length > sourceSize - from : from >= out)
                return malformed(at, fromSource ? "SourceCopy reads past the end of the source"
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
        return malformed(end, "the actions write " + std::to_string(out) + " of the target's " +
                                  std::to_string(targetSize) + " bytes");
    return Done{};
}

// The bytes bpsPutNumber writes for value.
size_t numberSize(uint64_t value)
{
    size_t n = 1;
    while (value >>= 7) {
        value--;
        n++;
    }
    return n;
}

// A copy's distance from where the last copy of its kind ended, as the
// format stores it: the step doubled, plus one when it goes backwards.
uint64_t distance(uint64_t from, uint64_t at)
{
    return from >= at ? (from - at) << 1 : (at - from) << 1 | 1;
}

// Appends actions to a patch, keeping the copy positions they depend on.
struct ActionWriter {
    std::vector<uint8_t> &patch;
    uint64_t sourceAt = 0, targetAt = 0;

    void action(BpsAction kind, uint64_t length)
    {
        bpsPutNumber(&patch, (length - 1) << 2 | kind);
    }
    void targetRead(const uint8_t *bytes, size_t length)
    {
        if (length == 0)
            return;
        action(BPS_TARGET_READ, length);
        patch.insert(patch.end(), bytes, bytes + length);
    }
    void copy(BpsAction kind, uint64_t from, uint64_t length)
    {
        uint64_t &at = kind == BPS_SOURCE_COPY ? sourceAt : targetAt;
        action(kind, length);
        bpsPutNumber(&patch, distance(from, at));
        at = from + length;
    }
    // What copy would cost in patch bytes.
    size_t copyCost(BpsAction kind, uint64_t from, uint64_t length) const
    {
        uint64_t at = kind == BPS_SOURCE_COPY ? sourceAt : targetAt;
        return numberSize((length - 1) << 2 | kind) + numberSize(distance(from, at));
    }
};

std::vector<uint8_t> patchHeader(size_t ssize, size_t tsize)
{
    std::vector<uint8_t> patch{'B', 'P', 'S', '1'};
    bpsPutNumber(&patch, ssize);
    bpsPutNumber(&patch, tsize);
    bpsPutNumber(&patch, 0);
    return patch;
}

void putFooter(std::vector<uint8_t> &patch, const uint8_t *source, size_t ssize,
               const uint8_t *target, size_t tsize)
{
    putLittle32(&patch, patchCrc32(source, ssize));
    putLittle32(&patch, patchCrc32(target, tsize));
    putLittle32(&patch, patchCrc32(patch.data(), patch.size()));
}

// ---------------------------------------------------------------------------
// The linear encoder

// A run of one value at least this long is cheaper copied from the target
// than carried in the patch.
constexpr size_t kCopyRun = 16;
// Unchanged gaps this short are cheaper carried than read from the source.
constexpr size_t kCarryGap = 1;

std::vector<uint8_t> makeLinear(const uint8_t *source, size_t ssize, const uint8_t *target,
                                size_t tsize)
{
    std::vector<uint8_t> patch = patchHeader(ssize, tsize);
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
            w.action(BPS_SOURCE_READ, s.offset - out);
        size_t lit = s.offset, end = s.offset + s.length, i = s.offset;
        while (i < end) {
            size_t j = i + 1;
            while (j < end && target[j] == target[i])
                j++;
            if (j - i >= kCopyRun) {
                // The run's first byte is carried, the rest copied from the
                // byte before each, overlapping.
                w.targetRead(target + lit, i + 1 - lit);
                w.copy(BPS_TARGET_COPY, i, j - i - 1);
                lit = j;
            }
            i = j;
        }
        w.targetRead(target + lit, end - lit);
        out = end;
    }
    if (tsize > out)
        w.action(BPS_SOURCE_READ, tsize - out);
    putFooter(patch, source, ssize, target, tsize);
    return patch;
}

// ---------------------------------------------------------------------------
// The delta encoder

// How many bytes a and b have in common from the start, at most max.
size_t commonLength(const uint8_t *a, const uint8_t *b, size_t max)
{
    size_t n = 0;
    while (max - n >= 8) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y)
            return n + (size_t)__builtin_ctzll(x ^ y) / 8;
        n += 8;
    }
    while (n < max && a[n] == b[n])
        n++;
    return n;
}

struct Match {
    size_t from = 0, length = 0;
};

// The suffixes of text in sorted order (divsufsort), and the longest match
// of a pattern among them.
struct SuffixArray {
    const uint8_t *text;
    size_t size;
    std::vector<int32_t> order;

    bool build()
    {
        order.resize(size);
        return size == 0 || divsufsort(text, order.data(), (saidx_t)size) == 0;
    }

    // Where pattern (n bytes) would sort among the suffixes, and how much it
    // shares with the suffixes on either side of that place.
    size_t place(const uint8_t *pattern, size_t n, size_t *belowCommon, size_t *aboveCommon) const
    {
        size_t lo = 0, hi = size, lcpLo = 0, lcpHi = 0;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2, s = (size_t)order[mid];
            // Every suffix between lo and hi shares the smaller of the two
            // with the pattern already.
            size_t k = std::min(lcpLo, lcpHi);
            if (text + s == pattern) // the pattern's own suffix, when it is one
                k = n;
            else
                k += commonLength(pattern + k, text + s + k, std::min(n, size - s) - k);
            if (k == n || (s + k < size && text[s + k] > pattern[k])) {
                hi = mid;
                lcpHi = k;
            } else {
                lo = mid + 1;
                lcpLo = k;
            }
        }
        *belowCommon = lo > 0 ? lcpLo : 0;
        *aboveCommon = lo < size ? lcpHi : 0;
        return lo;
    }

    // The longest match of pattern anywhere in text.
    Match longest(const uint8_t *pattern, size_t n) const
    {
        size_t below, above;
        size_t at = place(pattern, n, &below, &above);
        Match m;
        if (at > 0 && below > m.length)
            m = {(size_t)order[at - 1], below};
        if (at < size && above > m.length)
            m = {(size_t)order[at], above};
        return m;
    }
};

constexpr size_t kGram = 8;

// The 8 bytes at p, hashed to the given number of bits.
uint64_t gramHash(const uint8_t *p, int bits)
{
    uint64_t x;
    memcpy(&x, p, kGram);
    return (x * 0x9E3779B97F4A7C15ull) >> (64 - bits);
}

// The smallest number of bits that counts up to n, at least 10.
int bitsFor(size_t n)
{
    int bits = 10;
    while (bits < 40 && ((size_t)1 << bits) < n)
        bits++;
    return bits;
}

// Which 8-byte strings the source holds: a filter that spares the suffix
// array's search where nothing can match. At most a byte a source byte; a
// false hit only costs a search.
struct SourceFilter {
    int log;
    std::vector<uint64_t> bits;

    SourceFilter(const uint8_t *source, size_t ssize)
        : log(bitsFor(ssize * 4)), bits(((size_t)1 << log) / 64)
    {
        for (size_t p = 0; p + kGram <= ssize; p++) {
            uint64_t s = gramHash(source + p, log);
            bits[s / 64] |= 1ull << (s % 64);
        }
    }
    bool has(const uint8_t *p) const
    {
        uint64_t s = gramHash(p, log);
        return bits[s / 64] >> (s % 64) & 1;
    }
};

// Where in the target made so far each 8-byte string last started, by its
// hash: the candidates for TargetCopy (runs of one value, text repeated).
// Half a byte a target byte; a string whose slot a later one took is lost.
struct RecentStarts {
    static constexpr uint32_t kNone = UINT32_MAX;
    int log;
    std::vector<uint32_t> last;

    explicit RecentStarts(size_t tsize) : log(bitsFor(tsize / 8)), last((size_t)1 << log, kNone) {}
    void add(const uint8_t *target, size_t pos)
    {
        last[gramHash(target + pos, log)] = (uint32_t)pos;
    }
    uint32_t find(const uint8_t *p) const
    {
        return last[gramHash(p, log)];
    }
};

// In a stretch carried literally, a search is made only every kSample
// bytes; a match found is then extended backwards over what was skipped,
// so that every match of kSample + 8 bytes or more is found whole.
constexpr size_t kSample = 8;
// A SourceRead at least this long is taken without looking for a copy.
constexpr size_t kTakeRead = 32;

std::vector<uint8_t> makeDelta(const uint8_t *source, size_t ssize, const uint8_t *target,
                               size_t tsize)
{
    SuffixArray sourceIndex{source, ssize, {}};
    if (!sourceIndex.build())
        return makeLinear(source, ssize, target, tsize);
    const SourceFilter inSource(source, ssize);
    RecentStarts recent(tsize);

    std::vector<uint8_t> patch = patchHeader(ssize, tsize);
    ActionWriter w{patch};
    size_t i = 0, lit = 0, added = 0;
    while (i < tsize) {
        // Same offset in the source: the cheapest action there is.
        size_t same =
            i < ssize ? commonLength(target + i, source + i, std::min(ssize, tsize) - i) : 0;
        BpsAction kind = BPS_SOURCE_READ;
        size_t start = i, length = same, from = i;
        long gain = same >= 2 ? (long)same - (long)numberSize((same - 1) << 2) : 0;
        bool look = same < kTakeRead && tsize - i >= kGram && (i - lit) % kSample == 0;
        Match m[2]; // from the source, from the target
        if (look) {
            for (; added < i; added++)
                if (added + kGram <= tsize)
                    recent.add(target, added);
            if (inSource.has(target + i))
                m[0] = sourceIndex.longest(target + i, tsize - i);
            uint32_t q = recent.find(target + i);
            if (q != RecentStarts::kNone)
                m[1] = {q, commonLength(target + q, target + i, tsize - i)};
        }
        for (int which = 0; which < 2; which++) {
            if (m[which].length == 0)
                continue;
            const uint8_t *base = which == 0 ? source : target;
            // Take in the literal bytes before that match too.
            size_t back = 0, at = m[which].from;
            while (i - back > lit && at > back && target[i - back - 1] == base[at - back - 1])
                back++;
            BpsAction k = which == 0 ? BPS_SOURCE_COPY : BPS_TARGET_COPY;
            size_t n = m[which].length + back;
            long g = (long)n - (long)w.copyCost(k, at - back, n);
            if (g > gain) {
                gain = g;
                kind = k;
                start = i - back;
                length = n;
                from = at - back;
            }
        }
        // Breaking the literal stretch costs a TargetRead of its own later.
        if (gain < 2) {
            i++;
            continue;
        }
        w.targetRead(target + lit, start - lit);
        if (kind == BPS_SOURCE_READ)
            w.action(BPS_SOURCE_READ, length);
        else
            w.copy(kind, from, length);
        i = lit = start + length;
    }
    w.targetRead(target + lit, tsize - lit);
    putFooter(patch, source, ssize, target, tsize);
    return patch;
}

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

Result<uint64_t> bpsGetNumber(const uint8_t *patch, size_t end, size_t *pos)
{
    uint64_t data = 0, shift = 1;
    const char *tooLarge = "a number that does not fit 64 bits";
    for (size_t i = *pos; i < end; i++) {
        uint8_t x = patch[i];
        uint64_t part;
        if (__builtin_mul_overflow((uint64_t)(x & 0x7F), shift, &part) ||
            __builtin_add_overflow(data, part, &data))
            return fail(tooLarge, *pos);
        if (x & 0x80) {
            *pos = i + 1;
            return data;
        }
        if (shift > UINT64_MAX >> 7)
            return fail(tooLarge, *pos);
        shift <<= 7;
        if (__builtin_add_overflow(data, shift, &data))
            return fail(tooLarge, *pos);
    }
    return fail("a number that runs to the end", *pos);
}

uint32_t patchCrc32(const uint8_t *data, size_t size)
{
    return (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), data, size);
}

uint32_t getLittle32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void putLittle32(std::vector<uint8_t> *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back((uint8_t)(value >> (8 * i)));
}

Result<PatchFrame> readPatchFrame(const uint8_t *patch, size_t psize,
                                  std::initializer_list<std::pair<const char *, uint64_t *>> sizes)
{
    if (psize < 4 + kPatchFooter)
        return malformed(psize, "the patch ends before its 12-byte footer");
    PatchFrame f;
    f.bodyEnd = psize - kPatchFooter;
    size_t pos = 4;
    for (const auto &size : sizes) {
        size_t at = pos;
        Result<uint64_t> n = bpsGetNumber(patch, f.bodyEnd, &pos);
        if (!n)
            return malformed(at, std::string("the ") + size.first +
                                     " runs into the footer or does not fit 64 bits");
        *size.second = *n;
    }
    f.afterSizes = pos;
    for (int i = 0; i < 3; i++)
        f.crc[i] = getLittle32(patch + f.bodyEnd + 4 * i);
    return f;
}

Result<BpsHeader> readBpsHeader(const uint8_t *patch, size_t psize)
{
    if (patchFormat(patch, psize) != PATCH_BPS)
        return malformed(0, "not a BPS patch: it does not start with \"BPS1\"");
    BpsHeader h;
    Result<PatchFrame> f = readPatchFrame(patch, psize,
                                          {{"source size", &h.sourceSize},
                                           {"target size", &h.targetSize},
                                           {"metadata size", &h.metadataSize}});
    if (!f)
        return f.failure();
    h.actionsEnd = f->bodyEnd;
    if (h.metadataSize > h.actionsEnd - f->afterSizes)
        return malformed(f->afterSizes, "the metadata runs into the footer");
    h.metadata = f->afterSizes;
    h.actions = h.metadata + h.metadataSize;
    h.sourceCrc = f->crc[0];
    h.targetCrc = f->crc[1];
    h.patchCrc = f->crc[2];
    return h;
}

std::vector<uint8_t> makeBps(const uint8_t *source, size_t ssize, const uint8_t *target,
                             size_t tsize, BpsMethod method)
{
    // divsufsort's suffix arrays count in 32 bits.
    bool deltaFits = ssize <= INT32_MAX && tsize <= INT32_MAX;
    if (method == BPS_LINEAR || !deltaFits)
        return makeLinear(source, ssize, target, tsize);
    std::vector<uint8_t> delta = makeDelta(source, ssize, target, tsize);
    if (method == BPS_DELTA)
        return delta;
    std::vector<uint8_t> linear = makeLinear(source, ssize, target, tsize);
    return linear.size() <= delta.size() ? linear : delta;
}

Result<Applied> applyBps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                         const ApplyOptions &options)
{
    Result<BpsHeader> h = readBpsHeader(patch, psize);
    if (!h)
        return h.failure();
    if (Status st = runActions(patch, *h, nullptr, h->sourceSize, nullptr); !st)
        return st.failure();
    uint32_t crc = patchCrc32(patch, psize - 4);
    if (crc != h->patchCrc)
        return fail(crcMismatch(crc, h->patchCrc), 0, APPLY_DAMAGED);
    if (!options.force) {
        crc = patchCrc32(image, isize);
        if (crc != h->sourceCrc)
            return fail(crcMismatch(crc, h->sourceCrc), 0, APPLY_WRONG_SOURCE);
        if (isize != h->sourceSize)
            return fail(std::to_string(isize) + " bytes, expected " + std::to_string(h->sourceSize),
                        0, APPLY_WRONG_SOURCE);
    }
    Result<std::vector<uint8_t>> out = allocateResult(h->targetSize, options.maxSize);
    if (!out)
        return out.failure();
    // Only a forced image of another size can still fail here.
    if (Status st = runActions(patch, *h, image, isize, out->data()); !st)
        return st.failure();
    crc = patchCrc32(out->data(), out->size());
    if (crc != h->targetCrc)
        return fail(crcMismatch(crc, h->targetCrc), 0, APPLY_WRONG_TARGET);
    Applied a;
    a.out = std::move(*out);
    return a;
}

} // namespace zekto
