// Installing and the documentation: what `cmake --install` puts where, that
// the installed program and the build tree's program both find their font on
// their own, that the man page renders cleanly, and that the README's
// pictures are still what doc/shots.txt makes of the demo image.
#include <gtest/gtest.h>

#include <cstdlib>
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
                            "\n       encode --table FILE TEXT\n",
                            "\n       insert ",
                            "00B2AC A=0B ' '=0A",
                            "no table entry for \"p\" at column 1",
                            "FILE:LINE: what is wrong",
                            "--write-table FILE",
                            "--max-length N",
                            "--big-endian"};
    for (const char *w : wanted)
        EXPECT_NE(text.find(w), std::string::npos) << "missing \"" << w << "\"";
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
