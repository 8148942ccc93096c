// Finding a pattern of byte values and wildcards in an image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zekto
{

// The first offset a >= start at which the n entries of pattern match the
// image bytes a .. a + n - 1: each entry equals its byte (0 to 255) or is
// the wildcard value, which matches any byte. Only runs wholly inside the
// image count, so the last offset tried is size - n; an empty pattern
// matches at start whenever start < size. Every image byte is looked at a
// bounded number of times whatever the pattern and the image, so no
// pattern is slow on images full of near misses.
std::optional<uint32_t> findPattern(const int32_t *pattern, size_t n, int32_t wildcard,
                                    const uint8_t *image, uint32_t size, uint32_t start);

} // namespace zekto
