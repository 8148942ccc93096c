/*
 * Turns a TOML project into checked blocks of pointers, writes the strings they reach as an
 * editable text script, reads such a script back, and stores its changed strings in the image. The
 * project is parsed first, because dumping, script parsing and insertion all index its blocks and
 * pointers without checking them again. Dumping and insertion decode through the same helper, so
 * insertion can tell an edited string by comparing the script's text with what a dump would show.
 * Insertion plans everything first: it encodes, finds places and computes new pointer values, and
 * touches the image only when all of that has succeeded.
 */
#include "script.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include <toml++/toml.h>

#include "cartridge.h"
#include "number.h"
#include "utf8.h"

namespace zekto
{

namespace
{

std::string hex(uint64_t value, int width = 2)
{
    return "0x" + hexUpper(value, width);
}

// ---- The project file ----

size_t lineOf(const toml::node &node)
{
    // toml++ counts lines from 1, so this goes straight into Failure::where.
    return node.source().begin.line;
}

// A key's value as a number of at least 0 (a negative one only when
// negativeOk); the failure names the key.
Result<int64_t> integerOf(const toml::node &node, const std::string &key, bool negativeOk = false)
{
    // as_integer gives null for any other TOML type, a float such as 2.0 included, so nothing is
    // rounded or converted on the way in.
    const toml::value<int64_t> *v = node.as_integer();
    if (!v)
        return fail("\"" + key + "\" must be a number", lineOf(node));
    if (!negativeOk && v->get() < 0)
        return fail("\"" + key + "\" must not be negative", lineOf(node));
    return v->get();
}

Result<std::string> stringOf(const toml::node &node, const std::string &key)
{
    const toml::value<std::string> *v = node.as_string();
    if (!v)
        return fail("\"" + key + "\" must be a string", lineOf(node));
    return v->get();
}

Result<std::vector<ByteRange>> rangesOf(const toml::node &node, uint64_t imageSize)
{
    // Both ends are inclusive: [0x100, 0x10F] is 16 bytes and [0x100, 0x100] is one. The rest of
    // the code relies on first <= last < imageSize for each range returned here.
    const std::string what = "\"free\" must be a list of [first, last] ranges";
    const toml::array *list = node.as_array();
    if (!list)
        return fail(what, lineOf(node));
    std::vector<ByteRange> ranges;
    for (const toml::node &item : *list) {
        const toml::array *pair = item.as_array();
        // The size is tested before the elements are looked at, so the two lookups below always
        // have something to read.
        if (!pair || pair->size() != 2 || !(*pair)[0].as_integer() || !(*pair)[1].as_integer())
            return fail(what, lineOf(item));
        const int64_t first = (*pair)[0].as_integer()->get(), last = (*pair)[1].as_integer()->get();
        if (first < 0 || last < first)
            return fail("free range " + hex(uint64_t(first)) + "-" + hex(uint64_t(last)) +
                            " must run from a first offset to a last one at or after it",
                        lineOf(item));
        if (uint64_t(last) >= imageSize)
            return fail("free range " + hex(uint64_t(first)) + "-" + hex(uint64_t(last)) +
                            " runs past the end of the image (" + hex(imageSize) + " bytes)",
                        lineOf(item));
        ranges.push_back({uint64_t(first), uint64_t(last)});
    }
    return ranges;
}

// Each key that blockOf reads must also stand here, or its check for unknown keys rejects the
// block before the key is reached.
const char *const kBlockKeys[] = {"name", "map",    "pointers", "count", "pointer-list",
                                  "size", "stride", "endian",   "bank",  "base",
                                  "free", "length", "pad"};

// Checks one [[block]] table and fills a ScriptBlock from it, stopping at the first error. Once it
// succeeds, each offset in pointers has b.size bytes inside an image of imageSize bytes; targetOf
// and insertScript read and write there without a check of their own, so they need an image of
// that same size.
Result<ScriptBlock> blockOf(const toml::table &t, size_t line, std::optional<uint64_t> header,
                            uint64_t imageSize)
{
    // A misspelt optional key would otherwise go unnoticed and leave its default in force. A key
    // without a source position of its own is reported at its value's line.
    for (auto &&[key, value] : t) {
        if (std::find(std::begin(kBlockKeys), std::end(kBlockKeys), key.str()) ==
            std::end(kBlockKeys))
            return fail("unknown key \"" + std::string(key.str()) + "\" in a block",
                        key.source().begin.line ? key.source().begin.line : lineOf(value));
    }
    ScriptBlock b;
    b.line = line;
    // Captures b by reference, so the message includes the block's name as soon as that is known;
    // for a block without \"name\" it reads: block has no "name".
    auto missing = [&](const std::string &key) {
        return fail("block " + (b.name.empty() ? std::string() : "\"" + b.name + "\" ") +
                        "has no \"" + key + "\"",
                    line);
    };
    const toml::node *n = t.get("name");
    if (!n)
        return missing("name");
    Result<std::string> name = stringOf(*n, "name");
    if (!name)
        return name.failure();
    b.name = *name;
    // The name is written into script headers as [NAME INDEX], which readRef splits at the first
    // blank and the first ]. A name holding one of these characters could not be read back
    // unambiguously.
    if (b.name.empty() || b.name.find_first_of(" \t[]=#") != std::string::npos)
        return fail("the block name \"" + b.name + "\" must be one word without [ ] = #",
                    lineOf(*n));

    if (!(n = t.get("map")))
        return missing("map");
    Result<std::string> mapName = stringOf(*n, "map");
    if (!mapName)
        return mapName.failure();
    std::optional<MapKind> kind = mapByName(*mapName);
    if (!kind)
        return fail("unknown map \"" + *mapName + "\"; the maps are linear, gb, lorom, hirom, gba",
                    lineOf(*n));
    b.map.kind = *kind;
    // A header given in the project is used for any kind of map. Without one, lorom and hirom take
    // a size worked out from the image's size, and the other maps assume none.
    b.map.header = header                                       ? *header
                   : (*kind == MAP_LOROM || *kind == MAP_HIROM) ? copierHeaderSize(imageSize)
                                                                : 0;

    if (!(n = t.get("size")))
        return missing("size");
    Result<int64_t> size = integerOf(*n, "size");
    if (!size)
        return size.failure();
    if (*size < 2 || *size > 4)
        return fail("\"size\" must be 2, 3 or 4 bytes", lineOf(*n));
    if (*kind == MAP_GB && *size != 2)
        return fail("gb pointers are 2 bytes", lineOf(*n));
    if (*kind == MAP_GBA && *size != 4)
        return fail("gba pointers are 4 bytes", lineOf(*n));
    b.size = unsigned(*size);
    // Pointers lie back to back unless a stride is given. With size 2 and stride 4 from 0x100 they
    // are at 0x100, 0x104, 0x108, and the two bytes after each are left alone.
    b.stride = b.size;
    if ((n = t.get("stride"))) {
        Result<int64_t> stride = integerOf(*n, "stride");
        if (!stride)
            return stride.failure();
        // A smaller stride would make neighbouring pointers share bytes, and writing one would
        // change the next.
        if (uint64_t(*stride) < b.size)
            return fail("\"stride\" must be at least the pointer's size", lineOf(*n));
        b.stride = uint64_t(*stride);
    }
    if ((n = t.get("endian"))) {
        Result<std::string> endian = stringOf(*n, "endian");
        if (!endian)
            return endian.failure();
        if (*endian != "little" && *endian != "big")
            return fail("\"endian\" must be \"little\" or \"big\"", lineOf(*n));
        b.bigEndian = *endian == "big";
    }
    const bool banked = *kind == MAP_GB || *kind == MAP_LOROM || *kind == MAP_HIROM;
    if ((n = t.get("bank"))) {
        Result<int64_t> bank = integerOf(*n, "bank");
        if (!bank)
            return bank.failure();
        if (!banked)
            return fail("\"bank\" is for gb, lorom and hirom pointers", lineOf(*n));
        // Only the upper bound is needed here, since integerOf has already refused a negative
        // bank.
        if (*bank > (*kind == MAP_GB ? 0xFFFF : 0xFF))
            return fail("bank " + hex(uint64_t(*bank)) + " is past the map's banks", lineOf(*n));
        if (*kind != MAP_GB && (*bank == 0x7E || *bank == 0x7F))
            return fail("bank " + hex(uint64_t(*bank)) + " is RAM", lineOf(*n));
        b.map.bank = uint32_t(*bank);
    } else if (banked && b.size == 2) {
        return fail("block \"" + b.name + "\": 2-byte " + *mapName +
                        " pointers need \"bank\", the bank their text lives in",
                    line);
    }
    if ((n = t.get("base"))) {
        // The one number in a project that may be negative, hence the extra argument.
        Result<int64_t> base = integerOf(*n, "base", true);
        if (!base)
            return base.failure();
        if (*kind != MAP_LINEAR)
            return fail("\"base\" is for map linear", lineOf(*n));
        b.map.base = *base;
    }

    // The two keys only work as a pair: targetOf strips trailing pad bytes to find where the text
    // stops, and insertScript puts them back to fill the string to its length.
    const toml::node *length = t.get("length"), *pad = t.get("pad");
    if (length && !pad)
        return fail("\"length\" needs \"pad\", the byte that fills a string past its text",
                    lineOf(*length));
    if (pad && !length)
        return fail("\"pad\" is for fixed-length strings (\"length\")", lineOf(*pad));
    if (length) {
        Result<int64_t> len = integerOf(*length, "length");
        if (!len)
            return len.failure();
        if (*len < 1 || uint64_t(*len) > imageSize)
            return fail("\"length\" must be from 1 to the image's size", lineOf(*length));
        Result<int64_t> p = integerOf(*pad, "pad");
        if (!p)
            return p.failure();
        if (*p > 0xFF)
            return fail("\"pad\" must be a byte (0-255)", lineOf(*pad));
        b.length = uint64_t(*len);
        b.pad = uint8_t(*p);
    }
    if ((n = t.get("free"))) {
        Result<std::vector<ByteRange>> free = rangesOf(*n, imageSize);
        if (!free)
            return free.failure();
        b.free = *free;
    }

    // Exactly one of the two must be present: a first offset with a count, or a list of offsets.
    const toml::node *first = t.get("pointers"), *list = t.get("pointer-list");
    if (first && list)
        return fail("\"pointers\" and \"pointer-list\" exclude each other", lineOf(*list));
    if (!first && !list)
        return fail("block \"" + b.name + "\" has neither \"pointers\" nor \"pointer-list\"", line);
    // i is the pointer's place in the block, at its offset in the image, where the line to report.
    auto pastEnd = [&](size_t i, uint64_t at, size_t where) {
        return fail("pointer " + std::to_string(i) + " of block \"" + b.name + "\" at " +
                        hex(at, 6) + " runs past the end of the image (" + hex(imageSize) +
                        " bytes)",
                    where);
    };
    if (first) {
        Result<int64_t> at = integerOf(*first, "pointers");
        if (!at)
            return at.failure();
        const toml::node *c = t.get("count");
        if (!c)
            return missing("count");
        Result<int64_t> count = integerOf(*c, "count");
        if (!count)
            return count.failure();
        if (*count < 1)
            return fail("\"count\" must be at least 1", lineOf(*c));
        // The last pointer's end, checked before anything is allocated.
        const uint64_t start = uint64_t(*at), cnt = uint64_t(*count);
        // The order of the tests keeps the unsigned arithmetic from wrapping: imageSize - start is
        // taken only when start is inside, and the division bounds cnt before it is multiplied.
        // With a 0x100-byte image, start 0xF8, stride and size 4 and count 3, the division lets 2
        // pass, but the last pointer would end at 0x104, so the third test refuses it.
        if (start >= imageSize || (cnt - 1) > (imageSize - start) / b.stride ||
            start + (cnt - 1) * b.stride + b.size > imageSize) {
            const uint64_t i = start >= imageSize
                                   ? 0
                                   : std::min<uint64_t>(cnt - 1, (imageSize - start) / b.stride);
            return pastEnd(i, start + i * b.stride, lineOf(*first));
        }
        for (uint64_t i = 0; i < cnt; i++)
            b.pointers.push_back(start + i * b.stride);
    } else {
        if (t.get("count"))
            return fail("\"count\" goes with \"pointers\", not \"pointer-list\"",
                        lineOf(*t.get("count")));
        const toml::array *items = list->as_array();
        if (!items || items->empty())
            return fail("\"pointer-list\" must be a list of offsets", lineOf(*list));
        // Tells dumpScript that the pointers have no single start to show in the block's comment
        // line.
        b.listed = true;
        for (const toml::node &item : *items) {
            Result<int64_t> at = integerOf(item, "pointer-list");
            if (!at)
                return at.failure();
            // Written as a subtraction so that a huge offset cannot wrap around in at + size; the
            // first test keeps the subtraction itself from going below zero.
            if (uint64_t(*at) > imageSize || imageSize - uint64_t(*at) < b.size)
                return pastEnd(b.pointers.size(), uint64_t(*at), lineOf(item));
            b.pointers.push_back(uint64_t(*at));
        }
    }
    return b;
}

// ---- Strings in the image ----

uint64_t readValue(const uint8_t *at, unsigned size, bool bigEndian)
{
    // k counts from the lowest byte of the value whatever the storage order; bigEndian only
    // changes which byte is fetched. The bytes 34 12 give 0x1234 little-endian and 0x3412
    // big-endian.
    uint64_t v = 0;
    for (unsigned k = 0; k < size; k++)
        v |= uint64_t(at[bigEndian ? size - 1 - k : k]) << (8 * k);
    return v;
}

void writeValue(uint8_t *at, uint64_t v, unsigned size, bool bigEndian)
{
    // The mirror of readValue: bits above size bytes are dropped, so the value must already fit
    // the pointer.
    for (unsigned k = 0; k < size; k++)
        at[bigEndian ? size - 1 - k : k] = uint8_t(v >> (8 * k));
}

// What a pointer points at: its string's bytes [offset, end) and the text
// the script shows for it.
struct Target {
    // Kept even when the pointer leads nowhere: dumpScript shows it, and insertScript passes the
    // old value along when it asks for a new address.
    uint64_t value = 0;
    bool inside = false;   // points at a byte of the image
    bool complete = false; // and its string has an end (or is fixed-length)
    uint64_t offset = 0, end = 0;
    std::string text;
    std::string why; // when not inside
};

std::string rawBytes(const std::string &bytes)
{
    std::string out;
    // The bytes are taken as unsigned, otherwise those above 0x7F would turn negative and be
    // widened into huge numbers. The bytes 41 and FF come out as <$41><$FF>. parseScript builds
    // its end markers with this same function, so the two always agree on the form.
    for (unsigned char c : bytes)
        out += "<$" + hexUpper(c, 2) + ">";
    return out;
}

// What of a table the script needs besides its lookups: the end tokens,
// those that read as nothing (the script shows them by their bytes so a
// string still visibly ends), and the line-break token's bytes.
struct Tokens {
    // Holds a reference to the table and pointers into its entries, so the table must outlive this
    // object and its entries must not be added to or moved meanwhile.
    const Table &table;
    std::vector<const TableEntry *> ends, silentEnds;
    std::vector<uint8_t> lineBreak;
    bool hasLineBreak = false;
    explicit Tokens(const Table &t) : table(t)
    {
        for (const TableEntry &e : t.entries) {
            if (e.kind == TOKEN_END) {
                ends.push_back(&e);
                if (e.text.empty())
                    silentEnds.push_back(&e);
            }
            // A table may hold several line-break tokens; the first one is what encodeEntry puts
            // between lines when it works line by line.
            if (e.kind == TOKEN_LINE_BREAK && !hasLineBreak) {
                hasLineBreak = true;
                lineBreak.assign(e.bytes.begin(), e.bytes.end());
            }
        }
    }
};

// The longest of entries whose bytes [from, to) end with (suffix) or start
// with (prefix).
const TableEntry *longestAt(const std::vector<const TableEntry *> &entries, const uint8_t *image,
                            uint64_t from, uint64_t to, bool suffix)
{
    const TableEntry *best = nullptr;
    for (const TableEntry *e : entries) {
        const size_t n = e->bytes.size();
        // The length is compared before the bytes, so memcmp never looks outside [from, to). If
        // both 00 and FF 00 are entries and the bytes end in FF 00, the longer one is chosen; of
        // two equally long matches the earlier entry stays.
        if (n <= to - from && memcmp(e->bytes.data(), image + (suffix ? to - n : from), n) == 0 &&
            (!best || n > best->bytes.size()))
            best = e;
    }
    return best;
}

// Decoded text in the script's form: a line break as a real line end
// rather than the escape \n; \\ stays as it is, as encode reads it.
void appendUnescaped(std::string *out, const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        // Up to the next escape in one piece.
        const size_t escape = std::min(text.find('\\', i), text.size());
        out->append(text, i, escape - i);
        i = escape;
        if (i == text.size())
            break;
        // A backslash is handled together with the character after it. In two backslashes followed
        // by n, the pair is copied as it is and the n is then plain text; going one character at a
        // time would take the second backslash and the n for a line break. A backslash at the very
        // end has no partner and is copied alone.
        if (i + 1 < text.size()) {
            if (text[i + 1] == 'n') {
                *out += '\n';
                // Steps onto the n; the loop's own increment then steps past it.
                i++;
                continue;
            }
            *out += text[i++];
        }
        *out += text[i];
    }
}

// The decoded strings of [from, to) joined as the script writes them. A
// first line that would read as a comment or as no text at all starts
// with its first token's bytes instead.
std::string scriptText(const Tokens &tokens, const uint8_t *image, uint64_t from, uint64_t to,
                       DecodedString *strings, size_t count)
{
    // from, to and the strings' offsets all count from the start of the image, which must be
    // passed whole. The text may be moved out of the strings, so a caller must not use their text
    // afterwards; their offsets and sizes stay valid.
    std::string out;
    for (DecodedString *d = strings; d != strings + count; d++) {
        if (out.empty() && d->text.find('\\') == std::string::npos)
            out = std::move(d->text); // nothing to unescape: no copy
        else
            appendUnescaped(&out, d->text);
        // An end token without text would leave no trace in the script, and parseScript would then
        // run past the string looking for its end. Its bytes, say <$00>, are written out instead.
        if (const TableEntry *e =
                longestAt(tokens.silentEnds, image, d->offset, d->offset + d->size, true))
            out += rawBytes(e->bytes);
    }
    // parseScript skips lines starting with # right below a header and takes an empty line there
    // for a string without text. If byte 23 stands for #, the string #1 is therefore written as
    // <$23>1, which encodes to the same bytes.
    if (!out.empty() && (out[0] == '#' || out[0] == '\n')) {
        std::vector<const TableEntry *> first;
        for (const TableEntry &e : tokens.table.entries)
            if (out[0] == '\n' ? e.kind == TOKEN_LINE_BREAK
                               : e.kind != TOKEN_LINE_BREAK && !e.text.empty() && e.text[0] == '#')
                first.push_back(&e);
        // The longest entry that the bytes start with is taken, and as many characters as it
        // stands for are cut from the text. A line break has become one real line end by now, so
        // exactly one character goes, whatever text the table gives it.
        if (const TableEntry *e = longestAt(first, image, from, to, false))
            out =
                rawBytes(e->bytes) +
                out.substr(e->kind == TOKEN_LINE_BREAK ? 1 : std::min(e->text.size(), out.size()));
    }
    return out;
}

// Follows pointer number index of the block and decodes what it finds. Each early return leaves a
// Target that says how far it got: not inside with a reason, inside but without an end, or
// complete. Nothing here fails, because a bad pointer in the image must not stop a dump of the
// others.
Target targetOf(const ScriptBlock &b, const Tokens &tokens, const uint8_t *image, size_t size,
                size_t index)
{
    Target t;
    t.value = readValue(image + b.pointers[index], b.size, b.bigEndian);
    Result<uint64_t> offset = toOffset(b.map, t.value, b.size);
    if (!offset) {
        t.why = offset.failure().what;
        return t;
    }
    if (*offset >= size) {
        t.why = "offset " + hex(*offset, 6) + " is past the end of the image";
        return t;
    }
    t.inside = true;
    t.offset = *offset;
    const uint64_t left = size - t.offset;
    // A fixed-length string ends by its length, not by an end token, so it is always complete,
    // though clipped at the image's end. Length 8, pad 20 and the bytes 41 42 followed by six 20s
    // give a textEnd two bytes in; a string of nothing but pads gives an empty text.
    if (b.length) {
        t.complete = true;
        t.end = t.offset + std::min(b.length, left);
        uint64_t textEnd = t.end;
        while (textEnd > t.offset && image[textEnd - 1] == b.pad)
            textEnd--;
        // The text may contain several end tokens, so all strings in it are decoded and joined.
        // Passing t.offset as the last argument makes their offsets count from the start of the
        // image, as scriptText expects.
        std::vector<DecodedString> strings =
            decodeStrings(tokens.table, image + t.offset, textEnd - t.offset, t.offset);
        t.text = scriptText(tokens, image, t.offset, textEnd, strings.data(), strings.size());
        return t;
    }
    DecodedString d = decodeString(tokens.table, image + t.offset, left, t.offset);
    t.end = t.offset + d.size;
    // It ends with an end token, unless it ran to the image's end without one.
    t.complete =
        d.size > 0 && (d.size < left || longestAt(tokens.ends, image, t.offset, t.end, true));
    t.text = scriptText(tokens, image, t.offset, t.end, &d, 1);
    return t;
}

// ---- The script ----

struct Header {
    // The string the header is for; sameBlock and sameIndex mean something only when shared is
    // set, that is for the form [a 5] = [b 2].
    std::string block;
    size_t index = 0;
    bool shared = false;
    std::string sameBlock;
    size_t sameIndex = 0;
};

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// "[NAME INDEX]" at the start of s; the rest of s after it.
bool readRef(std::string_view *s, std::string *name, size_t *index)
{
    // Works on a copy, so a failed read leaves all three outputs as they were. From "[items 12] =
    // [x 3]" it takes items and 12 and leaves " = [x 3]" in s.
    std::string_view t = *s;
    if (t.empty() || t[0] != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    std::string_view inside = trimmed(t.substr(1, close - 1));
    size_t space = inside.find_first_of(" \t");
    if (space == std::string_view::npos)
        return false;
    std::string_view idx = trimmed(inside.substr(space));
    // Nine digits at most keep the number below 2^32, so stoul neither overflows nor throws; the
    // digit check also keeps out signs, which stoul would accept.
    if (idx.empty() || idx.size() > 9 ||
        !std::all_of(idx.begin(), idx.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *name = std::string(inside.substr(0, space));
    *index = size_t(std::stoul(std::string(idx)));
    *s = t.substr(close + 1);
    return true;
}

std::optional<Header> readHeader(std::string_view line)
{
    // A header is one reference, or two joined by =, with nothing else on the line; any other line
    // gives nothing. parseScript uses this both to read the header it expects and to notice one in
    // the middle of a string.
    Header h;
    std::string_view s = trimmed(line);
    if (!readRef(&s, &h.block, &h.index))
        return std::nullopt;
    s = trimmed(s);
    if (s.empty())
        return h;
    if (s[0] != '=')
        return std::nullopt;
    s = trimmed(s.substr(1));
    if (!readRef(&s, &h.sameBlock, &h.sameIndex) || !trimmed(s).empty())
        return std::nullopt;
    h.shared = true;
    return h;
}

std::string refName(const Project &p, size_t block, size_t index)
{
    // Writes the same form that readRef reads, both in the script and in messages.
    return "[" + p.blocks[block].name + " " + std::to_string(index) + "]";
}

// ---- Free space ----

using Ranges = std::vector<ByteRange>;

// ranges with every byte of used ([first, last] sorted and joined) taken out.
Ranges without(const Ranges &ranges, const std::map<uint64_t, uint64_t> &used)
{
    Ranges out;
    for (ByteRange r : ranges) {
        uint64_t at = r.first;
        auto it = used.upper_bound(at);
        // upper_bound gives the first used range that starts after at, but the one before it may
        // still reach over at. Stepping back includes it; when it ends too early, the loop below
        // skips it.
        if (it != used.begin())
            --it;
        for (; it != used.end() && it->first <= r.last; ++it) {
            // at is the first byte not yet dealt with. For the range 10-20 with 12-14 and 18-25
            // used, this yields 10-11 and 15-17, and the second used range then covers the rest.
            if (it->second < at)
                continue;
            if (it->first > at)
                out.push_back({at, it->first - 1});
            if (it->second >= r.last) {
                at = r.last + 1;
                break;
            }
            at = it->second + 1;
        }
        // After a used range that covers the end, at is r.last + 1 and nothing more is added. If
        // r.last were the largest 64-bit value, that sum would wrap to 0, which the comparison
        // with r.first catches.
        if (at <= r.last && at >= r.first)
            out.push_back({at, r.last});
    }
    return out;
}

// Adds [first, last] to a set of disjoint, sorted ranges kept as first ->
// last, joining what touches.
void addUsed(std::map<uint64_t, uint64_t> *used, uint64_t first, uint64_t last)
{
    auto it = used->upper_bound(first);
    // The + 1 joins ranges that only touch: with 0x10-0x1F present, adding 0x20-0x2F gives the
    // single range 0x10-0x2F.
    if (it != used->begin() && std::prev(it)->second + 1 >= first) {
        --it; // grows the range before it: no new node
    } else {
        it = used->emplace_hint(it, first, last);
    }
    // The new range may lie wholly inside the one it joined, so the end may only grow.
    it->second = std::max(it->second, last);
    // Ranges it now reaches are joined into it.
    for (auto next = std::next(it); next != used->end() && next->first <= it->second + 1;
         next = used->erase(next))
        it->second = std::max(it->second, next->second);
}

bool overlaps(const std::map<uint64_t, uint64_t> &used, uint64_t first, uint64_t last)
{
    // The ranges are disjoint and sorted, so of those that start at or before last, the final one
    // also ends last. If it stops short of first, the earlier ones do too, and one comparison is
    // enough.
    auto it = used.upper_bound(last);
    if (it == used.begin())
        return false;
    --it;
    return it->second >= first;
}

uint64_t total(const Ranges &ranges)
{
    uint64_t n = 0;
    for (const ByteRange &r : ranges)
        n += r.last - r.first + 1;
    return n;
}

// The free space, each byte in one pool only and none of used: each block's
// own ranges, the project's, and the places strings left (leaving).
struct FreeSpace {
    // In the order of project.blocks, so a block's number indexes both.
    std::vector<Ranges> blocks;
    Ranges project;
    Ranges freed;
};

FreeSpace freeSpace(const Project &project, const std::map<uint64_t, uint64_t> &used,
                    const Ranges &leaving)
{
    FreeSpace space;
    // Grows as pools are filled, which settles who gets a byte listed twice: an earlier block
    // before a later one, the blocks before the project, and all of them before the places that
    // strings leave.
    std::map<uint64_t, uint64_t> taken = used;
    for (const ScriptBlock &b : project.blocks) {
        space.blocks.push_back(without(b.free, taken));
        for (const ByteRange &r : space.blocks.back())
            addUsed(&taken, r.first, r.last);
    }
    space.project = without(project.free, taken);
    for (const ByteRange &r : space.project)
        addUsed(&taken, r.first, r.last);
    // The places come in pointer order and repeat when several pointers share a string. Passing
    // them through a map sorts them and joins neighbours, so two short strings that lay side by
    // side can make room for one longer string.
    std::map<uint64_t, uint64_t> left;
    for (const ByteRange &r : leaving)
        addUsed(&left, r.first, r.last);
    Ranges leftRanges;
    for (auto [first, last] : left)
        leftRanges.push_back({first, last});
    space.freed = without(leftRanges, taken);
    return space;
}

// Where the next place that a pointer might reach lies after at, when it
// reaches nothing at at: the next 16 KiB step (every bank, and every half
// of one, starts at one), or a linear map's base.
uint64_t nextReachable(const AddressMap &map, uint64_t at)
{
    const uint64_t h = map.header;
    // Steps are counted from the end of the header, not from the start of the file. With a header
    // of 0x200 and at 0x4300, o is 0x4100 and the next place is 0x8000 + 0x200 = 0x8200. An offset
    // inside the header counts as 0.
    const uint64_t o = at < h ? 0 : at - h;
    if (map.kind == MAP_LINEAR && map.base > 0 && o < uint64_t(map.base))
        return h + uint64_t(map.base);
    return h + (o / 0x4000 + 1) * 0x4000;
}

// The first offset in pool where length bytes fit and reaches(at, &limit)
// holds, taken out of the pool. reaches sets limit to the last offset the
// string's pointers reach from at, or UINT64_MAX when they reach nothing
// there; map steps past such places.
template <typename Reaches>
std::optional<uint64_t> firstFitIn(Ranges *pool, uint64_t length, const AddressMap &map,
                                   const Reaches &reaches)
{
    // A length of 0 finds no place at all.
    for (size_t r = 0; r < pool->size() && length; r++) {
        const ByteRange range = (*pool)[r];
        // The subtraction form of the length check cannot overflow near the top of the number
        // range. at only moves forward, so what it skipped stays in the pool.
        for (uint64_t at = range.first; at <= range.last && range.last - at + 1 >= length;) {
            uint64_t limit;
            // Taking 0x10 bytes at 0x120 out of 0x100-0x1FF leaves 0x100-0x11F and 0x130-0x1FF.
            // The upper part is set or erased first and the lower part inserted before it, which
            // keeps the pool in order. Changing the vector here is fine because range is a copy
            // and the function returns at once.
            if (reaches(at, &limit)) {
                // What is left on either side stays in the pool, in order.
                (*pool)[r].first = at + length;
                if (at + length > range.last)
                    pool->erase(pool->begin() + long(r));
                if (at > range.first)
                    pool->insert(pool->begin() + long(r), {range.first, at - 1});
                return at;
            }
            // When the string would cross the last reachable offset, say 0x7FFF, the next try is
            // 0x8000, since no start in between could end any earlier. The check below stops the
            // search if the step does not advance.
            const uint64_t next = limit != UINT64_MAX ? limit + 1 : nextReachable(map, at);
            if (next <= at)
                break;
            at = next;
        }
    }
    return std::nullopt;
}

// The bytes of a script entry's text: encoded as a whole, as encode does
// (a line end is the line-break token). When that fails, line by line, so
// that the failure names the script's line and the column in it.
Result<std::vector<uint8_t>> encodeEntry(const ScriptEntry &e, const Tokens &tokens)
{
    // The usual case, and the one that gives the real bytes; the loop below runs when it has
    // failed.
    if (auto chars = decodeUtf8(e.text))
        if (Result<std::vector<uint8_t>> whole = encodeText(tokens.table, *chars))
            return whole;
    std::vector<uint8_t> out;
    size_t lineNo = 0;
    for (size_t at = 0;; lineNo++) {
        size_t nl = e.text.find('\n', at);
        // On the last line nl is npos and nl - at is a huge count, which substr cuts to what is
        // left.
        std::string_view line = std::string_view(e.text).substr(at, nl - at);
        auto chars = decodeUtf8(line);
        if (!chars)
            return fail("the text is not UTF-8", e.lines[lineNo], SCRIPT_BAD);
        Result<std::vector<uint8_t>> bytes = encodeText(tokens.table, *chars);
        // The reason comes from the line alone, so its column counts within that line, and e.lines
        // turns the position in the entry into the script's line number. The kind lets a caller
        // tell text that has no table entry from a malformed script.
        if (!bytes)
            return fail(bytes.failure().what, e.lines[lineNo], SCRIPT_NO_ENTRY);
        if (lineNo > 0)
            out.insert(out.end(), tokens.lineBreak.begin(), tokens.lineBreak.end());
        out.insert(out.end(), bytes->begin(), bytes->end());
        if (nl == std::string::npos)
            return out;
        at = nl + 1;
    }
}

// bytes as a key of the stored strings.
std::string_view viewOf(const std::vector<uint8_t> &bytes)
{
    // The view owns nothing: the vector must stay alive and unchanged for as long as the view is
    // used as a key.
    return std::string_view((const char *)bytes.data(), bytes.size());
}

// A pointer that is to point at a string: where it is and what it held.
struct Referrer {
    // Two indexes, into the project's blocks and into that block's pointers; what the pointer held
    // is looked up in insertScript's old under the same pair.
    size_t block = 0;
    size_t index = 0;
};

} // namespace

Result<Project> parseProject(std::string_view text, uint64_t imageSize)
{
    // toml::parse reports errors by throwing; the exception is turned into a Failure here, so
    // callers see one kind of error.
    toml::table doc;
    try {
        doc = toml::parse(text);
    } catch (const toml::parse_error &e) {
        return fail(std::string(e.description()), e.source().begin.line);
    }
    Project p;
    for (auto &&[key, value] : doc) {
        const std::string_view k = key.str();
        if (k != "table" && k != "header" && k != "free" && k != "block")
            return fail("unknown key \"" + std::string(k) + "\"",
                        key.source().begin.line ? key.source().begin.line : lineOf(value));
    }
    const toml::node *n = doc.get("table");
    if (!n)
        return fail("the project has no \"table\"", 1);
    Result<std::string> table = stringOf(*n, "table");
    if (!table)
        return table.failure();
    p.table = *table;
    // Unset is not the same as 0: when it is unset, blockOf may work out a header size for lorom
    // and hirom, whereas a given 0 is taken as it stands.
    std::optional<uint64_t> header;
    if ((n = doc.get("header"))) {
        Result<int64_t> h = integerOf(*n, "header");
        if (!h)
            return h.failure();
        if (uint64_t(*h) >= imageSize)
            return fail("\"header\" must be smaller than the image", lineOf(*n));
        header = uint64_t(*h);
    }
    if ((n = doc.get("free"))) {
        Result<Ranges> free = rangesOf(*n, imageSize);
        if (!free)
            return free.failure();
        p.free = *free;
    }
    n = doc.get("block");
    if (!n)
        return fail("the project has no [[block]]", 1);
    const toml::array *blocks = n->as_array();
    if (!blocks || !blocks->is_array_of_tables())
        return fail("\"block\" must be [[block]] tables", lineOf(*n));
    for (const toml::node &item : *blocks) {
        Result<ScriptBlock> b = blockOf(*item.as_table(), lineOf(item), header, imageSize);
        if (!b)
            return b.failure();
        // Scripts refer to blocks by name alone, and parseScript's index from name to block would
        // silently keep the last of two equal names.
        for (const ScriptBlock &other : p.blocks)
            if (other.name == b->name)
                return fail("block \"" + b->name + "\" is given twice (first on line " +
                                std::to_string(other.line) + ")",
                            b->line);
        p.blocks.push_back(std::move(*b));
    }
    return p;
}

std::string dumpScript(const Project &project, const Table &table, const uint8_t *image,
                       size_t size)
{
    const Tokens tokens(table);
    std::string out;
    // The first pointer at each string, by its offset, for strings shared.
    std::unordered_map<uint64_t, std::pair<size_t, size_t>> first;
    for (size_t bi = 0; bi < project.blocks.size(); bi++) {
        const ScriptBlock &b = project.blocks[bi];
        // Lines starting with # are for the reader; parseScript skips them, so the counts and
        // offsets in them have no effect on insertion.
        out += "# " + b.name + ": " + std::to_string(b.pointers.size()) + " pointers ";
        out += b.listed ? std::string("listed") : "at " + hex(b.pointers[0], 6);
        out += std::string(", ") + mapName(b.map.kind) + ", " + std::to_string(b.size) +
               " bytes, " + (b.bigEndian ? "big" : "little") + "-endian";
        if (b.length)
            out += ", " + std::to_string(b.length) + "-byte strings";
        out += "\n";
        for (size_t i = 0; i < b.pointers.size(); i++) {
            Target t = targetOf(b, tokens, image, size, i);
            out += refName(project, bi, i);
            if (t.inside) {
                auto [it, added] = first.emplace(t.offset, std::make_pair(bi, i));
                const ScriptBlock &fb = project.blocks[it->second.first];
                // Two blocks may read the same offset differently, one up to an end token and the
                // other for a fixed length, and then their texts differ. Only with equal length
                // and pad is the reference enough; otherwise the text is written out again.
                if (!added && fb.length == b.length && fb.pad == b.pad) {
                    out += " = " + refName(project, it->second.first, it->second.second) + "\n\n";
                    continue;
                }
            }
            out += "\n";
            // Only comments follow the header here, as for a string without an end below.
            // parseScript makes an entry without text of that, and insertScript then leaves the
            // pointer as it is.
            if (!t.inside) {
                out += "# points outside the image (" + hex(t.value, 2 * b.size) + "): " + t.why +
                       "\n\n";
                continue;
            }
            out += "# " + hex(t.offset, 6) + ", " + std::to_string(t.end - t.offset) + " bytes";
            if (!t.complete) {
                out += ", no end token before the end of the image\n\n";
                continue;
            }
            out += "\n" + t.text + "\n\n";
        }
    }
    return out;
}

// Goes through the script line by line: a header, comment lines, then text up to the string's end.
// Every reference is checked against the project here, so the block and pointer numbers in the
// result can be used as indexes directly. The entries keep the script's order, which is also the
// order in which insertScript hands out space.
Result<Script> parseScript(std::string_view text, const Project &project, const Table &table)
{
    // What ends a string: each end token's text, and its bytes as <$XX>.
    std::vector<std::string> ends;
    bool lineBreaks = false;
    for (const TableEntry &e : table.entries) {
        // A user may type an end token as its text or as its bytes, and both must end the string.
        if (e.kind == TOKEN_END) {
            if (!e.text.empty())
                ends.push_back(e.text);
            ends.push_back(rawBytes(e.bytes));
        }
        lineBreaks = lineBreaks || e.kind == TOKEN_LINE_BREAK;
    }
    // Where the first end token on line ends; npos when it has none.
    auto endOf = [&](std::string_view line) {
        size_t first = std::string_view::npos, end = std::string_view::npos;
        for (const std::string &e : ends) {
            // The leftmost token wins, and of those that start at the same place the longest. With
            // the tokens <e> and <e>!, the line Hi<e>! ends after the exclamation mark; choosing
            // the shorter one would report it as text after the end.
            size_t at = line.find(e);
            if (at < first || (at == first && at + e.size() > end)) {
                first = at;
                end = at + e.size();
            }
        }
        return end;
    };
    std::unordered_map<std::string, size_t> blockIndex;
    for (size_t bi = 0; bi < project.blocks.size(); bi++)
        blockIndex[project.blocks[bi].name] = bi;

    std::vector<std::string_view> lines;
    size_t number = 0;
    // The lines are views into text, and lines[i] is line i + 1 of the script.
    for (std::string_view rest = text; !rest.empty();)
        lines.push_back(takeLine(&rest, &number));

    Script script;
    // Where each string was given: "[block index]" -> its header's line.
    std::vector<std::unordered_map<size_t, size_t>> given(project.blocks.size());
    auto resolve = [&](const std::string &name, size_t index, size_t line,
                       size_t *block) -> Status {
        auto it = blockIndex.find(name);
        // Names the problem in the script's own terms: an unknown block, or an index past the
        // block's pointers. block is set only on success.
        if (it == blockIndex.end())
            return fail("no block is named \"" + name + "\"", line);
        if (index >= project.blocks[it->second].pointers.size())
            return fail("block \"" + name + "\" has " +
                            std::to_string(project.blocks[it->second].pointers.size()) +
                            " pointers; there is no " + std::to_string(index),
                        line);
        *block = it->second;
        return Done{};
    };
    for (size_t i = 0; i < lines.size();) {
        std::string_view line = lines[i];
        // Blank lines and comments are skipped between entries only; inside a string that runs to
        // an end token they are text.
        if (trimmed(line).empty() || line[0] == '#') {
            i++;
            continue;
        }
        const size_t headerLine = i + 1;
        std::optional<Header> h = readHeader(line);
        if (!h)
            return fail("expected a string's header, [NAME INDEX]", headerLine);
        ScriptEntry e;
        e.line = headerLine;
        if (Status s = resolve(h->block, h->index, headerLine, &e.block); !s)
            return s.failure();
        e.index = h->index;
        // emplace leaves an existing entry alone, so it still holds the line of the first header
        // for the message.
        auto [it, added] = given[e.block].emplace(e.index, headerLine);
        if (!added)
            return fail(refName(project, e.block, e.index) + " is given twice (first on line " +
                            std::to_string(it->second) + ")",
                        headerLine);
        i++;
        if (h->shared) {
            e.shared = true;
            if (Status s = resolve(h->sameBlock, h->sameIndex, headerLine, &e.sameBlock); !s)
                return s.failure();
            e.sameIndex = h->sameIndex;
            if (e.sameBlock == e.block && e.sameIndex == e.index)
                return fail(refName(project, e.block, e.index) + " is given as itself", headerLine);
            script.entries.push_back(std::move(e));
            continue;
        }
        while (i < lines.size() && !lines[i].empty() && lines[i][0] == '#')
            i++;
        // A header with nothing below it is valid and means that the string is left as it is in
        // the image.
        if (i == lines.size() || lines[i].empty()) {
            script.entries.push_back(std::move(e));
            continue;
        }
        e.hasText = true;
        const ScriptBlock &b = project.blocks[e.block];
        // Collects the text. Without a fixed length it runs until a line holds an end token, and
        // empty lines on the way are line breaks. A fixed-length string has no end token to look
        // for, so it stops at the first empty line or at the end of the script.
        for (bool firstLine = true;; firstLine = false) {
            if (i == lines.size() || (!firstLine && b.length && lines[i].empty())) {
                if (b.length)
                    break;
                return fail(refName(project, e.block, e.index) + " has no end token", headerLine);
            }
            if (!firstLine && !b.length) {
                // A forgotten end token would otherwise swallow the strings that follow. The
                // block's name must be a known one, because text such as [press 1] has the form of
                // a header and may be meant as text.
                std::optional<Header> next = readHeader(lines[i]);
                if (next && blockIndex.count(next->block))
                    return fail(refName(project, e.block, e.index) + " has no end token",
                                headerLine);
            }
            if (!firstLine)
                e.text += '\n';
            e.text += lines[i];
            // Kept in step with the line ends in e.text, one number for each line, so encodeEntry
            // can name the line that fails.
            e.lines.push_back(i + 1);
            i++;
            // i has already moved on, so lines[i - 1] is the line just read and i is its number
            // counted from 1.
            if (const size_t end = b.length ? std::string_view::npos : endOf(lines[i - 1]);
                end != std::string_view::npos) {
                // Bytes after the end token would be stored but never shown.
                if (end != lines[i - 1].size())
                    return fail(
                        refName(project, e.block, e.index) + " has text after its end token", i);
                break;
            }
            // Without a line-break token in the table a string cannot continue on another line, so
            // a string that needs an end token must have it on this one, and a fixed-length string
            // is finished.
            if (!lineBreaks && !b.length)
                return fail(refName(project, e.block, e.index) + " has no end token", headerLine);
            if (!lineBreaks && b.length)
                break;
        }
        script.entries.push_back(std::move(e));
    }
    // Checked after all entries are read, because a reference may name a string given further
    // down. Naming a string that the script does not give is allowed; insertScript then uses its
    // place in the image.
    for (const ScriptEntry &e : script.entries)
        if (e.shared) {
            const ScriptEntry *to = nullptr;
            for (const ScriptEntry &o : script.entries)
                if (o.block == e.sameBlock && o.index == e.sameIndex)
                    to = &o;
            if (to && to->shared)
                return fail(refName(project, e.block, e.index) + " names " +
                                refName(project, e.sameBlock, e.sameIndex) +
                                ", which is itself given as another string",
                            e.line);
        }
    return script;
}

// Works in stages: decode the old strings, encode the changed ones, mark the bytes that stay,
// place each changed string, compute the pointers, write. A failure or a report with fits false
// comes back before the first write and leaves the image as it was. The image never changes size.
Result<InsertReport> insertScript(const Project &project, const Table &table, const Script &script,
                                  std::vector<uint8_t> *image)
{
    const uint8_t *img = image->data();
    const size_t size = image->size();
    const size_t nb = project.blocks.size();

    // Every pointer's old target.
    const Tokens tokens(table);
    // Taken before anything is written: later stages compare against these texts and places as
    // they were at the start.
    std::vector<std::vector<Target>> old(nb);
    for (size_t bi = 0; bi < nb; bi++) {
        old[bi].reserve(project.blocks[bi].pointers.size());
        for (size_t i = 0; i < project.blocks[bi].pointers.size(); i++)
            old[bi].push_back(targetOf(project.blocks[bi], tokens, img, size, i));
    }

    // Which script entry gives each pointer, if any.
    std::vector<std::vector<int64_t>> entryOf(nb);
    // -1 marks a pointer that the script does not mention; its string keeps its place.
    for (size_t bi = 0; bi < nb; bi++)
        entryOf[bi].assign(project.blocks[bi].pointers.size(), -1);
    for (size_t k = 0; k < script.entries.size(); k++)
        entryOf[script.entries[k].block][script.entries[k].index] = int64_t(k);

    // The new bytes of each changed text.
    struct Work {
        bool changed = false;
        std::vector<uint8_t> bytes;
        bool placed = false;
        uint64_t at = 0;
        std::vector<Referrer> referrers; // pointers that follow this string
    };
    std::vector<Work> work(script.entries.size());

    InsertReport report;
    report.blocks.resize(nb);
    for (size_t bi = 0; bi < nb; bi++) {
        report.blocks[bi].name = project.blocks[bi].name;
        report.blocks[bi].strings = project.blocks[bi].pointers.size();
    }
    for (size_t k = 0; k < script.entries.size(); k++) {
        const ScriptEntry &e = script.entries[k];
        const Target &t = old[e.block][e.index];
        if (!e.hasText)
            continue;
        if (!t.inside)
            return fail(refName(project, e.block, e.index) +
                            " points outside the image; its text cannot be inserted",
                        e.line, SCRIPT_BAD);
        // Texts are compared, not bytes, so inserting an untouched dump rewrites nothing even
        // where the table has several ways to encode a text.
        if (t.complete && e.text == t.text)
            continue;
        Work &w = work[k];
        w.changed = true;
        report.blocks[e.block].changed++;
        Result<std::vector<uint8_t>> bytes = encodeEntry(e, tokens);
        if (!bytes)
            return bytes.failure();
        w.bytes = std::move(*bytes);
        const ScriptBlock &b = project.blocks[e.block];
        if (b.length) {
            // Counts only the excess, 3 for 11 bytes in a length of 8. Clearing changed keeps the
            // string out of all later stages, and going on instead of returning lets one run
            // report every string that is too long.
            if (w.bytes.size() > b.length) {
                report.blocks[e.block].overflow += w.bytes.size() - b.length;
                report.blocks[e.block].overflowed.push_back(e.index);
                report.fits = false;
                w.changed = false;
                continue;
            }
            // Fills up to the full length with the same pad bytes that targetOf strips, so the
            // next dump shows the text as it was entered.
            w.bytes.resize(b.length, b.pad);
        }
    }

    // The pointers that follow each changed string: its own and those
    // given as the same string.
    for (size_t k = 0; k < script.entries.size(); k++)
        if (work[k].changed)
            work[k].referrers.push_back({script.entries[k].block, script.entries[k].index});
    for (const ScriptEntry &e : script.entries)
        if (e.shared) {
            int64_t to = entryOf[e.sameBlock][e.sameIndex];
            if (to >= 0 && work[size_t(to)].changed)
                work[size_t(to)].referrers.push_back({e.block, e.index});
        }

    // Bytes that stay: the pointers themselves and every string that keeps
    // its place (unchanged, or not in the script).
    std::map<uint64_t, uint64_t> used;
    // Bytes of a string -> its offset; the keys view the image or work's bytes,
    // neither of which changes until the writes at the end.
    std::unordered_map<std::string_view, uint64_t> stored;
    stored.reserve(2 * script.entries.size());
    std::vector<ByteRange> leaving; // old places of strings that may move
    for (size_t bi = 0; bi < nb; bi++) {
        const ScriptBlock &b = project.blocks[bi];
        for (size_t i = 0; i < b.pointers.size(); i++) {
            // Keeps text out of the pointers themselves, even where a free range in the project
            // covers them.
            addUsed(&used, b.pointers[i], b.pointers[i] + b.size - 1);
            const Target &t = old[bi][i];
            if (!t.inside || t.end == t.offset)
                continue;
            int64_t k = entryOf[bi][i];
            // A shared pointer gives up its own old string, since it is about to follow another.
            // If that string is in use elsewhere, its bytes are in used as well, and freeSpace
            // takes those out again.
            const bool stays =
                k < 0 || (!work[size_t(k)].changed && !script.entries[size_t(k)].shared);
            if (!t.complete) {
                // No end before the image's: where it ends is unknown, so
                // its bytes are neither given up nor written over.
                continue;
            }
            if (stays) {
                addUsed(&used, t.offset, t.end - 1);
                // A string that stays can serve a changed one with the same bytes, which then
                // needs no space of its own.
                stored.emplace(std::string_view((const char *)img + t.offset, t.end - t.offset),
                               t.offset);
            } else {
                leaving.push_back({t.offset, t.end - 1});
            }
        }
    }
    // A shared pointer's string stays when what it follows stays.
    for (const ScriptEntry &e : script.entries)
        if (e.shared) {
            int64_t to = entryOf[e.sameBlock][e.sameIndex];
            const Target &t = old[e.sameBlock][e.sameIndex];
            if ((to < 0 || !work[size_t(to)].changed) && t.inside && t.end > t.offset)
                addUsed(&used, t.offset, t.end - 1);
        }

    // Whether every pointer that follows string k can point at offset at
    // with the string's bytes in consecutive addresses.
    auto reaches = [&](const Work &w, uint64_t at, uint64_t *limit) {
        *limit = UINT64_MAX;
        for (const Referrer &r : w.referrers) {
            const ScriptBlock &b = project.blocks[r.block];
            const Target &t = old[r.block][r.index];
            // This pointer needs no new value for this place, so it sets no limit.
            if (t.inside && t.offset == at)
                continue;
            Result<OffsetRange> reach = reachAround(b.map, at, b.size, t.value);
            if (!reach) {
                *limit = UINT64_MAX; // no end of a bank to go past: not here at all
                return false;
            }
            *limit = std::min(*limit, reach->last);
        }
        // The last byte must still be in reach: 0x20 bytes at 0x7FF0 end at 0x800F, past a limit
        // of 0x7FFF. The limit is the smallest among all referrers, and firstFitIn uses it to find
        // its next try.
        return at + w.bytes.size() - 1 <= *limit;
    };

    // Identical strings first, then the old place.
    std::vector<size_t> moving;
    // Done for all strings before the free space is computed, so that a string which can stay
    // where it is claims its bytes before any other string is moved there.
    for (size_t k = 0; k < script.entries.size(); k++) {
        Work &w = work[k];
        if (!w.changed)
            continue;
        const ScriptEntry &e = script.entries[k];
        const Target &t = old[e.block][e.index];
        uint64_t limit;
        if (auto it = stored.find(viewOf(w.bytes));
            it != stored.end() && reaches(w, it->second, &limit)) {
            w.placed = true;
            w.at = it->second;
            continue;
        }
        // The old place works only if the new bytes are no longer and meet nothing that stays.
        // Suppose the old string fills 0x100-0x10F and another pointer uses its tail from 0x108: 8
        // new bytes fit at 0x100, but 12 would run into the tail.
        if (t.complete && !w.bytes.empty() && w.bytes.size() <= t.end - t.offset &&
            !overlaps(used, t.offset, t.offset + w.bytes.size() - 1) &&
            reaches(w, t.offset, &limit)) {
            w.placed = true;
            w.at = t.offset;
            // Claims only the bytes now needed; what is left of the old place is still in leaving
            // and becomes free space for others.
            addUsed(&used, t.offset, t.offset + w.bytes.size() - 1);
            stored.emplace(viewOf(w.bytes), t.offset);
            continue;
        }
        moving.push_back(k);
    }

    FreeSpace space = freeSpace(project, used, leaving);
    std::vector<Ranges> &blockFree = space.blocks;
    Ranges &projectFree = space.project;
    Ranges &freed = space.freed;

    // The first place in pool that string k fits at; the pool shrinks.
    auto firstFit = [&](Ranges &pool, const Work &w) {
        const AddressMap &map = project.blocks[w.referrers[0].block].map;
        return firstFitIn(&pool, w.bytes.size(), map,
                          [&](uint64_t at, uint64_t *limit) { return reaches(w, at, limit); });
    };
    for (size_t k : moving) {
        Work &w = work[k];
        const ScriptEntry &e = script.entries[k];
        BlockReport &rep = report.blocks[e.block];
        // Looked up again because strings placed earlier in this loop have been added since the
        // first pass; two equal new strings end up stored once.
        if (auto it = stored.find(viewOf(w.bytes)); it != stored.end()) {
            uint64_t limit;
            if (reaches(w, it->second, &limit)) {
                w.placed = true;
                w.at = it->second;
                continue;
            }
        }
        // The block's own space is used first, then the project's, and last the places given up by
        // other strings. Strings are taken in script order and not by size, so an early one can
        // use up room that a later one would have needed.
        std::optional<uint64_t> at = firstFit(blockFree[e.block], w);
        if (!at)
            at = firstFit(projectFree, w);
        if (!at)
            at = firstFit(freed, w);
        if (!at) {
            // Here the whole string counts as overflow, not just an excess, and the loop goes on
            // so that the report lists each string without a place.
            rep.overflow += w.bytes.size();
            rep.overflowed.push_back(e.index);
            report.fits = false;
            continue;
        }
        w.placed = true;
        w.at = *at;
        rep.used += w.bytes.size();
        stored.emplace(viewOf(w.bytes), *at);
    }
    // The project's pool and the freed places are common to all blocks and are counted in full for
    // each, so these numbers must not be added up.
    for (size_t bi = 0; bi < nb; bi++)
        report.blocks[bi].left = total(blockFree[bi]) + total(projectFree) + total(freed);
    if (!report.fits)
        return report;

    // Every pointer's new target, then the writes.
    std::vector<std::tuple<size_t, size_t, uint64_t, size_t>> repoint; // block, index, offset, line
    for (size_t k = 0; k < script.entries.size(); k++) {
        const ScriptEntry &e = script.entries[k];
        if (work[k].changed) {
            // An entry is listed even when its string stays in place; the loop that computes
            // values drops those. Only a string's own pointer counts as moved, not the ones that
            // share it.
            repoint.emplace_back(e.block, e.index, work[k].at, e.line);
            if (work[k].at != old[e.block][e.index].offset)
                report.blocks[e.block].moved++;
        } else if (e.shared) {
            // A shared pointer goes to the new place of the string it names if that one changed,
            // otherwise to where that string already is.
            int64_t to = entryOf[e.sameBlock][e.sameIndex];
            const Target &t = old[e.sameBlock][e.sameIndex];
            if (to >= 0 && work[size_t(to)].changed)
                repoint.emplace_back(e.block, e.index, work[size_t(to)].at, e.line);
            else if (t.inside)
                repoint.emplace_back(e.block, e.index, t.offset, e.line);
            else
                return fail(refName(project, e.block, e.index) + " cannot follow " +
                                refName(project, e.sameBlock, e.sameIndex) +
                                ", which points outside the image",
                            e.line, SCRIPT_BAD);
        }
    }
    struct NewValue {
        const ScriptBlock *block;
        size_t index;
        uint64_t value;
    };
    // All values are computed before any is written, so one pointer that cannot hold its new
    // address stops the insertion with the image still intact.
    std::vector<NewValue> values;
    for (auto [bi, i, at, line] : repoint) {
        const ScriptBlock &b = project.blocks[bi];
        const Target &t = old[bi][i];
        // A pointer that already leads there keeps its exact bytes, even where another value would
        // name the same place.
        if (t.inside && t.offset == at)
            continue;
        Result<uint64_t> v = toAddress(b.map, at, b.size, t.value);
        if (!v)
            return fail(refName(project, bi, i) + " cannot point at " + hex(at, 6) + ": " +
                            v.failure().what,
                        line, SCRIPT_BAD);
        values.push_back({&b, i, *v});
    }
    // From here on the keys in stored that view the image may change under it, so it must not be
    // searched any more. A string that shares a stored copy writes the same bytes over it again.
    for (size_t k = 0; k < script.entries.size(); k++)
        if (work[k].changed && !work[k].bytes.empty())
            std::copy(work[k].bytes.begin(), work[k].bytes.end(),
                      image->begin() + long(work[k].at));
    for (const NewValue &v : values)
        writeValue(image->data() + v.block->pointers[v.index], v.value, v.block->size,
                   v.block->bigEndian);
    return report;
}

std::string reportLine(const BlockReport &b)
{
    // Strings that did not fit replace the usual summary, because then nothing was inserted. An
    // overflow of 12 with strings 3 and 7 in a block named menu gives: menu: 12 bytes do not fit
    // (strings 3, 7).
    if (!b.overflowed.empty()) {
        std::string list;
        for (size_t i : b.overflowed)
            list += (list.empty() ? "" : ", ") + std::to_string(i);
        return b.name + ": " + std::to_string(b.overflow) + " bytes do not fit (strings " + list +
               ")";
    }
    return b.name + ": " + std::to_string(b.strings) + " strings, " + std::to_string(b.changed) +
           " changed, " + std::to_string(b.moved) + " moved; " + std::to_string(b.used) +
           " bytes of free space used, " + std::to_string(b.left) + " left";
}

} // namespace zekto
