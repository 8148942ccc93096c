// Fuzzes project files and scripts: arbitrary bytes split at 0x00 into a
// project file, a script and bytes laid over a small image that holds a
// pointer table and a few strings. Besides the sanitizers' checks, an
// insert that succeeds must give an image whose pointers all lead to the
// script's texts: the image dumped again shows, for every string the script
// gave, the same text or one that encodes to the same bytes, and an image
// that did not fit is left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"
#include "script.h"
#include "table.h"
#include "utf8.h"

namespace
{

const zekto::Table &table()
{
    static zekto::Table t = [] {
        std::string text = "/00=<end>\n/FF\n*01\n10=<hero>\n";
        for (int c = 0x20; c < 0x7F; c++) {
            const char hex[] = "0123456789ABCDEF";
            text += std::string{hex[c >> 4], hex[c & 15], '=', char(c), '\n'};
        }
        return std::move(*zekto::parseTable(text));
    }();
    return t;
}

// 8 KiB: eight 2-byte pointers at 0x10 to strings from 0x100 on (bank 0 of
// a lorom map at 0x8000, or linear with base -0x8000), free space from 0x1000.
std::vector<uint8_t> small_image()
{
    std::vector<uint8_t> img(0x2000, 0xFF);
    const char *texts[] = {"Hello", "How are\x01you?", "\x10 wins", "Yes", "No", "", "Bye", "Hi"};
    uint32_t at = 0x100;
    for (uint32_t i = 0; i < 8; i++) {
        const uint32_t value = 0x8000 + at;
        img[0x10 + 2 * i] = uint8_t(value);
        img[0x11 + 2 * i] = uint8_t(value >> 8);
        for (const char *c = texts[i]; *c; c++)
            img[at++] = uint8_t(*c);
        img[at++] = 0x00;
    }
    return img;
}

// A script text's bytes as insert makes them: each line encoded, the
// line-break token between lines; nothing when a line cannot be encoded.
bool encoded(const std::string &text, std::string *out)
{
    out->clear();
    for (size_t at = 0;;) {
        size_t nl = text.find('\n', at);
        auto chars = zekto::decodeUtf8(std::string_view(text).substr(at, nl - at));
        if (!chars)
            return false;
        auto bytes = zekto::encodeText(table(), *chars);
        if (!bytes)
            return false;
        out->append(bytes->begin(), bytes->end());
        if (nl == std::string::npos)
            return true;
        out->push_back('\x01');
        at = nl + 1;
    }
}

// Each pointer's text in a script, shared pointers resolved.
std::map<std::pair<size_t, size_t>, std::string> texts_of(const zekto::Script &s)
{
    std::map<std::pair<size_t, size_t>, std::string> texts;
    for (const zekto::ScriptEntry &e : s.entries)
        if (e.hasText)
            texts[{e.block, e.index}] = e.text;
    for (const zekto::ScriptEntry &e : s.entries)
        if (e.shared) {
            auto it = texts.find({e.sameBlock, e.sameIndex});
            if (it != texts.end())
                texts[{e.block, e.index}] = it->second;
        }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in((const char *)data, size);
    const std::string_view project_text = field(in);
    const std::string_view script_text = field(in);
    std::vector<uint8_t> image = small_image();
    for (size_t i = 0; i < in.size() && i < 0x100; i++)
        image[0x100 + i] = uint8_t(in[i]);

    zekto::Result<zekto::Project> project = zekto::parseProject(project_text, image.size());
    if (!project)
        return 0;
    std::string dumped = zekto::dumpScript(*project, table(), image.data(), image.size());
    zekto::Result<zekto::Script> script = zekto::parseScript(script_text, *project, table());
    if (!script)
        return 0;
    const std::vector<uint8_t> before = image;
    zekto::Result<zekto::InsertReport> report =
        zekto::insertScript(*project, table(), *script, &image);
    if (!report || !report->fits) {
        check(image == before);
        return 0;
    }
    for (const zekto::BlockReport &b : report->blocks)
        check(!zekto::reportLine(b).empty());

    // The new image dumped again: the texts the script gave are there.
    dumped = zekto::dumpScript(*project, table(), image.data(), image.size());
    zekto::Result<zekto::Script> again = zekto::parseScript(dumped, *project, table());
    if (!again)
        return 0; // bytes laid over the image can make strings a script cannot hold
    const auto want = texts_of(*script), got = texts_of(*again);
    for (const auto &[ref, text] : want) {
        auto it = got.find(ref);
        check(it != got.end());
        if (it->second == text)
            continue;
        std::string a, b;
        check(encoded(text, &a) && encoded(it->second, &b));
        // A fixed-length string shows its text without the padding.
        const zekto::ScriptBlock &block = project->blocks[ref.first];
        if (block.length) {
            a.resize(block.length, char(block.pad));
            b.resize(block.length, char(block.pad));
        }
        check(a == b);
    }
    return 0;
}
