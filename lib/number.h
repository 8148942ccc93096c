// Numbers as users type them on a command line: decimal or 0x-hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zekto
{

// The value of text when it is a decimal or 0x-hexadecimal number (no sign,
// no blanks) that fits 64 bits; nothing otherwise.
std::optional<uint64_t> parseNumber(std::string_view text);

// The value of a hex digit (either case); -1 for any other character.
int hexDigit(char32_t c);

// value as upper-case hex digits, at least width of them.
std::string hexUpper(uint64_t value, int width);

// bytes as upper-case hex pairs without separators ("1A1F").
std::string hexBytes(const uint8_t *bytes, size_t n);

} // namespace zekto
