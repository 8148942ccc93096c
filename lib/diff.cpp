/*
 * Compares two images in one forward scan, each search resuming where the last run ended, then
 * adds the bytes that only a longer second image has.
 */
#include "diff.h"

#include <algorithm>
#include <cstring>

namespace zekto
{

std::optional<ByteRun> nextChangedRun(const uint8_t *a, const uint8_t *b, size_t n, size_t from)
{
    // Also keeps the unsigned n - i below from wrapping around.
    if (from >= n)
        return std::nullopt;
    size_t i = from;
    // Skip equal stretches a block at a time; images mostly agree.
    while (n - i >= 64 && memcmp(a + i, b + i, 64) == 0)
        i += 64;
    while (i < n && a[i] == b[i])
        i++;
    if (i >= n)
        return std::nullopt;
    size_t start = i;
    while (i < n && a[i] != b[i])
        i++;
    return ByteRun{start, i - start};
}

std::vector<ByteRun> changedRuns(const uint8_t *a, const uint8_t *b, size_t n)
{
    std::vector<ByteRun> runs;
    size_t i = 0;
    while (std::optional<ByteRun> r = nextChangedRun(a, b, n, i)) {
        runs.push_back(*r);
        i = r->offset + r->length;
    }
    return runs;
}

std::vector<ByteRun> editedRuns(const uint8_t *a, size_t asize, const uint8_t *b, size_t bsize)
{
    std::vector<ByteRun> runs = changedRuns(a, b, std::min(asize, bsize));
    if (bsize > asize) {
        // With asize 8 and bsize 12, a last run {6, 2} grows to {6, 6}; if it ended before 8, {8,
        // 4} is added instead.
        if (!runs.empty() && runs.back().offset + runs.back().length == asize)
            runs.back().length += bsize - asize;
        else
            runs.push_back({asize, bsize - asize});
    }
    return runs;
}

} // namespace zekto
