// zekto-tool's dump-script and insert-script run as a translator runs them:
// a game's text dumped by its pointers, edited longer, inserted back, and
// the bytes, pointers, summaries and messages that come of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace
{

// ASCII with 0x00 ending a string and 0x01 a line break.
std::string ascii_table()
{
    std::string t = "/00=<end>\n*01\n";
    for (int c = 0x20; c < 0x7F; c++) {
        char line[8];
        snprintf(line, sizeof line, "%02X=%c\n", c, c);
        t += line;
    }
    return t;
}

// text ("\n" a line break) and its end written at offset at.
void put_string(Bytes *img, uint32_t at, const std::string &text)
{
    for (char c : text)
        (*img)[at++] = c == '\n' ? 0x01 : (uint8_t)c;
    (*img)[at] = 0x00;
}

void put_value(Bytes *img, uint32_t at, uint64_t v, unsigned size, bool big = false)
{
    for (unsigned k = 0; k < size; k++)
        (*img)[at + (big ? size - 1 - k : k)] = (uint8_t)(v >> (8 * k));
}

// A [[block]] of a project file: its name, map and first pointer, then keys.
std::string block(const std::string &name, const std::string &map, uint32_t pointers,
                  const std::string &keys)
{
    char first[32];
    snprintf(first, sizeof first, "pointers = 0x%X\n", pointers);
    return "[[block]]\nname = \"" + name + "\"\nmap = \"" + map + "\"\n" + first + keys;
}

std::string text_of(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

// A LoROM game of four 32 KiB banks: 3-byte pointers at 0x10000 (bank 2)
// in the 0x80 banks, four strings at 0x10100 in the same bank, pointer 2
// sharing the string of pointer 0, and 256 free bytes in bank 3.
Bytes lorom_game()
{
    Bytes img(0x20000, 0xEE);
    const uint32_t at[] = {0x10100, 0x1010D, 0x10100, 0x1011A};
    put_string(&img, 0x10100, "Hello there!");
    put_string(&img, 0x1010D, "How are\nyou?");
    put_string(&img, 0x1011A, "Bye");
    for (uint32_t i = 0; i < 4; i++) // offset 0x10100 is bank 2, 0x8100: 0x828100
        put_value(&img, 0x10000 + 3 * i, 0x800000 + 0x020000 + 0x8000 + (at[i] - 0x10000), 3);
    return img;
}

const char *const kLoromProject = "table = \"game.tbl\"\n"
                                  "free = [[0x1C000, 0x1C0FF]]\n"
                                  "\n"
                                  "[[block]]\n"
                                  "name = \"dialog\"\n"
                                  "map = \"lorom\"\n"
                                  "pointers = 0x10000\n"
                                  "count = 4\n"
                                  "size = 3\n";

void write_lorom_game(const Scratch &dir)
{
    dir.write("game.sfc", lorom_game());
    dir.write("game.tbl", ascii_table());
    dir.write("game.toml", kLoromProject);
}

TEST(ScriptTool, LoromGameDumpedTranslatedLongerAndInserted)
{
    Scratch dir;
    write_lorom_game(dir);
    RunResult dump = run_tool(dir, {"dump-script", "game.toml", "game.sfc"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "# dialog: 4 pointers at 0x010000, lorom, 3 bytes, little-endian\n"
                        "[dialog 0]\n# 0x010100, 13 bytes\nHello there!<end>\n\n"
                        "[dialog 1]\n# 0x01010D, 13 bytes\nHow are\nyou?<end>\n\n"
                        "[dialog 2] = [dialog 0]\n\n"
                        "[dialog 3]\n# 0x01011A, 4 bytes\nBye<end>\n\n");

    // Unchanged, it goes back byte for byte.
    dir.write("same.txt", dump.out);
    RunResult same =
        run_tool(dir, {"insert-script", "game.toml", "game.sfc", "same.txt", "-o", "same.sfc"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out,
              "dialog: 4 strings, 0 changed, 0 moved; 0 bytes of free space used, 256 left\n");
    EXPECT_EQ(dir.read("same.sfc"), lorom_game());

    // Two longer texts move to the free range in script order; pointer 2
    // follows pointer 0; the line break is the table's 0x01.
    dir.write("new.txt", "[dialog 0]\nHello there, traveller!<end>\n\n"
                         "[dialog 1]\nHow are\nyou?<end>\n\n"
                         "[dialog 2] = [dialog 0]\n\n"
                         "[dialog 3]\nBye!<end>\n");
    RunResult dry =
        run_tool(dir, {"insert-script", "game.toml", "game.sfc", "new.txt", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // 24 + 5 bytes taken from the 256; the 13 + 4 the two left are free.
    const std::string summary =
        "dialog: 4 strings, 2 changed, 2 moved; 29 bytes of free space used, 244 left\n";
    EXPECT_EQ(dry.out, summary);
    EXPECT_FALSE(dir.exists("new.sfc"));
    RunResult ins =
        run_tool(dir, {"insert-script", "game.toml", "game.sfc", "new.txt", "-o", "new.sfc"});
    ASSERT_EQ(ins.status, 0) << ins.err;
    EXPECT_EQ(ins.out, summary);

    Bytes want = lorom_game();
    put_string(&want, 0x1C000, "Hello there, traveller!");
    put_string(&want, 0x1C018, "Bye!");
    // 0x1C000 is bank 3, 0xC000; the pointers keep their 0x80 bank.
    put_value(&want, 0x10000, 0x83C000, 3);
    put_value(&want, 0x10006, 0x83C000, 3);
    put_value(&want, 0x10009, 0x83C018, 3);
    EXPECT_EQ(dir.read("new.sfc"), want);

    RunResult again = run_tool(dir, {"dump-script", "game.toml", "new.sfc"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("[dialog 0]\n# 0x01C000, 24 bytes\nHello there, traveller!<end>\n"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("[dialog 2] = [dialog 0]\n"), std::string::npos);
}

// One game a map: two strings, a shared pointer and one that points
// nowhere; dump and insert unchanged give the image back, and string 0
// made longer moves to the free range with its pointer in its old shape.
TEST(ScriptTool, EveryMapRoundTripsAndRewritesPointersInTheirShape)
{
    struct Ptr {
        uint32_t string; // offset of the string it points at (0: none)
        uint64_t value;
    };
    const struct {
        const char *map;
        const char *keys; // the block's keys past name, map and pointers
        size_t image_size;
        unsigned size;
        bool big;
        std::vector<Ptr> ptrs;
        uint32_t free_at;
        uint64_t moved_value; // pointer 0 once string 0 is at free_at
    } cases[] = {
        {"linear",
         "base = 0x10\nsize = 2\n",
         0x1000,
         2,
         false,
         {{0x110, 0x100}, {0x130, 0x120}, {0x110, 0x100}, {0, 0xFFFF}},
         0x800,
         0x7F0},
        {"gb",
         "size = 2\nbank = 2\n",
         0xC000,
         2,
         false,
         {{0x8100, 0x4100}, {0x200, 0x0200}, {0x8100, 0x4100}, {0, 0xC000}},
         0xA000,
         0x6000},
        // 0x10200 bytes: a copier header of 512 is counted by itself.
        {"lorom",
         "size = 3\n",
         0x10200,
         3,
         false,
         {{0x8300, 0x818100}, {0x8320, 0x018120}, {0x8300, 0x818100}, {0, 0x7E8000}},
         0xC200,
         0x81C000},
        {"lorom",
         "size = 2\nbank = 0x81\nendian = \"big\"\n",
         0x10000,
         2,
         true,
         {{0x8100, 0x8100}, {0x8120, 0x8120}, {0x8100, 0x8100}, {0, 0x1234}},
         0xC000,
         0xC000},
        {"hirom",
         "size = 3\n",
         0x20000,
         3,
         false,
         {{0x10100, 0x410100}, {0x18000, 0x018000}, {0x10100, 0x410100}, {0, 0x7F0000}},
         0x1C000,
         0x41C000},
        {"gba",
         "size = 4\nendian = \"big\"\n",
         0x1000,
         4,
         true,
         {{0x100, 0x0A000100}, {0x120, 0x08000120}, {0x100, 0x0A000100}, {0, 0x02000000}},
         0x800,
         0x0A000800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.map) + " " + c.keys);
        Scratch dir;
        Bytes img(c.image_size, 0xEE);
        const uint32_t table_at = 0x40 + (c.image_size % 1024 == 512 ? 512 : 0);
        put_string(&img, c.ptrs[0].string, "First");
        put_string(&img, c.ptrs[1].string, "Second\nline");
        for (size_t i = 0; i < c.ptrs.size(); i++)
            put_value(&img, table_at + (uint32_t)(c.size * i), c.ptrs[i].value, c.size, c.big);
        dir.write("game.bin", img);
        dir.write("game.tbl", ascii_table());
        char free[64];
        snprintf(free, sizeof free, "free = [[0x%X, 0x%X]]\n", c.free_at, c.free_at + 0xFF);
        dir.write("game.toml", std::string("table = \"game.tbl\"\n") + free +
                                   "[[block]]\nname = \"text\"\nmap = \"" + c.map +
                                   "\"\npointers = " + std::to_string(table_at) + "\ncount = 4\n" +
                                   c.keys);

        RunResult dump = run_tool(dir, {"dump-script", "game.toml", "game.bin", "-o", "s.txt"});
        ASSERT_EQ(dump.status, 0) << dump.err;
        const std::string script = text_of(dir.read("s.txt"));
        EXPECT_NE(script.find("[text 0]\n"), std::string::npos) << script;
        EXPECT_NE(script.find("\nFirst<end>\n"), std::string::npos) << script;
        EXPECT_NE(script.find("\nSecond\nline<end>\n"), std::string::npos) << script;
        EXPECT_NE(script.find("[text 2] = [text 0]\n"), std::string::npos) << script;
        EXPECT_NE(script.find("[text 3]\n# points outside the image"), std::string::npos) << script;

        RunResult same =
            run_tool(dir, {"insert-script", "game.toml", "game.bin", "s.txt", "-o", "same.bin"});
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(dir.read("same.bin"), img);

        std::string longer = script;
        longer.replace(longer.find("First<end>"), 10, "First, longer<end>");
        dir.write("l.txt", longer);
        RunResult ins =
            run_tool(dir, {"insert-script", "game.toml", "game.bin", "l.txt", "-o", "l.bin"});
        ASSERT_EQ(ins.status, 0) << ins.err;
        EXPECT_EQ(ins.out, "text: 4 strings, 1 changed, 1 moved; 14 bytes of free space used, " +
                               std::to_string(256 - 14 + 6) + " left\n");
        Bytes want = img;
        put_string(&want, c.free_at, "First, longer");
        put_value(&want, table_at, c.moved_value, c.size, c.big);
        put_value(&want, table_at + 2 * c.size, c.moved_value, c.size, c.big);
        EXPECT_EQ(dir.read("l.bin"), want);
    }
}

// A linear game whose four strings lie back to back at 0x100, with 2-byte
// pointers at 0x10, room of its own for the block and room in the project.
struct LinearGame {
    Bytes img = Bytes(0x400, 0xEE);
    LinearGame(const std::vector<std::string> &texts)
    {
        uint32_t at = 0x100;
        for (size_t i = 0; i < texts.size(); i++) {
            put_value(&img, 0x10 + 2 * (uint32_t)i, at, 2);
            put_string(&img, at, texts[i]);
            at += (uint32_t)texts[i].size() + 1;
        }
    }
};

std::string linear_project(size_t count, const std::string &block_free,
                           const std::string &project_free)
{
    return "table = \"game.tbl\"\n" + project_free +
           block("text", "linear", 0x10,
                 "count = " + std::to_string(count) + "\nsize = 2\n" + block_free);
}

TEST(ScriptTool, MovedStringsTakeTheBlocksRoomThenTheProjectsThenWhatWasLeft)
{
    Scratch dir;
    LinearGame game({"Aaaa", "Bb", "Cc", "Dd"}); // 0x100, 0x105, 0x108, 0x10B
    dir.write("game.bin", game.img);
    dir.write("game.tbl", ascii_table());
    dir.write("game.toml",
              linear_project(4, "free = [[0x300, 0x305]]\n", "free = [[0x380, 0x387]]\n"));
    dir.write("s.txt", "[text 0]\nAaaaaa<end>\n\n"  // 7 bytes: only the project's 8 hold it
                       "[text 1]\nBbbb<end>\n\n"    // 5: the block's 6, first
                       "[text 2]\nBbbb<end>\n\n"    // the same bytes: stored once
                       "[text 3]\nDdddddd<end>\n"); // 8: the 14 the four left
    RunResult r = run_tool(dir, {"insert-script", "game.toml", "game.bin", "s.txt", "-o", "o.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 7 + 5 + 8 bytes used; 1 + 1 + 6 left.
    EXPECT_EQ(r.out, "text: 4 strings, 4 changed, 4 moved; 20 bytes of free space used, 8 left\n");
    Bytes want = game.img;
    put_string(&want, 0x380, "Aaaaaa");
    put_string(&want, 0x300, "Bbbb");
    put_string(&want, 0x100, "Ddddddd");
    put_value(&want, 0x10, 0x380, 2);
    put_value(&want, 0x12, 0x300, 2);
    put_value(&want, 0x14, 0x300, 2);
    put_value(&want, 0x16, 0x100, 2);
    EXPECT_EQ(dir.read("o.bin"), want);

    // A shorter text stays where it was; what follows its end is left.
    dir.write("short.txt", "[text 0]\nAa<end>\n");
    r = run_tool(dir, {"insert-script", "game.toml", "game.bin", "short.txt", "-o", "s.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "text: 4 strings, 1 changed, 0 moved; 0 bytes of free space used, 16 left\n");
    want = game.img;
    put_string(&want, 0x100, "Aa");
    EXPECT_EQ(dir.read("s.bin"), want);
}

// 2-byte pointers reach only their bank, and no string runs across a bank's
// end: a LoROM game of three banks with room at the end of bank 1 and the
// start of bank 2, a block of 2-byte pointers into bank 1 and one of 3-byte
// pointers.
TEST(ScriptTool, StringsGoOnlyWhereTheirPointersReach)
{
    Scratch dir;
    Bytes img(0x18000, 0xEE);
    put_string(&img, 0x8010, "Hi");
    put_string(&img, 0x8020, "Yo");
    put_value(&img, 0x8000, 0x8010, 2);   // bank 1, 0x8010
    put_value(&img, 0x8004, 0x018020, 3); // bank 1, 0x8020
    dir.write("game.sfc", img);
    dir.write("game.tbl", ascii_table());
    dir.write("game.toml", "table = \"game.tbl\"\nfree = [[0xFFFC, 0x100FF]]\n" +
                               block("near", "lorom", 0x8000, "count = 1\nsize = 2\nbank = 1\n") +
                               block("far", "lorom", 0x8004, "count = 1\nsize = 3\n"));
    dir.write("both.txt", "[near 0]\nHello you<end>\n\n[far 0]\nHello far<end>\n");
    RunResult r =
        run_tool(dir, {"insert-script", "game.toml", "game.sfc", "both.txt", "-o", "o.sfc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "near: 10 bytes do not fit (strings 0)\n");
    EXPECT_FALSE(dir.exists("o.sfc"));

    dir.write("far.txt", "[far 0]\nHello far<end>\n");
    r = run_tool(dir, {"insert-script", "game.toml", "game.sfc", "far.txt", "-o", "o.sfc"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want = img;
    put_string(&want, 0x10000, "Hello far"); // not 0xFFFC: it would cross into bank 2
    put_value(&want, 0x8004, 0x028000, 3);
    EXPECT_EQ(dir.read("o.sfc"), want);
}

// A string two pointers share goes where both reach: a HiROM pointer in
// the 0xC0 banks reaches all of a bank, one in the 0x00 banks only its
// upper half, so the string skips the lower half of the free bank.
TEST(ScriptTool, ASharedStringGoesWhereEveryPointerToItReaches)
{
    Scratch dir;
    Bytes img(0x40000, 0xEE);
    put_string(&img, 0x18000, "Hi");
    put_value(&img, 0x100, 0xC18000, 3);
    put_value(&img, 0x200, 0x018000, 3);
    dir.write("game.sfc", img);
    dir.write("game.tbl", ascii_table());
    dir.write("game.toml", "table = \"game.tbl\"\nfree = [[0x30000, 0x3FFFF]]\n" +
                               block("a", "hirom", 0x100, "count = 1\nsize = 3\n") +
                               block("b", "hirom", 0x200, "count = 1\nsize = 3\n"));
    RunResult dump = run_tool(dir, {"dump-script", "game.toml", "game.sfc"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("[b 0] = [a 0]\n"), std::string::npos) << dump.out;
    dir.write("s.txt", "[a 0]\nHello again<end>\n\n[b 0] = [a 0]\n");
    RunResult r = run_tool(dir, {"insert-script", "game.toml", "game.sfc", "s.txt", "-o", "o.sfc"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want = img;
    put_string(&want, 0x38000, "Hello again");
    put_value(&want, 0x100, 0xC38000, 3);
    put_value(&want, 0x200, 0x038000, 3);
    EXPECT_EQ(dir.read("o.sfc"), want);
}

// Strings a script must take care to give back as they were: one that
// starts with "#", one that starts with a line break, an end token that
// reads as nothing, one that runs to the end of the image without an end,
// and fixed-length names padded with spaces.
TEST(ScriptTool, AwkwardStringsRoundTripAndFixedLengthOnesArePadded)
{
    Scratch dir;
    Bytes img(0x200, 0xEE);
    const std::string raw = "#tag\xFF\x01"
                            "break\xFF";
    std::copy(raw.begin(), raw.end(), img.begin() + 0x100);
    const std::string tail = "tail"; // at the very end, no end token after it
    std::copy(tail.begin(), tail.end(), img.end() - 4);
    put_value(&img, 0x10, 0x100, 2);
    put_value(&img, 0x12, 0x105, 2);
    put_value(&img, 0x14, 0x1FC, 2);
    const std::string names = "Ann     Bob     ";
    std::copy(names.begin(), names.end(), img.begin() + 0x40);
    put_value(&img, 0x20, 0x40, 2);
    put_value(&img, 0x22, 0x48, 2);
    dir.write("game.bin", img);
    std::string table = "/FF\n*01\n";
    for (int c = 0x20; c < 0x7F; c++) {
        char line[8];
        snprintf(line, sizeof line, "%02X=%c\n", c, c);
        table += line;
    }
    dir.write("game.tbl", table);
    dir.write("game.toml",
              "table = \"game.tbl\"\n" + block("text", "linear", 0x10, "count = 3\nsize = 2\n") +
                  block("names", "linear", 0x20, "count = 2\nsize = 2\nlength = 8\npad = 0x20\n"));
    RunResult dump = run_tool(dir, {"dump-script", "game.toml", "game.bin", "-o", "s.txt"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::string script = text_of(dir.read("s.txt"));
    EXPECT_NE(script.find("[text 0]\n# 0x000100, 5 bytes\n<$23>tag<$FF>\n"), std::string::npos)
        << script;
    EXPECT_NE(script.find("[text 1]\n# 0x000105, 7 bytes\n<$01>break<$FF>\n"), std::string::npos)
        << script;
    EXPECT_NE(script.find("[text 2]\n# 0x0001FC, 4 bytes, no end token before the end of the "
                          "image\n\n"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("[names 1]\n# 0x000048, 8 bytes\nBob\n"), std::string::npos) << script;

    RunResult same =
        run_tool(dir, {"insert-script", "game.toml", "game.bin", "s.txt", "-o", "same.bin"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(dir.read("same.bin"), img);

    dir.write("n.txt", "[names 0]\nZoe<$FF>\n\n[names 1]\nBobby\n");
    RunResult names_in =
        run_tool(dir, {"insert-script", "game.toml", "game.bin", "n.txt", "-o", "n.bin"});
    ASSERT_EQ(names_in.status, 0) << names_in.err;
    Bytes want = img;
    const std::string padded = "Zoe\xFF    Bobby   ";
    std::copy(padded.begin(), padded.end(), want.begin() + 0x40);
    EXPECT_EQ(dir.read("n.bin"), want);

    dir.write("long.txt", "[names 1]\nBartholomew\n");
    RunResult too_long =
        run_tool(dir, {"insert-script", "game.toml", "game.bin", "long.txt", "-o", "l.bin"});
    EXPECT_EQ(too_long.status, 1);
    EXPECT_EQ(too_long.err, "names: 3 bytes do not fit (strings 1)\n");
    EXPECT_FALSE(dir.exists("l.bin"));
}

TEST(ScriptTool, BadProjectFilesNameTheLine)
{
    const std::string head = "table = \"game.tbl\"\n[[block]]\nname = \"text\"\n"; // lines 1-3
    const struct {
        std::string project, message;
    } cases[] = {
        {head + "map = \"linear\"\npointers = 0x10\ncount = 2\nsize = 2\ncolour = 1\n",
         "game.toml:8: unknown key \"colour\" in a block"},
        {"tabel = \"game.tbl\"\n", "game.toml:1: unknown key \"tabel\""},
        {head + "pointers = 0x10\ncount = 2\nsize = 2\n",
         "game.toml:2: block \"text\" has no \"map\""},
        {head + "map = \"snes\"\n", "game.toml:4: unknown map \"snes\"; the maps are linear, gb, "
                                    "lorom, hirom, gba"},
        {head + "map = \"linear\"\npointers = 0x1F0\ncount = 9\nsize = 2\n",
         "game.toml:5: pointer 8 of block \"text\" at 0x000200 runs past the end of the image "
         "(0x200 bytes)"},
        {head + "map = \"lorom\"\npointers = 0x10\ncount = 2\nsize = 2\n",
         "game.toml:2: block \"text\": 2-byte lorom pointers need \"bank\", the bank their text "
         "lives in"},
        {head + "map = \"linear\"\npointers = 0x10\ncount = 2\n",
         "game.toml:2: block \"text\" has no \"size\""},
        {head + "map = \"gba\"\npointer-list = [0x10, 0x1FE]\nsize = 4\n",
         "game.toml:5: pointer 1 of block \"text\" at 0x0001FE runs past the end of the image "
         "(0x200 bytes)"},
        {head + "map = \"linear\"\npointers = 0x10\ncount = 2\nsize = 2\nfree = [[0x100, 0x200]]\n",
         "game.toml:8: free range 0x100-0x200 runs past the end of the image (0x200 bytes)"},
    };
    for (const auto &c : cases) {
        Scratch dir;
        dir.write("game.bin", Bytes(0x200, 0));
        dir.write("game.tbl", ascii_table());
        dir.write("game.toml", c.project);
        RunResult r = run_tool(dir, {"dump-script", "game.toml", "game.bin"});
        EXPECT_EQ(r.status, 2) << c.project;
        EXPECT_EQ(r.err, c.message + "\n") << c.project;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ScriptTool, BadScriptsNameTheLine)
{
    Scratch dir;
    write_lorom_game(dir);
    const struct {
        std::string script, message;
        int status;
    } cases[] = {
        {"[dialog 0]\nHi<end>\n\n[talk 1]\nHo<end>\n", "s.txt:4: no block is named \"talk\"", 2},
        {"# four of them\n[dialog 4]\nHi<end>\n",
         "s.txt:2: block \"dialog\" has 4 pointers; there is no 4", 2},
        {"[dialog 1]\nHi<end>\n[dialog 1]\nHo<end>\n",
         "s.txt:3: [dialog 1] is given twice (first on line 1)", 2},
        {"[dialog 0]\nHi there\n\n[dialog 1]\nHo<end>\n", "s.txt:1: [dialog 0] has no end token",
         2},
        {"[dialog 3]\nBye<end>\n\n[dialog 0]\nHi\nth\xC3\xA9re<end>\n",
         "s.txt:6: no table entry for \"\xC3\xA9\" at column 3", 1},
        {"Hello<end>\n", "s.txt:1: expected a string's header, [NAME INDEX]", 2},
        {"[dialog 1]\nHow are\nyou?<end> Fine.\n",
         "s.txt:3: [dialog 1] has text after its end token", 2},
    };
    for (const auto &c : cases) {
        dir.write("s.txt", c.script);
        RunResult r =
            run_tool(dir, {"insert-script", "game.toml", "game.sfc", "s.txt", "-o", "o.sfc"});
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_EQ(r.err, c.message + "\n") << c.script;
        EXPECT_FALSE(dir.exists("o.sfc"));
    }
}

// The sample of the README: the generator still makes the shipped files,
// and the German script goes in and reads back.
TEST(ScriptTool, SampleIsWhatTheGeneratorMakesAndTakesItsTranslation)
{
    Scratch dir;
    const std::string cmd = std::string("'") + ZEKTO_MKDEMO + "' --script '" + dir.dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string samples = std::string(ZEKTO_SOURCE_DIR) + "/samples/";
    for (const char *name : {"script-demo.sfc", "script-demo.toml", "script-demo.tbl"})
        EXPECT_EQ(dir.read(name), read_file(samples + name)) << name;

    dir.write("de.txt", read_file(samples + "script-demo-de.txt"));
    RunResult ins = run_tool(
        dir, {"insert-script", "script-demo.toml", "script-demo.sfc", "de.txt", "-o", "de.sfc"});
    ASSERT_EQ(ins.status, 0) << ins.err;
    RunResult dump = run_tool(dir, {"dump-script", "script-demo.toml", "de.sfc"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    for (const char *text : {"\nWillkommen im Dorf von Zekto!<end>\n",
                             "\nDie alte Bruecke ist kaputt.\nNimm die Oststrasse.<end>\n",
                             "\n<hero> hat einen Schluessel gefunden!<end>\n", "\nJa<end>\n",
                             "\nNein<end>\n", "\n[dialog 5] = [dialog 0]\n"})
        EXPECT_NE(dump.out.find(text), std::string::npos) << text << dump.out;
}

// The one-text insert knows nothing of pointers, but with end tokens in the
// table it says when the new text does not end where the old string did.
TEST(ScriptTool, InsertSaysWhenTheTextDoesNotEndWhereTheOldStringDid)
{
    Scratch dir;
    Bytes img(0x40, 0xEE);
    put_string(&img, 0x10, "Hello");
    put_string(&img, 0x16, "World");
    dir.write("game.bin", img);
    dir.write("game.tbl", ascii_table());
    std::string no_ends = ascii_table();
    no_ends.erase(0, no_ends.find("*01"));
    dir.write("plain.tbl", no_ends);
    const struct {
        const char *table, *text, *note;
    } cases[] = {
        {"game.tbl", "Jello<end>", ""},
        {"game.tbl", "Hi<end>",
         "zekto-tool: the text stops 3 bytes short of the end of the string that was at "
         "0x000010 (6 bytes with its end token); its last 3 bytes are left as they were\n"},
        {"game.tbl", "Hello there<end>",
         "zekto-tool: the text runs 6 bytes past the end token of the string that was at "
         "0x000010 (6 bytes with its end token), over what follows it\n"},
        {"plain.tbl", "Hi", ""},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(
            dir, {"insert", "game.bin", "0x10", c.text, "--table", c.table, "-o", "out.bin"});
        EXPECT_EQ(r.status, 0) << c.text;
        EXPECT_EQ(r.err, c.note) << c.text;
        Bytes got = dir.read("out.bin");
        ASSERT_EQ(got.size(), img.size());
        EXPECT_EQ(got[0x10], (uint8_t)c.text[0]) << c.text;
    }
}

} // namespace
