// Start-up options (--help, --version, --base, --goto, --save, --format), the
// window title that says what Save will do, and NES tiles: the program's
// output and status, its first screen, the files Save writes and the title.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace
{

using press::kSave, press::kUndo;

// Script fragments that are joined into longer sessions. Followed by kType41, this one sets the
// byte at 0x100 to 0x41, the single change the Save test expects in the file written.
const std::string kSelect0x100 = press::kEditData + click_byte(0x100);
const std::string kType41 = keys({"4", "1"});

// One command line with the exit status and standard output it must give. Refused options are
// expected on standard output with status 1.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out; // all of standard output; with a trailing '*' only its start
};

// Checks status and standard output only; standard error appears in the failure message but is not
// compared. An empty expected text is a real demand: the program must print nothing.
void expect_out(const RunResult &r, const OptionCase &c)
{
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // The empty test must come first, since back() on an empty string is undefined. With a '*',
    // "--format snes8 has 8 bits*" compares the first 25 characters; shorter output is compared
    // whole and so fails.
    if (!c.out.empty() && c.out.back() == '*')
        EXPECT_EQ(r.out.substr(0, c.out.size() - 1), c.out.substr(0, c.out.size() - 1)) << r.out;
    else
        EXPECT_EQ(r.out, c.out);
}

TEST(Options, WordsBeforeTheImageName)
{
    // 131072 bytes under the name of the example.
    const Bytes img = noise(0x20000);
    // The end of the image is itself a valid offset: with 131072 bytes, 0x20000 passes and 0x20001
    // is refused. 0x100000000 would become 0 if cut to 32 bits and wrongly pass, so that case
    // guards the width. Messages repeat the value as it was typed, hex or decimal.
    const std::vector<OptionCase> cases = {
        {"--version", {"--version"}, 0, "zekto 0.8\n"},
        {"--version before a missing image", {"--version", "nothere.bin"}, 0, "zekto 0.8\n"},
        {"an unknown word is the image name", {"--xyz"}, 1, "Cannot open --xyz.\n"},
        {"a word after the image name is ignored", {"tobu.gb", "--base", "zz"}, 0, ""},
        {"-- ends the options", {"--", "--help"}, 0, ""},
        {"options after an unknown word are the image's",
         {"--xyz", "--help"},
         1,
         "Cannot open --xyz.\n"},
        {"--base in range", {"--base", "0x20000", "tobu.gb"}, 0, ""},
        {"--base=OFF", {"--base=0x1FFFF", "tobu.gb"}, 0, ""},
        {"--goto in range", {"--goto", "131072", "tobu.gb"}, 0, ""},
        {"--format nes", {"--format", "nes", "tobu.gb"}, 0, ""},
        {"--format=gb", {"--format=gb", "tobu.gb"}, 0, ""},
        {"--base past the end",
         {"--base", "0x20001", "tobu.gb"},
         1,
         "--base 0x20001 lies past the end of tobu.gb (131072 bytes)\n"},
        {"--goto past the end",
         {"--goto", "131073", "tobu.gb"},
         1,
         "--goto 131073 lies past the end of tobu.gb (131072 bytes)\n"},
        {"--goto far past 32 bits",
         {"--goto", "0x100000000", "tobu.gb"},
         1,
         "--goto 0x100000000 lies past the end of tobu.gb (131072 bytes)\n"},
        {"--base not a number",
         {"--base", "12ab", "tobu.gb"},
         1,
         "--base 12ab is not a number (decimal or 0x-hexadecimal)\n"},
        {"--base past 2^64-1",
         {"--base", "18446744073709551616", "tobu.gb"},
         1,
         "--base 18446744073709551616 is out of range (more than 2^64-1)\n"},
        {"--goto=-1",
         {"--goto=-1", "tobu.gb"},
         1,
         "--goto -1 is not a number (decimal or 0x-hexadecimal)\n"},
        {"--base without a value", {"--base"}, 1, "--base needs a value\n"},
        {"--save=", {"--save=", "tobu.gb"}, 1, "--save needs a value\n"},
        {"--format of no format",
         {"--format", "snes", "tobu.gb"},
         1,
         "--format snes is not a tile format (1bpp, gb, nes, snes4, gba4, snes3, md4, sms4)\n"},
        {"--format of 8 bits a pixel",
         {"--format=mode7", "tobu.gb"},
         1,
         "--format mode7 has 8 bits a pixel, more than the editor shows; it shows 1bpp, gb, "
         "nes, snes4, gba4, snes3, md4, sms4\n"},
        {"--format snes8", {"--format", "snes8", "tobu.gb"}, 1, "--format snes8 has 8 bits*"},
        {"--format gba8", {"--format", "gba8", "tobu.gb"}, 1, "--format gba8 has 8 bits*"},
        {"--format of every shown format",
         {"--format=md4", "--format", "sms4", "--format", "1bpp", "--format", "snes3", "tobu.gb"},
         0,
         ""},
        // A bad value is found before the image is looked for.
        {"a bad value before a missing image",
         {"--base", "x", "nothere.bin"},
         1,
         "--base x is not a number (decimal or 0x-hexadecimal)\n"},
        {"an offset is checked against the image named",
         {"--goto", "5", "nothere.bin"},
         1,
         "Cannot open nothere.bin.\n"},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("tobu.gb", img);
        // An image really named --help lets the "--" case succeed with no output; if the word were
        // still taken as an option, the usage text would show up instead.
        s.write("--help", img);
        expect_out(run_script(s, "pass\n", c.args), c);
    }
}

TEST(Options, HelpNeedsNoDisplay)
{
    // The driver named would fail (status 2) if it were ever started.
    Scratch s;
    RunResult r = run_zekto(s, {"--help"}, "headless script=no-such-script.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 31 characters are the whole usage line with its newline, so this pins the first line exactly
    // while the words below may stand anywhere in the text.
    EXPECT_EQ(r.out.substr(0, 31), "usage: zekto [OPTIONS] [IMAGE]\n");
    for (const char *word : {"--help", "--version", "--base OFF", "--goto OFF", "--save FILE",
                             "--format FMT", "1bpp, gb, nes, snes4, gba4, snes3, md4, sms4",
                             "man zekto", "zekto --base 0x200 samples/demo.smc"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Only the status matters here; the version text itself is compared in the table of the test
    // above.
    EXPECT_EQ(run_zekto(s, {"--version"}, "headless script=no-such-script.txt").status, 0);
}

// Output that is lost must give status 2 and a message on standard error, not the 0 of a
// successful --help or --version.
TEST(Options, HelpThatCannotBeWrittenIsNoSuccess)
{
    Scratch s;
    // The last "sh" fills $0, so that the program and its arguments land in "$@"; without it the
    // first of them would be taken as $0 and dropped. Writes to /dev/full fail with ENOSPC.
    const std::vector<std::string> to_full = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    for (const char *word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        RunResult r = run_zekto_via(to_full, s, {word}, "headless script=no-such-script.txt");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zekto: cannot write to standard output: " +
                             std::string(strerror(ENOSPC)) + "\n");
    }
}

// The key and click session that reaches gpos 0x8000, tpos 0x8040 and dpos
// 0xB2AC ends on the very screen that the options start with.
TEST(Options, BaseAndGotoStartOnTheScreenTheKeysReach)
{
    // 65536 bytes, enough to hold all three positions, the highest being 0xB2AC.
    const Bytes img = noise(0x10000);
    Session opts;
    opts.dir.write("img.bin", img);
    opts.dir.write("script.txt", "shot first.png\n");
    // One option takes its value as a separate word and the other after '=', so both spellings are
    // exercised in one run.
    opts.run = run_zekto(opts.dir, {"--base", "0x8040", "--goto=0xB2AC", "img.bin"},
                         "headless script=script.txt");
    ASSERT_RAN(opts);
    // Two pages down the tile window; the base tile is cell (4, 0) there.
    // Then the data window: 89 pages, 5 rows and 12 bytes on.
    Session keys(img, hold("pgdn", 2) + click_tile(4, 0) + "key tab\npass\n" + hold("pgdn", 89) +
                          hold("down", 5) + hold("end", 12) + "key tab\npass\nshot keys.png\n");
    // The keys add up as follows. A tile page is 32 x 32 tiles of 16 bytes, 0x4000, so two pages
    // reach 0x8000 and cell (4, 0) adds 0x40. A data page is 16 rows of 32 bytes, 512, so 89 pages
    // reach 0xB200, 5 rows add 0xA0 and 12 bytes add 0xC: 0xB2AC.
    ASSERT_RAN(keys);
    Shot a = opts.shot("first.png"), b = keys.shot("keys.png");
    // The tile window is expected to start at the 512-byte row that holds the base tile, not at
    // the base itself: 0x8040 gives 0x8000. Both screens are checked against the numbers first, so
    // that two equally wrong screens cannot pass as equal.
    EXPECT_EQ(status_mismatch(a, 0x8000, 0x8040, 0xB2AC), 0);
    EXPECT_EQ(status_mismatch(b, 0x8000, 0x8040, 0xB2AC), 0);
    // Must stop the test on a difference: the loop indexes both pictures by the size of the first.
    ASSERT_EQ(a.px.size(), b.px.size());
    int differ = 0;
    for (size_t i = 0; i < a.px.size(); i++)
        differ += a.px[i] != b.px[i];
    EXPECT_EQ(differ, 0) << "pixels that differ";
    // Cells are 9 pixels apart, so column 4 spans x from 4 * 9 = 36 to 45.
    EXPECT_EQ(outline_not(a, 36, 0, 45, 9, 15), 0) << "bank marker around cell (4, 0)";
}

TEST(Options, BaseOnTheDemoReadsAsText)
{
    // The man page's example: the space glyph's tile at 0x200 is the base tile.
    Session s;
    // The run works on a copy in the scratch directory, which is also what is read back for the
    // comparison.
    s.dir.write("demo.smc", read_file(std::string(ZEKTO_SOURCE_DIR) + "/samples/demo.smc"));
    s.dir.write("script.txt", "shot first.png\n");
    s.run = run_zekto(s.dir, {"--base", "0x200", "demo.smc"}, "headless script=script.txt");
    ASSERT_RAN(s);
    Bytes demo = s.dir.read("demo.smc");
    ASSERT_GT(demo.size(), 0x400u);
    Shot first = s.shot("first.png");
    EXPECT_EQ(status_mismatch(first, 0x200, 0x200, 0), 0);
    // Data is shown from offset 0 with tiles counted from 0x200, so a byte of 0 appears as the
    // space glyph and a byte of 1 as the tile at 0x210.
    EXPECT_EQ(data_tiles_mismatch(first, demo, 0, 0x200), 0);
}

struct SaveOptCase {
    const char *name;
    std::string save;   // --save's value
    std::string image;  // the image's name
    std::string backup; // the backup's name; the save file held older before
};

TEST(Options, SaveWritesTheFileNamedAndKeepsItsBackup)
{
    // Byte 0x100 starts as the low byte of 256 * 5 + 1 = 1281, which is 0x01, so typing 41 there
    // is a real change.
    const Bytes a = make_image(700, [](size_t i) { return i * 5 + 1; });
    const Bytes a41 = with(a, {{0x100, 0x41}});
    // Differs from the image in both length and content, so a backup made from the wrong file is
    // noticed.
    const Bytes older = Bytes(40, 0xEE);
    // The backup name replaces what follows the last dot of the file name, or gains .BAK if there
    // is no such dot. Dots in a directory or at the start of the name do not count. A name already
    // ending in .BAK gets a second one, because otherwise the backup and the saved file would be
    // the same file.
    const std::vector<SaveOptCase> cases = {
        {"an extension is replaced", "out.gb", "img.bin", "out.BAK"},
        {"no extension", "out", "img.bin", "out.BAK"},
        {"already .BAK", "out.BAK", "img.bin", "out.BAK.BAK"},
        {"a dot in the directory only", "sub.d/out", "img.bin", "sub.d/out.BAK"},
        {"a dot that starts the name", "sub.d/.out", "img.bin", "sub.d/.out.BAK"},
        {"the last extension", "sub.d/out.tar.gz", "img.bin", "sub.d/out.tar.BAK"},
        {"in place", "game.gb", "game.gb", "game.BAK"},
    };
    for (const SaveOptCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        ASSERT_EQ(system(("mkdir -p '" + s.path("sub.d") + "'").c_str()), 0);
        s.write(c.image, a);
        // When saving in place, writing the older bytes would destroy the image under test.
        if (c.image != c.save)
            s.write(c.save, older);
        RunResult r =
            run_script(s, "pass\n" + kSelect0x100 + kType41 + kSave, {"--save", c.save, c.image});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(diff(s.read(c.save), a41), "") << c.save;
        // The backup holds whatever the save file held before: the unedited image when saving in
        // place, the older bytes otherwise.
        EXPECT_EQ(diff(s.read(c.backup), c.image == c.save ? a : older), "") << c.backup;
        if (c.image != c.save) {
            EXPECT_EQ(diff(s.read(c.image), a), "") << "the image itself";
        }
        // zekto.smc is where Save goes without --save, so neither it nor its backup may appear
        // here.
        EXPECT_FALSE(s.exists("zekto.smc"));
        EXPECT_FALSE(s.exists("zekto.BAK"));
    }
}

// Colour index of pixel (col, row) of the NES tile at pos: byte row holds
// bit 0 of the row's pixels and byte row + 8 bit 1, bit 7 leftmost; 0 for a
// tile that runs past the end.
int nes_index(const Bytes &img, uint32_t pos, int col, int row)
{
    // The sum is made in 64 bits because a position near the top of 32 bits would wrap: 0xFFFFFFF8
    // + 16 becomes 8 and would pass the check.
    if ((uint64_t)pos + 16 > img.size())
        return 0;
    int lo = (img[pos + row] >> (7 - col)) & 1;
    int hi = (img[pos + 8 + row] >> (7 - col)) & 1;
    // Gives 0 to 3. With 0x80 in byte row and 0x80 in byte row + 8, column 0 is 3 and the other
    // columns are 0.
    return lo + 2 * hi;
}

// Counts the wrong pixels, 0 to 64, of the tile whose top left pixel is at (x, y) on the screen.
int nes_mismatch(const Shot &s, const Bytes &img, uint32_t pos, int x, int y)
{
    int bad = 0;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++)
            bad += s.at(x + col, y + row) != nes_index(img, pos, col, row);
    return bad;
}

TEST(Options, NesTilesInEveryPlace)
{
    // Bytes with no pattern: as GB tiles they show another picture.
    const Bytes img = noise(0x4000);
    Scratch s;
    s.write("img.bin", img);
    // Search mode, then the tiles of cells (3, 0) and (5, 1): numbers 3 and 37.
    s.write("script.txt", "pass\nshot windows.png\n" + press::kSearch + click_tile(3, 0) +
                              click_tile(5, 1) + "shot fields.png\n");
    RunResult r = run_zekto(s, {"--format", "nes", "img.bin"}, "headless script=script.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    Shot w = load_shot(s.path("windows.png"));
    // The tile window takes in the image exactly, 1024 tiles of 16 bytes. In the data window each
    // byte is a tile number counted from offset 0; the highest, 255, ends at 4096, well inside the
    // image.
    int tiles = 0, data = 0;
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++)
            tiles += nes_mismatch(w, img, 512 * row + 16 * col, 9 * col + 1, 9 * row + 1);
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 32; col++)
            data += nes_mismatch(w, img, 16 * img[32 * row + col], 352 + 9 * col, 1 + 18 * row);
    EXPECT_EQ(tiles, 0) << "tile window";
    EXPECT_EQ(data, 0) << "data window";
    // A control: if the picture also matched as GB tiles, the two zero counts above would prove
    // nothing about the format.
    EXPECT_GT(tile_window_mismatch(w, img, 0), 1000) << "the fixture shows the same as GB tiles";
    Shot f = load_shot(s.path("fields.png"));
    EXPECT_EQ(nes_mismatch(f, img, 16 * 3, 355, 304), 0) << "search slot 0";
    // Cell (5, 1) is tile 1 * 32 + 5 = 37, and the second slot lies 9 pixels right of the first.
    EXPECT_EQ(nes_mismatch(f, img, 16 * 37, 364, 304), 0) << "search slot 1";
    EXPECT_GT(tile_mismatch(f, img, 16 * 3, 355, 304) + tile_mismatch(f, img, 16 * 37, 364, 304),
              0);
}

// The scratch directory with symbolic links resolved, as the title is expected to show it. If
// realpath fails, the path is used unchanged. realpath allocates the buffer, so it is copied
// before being freed; freeing null does nothing.
std::string real_dir(const Scratch &s)
{
    char *p = realpath(s.dir.c_str(), nullptr);
    std::string d = p ? p : s.dir;
    free(p);
    return d;
}

TEST(Options, TitleSaysWhatSaveWillDo)
{
    const Bytes a = make_image(700, [](size_t i) { return i * 5 + 1; });
    // After load, a change, Save, Undo (the image differs from what was
    // saved), Save, a change and its Undo (as saved again).
    const std::string script = "pass\ntitle 0\n" + kSelect0x100 + kType41 + "title 1\n" + kSave +
                               "title 2\n" + kUndo + "title 3\n" + kSave + "title 4\n" +
                               kSelect0x100 + kType41 + "title 5\n" + kUndo + "title 6\n";
    // Whether the title carries the '*' at each step. Step 3 does, as Undo brings back 0x01 while
    // the saved file has 0x41. The second Save then stores 0x01, so the change at step 5 sets the
    // mark and its Undo at step 6 clears it.
    const bool steps[] = {false, true, false, true, false, true, false};
    // The arrow and target appear only when Save writes to a file other than the image.
    // "./zekto.smc" counts as the default save file despite its spelling, and no arguments at all
    // means zekto.smc.
    const std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>>
        cases = {
            // args, image file, title without changes: %D stands for the directory.
            {{"img.bin"}, {"img.bin", "Zekto: img.bin -> %D/zekto.smc"}},
            {{}, {"zekto.smc", "Zekto: zekto.smc"}},
            {{"./zekto.smc"}, {"zekto.smc", "Zekto: ./zekto.smc"}},
            {{"--save", "game.gb", "game.gb"}, {"game.gb", "Zekto: game.gb"}},
            {{"--save", "out/new.bin", "img.bin"}, {"img.bin", "Zekto: img.bin -> %D/out/new.bin"}},
        };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second.second);
        Scratch s;
        ASSERT_EQ(system(("mkdir -p '" + s.path("out") + "'").c_str()), 0);
        s.write(c.second.first, a);
        RunResult r = run_script(s, script, c.first);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string plain = c.second.second;
        size_t d = plain.find("%D");
        if (d != std::string::npos)
            plain.replace(d, 2, real_dir(s));
        for (int i = 0; i <= 6; i++) {
            Bytes got = s.read(std::to_string(i));
            std::string want = plain;
            // "Zekto: " is 7 characters long, so the mark lands right before the image name, as in
            // "Zekto: *img.bin".
            if (steps[i])
                want.insert(7, "*");
            EXPECT_EQ(std::string(got.begin(), got.end()), want + "\n") << "step " << i;
        }
    }
}

} // namespace
