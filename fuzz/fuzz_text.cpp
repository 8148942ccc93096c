// Fuzzes the text pieces of the library with arbitrary bytes, split into a
// table file, a text and an image. Besides the sanitizers' checks, results
// must hold together: every match is one the search rules allow, the table
// a match implies is one parseTable accepts, decoded strings start where
// the bytes do, in order, each on one line, and insert never writes out
// of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fields.h"
#include "relsearch.h"
#include "table.h"
#include "utf8.h"

namespace
{

void search_and_check_tables(const uint8_t *image, size_t size, const std::u32string &text)
{
    if (text.size() > 64)
        return;
    for (int mode = 0; mode < 6; mode++) {
        zekto::FindTextOptions opt;
        opt.width = mode % 3 == 0 ? 1 : 2;
        opt.bigEndian = mode % 3 == 2;
        opt.maxMatches = 4;
        if (mode >= 3) { // kana before the latin alphabets, and a wildcard
            std::vector<std::u32string> kana = *zekto::builtinAlphabets("hiragana");
            opt.alphabets.insert(opt.alphabets.begin(), kana.begin(), kana.end());
            opt.wildcard = U'?';
        }
        if (!zekto::checkSearchText(text, opt).ok())
            continue;
        zekto::FindTextResult r = zekto::findText(image, size, text, opt);
        check(r.matches.size() <= 4 && r.total >= r.matches.size());
        uint64_t last = 0;
        for (size_t i = 0; i < r.matches.size(); i++) {
            const zekto::TextMatch &m = r.matches[i];
            check(i == 0 || m.offset > last);
            last = m.offset;
            check(m.offset <= size && text.size() * (size_t)opt.width <= size - m.offset);
            zekto::matchLine(m, text, opt);
            std::string table = zekto::matchTable(m, text, opt);
            check(zekto::parseTable(table).ok());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view in((const char *)data, size);
    std::string_view table_text = field(in), typed = field(in);
    const uint8_t *image = (const uint8_t *)in.data();
    size_t image_size = in.size();

    auto text = zekto::decodeUtf8(typed);
    if (text) {
        auto again = zekto::decodeUtf8(zekto::encodeUtf8(*text));
        check(again && *again == *text);
        search_and_check_tables(image, image_size, *text);
    }

    zekto::Result<zekto::Table> parsed = zekto::parseTable(table_text);
    if (!parsed) {
        check(parsed.failure().where >= 1 && !parsed.failure().what.empty());
        return 0;
    }
    const zekto::Table &table = *parsed;
    auto strings = zekto::decodeStrings(table, image, image_size, 0x100);
    check(strings.empty() == (image_size == 0));
    size_t covered = 0;
    for (size_t i = 0; i < strings.size(); i++) {
        check(strings[i].offset == 0x100 + covered && strings[i].size > 0);
        check(strings[i].text.find('\n') == std::string::npos); // a string a line
        covered += strings[i].size;
    }
    check(covered == image_size);
    if (text) {
        zekto::Result<std::vector<uint8_t>> bytes = zekto::encodeText(table, *text);
        if (bytes) {
            std::vector<uint8_t> copy(image, image + image_size);
            uint64_t at = bytes->empty() ? 0 : (*bytes)[0];
            bool ok = zekto::insertBytes(&copy, at, *bytes, UINT64_MAX).ok();
            check(ok == (at <= image_size && bytes->size() <= image_size - at));
            check(copy.size() == image_size);
        } else {
            check(bytes.failure().what.compare(0, 18, "no table entry for") == 0);
        }
    }
    return 0;
}
