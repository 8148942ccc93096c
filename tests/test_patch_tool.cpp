// zekto-tool diff, make-patch and apply as a user runs them: the lines
// printed, the exit status and message, the bytes of the files written.
#include "support.h"

#include <gtest/gtest.h>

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
    // Long runs print whole.
    Bytes big(0x20000, 0), edited(0x20000, 0);
    for (size_t i = 0x10000; i < 0x12000; i++)
        edited[i] = 0xAB;
    d.write("big", big);
    d.write("edited", edited);
    RunResult r = run_tool(d, {"diff", "big", "edited"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out, "010000 " + std::string(0x4000, '0') + " -> " + [] {
            std::string s;
            for (int i = 0; i < 0x2000; i++)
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
         "neither: malformed at offset 0x000000: not an IPS or BPS patch: it starts with "
         "neither \"PATCH\" nor \"BPS1\""},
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

} // namespace
