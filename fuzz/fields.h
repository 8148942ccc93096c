// What the fuzz targets that split their input share: ending the run on a
// broken invariant, and taking the input apart at 0x00 bytes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

// Aborts, which libFuzzer reports as a crash, when ok is false.
inline void check(bool ok)
{
    if (!ok)
        abort();
}

// The part of data up to the next 0x00 byte, or all of it; data keeps what
// follows that byte.
inline std::string_view field(std::string_view &data)
{
    size_t cut = data.find('\0');
    std::string_view f = data.substr(0, cut);
    data.remove_prefix(cut == std::string_view::npos ? data.size() : cut + 1);
    return f;
}
