/*
 * Turns raw game bytes into editable text and back by a table that pairs byte sequences with text.
 * parseTable files an entry's index in two tries, one keyed by bytes for decoding and one keyed by
 * code points for encoding, so the entries must keep their order once the tries are built.
 * decodeString and encodeText both take the longest key at the current position, step past it and
 * never reconsider that choice. A byte without an entry is shown as <$XX>, which encodeText reads
 * back as that byte, while a character without an entry is an error. insertBytes then overwrites
 * part of an image without resizing it.
 */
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

// The child of node by symbol; 0 when there is none.
uint32_t child(const TokenTrie &trie, uint32_t node, uint32_t symbol)
{
    // Node 0 is the root and is never anyone's child, which is why 0 can also mean "none".
    if (node == 0 && symbol < trie.fromRoot.size())
        return trie.fromRoot[symbol];
    if (!trie.inner[node])
        return 0;
    // Code points end at 0x10FFFF and so fit in 21 bits: shifting the node by 21 keeps each pair
    // of node and symbol a distinct key.
    auto it = trie.edges.find((uint64_t)node << 21 | symbol);
    return it == trie.edges.end() ? 0 : it->second;
}

// Adds symbols as a key of entry, unless the key has one already.
template <typename Symbol>
void addKey(TokenTrie *trie, const std::basic_string<Symbol> &symbols, size_t entry)
{
    if (trie->fromRoot.empty())
        trie->fromRoot.assign(256, 0);
    uint32_t node = 0;
    for (Symbol s : symbols) {
        // Going through the unsigned type stops a char of 0x80 or more from being sign-extended to
        // something like 0xFFFFFF80, which would miss fromRoot and spill into the node bits of the
        // edge key.
        uint32_t sym = (uint32_t)(std::make_unsigned_t<Symbol>)s;
        uint32_t next = child(*trie, node, sym);
        if (next == 0) {
            // A node's number is its index in both entry and inner, so the two must grow together,
            // with slot 0 already held by the root.
            next = (uint32_t)trie->entry.size();
            trie->entry.push_back(-1);
            trie->inner.push_back(false);
            trie->inner[node] = true;
            if (node == 0 && sym < 256)
                trie->fromRoot[sym] = next;
            else
                trie->edges.emplace((uint64_t)node << 21 | sym, next);
        }
        node = next;
    }
    // The first entry to claim a key keeps it; a later one with the same key leaves the trie as it
    // was.
    if (trie->entry[node] < 0)
        trie->entry[node] = (int32_t)entry;
}

struct Longest {
    int32_t entry = -1; // -1: no key starts the symbols
    // Counted in symbols: bytes for a byte key, code points for a text key.
    size_t length = 0;
};

// The longest key that the n symbols at(0), at(1), ... start with. The
// first step goes through fromRoot and a leaf ends the walk without a
// lookup: most keys are one symbol long.
template <typename At> Longest longestKey(const TokenTrie &trie, size_t n, At at)
{
    Longest best;
    if (trie.fromRoot.empty() || n == 0)
        return best;
    const uint32_t first = at(0);
    uint32_t node = first < trie.fromRoot.size() ? trie.fromRoot[first] : child(trie, 0, first);
    // At the top of the loop i symbols have been matched. With keys 12 and 123456, the bytes 12 34
    // 99 record the first key at i = 1, pass the node of 34, which has no entry, find no edge for
    // 99 and return length 1.
    for (size_t i = 1; node != 0; i++) {
        if (trie.entry[node] >= 0)
            best = {trie.entry[node], i};
        // Testing i against n first keeps at(i) from reading past the end of the input.
        if (i == n || !trie.inner[node])
            break;
        auto it = trie.edges.find((uint64_t)node << 21 | at(i));
        node = it == trie.edges.end() ? 0 : it->second;
    }
    return best;
}

// The bytes of hex, or why it is not an even number of hex digits.
Result<std::string> parseHex(std::string_view hex)
{
    if (hex.empty())
        return fail("no hex bytes");
    for (char c : hex)
        if (hexDigit((unsigned char)c) < 0)
            return fail(quotedForMessage(hex) + " is not hex");
    if (hex.size() % 2 != 0)
        return fail("odd number of hex digits in " + quotedForMessage(hex));
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(
            (char)(hexDigit((unsigned char)hex[i]) * 16 + hexDigit((unsigned char)hex[i + 1])));
    return bytes;
}

// The entry of one line that is neither empty nor a comment, and its text
// as code points.
Status parseLine(std::string_view line, TableEntry *e, std::u32string *text)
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
    if (eq == std::string_view::npos && e->kind == TOKEN_TEXT)
        return fail("expected HEX=TEXT, /HEX=TEXT, /HEX or *HEX");
    if (eq != std::string_view::npos && e->kind == TOKEN_LINE_BREAK)
        return fail("a line-break token *HEX takes no text");
    // Without a '=' eq is npos, and substr then takes the whole rest of the line, as /HEX and *HEX
    // need.
    Result<std::string> bytes = parseHex(line.substr(0, eq));
    if (!bytes)
        return bytes.failure();
    e->bytes = std::move(*bytes);
    e->text.clear();
    text->clear();
    if (eq != std::string_view::npos) {
        // Only the first '=' separates, so 3D== gives the text "=". Nothing is trimmed here:
        // spaces after the '=' belong to the text.
        std::string_view typed = line.substr(eq + 1);
        Result<std::u32string> decoded = decodeUtf8(typed);
        if (!decoded)
            return fail("the text is not UTF-8");
        e->text = std::string(typed);
        *text = std::move(*decoded);
    }
    return Done{};
}

// text as decoding shows it: each backslash doubled, so that \n stays the
// line break's own.
void appendShown(std::string *out, const TableEntry &e)
{
    if (e.kind == TOKEN_LINE_BREAK) {
        *out += "\\n";
        return;
    }
    if (e.text.size() == 1 && e.text[0] != '\\') {
        *out += e.text[0];
        return;
    }
    if (e.text.find('\\') == std::string::npos) {
        *out += e.text;
        return;
    }
    for (char c : e.text) {
        if (c == '\\')
            *out += '\\';
        *out += c;
    }
}

bool isBlank(char32_t c)
{
    // U+3000 is the ideographic space, easily missed at the end of a table line.
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

// Where text has no entry at its start, an entry whose text is the same
// but for spaces around it, as "(the table has "A " at line 3)"; "" when
// there is none.
std::string blankHint(const Table &table, std::u32string_view text)
{
    for (const TableEntry &e : table.entries) {
        Result<std::u32string> t = decodeUtf8(e.text);
        if (!t)
            continue;
        size_t a = 0, b = t->size();
        while (a < b && isBlank((*t)[a]))
            a++;
        while (b > a && isBlank((*t)[b - 1]))
            b--;
        // Skips entries that are blank throughout, which would match anything once trimmed, and
        // those with no blanks around them, where spacing can't be the cause.
        if (a == b || (a == 0 && b == t->size()))
            continue;
        // An entry "A " trims to "A" and so is named when the text goes on "AB". A text shorter
        // than the trimmed entry gives a shorter substr and can't be equal.
        if (text.substr(0, b - a) == std::u32string_view(*t).substr(a, b - a))
            return " (the table has " + quotedForMessage(e.text) + " at line " +
                   std::to_string(e.line) + ")";
    }
    return "";
}

} // namespace

Result<Table> parseTable(std::string_view content)
{
    Table table;
    size_t number = 0;
    while (!content.empty()) {
        std::string_view line = takeLine(&content, &number);
        if (line.empty() || line[0] == '#')
            continue;
        TableEntry e;
        e.line = number;
        std::u32string text;
        Status parsed = parseLine(line, &e, &text);
        if (!parsed)
            return fail(parsed.failure().what, number);
        Longest seen = longestKey(table.byBytes, e.bytes.size(),
                                  [&](size_t i) { return (uint8_t)e.bytes[i]; });
        // Only a match as long as the whole key is a duplicate. A key that merely begins with
        // another is fine: 1234 after 12 matches with length 1 of 2.
        if (seen.entry >= 0 && seen.length == e.bytes.size())
            return fail(hexOf(e.bytes) + " is given twice (first on line " +
                            std::to_string(table.entries[(size_t)seen.entry].line) + ")",
                        number);
        size_t index = table.entries.size();
        addKey(&table.byBytes, e.bytes, index);
        // A line break is filed under a real newline, the character encodeText makes of a typed
        // \n.
        if (e.kind == TOKEN_LINE_BREAK)
            text = std::u32string(1, U'\n');
        // An end token without text gets no key here, so typed text can't select it; its bytes
        // have to be written as <$XX>.
        if (!text.empty())
            addKey(&table.byText, text, index); // keeps the first entry of a text
        table.entries.push_back(std::move(e));
    }
    return table;
}

DecodedString decodeString(const Table &table, const uint8_t *data, size_t size, uint64_t offset)
{
    DecodedString s;
    s.offset = offset;
    // Capped because size is often all the data that remains, far more than one string needs.
    s.text.reserve(std::min<size_t>(size, 64));
    size_t i = 0;
    const TokenTrie &trie = table.byBytes;
    while (i < size) {
        // A byte whose node is a leaf is a whole entry: no walk.
        const uint32_t leaf = trie.fromRoot.empty() ? 0 : trie.fromRoot[data[i]];
        const Longest l = leaf != 0 && !trie.inner[leaf]
                              ? Longest{trie.entry[leaf], 1}
                              : longestKey(trie, size - i, [&](size_t k) { return data[i + k]; });
        // Consuming one byte even without a match keeps the loop moving, and decoding picks up
        // again at the next byte.
        if (l.entry < 0) {
            s.text += "<$" + hexUpper(data[i], 2) + ">";
            i++;
            continue;
        }
        const TableEntry &e = table.entries[(size_t)l.entry];
        i += l.length;
        appendShown(&s.text, e);
        if (e.kind == TOKEN_END)
            break;
    }
    // Counts the end token too, so offset + size is where the next string starts. Without an end
    // token the string runs to the end of the data.
    s.size = i;
    return s;
}

std::vector<DecodedString> decodeStrings(const Table &table, const uint8_t *data, size_t size,
                                         uint64_t offset)
{
    std::vector<DecodedString> strings;
    // Each call gets at least one byte and consumes at least one, so the loop ends. The last
    // string may lack an end token.
    for (size_t at = 0; at < size;) {
        strings.push_back(decodeString(table, data + at, size - at, offset + at));
        at += strings.back().size;
    }
    return strings;
}

Result<std::vector<uint8_t>> encodeText(const Table &table, std::u32string_view typed)
{
    // The text with its escapes read: \n a line break, \\ a backslash.
    auto isEscape = [&](size_t i) {
        // A backslash before any other character, or at the very end, is no escape and stands for
        // itself.
        return typed[i] == U'\\' && i + 1 < typed.size() &&
               (typed[i + 1] == U'n' || typed[i + 1] == U'\\');
    };
    std::u32string unescaped;
    // Views the input directly unless it holds a backslash; otherwise it points into unescaped,
    // which must therefore live as long as text does.
    std::u32string_view text = typed;
    if (typed.find(U'\\') != std::u32string_view::npos) {
        unescaped.reserve(typed.size());
        for (size_t i = 0; i < typed.size(); i++) {
            if (isEscape(i)) {
                unescaped.push_back(typed[i + 1] == U'n' ? U'\n' : U'\\');
                // Skipping the second character keeps it from starting an escape of its own: two
                // backslashes and an n give a backslash and an n, not a line break.
                i++;
            } else {
                unescaped.push_back(typed[i]);
            }
        }
        text = unescaped;
    }

    std::vector<uint8_t> out;
    out.reserve(text.size());
    size_t i = 0, n = text.size();
    while (i < n) {
        // Tried before the table, so <$0A> gives the byte 0x0A even when an entry starts with "<".
        // Anything but exactly two hex digits falls through to the table.
        if (n - i >= 5 && text[i] == '<' && text[i + 1] == '$' && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0 && text[i + 4] == '>') {
            out.push_back((uint8_t)(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            i += 5;
            continue;
        }
        const TokenTrie &trie = table.byText;
        const uint32_t leaf = text[i] < trie.fromRoot.size() ? trie.fromRoot[(uint32_t)text[i]] : 0;
        const Longest l =
            leaf != 0 && !trie.inner[leaf]
                ? Longest{trie.entry[leaf], 1}
                : longestKey(trie, n - i, [&](size_t k) { return (uint32_t)text[i + k]; });
        if (l.entry < 0) {
            // The column as typed: an escape is two characters there.
            size_t column = 1;
            // k counts unescaped characters and t typed ones, using the same test as the
            // unescaping so that both stay in step. For \n followed by an unknown X, i is 1 and
            // the column comes out as 3.
            for (size_t t = 0, k = 0; k < i; t++, k++, column++)
                if (isEscape(t)) {
                    t++;
                    column++;
                }
            std::u32string_view rest = text.substr(i);
            return fail("no table entry for " + quotedForMessage(encodeUtf8(rest.substr(0, 1))) +
                            " at column " + std::to_string(column) + blankHint(table, rest),
                        column);
        }
        const TableEntry &e = table.entries[(size_t)l.entry];
        if (e.bytes.size() == 1)
            out.push_back((uint8_t)e.bytes[0]);
        else
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        i += l.length;
    }
    return out;
}

// All checks come before the copy, so a failure leaves the image untouched.
Status insertBytes(std::vector<uint8_t> *image, uint64_t offset, const std::vector<uint8_t> &bytes,
                   uint64_t maxLength)
{
    std::string takes = "the text takes " + std::to_string(bytes.size()) + " bytes";
    if (bytes.size() > maxLength)
        return fail(takes + ", more than the " + std::to_string(maxLength) + " allowed");
    // Must precede the subtraction below, which is unsigned and would wrap to a huge room. An
    // offset equal to the size passes but leaves room for zero bytes only.
    if (offset > image->size())
        return fail("offset 0x" + hexUpper(offset, 6) + " is past the end of the image (" +
                    std::to_string(image->size()) + " bytes)");
    uint64_t left = image->size() - offset;
    // With an image of 100 bytes and offset 98, 2 bytes are left and a text of 3 is refused, even
    // if maxLength allows it.
    if (bytes.size() > left)
        return fail(takes + ", but only " + std::to_string(left) + " are left from 0x" +
                    hexUpper(offset, 6) + " to the end of the image");
    std::copy(bytes.begin(), bytes.end(), image->begin() + (ptrdiff_t)offset);
    return Done{};
}

} // namespace zekto
