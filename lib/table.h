// Table files: which byte sequences of an image stand for which text, in the
// common "Thingy" form, and text decoded and encoded through them.
//
//   HEX=TEXT    the bytes HEX (an even number of hex digits) read as TEXT
//   /HEX=TEXT   an end token: a string ends after it; /HEX alone reads as nothing
//   *HEX        a line-break token
//   # ...       a comment; empty lines are skipped too
//
// Decoded text keeps a string on one line: a line-break token reads as the
// two characters \n and a backslash of the table's text as \\; encoding
// reads both back (a real line end in the text is a line break too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "result.h"

namespace zekto
{

enum TokenKind { TOKEN_TEXT, TOKEN_END, TOKEN_LINE_BREAK };

struct TableEntry {
    std::string bytes; // the byte sequence, one char a byte
    std::string text;  // UTF-8, as written after "=" ("" for /HEX and *HEX)
    TokenKind kind = TOKEN_TEXT;
    size_t line = 0; // in the file, from 1
};

// Longest-match lookup over sequences of symbols (bytes, or code points): a
// trie whose edges share one hash map, so that a lookup costs the symbols it
// reads, however long the longest entry is.
struct TokenTrie {
    std::vector<int32_t> entry = {-1}; // entry index ending at each node (0 the root); -1 none
    std::vector<bool> inner = {true};  // whether a node has children: a leaf costs no lookup
    std::vector<uint32_t> fromRoot;    // child of the root by symbol below 256; 0 none
    std::unordered_map<uint64_t, uint32_t> edges; // node << 21 | symbol -> child, the rest
};

struct Table {
    std::vector<TableEntry> entries; // in file order
    TokenTrie byBytes;               // every entry by its bytes
    TokenTrie byText; // the first entry of each text in the file; a line break's text is "\n"
};

// The table in content (a whole file), or the first malformed line or
// repeated byte sequence (Failure::where: the line, from 1).
Result<Table> parseTable(std::string_view content);

// Decoded text that starts at offset.
struct DecodedString {
    uint64_t offset = 0;
    std::string text; // UTF-8, line breaks and backslashes escaped as above
    size_t size = 0;  // bytes it was decoded from, the end token included
};

// The string at the start of the size bytes at data, which lie at offset in
// the image: at each place the longest byte sequence with an entry, "<$XX>"
// for a byte with none; it ends after an end token or with the bytes.
DecodedString decodeString(const Table &table, const uint8_t *data, size_t size, uint64_t offset);

// Every string of the size bytes at data, one after the other.
std::vector<DecodedString> decodeStrings(const Table &table, const uint8_t *data, size_t size,
                                         uint64_t offset);

// text encoded: at each place "<$XX>" as the byte XX, \n as the line-break
// token, \\ as a backslash, else the longest text with an entry. Fails
// naming the first character with none and its column, counted in
// characters from 1 (Failure::where), e.g. no table entry for "p" at column 1.
Result<std::vector<uint8_t>> encodeText(const Table &table, std::u32string_view text);

// bytes written over image at offset; fails, the image unchanged, when they
// would run past its end or number more than maxLength.
Status insertBytes(std::vector<uint8_t> *image, uint64_t offset, const std::vector<uint8_t> &bytes,
                   uint64_t maxLength);

} // namespace zekto
