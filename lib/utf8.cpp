/*
 * Converts between UTF-8 and code points, quotes arbitrary bytes for messages, and splits text
 * into numbered lines. Decoding is strict and reports the offset of the first bad sequence;
 * quotedForMessage relies on it, through sequenceLength, to tell characters it can show from bytes
 * it must escape.
 */
#include "utf8.h"

#include <utility>
#include <vector>

namespace zekto
{

Result<std::u32string> decodeUtf8(std::string_view text)
{
    auto bad = [](size_t at) { return fail("not UTF-8", at); };
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char b = (unsigned char)text[i];
        if (b < 0x80) {
            out.push_back(b);
            i++;
            continue;
        }
        // The lead byte gives the length, the first payload bits and the smallest value that needs
        // that length. For C3 A9, cp starts at 3 and becomes 3 << 6 | 0x29 = 0xE9.
        size_t len;
        char32_t cp, min;
        if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return bad(i);
        }
        // Has to come before the loop, which reads the len - 1 bytes after the lead.
        if (len > n - i)
            return bad(i);
        for (size_t k = 1; k < len; k++) {
            unsigned char c = (unsigned char)text[i + k];
            if ((c & 0xC0) != 0x80)
                return bad(i);
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses a longer form than needed (C0 80 gives 0, below min 0x80), values past the last
        // code point, and surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return bad(i);
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Values are not checked: the caller passes code points up to 0x10FFFF without surrogates.
    // 0x20AC becomes E2 82 AC.
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back((char)cp);
        } else if (cp < 0x800) {
            out.push_back((char)(0xC0 | (cp >> 6)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back((char)(0xE0 | (cp >> 12)));
            out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            out.push_back((char)(0xF0 | (cp >> 18)));
            out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace zekto

namespace zekto
{

namespace
{

// The length of the well-formed UTF-8 sequence at the start of text; 0 when
// it is not one.
size_t sequenceLength(std::string_view text)
{
    // text must not be empty.
    unsigned char b = (unsigned char)text[0];
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || len > text.size() || (len > 1 && !decodeUtf8(text.substr(0, len))))
        return 0;
    return len;
}

} // namespace

std::string quotedForMessage(std::string_view text, size_t maxChars)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Each character as shown, with its width in characters.
    std::vector<std::pair<std::string, size_t>> shown;
    size_t total = 0;
    // Stops once the text is known to be too long, so a huge text costs no more than its shown
    // start.
    for (size_t i = 0; i < text.size() && total <= maxChars;) {
        unsigned char b = (unsigned char)text[i];
        size_t len = sequenceLength(text.substr(i));
        // The order of the cases matters: \n, \t and \r are also below 0x20 and would otherwise
        // come out as \x escapes.
        std::string piece;
        if (b == '\n')
            piece = "\\n";
        else if (b == '\t')
            piece = "\\t";
        else if (b == '\r')
            piece = "\\r";
        else if (b == '"' || b == '\\')
            piece = std::string("\\") + (char)b;
        else if (len == 0 || b < 0x20 || b == 0x7F)
            piece = std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
        else if (len == 2 && b == 0xC2 && (unsigned char)text[i + 1] < 0xA0) // C1 controls
            piece = std::string("\\xC2\\x") + kHex[(unsigned char)text[i + 1] >> 4] +
                    kHex[text[i + 1] & 15];
        else
            piece = std::string(text.substr(i, len));
        // A character of several bytes copied as it is counts as 1; an escape counts the
        // characters it is spelled with, 8 for \xC2\x85.
        size_t width = len > 1 && piece.size() == len ? 1 : piece.size();
        shown.emplace_back(std::move(piece), width);
        total += width;
        // After a bad byte just that byte is passed, so a character right behind it is still
        // shown.
        i += len == 0 ? 1 : len;
    }
    std::string out = "\"";
    if (total <= maxChars) {
        for (const auto &p : shown)
            out += p.first;
        return out + "\"";
    }
    // Three places are kept for the dots, and pieces go in whole, so no escape is split. With
    // maxChars 8, abcdefghij is shown as abcde and the dots.
    size_t room = maxChars < 3 ? 0 : maxChars - 3, used = 0;
    for (const auto &p : shown) {
        if (used + p.second > room)
            break;
        out += p.first;
        used += p.second;
    }
    return out + "...\"";
}

} // namespace zekto

namespace zekto
{

// Both arguments are updated: content loses the line and its end, and number, which should start
// at 0, becomes the line's number. The result points into the caller's text. Empty content still
// yields an empty line and is counted, so callers test for it first.
std::string_view takeLine(std::string_view *content, size_t *number)
{
    size_t nl = content->find('\n');
    std::string_view line = content->substr(0, nl);
    content->remove_prefix(nl == std::string_view::npos ? content->size() : nl + 1);
    ++*number;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A byte order mark is dropped from the first line alone, which is why number is raised before
    // this.
    if (*number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    return line;
}

} // namespace zekto
