// The text subcommands of zekto-tool: find-text (relative search), dump,
// encode and insert, over table files.
#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "number.h"
#include "relsearch.h"
#include "table.h"
#include "utf8.h"

namespace
{

// TEXT as typed; false (after the message) when it is not UTF-8.
bool textArgument(const std::string &typed, std::u32string *text)
{
    auto decoded = zekto::decodeUtf8(typed);
    if (!decoded) {
        toolError(TOOL_USAGE, "TEXT is not UTF-8");
        return false;
    }
    *text = *decoded;
    return true;
}

} // namespace

int loadTable(const std::string &path, zekto::Table *table)
{
    std::vector<uint8_t> bytes;
    if (int st = readInput(path, &bytes))
        return st;
    zekto::Result<zekto::Table> parsed =
        zekto::parseTable(std::string_view((const char *)bytes.data(), bytes.size()));
    if (!parsed) {
        return toolErrorAt(TOOL_USAGE, path, parsed.failure().where, parsed.failure().what);
    }
    *table = std::move(*parsed);
    return TOOL_OK;
}

namespace
{

// The alphabets --alphabet names, in the order given: built-in names, or
// files of one alphabet a line. TOOL_OK, or TOOL_USAGE after the message.
int loadAlphabets(const std::vector<std::string> &names, std::vector<std::u32string> *alphabets)
{
    if (names.empty())
        return TOOL_OK; // the options' default, latin
    alphabets->clear();
    for (const std::string &name : names) {
        if (auto builtin = zekto::builtinAlphabets(name)) {
            alphabets->insert(alphabets->end(), builtin->begin(), builtin->end());
            continue;
        }
        if (access(name.c_str(), F_OK) != 0)
            return toolError(TOOL_USAGE, "--alphabet " + zekto::quotedForMessage(name) +
                                             " is neither an alphabet (" + zekto::kAlphabetNames +
                                             ") nor a file");
        std::vector<uint8_t> bytes;
        if (int st = readInput(name, &bytes))
            return st;
        zekto::Result<std::vector<std::u32string>> parsed =
            zekto::parseAlphabets(std::string_view((const char *)bytes.data(), bytes.size()));
        if (!parsed) {
            return toolErrorAt(TOOL_USAGE, name, parsed.failure().where, parsed.failure().what);
        }
        alphabets->insert(alphabets->end(), parsed->begin(), parsed->end());
    }
    return TOOL_OK;
}

// A large file is searched in parts, a thread each, read in blocks through
// a descriptor of the thread's own: mapping it would cost the setting up of
// every page (most of the time on a file in the page cache), and one reader
// copying it all would cost as much again as the search.
const uint64_t kPartedFrom = 32u << 20; // smaller files are viewed whole
const size_t kBlock = 1u << 20;
const unsigned kMaxParts = 4;

// Matches of text from offset begin up to end (where a match may start) in
// the file at path of size bytes, at most opt.maxMatches kept; false with
// *why set when the file cannot be read.
bool searchPart(const std::string &path, uint64_t size, uint64_t begin, uint64_t end,
                std::u32string_view text, const zekto::FindTextOptions &opt,
                zekto::FindTextResult *r, std::string *why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || lseek(fd, (off_t)begin, SEEK_SET) < 0) {
        *why = "cannot read " + path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    // A block also holds the bytes after it that a match starting in it
    // takes, and the next block starts with them.
    size_t span = text.size() * (opt.width == 2 ? 2 : 1);
    std::vector<uint8_t> buf(kBlock + span);
    size_t held = 0; // bytes of buf already read: those carried over
    zekto::FindTextOptions partOpt = opt;
    for (uint64_t at = begin; at < end;) {
        uint64_t want = std::min<uint64_t>(end - at, kBlock) + span - 1;
        want = std::min<uint64_t>(want, size - at);
        ssize_t n = zekto::sys::readFull(fd, buf.data() + held, (size_t)want - held);
        if (n < 0) {
            *why = "cannot read " + path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        size_t have = held + (size_t)n;
        if (have < span)
            break; // the file ends (or shrank) before another match could fit
        partOpt.maxMatches = opt.maxMatches - r->matches.size();
        zekto::FindTextResult b = zekto::findText(buf.data(), have, text, partOpt);
        for (zekto::TextMatch &m : b.matches) {
            m.offset += at;
            r->matches.push_back(std::move(m));
        }
        r->total += b.total;
        uint64_t step = std::min<uint64_t>(end - at, kBlock);
        if (have <= step)
            break;
        held = have - (size_t)step;
        memmove(buf.data(), buf.data() + step, held);
        at += step;
    }
    close(fd);
    return true;
}

// find-text over a regular file of kPartedFrom bytes or more, in parts;
// nothing for any other input, which is viewed whole instead. *status is
// TOOL_USAGE after the message when a part could not be read.
std::optional<zekto::FindTextResult> findInParts(const std::string &path, std::u32string_view text,
                                                 const zekto::FindTextOptions &opt, int *status)
{
    struct stat st;
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (uint64_t)st.st_size < kPartedFrom)
        return std::nullopt;
    uint64_t size = (uint64_t)st.st_size;
    size_t span = text.size() * (opt.width == 2 ? 2 : 1);
    if (span > size)
        return zekto::FindTextResult{};
    uint64_t starts = size - span + 1; // offsets where a match may start
    unsigned parts = std::max(1u, std::min(kMaxParts, std::thread::hardware_concurrency()));
    std::vector<zekto::FindTextResult> found(parts);
    std::vector<std::string> why(parts);
    std::vector<char> ok(parts, 0);
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < parts; k++) {
        uint64_t begin = starts / parts * k,
                 end = k + 1 == parts ? starts : starts / parts * (k + 1);
        threads.emplace_back([&, k, begin, end] {
            ok[k] = searchPart(path, size, begin, end, text, opt, &found[k], &why[k]);
        });
    }
    for (std::thread &t : threads)
        t.join();
    zekto::FindTextResult r;
    for (unsigned k = 0; k < parts; k++) {
        if (!ok[k]) {
            *status = toolError(TOOL_USAGE, why[k]);
            return zekto::FindTextResult{};
        }
        for (zekto::TextMatch &m : found[k].matches)
            if (r.matches.size() < opt.maxMatches)
                r.matches.push_back(std::move(m));
        r.total += found[k].total;
    }
    return r;
}

void addFindText(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string image, text, max = "50", table, wildcard;
        std::vector<std::string> alphabets;
        int width = 1;
        bool bigEndian = false;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "find-text", "Relative search: find TEXT whatever its codes, when each alphabet it uses "
                     "(capitals, small letters, digits, or kana) is stored as consecutive codes");
    sub->add_option("IMAGE", a->image, "The image to search")->type_name("FILE")->required();
    sub->add_option("TEXT", a->text, "The text to find; it needs two characters of one alphabet")
        ->type_name("")
        ->required();
    sub->add_option("--width", a->width, "Bytes a code: 1, or 2 for 16-bit codes")
        ->check(CLI::IsMember({1, 2}));
    sub->add_flag("--big-endian", a->bigEndian, "16-bit codes are stored high byte first");
    sub->add_option("--max", a->max, "Print at most N matches (default 50)")
        ->type_name("N")
        ->check(kNumber);
    sub->add_option("--write-table", a->table, "Write the table of the first match to FILE")
        ->type_name("FILE");
    sub->add_option("--alphabet", a->alphabets,
                    "The alphabets: latin (the default), hiragana, katakana, hiragana-unicode, "
                    "katakana-unicode, or a FILE of one alphabet a line; may be given again")
        ->type_name("NAME|FILE")
        ->allow_extra_args(false);
    sub->add_option("--wildcard", a->wildcard, "The character C of TEXT matches any one code")
        ->type_name("C");
    sub->callback([a, &run] {
        run = [a] {
            std::u32string text;
            if (!textArgument(a->text, &text))
                return (int)TOOL_USAGE;
            zekto::FindTextOptions opt;
            if (!a->wildcard.empty()) {
                zekto::Result<std::u32string> w = zekto::decodeUtf8(a->wildcard);
                if (!w || w->size() != 1)
                    return toolError(TOOL_USAGE, "--wildcard takes one character, not " +
                                                     zekto::quotedForMessage(a->wildcard));
                opt.wildcard = (*w)[0];
            }
            if (int st = loadAlphabets(a->alphabets, &opt.alphabets))
                return st;
            zekto::Status searchable = zekto::checkSearchText(text, opt);
            if (!searchable)
                return toolError(TOOL_USAGE, searchable.failure().what);
            uint64_t max = toNumber(a->max);
            if (max == 0)
                return toolError(TOOL_USAGE, "--max must be at least 1");
            opt.width = a->width;
            opt.bigEndian = a->bigEndian;
            opt.maxMatches = max < SIZE_MAX ? (size_t)max : SIZE_MAX;
            int status = TOOL_OK;
            std::optional<zekto::FindTextResult> parted = findInParts(a->image, text, opt, &status);
            if (status != TOOL_OK)
                return status;
            zekto::FindTextResult r;
            if (parted) {
                r = std::move(*parted);
            } else {
                zekto::sys::FileView image;
                if (int st = viewInput(a->image, &image))
                    return st;
                r = zekto::findText(image.data(), image.size(), text, opt);
            }
            for (const zekto::TextMatch &m : r.matches)
                printf("%s\n", zekto::matchLine(m, text, opt).c_str());
            if (int st = flushOutput())
                return st;
            if (r.total > r.matches.size()) {
                uint64_t more = r.total - r.matches.size();
                toolError(TOOL_OK, std::to_string(more) +
                                       (more == 1 ? " more match" : " more matches") +
                                       " not shown (see --max)");
            }
            if (r.matches.empty())
                return (int)TOOL_FAIL;
            if (a->table.empty())
                return (int)TOOL_OK;
            std::string table = zekto::matchTable(r.matches[0], text, opt);
            return writeOutput(a->table, std::vector<uint8_t>(table.begin(), table.end()));
        };
    });
}

void addDump(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string image, table, from, to;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "dump", "Print the bytes FROM..TO (inclusive) decoded through a table, a string a line "
                "(line breaks as \\n, backslashes as \\\\)");
    sub->add_option("IMAGE", a->image, "The image to read")->type_name("FILE")->required();
    sub->add_option("--table", a->table, "The table file")->type_name("FILE")->required();
    sub->add_option("FROM", a->from, "First offset")
        ->type_name("NUMBER")
        ->required()
        ->check(kNumber);
    sub->add_option("TO", a->to, "Last offset")->type_name("NUMBER")->required()->check(kNumber);
    sub->callback([a, &run] {
        run = [a] {
            zekto::Table table;
            if (int st = loadTable(a->table, &table))
                return st;
            zekto::sys::FileView image;
            if (int st = viewInput(a->image, &image))
                return st;
            uint64_t from = toNumber(a->from), to = toNumber(a->to);
            if (from > to)
                return toolError(TOOL_USAGE, "FROM is after TO");
            if (to >= image.size())
                return toolError(TOOL_USAGE, "TO 0x" + zekto::hexUpper(to, 6) +
                                                 " is past the end of the image (" +
                                                 std::to_string(image.size()) + " bytes)");
            // A line at a time, so that a dump never holds more than one string.
            const uint8_t *bytes = image.data() + from;
            size_t size = (size_t)(to - from + 1);
            for (size_t at = 0; at < size;) {
                zekto::DecodedString s =
                    zekto::decodeString(table, bytes + at, size - at, from + at);
                std::string line = zekto::hexUpper(s.offset, 6) + ": " + s.text + "\n";
                fwrite(line.data(), 1, line.size(), stdout);
                at += s.size;
            }
            return flushOutput();
        };
    });
}

// Where encode and insert take their text: TEXT on the command line, or
// the file --text-file names ("-": standard input), for a text of any length.
struct TextSource {
    std::string typed, file;
};

void addTextSource(CLI::App *sub, TextSource &src)
{
    CLI::Option *text =
        sub->add_option("TEXT", src.typed,
                        "The text; <$XX> stands for the byte XX, \\n for a line break and \\\\ "
                        "for a backslash")
            ->type_name("");
    CLI::Option *file = sub->add_option("--text-file", src.file,
                                        "Take the text from FILE (- for standard input) instead "
                                        "of TEXT; one line end at its end is dropped")
                            ->type_name("FILE");
    text->excludes(file);
    file->excludes(text);
}

// The text of src encoded through the table at path; status TOOL_OK,
// TOOL_FAIL for a character with no entry, TOOL_USAGE for a bad table or text.
int encodeSource(const std::string &tablePath, const TextSource &src, std::vector<uint8_t> *bytes,
                 zekto::Table *kept = nullptr)
{
    zekto::Table own;
    zekto::Table &table = kept ? *kept : own;
    if (int st = loadTable(tablePath, &table))
        return st;
    std::string typed = src.typed;
    if (!src.file.empty()) {
        std::vector<uint8_t> content;
        if (int st = readInput(src.file, &content))
            return st;
        typed.assign(content.begin(), content.end());
        if (!typed.empty() && typed.back() == '\n')
            typed.pop_back();
        if (!typed.empty() && typed.back() == '\r')
            typed.pop_back();
    }
    std::u32string text;
    if (!textArgument(typed, &text))
        return TOOL_USAGE;
    zekto::Result<std::vector<uint8_t>> encoded = zekto::encodeText(table, text);
    if (!encoded)
        return toolError(TOOL_FAIL, encoded.failure().what);
    *bytes = std::move(*encoded);
    return TOOL_OK;
}

// What insert says when the table has end tokens and the new text of
// length bytes does not end where the string at offset did: it runs past
// that string's end token, or stops short and leaves its tail. Empty when
// it ends there, or there was no such string.
std::string endTokenNote(const zekto::Table &table, const std::vector<uint8_t> &image,
                         uint64_t offset, size_t length)
{
    bool ends = false;
    for (const zekto::TableEntry &e : table.entries)
        ends = ends || e.kind == zekto::TOKEN_END;
    if (!ends || offset >= image.size())
        return "";
    const size_t left = image.size() - offset;
    zekto::DecodedString old = zekto::decodeString(table, image.data() + offset, left, offset);
    if (old.size == left || old.size == length) // no end token before the image's end
        return "";
    const std::string at = "the string that was at 0x" + zekto::hexUpper(offset, 6) + " (" +
                           std::to_string(old.size) + " bytes with its end token)";
    if (length > old.size)
        return "the text runs " + std::to_string(length - old.size) +
               " bytes past the end token of " + at + ", over what follows it";
    return "the text stops " + std::to_string(old.size - length) + " bytes short of the end of " +
           at + "; its last " + std::to_string(old.size - length) + " bytes are left as they were";
}

// Whether TEXT or --text-file was given; TEXT may be given empty.
bool textGiven(CLI::App *sub)
{
    return sub->count("TEXT") + sub->count("--text-file") > 0;
}

void addEncode(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string table;
        TextSource text;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "encode", "Print TEXT encoded through a table, as hex pairs ready to type into Edit Data");
    sub->add_option("--table", a->table, "The table file")->type_name("FILE")->required();
    addTextSource(sub, a->text);
    sub->callback([a, sub, &run] {
        if (!textGiven(sub))
            throw CLI::RequiredError("TEXT or --text-file");
        run = [a] {
            std::vector<uint8_t> bytes;
            if (int st = encodeSource(a->table, a->text, &bytes))
                return st;
            printf("%s\n", zekto::hexBytes(bytes.data(), bytes.size()).c_str());
            return flushOutput();
        };
    });
}

void addInsert(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string image, offset, table, out, maxLength;
        TextSource text;
        bool fixChecksum = false;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "insert", "Write a copy of IMAGE to OUT with TEXT, encoded through a table, at OFFSET");
    sub->add_option("IMAGE", a->image, "The image to copy; it is not written")
        ->type_name("FILE")
        ->required();
    sub->add_option("OFFSET", a->offset, "Where the text goes")
        ->type_name("NUMBER")
        ->required()
        ->check(kNumber);
    addTextSource(sub, a->text);
    sub->add_option("--table", a->table, "The table file")->type_name("FILE")->required();
    sub->add_option("-o,--output", a->out, "The file to write")->type_name("OUT")->required();
    sub->add_option("--max-length", a->maxLength, "Refuse a text of more than N bytes")
        ->type_name("N")
        ->check(kNumber);
    addFixChecksumFlag(sub, a->fixChecksum);
    sub->callback([a, sub, &run] {
        if (!textGiven(sub))
            throw CLI::RequiredError("TEXT or --text-file");
        run = [a] {
            std::vector<uint8_t> bytes;
            zekto::Table table;
            if (int st = encodeSource(a->table, a->text, &bytes, &table))
                return st;
            std::vector<uint8_t> image;
            if (int st = readInput(a->image, &image))
                return st;
            uint64_t max = a->maxLength.empty() ? UINT64_MAX : toNumber(a->maxLength);
            const uint64_t offset = toNumber(a->offset);
            const std::string note = endTokenNote(table, image, offset, bytes.size());
            zekto::Status put = zekto::insertBytes(&image, offset, bytes, max);
            if (!put)
                return toolError(TOOL_FAIL, put.failure().what);
            if (!note.empty())
                toolError(TOOL_OK, note);
            return writeImage(a->out, image, a->fixChecksum);
        };
    });
}

} // namespace

void addTextCommands(CLI::App &app, ToolRun &run)
{
    addFindText(app, run);
    addDump(app, run);
    addEncode(app, run);
    addInsert(app, run);
}
