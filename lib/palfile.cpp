/*
 * Brings palettes from several sources into one form, a list of PngColour in index order.
 * readPaletteFile picks a reader by the first bytes, then by size. Both text readers split the
 * file into lines and pass entries through colourLine, which takes three values from channel; the
 * first bad entry ends the reading with a Failure instead of a partial palette. The remaining
 * functions build colours without a palette file or work on a finished list.
 */
#include "palfile.h"

#include <cstring>
#include <string>
#include <string_view>

#include "palette.h"
#include "utf8.h"

namespace zekto
{

namespace
{

PngColour grey(int v)
{
    return {(uint8_t)v, (uint8_t)v, (uint8_t)v};
}

bool startsWith(const uint8_t *data, size_t size, const char *word)
{
    size_t n = strlen(word);
    return size >= n && memcmp(data, word, n) == 0;
}

// The lines of a text file, without their ends (\n or \r\n).
std::vector<std::string_view> linesOf(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> lines;
    size_t number = 0;
    for (std::string_view rest((const char *)data, size); !rest.empty();)
        lines.push_back(takeLine(&rest, &number));
    return lines;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal number of 0 to 255 at the front of *s, blanks before it skipped.
std::optional<uint8_t> channel(std::string_view *s)
{
    // Moves *s past what it reads, so successive calls walk along a line.
    while (!s->empty() && blank(s->front()))
        s->remove_prefix(1);
    unsigned v = 0;
    size_t n = 0;
    // Stops after a fourth digit, which is enough to refuse the number and keeps v from
    // overflowing. Leading zeros count as digits: "007" is 7, but "0255" is refused.
    while (n < s->size() && (*s)[n] >= '0' && (*s)[n] <= '9' && n < 4)
        v = 10 * v + (unsigned)((*s)[n++] - '0');
    if (n == 0 || n == 4 || v > 255)
        return std::nullopt;
    s->remove_prefix(n);
    return (uint8_t)v;
}

// "R G B" and, when names are allowed, anything after a blank.
std::optional<PngColour> colourLine(std::string_view s, bool named)
{
    // Each channel is read only when the one before it succeeded; otherwise the empty value is
    // passed along, so testing b covers all three.
    std::optional<uint8_t> r = channel(&s), g = r ? channel(&s) : r, b = g ? channel(&s) : g;
    // The third number must end at a blank or at the end of the line, so "1 2 3x" is refused even
    // where names are allowed.
    if (!b || (!s.empty() && !blank(s.front())))
        return std::nullopt;
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    if (!s.empty() && !named)
        return std::nullopt;
    return PngColour{*r, *g, *b};
}

Failure badLine(const char *kind, size_t line)
{
    return fail("line " + std::to_string(line) + " of the " + kind +
                    " palette is not a colour (three numbers of 0 to 255)",
                line);
}

Result<std::vector<PngColour>> readJasc(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> lines = linesOf(data, size);
    // Three lines must exist before the count in lines[2] is read. The second line must match
    // exactly, while the first has only had its beginning checked.
    if (lines.size() < 3 || lines[1] != "0100")
        return fail("the JASC palette does not start JASC-PAL, 0100 and its count");
    std::string_view c = lines[2];
    uint64_t count = 0;
    // At most four characters, so count stays at or below 9999 and cannot overflow.
    if (c.empty() || c.size() > 4)
        return fail("the JASC palette's count (line 3) is not a number", 3);
    for (char ch : c) {
        if (ch < '0' || ch > '9')
            return fail("the JASC palette's count (line 3) is not a number", 3);
        count = 10 * count + (uint64_t)(ch - '0');
    }
    std::vector<PngColour> colours;
    // Reading stops once count colours are found, so later lines are not checked. An empty line
    // before that is a bad entry. i + 1 turns the index into a line number counted from 1.
    for (size_t i = 3; i < lines.size() && colours.size() < count; i++) {
        std::optional<PngColour> col = colourLine(lines[i], false);
        if (!col)
            return badLine("JASC", i + 1);
        colours.push_back(*col);
    }
    if (colours.size() < count)
        return fail("the JASC palette counts " + std::to_string(count) + " colours but holds " +
                    std::to_string(colours.size()));
    return colours;
}

Result<std::vector<PngColour>> readGimp(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> lines = linesOf(data, size);
    std::vector<PngColour> colours;
    for (size_t i = 1; i < lines.size(); i++) {
        std::string_view l = lines[i];
        // A comment may be indented: the first character that is not a blank decides.
        size_t first = l.find_first_not_of(" \t");
        if (first == std::string_view::npos || l[first] == '#')
            continue;
        if (l.substr(0, 5) == "Name:" || l.substr(0, 8) == "Columns:")
            continue;
        std::optional<PngColour> col = colourLine(l, true);
        if (!col)
            return badLine("GIMP", i + 1);
        colours.push_back(*col);
    }
    return colours;
}

} // namespace

std::vector<PngColour> defaultPalette(TileFormat f)
{
    std::vector<PngColour> p;
    switch (tileFormatInfo(f).bits) {
    case 1:
        return {grey(0), grey(255)};
    case 2:
        for (int i = 0; i < 4; i++)
            p.push_back(
                {(uint8_t)kPaletteRed[i], (uint8_t)kPaletteGreen[i], (uint8_t)kPaletteBlue[i]});
        return p;
    case 3:
        // Adding 3 before dividing by 7 rounds to the nearest grey: i = 4 gives 1023 / 7 = 146,
        // where 1020 / 7 would be cut to 145.
        for (int i = 0; i < 8; i++)
            p.push_back(grey((255 * i + 3) / 7));
        return p;
    case 4:
        for (int i = 0; i < 16; i++)
            p.push_back(grey(17 * i));
        return p;
    default:
        for (int i = 0; i < 256; i++)
            p.push_back(grey(i));
        return p;
    }
}

Result<std::vector<PngColour>> readPaletteFile(const uint8_t *data, size_t size)
{
    // The signatures are tested before the size, so a text palette that happens to be 768 bytes
    // long is still read as text.
    if (startsWith(data, size, "JASC-PAL"))
        return readJasc(data, size);
    if (startsWith(data, size, "GIMP Palette"))
        return readGimp(data, size);
    if (startsWith(data, size, "RIFF"))
        return fail("a RIFF palette is not read: save it as JASC (.pal), GIMP (.gpl) or .act");
    if (size == 768 || size == 772) {
        // An Adobe colour table; its 4 extra bytes count the colours used.
        size_t count = 256;
        if (size == 772) {
            // The count is big-endian: bytes 0x00 0x10 keep the first 16 colours. A count of 0 or
            // above 256 falls back to the full table, so the loop below stays within the 768 bytes
            // of colours.
            count = (size_t)data[768] << 8 | data[769];
            if (count == 0 || count > 256)
                count = 256;
        }
        std::vector<PngColour> colours;
        for (size_t i = 0; i < count; i++)
            colours.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
        return colours;
    }
    return fail("not a palette file: a JASC .pal starts JASC-PAL, a GIMP .gpl GIMP Palette, and "
                "an .act is 768 or 772 bytes");
}

std::vector<PngColour> bgr555Colours(const uint8_t *data, size_t count)
{
    std::vector<PngColour> colours;
    colours.reserve(count);
    // The top three bits are repeated in the low ones so that the range is filled: 31 becomes 248
    // | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
    auto wide = [](uint32_t c) { return (uint8_t)((c << 3) | (c >> 2)); };
    for (size_t i = 0; i < count; i++) {
        // Reads 2 * count bytes in all, which the caller must have available. Bit 15 is ignored.
        uint32_t v = (uint32_t)data[2 * i] | (uint32_t)data[2 * i + 1] << 8;
        colours.push_back({wide(v & 31), wide((v >> 5) & 31), wide((v >> 10) & 31)});
    }
    return colours;
}

Result<std::vector<PngColour>> subpalette(const std::vector<PngColour> &palette, uint32_t colours,
                                          uint64_t n)
{
    // Only whole runs count: 40 colours in runs of 16 make 2, and the last 8 cannot be reached.
    // colours must not be 0.
    uint64_t runs = palette.size() / colours;
    // Checking n first also keeps the products below within the palette's size. When n is 0 here
    // there is not even one run, hence the separate message.
    if (n >= runs) {
        std::string has = "the palette has " + std::to_string(palette.size()) +
                          (palette.size() == 1 ? " colour" : " colours");
        if (n == 0)
            return fail(has + ", fewer than the " + std::to_string(colours) +
                        " a tile of the format has");
        return fail(has + ": " + std::to_string(runs) + " runs of " + std::to_string(colours) +
                    ", so there is no subpalette " + std::to_string(n));
    }
    return std::vector<PngColour>(palette.begin() + (ptrdiff_t)(n * colours),
                                  palette.begin() + (ptrdiff_t)((n + 1) * colours));
}

std::optional<ColourRepeat> findRepeatedColour(const std::vector<PngColour> &palette)
{
    // The later entry drives the outer loop, so the repeat that shows up earliest wins: for
    // colours A, B, B, A the answer is 1 and 2, not 0 and 3.
    for (size_t j = 1; j < palette.size(); j++)
        for (size_t i = 0; i < j; i++)
            if (palette[i] == palette[j])
                return ColourRepeat{i, j};
    return std::nullopt;
}

} // namespace zekto
