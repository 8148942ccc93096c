// Numbers as users type them on a command line: decimal or 0x-hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace zekto
{

// Why text is not a number that parseNumber can give: Failure::kind.
enum NumberProblem { NUMBER_MALFORMED = 1, NUMBER_OUT_OF_RANGE };

// The value of text, a decimal or 0x-hexadecimal number (no sign, no
// blanks). Fails with "not a number" (NUMBER_MALFORMED) or, for well-formed
// digits whose value passes 2^64-1, "out of range" (NUMBER_OUT_OF_RANGE).
// The one reader of numbers typed by users: the tool's and the editor's
// options go through it.
Result<uint64_t> parseNumber(std::string_view text);

// The value of a hex digit (either case); -1 for any other character.
int hexDigit(char32_t c);

// value as upper-case hex digits, at least width of them.
std::string hexUpper(uint64_t value, int width);

// bytes as upper-case hex pairs without separators ("1A1F").
std::string hexBytes(const uint8_t *bytes, size_t n);

} // namespace zekto
