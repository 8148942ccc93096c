// Installing and the documentation: what `cmake --install` puts where, that
// the installed program and the build tree's program both find their font on
// their own, that the man pages render cleanly and document every command
// and option that --help lists, as the README's tables do, that
// ARCHITECTURE.md names every source file, and that the README's pictures
// are still what doc/shots.txt makes of the demo image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "support.h"

namespace
{

const std::string kSource = ZEKTO_SOURCE_DIR;

std::string build_dir()
{
    std::string bin = ZEKTO_BIN;
    return bin.substr(0, bin.rfind('/'));
}

std::string read_text(const std::string &path)
{
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int shell(const std::string &cmd)
{
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// The cmake that configured this build, so that the test installs with the
// same version that wrote the install rules.
std::string cmake_command()
{
    std::istringstream cache(read_text(build_dir() + "/CMakeCache.txt"));
    const std::string key = "CMAKE_COMMAND:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return "cmake";
}

// Installs the build under prefix; the output goes to log on failure.
void install_to(const std::string &prefix, const std::string &log)
{
    std::string cmd = quote(cmake_command()) + " --install " + quote(build_dir()) + " --prefix " +
                      quote(prefix) + " >" + quote(log) + " 2>&1";
    ASSERT_EQ(shell(cmd), 0) << cmd << "\n" << read_text(log);
}

// Runs bin in dir on image with a one-shot headless script and GRXFONT unset,
// so the program has to find its font by itself; returns the exit status.
int shot_without_grxfont(const Scratch &dir, const std::string &bin, const std::string &image)
{
    dir.write("script.txt", std::string("pass\nshot shot.png\n"));
    std::string cmd = "cd " + quote(dir.dir) + " && env -u GRXFONT " +
                      "GRX20DRV='headless script=script.txt' " + quote(bin) + " " + quote(image) +
                      " >out.txt 2>err.txt";
    return shell(cmd);
}

bool executable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

TEST(Install, PutsProgramFontDemoAndManPageUnderThePrefix)
{
    Scratch s;
    std::string prefix = s.path("prefix");
    install_to(prefix, s.path("install.log"));
    EXPECT_TRUE(executable(prefix + "/bin/zekto"));
    EXPECT_TRUE(executable(prefix + "/bin/zekto-tool"));
    EXPECT_EQ(shell(quote(prefix + "/bin/zekto-tool") + " --help >/dev/null"), 0);
    EXPECT_EQ(read_file(prefix + "/share/zekto/fonts/pc8x8.fnt"), font_bytes());
    const struct {
        const char *installed, *source;
    } files[] = {
        {"/share/zekto/demo.smc", "/samples/demo.smc"},
        {"/share/man/man1/zekto.1", "/doc/zekto.1"},
        {"/share/man/man1/zekto-tool.1", "/doc/zekto-tool.1"},
    };
    for (const auto &f : files) {
        Bytes want = read_file(kSource + f.source);
        ASSERT_FALSE(want.empty()) << f.source;
        EXPECT_EQ(read_file(prefix + f.installed), want) << f.installed;
    }
}

TEST(Install, InstalledProgramFindsItsFontFromAnotherDirectory)
{
    Scratch s, elsewhere;
    std::string prefix = s.path("prefix");
    install_to(prefix, s.path("install.log"));
    std::string bin = prefix + "/bin/zekto", demo = prefix + "/share/zekto/demo.smc";

    ASSERT_EQ(shot_without_grxfont(elsewhere, bin, demo), 0)
        << read_text(elsewhere.path("err.txt"));
    Shot shot = load_shot(elsewhere.path("shot.png"));
    EXPECT_EQ(text_mismatch(shot, "Zekto v0.8", 557, 341, 15, 0), 0);

    // The font it drew with is the installed copy: with the "Z" of that copy
    // inverted, the title's first letter comes out inverted.
    std::string fnt = prefix + "/share/zekto/fonts/pc8x8.fnt";
    Bytes font = read_file(fnt);
    ASSERT_EQ(font.size(), 2048u);
    for (int r = 0; r < 8; r++)
        font[8 * 'Z' + r] ^= 0xFF;
    s.write("prefix/share/zekto/fonts/pc8x8.fnt", font);
    ASSERT_EQ(shot_without_grxfont(elsewhere, bin, demo), 0);
    shot = load_shot(elsewhere.path("shot.png"));
    EXPECT_EQ(text_mismatch(shot, "Z", 557, 341, 15, 0), 64);
    EXPECT_EQ(text_mismatch(shot, "ekto v0.8", 565, 341, 15, 0), 0);
}

TEST(Install, BuildTreeProgramFindsTheBuildFont)
{
    Scratch elsewhere;
    ASSERT_EQ(shot_without_grxfont(elsewhere, ZEKTO_BIN, kSource + "/samples/demo.smc"), 0)
        << read_text(elsewhere.path("err.txt"));
    Shot shot = load_shot(elsewhere.path("shot.png"));
    EXPECT_EQ(text_mismatch(shot, "Zekto v0.8", 557, 341, 15, 0), 0);
}

// The man page doc/NAME as groff renders it in plain text; a rendering that
// fails or warns fails the test.
std::string render_man_page(const std::string &name)
{
    Scratch s;
    std::string page = quote(kSource + "/doc/" + name);
    EXPECT_EQ(shell("groff -man -Tascii -ww -P-cbou " + page + " >" + quote(s.path("page.txt")) +
                    " 2>" + quote(s.path("warnings.txt"))),
              0)
        << name;
    EXPECT_EQ(read_text(s.path("warnings.txt")), "") << name;
    return read_text(s.path("page.txt"));
}

TEST(ManPage, RendersWithoutWarningsAndListsButtonsAndMessages)
{
    if (shell("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    std::string text = render_man_page("zekto.1");
    const char *wanted[] = {
        // Sections.
        "\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nUSAGE\n", "\nKEYS\n", "\nMOUSE\n",
        "\nBUTTONS\n", "\nFILES\n", "\nENVIRONMENT\n", "\nEXIT STATUS\n", "\nEXAMPLES\n",
        // The buttons, each a tag of its own.
        " Select Bank\n", " Edit Tiles\n", " Edit Data\n", " Search:\n", " Replace:\n", " Tile ",
        " Data ", " Edit ", " Find ", " Find Next\n", " Replace\n", " Wildcard\n", " Undo ",
        " Save ",
        // The start-up messages, as printed.
        " No graphics driver found\n", " No mouse driver detected\n", " Cannot open image.\n",
        " Cannot allocate enough memory.\n", " Error opening file or file zero length.\n",
        // Files and variables.
        "zekto.smc", "zekto.BAK", "pc8x8.fnt", "GRX20DRV", "GRXFONT"};
    for (const char *w : wanted)
        EXPECT_NE(text.find(w), std::string::npos) << "missing \"" << w << "\"";
}

TEST(ManPage, ToolPageRendersWithoutWarningsAndDescribesTheTextCommands)
{
    if (shell("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    std::string text = render_man_page("zekto-tool.1");
    const char *wanted[] = {"\nTEXT COMMANDS\n",
                            "\n       find-text ",
                            "\n       dump IMAGE --table FILE FROM TO\n",
                            "\n       encode --table FILE TEXT|--text-file FILE\n",
                            "\n       insert ",
                            "00B2AC A=0B ' '=0A",
                            "no table entry for \"p\" at column 1",
                            "FILE:LINE: what is wrong",
                            "--write-table FILE",
                            "--max-length N",
                            "--text-file FILE",
                            "--big-endian"};
    for (const char *w : wanted)
        EXPECT_NE(text.find(w), std::string::npos) << "missing \"" << w << "\"";
}

// ---------------------------------------------------------------------------
// Every command and option that --help lists has its entry in the man page
// and the README. The lists are read from the programs' own --help, so a
// command or option added later is held to the same rule.

// One option as --help lists it: its names ("-o", "--output").
typedef std::vector<std::string> OptionNames;

struct HelpedCommand {
    std::string path;                 // "apply"; nested commands as "group sub"
    std::vector<OptionNames> options; // without --help, which every command has
};

std::vector<std::string> help_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t indent_of(const std::string &line)
{
    size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

std::string first_word(const std::string &line)
{
    size_t a = indent_of(line);
    size_t b = line.find(' ', a);
    return line.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The entries of the help section headed "heading:" (CLI11's layout: two
// spaces, the entry, its description; continuation lines indented further).
std::vector<std::string> help_section(const std::string &help, const std::string &heading)
{
    std::vector<std::string> entries;
    bool in = false;
    for (const std::string &line : help_lines(help)) {
        if (line == heading + ":") {
            in = true;
            continue;
        }
        if (!in)
            continue;
        if (line.empty() || indent_of(line) == 0)
            break;
        if (indent_of(line) == 2)
            entries.push_back(first_word(line));
    }
    return entries;
}

// The options of a CLI11 help text, their names split at the commas.
std::vector<OptionNames> help_options(const std::string &help)
{
    std::vector<OptionNames> options;
    for (const std::string &entry : help_section(help, "Options")) {
        OptionNames names;
        std::istringstream in(entry);
        for (std::string name; std::getline(in, name, ',');)
            names.push_back(name);
        if (std::find(names.begin(), names.end(), "--help") == names.end())
            options.push_back(names);
    }
    return options;
}

// zekto-tool's commands and their options, from its --help and each
// command's own, nested groups included.
void tool_commands(const Scratch &s, const std::string &path, std::vector<HelpedCommand> *out)
{
    std::vector<std::string> args;
    std::istringstream words(path);
    for (std::string w; words >> w;)
        args.push_back(w);
    args.push_back("--help");
    RunResult r = run_tool(s, args);
    EXPECT_EQ(r.status, 0) << path << " --help: " << r.err;
    if (!path.empty())
        out->push_back({path, help_options(r.out)});
    for (const std::string &sub : help_section(r.out, "Subcommands"))
        tool_commands(s, path.empty() ? sub : path + " " + sub, out);
}

// Whether name stands in text as a word of its own: not part of a longer
// option name or word.
bool has_word(const std::string &text, const std::string &name)
{
    auto part = [](char c) { return isalnum((unsigned char)c) || c == '-' || c == '_'; };
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        size_t end = at + name.size();
        if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end])))
            return true;
    }
    return false;
}

bool has_any(const std::string &text, const OptionNames &names)
{
    for (const std::string &n : names)
        if (has_word(text, n))
            return true;
    return false;
}

std::string joined(const OptionNames &names)
{
    std::string j;
    for (const std::string &n : names)
        j += (j.empty() ? "" : ",") + n;
    return j;
}

// The rendered man page's entry of a command: from its tag (a line at the
// entries' indent that starts with the command's words) to the next tag of
// another command or the next section; empty when there is none.
std::string man_entry(const std::vector<std::string> &page, const std::string &path,
                      const std::vector<HelpedCommand> &all)
{
    auto tag_of = [&](const std::string &line) -> const HelpedCommand * {
        if (indent_of(line) != 7)
            return nullptr;
        const HelpedCommand *best = nullptr;
        for (const HelpedCommand &c : all) {
            std::string rest = line.substr(7);
            if (rest.compare(0, c.path.size(), c.path) == 0 &&
                (rest.size() == c.path.size() || rest[c.path.size()] == ' ') &&
                (!best || c.path.size() > best->path.size()))
                best = &c;
        }
        return best;
    };
    std::string entry;
    bool in = false;
    for (const std::string &line : page) {
        if (!line.empty() && indent_of(line) == 0 && in)
            break;
        const HelpedCommand *tag = tag_of(line);
        if (tag && in && tag->path != path)
            break;
        if (tag && tag->path == path)
            in = true;
        if (in)
            entry += line + "\n";
    }
    return entry;
}

// The README's table rows of a command, one a form of it: those whose first
// cell starts with the command's words.
std::string readme_row(const std::vector<std::string> &readme, const std::string &path)
{
    std::string rows;
    for (const std::string &line : readme)
        if (line.compare(0, 3 + path.size(), "| `" + path) == 0 &&
            (line[3 + path.size()] == ' ' || line[3 + path.size()] == '`'))
            rows += line + "\n";
    return rows;
}

TEST(Docs, EveryToolCommandAndOptionHasItsManAndReadmeEntry)
{
    if (shell("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    Scratch s;
    std::vector<HelpedCommand> commands;
    tool_commands(s, "", &commands);
    ASSERT_FALSE(commands.empty());
    const std::vector<std::string> page = help_lines(render_man_page("zekto-tool.1"));
    const std::vector<std::string> readme = help_lines(read_text(kSource + "/README.md"));
    for (const HelpedCommand &c : commands) {
        std::string entry = man_entry(page, c.path, commands);
        std::string row = readme_row(readme, c.path);
        EXPECT_NE(entry, "") << "zekto-tool.1 has no entry for " << c.path;
        EXPECT_NE(row, "") << "README.md's tables have no row for " << c.path;
        for (const OptionNames &o : c.options) {
            if (!entry.empty()) {
                EXPECT_TRUE(has_any(entry, o))
                    << "zekto-tool.1's entry for " << c.path << " does not name " << joined(o);
            }
            if (!row.empty()) {
                EXPECT_TRUE(has_any(row, o))
                    << "README.md's rows for " << c.path << " do not name " << joined(o);
            }
        }
    }
    // The options of zekto-tool itself.
    RunResult r = run_tool(s, {"--help"});
    std::string page_text, readme_text = read_text(kSource + "/README.md");
    for (const std::string &line : page)
        page_text += line + "\n";
    for (const OptionNames &o : help_options(r.out)) {
        EXPECT_TRUE(has_any(page_text, o)) << "zekto-tool.1 does not name " << joined(o);
        EXPECT_TRUE(has_any(readme_text, o)) << "README.md does not name " << joined(o);
    }
}

TEST(Docs, EveryEditorOptionHasItsManAndReadmeEntry)
{
    if (shell("command -v groff >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "groff is not installed";
    Scratch s;
    RunResult r = run_zekto(s, {"--help"}, "headless");
    ASSERT_EQ(r.status, 0) << r.err;
    // zekto's own layout: the options are the lines of two spaces and "--".
    std::vector<std::string> options;
    for (const std::string &line : help_lines(r.out))
        if (line.compare(0, 4, "  --") == 0)
            options.push_back(first_word(line));
    ASSERT_FALSE(options.empty());
    const std::vector<std::string> page = help_lines(render_man_page("zekto.1"));
    const std::vector<std::string> readme = help_lines(read_text(kSource + "/README.md"));
    for (const std::string &o : options) {
        bool tagged = false, row = false;
        for (const std::string &line : page)
            tagged = tagged || (indent_of(line) == 7 && first_word(line) == o);
        for (const std::string &line : readme)
            row = row || (line.compare(0, 2, "| ") == 0 &&
                          has_word(line.substr(0, line.find(" | ", 2)), o));
        EXPECT_TRUE(tagged) << "zekto.1 has no entry for " << o;
        EXPECT_TRUE(row) << "README.md's option table has no row for " << o;
    }
}

// Every source file is named in ARCHITECTURE.md, by its name or by a
// pattern such as `test_*.cpp`, so that a new file cannot land without its
// bullet.
TEST(Docs, EverySourceFileHasItsArchitectureEntry)
{
    const std::string arch = read_text(kSource + "/ARCHITECTURE.md");
    ASSERT_FALSE(arch.empty());
    std::vector<std::string> names; // the file names of the text's `...`
    for (size_t a = arch.find('`'); a != std::string::npos;) {
        size_t b = arch.find('`', a + 1);
        if (b == std::string::npos)
            break;
        // A file's name or pattern: a name, then an extension.
        std::string n = arch.substr(a + 1, b - a - 1);
        if (n.find('.') != std::string::npos && n[0] != '*' && n[0] != '.')
            names.push_back(n);
        a = arch.find('`', b + 1);
    }
    int files = 0;
    for (const char *folder :
         {"src", "platform", "lib", "tool", "sys", "tests", "bench", "fuzz", "tools"}) {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(kSource + "/" + folder, ec)) {
            std::string base = e.path().filename().string();
            std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::string rel = std::string(folder) + "/" + base;
            files++;
            bool named = false;
            for (const std::string &n : names)
                named = named || fnmatch(n.c_str(), base.c_str(), 0) == 0 ||
                        fnmatch(n.c_str(), rel.c_str(), 0) == 0;
            EXPECT_TRUE(named) << rel << " has no entry in ARCHITECTURE.md";
        }
    }
    EXPECT_GT(files, 0);
}

// ---------------------------------------------------------------------------
// The README's pictures

// Sum of text_mismatch over the characters of text drawn as font tiles of the
// demo image (cyan 3 on black 0) at a pitch of 9 columns from (x, y).
int tiles_mismatch(const Shot &s, const std::string &text, int x, int y)
{
    int bad = 0;
    for (size_t i = 0; i < text.size(); i++)
        bad += text_mismatch(s, text.substr(i, 1), x + 9 * (int)i, y, 3, 0);
    return bad;
}

// Data-window text: the characters of text in the cells from (col, row) on.
int data_mismatch(const Shot &s, const std::string &text, int col, int row)
{
    return tiles_mismatch(s, text, 352 + 9 * col, 1 + 18 * row);
}

// The selection frame of the cells (col1..col2, row) of the data window.
int frame_not_white(const Shot &s, int col1, int col2, int row)
{
    return outline_not(s, 351 + 9 * col1, 18 * row, 360 + 9 * col2, 18 * row + 18, 15);
}

// 0xRRGGBB of pixel i, or -1 when its value has no palette entry.
long rgb_at(const Shot &s, size_t i)
{
    uint8_t v = s.px[i];
    return v < s.rgb.size() ? (long)s.rgb[v] : -1L;
}

std::vector<std::string> shot_names(const std::string &script)
{
    std::vector<std::string> names;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string op, file;
        if (words >> op >> file && op == "shot")
            names.push_back(file);
    }
    return names;
}

TEST(ReadmeShots, ScriptStillMakesTheCommittedPictures)
{
    Scratch s;
    std::string script = read_text(kSource + "/doc/shots.txt");
    std::vector<std::string> names = shot_names(script);
    ASSERT_FALSE(names.empty());
    RunResult r = run_script(s, script, {kSource + "/samples/demo.smc"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Shot made = load_shot(s.path(name));
        Shot kept = load_shot(kSource + "/doc/" + name);
        ASSERT_EQ(made.w, kept.w);
        ASSERT_EQ(made.h, kept.h);
        // Compared as the colours a viewer shows, so that a renumbered
        // palette alone does not count as a change.
        int differ = 0, first = -1;
        for (size_t i = 0; i < made.px.size() && i < kept.px.size(); i++)
            if (rgb_at(made, i) != rgb_at(kept, i) && differ++ == 0)
                first = (int)i;
        EXPECT_EQ(differ, 0) << "first at (" << first % made.w << ", " << first / made.w
                             << "): run tools/make-shots.sh, look at doc/" << name
                             << " and commit it";
    }

    // What the captions say each picture shows.
    const std::string status_at_0 = "gpos: 0x000000 tpos: 0x000200 dpos: 0x000000";
    Shot base = load_shot(s.path("shot-base.png"));
    EXPECT_EQ(outline_not(base, 0, 9, 9, 18, 15), 0); // bank marker round cell (0, 1)
    EXPECT_EQ(text_mismatch(base, status_at_0, 286, 292, 15, 0), 0);
    EXPECT_EQ(data_mismatch(base, "ZEKTO DEMO IMAGE", 8, 0), 0);
    EXPECT_EQ(data_mismatch(base, "HELLO WORLD ", 10, 13), 0);

    Shot edit = load_shot(s.path("shot-edit.png"));
    EXPECT_EQ(data_mismatch(edit, "HELLO WORLD!", 10, 13), 0);
    EXPECT_EQ(frame_not_white(edit, 22, 22, 13), 0); // the selection moved on to 0x01B6

    Shot find = load_shot(s.path("shot-find.png"));
    EXPECT_EQ(text_mismatch(find, "gpos: 0x000000 tpos: 0x000200 dpos: 0x0001b0", 286, 292, 15, 0),
              0);
    EXPECT_EQ(tiles_mismatch(find, "WORLD", 355, 304), 0); // the search field
    EXPECT_EQ(data_mismatch(find, "WORLD!", 0, 0), 0);
    EXPECT_EQ(frame_not_white(find, 0, 4, 0), 0);

    Shot replace = load_shot(s.path("shot-replace.png"));
    EXPECT_EQ(text_mismatch(replace, status_at_0, 286, 292, 15, 0), 0);
    EXPECT_EQ(tiles_mismatch(replace, "ZEKTO", 355, 317), 0); // the replace field
    EXPECT_EQ(data_mismatch(replace, "HELLO ZEKTO!", 10, 13), 0);
    EXPECT_EQ(frame_not_white(replace, 16, 20, 13), 0);

    Shot undone = load_shot(s.path("shot-undo.png"));
    EXPECT_EQ(data_mismatch(undone, "HELLO WORLD!", 10, 13), 0);
    EXPECT_EQ(frame_not_white(undone, 16, 20, 13), 0);

    // Save wrote the image with the typed byte and without the undone Replace.
    Bytes want = read_file(kSource + "/samples/demo.smc");
    ASSERT_EQ(want.size(), 16384u);
    want[0x01B5] = 0x01;
    EXPECT_EQ(s.read("zekto.smc"), want);
}

} // namespace
