#include "find.h"

#include <algorithm>
#include <cstring>

namespace zekto
{

namespace
{

// Entries the bit-parallel pass tracks at once: one bit of a 64-bit word each.
constexpr size_t kWordBits = 64;
// The anchor scan gives way to the bit-parallel pass when its hits come closer
// than this many bytes apart on average, counted over HIT_BATCH hits: each hit
// costs a call and a compare, which over dense hits is slower than the pass.
constexpr size_t kHitSpacing = 128;
constexpr size_t kHitBatch = 64;
// Bytes the bit-parallel pass takes over after dense hits, doubling while the
// hits stay dense, before the anchor scan is tried again.
constexpr size_t kFirstStretch = 64 << 10;
constexpr size_t kLastStretch = 4 << 20;

struct Search {
    const int32_t *pattern;
    size_t n;
    int32_t wildcard;
    const uint8_t *image;
    size_t last;        // the last start offset a run fits at
    size_t m;           // entries the bit-parallel pass tracks, min(n, 64)
    uint64_t top;       // the bit of entry m - 1
    uint64_t miss[256]; // bit k set where entry k does not match the byte
    size_t anchor;      // the entry the anchor scan looks for
    uint8_t anchorByte;
};

bool matchesAt(const Search &s, size_t a, size_t from)
{
    for (size_t k = from; k < s.n; k++)
        if (s.pattern[k] != s.wildcard && s.pattern[k] != s.image[a + k])
            return false;
    return true;
}

// Shift-or over the image: after byte j, bit k of the state d is clear when
// entries 0..k match the bytes ending at j. Reads bytes j .. end - 1 from
// the state d that the bytes before j left.
std::optional<size_t> scanFrom(const Search &s, uint64_t d, size_t j, size_t end)
{
    const uint8_t *img = s.image;
    const uint64_t *miss = s.miss;
    const size_t back = s.m - 1;
    auto hitAt = [&](size_t at) -> bool { // a run of the first m entries ends at byte at
        return s.n == s.m || matchesAt(s, at - back, s.m);
    };
    while (end - j >= 8) {
        uint64_t d0 = (d << 1) | miss[img[j]];
        uint64_t d1 = (d0 << 1) | miss[img[j + 1]];
        uint64_t d2 = (d1 << 1) | miss[img[j + 2]];
        uint64_t d3 = (d2 << 1) | miss[img[j + 3]];
        uint64_t d4 = (d3 << 1) | miss[img[j + 4]];
        uint64_t d5 = (d4 << 1) | miss[img[j + 5]];
        uint64_t d6 = (d5 << 1) | miss[img[j + 6]];
        uint64_t d7 = (d6 << 1) | miss[img[j + 7]];
        if (((d0 & d1 & d2 & d3 & d4 & d5 & d6 & d7) & s.top) == 0) {
            const uint64_t ds[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
            for (size_t i = 0; i < 8; i++)
                if ((ds[i] & s.top) == 0 && hitAt(j + i))
                    return j + i - back;
        }
        d = d7;
        j += 8;
    }
    for (; j < end; j++) {
        d = (d << 1) | miss[img[j]];
        if ((d & s.top) == 0 && hitAt(j))
            return j - back;
    }
    return std::nullopt;
}

// Tries the starts a0..a1. Each byte's step waits for the one before, so
// the two halves of the range run side by side, as two chains the processor
// overlaps, until either may hold a match; then each goes on alone, the
// first half first, since its match comes first.
std::optional<size_t> bitScan(const Search &s, size_t a0, size_t a1)
{
    const uint64_t none = ~(uint64_t)0; // nothing matched before the first byte
    const size_t count = a1 - a0 + 1;
    if (count < 4096)
        return scanFrom(s, none, a0, a1 + s.m);
    const size_t mid = a0 + count / 2;
    const size_t endA = mid - 1 + s.m, endB = a1 + s.m; // half A: starts a0..mid - 1
    const uint8_t *img = s.image;
    const uint64_t *miss = s.miss;
    uint64_t da = none, db = none;
    size_t ja = a0, jb = mid;
    while (endA - ja >= 4) {
        uint64_t a0s = (da << 1) | miss[img[ja]];
        uint64_t b0s = (db << 1) | miss[img[jb]];
        uint64_t a1s = (a0s << 1) | miss[img[ja + 1]];
        uint64_t b1s = (b0s << 1) | miss[img[jb + 1]];
        uint64_t a2s = (a1s << 1) | miss[img[ja + 2]];
        uint64_t b2s = (b1s << 1) | miss[img[jb + 2]];
        uint64_t a3s = (a2s << 1) | miss[img[ja + 3]];
        uint64_t b3s = (b2s << 1) | miss[img[jb + 3]];
        if (((a0s & a1s & a2s & a3s & b0s & b1s & b2s & b3s) & s.top) == 0)
            break; // these four bytes of either half again, one at a time
        da = a3s;
        db = b3s;
        ja += 4;
        jb += 4;
    }
    if (auto f = scanFrom(s, da, ja, endA))
        return f;
    return scanFrom(s, db, jb, endB);
}

// Looks for the anchor byte with memchr and compares the whole pattern where
// it stands, from start a0 on. Returns the match, or the first start not yet
// tried when the hits came too densely (past last when none is left).
struct AnchorResult {
    std::optional<size_t> found;
    size_t next;
};
AnchorResult anchorScan(const Search &s, size_t a0)
{
    const uint8_t *p = s.image + a0 + s.anchor;
    const uint8_t *end = s.image + s.last + s.anchor + 1;
    const uint8_t *batchStart = p;
    size_t hits = 0;
    while (p < end) {
        const uint8_t *hit = (const uint8_t *)memchr(p, s.anchorByte, (size_t)(end - p));
        if (!hit)
            break;
        size_t a = (size_t)(hit - s.image) - s.anchor;
        if (matchesAt(s, a, 0))
            return {a, a};
        p = hit + 1;
        if (++hits == kHitBatch) {
            if ((size_t)(p - batchStart) < kHitBatch * kHitSpacing)
                return {std::nullopt, a + 1};
            hits = 0;
            batchStart = p;
        }
    }
    return {std::nullopt, s.last + 1};
}

// The literal entry whose byte is rarest in a sample of the image, so that
// the anchor scan stops as seldom as it can.
size_t rarestEntry(const Search &s, size_t start, size_t size)
{
    constexpr size_t kPieces = 16, kPiece = 256;
    uint32_t count[256] = {};
    size_t span = size - start;
    if (span <= kPieces * kPiece) {
        for (size_t i = start; i < size; i++)
            count[s.image[i]]++;
    } else {
        for (size_t p = 0; p < kPieces; p++) {
            size_t from = start + (span - kPiece) / (kPieces - 1) * p;
            for (size_t i = from; i < from + kPiece; i++)
                count[s.image[i]]++;
        }
    }
    size_t best = s.n;
    for (size_t k = 0; k < s.n; k++)
        if (s.pattern[k] != s.wildcard &&
            (best == s.n || count[s.pattern[k]] < count[s.pattern[best]]))
            best = k;
    return best;
}

} // namespace

std::optional<uint32_t> findPattern(const int32_t *pattern, size_t n, int32_t wildcard,
                                    const uint8_t *image, uint32_t size, uint32_t start)
{
    if (n == 0) // nothing to compare: the first offset tried matches
        return start < size ? std::optional<uint32_t>(start) : std::nullopt;
    if (n > size || start > size - n)
        return std::nullopt;
    bool literal = true, wild = true;
    for (size_t k = 0; k < n; k++) {
        if (pattern[k] == wildcard)
            literal = false;
        else if (pattern[k] < 0 || pattern[k] > 255)
            return std::nullopt; // an entry no byte can equal
        else
            wild = false;
    }
    if (wild)
        return start;
    if (literal && n <= kWordBits) { // memmem is linear, and the fastest there is for plain bytes
        uint8_t bytes[kWordBits];
        for (size_t k = 0; k < n; k++)
            bytes[k] = (uint8_t)pattern[k];
        const void *hit = memmem(image + start, size - start, bytes, n);
        if (!hit)
            return std::nullopt;
        return (uint32_t)((const uint8_t *)hit - image);
    }

    Search s;
    s.pattern = pattern;
    s.n = n;
    s.wildcard = wildcard;
    s.image = image;
    s.last = size - n;
    s.anchor = rarestEntry(s, start, size);
    s.anchorByte = (uint8_t)pattern[s.anchor];
    s.m = std::min(n, kWordBits);
    s.top = (uint64_t)1 << (s.m - 1);
    for (size_t c = 0; c < 256; c++) {
        s.miss[c] = 0;
        for (size_t k = 0; k < s.m; k++)
            if (pattern[k] != wildcard && pattern[k] != (int32_t)c)
                s.miss[c] |= (uint64_t)1 << k;
    }

    size_t a = start, stretch = kFirstStretch;
    while (a <= s.last) {
        AnchorResult r = anchorScan(s, a);
        if (r.found)
            return (uint32_t)*r.found;
        if (r.next > s.last)
            break;
        if (r.next - a >= kLastStretch) // the hits were sparse for long
            stretch = kFirstStretch;
        size_t a1 = std::min(s.last, r.next + stretch - 1);
        if (auto f = bitScan(s, r.next, a1))
            return (uint32_t)*f;
        a = a1 + 1;
        stretch = std::min(stretch * 2, kLastStretch);
    }
    return std::nullopt;
}

} // namespace zekto
