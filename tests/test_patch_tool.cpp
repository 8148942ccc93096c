// zekto-tool diff, make-patch and apply as a user runs them: the lines
// printed, the exit status and message, the bytes of the files written.
#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <zlib.h>

namespace
{

Bytes ascii(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

std::string hex8(uint32_t v)
{
    char buf[9];
    snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

uint32_t crc(const Bytes &b)
{
    return (uint32_t)crc32_z(0, b.data(), b.size());
}

// The PRESS -> PUSH edit: an image with 1C 0F 1D 1D at 0xB2AD, and the same
// with 1F 1D 12 0A there.
struct Press {
    Bytes before = make_image(0xB300, [](size_t i) { return i % 7 + 0x40; });
    Bytes after = before;
    Press()
    {
        const uint8_t old[] = {0x1C, 0x0F, 0x1D, 0x1D}, now[] = {0x1F, 0x1D, 0x12, 0x0A};
        for (int i = 0; i < 4; i++) {
            before[0xB2AD + i] = old[i];
            after[0xB2AD + i] = now[i];
        }
    }
};

TEST(Diff, PrintsEachRunThenTheLengths)
{
    Scratch d;
    Press p;
    d.write("a", p.before);
    d.write("b", p.after);
    d.write("x", ascii("ABCDEFGH"));
    d.write("y", ascii("AXCYZFGHIJ"));
    d.write("z", ascii("ABCD"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"diff", "a", "b"}, 1, "00B2AD 1C0F1D1D -> 1F1D120A\n"},
        {{"diff", "a", "a"}, 0, ""},
        // One unchanged byte between two runs makes two lines.
        {{"diff", "x", "y"}, 1, "000001 42 -> 58\n000003 4445 -> 595A\nlength 000008 -> 00000A\n"},
        {{"diff", "--brief", "x", "y"}, 1, "000001 1\n000003 2\nlength 000008 -> 00000A\n"},
        {{"diff", "x", "z"}, 1, "length 000008 -> 000004\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(d, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
    }
    // Long runs print whole, however long.
    Bytes big(0x40000, 0), edited(0x40000, 0);
    for (size_t i = 0x10000; i < 0x22001; i++)
        edited[i] = 0xAB;
    d.write("big", big);
    d.write("edited", edited);
    RunResult r = run_tool(d, {"diff", "big", "edited"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == "010000 " + std::string(2 * 0x12001, '0') + " -> " + [] {
        std::string s;
        for (int i = 0; i < 0x12001; i++)
            s += "AB";
        return s;
    }() + "\n");
    r = run_tool(d, {"diff", "a", "missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
    // Differences that cannot be printed are an error, not "they differ".
    r = run_tool(d, {"diff", "big", "edited"}, "/dev/full");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: cannot write to standard output: No space left on device\n");
    r = run_tool(d, {"diff", "a", "a"}, "/dev/full");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(MakePatch, FormatFromTheNameOrTheOption)
{
    Scratch d;
    Press p;
    d.write("a", p.before);
    d.write("b", p.after);
    const Bytes ips = {0x50, 0x41, 0x54, 0x43, 0x48, 0x00, 0xB2, 0xAD, 0x00,
                       0x04, 0x1F, 0x1D, 0x12, 0x0A, 0x45, 0x4F, 0x46};
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"make-patch", "a", "b", "fix.ips"},
          {"make-patch", "a", "b", "FIX.IPS"},
          {"make-patch", "--format", "ips", "a", "b", "fix.patch"},
          {"make-patch", "--format", "ips", "a", "b", "fix2.bps"}}) {
        RunResult r = run_tool(d, args);
        EXPECT_EQ(r.status, 0) << args.back() << r.err;
        EXPECT_EQ(d.read(args.back()), ips) << args.back();
    }
    RunResult r = run_tool(d, {"make-patch", "a", "b", "fix.bps"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes bps = d.read("fix.bps");
    EXPECT_EQ(Bytes(bps.begin(), bps.begin() + std::min<size_t>(4, bps.size())), ascii("BPS1"));

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"make-patch", "a", "b", "fix.bin"},
          {"make-patch", "--format", "xdelta", "a", "b", "fix.bin"},
          {"make-patch", "a", "missing", "fix.bin"}}) {
        r = run_tool(d, args);
        EXPECT_EQ(r.status, 2) << args[2];
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(d.exists("fix.bin"));
    }
}

TEST(MakePatch, IpsRefusesChangesPast16MiB)
{
    Scratch d;
    Bytes a(0x1000001, 0);
    Bytes b = a;
    b[0x1000000] = 1;
    d.write("a", a);
    d.write("b", b);
    RunResult r = run_tool(d, {"make-patch", "a", "b", "big.ips"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("16 MiB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0x1000000"), std::string::npos) << r.err;
    EXPECT_FALSE(d.exists("big.ips"));
    // BPS has no such limit.
    r = run_tool(d, {"make-patch", "a", "b", "big.bps"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_tool(d, {"apply", "big.bps", "a", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(d.read("out") == b);
}

TEST(Apply, DemoPatchRoundTrip)
{
    // The demo walk-through: "HELLO WORLD!" saved as zekto.smc, a patch of
    // it against the untouched demo, and the patch applied to a fresh copy.
    Scratch d;
    Bytes demo = read_file(ZEKTO_SOURCE_DIR "/samples/demo.smc");
    ASSERT_EQ(demo.size(), 16384u);
    d.write("demo.smc", demo);
    Bytes fixed = with(demo, {{0x01B5, 0x01}});
    d.write("zekto.smc", fixed);
    for (const char *name : {"demo-fix.bps", "demo-fix.ips"}) {
        RunResult r = run_tool(d, {"make-patch", "demo.smc", "zekto.smc", name});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run_tool(d, {"apply", name, "demo.smc", "-o", "out.smc"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(diff(d.read("out.smc"), fixed), "") << name;
        EXPECT_EQ(diff(d.read("demo.smc"), demo), "") << "IMAGE is never written";
    }
    // Unless OUT names it.
    RunResult r = run_tool(d, {"apply", "demo-fix.bps", "demo.smc", "-o", "demo.smc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diff(d.read("demo.smc"), fixed), "");
}

TEST(Apply, RefusalsWriteNothing)
{
    Scratch d;
    // "123456789" to "123AB6789": the bytes at 3 and 4 come from the patch,
    // the rest from the image.
    d.write("src", ascii("123456789"));
    d.write("dst", ascii("123AB6789"));
    ASSERT_EQ(run_tool(d, {"make-patch", "src", "dst", "p.bps"}).status, 0);
    Bytes p = d.read("p.bps");
    ASSERT_EQ(p.size(), 24u);
    Bytes damaged = p;
    damaged[9] ^= 0x20; // 'A' -> 'a'
    d.write("damaged.bps", damaged);
    d.write("cut.bps", Bytes(p.begin(), p.end() - 1));
    d.write("cut.ips", ascii(std::string("PATCH\0\0\1\0\x09xEOF", 14)));
    d.write("neither", ascii("PATC!"));
    d.write("other", ascii("023456789"));
    d.write("longer", ascii("1234567890"));
    d.write("carried", ascii("123xy6789"));
    const std::string source = hex8(0xCBF43926), target = hex8(crc(ascii("123AB6789")));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"p.bps", "other"},
         1,
         "other is not the file this patch was made for: CRC32 " + hex8(crc(ascii("023456789"))) +
             ", expected " + source},
        {{"p.bps", "longer"},
         1,
         "longer is not the file this patch was made for: CRC32 " + hex8(crc(ascii("1234567890"))) +
             ", expected " + source},
        // Forced, the result is still checked.
        {{"p.bps", "other", "--force"},
         1,
         "the result is not the file this patch makes: CRC32 " + hex8(crc(ascii("023AB6789"))) +
             ", expected " + target + "; nothing written"},
        {{"damaged.bps", "src"},
         1,
         "damaged.bps is damaged: CRC32 " + hex8(crc(Bytes(damaged.begin(), damaged.end() - 4))) +
             ", expected " +
             hex8((uint32_t)damaged[20] | (uint32_t)damaged[21] << 8 | (uint32_t)damaged[22] << 16 |
                  (uint32_t)damaged[23] << 24)},
        // Cut by a byte, the actions end at 11 with 5 of the 9 bytes made.
        {{"cut.bps", "src"},
         2,
         "cut.bps: malformed at offset 0x00000B: the actions write 5 of the target's 9 bytes"},
        {{"cut.ips", "src"},
         2,
         "cut.ips: malformed at offset 0x000005: the record's 9 bytes run past the end of the "
         "patch"},
        {{"neither", "src"},
         2,
         "neither: malformed at offset 0x000000: not an IPS, BPS or UPS patch: it starts with "
         "neither \"PATCH\", \"BPS1\" nor \"UPS1\""},
        {{"missing.bps", "src"}, 2, ""},
        {{"p.bps", "missing"}, 2, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"apply", c.args[0], c.args[1], "-o", "out"};
        args.insert(args.end(), c.args.begin() + 2, c.args.end());
        RunResult r = run_tool(d, args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << r.err;
        if (c.err.empty()) {
            EXPECT_NE(r.err, "");
        } else {
            EXPECT_EQ(r.err, "zekto-tool: " + c.err + "\n");
        }
        EXPECT_FALSE(d.exists("out")) << c.args[0] << " " << c.args[1];
    }
    EXPECT_EQ(d.read("other"), ascii("023456789"));

    // Forced onto an image that differs only where the patch carries the
    // bytes, it gives the target; without --force it is refused.
    RunResult r = run_tool(d, {"apply", "p.bps", "carried", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(d.exists("out"));
    r = run_tool(d, {"apply", "--force", "p.bps", "carried", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("out"), ascii("123AB6789"));

    // A refusal leaves an OUT that was there as it was.
    d.write("kept", ascii("old"));
    r = run_tool(d, {"apply", "p.bps", "other", "-o", "kept"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.read("kept"), ascii("old"));

    // -o is required.
    r = run_tool(d, {"apply", "p.bps", "src"});
    EXPECT_EQ(r.status, 2);
}

// Random bytes, the same for a seed.
Bytes random_bytes(uint32_t seed, size_t n)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t &x : b)
        x = (uint8_t)rng();
    return b;
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes part(const Bytes &b, size_t at, size_t n)
{
    return Bytes(b.begin() + (long)at, b.begin() + (long)(at + n));
}

TEST(MakePatch, BpsCopiesWhatMovedAndUpsGoesBothWays)
{
    // A translation that grew: 100 new bytes at 64 KiB of a 256 KiB image
    // push the rest. The delta patch copies the rest from the source, in
    // under 200 bytes; the linear one carries it whole.
    Scratch d;
    const Bytes a = random_bytes(1, 0x40000);
    const Bytes b = cat(cat(part(a, 0, 0x10000), random_bytes(2, 100)), part(a, 0x10000, 0x30000));
    d.write("a.smc", a);
    d.write("b.smc", b);
    const struct {
        std::vector<std::string> args;
        std::string out;
        size_t least, most;
    } cases[] = {
        {{"a.smc", "b.smc", "p.bps"}, "p.bps", 100, 200},
        {{"--bps-delta", "a.smc", "b.smc", "delta.bps"}, "delta.bps", 100, 200},
        {{"--bps-linear", "a.smc", "b.smc", "linear.bps"}, "linear.bps", 0x30000, 0x30100},
        // UPS carries every byte that differs, and a skip for each of the
        // (about 800) bytes that agree by chance.
        {{"a.smc", "b.smc", "p.ups"}, "p.ups", 0x30000, 0x30800},
        {{"--format", "ups", "a.smc", "b.smc", "p.patch"}, "p.patch", 0x30000, 0x30800},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"make-patch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_tool(d, args);
        ASSERT_EQ(r.status, 0) << c.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        Bytes p = d.read(c.out);
        EXPECT_GE(p.size(), c.least) << c.out;
        EXPECT_LE(p.size(), c.most) << c.out;
        r = run_tool(d, {"apply", c.out, "a.smc", "-o", "out"});
        EXPECT_EQ(r.status, 0) << c.out << r.err;
        EXPECT_EQ(diff(d.read("out"), b), "") << c.out;
    }
    EXPECT_EQ(part(d.read("p.ups"), 0, 4), ascii("UPS1"));
    EXPECT_EQ(d.read("p.ups"), d.read("p.patch"));
    // A UPS patch says which side it made.
    RunResult r = run_tool(d, {"apply", "p.ups", "a.smc", "-o", "out"});
    EXPECT_EQ(r.err, "zekto-tool: p.ups: made its output from its input\n");
    r = run_tool(d, {"apply", "p.ups", "b.smc", "-o", "back"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zekto-tool: p.ups: made its input from its output\n");
    EXPECT_EQ(diff(d.read("back"), a), "");

    // The BPS methods are for BPS patches only, and one at a time.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"make-patch", "--bps-linear", "a.smc", "b.smc", "x.ips"},
          {"make-patch", "--bps-delta", "a.smc", "b.smc", "x.ups"},
          {"make-patch", "--bps-delta", "--bps-linear", "a.smc", "b.smc", "x.bps"}}) {
        r = run_tool(d, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(d.exists(args.back()));
    }
    EXPECT_EQ(run_tool(d, {"make-patch", "--bps-linear", "a.smc", "b.smc", "x.ips"}).err,
              "zekto-tool: --bps-linear is for BPS patches, and this one is ips\n");
}

TEST(Apply, SeveralPatchesInOrder)
{
    // v1 -> v2 by IPS, v2 -> v3 by BPS, v3 -> v4 by UPS.
    Scratch d;
    const Bytes v1 = random_bytes(3, 0x8000);
    const Bytes v2 = with(v1, {{0x100, 0x11}});
    const Bytes v3 = cat(v2, random_bytes(4, 300));
    const Bytes v4 = with(v3, {{0x8010, 0x22}, {0x10, 0x33}});
    d.write("v1", v1);
    d.write("v2", v2);
    d.write("v3", v3);
    d.write("v4", v4);
    ASSERT_EQ(run_tool(d, {"make-patch", "v1", "v2", "a.ips"}).status, 0);
    ASSERT_EQ(run_tool(d, {"make-patch", "v2", "v3", "b.bps"}).status, 0);
    ASSERT_EQ(run_tool(d, {"make-patch", "v3", "v4", "c.ups"}).status, 0);
    RunResult r = run_tool(d, {"apply", "a.ips", "b.bps", "c.ups", "v1", "-o", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zekto-tool: c.ups: made its output from its input\n");
    EXPECT_EQ(diff(d.read("out"), v4), "");

    // Out of order, the second finds an image it was not made for: the
    // message names it, and OUT keeps what it held.
    d.write("out", ascii("old"));
    r = run_tool(d, {"apply", "a.ips", "c.ups", "b.bps", "v1", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zekto-tool: c.ups: the image after a.ips is not the file this patch was "
                     "made for: CRC32 " +
                         hex8(crc(v2)) + ", expected " + hex8(crc(v3)) + " (its input) or " +
                         hex8(crc(v4)) + " (its output)\n");
    EXPECT_EQ(d.read("out"), ascii("old"));
    r = run_tool(d, {"apply", "a.ips", "missing.bps", "v1", "-o", "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing.bps"), std::string::npos) << r.err;
    EXPECT_EQ(d.read("out"), ascii("old"));
    // A patch alone is no command: the image is missing.
    r = run_tool(d, {"apply", "a.ips", "-o", "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zekto-tool: apply needs the IMAGE after its patches (see --help)\n");
}

TEST(Apply, CopierHeader)
{
    // A SNES image behind a 512-byte copier header: 512 + 32 KiB bytes.
    Scratch d;
    const Bytes header = random_bytes(5, 512), rom = random_bytes(6, 0x8000);
    const Bytes fixed = with(rom, {{0x7FC0, 'Z'}, {0x100, 0x01}});
    d.write("rom.sfc", rom);
    d.write("fixed.sfc", fixed);
    d.write("game.smc", cat(header, rom));
    ASSERT_EQ(run_tool(d, {"make-patch", "rom.sfc", "fixed.sfc", "fix.bps"}).status, 0);
    ASSERT_EQ(run_tool(d, {"make-patch", "rom.sfc", "fixed.sfc", "fix.ips"}).status, 0);

    // BPS knows its source by its CRC32: found after the header, which stays.
    RunResult r = run_tool(d, {"apply", "fix.bps", "game.smc", "-o", "out.smc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zekto-tool: fix.bps: applied after the 512-byte copier header of "
                     "game.smc, which out.smc keeps\n");
    EXPECT_EQ(diff(d.read("out.smc"), cat(header, fixed)), "");

    // IPS cannot tell: refused, nothing written, until told.
    r = run_tool(d, {"apply", "fix.ips", "game.smc", "-o", "ips.smc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zekto-tool: game.smc: it has a 512-byte copier header, and an IPS patch "
                     "cannot say whether its offsets count it; choose --header keep (they count "
                     "it) or --header skip (they start after it)\n");
    EXPECT_FALSE(d.exists("ips.smc"));
    r = run_tool(d, {"apply", "--header", "skip", "fix.ips", "game.smc", "-o", "ips.smc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(diff(d.read("ips.smc"), cat(header, fixed)), "");
    r = run_tool(d, {"apply", "--header", "keep", "fix.ips", "game.smc", "-o", "ips.smc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(diff(d.read("ips.smc"), with(cat(header, rom), {{0x7FC0, 'Z'}, {0x100, 0x01}})), "");
    // Told to keep the header as part of the image, BPS finds no source.
    r = run_tool(d, {"apply", "--header", "keep", "fix.bps", "game.smc", "-o", "bps.smc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(d.exists("bps.smc"));
    r = run_tool(d, {"apply", "--header", "none", "fix.bps", "game.smc", "-o", "bps.smc"});
    EXPECT_EQ(r.status, 2);
}

TEST(Apply, ResultTooLargeNamesItsSize)
{
    // 33 bytes that make 2^40 from nothing: source size 0 (80), target size
    // 2^40 (00 7F 7E 7E 7E 9E), no metadata (80); TargetRead 1 (81) "x";
    // TargetCopy of 2^40 - 1, ((2^40 - 2) << 2) | 3 = 2^42 - 5 (7B 7E 7E 7E
    // 7E FE), from offset 0 (80). The source's CRC32 is 0, the target's
    // left 0: it is never reached.
    Scratch d;
    Bytes p = {'B',  'P',  'S',  '1', 0x80, 0x00, 0x7F, 0x7E, 0x7E, 0x7E,
               0x9E, 0x80, 0x81, 'x', 0x7B, 0x7E, 0x7E, 0x7E, 0x7E, 0xFE,
               0x80, 0,    0,    0,   0,    0,    0,    0,    0};
    uint32_t c = crc(p);
    for (int i = 0; i < 4; i++)
        p.push_back((uint8_t)(c >> (8 * i)));
    ASSERT_EQ(p.size(), 33u);
    d.write("big.bps", p);
    d.write("empty", Bytes());
    RunResult r = run_tool(d, {"apply", "big.bps", "empty", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zekto-tool: big.bps: its result would be 1099511627776 bytes, more than "
                     "memory can hold; nothing written\n");
    EXPECT_FALSE(d.exists("out"));
}

} // namespace
