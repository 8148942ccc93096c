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
    std::vector<uint8_t> image;
};

// The table's path: as the project names it, relative to the project's
// directory unless it is absolute.
std::string tablePath(const std::string &projectPath, const std::string &table)
{
    if (table.empty() || table[0] == '/')
        return table;
    size_t slash = projectPath.rfind('/');
    return slash == std::string::npos ? table : projectPath.substr(0, slash + 1) + table;
}

// TOOL_OK, or the status after the message ("PROJECT:LINE: what is wrong").
int load(const std::string &projectPath, const std::string &imagePath, Loaded *l)
{
    std::vector<uint8_t> text;
    if (int st = readInput(projectPath, &text))
        return st;
    if (int st = readInput(imagePath, &l->image))
        return st;
    zekto::Result<zekto::Project> p = zekto::parseProject(
        std::string_view((const char *)text.data(), text.size()), l->image.size());
    if (!p) {
        fprintf(stderr, "%s:%llu: %s\n", projectPath.c_str(), (unsigned long long)p.failure().where,
                p.failure().what.c_str());
        return TOOL_USAGE;
    }
    l->project = std::move(*p);
    const std::string path = tablePath(projectPath, l->project.table);
    std::vector<uint8_t> tableText;
    if (int st = readInput(path, &tableText))
        return st;
    zekto::TableProblem problem;
    if (!zekto::parseTable(std::string(tableText.begin(), tableText.end()), &l->table, &problem)) {
        fprintf(stderr, "%s:%zu: %s\n", path.c_str(), problem.line, problem.what.c_str());
        return TOOL_USAGE;
    }
    return TOOL_OK;
}

void addDumpScript(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string project, image, out;
    };
    auto a = std::make_shared<Args>();
    CLI::App *sub = app.add_subcommand(
        "dump-script", "Write the script of every string the project's pointer tables point at");
    sub->add_option("PROJECT", a->project, "The project file (TOML) that says where the text is")
        ->type_name("FILE")
        ->required();
    sub->add_option("IMAGE", a->image, "The image to read")->type_name("FILE")->required();
    sub->add_option("-o,--output", a->out, "Write the script to OUT (default: standard output)")
        ->type_name("OUT");
    sub->callback([a, &run] {
        run = [a] {
            Loaded l;
            if (int st = load(a->project, a->image, &l))
                return st;
            std::string script =
                zekto::dumpScript(l.project, l.table, l.image.data(), l.image.size());
            if (!a->out.empty())
                return writeOutput(a->out, std::vector<uint8_t>(script.begin(), script.end()));
            fwrite(script.data(), 1, script.size(), stdout);
            return flushOutput();
        };
    });
}

void addInsertScript(CLI::App &app, ToolRun &run)
{
    struct Args {
        std::string project, image, script, out;
        bool dryRun = false;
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
    sub->add_option("-o,--output", a->out, "The file to write")->type_name("OUT");
    sub->add_flag("--dry-run", a->dryRun, "Print what would be done and write nothing");
    sub->callback([a, &run] {
        run = [a] {
            if (a->out.empty() && !a->dryRun)
                return toolError(TOOL_USAGE, "insert-script needs -o OUT (or --dry-run)");
            Loaded l;
            if (int st = load(a->project, a->image, &l))
                return st;
            std::vector<uint8_t> text;
            if (int st = readInput(a->script, &text))
                return st;
            zekto::Result<zekto::Script> script = zekto::parseScript(
                std::string_view((const char *)text.data(), text.size()), l.project, l.table);
            zekto::Result<zekto::InsertReport> report =
                script ? zekto::insertScript(l.project, l.table, *script, &l.image)
                       : zekto::Result<zekto::InsertReport>(script.failure());
            if (!report) {
                const zekto::Failure &f = report.failure();
                fprintf(stderr, "%s:%llu: %s\n", a->script.c_str(), (unsigned long long)f.where,
                        f.what.c_str());
                return f.kind == zekto::SCRIPT_NO_ENTRY ? (int)TOOL_FAIL : (int)TOOL_USAGE;
            }
            if (!report->fits) {
                for (const zekto::BlockReport &b : report->blocks)
                    if (!b.overflowed.empty())
                        fprintf(stderr, "%s\n", zekto::reportLine(b).c_str());
                return (int)TOOL_FAIL;
            }
            for (const zekto::BlockReport &b : report->blocks)
                printf("%s\n", zekto::reportLine(b).c_str());
            if (int st = flushOutput())
                return st;
            return a->dryRun ? (int)TOOL_OK : writeOutput(a->out, l.image);
        };
    });
}

} // namespace

void addScriptCommands(CLI::App &app, ToolRun &run)
{
    addDumpScript(app, run);
    addInsertScript(app, run);
}
