#include "number.h"

namespace zekto
{

std::optional<uint64_t> parseNumber(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char ch : text) {
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : 99;
        if (d >= base)
            return std::nullopt;
        if (v > (UINT64_MAX - (uint64_t)d) / (uint64_t)base)
            return std::nullopt;
        v = v * (uint64_t)base + (uint64_t)d;
    }
    return v;
}

std::string hexUpper(uint64_t value, int width)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    if ((int)s.size() < width)
        s.insert(0, (size_t)width - s.size(), '0');
    return s;
}

} // namespace zekto
