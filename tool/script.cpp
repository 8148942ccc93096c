// The script commands: dump-script writes a game's text by its pointer
// tables, insert-script puts an edited script back, moving what grew.
#include "commands.h"

#include <cstdio>
#include <memory>

#include "script.h"
#include "table.h"

namespace
{

// What both commands start from: the project, its table and the image.
struct Loaded {
    zekto::Project project;
    zekto::Table table;
    // A writable copy rather than a view, because insertScript changes it in place.
    std::vector<uint8_t> image;
};

// The table's path: as the project names it, relative to the project's
// directory unless it is absolute.
std::string tablePath(const std::string &projectPath, const std::string &table)
{
    // An empty name comes back empty, without the project's directory in front of it.
    if (table.empty() || table[0] == '/')
        return table;
    // "hacks/game.toml" with "game.tbl" gives "hacks/game.tbl": the slash is kept by the + 1. A
    // project path without a slash leaves the table's name as it is, relative to the current
    // directory.
    size_t slash = projectPath.rfind('/');
    return slash == std::string::npos ? table : projectPath.substr(0, slash + 1) + table;
}

// TOOL_OK, or the status after the message ("PROJECT:LINE: what is wrong").
int load(const std::string &projectPath, const std::string &imagePath, Loaded *l)
{
    // Holds the project file's bytes while parseProject reads them through a string_view; it must
    // stay in place until that call returns.
    std::vector<uint8_t> text;
    if (int st = readInput(projectPath, &text))
        return st;
    // Read before the project is parsed, because parseProject needs the image's size. A failure
    // from here on leaves *l partly filled, so callers must not use it after a non-zero status.
    if (int st = readInput(imagePath, &l->image))
        return st;
    zekto::Result<zekto::Project> p = zekto::parseProject(
        std::string_view((const char *)text.data(), text.size()), l->image.size());
    if (!p) {
        return toolErrorAt(TOOL_USAGE, projectPath, p.failure().where, p.failure().what);
    }
    // Has to come before the table is loaded: the table's name is read from l->project, and *p is
    // moved from after this line.
    l->project = std::move(*p);
    return loadTable(tablePath(projectPath, l->project.table), &l->table);
}

// The --help footers: the project file's keys and the script's form.
const char *const kProjectHelp =
    "The project file (TOML), offsets as in the file:\n"
    "  table = \"game.tbl\"             the table file, relative to the project file\n"
    "  header = 512                   copier header bytes the maps count (default: 512 for\n"
    "                                 lorom and hirom when the size mod 1024 is 512)\n"
    "  free = [[0x1C000, 0x1FFFF]]    inclusive ranges where moved text may go\n"
    "  [[block]]                      one pointer table:\n"
    "  name = \"dialog\"                one word, as the script's headers give it\n"
    "  map = \"lorom\"                  linear | gb | lorom | hirom | gba\n"
    "  pointers = 0x1A000             the first pointer's offset, and\n"
    "  count = 120                    how many there are; or instead\n"
    "  pointer-list = [0x26B7, ...]   each pointer's own offset\n"
    "  size = 2                       bytes a pointer: 2, 3 or 4 (gb 2, gba 4)\n"
    "  stride = 2                     bytes from one pointer to the next (default size)\n"
    "  endian = \"little\"              or \"big\"\n"
    "  bank = 0x03                    the bank 2-byte gb/lorom/hirom pointers reach\n"
    "  base = 0                       linear: offset = value + base\n"
    "  free = [[0x1F000, 0x1F7FF]]    more room for this block only\n"
    "  length = 16                    fixed-length strings of 16 bytes,\n"
    "  pad = 0x00                     filled past their text with pad\n"
    "See man zekto-tool.";
// The exit statuses named here are those the closure in addInsertScript returns, so a change to
// either must be made in both.
const char *const kScriptHelp =
    "The script (UTF-8), as dump-script writes it:\n"
    "  [dialog 0]                the string of pointer 0 of block dialog\n"
    "  # 0x01A345, 12 bytes      comments follow the header\n"
    "  How are                   a line end is the table's line-break token;\n"
    "  you?<end>                 the text ends on the line with an end token\n"
    "                            (<$XX> is a raw byte)\n"
    "  [dialog 2] = [dialog 0]   pointer 2 shares the string of pointer 0\n"
    "Unchanged strings keep their bytes; changed ones go in place when they fit, else\n"
    "first fit into the block's free ranges, the project's, then what moved strings\n"
    "left. Exit status 1 when something does not fit or a character has no table\n"
    "entry, 2 for a bad project file or script. See man zekto-tool.";

void addDumpScript(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string project, image, out;
    };
    // Shared with the closures, because CLI11 writes into these fields after this function has
    // returned and the command reads them later still.
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "dump-script", "Write the script of every string the project's pointer tables point at");
    sub->add_option("PROJECT", a->project, "The project file (TOML) that says where the text is")
        ->type_name("FILE")
        ->required();
    sub->add_option("IMAGE", a->image, "The image to read")->type_name("FILE")->required();
    sub->add_option("-o,--output", a->out, "Write the script to OUT (default: standard output)")
        ->type_name("OUT");
    sub->footer(kProjectHelp);
    // Parsing only stores the work in run. a is captured by value to keep the arguments alive; run
    // by reference, so it must outlive the parse.
    sub->callback([a, &run] {
        run = [a] {
            Loaded l;
            if (int st = load(a->project, a->image, &l))
                return st;
            // The whole script is built in memory before any of it goes out, to a file or to
            // standard output.
            std::string script =
                zekto::dumpScript(l.project, l.table, l.image.data(), l.image.size());
            if (!a->out.empty())
                return writeOutput(a->out, std::vector<uint8_t>(script.begin(), script.end()));
            // Written by its length, so a zero byte would not cut the text short and a percent
            // sign has no special meaning.
            fwrite(script.data(), 1, script.size(), stdout);
            // fwrite's result is not looked at; the status comes from flushing.
            return flushOutput();
        };
    });
}

// Parses the script against the project and table, lets insertScript edit the loaded image in
// memory, prints a line for each block and writes the copy last. --dry-run takes the same path up
// to the write, so it meets the same errors and prints the same report.
void addInsertScript(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string project, image, script, out;
        bool dryRun = false, fixChecksum = false;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "insert-script", "Write a copy of IMAGE to OUT with the script's texts, strings that no "
                         "longer fit moved into free space and their pointers rewritten");
    sub->add_option("PROJECT", a->project, "The project file (TOML) that says where the text is")
        ->type_name("FILE")
        ->required();
    sub->add_option("IMAGE", a->image, "The image to copy; it is not written")
        ->type_name("FILE")
        ->required();
    sub->add_option("SCRIPT", a->script, "The script, as dump-script writes it")
        ->type_name("FILE")
        ->required();
    // Not marked required, since --dry-run does without it; the closure checks the pair itself.
    sub->add_option("-o,--output", a->out, "The file to write")->type_name("OUT");
    sub->add_flag("--dry-run", a->dryRun, "Print what would be done and write nothing");
    addFixChecksumFlag(sub, a->fixChecksum);
    sub->footer(kScriptHelp);
    sub->callback([a, &run] {
        run = [a] {
            // Comes first so that a missing -o is reported before any file is read. With both -o
            // and --dry-run, OUT is accepted but not written.
            if (a->out.empty() && !a->dryRun)
                return toolError(TOOL_USAGE, "insert-script needs -o OUT (or --dry-run)");
            Loaded l;
            if (int st = load(a->project, a->image, &l))
                return st;
            std::vector<uint8_t> text;
            if (int st = readInput(a->script, &text))
                return st;
            // Needs the project and the table, so it has to follow load.
            zekto::Result<zekto::Script> script = zekto::parseScript(
                std::string_view((const char *)text.data(), text.size()), l.project, l.table);
            // A script that does not parse never reaches insertScript; its failure is wrapped as a
            // failed report, so the branch below handles errors from both steps.
            zekto::Result<zekto::InsertReport> report =
                script ? zekto::insertScript(l.project, l.table, *script, &l.image)
                       : zekto::Result<zekto::InsertReport>(script.failure());
            if (!report) {
                const zekto::Failure &f = report.failure();
                // A character without a table entry gives TOOL_FAIL, and other failures
                // TOOL_USAGE. The place is reported against the script file, not the project.
                return toolErrorAt(f.kind == zekto::SCRIPT_NO_ENTRY ? (int)TOOL_FAIL
                                                                    : (int)TOOL_USAGE,
                                   a->script, f.where, f.what);
            }
            // A report can succeed and still say that the texts do not fit. Only the blocks with
            // strings left over are then listed, on standard error, and the edited image is
            // dropped with l.
            if (!report->fits) {
                for (const zekto::BlockReport &b : report->blocks)
                    if (!b.overflowed.empty())
                        fprintf(stderr, "%s\n", zekto::reportLine(b).c_str());
                // The cast keeps the lambda's return type consistent: it is deduced, so every
                // return in it must have the type int.
                return (int)TOOL_FAIL;
            }
            for (const zekto::BlockReport &b : report->blocks)
                printf("%s\n", zekto::reportLine(b).c_str());
            // The report is flushed before OUT is written, so if standard output fails the command
            // stops with no file made.
            if (int st = flushOutput())
                return st;
            return a->dryRun ? (int)TOOL_OK : writeImage(a->out, l.image, a->fixChecksum);
        };
    });
}

} // namespace

// Both commands store their work in the same run; the subcommand that CLI11 parses decides which
// closure it holds.
void addScriptCommands(CLI::App &app, ToolRun &run)
{
    addDumpScript(app, run);
    addInsertScript(app, run);
}
