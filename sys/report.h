// The one way a message reaches standard error.
#pragma once

#include <string>

namespace zekto::sys
{

// Writes one line on standard error, in a single write so that it never
// mixes with another program's: "where: message". where is the program
// ("zekto", "zekto-tool"), or the file (and line) the message is about, as
// in "script.txt:3".
void report(const std::string &message, const std::string &where = "zekto");

} // namespace zekto::sys
