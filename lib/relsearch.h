// Relative search: finding text in an image whose character codes are
// unknown, from how the letters of the text lie relative to each other.
//
// The capitals A-Z, the small letters a-z and the digits 0-9 are three
// alphabets, each stored as consecutive codes from a start of its own; any
// other character of the text is one code, the same wherever it repeats.
// Different characters have different codes, and every member of an
// alphabet the text uses (not only those it contains) has a code in range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zekto
{

enum Alphabet { ALPHABET_CAPITALS, ALPHABET_SMALL, ALPHABET_DIGITS, ALPHABET_COUNT };

struct FindTextOptions {
    int width = 1;                // bytes a code: 1, or 2 for 16-bit codes
    bool bigEndian = false;       // 16-bit codes stored high byte first
    size_t maxMatches = SIZE_MAX; // matches kept; all of them are counted
};

struct TextMatch {
    uint64_t offset = 0;                // of the text's first code
    int32_t first[ALPHABET_COUNT] = {}; // code of "A", "a", "0"; -1 for an alphabet not used
    std::vector<uint32_t> others;       // code of each other character, as otherCharacters
};

struct FindTextResult {
    std::vector<TextMatch> matches; // ascending by offset, at most maxMatches
    uint64_t total = 0;             // all matches, those not kept included
};

// "" when text can be searched for; else why not (it needs two different
// members of one alphabet, or every offset would match).
std::string searchTextProblem(std::u32string_view text);

// The characters of text outside the three alphabets, each once, in order of
// first appearance.
std::u32string otherCharacters(std::u32string_view text);

// Every offset where text could be stored, ascending; time linear in size.
// Nothing when searchTextProblem(text) is not "".
FindTextResult findText(const uint8_t *image, size_t size, std::u32string_view text,
                        const FindTextOptions &opt);

// A match as one line: the offset (six hex digits at least), then "A=VV",
// "a=VV", "0=VV" for the alphabets text uses and "'c'=VV" for each other
// character, separated by spaces; codes as 2 (or 4) upper-case hex digits.
std::string matchLine(const TextMatch &m, std::u32string_view text, int width);

// The table file that a match implies: every member of each alphabet used
// and each other character, "HEX=TEXT" a line, ascending by code, HEX the
// code's bytes as stored. A character of text keeps its code where an
// alphabet member it does not contain would share it, and line ends, which
// a table line cannot hold, are left out.
std::string matchTable(const TextMatch &m, std::u32string_view text, const FindTextOptions &opt);

} // namespace zekto
