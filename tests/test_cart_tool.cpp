// zekto-tool info and fix-checksum as a user runs them: the lines printed,
// the exit status and message, the bytes of the image written.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "carts.h"

namespace
{

// The Game Boy image after a one-word edit: header checksum right, the
// global one still 0030 from before it.
Bytes edited_gb()
{
    Bytes b = carts::gb();
    b[0x14D] = carts::kGbHeaderSum;
    b[0x14F] = 0x30;
    return b;
}

TEST(CartTool, InfoPrintsTheHeaderAndTellsByStatus)
{
    Scratch d;
    d.write("gb", edited_gb());
    Bytes right = edited_gb();
    right[0x14E] = carts::kGbGlobalSum >> 8;
    right[0x14F] = carts::kGbGlobalSum & 0xFF;
    d.write("right", right);
    d.write("snes", carts::with_copier_header(
                        carts::snes_lorom(carts::kLoromSum, 0xFFFF - carts::kLoromSum)));
    d.write("plain", Bytes(100, 0x11));
    const struct {
        const char *image;
        int status;
        std::string out;
    } cases[] = {
        {"gb", 1,
         "system: gb\ncopier header: 0\ntitle: A\nsize: 32768\ncartridge type: 01 (MBC1)\n"
         "declared size: 32768\nheader checksum: stored A5, computed A5, right\n"
         "global checksum: stored 0030, computed 036E, wrong\n"},
        {"right", 0,
         "system: gb\ncopier header: 0\ntitle: A\nsize: 32768\ncartridge type: 01 (MBC1)\n"
         "declared size: 32768\nheader checksum: stored A5, computed A5, right\n"
         "global checksum: stored 036E, computed 036E, right\n"},
        {"snes", 0,
         "system: snes\ncopier header: 512\ntitle: ZEKTO\nsize: 32768\nmap: LoROM\n"
         "declared size: 32768\nchecksum: stored 0630, computed 0630, right\n"
         "complement: stored F9CF, computed F9CF, right\n"},
        // No system, so no checksum to be wrong.
        {"plain", 0, "system: unknown\ncopier header: 0\nsize: 100\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(d, {"info", c.image});
        EXPECT_EQ(r.status, c.status) << c.image << r.err;
        EXPECT_EQ(r.out, c.out) << c.image;
        EXPECT_EQ(r.err, "") << c.image;
    }
    RunResult r = run_tool(d, {"info", "missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zekto-tool: cannot open missing: No such file or directory\n");
}

TEST(CartTool, FixChecksumWritesTheFixedCopy)
{
    Scratch d;
    d.write("gb", edited_gb());
    RunResult r = run_tool(d, {"fix-checksum", "gb", "-o", "fixed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "global checksum 0030 -> 036E\n");
    Bytes want = edited_gb();
    want[0x14E] = 0x03;
    want[0x14F] = 0x6E;
    EXPECT_EQ(d.read("fixed"), want);
    EXPECT_EQ(d.read("gb"), edited_gb());

    r = run_tool(d, {"fix-checksum", "fixed", "-o", "again"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "checksums already right\n");
    EXPECT_EQ(d.read("again"), want);

    // A SNES image behind a copier header keeps it; the fields are after it.
    d.write("snes", carts::with_copier_header(carts::snes_lorom(0x9567, 0x6A98)));
    r = run_tool(d, {"fix-checksum", "snes", "-o", "snes.fixed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "checksum 9567 -> 0630\ncomplement 6A98 -> F9CF\n");
    EXPECT_EQ(d.read("snes.fixed"), carts::with_copier_header(carts::snes_lorom(0x0630, 0xF9CF)));
}

TEST(CartTool, FixChecksumRefusesAnUnknownSystem)
{
    Scratch d;
    d.write("zeros", Bytes(0x8000, 0));
    RunResult r = run_tool(d, {"fix-checksum", "zeros", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zekto-tool: zeros: cannot tell which system the image is for; name it with "
                     "--system (gb, gbc, snes, gba, md, nes); nothing written\n");
    EXPECT_FALSE(d.exists("out"));

    // Named, it is taken: zeros as LoROM sum to FF FF's 01FE alone.
    r = run_tool(d, {"fix-checksum", "zeros", "-o", "out", "--system", "snes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "checksum 0000 -> 01FE\ncomplement 0000 -> FE01\n");
    Bytes out = d.read("out");
    ASSERT_EQ(out.size(), 0x8000u);
    EXPECT_EQ(Bytes(out.begin() + 0x7FDC, out.begin() + 0x7FE0), (Bytes{0x01, 0xFE, 0xFE, 0x01}));

    d.write("tiny", Bytes(0x100, 0));
    r = run_tool(d, {"fix-checksum", "tiny", "-o", "out2", "--system", "gb"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(d.exists("out2"));
    r = run_tool(d, {"fix-checksum", "tiny", "-o", "out2", "--system", "psx"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(d.exists("out2"));
}

TEST(CartTool, FixChecksumOptionFixesWhatACommandWrites)
{
    Scratch d;
    Bytes right = edited_gb();
    right[0x14E] = carts::kGbGlobalSum >> 8;
    right[0x14F] = carts::kGbGlobalSum & 0xFF;
    d.write("gb", right);
    d.write("zeros", Bytes(0x8000, 0));
    d.write("t.tbl", std::string("41=A\n"));
    // An A at 0x1000 adds 0x41 to the global sum: 036E + 41 = 03AF.
    RunResult r = run_tool(
        d, {"insert", "gb", "0x1000", "A", "--table", "t.tbl", "-o", "out", "--fix-checksum"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "global checksum 036E -> 03AF\n");
    Bytes want = right;
    want[0x1000] = 0x41;
    want[0x14E] = 0x03;
    want[0x14F] = 0xAF;
    EXPECT_EQ(d.read("out"), want);
    // Without it the checksum stays as it was.
    r = run_tool(d, {"insert", "gb", "0x1000", "A", "--table", "t.tbl", "-o", "plain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    want[0x14F] = 0x6E;
    EXPECT_EQ(d.read("plain"), want);
    // The same A as an IPS patch: "PATCH", offset 001000, size 0001, 41, "EOF".
    const uint8_t ips[] = {'P',  'A',  'T',  'C',  'H', 0x00, 0x10,
                           0x00, 0x00, 0x01, 0x41, 'E', 'O',  'F'};
    d.write("a.ips", Bytes(std::begin(ips), std::end(ips)));
    r = run_tool(d, {"apply", "a.ips", "gb", "-o", "patched", "--fix-checksum"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "global checksum 036E -> 03AF\n");
    want[0x14F] = 0xAF;
    EXPECT_EQ(d.read("patched"), want);
    // The script inserter: a pointer at 0x1000 to "A" at 0x1010 (10 10 41
    // add 0x61 to the global sum: 036E + 61 = 03CF), the A made a B.
    Bytes scripted = right;
    scripted[0x1000] = 0x10;
    scripted[0x1001] = 0x10;
    scripted[0x1010] = 0x41;
    scripted[0x14E] = 0x03;
    scripted[0x14F] = 0xCF;
    d.write("s.gb", scripted);
    d.write("s.tbl", std::string("41=A\n42=B\n/00=<end>\n"));
    d.write("s.toml", std::string("table = \"s.tbl\"\n[[block]]\nname = \"text\"\nmap = \"gb\"\n"
                                  "pointers = 0x1000\ncount = 1\nsize = 2\nbank = 1\n"));
    d.write("s.txt", std::string("[text 0]\nB<end>\n"));
    r = run_tool(d, {"insert-script", "s.toml", "s.gb", "s.txt", "-o", "s.out", "--fix-checksum"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("global checksum 03CF -> 03D0\n"), std::string::npos) << r.out;
    scripted[0x1010] = 0x42;
    scripted[0x14F] = 0xD0;
    EXPECT_EQ(d.read("s.out"), scripted);
    // An image of no system it can tell: refused, nothing written.
    r = run_tool(d,
                 {"insert", "zeros", "0x10", "A", "--table", "t.tbl", "-o", "z", "--fix-checksum"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zekto-tool: z: cannot tell which system the image is for; write it without "
                     "--fix-checksum, then name the system to fix-checksum --system; nothing "
                     "written\n");
    EXPECT_FALSE(d.exists("z"));
}

TEST(CartTool, AddrTurnsAddressesIntoOffsetsAndBack)
{
    Scratch d;
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // (0x80 & 0x7F) x 0x8000 + (0xA9FC - 0x8000)
        {{"--map", "lorom", "0x80A9FC"}, "0029FC\n"},
        {{"--map", "lorom", "0x00A9FC"}, "0029FC\n"},
        // 3 x 0x4000 + (0x4A00 - 0x4000); bank 0 needs no bank
        {{"--map", "gb", "--bank", "3", "0x4A00"}, "00CA00\n"},
        {{"--map", "gb", "0x0150"}, "000150\n"},
        // (0xC1 - 0xC0) x 0x10000 + 0x2345; bank 0x01 only in its upper half
        {{"--map", "hirom", "0xC12345"}, "012345\n"},
        {{"--map", "hirom", "0x01C000"}, "01C000\n"},
        {{"--map", "gba", "0x08001234"}, "001234\n"},
        {{"--map", "linear", "--base", "-0x10", "0x20"}, "000010\n"},
        // A copier header moves every offset by its size.
        {{"--map", "lorom", "--header", "512", "0x808000"}, "000200\n"},
        // Back: each map's address at its own width, the plain bank form.
        {{"--map", "lorom", "--offset", "0x29FC"}, "00A9FC\n"},
        {{"--map", "lorom", "--header", "0x200", "--offset", "0x200"}, "008000\n"},
        {{"--map", "gb", "--offset", "0xCA00"}, "4A00\n"},
        {{"--map", "hirom", "--offset", "0x012345"}, "C12345\n"},
        {{"--map", "gba", "--offset", "0x1234"}, "08001234\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"addr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_tool(d, args);
        EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    // Addresses the map cannot reach: one line why, status 1.
    const std::vector<std::string> unreachable[] = {
        {"--map", "lorom", "0x7E1234"},                        // RAM
        {"--map", "lorom", "0x801234"},                        // below 0x8000 in a 32 KiB bank
        {"--map", "gb", "0x9000"},                             // past the cartridge
        {"--map", "gba", "0x02000000"},                        // not the cartridge
        {"--map", "gb", "--bank", "3", "--offset", "0x10000"}, // outside bank 3
    };
    for (const auto &args : unreachable) {
        std::vector<std::string> full = {"addr"};
        full.insert(full.end(), args.begin(), args.end());
        RunResult r = run_tool(d, full);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_EQ(r.err.rfind("zekto-tool: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A switched-bank gb address says nothing without its bank.
    RunResult r = run_tool(d, {"addr", "--map", "gb", "0x4A00"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: address 0x4A00 is in the switched bank: name the bank with "
                     "--bank\n");
    EXPECT_EQ(run_tool(d, {"addr", "--map", "lorom"}).status, 2);
    EXPECT_EQ(run_tool(d, {"addr", "--map", "snes", "0x8000"}).status, 2);
}

} // namespace
