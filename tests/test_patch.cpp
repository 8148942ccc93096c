// The patch library: IPS and BPS patches made and applied, byte for byte.
// Expected patches are worked out by hand from the two formats; only the
// CRC32s, which the BPS format defines as zlib's, come from zlib here.
#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <zlib.h>

#include "bps.h"
#include "diff.h"
#include "ips.h"
#include "patch.h"

namespace
{

Bytes raw(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back((uint8_t)x);
    return b;
}

Bytes ascii(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

uint32_t crc(const Bytes &b)
{
    return (uint32_t)crc32_z(0, b.data(), b.size());
}

Bytes little(uint32_t v)
{
    return raw({(int)(v & 0xFF), (int)(v >> 8 & 0xFF), (int)(v >> 16 & 0xFF), (int)(v >> 24)});
}

// A BPS patch's 12-byte footer after body: the CRC32s of source, target and
// of everything before the last four bytes.
Bytes with_footer(const Bytes &body, const Bytes &source, const Bytes &target)
{
    Bytes p = body + little(crc(source)) + little(crc(target));
    return p + little(crc(p));
}

Bytes make_ips(const Bytes &a, const Bytes &b, uint64_t *beyond = nullptr)
{
    auto p = zekto::makeIps(a.data(), a.size(), b.data(), b.size(), beyond);
    return p ? *p : Bytes();
}

Bytes make_bps(const Bytes &a, const Bytes &b)
{
    return zekto::makeBps(a.data(), a.size(), b.data(), b.size());
}

zekto::ApplyResult apply_to(const Bytes &patch, const Bytes &image, bool force = false)
{
    return zekto::applyPatch(patch.data(), patch.size(), image.data(), image.size(), force);
}

// "" when the patch applies to image and gives want, else what went wrong.
std::string applies_to(const Bytes &patch, const Bytes &image, const Bytes &want)
{
    zekto::ApplyResult r = apply_to(patch, image);
    if (r.status != zekto::APPLY_OK)
        return "status " + std::to_string(r.status) + " at " + std::to_string(r.offset) + ": " +
               r.what;
    return diff(r.out, want);
}

// An IPS record: three offset bytes, two size bytes, the bytes.
Bytes record(uint32_t at, const Bytes &bytes)
{
    return raw({(int)(at >> 16), (int)(at >> 8 & 0xFF), (int)(at & 0xFF), (int)(bytes.size() >> 8),
                (int)(bytes.size() & 0xFF)}) +
           bytes;
}

// An IPS run record: offset, size 0, two count bytes, the value.
Bytes run_record(uint32_t at, uint32_t count, int value)
{
    return raw({(int)(at >> 16), (int)(at >> 8 & 0xFF), (int)(at & 0xFF), 0, 0, (int)(count >> 8),
                (int)(count & 0xFF), value});
}

Bytes ips(const Bytes &records, const Bytes &after = {})
{
    return ascii("PATCH") + records + ascii("EOF") + after;
}

Bytes slice(const Bytes &b, size_t at, size_t n)
{
    return Bytes(b.begin() + (long)at, b.begin() + (long)(at + n));
}

// No two neighbours equal and never 0: no runs, and no byte equal to a zero image.
Bytes ramp(size_t n, size_t from)
{
    return make_image(n, [from](size_t i) { return (i + from) % 251 + 1; });
}

// ---------------------------------------------------------------------------
// What a patch must write

// Each run as "offset+length".
std::string runs_of(const Bytes &a, const Bytes &b)
{
    std::string s;
    for (const zekto::ByteRun &r : zekto::editedRuns(a.data(), a.size(), b.data(), b.size()))
        s += (s.empty() ? "" : " ") + std::to_string(r.offset) + "+" + std::to_string(r.length);
    return s;
}

TEST(EditedRuns, ChangedRunsThenTheGrowthJoinedWhereItTouches)
{
    EXPECT_EQ(runs_of(ascii("ABCDEF"), ascii("ABCDEF")), "");
    EXPECT_EQ(runs_of(ascii("ABCDEF"), ascii("AXYDEZ")), "1+2 5+1");
    // Growth after an unchanged byte is a run of its own; after a changed
    // one it lengthens that run.
    EXPECT_EQ(runs_of(ascii("ABCDEF"), ascii("AXCDEFGH")), "1+1 6+2");
    EXPECT_EQ(runs_of(ascii("ABCDEF"), ascii("AXCDEZGH")), "1+1 5+3");
    EXPECT_EQ(runs_of(ascii(""), ascii("GH")), "0+2");
    // Bytes cut off are no run: only the common length is compared.
    EXPECT_EQ(runs_of(ascii("ABCDEF"), ascii("AXC")), "1+1");
    EXPECT_EQ(runs_of(ascii("ABCDEF"), ascii("")), "");
}

// ---------------------------------------------------------------------------
// BPS numbers

TEST(BpsNumber, EncodingsWorkedByHand)
{
    // Each byte carries 7 bits, low first; a further byte also adds one
    // step, so 128 = 0 + 1 * 128 is 00 then 80 (the end mark, value 0),
    // and two bytes reach 127 + 128 + 127 * 128 = 16511.
    const std::pair<uint64_t, Bytes> cases[] = {
        {0, raw({0x80})},           {1, raw({0x81})},
        {127, raw({0xFF})},         {128, raw({0x00, 0x80})},
        {255, raw({0x7F, 0x80})},   {256, raw({0x00, 0x81})},
        {16511, raw({0x7F, 0xFF})}, {16512, raw({0x00, 0x00, 0x80})},
    };
    for (const auto &c : cases) {
        Bytes got;
        zekto::bpsPutNumber(&got, c.first);
        EXPECT_EQ(got, c.second) << c.first;
        size_t pos = 0;
        uint64_t v = 0;
        ASSERT_TRUE(zekto::bpsGetNumber(c.second.data(), c.second.size(), &pos, &v)) << c.first;
        EXPECT_EQ(v, c.first);
        EXPECT_EQ(pos, c.second.size());
    }
    for (uint64_t n : {(uint64_t)UINT32_MAX, UINT64_MAX - 1, UINT64_MAX}) {
        Bytes got;
        zekto::bpsPutNumber(&got, n);
        size_t pos = 0;
        uint64_t v = 0;
        ASSERT_TRUE(zekto::bpsGetNumber(got.data(), got.size(), &pos, &v)) << n;
        EXPECT_EQ(v, n);
    }
}

TEST(BpsNumber, CutOffOrTooLargeIsRefused)
{
    const Bytes cases[] = {raw({}), raw({0x00}), raw({0x7F, 0x7F}),
                           // Past 64 bits: an eleventh byte, or 2 * 2^63 in the tenth.
                           Bytes(10, 0x00) + raw({0x80}), Bytes(9, 0x00) + raw({0x82}),
                           Bytes(9, 0x7F) + raw({0x81})};
    for (const Bytes &c : cases) {
        size_t pos = 0;
        uint64_t v = 0;
        EXPECT_FALSE(zekto::bpsGetNumber(c.data(), c.size(), &pos, &v)) << c.size();
        EXPECT_EQ(pos, 0u);
    }
}

// ---------------------------------------------------------------------------
// Making IPS patches

struct IpsCase {
    const char *name;
    Bytes original, edited, patch;
};

TEST(MakeIps, SmallPatchesWorkedByHand)
{
    auto set = [](Bytes b, size_t at, const Bytes &v) {
        std::copy(v.begin(), v.end(), b.begin() + (long)at);
        return b;
    };
    Bytes filler(0xB2B4, 0x33);
    Bytes press_old = set(filler, 0xB2AD, raw({0x1C, 0x0F, 0x1D, 0x1D}));
    Bytes press = set(filler, 0xB2AD, raw({0x1F, 0x1D, 0x12, 0x0A}));
    Bytes z(16, 0);
    const IpsCase cases[] = {
        // One record: offset 00 B2 AD, size 00 04, the four new bytes.
        {"PRESS to PUSH", press_old, press,
         raw({0x50, 0x41, 0x54, 0x43, 0x48, 0x00, 0xB2, 0xAD, 0x00, 0x04, 0x1F, 0x1D, 0x12, 0x0A,
              0x45, 0x4F, 0x46})},
        {"identical", z, z, ips({})},
        {"empty to empty", {}, {}, ips({})},
        // Four equal bytes: a run record (8 bytes) beats a literal one (5 + 4).
        {"run of four", z, set(z, 4, Bytes(4, 0xAA)), ips(run_record(4, 4, 0xAA))},
        // Three: 8 bytes either way, and the literal record is kept.
        {"run of three", z, set(z, 4, Bytes(3, 0xAA)), ips(record(4, Bytes(3, 0xAA)))},
        // A gap of four unchanged bytes costs less spanned (4) than a second
        // record's header (5); a gap of five does not.
        {"gap of four spanned", z, set(set(z, 2, raw({1})), 7, raw({2})),
         ips(record(2, raw({1, 0, 0, 0, 0, 2})))},
        {"gap of five", z, set(set(z, 2, raw({1})), 8, raw({2})),
         ips(record(2, raw({1})) + record(8, raw({2})))},
        // A literal, then a run of 9 that pays for its own record (8 < 9),
        // while a run of 8 just after literal bytes stays in the literal.
        {"run after bytes", z, set(z, 1, raw({1, 2, 3}) + Bytes(9, 7)),
         ips(record(1, raw({1, 2, 3})) + run_record(4, 9, 7))},
        {"short run after bytes", z, set(z, 1, raw({1, 2, 3}) + Bytes(8, 7)),
         ips(record(1, raw({1, 2, 3}) + Bytes(8, 7)))},
        // Bytes past the original's end are written even where they are 0.
        {"growth", ascii("ABCD"), ascii("ABCD") + raw({0, 0}), ips(record(4, raw({0, 0})))},
        {"growth from empty", {}, ascii("AB"), ips(record(0, ascii("AB")))},
        // A shorter result: the truncation length, 3 bytes, after "EOF".
        {"truncation", ascii("ABCDEFGHIJ"), ascii("ABCDEF"), ips({}, raw({0, 0, 6}))},
        {"truncation to empty", ascii("AB"), {}, ips({}, raw({0, 0, 0}))},
        {"changed and cut", ascii("ABCDEFGHIJ"), ascii("AXCD"),
         ips(record(1, ascii("X")), raw({0, 0, 4}))},
    };
    for (const IpsCase &c : cases) {
        uint64_t beyond = 0;
        auto got = zekto::makeIps(c.original.data(), c.original.size(), c.edited.data(),
                                  c.edited.size(), &beyond);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.patch) << c.name;
        EXPECT_EQ(applies_to(*got, c.original, c.edited), "") << c.name;
    }
}

TEST(MakeIps, RecordsSplitAt65535Bytes)
{
    Bytes z(0x20000, 0);
    // 65540 changed bytes from 0x100: 65535 of them, then 5 from 0x100FF.
    Bytes lit = z;
    Bytes r = ramp(65540, 0);
    std::copy(r.begin(), r.end(), lit.begin() + 0x100);
    EXPECT_EQ(make_ips(z, lit), ips(record(0x100, slice(lit, 0x100, 0xFFFF)) +
                                    record(0x100FF, slice(lit, 0x100FF, 5))));
    // 70000 bytes of one value from 0x10: runs of 65535 and 4465 (0x1171).
    Bytes run = z;
    std::fill(run.begin() + 0x10, run.begin() + 0x10 + 70000, 0xEE);
    EXPECT_EQ(make_ips(z, run),
              ips(run_record(0x10, 0xFFFF, 0xEE) + run_record(0x1000F, 0x1171, 0xEE)));
}

TEST(MakeIps, NoRecordStartsAt454F46)
{
    // Offset 45 4F 46 reads as "EOF": each record that would start there
    // starts one byte earlier, taking the byte before along.
    const size_t eof = 0x454F46;
    Bytes z(eof + 0x10, 0);

    Bytes one = z;
    one[eof] = 1;
    EXPECT_EQ(make_ips(z, one), ips(record(eof - 1, raw({0, 1}))));

    // A run starting there takes the byte before in when it has the run's
    // value, or else leaves it to a 2-byte literal record.
    Bytes run = z;
    std::fill(run.begin() + eof, run.begin() + eof + 10, 0xAA);
    EXPECT_EQ(make_ips(z, run),
              ips(record(eof - 1, raw({0, 0xAA})) + run_record(eof + 1, 9, 0xAA)));
    Bytes before = z;
    before[eof - 1] = 0xAA;
    Bytes run_before = before;
    std::fill(run_before.begin() + eof, run_before.begin() + eof + 10, 0xAA);
    EXPECT_EQ(make_ips(before, run_before), ips(run_record(eof - 1, 11, 0xAA)));

    // A long literal whose second part would start there: 65534 + 6 bytes.
    Bytes lit = z;
    Bytes r = ramp(65540, 0);
    std::copy(r.begin(), r.end(), lit.begin() + (long)(eof - 0xFFFF));
    EXPECT_EQ(make_ips(z, lit), ips(record(eof - 0xFFFF, slice(lit, eof - 0xFFFF, 0xFFFE)) +
                                    record(eof - 1, slice(lit, eof - 1, 6))));
}

TEST(MakeIps, ChangesAtOrPast16MiBAreRefused)
{
    const size_t limit = 0x1000000;
    Bytes z(limit + 0x10, 0);
    Bytes below(limit - 1, 0);
    struct {
        const char *name;
        Bytes original, edited;
        uint64_t beyond;
    } refused[] = {
        {"change at 16 MiB", z, with(z, {{limit, 1}}), limit},
        {"change past it", z, with(z, {{limit + 5, 1}}), limit + 5},
        {"a run across it", z, with(z, {{limit - 1, 1}, {limit, 1}}), limit},
        {"growth across it", below, below + raw({0, 0}), limit},
        {"cut past it", z, slice(z, 0, limit + 1), limit + 1},
        {"cut at it", z, slice(z, 0, limit), limit},
    };
    for (const auto &c : refused) {
        uint64_t beyond = 0;
        EXPECT_FALSE(zekto::makeIps(c.original.data(), c.original.size(), c.edited.data(),
                                    c.edited.size(), &beyond))
            << c.name;
        EXPECT_EQ(beyond, c.beyond) << c.name;
    }
    // The last offset that fits, 0xFFFFFF, and a cut to it are fine, and so
    // is an image that goes on past 16 MiB unchanged.
    EXPECT_EQ(make_ips(z, with(z, {{limit - 1, 9}})), ips(record(0xFFFFFF, raw({9}))));
    EXPECT_EQ(make_ips(below, below + raw({7})), ips(record(0xFFFFFF, raw({7}))));
    EXPECT_EQ(make_ips(z, slice(z, 0, limit - 1)), ips({}, raw({0xFF, 0xFF, 0xFF})));
}

// ---------------------------------------------------------------------------
// Applying IPS patches

TEST(ApplyIps, RecordsInOrderGrowthAndTruncation)
{
    // Later records overwrite earlier ones; a record past the end grows the
    // image with zeros up to it; a run of count 0 writes nothing.
    Bytes p = ips(record(1, ascii("XYZ")) + record(2, ascii("q")) + run_record(0, 2, '-') +
                  record(8, ascii("!")) + run_record(20, 0, '?'));
    EXPECT_EQ(applies_to(p, ascii("abcdef"), ascii("--qZef") + raw({0, 0}) + ascii("!")), "");
    // The truncation length cuts the result; one at or past its end is no cut.
    EXPECT_EQ(applies_to(ips(record(0, ascii("A")), raw({0, 0, 3})), ascii("abcdef"), ascii("Abc")),
              "");
    EXPECT_EQ(
        applies_to(ips(record(0, ascii("A")), raw({0, 0, 9})), ascii("abcdef"), ascii("Abcdef")),
        "");
    EXPECT_EQ(applies_to(ips({}, raw({0, 0, 0})), ascii("abcdef"), Bytes()), "");
    // A record at the highest offset writes past 16 MiB.
    Bytes big = ips(run_record(0xFFFFFF, 0xFFFF, 5));
    zekto::ApplyResult r = apply_to(big, ascii("x"));
    ASSERT_EQ(r.status, zekto::APPLY_OK);
    EXPECT_EQ(r.out.size(), 0xFFFFFFu + 0xFFFF);
    EXPECT_EQ(r.out.back(), 5);
}

TEST(ApplyIps, MalformedPatchesNameTheOffset)
{
    const std::pair<Bytes, uint64_t> cases[] = {
        {ascii("PATCH"), 5},                                             // no "EOF"
        {ascii("PATCHEO"), 5},                                           // cut inside it
        {ascii("PATCH") + raw({0, 0, 1, 0}), 5},                         // cut inside a header
        {ascii("PATCH") + raw({0, 0, 1, 0, 5, 0xAA}) + ascii("EOF"), 5}, // data past the end
        {ascii("PATCH") + raw({0, 0, 1, 0, 0, 0, 4}), 5},                // cut inside a run
        {ascii("PATCH") + record(1, ascii("a")) + ascii("EO"), 11},      // cut "EOF"
        {ascii("PATCH") + record(1, ascii("a")) + record(9, ascii("bcd")), 19}, // no "EOF" at all
        {ips({}, raw({0})), 8}, // not a truncation length
        {ips({}, raw({0, 0, 0, 0})), 8},
        {ascii("PATC"), 0}, // neither format
        {Bytes(), 0},
    };
    for (const auto &c : cases) {
        zekto::ApplyResult r = apply_to(c.first, ascii("abcdef"));
        EXPECT_EQ(r.status, zekto::APPLY_MALFORMED) << c.second;
        EXPECT_EQ(r.offset, c.second) << r.what;
        EXPECT_FALSE(r.what.empty());
        EXPECT_TRUE(r.out.empty());
    }
}

// ---------------------------------------------------------------------------
// BPS patches

// Source "123456789" (CRC32 CBF43926, the CRC's check value), target
// "123AB6789": "BPS1"; source and target size 9 (89 89), no metadata (80);
// SourceRead 3, ((3 - 1) << 2) | 0 = 8 (88); TargetRead 2, (1 << 2) | 1 = 5
// (85) and "AB"; SourceRead 4, (3 << 2) | 0 = 12 (8C); the footer.
const Bytes kSource = ascii("123456789"), kTarget = ascii("123AB6789");
const Bytes kBody = ascii("BPS1") + raw({0x89, 0x89, 0x80, 0x88, 0x85, 'A', 'B', 0x8C});

TEST(MakeBps, SmallPatchesWorkedByHand)
{
    Bytes p = make_bps(kSource, kTarget);
    EXPECT_EQ(p, with_footer(kBody, kSource, kTarget));
    EXPECT_EQ(slice(p, 12, 4), raw({0x26, 0x39, 0xF4, 0xCB})) << "source CRC32";

    // Shorter: one SourceRead of 4 ((3 << 2) | 0 = 8C); longer: SourceRead 4
    // and TargetRead 2 ((1 << 2) | 1 = 85) of the new bytes.
    EXPECT_EQ(make_bps(kSource, ascii("1234")),
              with_footer(ascii("BPS1") + raw({0x89, 0x84, 0x80, 0x8C}), kSource, ascii("1234")));
    EXPECT_EQ(make_bps(ascii("1234"), ascii("123456")),
              with_footer(ascii("BPS1") + raw({0x84, 0x86, 0x80, 0x8C, 0x85, '5', '6'}),
                          ascii("1234"), ascii("123456")));
    // Nothing to nothing: the sizes and the footer.
    EXPECT_EQ(make_bps({}, {}), with_footer(ascii("BPS1") + raw({0x80, 0x80, 0x80}), {}, {}));
}

TEST(MakeBps, FourByteEditOfOneMiBIsSmall)
{
    // 1 MiB = 0x100000 is a 3-byte number (16512 <= n < 2113664); the edit
    // at 0x80000: SourceRead 0x80000 ((0x7FFFF << 2) = 2097148, 3 bytes),
    // TargetRead 4 (1 byte and 4), SourceRead 0x7FFFC (3 bytes): 4 + 3 + 3 +
    // 1 + 3 + 5 + 3 + 12 = 34 bytes.
    Bytes a = noise(0x100000), b = a;
    for (size_t i = 0x80000; i < 0x80004; i++)
        b[i] = (uint8_t)~b[i];
    Bytes p = make_bps(a, b);
    EXPECT_EQ(p.size(), 34u);
    EXPECT_EQ(applies_to(p, a, b), "");
}

TEST(MakeBps, LongRunsAreCopiedNotCarried)
{
    // Growing an image by 64 KiB of padding must not cost 64 KiB of patch.
    Bytes a = noise(5000), b = a + Bytes(0x10000, 0xFF);
    Bytes p = make_bps(a, b);
    EXPECT_LT(p.size(), 40u);
    EXPECT_EQ(applies_to(p, a, b), "");
}

TEST(ApplyBps, EveryActionAndMetadata)
{
    // Source "ABCDEFGH"; target size 15 (8F); 3 bytes of metadata (83 "m=1").
    // SourceRead 2 (84): "AB".
    // SourceCopy 3 (8A), source offset +5 (d = 10, 8A): "FGH", offset now 8.
    // SourceCopy 2 (86), offset -6 (d = 13, 8D): "CD".
    // TargetRead 1 (81) "x".
    // TargetCopy 4 (8F), target offset +7 (d = 14, 8E): "xxxx" copied from
    // the byte each copy has just written; target offset now 11.
    // TargetCopy 3 (8B), offset -11 (d = 23, 97): "ABF".
    Bytes source = ascii("ABCDEFGH"), target = ascii("ABFGHCDxxxxxABF");
    Bytes body = ascii("BPS1") + raw({0x88, 0x8F, 0x83}) + ascii("m=1") +
                 raw({0x84, 0x8A, 0x8A, 0x86, 0x8D, 0x81, 'x', 0x8F, 0x8E, 0x8B, 0x97});
    EXPECT_EQ(applies_to(with_footer(body, source, target), source, target), "");
}

TEST(ApplyBps, MalformedPatchesNameTheOffset)
{
    // Source "ABCD"; the actions start at offset 7.
    const Bytes src = ascii("ABCD");
    auto hdr = [](int target) { return ascii("BPS1") + raw({0x84, target, 0x80}); };
    const struct {
        const char *name;
        Bytes body;
        uint64_t offset;
    } cases[] = {
        {"header number into the footer", ascii("BPS1") + raw({0x84}), 5},
        {"metadata into the footer", ascii("BPS1") + raw({0x84, 0x84, 0x85}) + ascii("ab"), 7},
        {"SourceRead past the source", hdr(0x88) + raw({0x9C}), 7},
        {"TargetRead into the footer", hdr(0x84) + raw({0x8D}) + ascii("ab"), 7},
        {"SourceCopy before the source", hdr(0x84) + raw({0x82, 0x83}), 7},
        {"SourceCopy past its end", hdr(0x84) + raw({0x86, 0x86}), 7},
        {"SourceCopy moving past its end", hdr(0x84) + raw({0x82, 0x8A}), 7},
        {"TargetCopy of nothing written", hdr(0x84) + raw({0x83, 0x80}), 7},
        {"TargetCopy moving past the written", hdr(0x84) + raw({0x80, 0x83, 0x84}), 8},
        {"TargetCopy before the target", hdr(0x84) + raw({0x80, 0x83, 0x83}), 8},
        {"write past the target", hdr(0x82) + raw({0x8C}), 7},
        {"actions stop short", hdr(0x84) + raw({0x84}), 8},
        {"action number past 64 bits", hdr(0x84) + Bytes(10, 0) + raw({0x80}), 7},
        {"copy distance cut off", hdr(0x84) + raw({0x82, 0x00}), 7},
    };
    for (const auto &c : cases) {
        for (bool force : {false, true}) {
            zekto::ApplyResult r = apply_to(with_footer(c.body, src, src), src, force);
            EXPECT_EQ(r.status, zekto::APPLY_MALFORMED) << c.name;
            EXPECT_EQ(r.offset, c.offset) << c.name << ": " << r.what;
            EXPECT_TRUE(r.out.empty()) << c.name;
        }
    }
    // Shorter than its magic and footer: the offset is where it ends.
    zekto::ApplyResult r = apply_to(ascii("BPS1") + Bytes(11, 0), src);
    EXPECT_EQ(r.status, zekto::APPLY_MALFORMED);
    EXPECT_EQ(r.offset, 15u);
    // A patch cut short by one byte: its actions now end at 11, 5 bytes in.
    r = apply_to(slice(with_footer(kBody, kSource, kTarget), 0, 23), kSource);
    EXPECT_EQ(r.status, zekto::APPLY_MALFORMED);
    EXPECT_EQ(r.offset, 11u) << r.what;
}

TEST(ApplyBps, RefusesWrongSourceDamageAndWrongResult)
{
    Bytes p = with_footer(kBody, kSource, kTarget);
    struct {
        const char *name;
        Bytes patch, image;
        bool force;
        zekto::ApplyStatus status;
        uint32_t crc, expected;
    } cases[] = {
        {"other content", p, ascii("123456780"), false, zekto::APPLY_WRONG_SOURCE,
         crc(ascii("123456780")), 0xCBF43926},
        {"other size", p, ascii("1234567890"), false, zekto::APPLY_WRONG_SOURCE,
         crc(ascii("1234567890")), 0xCBF43926},
        // Forced, a byte the patch reads from the source spoils the result.
        {"forced, wrong result", p, ascii("023456789"), true, zekto::APPLY_WRONG_TARGET,
         crc(ascii("023AB6789")), crc(kTarget)},
        {"forced, other size", p, ascii("12345678"), true, zekto::APPLY_MALFORMED, 0, 0},
    };
    for (const auto &c : cases) {
        zekto::ApplyResult r = apply_to(c.patch, c.image, c.force);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.crc, c.crc) << c.name;
        EXPECT_EQ(r.expectedCrc, c.expected) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
    }
    zekto::ApplyResult r = apply_to(p, ascii("1234567890"));
    EXPECT_EQ(r.size, 10u);
    EXPECT_EQ(r.expectedSize, 9u);
    // Forced onto an image that differs only where the patch carries the
    // bytes, it gives the target.
    r = apply_to(p, ascii("123xy6789"), true);
    ASSERT_EQ(r.status, zekto::APPLY_OK);
    EXPECT_EQ(r.out, kTarget);
}

TEST(ApplyBps, EverySingleByteCorruptionIsDetected)
{
    const Bytes p = with_footer(kBody, kSource, kTarget);
    ASSERT_EQ(p.size(), 24u);
    for (size_t i = 0; i < p.size(); i++) {
        for (int x = 1; x < 256; x++) {
            Bytes bad = p;
            bad[i] ^= (uint8_t)x;
            for (bool force : {false, true}) {
                zekto::ApplyResult r = apply_to(bad, kSource, force);
                EXPECT_NE(r.status, zekto::APPLY_OK) << "byte " << i << " ^ " << x;
                EXPECT_TRUE(r.out.empty());
            }
        }
    }
    // And a damaged checksum field is the patch's, not the image's, fault.
    Bytes bad = p;
    bad[20] ^= 1;
    EXPECT_EQ(apply_to(bad, kSource).status, zekto::APPLY_DAMAGED);
    bad = p;
    bad[12] ^= 1;
    EXPECT_EQ(apply_to(bad, kSource).status, zekto::APPLY_DAMAGED);
}

// ---------------------------------------------------------------------------
// Round trips

// Both formats, made from a to b and applied to a, give b.
void round_trip(const Bytes &a, const Bytes &b, const std::string &what)
{
    Bytes i = make_ips(a, b);
    ASSERT_FALSE(i.empty()) << what;
    EXPECT_EQ(applies_to(i, a, b), "") << what << " (IPS)";
    EXPECT_EQ(applies_to(make_bps(a, b), a, b), "") << what << " (BPS)";
}

Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (uint8_t &x : b)
        x = (uint8_t)rng();
    return b;
}

// b with runs written over it: random bytes or one value, lengths up to max.
void scribble(std::mt19937 &rng, Bytes &b, int runs, size_t max)
{
    for (int k = 0; k < runs && !b.empty(); k++) {
        size_t at = rng() % b.size();
        size_t n = std::min<size_t>(1 + rng() % max, b.size() - at);
        uint8_t v = (uint8_t)rng();
        bool same = rng() % 2;
        for (size_t i = at; i < at + n; i++)
            b[i] = same ? v : (uint8_t)rng();
    }
}

TEST(RoundTrip, RandomImagesAndEdits)
{
    for (uint32_t seed = 1; seed <= 150; seed++) {
        std::mt19937 rng(seed);
        // Mostly zero images, so that edits meet equal bytes and runs too.
        Bytes a = rng() % 3 ? random_bytes(rng, rng() % 5000) : Bytes(rng() % 5000, 0);
        Bytes b = a;
        switch (seed % 5) {
        case 0: // single bytes
            for (int k = 0; k < 20 && !b.empty(); k++)
                b[rng() % b.size()] = (uint8_t)rng();
            break;
        case 1: // runs
            scribble(rng, b, 1 + rng() % 10, 300);
            break;
        case 2: { // growth
            Bytes more = rng() % 2 ? random_bytes(rng, 1 + rng() % 1000)
                                   : Bytes(1 + rng() % 1000, (uint8_t)rng());
            b = b + more;
            scribble(rng, b, rng() % 3, 50);
            break;
        }
        case 3: // truncation
            b.resize(b.empty() ? 0 : rng() % b.size());
            scribble(rng, b, rng() % 3, 50);
            break;
        case 4: // a new image altogether
            b = random_bytes(rng, rng() % 5000);
            break;
        }
        round_trip(a, b, "seed " + std::to_string(seed));
    }
}

TEST(RoundTrip, LongRunsAndTheEofOffset)
{
    const size_t eof = 0x454F46;
    std::mt19937 rng(7);
    Bytes big = random_bytes(rng, eof + 0x20000);
    Bytes zero(eof + 0x20000, 0);
    struct Edit {
        const char *name;
        size_t at, length;
        int value; // -1: random bytes
    } edits[] = {
        {"byte at 454F46", eof, 1, 0x5A},
        {"bytes from 454F46", eof, 40, -1},
        {"run from 454F46", eof, 40, 0x77},
        {"run into 454F46", eof - 20, 21, 0x77},
        {"bytes ending at 454F46", eof - 0x10000, 0x10000, -1},
        {"run of 200000 across it", eof - 100000, 200000, 0x11},
        {"bytes of 200000 across it", eof - 100000, 200000, -1},
        {"run of 65535 to it", eof - 0xFFFF, 0xFFFF, 0x22},
        {"run of 65536 to it", eof - 0xFFFF, 0x10000, 0x22},
    };
    for (const Bytes &a : {big, zero}) {
        for (const Edit &e : edits) {
            Bytes b = a;
            for (size_t i = e.at; i < e.at + e.length; i++)
                b[i] = e.value < 0 ? (uint8_t)rng() : (uint8_t)e.value;
            round_trip(a, b, e.name);
        }
        // Every record header shows where records start: none at 454F46.
        Bytes b = a;
        b[eof] ^= 0xFF;
        b[eof - 1] ^= 0xFF;
        round_trip(a, b, "two bytes before and at 454F46");
        // Growth that starts at 454F46.
        Bytes short_a = slice(a, 0, eof);
        round_trip(short_a, slice(a, 0, eof) + Bytes(100, 3), "growth from 454F46");
    }
}

} // namespace
