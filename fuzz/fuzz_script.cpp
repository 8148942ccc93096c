// Fuzzes the headless driver's script reader with arbitrary bytes. Besides
// the sanitizers' checks, what it hands back must hold together: accepted
// commands carry values in their ranges, and a rejection names the file and
// a line that exists, with the commands before that line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "grx.h"
#include "headless_script.h"

namespace
{

void check(bool ok)
{
    if (!ok)
        abort();
}

bool valid(const HeadlessCmd &c)
{
    switch (c.op) {
    case HS_PRESS:
    case HS_RELEASE:
        return c.button == GR_M_LEFT || c.button == GR_M_RIGHT || c.button == GR_M_MIDDLE;
    case HS_MOVE:
        return true;
    case HS_KEY:
    case HS_DOWN:
    case HS_UP:
        return c.key >= 0x01 && c.key <= 0x7F && (c.op == HS_KEY || c.mods == 0);
    case HS_PASS:
        return c.count >= 1 && c.count <= 10000000;
    case HS_SHOT:
    case HS_TITLE:
        return !c.file.empty() && c.file.find_first_of(" \t\r\n#") == std::string::npos;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text((const char *)data, size);
    int lines = 1;
    for (char ch : text)
        lines += ch == '\n';

    std::vector<HeadlessCmd> cmds;
    std::string err;
    bool ok = headless_parse(text, "f.txt", &cmds, &err);

    int last = 0;
    for (const HeadlessCmd &c : cmds) {
        check(c.line > last && c.line <= lines);
        check(valid(c));
        last = c.line;
    }
    if (ok) {
        check(err.empty());
    } else {
        check(err.compare(0, 6, "f.txt:") == 0);
        size_t colon = err.find(':', 6);
        check(colon != std::string::npos && colon > 6 && err.compare(colon, 2, ": ") == 0);
        int line = atoi(err.substr(6, colon - 6).c_str());
        check(line > last && line <= lines);
    }
    // Null outputs are allowed and must give the same verdict.
    check(headless_parse(text, "f.txt", nullptr, nullptr) == ok);
    return 0;
}
