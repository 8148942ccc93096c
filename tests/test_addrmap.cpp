// Address maps: a pointer's address to its file offset and back for every
// map, the shape of the original pointer kept, and the addresses and offsets
// no pointer of a shape reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "addrmap.h"

namespace
{

using zekto::AddressMap;

// Builds the map for one table row. The defaults let a row name just the fields its map needs;
// base is signed because a linear map can subtract, as with -0x8000.
AddressMap map_of(zekto::MapKind kind, uint32_t bank = 0, int64_t base = 0, uint64_t header = 0)
{
    AddressMap m;
    m.kind = kind;
    m.bank = bank;
    m.base = base;
    m.header = header;
    return m;
}

// A result that holds want; what names the case.
void expect_value(const zekto::Result<uint64_t> &r, uint64_t want, const char *what)
{
    // A failed ASSERT leaves this helper only, so the calling loop goes on to its next row, and *r
    // below is not read from a result that holds a failure.
    ASSERT_TRUE(r) << what << ": " << r.failure().what;
    EXPECT_EQ(*r, want) << what;
}

// A failure whose reason, in words, holds reason.
void expect_failure(const zekto::Result<uint64_t> &r, const char *reason, const char *what)
{
    // The streamed *r is evaluated only when the assertion fails, which is exactly when r holds a
    // value to print.
    ASSERT_FALSE(r) << what << " gave " << *r;
    // A substring is enough, so the rest of a message may be reworded without touching the tables,
    // but the fragments listed there must survive.
    EXPECT_NE(r.failure().what.find(reason), std::string::npos) << what << ": " << r.failure().what;
}

TEST(AddressMap, NamesRoundTrip)
{
    // Counting up to MAP_COUNT brings a newly added kind into the check by itself, as long as the
    // kinds stay numbered from 0 without gaps.
    for (int k = 0; k < zekto::MAP_COUNT; k++)
        EXPECT_EQ(zekto::mapByName(zekto::mapName(zekto::MapKind(k))), zekto::MapKind(k));
    // A mixed-case spelling and a name outside the set both give an empty optional, not some
    // default kind.
    EXPECT_EQ(zekto::mapByName("LoROM"), std::nullopt);
    EXPECT_EQ(zekto::mapByName("exhirom"), std::nullopt);
}

// Each row is a pointer that reaches a byte: its address, the offset it
// points at, and the address written back for that offset with the old
// address as the form (the same address: the shape is kept).
TEST(AddressMap, AddressToOffsetAndBack)
{
    // Linear adds base: 0x8010 - 0x8000 = 0x10. For lorom, 0x03ABCD is bank 3 of 0x8000 bytes,
    // 0x18000, plus 0xABCD - 0x8000 = 0x2BCD, giving 0x1ABCD. For hirom, 0xC31234 is bank 3 of
    // 0x10000 bytes plus 0x1234, giving 0x31234. A copier header is added last: 0x18000 + 0x200 =
    // 0x18200.
    const struct {
        const char *what;
        AddressMap map;
        // Pointer width in bytes. A 2-byte pointer has no room for a bank, so the map's bank
        // supplies it: 0x8123 with bank 0x83 lands at 3 * 0x8000 + 0x123 = 0x18123, the same as
        // with bank 0x03.
        unsigned size;
        uint64_t address, offset;
    } cases[] = {
        {"linear, positive base", map_of(zekto::MAP_LINEAR, 0, 0x10), 2, 0x100, 0x110},
        {"linear, negative base", map_of(zekto::MAP_LINEAR, 0, -0x8000), 2, 0x8010, 0x10},
        {"linear, 4 bytes", map_of(zekto::MAP_LINEAR), 4, 0x123456, 0x123456},
        {"gb bank 0", map_of(zekto::MAP_GB, 5), 2, 0x0150, 0x150},
        {"gb switched bank start", map_of(zekto::MAP_GB, 5), 2, 0x4000, 0x14000},
        {"gb switched bank end", map_of(zekto::MAP_GB, 5), 2, 0x7FFF, 0x17FFF},
        {"lorom bank 0", map_of(zekto::MAP_LOROM), 3, 0x008000, 0x0},
        {"lorom bank 3", map_of(zekto::MAP_LOROM), 3, 0x03ABCD, 0x1ABCD},
        {"lorom 0x80 mirror", map_of(zekto::MAP_LOROM), 3, 0x83FFFF, 0x1FFFF},
        {"lorom top bank via mirror", map_of(zekto::MAP_LOROM), 3, 0xFF8000, 0x3F8000},
        {"lorom 2-byte", map_of(zekto::MAP_LOROM, 0x03), 2, 0x8123, 0x18123},
        {"lorom 2-byte 0x80 bank", map_of(zekto::MAP_LOROM, 0x83), 2, 0x8123, 0x18123},
        {"lorom 4-byte", map_of(zekto::MAP_LOROM), 4, 0x038000, 0x18000},
        {"lorom copier header", map_of(zekto::MAP_LOROM, 0, 0, 512), 3, 0x038000, 0x18200},
        {"hirom 0xC0 banks", map_of(zekto::MAP_HIROM), 3, 0xC31234, 0x31234},
        {"hirom 0x40 banks", map_of(zekto::MAP_HIROM), 3, 0x431234, 0x31234},
        {"hirom 0x00 banks upper half", map_of(zekto::MAP_HIROM), 3, 0x038000, 0x38000},
        {"hirom 0x80 banks upper half", map_of(zekto::MAP_HIROM), 3, 0x80FFFF, 0xFFFF},
        {"hirom 2-byte 0xC0 bank", map_of(zekto::MAP_HIROM, 0xC2), 2, 0x1234, 0x21234},
        {"hirom copier header", map_of(zekto::MAP_HIROM, 0, 0, 512), 3, 0xC00000, 0x200},
        {"gba", map_of(zekto::MAP_GBA), 4, 0x08000000, 0x0},
        {"gba last byte", map_of(zekto::MAP_GBA), 4, 0x09FFFFFF, 0x1FFFFFF},
        {"gba 0x0A mirror", map_of(zekto::MAP_GBA), 4, 0x0A000010, 0x10},
        {"gba 0x0C mirror", map_of(zekto::MAP_GBA), 4, 0x0C000010, 0x10},
    };
    for (const auto &c : cases) {
        expect_value(zekto::toOffset(c.map, c.address, c.size), c.offset, c.what);
        // The old address has to go in as the form, because several addresses share one offset:
        // 0x431234 and 0xC31234 both mean 0x31234, and the offset alone could not tell which to
        // write back.
        expect_value(zekto::toAddress(c.map, c.offset, c.size, c.address), c.address, c.what);
    }
}

// Moved text: the new offset in the old pointer's shape, and without one.
TEST(AddressMap, OffsetToAddressKeepsTheForm)
{
    // With lorom, offset 0x28010 is bank 5 plus 0x10, plainly 0x058010; the form 0x838123 lies in
    // the 0x80 banks, so the answer is 0x858010. Offset 0x3F0000 falls in bank 0x7E, which is RAM,
    // so even without a form the mirror 0xFE8000 is chosen.
    const struct {
        const char *what;
        AddressMap map;
        unsigned size;
        uint64_t offset;
        // Only the region of the form counts, not its own bank or low bits: 0x400000 turns offset
        // 0x21234 into 0x421234. Without a form the map's plain region is used, such as the 0xC0
        // banks for hirom or 0x08000000 for gba.
        std::optional<uint64_t> form;
        uint64_t address;
    } cases[] = {
        {"lorom plain", map_of(zekto::MAP_LOROM), 3, 0x18000, std::nullopt, 0x038000},
        {"lorom stays in the 0x80 banks", map_of(zekto::MAP_LOROM), 3, 0x28010, 0x838123, 0x858010},
        {"lorom 0x7E bank is RAM, its mirror is not", map_of(zekto::MAP_LOROM), 3, 0x3F0000,
         std::nullopt, 0xFE8000},
        {"hirom plain", map_of(zekto::MAP_HIROM), 3, 0x31234, std::nullopt, 0xC31234},
        {"hirom stays in the 0x40 banks", map_of(zekto::MAP_HIROM), 3, 0x21234, 0x400000, 0x421234},
        {"hirom stays in the 0x80 banks", map_of(zekto::MAP_HIROM), 3, 0x38000, 0x80FFFF, 0x838000},
        {"hirom bank 0x00 form", map_of(zekto::MAP_HIROM), 3, 0x29000, 0x008000, 0x029000},
        {"gb bank 0 stays below 0x4000", map_of(zekto::MAP_GB, 0), 2, 0x100, 0x0200, 0x0100},
        {"gb switched window kept for bank 0", map_of(zekto::MAP_GB, 0), 2, 0x100, 0x4200, 0x4100},
        {"gb switched bank", map_of(zekto::MAP_GB, 2), 2, 0x8010, std::nullopt, 0x4010},
        {"gba plain", map_of(zekto::MAP_GBA), 4, 0x10, std::nullopt, 0x08000010},
        {"gba mirror kept", map_of(zekto::MAP_GBA), 4, 0x10, 0x0A000000, 0x0A000010},
        {"linear", map_of(zekto::MAP_LINEAR, 0, -0x8000), 2, 0x10, std::nullopt, 0x8010},
    };
    for (const auto &c : cases)
        expect_value(zekto::toAddress(c.map, c.offset, c.size, c.form), c.address, c.what);
}

TEST(AddressMap, AddressesThatPointNowhere)
{
    // Several rows sit right at a limit. Linear 0x7FFF - 0x8000 is -1, one byte below the image;
    // 0x07FFFFFF is one below the gba area, and 0x0E000000 is the first address after the 32 MiB
    // mirror at 0x0C000000. The 4-byte lorom row fails for its value, not its width: 0x038000 in 4
    // bytes is accepted above.
    const struct {
        const char *what;
        AddressMap map;
        unsigned size;
        uint64_t address;
        const char *reason;
    } cases[] = {
        {"linear below the image", map_of(zekto::MAP_LINEAR, 0, -0x8000), 2, 0x7FFF, "below"},
        {"gb RAM", map_of(zekto::MAP_GB, 1), 2, 0xC000, "not cartridge memory"},
        {"gb VRAM", map_of(zekto::MAP_GB, 1), 2, 0x8000, "not cartridge memory"},
        {"lorom lower half", map_of(zekto::MAP_LOROM), 3, 0x037FFF, "below 0x8000"},
        {"lorom RAM bank", map_of(zekto::MAP_LOROM), 3, 0x7E8000, "RAM"},
        {"lorom 2-byte lower half", map_of(zekto::MAP_LOROM, 3), 2, 0x1234, "below 0x8000"},
        {"lorom wider than 24 bits", map_of(zekto::MAP_LOROM), 4, 0x01038000, "24 bits"},
        {"hirom RAM bank", map_of(zekto::MAP_HIROM), 3, 0x7F0000, "RAM"},
        {"hirom lower half of bank 0x00", map_of(zekto::MAP_HIROM), 3, 0x001234, "below 0x8000"},
        {"hirom lower half of bank 0xBF", map_of(zekto::MAP_HIROM), 3, 0xBF7FFF, "below 0x8000"},
        {"gba below", map_of(zekto::MAP_GBA), 4, 0x07FFFFFF, "not cartridge memory"},
        {"gba past the mirrors", map_of(zekto::MAP_GBA), 4, 0x0E000000, "not cartridge memory"},
    };
    for (const auto &c : cases)
        expect_failure(zekto::toOffset(c.map, c.address, c.size), c.reason, c.what);
}

TEST(AddressMap, OffsetsThatCannotBeReached)
{
    // Bank 3 of lorom ends at 0x1FFFF, so a 2-byte pointer just misses 0x20000. Hirom offset
    // 0x3E0000 in the 0x40 banks would need bank 0x40 + 0x3E = 0x7E, which is RAM, and 0x31234 has
    // 0x1234 within its bank, too low for the 0x00 form. Linear subtracts base on the way back, so
    // 0x8 - 0x10 is negative. Offset 0x1FF is the last byte of a 512-byte header.
    const struct {
        const char *what;
        AddressMap map;
        unsigned size;
        uint64_t offset;
        std::optional<uint64_t> form;
        const char *reason;
    } cases[] = {
        {"lorom 2-byte, other bank", map_of(zekto::MAP_LOROM, 3), 2, 0x20000, std::nullopt,
         "outside bank 0x03"},
        {"lorom past 4 MiB", map_of(zekto::MAP_LOROM), 3, 0x400000, std::nullopt, "4 MiB"},
        {"hirom 0x00 form, lower half", map_of(zekto::MAP_HIROM), 3, 0x31234, 0x008000,
         "lower half"},
        {"hirom 0x40 form lands on RAM bank", map_of(zekto::MAP_HIROM), 3, 0x3E0000, 0x400000,
         "RAM"},
        {"hirom 2-byte, other bank", map_of(zekto::MAP_HIROM, 0xC1), 2, 0x20000, std::nullopt,
         "outside bank 0xC1"},
        {"gb other bank", map_of(zekto::MAP_GB, 2), 2, 0xC000, std::nullopt, "outside bank 0"},
        {"gba past 32 MiB", map_of(zekto::MAP_GBA), 4, 0x2000000, std::nullopt, "32 MiB"},
        {"linear too wide for 2 bytes", map_of(zekto::MAP_LINEAR), 2, 0x10000, std::nullopt,
         "2-byte"},
        {"linear below a positive base", map_of(zekto::MAP_LINEAR, 0, 0x10), 2, 0x8, std::nullopt,
         "below"},
        {"copier header", map_of(zekto::MAP_LOROM, 0, 0, 512), 3, 0x1FF, std::nullopt,
         "copier header"},
    };
    for (const auto &c : cases) {
        expect_failure(zekto::toAddress(c.map, c.offset, c.size, c.form), c.reason, c.what);
        // The two functions must agree: where no pointer can be written for an offset, there is no
        // range around it either. The reason is not compared here.
        EXPECT_FALSE(zekto::reachAround(c.map, c.offset, c.size, c.form)) << c.what;
    }
}

// The run of offsets a string may take: the whole bank, half of one for
// hirom's 0x00 banks, the copier header shifting it.
TEST(AddressMap, ReachAroundIsTheBank)
{
    // Offset 0x18010 is in lorom bank 3, so the range is 0x18000 to 0x1FFFF. With a 512-byte
    // header, 0x18210 is that same byte and both ends move up by 0x200. For the linear row, 2-byte
    // addresses stop at 0xFFFF, which is offset 0x7FFF, and the low end stops at 0 because lower
    // addresses fall before the image.
    const struct {
        const char *what;
        AddressMap map;
        unsigned size;
        uint64_t offset;
        std::optional<uint64_t> form;
        // Both ends are inclusive.
        uint64_t first, last;
    } cases[] = {
        {"lorom", map_of(zekto::MAP_LOROM), 3, 0x18010, std::nullopt, 0x18000, 0x1FFFF},
        {"lorom header", map_of(zekto::MAP_LOROM, 0, 0, 512), 3, 0x18210, std::nullopt, 0x18200,
         0x201FF},
        {"hirom 0xC0", map_of(zekto::MAP_HIROM), 3, 0x31234, std::nullopt, 0x30000, 0x3FFFF},
        {"hirom 0x80 form", map_of(zekto::MAP_HIROM), 3, 0x39000, 0x808000, 0x38000, 0x3FFFF},
        {"gb bank 0", map_of(zekto::MAP_GB, 3), 2, 0x100, std::nullopt, 0x0, 0x3FFF},
        {"gb switched", map_of(zekto::MAP_GB, 3), 2, 0xC100, std::nullopt, 0xC000, 0xFFFF},
        {"gba", map_of(zekto::MAP_GBA), 4, 0x100, std::nullopt, 0x0, 0x1FFFFFF},
        {"linear 2-byte", map_of(zekto::MAP_LINEAR, 0, -0x8000), 2, 0x10, std::nullopt, 0x0,
         0x7FFF},
    };
    for (const auto &c : cases) {
        zekto::Result<zekto::OffsetRange> r = zekto::reachAround(c.map, c.offset, c.size, c.form);
        // Here, unlike in the helpers above, a failed ASSERT ends the whole test, so later rows
        // are not tried.
        ASSERT_TRUE(r) << c.what << ": " << r.failure().what;
        EXPECT_EQ(r->first, c.first) << c.what;
        EXPECT_EQ(r->last, c.last) << c.what;
    }
}

} // namespace
