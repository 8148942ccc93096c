// Relative search: finding text in an image whose character codes are
// unknown, from how the letters of the text lie relative to each other.
//
// An alphabet is a run of characters that a game stores as consecutive
// codes from a start of its own: by default the capitals A-Z, the small
// letters a-z and the digits 0-9 (the "latin" alphabets); kana in either
// order, or any run the user names, instead. A character of the text in no
// alphabet is one code, the same wherever it repeats; the wildcard, when
// there is one, matches any one code. Different characters have different
// codes, and every member of an alphabet the text uses (not only those it
// contains) has a code in range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace zekto
{

// The built-in alphabets by name: "latin" (A-Z, a-z, 0-9), "hiragana" and
// "katakana" (46 each, in gojuon order: a i u e o ka ... wa wo n),
// "hiragana-unicode" (U+3041..U+3093, small and voiced kana included) and
// "katakana-unicode" (U+30A1..U+30F6). Nothing for another name.
std::optional<std::vector<std::u32string>> builtinAlphabets(std::string_view name);

// The built-in names, for messages: "latin, hiragana, ...".
extern const char *const kAlphabetNames;

// The alphabets of a file: UTF-8, one alphabet a line, its characters in
// code order; empty lines are skipped. Fails (Failure::where: the line)
// where a line is not UTF-8 or holds a character twice.
Result<std::vector<std::u32string>> parseAlphabets(std::string_view content);

struct FindTextOptions {
    int width = 1;                // bytes a code: 1, or 2 for 16-bit codes
    bool bigEndian = false;       // 16-bit codes stored high byte first
    size_t maxMatches = SIZE_MAX; // matches kept; all of them are counted
    // The alphabets in force; a character in more than one belongs to the
    // first. Latin unless set.
    std::vector<std::u32string> alphabets = *builtinAlphabets("latin");
    std::optional<char32_t> wildcard; // matches any one code
};

struct TextMatch {
    uint64_t offset = 0;          // of the text's first code
    std::vector<int32_t> first;   // code of each alphabet's first member; -1 for one not used
    std::vector<uint32_t> others; // code of each other character, as otherCharacters
};

struct FindTextResult {
    std::vector<TextMatch> matches; // ascending by offset, at most maxMatches
    uint64_t total = 0;             // all matches, those not kept included
};

// Whether text can be searched for: it needs two characters of one
// alphabet (different ones, or one twice), else every offset would match.
Status checkSearchText(std::u32string_view text, const FindTextOptions &opt);

// The characters of text in no alphabet and not the wildcard, each once, in
// order of first appearance.
std::u32string otherCharacters(std::u32string_view text, const FindTextOptions &opt);

// Every offset where text could be stored, ascending; time linear in size.
// Nothing when checkSearchText fails.
FindTextResult findText(const uint8_t *image, size_t size, std::u32string_view text,
                        const FindTextOptions &opt);

// A match as one line: the offset (six hex digits at least), then for each
// alphabet the text uses its first member and code ("A=VV", "あ=VV"), then
// "'c'=VV" for each other character, separated by spaces; codes as 2 (or 4)
// upper-case hex digits. Wildcards show nothing.
std::string matchLine(const TextMatch &m, std::u32string_view text, const FindTextOptions &opt);

// The table file that a match implies: every member of each alphabet used
// and each other character, "HEX=TEXT" a line, ascending by code, HEX the
// code's bytes as stored. A character of text keeps its code where an
// alphabet member it does not contain would share it; line ends, which a
// table line cannot hold, and wildcards are left out.
std::string matchTable(const TextMatch &m, std::u32string_view text, const FindTextOptions &opt);

} // namespace zekto
