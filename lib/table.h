// Table files: which byte sequences of an image stand for which text, in the
// common "Thingy" form, and text decoded and encoded through them.
//
//   HEX=TEXT    the bytes HEX (an even number of hex digits) read as TEXT
//   /HEX=TEXT   an end token: a string ends after it; /HEX alone reads as nothing
//   *HEX        a line-break token
//   # ...       a comment; empty lines are skipped too
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zekto
{

enum TokenKind { TOKEN_TEXT, TOKEN_END, TOKEN_LINE_BREAK };

struct TableEntry {
    std::string bytes; // the byte sequence, one char a byte
    std::string text;  // UTF-8, as written after "=" ("" for /HEX and *HEX)
    TokenKind kind = TOKEN_TEXT;
    size_t line = 0; // in the file, from 1
};

struct Table {
    std::vector<TableEntry> entries; // in file order
    // Lookups built by parseTable: entry index by byte sequence, and by text
    // (the first entry in the file with that text; a line break's text is "\n").
    std::unordered_map<std::string, size_t> byBytes;
    std::unordered_map<std::u32string, size_t> byText;
    size_t longestBytes = 0; // bytes of the longest sequence
    size_t longestText = 0;  // characters of the longest text
};

struct TableProblem {
    size_t line = 0;  // from 1
    std::string what; // e.g. "41 is given twice (first on line 3)"
};

// The table in content (a whole file); false with *problem set at the first
// malformed line or repeated byte sequence.
bool parseTable(std::string_view content, Table *table, TableProblem *problem);

// Decoded text that starts at offset.
struct DecodedString {
    uint64_t offset = 0;
    std::string text; // UTF-8; a line-break token reads as "\n"
};

// The size bytes at data, which lie at offset in the image, decoded: at each
// place the longest byte sequence with an entry, "<$XX>" for a byte with
// none. A string ends after an end token or with the bytes.
std::vector<DecodedString> decodeStrings(const Table &table, const uint8_t *data, size_t size,
                                         uint64_t offset);

// text encoded: at each place "<$XX>" as the byte XX, else the longest text
// with an entry. False with *why set ("no table entry for "p" at column 1",
// counting characters from 1) when a character has none.
bool encodeText(const Table &table, std::u32string_view text, std::vector<uint8_t> *out,
                std::string *why);

// bytes written over image at offset; false with *why set, and image
// unchanged, when they would run past its end or number more than maxLength.
bool insertBytes(std::vector<uint8_t> *image, uint64_t offset, const std::vector<uint8_t> &bytes,
                 uint64_t maxLength, std::string *why);

} // namespace zekto
