#include "table.h"

#include <algorithm>

#include "number.h"
#include "utf8.h"

namespace zekto
{

namespace
{

std::string hexOf(std::string_view bytes)
{
    return hexBytes((const uint8_t *)bytes.data(), bytes.size());
}

// The bytes of hex, or why it is not an even number of hex digits.
bool parseHex(std::string_view hex, std::string *bytes, std::string *why)
{
    if (hex.empty()) {
        *why = "no hex bytes";
        return false;
    }
    for (char c : hex)
        if (hexDigit((unsigned char)c) < 0) {
            *why = "\"" + std::string(hex) + "\" is not hex";
            return false;
        }
    if (hex.size() % 2 != 0) {
        *why = "odd number of hex digits in \"" + std::string(hex) + "\"";
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes->push_back(
            (char)(hexDigit((unsigned char)hex[i]) * 16 + hexDigit((unsigned char)hex[i + 1])));
    return true;
}

// The entry of one line that is neither empty nor a comment, and its text
// as code points.
bool parseLine(std::string_view line, TableEntry *e, std::u32string *text, std::string *why)
{
    e->kind = TOKEN_TEXT;
    if (!line.empty() && line[0] == '/') {
        e->kind = TOKEN_END;
        line.remove_prefix(1);
    } else if (!line.empty() && line[0] == '*') {
        e->kind = TOKEN_LINE_BREAK;
        line.remove_prefix(1);
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos && e->kind == TOKEN_TEXT) {
        *why = "expected HEX=TEXT, /HEX=TEXT, /HEX or *HEX";
        return false;
    }
    if (eq != std::string_view::npos && e->kind == TOKEN_LINE_BREAK) {
        *why = "a line-break token *HEX takes no text";
        return false;
    }
    if (!parseHex(line.substr(0, eq), &e->bytes, why))
        return false;
    e->text.clear();
    text->clear();
    if (eq != std::string_view::npos) {
        std::string_view typed = line.substr(eq + 1);
        std::optional<std::u32string> decoded = decodeUtf8(typed);
        if (!decoded) {
            *why = "the text is not UTF-8";
            return false;
        }
        e->text = std::string(typed);
        *text = std::move(*decoded);
    }
    return true;
}

} // namespace

bool parseTable(std::string_view content, Table *table, TableProblem *problem)
{
    *table = Table();
    size_t number = 0;
    while (!content.empty()) {
        size_t nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        number++;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") // a byte-order mark
            line.remove_prefix(3);
        if (line.empty() || line[0] == '#')
            continue;
        TableEntry e;
        e.line = number;
        std::u32string text;
        std::string why;
        if (!parseLine(line, &e, &text, &why)) {
            *problem = {number, why};
            return false;
        }
        auto seen = table->byBytes.find(e.bytes);
        if (seen != table->byBytes.end()) {
            *problem = {number, hexOf(e.bytes) + " is given twice (first on line " +
                                    std::to_string(table->entries[seen->second].line) + ")"};
            return false;
        }
        size_t index = table->entries.size();
        table->byBytes.emplace(e.bytes, index);
        table->longestBytes = std::max(table->longestBytes, e.bytes.size());
        if (e.kind == TOKEN_LINE_BREAK)
            text = std::u32string(1, U'\n');
        if (!text.empty()) {
            table->byText.emplace(text, index); // keeps the first entry of a text
            table->longestText = std::max(table->longestText, text.size());
        }
        table->entries.push_back(std::move(e));
    }
    return true;
}

std::vector<DecodedString> decodeStrings(const Table &table, const uint8_t *data, size_t size,
                                         uint64_t offset)
{
    std::vector<DecodedString> strings;
    size_t i = 0, start = 0;
    std::string text;
    while (i < size) {
        const TableEntry *e = nullptr;
        size_t len = std::min(table.longestBytes, size - i);
        for (; len > 0 && !e; len--) {
            auto it = table.byBytes.find(std::string((const char *)data + i, len));
            if (it != table.byBytes.end())
                e = &table.entries[it->second];
        }
        if (!e) {
            text += "<$" + hexUpper(data[i], 2) + ">";
            i++;
            continue;
        }
        i += e->bytes.size();
        text += e->kind == TOKEN_LINE_BREAK ? "\n" : e->text;
        if (e->kind == TOKEN_END) {
            strings.push_back({offset + start, text});
            text.clear();
            start = i;
        }
    }
    if (start < size)
        strings.push_back({offset + start, text});
    return strings;
}

bool encodeText(const Table &table, std::u32string_view text, std::vector<uint8_t> *out,
                std::string *why)
{
    out->clear();
    size_t i = 0, n = text.size();
    while (i < n) {
        if (n - i >= 5 && text[i] == '<' && text[i + 1] == '$' && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0 && text[i + 4] == '>') {
            out->push_back((uint8_t)(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            i += 5;
            continue;
        }
        const TableEntry *e = nullptr;
        size_t len = std::min(table.longestText, n - i);
        for (; len > 0 && !e; len--) {
            auto it = table.byText.find(std::u32string(text.substr(i, len)));
            if (it != table.byText.end()) {
                e = &table.entries[it->second];
                i += len;
            }
        }
        if (!e) {
            *why = "no table entry for \"" + encodeUtf8(text.substr(i, 1)) + "\" at column " +
                   std::to_string(i + 1);
            return false;
        }
        out->insert(out->end(), e->bytes.begin(), e->bytes.end());
    }
    return true;
}

bool insertBytes(std::vector<uint8_t> *image, uint64_t offset, const std::vector<uint8_t> &bytes,
                 uint64_t maxLength, std::string *why)
{
    std::string takes = "the text takes " + std::to_string(bytes.size()) + " bytes";
    if (bytes.size() > maxLength) {
        *why = takes + ", more than the " + std::to_string(maxLength) + " allowed";
        return false;
    }
    if (offset > image->size()) {
        *why = "offset 0x" + hexUpper(offset, 6) + " is past the end of the image (" +
               std::to_string(image->size()) + " bytes)";
        return false;
    }
    uint64_t left = image->size() - offset;
    if (bytes.size() > left) {
        *why = takes + ", but only " + std::to_string(left) + " are left from 0x" +
               hexUpper(offset, 6) + " to the end of the image";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), image->begin() + (ptrdiff_t)offset);
    return true;
}

} // namespace zekto
