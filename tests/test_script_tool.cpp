// zekto-tool's dump-script and insert-script run as a translator runs them:
// a game's text dumped by its pointers, edited longer, inserted back, and
// the bytes, pointers, summaries and messages that come of it.
#include <gtest/gtest.h>

#include <cstdint>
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
    RunResult same = run_tool(dir, {"insert-script", "game.toml", "game.sfc", "same.txt", "-o",
                                    "same.sfc"});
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
    RunResult dry = run_tool(dir, {"insert-script", "game.toml", "game.sfc", "new.txt",
                                   "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // 24 + 5 bytes taken from the 256; the 13 + 4 the two left are free.
    const std::string summary =
        "dialog: 4 strings, 2 changed, 2 moved; 29 bytes of free space used, 244 left\n";
    EXPECT_EQ(dry.out, summary);
    EXPECT_FALSE(dir.exists("new.sfc"));
    RunResult ins = run_tool(dir, {"insert-script", "game.toml", "game.sfc", "new.txt", "-o",
                                   "new.sfc"});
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
        {"linear", "base = 0x10\nsize = 2\n", 0x1000, 2, false,
         {{0x110, 0x100}, {0x130, 0x120}, {0x110, 0x100}, {0, 0xFFFF}}, 0x800, 0x7F0},
        {"gb", "size = 2\nbank = 2\n", 0xC000, 2, false,
         {{0x8100, 0x4100}, {0x200, 0x0200}, {0x8100, 0x4100}, {0, 0xC000}}, 0xA000, 0x6000},
        // 0x10200 bytes: a copier header of 512 is counted by itself.
        {"lorom", "size = 3\n", 0x10200, 3, false,
         {{0x8300, 0x818100}, {0x8320, 0x018120}, {0x8300, 0x818100}, {0, 0x7E8000}}, 0xC200,
         0x81C000},
        {"lorom", "size = 2\nbank = 0x81\nendian = \"big\"\n", 0x10000, 2, true,
         {{0x8100, 0x8100}, {0x8120, 0x8120}, {0x8100, 0x8100}, {0, 0x1234}}, 0xC000, 0xC000},
        {"hirom", "size = 3\n", 0x20000, 3, false,
         {{0x10100, 0x410100}, {0x18000, 0x018000}, {0x10100, 0x410100}, {0, 0x7F0000}}, 0x1C000,
         0x41C000},
        {"gba", "size = 4\nendian = \"big\"\n", 0x1000, 4, true,
         {{0x100, 0x0A000100}, {0x120, 0x08000120}, {0x100, 0x0A000100}, {0, 0x02000000}}, 0x800,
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
                                   "\"\npointers = " + std::to_string(table_at) +
                                   "\ncount = 4\n" + c.keys);

        RunResult dump = run_tool(dir, {"dump-script", "game.toml", "game.bin", "-o", "s.txt"});
        ASSERT_EQ(dump.status, 0) << dump.err;
        const std::string script = text_of(dir.read("s.txt"));
        EXPECT_NE(script.find("[text 0]\n"), std::string::npos) << script;
        EXPECT_NE(script.find("\nFirst<end>\n"), std::string::npos) << script;
        EXPECT_NE(script.find("\nSecond\nline<end>\n"), std::string::npos) << script;
        EXPECT_NE(script.find("[text 2] = [text 0]\n"), std::string::npos) << script;
        EXPECT_NE(script.find("[text 3]\n# points outside the image"), std::string::npos)
            << script;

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

} // namespace
