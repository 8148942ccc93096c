// Cartridge headers in the library: which system an image is for, what its
// header says, and its checksums computed and written back, on images built
// here with values worked out by hand from each format's rule.
#include <gtest/gtest.h>

#include "cartridge.h"
#include "carts.h"

namespace
{

using carts::put;
using zekto::CartInfo;

CartInfo read(const Bytes &b)
{
    return zekto::readCartridge(b.data(), b.size());
}

std::vector<zekto::ChecksumChange> fixed(Bytes &b, zekto::CartSystem system = zekto::CART_UNKNOWN)
{
    auto r = zekto::fixChecksums(b.data(), b.size(), system);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.failure().what);
    return r.ok() ? *r : std::vector<zekto::ChecksumChange>{};
}

// A HiROM image whose LoROM place holds something half like a header: a
// fitting map mode and reset vector, an unprintable title, no checksum pair.
// Its bytes there (21 x 01, 20, 00 80) add 0x15 + 0x20 + 0x80 = 0xB5 to the
// HiROM header's 0x38D + 0x21 + 0x06 + 0x80 + 0x1FE = 0x632: 06E7.
Bytes snes_hirom()
{
    Bytes b(0x10000, 0);
    for (int i = 0; i < 21; i++)
        b[0x7FC0 + i] = 0x01;
    b[0x7FD5] = 0x20;
    b[0x7FFD] = 0x80;
    carts::snes_header(b, 0xFFC0, 0x21, 0x06, 0x06E7, 0xFFFF - 0x06E7);
    return b;
}

Bytes gba()
{
    Bytes b(0x200, 0);
    b[3] = 0xEA; // the branch over the header
    put(b, 0xA0, "ZEKTO");
    put(b, 0xAC, "AZKE");
    b[0xB2] = 0x96;
    return b;
}

Bytes md()
{
    Bytes b(0x400, 0);
    put(b, 0x100, "SEGA MEGA DRIVE ");
    put(b, 0x150, "ZEKTO");
    put(b, 0x1A4, std::string("\x00\x00\x03\xFF", 4)); // ROM end
    b[0x200] = 0x12;
    b[0x201] = 0x34;
    b[0x3FE] = 0xFF;
    b[0x3FF] = 0xFF;
    return b;
}

Bytes nes()
{
    Bytes b(16 + 2 * 16384 + 8192, 0);
    put(b, 0, "NES\x1A\x02\x01\x40\x10");
    return b;
}

TEST(Cartridge, TellsTheSystemAndReadsTheHeader)
{
    Bytes gbc = carts::gb();
    gbc[0x143] = 0x80;
    put(gbc, 0x135, "BCDEFGHIJKLMNO"); // 15 characters fill the title; 0x143 is the flag
    Bytes lorom = carts::snes_lorom(), headered = carts::with_copier_header(lorom);
    Bytes zeros(0x10000, 0);
    const struct {
        const char *what;
        Bytes image;
        zekto::CartSystem system;
        std::string title;
        uint64_t copier, size;
        std::optional<uint64_t> declared;
    } cases[] = {
        {"gb", carts::gb(), zekto::CART_GB, "A", 0, 0x8000, 0x8000},
        {"gbc", gbc, zekto::CART_GBC, "ABCDEFGHIJKLMNO", 0, 0x8000, 0x8000},
        {"lorom", lorom, zekto::CART_SNES, "ZEKTO", 0, 0x8000, 0x8000},
        {"copier header", headered, zekto::CART_SNES, "ZEKTO", 512, 0x8000, 0x8000},
        {"hirom", snes_hirom(), zekto::CART_SNES, "ZEKTO", 0, 0x10000, 0x10000},
        {"gba", gba(), zekto::CART_GBA, "ZEKTO", 0, 0x200, std::nullopt},
        {"md", md(), zekto::CART_MD, "ZEKTO", 0, 0x400, 0x400},
        {"nes", nes(), zekto::CART_NES, "", 0, 40976, 16 + 2 * 16384 + 8192},
        {"zeros", zeros, zekto::CART_UNKNOWN, "", 0, 0x10000, std::nullopt},
        {"empty", Bytes(), zekto::CART_UNKNOWN, "", 0, 0, std::nullopt},
        {"512 bytes", Bytes(512, 0), zekto::CART_UNKNOWN, "", 512, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        CartInfo info = read(c.image);
        EXPECT_EQ(info.system, c.system) << c.what;
        EXPECT_EQ(info.title, c.title) << c.what;
        EXPECT_EQ(info.copierHeader, c.copier) << c.what;
        EXPECT_EQ(info.size, c.size) << c.what;
        EXPECT_EQ(info.declaredSize, c.declared) << c.what;
    }
    EXPECT_EQ(read(carts::gb()).cartType, 0x01);
    EXPECT_EQ(zekto::gbCartTypeName(0x01), "MBC1");
    EXPECT_EQ(read(lorom).snesMap, zekto::SNES_LOROM);
    EXPECT_EQ(read(snes_hirom()).snesMap, zekto::SNES_HIROM);
    EXPECT_EQ(read(nes()).mapper, 0x14u); // (10 & F0) | (40 >> 4)
    EXPECT_EQ(read(gba()).gameCode, "AZKE");
    EXPECT_EQ(zekto::cartSystemNamed("snes"), zekto::CART_SNES);
    EXPECT_EQ(zekto::cartSystemNamed("snez"), std::nullopt);
}

struct Want {
    std::string name;
    uint64_t offset;
    uint32_t stored, computed;
};

void expect_checksums(const Bytes &image, const std::vector<Want> &want, const char *what)
{
    CartInfo info = read(image);
    ASSERT_EQ(info.checksums.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(info.checksums[i].name, want[i].name) << what;
        EXPECT_EQ(info.checksums[i].offset, want[i].offset) << what << " " << want[i].name;
        EXPECT_EQ(info.checksums[i].stored, want[i].stored) << what << " " << want[i].name;
        EXPECT_EQ(info.checksums[i].computed, want[i].computed) << what << " " << want[i].name;
    }
}

TEST(Cartridge, ComputesEachSystemsChecksums)
{
    Bytes gb = carts::gb();
    gb[0x14D] = carts::kGbHeaderSum;
    gb[0x14E] = 0x00; // stored 0030
    gb[0x14F] = 0x30;
    expect_checksums(gb,
                     {{"header checksum", 0x14D, carts::kGbHeaderSum, carts::kGbHeaderSum},
                      // the global sum leaves out its own two bytes
                      {"global checksum", 0x14E, 0x0030, carts::kGbGlobalSum}},
                     "gb");
    Bytes gbc = carts::gb();
    gbc[0x143] = 0xC0;
    // 0 - (0x41 + 0x01 + 0xC0) - 25 = -0x11B = 0xE5 (mod 256)
    EXPECT_EQ(read(gbc).checksums[0].computed, 0xE5u);

    expect_checksums(carts::snes_lorom(0x9567, 0x6A98),
                     {{"checksum", 0x7FDE, 0x9567, carts::kLoromSum},
                      {"complement", 0x7FDC, 0x6A98, 0xFFFF - carts::kLoromSum}},
                     "lorom");
    expect_checksums(carts::with_copier_header(carts::snes_lorom()),
                     {{"checksum", 512 + 0x7FDE, 0, carts::kLoromSum},
                      {"complement", 512 + 0x7FDC, 0, 0xFFFF - carts::kLoromSum}},
                     "copier header");
    expect_checksums(snes_hirom(),
                     {{"checksum", 0xFFDE, 0x06E7, 0x06E7}, {"complement", 0xFFDC, 0xF918, 0xF918}},
                     "hirom");
    // 0 - (0x18D "ZEKTO" + 0x12B "AZKE" + 0x96) - 0x19 = 0x99 (mod 256)
    expect_checksums(gba(), {{"complement", 0xBD, 0, 0x99}}, "gba");
    // The words from 0x200: 1234 + FFFF = 1233 (mod 65536).
    expect_checksums(md(), {{"checksum", 0x18E, 0, 0x1233}}, "md");
    EXPECT_TRUE(read(nes()).checksums.empty());
}

TEST(Cartridge, SnesChecksumRepeatsTheLastPartOfAnOddSize)
{
    // 3 MiB: the first 2 MiB once, then the last 1 MiB twice. A 02 in the
    // first part counts once, a 01 in the last part twice.
    Bytes b(3 << 20, 0);
    carts::snes_header(b, 0x7FC0, 0x20, 0x0C);
    b[0x100000] = 0x02;
    b[0x200000] = 0x01;
    uint16_t header = 0x38D + 0x20 + 0x0C + 0x80 + 0x1FE;
    EXPECT_EQ(zekto::snesChecksum(b.data(), b.size(), 0x7FC0), header + 2 + 2 * 1);
    EXPECT_EQ(read(b).declaredSize, 4u << 20); // 1 KiB << 0x0C
    // A power of two counts each byte once.
    Bytes two(2 << 20, 0);
    carts::snes_header(two, 0x7FC0, 0x20, 0x0B);
    two[0x1FFFFF] = 0x01;
    EXPECT_EQ(zekto::snesChecksum(two.data(), two.size(), 0x7FC0),
              0x38D + 0x20 + 0x0B + 0x80 + 0x1FE + 1);
}

TEST(Cartridge, ExHiromHeaderIsFarIntoTheImage)
{
    // 6 MiB = 4 MiB + the last 2 MiB twice. The header lies in that last
    // part, so it counts twice, as does a 01 there: 2 x (0x38D + 0x25 + 0x0D
    // + 0x80 + 0x1FE + 0x01) = 2 x 0x63E.
    Bytes b(6 << 20, 0);
    carts::snes_header(b, 0x40FFC0, 0x25, 0x0D);
    b[0x500000] = 0x01;
    CartInfo info = read(b);
    EXPECT_EQ(info.system, zekto::CART_SNES);
    EXPECT_EQ(info.snesMap, zekto::SNES_EXHIROM);
    EXPECT_EQ(info.snesHeader, 0x40FFC0u);
    ASSERT_EQ(info.checksums.size(), 2u);
    EXPECT_EQ(info.checksums[0].computed, 2u * 0x63E);
    EXPECT_EQ(info.checksums[0].offset, 0x40FFDEu);
}

TEST(Cartridge, PlainDataIsNoCartridge)
{
    // Text: a blank where a LoROM map mode would be (0x20), a printable
    // title, but no reset vector into ROM and no checksum pair.
    Bytes text(0x8000);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = "the quick brown fox "[i % 20];
    text[0x7FD5] = ' ';
    EXPECT_EQ(read(text).system, zekto::CART_UNKNOWN);
    Bytes noise = make_image(0x20000, [](size_t i) { return (i * 2654435761u) >> 13; });
    EXPECT_EQ(read(noise).system, zekto::CART_UNKNOWN);
}

TEST(Cartridge, EachSystemNeedsRoomForItsHeader)
{
    // One byte short of each header fails; at the size it is read.
    const struct {
        zekto::CartSystem system;
        size_t need;
    } cases[] = {
        {zekto::CART_GB, 0x150}, {zekto::CART_GBC, 0x150}, {zekto::CART_GBA, 0xC0},
        {zekto::CART_MD, 0x200}, {zekto::CART_NES, 16},    {zekto::CART_SNES, 0x8000},
    };
    for (const auto &c : cases) {
        for (size_t size : {size_t(0), c.need - 1, c.need}) {
            Bytes b(size, 0x5A);
            auto r = zekto::readCartridgeAs(b.data(), b.size(), c.system);
            EXPECT_EQ(r.ok(), size == c.need) << zekto::cartSystemName(c.system) << " " << size;
            auto f = zekto::fixChecksums(b.data(), b.size(), c.system);
            EXPECT_EQ(f.ok(), size == c.need) << zekto::cartSystemName(c.system) << " " << size;
        }
    }
    // Behind a copier header the SNES header needs that much more.
    Bytes b(512 + 0x7FFF + 1024, 0);
    EXPECT_TRUE(zekto::readCartridgeAs(b.data(), 512 + 0x8000, zekto::CART_SNES).ok());
    EXPECT_FALSE(zekto::readCartridgeAs(b.data(), 512 + 0x7C00, zekto::CART_SNES).ok());
}

TEST(Cartridge, FixWritesEveryChecksumInOrder)
{
    // The global checksum counts the header checksum's byte, so it is worked
    // out after that one is written.
    Bytes gb = carts::gb();
    auto changes = fixed(gb);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].name, "header checksum");
    EXPECT_EQ(changes[0].from, 0u);
    EXPECT_EQ(changes[0].to, carts::kGbHeaderSum);
    EXPECT_EQ(changes[1].name, "global checksum");
    EXPECT_EQ(changes[1].to, carts::kGbGlobalSum);
    EXPECT_EQ(gb[0x14D], carts::kGbHeaderSum);
    EXPECT_EQ(gb[0x14E], 0x03); // big-endian
    EXPECT_EQ(gb[0x14F], 0x6E);
    EXPECT_TRUE(fixed(gb).empty());

    // SNES, behind a copier header: little-endian, after the 512 bytes.
    Bytes snes = carts::with_copier_header(carts::snes_lorom());
    Bytes want = snes;
    want[512 + 0x7FDC] = 0xCF; // complement F9CF
    want[512 + 0x7FDD] = 0xF9;
    want[512 + 0x7FDE] = 0x30; // checksum 0630
    want[512 + 0x7FDF] = 0x06;
    changes = fixed(snes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(snes, want);
    EXPECT_TRUE(read(snes).system == zekto::CART_SNES);

    Bytes m = md();
    fixed(m);
    EXPECT_EQ(m[0x18E], 0x12);
    EXPECT_EQ(m[0x18F], 0x33);
    Bytes g = gba();
    fixed(g);
    EXPECT_EQ(g[0xBD], 0x99);
}

TEST(Cartridge, FixRefusesWhatItCannotTell)
{
    Bytes zeros(0x8000, 0);
    auto r = zekto::fixChecksums(zeros.data(), zeros.size(), zekto::CART_UNKNOWN);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(zeros, Bytes(0x8000, 0));
    Bytes small(0x100, 0);
    r = zekto::fixChecksums(small.data(), small.size(), zekto::CART_GB);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.failure().what.find("too small"), std::string::npos) << r.failure().what;
    EXPECT_EQ(small, Bytes(0x100, 0));
    // Named, a system is taken whatever the header looks like: 32 KiB of
    // zeros as LoROM sum to the complement field's FF FF alone.
    auto forced = zekto::fixChecksums(zeros.data(), zeros.size(), zekto::CART_SNES);
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ(zeros[0x7FDE], 0xFE);
    EXPECT_EQ(zeros[0x7FDF], 0x01);
    EXPECT_EQ(zeros[0x7FDC], 0x01);
    EXPECT_EQ(zeros[0x7FDD], 0xFE);
}

} // namespace
