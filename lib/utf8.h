// UTF-8 as command lines and table files carry it, to and from code points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zekto
{

// The code points of text; nothing when it is not well-formed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::u32string> decodeUtf8(std::string_view text);

std::string encodeUtf8(std::u32string_view text);

} // namespace zekto
