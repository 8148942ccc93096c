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
#include "ups.h"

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

std::string hex8(uint32_t v)
{
    char buf[9];
    snprintf(buf, sizeof buf, "%08X", v);
    return buf;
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

Bytes make_ips(const Bytes &a, const Bytes &b)
{
    auto p = zekto::makeIps(a.data(), a.size(), b.data(), b.size());
    return p ? *p : Bytes();
}

Bytes make_bps(const Bytes &a, const Bytes &b, zekto::BpsMethod method = zekto::BPS_SMALLEST)
{
    return zekto::makeBps(a.data(), a.size(), b.data(), b.size(), method);
}

zekto::Result<zekto::Applied> apply_to(const Bytes &patch, const Bytes &image, bool force = false,
                                       zekto::HeaderMode header = zekto::HEADER_AUTO)
{
    zekto::ApplyOptions o;
    o.force = force;
    o.header = header;
    return zekto::applyPatch(patch.data(), patch.size(), image.data(), image.size(), o);
}

// "" when the patch applies to image and gives want, else what went wrong.
// Patches here count every byte of the image, a copier header's too.
std::string applies_to(const Bytes &patch, const Bytes &image, const Bytes &want)
{
    zekto::Result<zekto::Applied> r = apply_to(patch, image, false, zekto::HEADER_KEEP);
    if (!r)
        return "kind " + std::to_string(r.failure().kind) + " at " +
               std::to_string(r.failure().where) + ": " + r.failure().what;
    return diff(r->out, want);
}

// The failure's kind, or 0 when it applied.
int kind_of(const zekto::Result<zekto::Applied> &r)
{
    return r ? 0 : r.failure().kind;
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
        auto v = zekto::bpsGetNumber(c.second.data(), c.second.size(), &pos);
        ASSERT_TRUE(v) << c.first;
        EXPECT_EQ(*v, c.first);
        EXPECT_EQ(pos, c.second.size());
    }
    for (uint64_t n : {(uint64_t)UINT32_MAX, UINT64_MAX - 1, UINT64_MAX}) {
        Bytes got;
        zekto::bpsPutNumber(&got, n);
        size_t pos = 0;
        auto v = zekto::bpsGetNumber(got.data(), got.size(), &pos);
        ASSERT_TRUE(v) << n;
        EXPECT_EQ(*v, n);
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
        EXPECT_FALSE(zekto::bpsGetNumber(c.data(), c.size(), &pos)) << c.size();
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
        auto got =
            zekto::makeIps(c.original.data(), c.original.size(), c.edited.data(), c.edited.size());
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
    // Zeroed images of the given sizes, the edited one with changes; each
    // case's pair is made in its turn, so that only two are ever held.
    const size_t limit = 0x1000000, z = limit + 0x10, below = limit - 1;
    struct {
        const char *name;
        size_t osize, esize;
        Changes changes;
        uint64_t beyond; // 0: the patch is made, and is `fits`
        Bytes fits;
    } cases[] = {
        {"change at 16 MiB", z, z, {{limit, 1}}, limit, {}},
        {"change past it", z, z, {{limit + 5, 1}}, limit + 5, {}},
        {"a run across it", z, z, {{limit - 1, 1}, {limit, 1}}, limit, {}},
        {"growth across it", below, limit + 1, {}, limit, {}},
        {"cut past it", z, limit + 1, {}, limit + 1, {}},
        {"cut at it", z, limit, {}, limit, {}},
        // The last offset that fits, 0xFFFFFF, and a cut to it are fine, and
        // so is an image that goes on past 16 MiB unchanged.
        {"change at FFFFFF", z, z, {{limit - 1, 9}}, 0, ips(record(0xFFFFFF, raw({9})))},
        {"growth to FFFFFF", below, limit, {{limit - 1, 7}}, 0, ips(record(0xFFFFFF, raw({7})))},
        {"cut to FFFFFF", z, limit - 1, {}, 0, ips({}, raw({0xFF, 0xFF, 0xFF}))},
    };
    for (const auto &c : cases) {
        Bytes original(c.osize, 0), edited = with(Bytes(c.esize, 0), c.changes);
        auto got = zekto::makeIps(original.data(), original.size(), edited.data(), edited.size());
        if (c.beyond == 0) {
            ASSERT_TRUE(got) << c.name << ": " << got.failure().what;
            EXPECT_EQ(*got, c.fits) << c.name;
            continue;
        }
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.failure().where, c.beyond) << c.name;
    }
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
    auto r = apply_to(big, ascii("x"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.size(), 0xFFFFFFu + 0xFFFF);
    EXPECT_EQ(r->out.back(), 5);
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
        auto r = apply_to(c.first, ascii("abcdef"));
        ASSERT_EQ(kind_of(r), zekto::APPLY_MALFORMED) << c.second;
        EXPECT_EQ(r.failure().where, c.second) << r.failure().what;
        EXPECT_FALSE(r.failure().what.empty());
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
            auto r = apply_to(with_footer(c.body, src, src), src, force);
            ASSERT_EQ(kind_of(r), zekto::APPLY_MALFORMED) << c.name;
            EXPECT_EQ(r.failure().where, c.offset) << c.name << ": " << r.failure().what;
        }
    }
    // Shorter than its magic and footer: the offset is where it ends.
    auto r = apply_to(ascii("BPS1") + Bytes(11, 0), src);
    ASSERT_EQ(kind_of(r), zekto::APPLY_MALFORMED);
    EXPECT_EQ(r.failure().where, 15u);
    // A patch cut short by one byte: its actions now end at 11, 5 bytes in.
    r = apply_to(slice(with_footer(kBody, kSource, kTarget), 0, 23), kSource);
    ASSERT_EQ(kind_of(r), zekto::APPLY_MALFORMED);
    EXPECT_EQ(r.failure().where, 11u) << r.failure().what;
}

TEST(ApplyBps, RefusesWrongSourceDamageAndWrongResult)
{
    Bytes p = with_footer(kBody, kSource, kTarget);
    struct {
        const char *name;
        Bytes patch, image;
        bool force;
        int kind;
        std::string what;
    } cases[] = {
        {"other content", p, ascii("123456780"), false, zekto::APPLY_WRONG_SOURCE,
         "CRC32 " + hex8(crc(ascii("123456780"))) + ", expected CBF43926"},
        {"other size", p, ascii("1234567890"), false, zekto::APPLY_WRONG_SOURCE,
         "CRC32 " + hex8(crc(ascii("1234567890"))) + ", expected CBF43926"},
        // Forced, a byte the patch reads from the source spoils the result.
        {"forced, wrong result", p, ascii("023456789"), true, zekto::APPLY_WRONG_TARGET,
         "CRC32 " + hex8(crc(ascii("023AB6789"))) + ", expected " + hex8(crc(kTarget))},
        {"forced, other size", p, ascii("12345678"), true, zekto::APPLY_MALFORMED,
         "SourceRead reads past the end of the source"},
    };
    for (const auto &c : cases) {
        auto r = apply_to(c.patch, c.image, c.force);
        ASSERT_EQ(kind_of(r), c.kind) << c.name;
        EXPECT_EQ(r.failure().what, c.what) << c.name;
    }
    // Forced onto an image that differs only where the patch carries the
    // bytes, it gives the target.
    auto r = apply_to(p, ascii("123xy6789"), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, kTarget);
}

TEST(ApplyBps, EverySingleByteCorruptionIsDetected)
{
    const Bytes p = with_footer(kBody, kSource, kTarget);
    ASSERT_EQ(p.size(), 24u);
    for (size_t i = 0; i < p.size(); i++) {
        for (int x = 1; x < 256; x++) {
            Bytes bad = p;
            bad[i] ^= (uint8_t)x;
            for (bool force : {false, true})
                EXPECT_FALSE(apply_to(bad, kSource, force)) << "byte " << i << " ^ " << x;
        }
    }
    // And a damaged checksum field is the patch's, not the image's, fault.
    Bytes bad = p;
    bad[20] ^= 1;
    EXPECT_EQ(kind_of(apply_to(bad, kSource)), zekto::APPLY_DAMAGED);
    bad = p;
    bad[12] ^= 1;
    EXPECT_EQ(kind_of(apply_to(bad, kSource)), zekto::APPLY_DAMAGED);
}

// ---------------------------------------------------------------------------
// Round trips

// Every format, made from a to b and applied to a, gives b; BPS made by
// the linear encoder and, with delta, by the delta encoder on its own; the
// UPS patch also turns b back into a.
void round_trip(const Bytes &a, const Bytes &b, const std::string &what, bool delta = true)
{
    Bytes i = make_ips(a, b);
    ASSERT_FALSE(i.empty()) << what;
    EXPECT_EQ(applies_to(i, a, b), "") << what << " (IPS)";
    EXPECT_EQ(applies_to(make_bps(a, b, zekto::BPS_LINEAR), a, b), "") << what << " (BPS linear)";
    if (delta) {
        EXPECT_EQ(applies_to(make_bps(a, b, zekto::BPS_DELTA), a, b), "") << what << " (BPS delta)";
    }
    Bytes u = zekto::makeUps(a.data(), a.size(), b.data(), b.size());
    EXPECT_EQ(applies_to(u, a, b), "") << what << " (UPS)";
    auto back = apply_to(u, b, false, zekto::HEADER_KEEP);
    ASSERT_TRUE(back) << what << " (UPS reversed): " << back.failure().what;
    EXPECT_EQ(back->reversed, a != b) << what;
    EXPECT_EQ(diff(back->out, a), "") << what << " (UPS reversed)";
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
    for (uint32_t seed = 1; seed <= 210; seed++) {
        std::mt19937 rng(seed);
        // Mostly zero images, so that edits meet equal bytes and runs too.
        Bytes a = rng() % 3 ? random_bytes(rng, rng() % 5000) : Bytes(rng() % 5000, 0);
        Bytes b = a;
        // A stretch of b: where it starts and how long it is.
        size_t at = b.empty() ? 0 : rng() % b.size();
        size_t n = b.empty() ? 0 : rng() % (b.size() - at + 1);
        switch (seed % 7) {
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
        case 5: { // a stretch moved elsewhere, the rest closing up
            Bytes moved = slice(b, at, n);
            b.erase(b.begin() + (long)at, b.begin() + (long)(at + n));
            size_t to = rng() % (b.size() + 1);
            b.insert(b.begin() + (long)to, moved.begin(), moved.end());
            break;
        }
        case 6: { // new bytes pushing the rest, and a stretch repeated
            Bytes more = random_bytes(rng, rng() % 200);
            b.insert(b.begin() + (long)at, more.begin(), more.end());
            Bytes again = slice(b, at, std::min(n, b.size() - at));
            b = b + again + more;
            break;
        }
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
            round_trip(a, b, e.name, false);
        }
        // Every record header shows where records start: none at 454F46.
        Bytes b = a;
        b[eof] ^= 0xFF;
        b[eof - 1] ^= 0xFF;
        round_trip(a, b, "two bytes before and at 454F46", false);
        // Growth that starts at 454F46.
        Bytes short_a = slice(a, 0, eof);
        round_trip(short_a, slice(a, 0, eof) + Bytes(100, 3), "growth from 454F46", false);
    }
}

// ---------------------------------------------------------------------------
// BPS with copies

TEST(MakeBps, MovedDataCostsOnlyWhatIsNew)
{
    // 64 KiB of random bytes, A and B its halves. Each bound is the patch
    // that copies what moved: "BPS1", the three sizes (65536 and the
    // target's take 3 bytes, the metadata size 1), the actions and the
    // 12-byte footer; 11 + 12 = 23 bytes before the actions.
    std::mt19937 rng(21);
    const Bytes a = random_bytes(rng, 0x10000), added = random_bytes(rng, 37),
                block = random_bytes(rng, 4096);
    const Bytes half1 = slice(a, 0, 0x8000), half2 = slice(a, 0x8000, 0x8000);
    const struct {
        const char *name;
        Bytes target;
        size_t most;
    } cases[] = {
        // SourceRead 16384 (3 bytes), TargetRead 37 (2 + 37), SourceCopy of
        // 49152 (3) from 16384 ahead (3).
        {"37 bytes pushing the rest", slice(a, 0, 0x4000) + added + slice(a, 0x4000, 0xC000),
         23 + 3 + 2 + 37 + 3 + 3},
        // SourceRead 10000 (3), SourceCopy 54536 (3) from 11000, counted
        // from 0 where copies start (3): reads do not move it.
        {"1000 bytes taken out", slice(a, 0, 10000) + slice(a, 11000, 0x10000 - 11000),
         23 + 3 + 3 + 3},
        // SourceCopy B (3) 32 KiB ahead (3), then A (3) 64 KiB back (3).
        {"halves swapped", half2 + half1, 23 + 12},
        // SourceRead all (3), TargetRead the block (2 + 4096), TargetCopy it
        // (2) from 64 KiB ahead of the start (3).
        {"a new block twice", a + block + block, 23 + 3 + 2 + 4096 + 2 + 3},
    };
    for (const auto &c : cases) {
        Bytes p = make_bps(a, c.target);
        EXPECT_LE(p.size(), c.most) << c.name;
        EXPECT_EQ(applies_to(p, a, c.target), "") << c.name;
        // Forced linear, each of them carries what moved whole.
        EXPECT_GT(make_bps(a, c.target, zekto::BPS_LINEAR).size(), 4000u) << c.name;
    }
}

TEST(MakeBps, TheSmallerOfLinearAndDelta)
{
    // Scattered edits of random bytes: reading at the same offset is all a
    // patch can do, and the linear encoder's long runs beat copies.
    std::mt19937 rng(5);
    Bytes a = random_bytes(rng, 0x10000), b = a;
    scribble(rng, b, 300, 4);
    b = b + Bytes(0x4000, 0xEE);
    for (const Bytes &target : {b, slice(a, 100, 0xFF00) + random_bytes(rng, 100)}) {
        size_t linear = make_bps(a, target, zekto::BPS_LINEAR).size(),
               delta = make_bps(a, target, zekto::BPS_DELTA).size();
        EXPECT_EQ(make_bps(a, target).size(), std::min(linear, delta));
    }
}

// ---------------------------------------------------------------------------
// UPS patches

// Input "ABCD", output "ABXDE": the XOR is 00 00 1B 00 45. A hunk skips 2
// (82), carries 1B ('C' ^ 'X') and ends on the 0 under "D"; the next skips
// nothing (80) and carries 45, ended by a 0 past both ends.
const Bytes kUpsIn = ascii("ABCD"), kUpsOut = ascii("ABXDE");
const Bytes kUpsBody = ascii("UPS1") + raw({0x84, 0x85, 0x82, 0x1B, 0x00, 0x80, 0x45, 0x00});

TEST(Ups, MadeAndAppliedBothWays)
{
    const Bytes p = with_footer(kUpsBody, kUpsIn, kUpsOut);
    EXPECT_EQ(zekto::makeUps(kUpsIn.data(), kUpsIn.size(), kUpsOut.data(), kUpsOut.size()), p);
    auto r = apply_to(p, kUpsIn);
    ASSERT_TRUE(r) << r.failure().what;
    EXPECT_EQ(r->out, kUpsOut);
    EXPECT_FALSE(r->reversed);
    r = apply_to(p, kUpsOut);
    ASSERT_TRUE(r) << r.failure().what;
    EXPECT_EQ(r->out, kUpsIn);
    EXPECT_TRUE(r->reversed);
    // Identical images: no hunk at all.
    EXPECT_EQ(zekto::makeUps(kUpsIn.data(), 4, kUpsIn.data(), 4),
              with_footer(ascii("UPS1") + raw({0x84, 0x84}), kUpsIn, kUpsIn));
}

TEST(Ups, Refusals)
{
    const Bytes p = with_footer(kUpsBody, kUpsIn, kUpsOut);
    Bytes damaged = p;
    damaged[7] ^= 0x01;
    const struct {
        const char *name;
        Bytes patch, image;
        bool force;
        int kind;
        uint64_t where;
        std::string what;
    } cases[] = {
        {"neither side", p, ascii("ABZD"), false, zekto::APPLY_WRONG_SOURCE, 0,
         "CRC32 " + hex8(crc(ascii("ABZD"))) + ", expected " + hex8(crc(kUpsIn)) +
             " (its input) or " + hex8(crc(kUpsOut)) + " (its output)"},
        {"damaged", damaged, kUpsIn, false, zekto::APPLY_DAMAGED, 0,
         "CRC32 " + hex8(crc(slice(damaged, 0, damaged.size() - 4))) + ", expected " +
             hex8(crc(slice(p, 0, p.size() - 4)))},
        // Forced onto "ABZD" as its input, the result is not the output.
        {"forced", p, ascii("ABZD"), true, zekto::APPLY_WRONG_TARGET, 0,
         "CRC32 " + hex8(crc(ascii("ABAD") + raw({0x45}))) + ", expected " + hex8(crc(kUpsOut))},
        // The last hunk's bytes never reach their 0.
        {"no 0", with_footer(ascii("UPS1") + raw({0x84, 0x85, 0x82, 0x1B}), kUpsIn, kUpsOut),
         kUpsIn, false, zekto::APPLY_MALFORMED, 6,
         "a hunk's bytes run into the footer without their 0"},
        {"cut size", with_footer(ascii("UPS1") + raw({0x04}), kUpsIn, kUpsOut), kUpsIn, false,
         zekto::APPLY_MALFORMED, 4, "the input size runs into the footer or does not fit 64 bits"},
        {"no footer", ascii("UPS1") + Bytes(11, 0x80), kUpsIn, false, zekto::APPLY_MALFORMED, 15,
         "the patch ends before its 12-byte footer"},
    };
    for (const auto &c : cases) {
        auto r = apply_to(c.patch, c.image, c.force);
        ASSERT_EQ(kind_of(r), c.kind) << c.name;
        EXPECT_EQ(r.failure().where, c.where) << c.name;
        EXPECT_EQ(r.failure().what, c.what) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Copier headers and results too large

TEST(ApplyPatch, CopierHeaders)
{
    // 1024 bytes behind a 512-byte header: 1536 mod 1024 is 512.
    std::mt19937 rng(3);
    const Bytes header = random_bytes(rng, 512), body = random_bytes(rng, 1024);
    const Bytes edited = with(body, {{0x10, 0xAA}, {0x11, 0xBB}});
    const Bytes image = header + body;
    Bytes bps = make_bps(body, edited),
          ups = zekto::makeUps(body.data(), body.size(), edited.data(), edited.size());
    // A BPS or UPS patch of the part after the header finds it there, and
    // keeps the header; told to keep it as part of the image, it cannot.
    for (const Bytes &p : {bps, ups}) {
        auto r = apply_to(p, image);
        ASSERT_TRUE(r) << r.failure().what;
        EXPECT_EQ(r->header, 512u);
        EXPECT_EQ(diff(r->out, header + edited), "");
        EXPECT_EQ(kind_of(apply_to(p, image, false, zekto::HEADER_KEEP)),
                  zekto::APPLY_WRONG_SOURCE);
        r = apply_to(p, image, false, zekto::HEADER_SKIP);
        ASSERT_TRUE(r);
        EXPECT_EQ(diff(r->out, header + edited), "");
    }
    // A patch of the whole image applies to it whole.
    auto r = apply_to(make_bps(image, header + edited), image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header, 0u);
    // IPS cannot tell: refused unless told. Its record at 0x10 lands there
    // with the header kept as image, at 0x210 with it skipped.
    Bytes ips1 = ips(record(0x10, raw({0xAA, 0xBB})));
    r = apply_to(ips1, image);
    ASSERT_EQ(kind_of(r), zekto::APPLY_HEADER_UNKNOWN);
    EXPECT_EQ(r.failure().what, "it has a 512-byte copier header, and an IPS patch cannot say "
                                "whether its offsets count it");
    r = apply_to(ips1, image, false, zekto::HEADER_KEEP);
    ASSERT_TRUE(r);
    EXPECT_EQ(diff(r->out, with(image, {{0x10, 0xAA}, {0x11, 0xBB}})), "");
    r = apply_to(ips1, image, false, zekto::HEADER_SKIP);
    ASSERT_TRUE(r);
    EXPECT_EQ(diff(r->out, header + edited), "");
    // Without a header, IPS applies as it always did.
    EXPECT_EQ(applies_to(ips1, body, edited), "");
    r = apply_to(ips1, body);
    EXPECT_TRUE(r);
}

TEST(ApplyPatch, ResultTooLargeIsRefusedBeforeItIsMade)
{
    // Empty source, target 2^40 bytes: TargetRead 1 ("x"), then TargetCopy
    // of the other 2^40 - 1 from offset 0, overlapping.
    const uint64_t huge = 1ull << 40;
    Bytes body = ascii("BPS1") + raw({0x80});
    zekto::bpsPutNumber(&body, huge);
    body = body + raw({0x80, 0x81, 'x'});
    zekto::bpsPutNumber(&body, (huge - 2) << 2 | 3);
    body = body + raw({0x80});
    Bytes p = body + little(crc({})) + little(0);
    p = p + little(crc(p));
    Bytes ups = ascii("UPS1") + raw({0x80});
    zekto::bpsPutNumber(&ups, huge);
    ups = ups + little(crc({})) + little(0);
    ups = ups + little(crc(ups));
    for (const Bytes &patch : {p, ups}) {
        zekto::ApplyOptions o;
        o.maxSize = 1 << 30;
        auto r = zekto::applyPatch(patch.data(), patch.size(), nullptr, 0, o);
        ASSERT_EQ(kind_of(r), zekto::APPLY_TOO_LARGE);
        EXPECT_EQ(r.failure().where, huge);
        EXPECT_EQ(r.failure().what,
                  "its result would be 1099511627776 bytes, more than memory can hold");
    }
    // Damaged, it is refused for that first, whatever it declares.
    p[p.size() - 1] ^= 1;
    EXPECT_EQ(kind_of(zekto::applyPatch(p.data(), p.size(), nullptr, 0)), zekto::APPLY_DAMAGED);
}

} // namespace
