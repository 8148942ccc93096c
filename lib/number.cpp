/*
 * Converts numbers to and from text one digit at a time. parseNumber takes each digit's value from
 * hexDigit in either base, and the two writers share one digit table.
 */
#include "number.h"

namespace zekto
{

static const char kHexDigits[] = "0123456789ABCDEF";

int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A' + 10);
    return -1;
}

Result<uint64_t> parseNumber(std::string_view text)
{
    int base = 10;
    // A bare "0x" is too short for the prefix, so it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return fail("not a number", 0, NUMBER_MALFORMED);
    // Every digit is checked before the value is judged, so "99999999999999999999x"
    // is malformed rather than too large.
    uint64_t v = 0;
    bool over = false;
    for (char ch : text) {
        int d = hexDigit((unsigned char)ch);
        if (d < 0 || d >= base)
            return fail("not a number", 0, NUMBER_MALFORMED);
        // v * base + d fits in 64 bits exactly when v is no larger than this quotient. Once over
        // is set, v may wrap, since it is no longer returned.
        if (v > (UINT64_MAX - (uint64_t)d) / (uint64_t)base)
            over = true;
        v = v * (uint64_t)base + (uint64_t)d;
    }
    if (over)
        return fail("out of range", 0, NUMBER_OUT_OF_RANGE);
    return v;
}

std::string hexUpper(uint64_t value, int width)
{
    std::string s;
    // The body runs at least once, so 0 gives "0".
    do {
        s.insert(s.begin(), kHexDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    if ((int)s.size() < width)
        s.insert(0, (size_t)width - s.size(), '0');
    return s;
}

std::string hexBytes(const uint8_t *bytes, size_t n)
{
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; i++) {
        s[2 * i] = kHexDigits[bytes[i] >> 4];
        s[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    return s;
}

} // namespace zekto
