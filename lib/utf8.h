// UTF-8 as command lines and table files carry it, to and from code points.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace zekto
{

// The code points of text, or a Failure when it is not well-formed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included) whose
// where is the byte offset of the sequence that is not.
Result<std::u32string> decodeUtf8(std::string_view text);

std::string encodeUtf8(std::u32string_view text);

} // namespace zekto

namespace zekto
{

// text between double quotes as a message may show it: at most maxChars
// characters inside the quotes (a longer text is cut and ends in "..."),
// control characters, quotes and backslashes escaped (\n, \t, \", \\, \xHH),
// bytes that are not UTF-8 as \xHH; other characters as they are.
std::string quotedForMessage(std::string_view text, size_t maxChars = 60);

} // namespace zekto

namespace zekto
{

// Takes the next line off the front of *content, the way text files of
// every kind the library reads are read: without its line end ("\n" or
// "\r\n"), the first line without a UTF-8 byte-order mark. *number counts
// the lines taken, from 1. Call while content is not empty.
std::string_view takeLine(std::string_view *content, size_t *number);

} // namespace zekto
