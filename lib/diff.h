// Where two images differ, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zekto
{

// A stretch of bytes: where it starts and how long it is.
struct ByteRun {
    size_t offset;
    size_t length;
};

// The first run of differing bytes among the first n bytes of a and b at
// or after from, as long as it goes; nothing when they agree from there on.
std::optional<ByteRun> nextChangedRun(const uint8_t *a, const uint8_t *b, size_t n, size_t from);

// The runs of differing bytes among the first n bytes of a and b, offsets
// ascending; each run is as long as it goes, so that two runs are always
// separated by at least one equal byte.
std::vector<ByteRun> changedRuns(const uint8_t *a, const uint8_t *b, size_t n);

// What a patch from a (asize bytes) to b (bsize bytes) must write: the
// changed runs of their common length, then b's bytes past the end of a as
// one more run, which joins the last changed run where that ends there.
std::vector<ByteRun> editedRuns(const uint8_t *a, size_t asize, const uint8_t *b, size_t bsize);

} // namespace zekto
