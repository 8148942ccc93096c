/*
 * Translates both ways between the value a pointer holds and the place in an image it leads to,
 * for several console address maps. toOffset decodes a value directly, while toAddress and
 * reachAround both go through reach, which takes the copier header off, hands the offset to one
 * helper per map kind and adds the header back to the resulting range. Several addresses can lead
 * to one offset, so form, a sample value, decides which of the mirrors the answer uses. Whatever a
 * map or pointer size cannot express comes back as a failure with a message.
 */
#include "addrmap.h"

#include <string>

#include "number.h"

namespace zekto
{

namespace
{

// Indexed by MapKind, so the order here must follow the enum.
const char *const kMapNames[MAP_COUNT] = {"linear", "gb", "lorom", "hirom", "gba"};

std::string hex(uint64_t value)
{
    return "0x" + hexUpper(value, 2);
}

// Where an offset (copier header taken off) is reached: the value and the
// offsets around it that the same shape of value reaches in a row.
struct Reach {
    uint64_t value = 0;
    uint64_t first = 0;
    // Inclusive, so a range may end at UINT64_MAX itself.
    uint64_t last = 0;
};

// The size test comes first because shifting a 64-bit value by 64 bits is undefined. With size 2,
// 0x10000 >> 16 leaves 1, so that value does not fit.
bool fits(uint64_t value, unsigned size)
{
    return size >= 8 || value >> (8 * size) == 0;
}

Result<Reach> reachLinear(const AddressMap &map, uint64_t o, unsigned size)
{
    // Values 0..most lie at offsets base..base+most.
    const uint64_t most = size >= 8 ? UINT64_MAX : (uint64_t(1) << (8 * size)) - 1;
    const int64_t base = map.base;
    if (base > 0 && o < uint64_t(base))
        return fail("offset " + hex(o + map.header) + " lies below the map's base " +
                    hex(uint64_t(base) + map.header));
    // A negative base makes values larger than offsets: with base -0x8000, offset 0x100 needs the
    // value 0x8100.
    const uint64_t value = base >= 0 ? o - uint64_t(base) : o + uint64_t(-base);
    if (!fits(value, size))
        return fail("offset " + hex(o + map.header) + " needs the value " + hex(value) +
                    ", more than a " + std::to_string(size) + "-byte pointer holds");
    Reach r;
    r.value = value;
    r.first = base > 0 ? uint64_t(base) : 0;
    const uint64_t lastValue = most;
    // With a positive base the sum stops at UINT64_MAX instead of wrapping. With base -0x8000 and
    // 2-byte pointers the last offset is 0xFFFF - 0x8000 = 0x7FFF.
    r.last = base >= 0 ? (UINT64_MAX - uint64_t(base) < lastValue ? UINT64_MAX
                                                                  : lastValue + uint64_t(base))
                       : (lastValue < uint64_t(-base) ? 0 : lastValue - uint64_t(-base));
    return r;
}

// Bank 0 shows at 0x0000-0x3FFF, the map's own bank at 0x4000-0x7FFF. With bank 5, offset 0x14123
// gives 0x4123. When the map's bank is 0 both windows show the same bytes: a form below 0x4000
// picks the lower one, otherwise the upper one is used.
Result<Reach> reachGb(const AddressMap &map, uint64_t o, std::optional<uint64_t> form)
{
    const bool inBank0 = o < 0x4000;
    const bool inBank = o / 0x4000 == map.bank;
    Reach r;
    if (inBank0 && (!inBank || (form && (*form & 0xFFFF) < 0x4000))) {
        r.value = o;
        r.first = 0;
        r.last = 0x3FFF;
        return r;
    }
    if (!inBank)
        return fail("offset " + hex(o + map.header) + " is outside bank 0 and bank " +
                    hex(map.bank) + ", the ones a gb pointer reaches");
    r.value = 0x4000 + o % 0x4000;
    r.first = o - o % 0x4000;
    r.last = r.first + 0x3FFF;
    return r;
}

Result<Reach> reachLorom(const AddressMap &map, uint64_t o, unsigned size, uint64_t form)
{
    if (o >= 0x400000)
        return fail("offset " + hex(o + map.header) + " is past the 4 MiB a lorom map reaches");
    uint32_t bank = uint32_t(o >> 15);
    // A 2-byte pointer carries no bank, so the map's bank also settles whether the 0x80 mirror is
    // meant. Without a form, a longer pointer gets the lower mirror.
    const uint32_t formBank = size == 2 ? map.bank : uint32_t(form >> 16) & 0xFF;
    // Banks 0x7E-0x7F are RAM: the top 64 KiB of the image are reached
    // through their 0x80 mirror only.
    if (formBank & 0x80 || bank >= 0x7E)
        bank |= 0x80;
    if (size == 2 && bank != map.bank)
        return fail("offset " + hex(o + map.header) + " is outside bank " + hex(map.bank) +
                    ", the only one a 2-byte pointer reaches");
    Reach r;
    // Each bank holds 32 KiB in its upper half: offset 0x12345 is bank 2, low part 0xA345, so a
    // 3-byte value is 0x02A345.
    r.value = uint64_t(bank) << 16 | (0x8000 + (o & 0x7FFF));
    if (size == 2)
        r.value &= 0xFFFF;
    // The range stops at the bank's end, since the next value would fall in the lower half of the
    // following bank.
    r.first = o & ~uint64_t(0x7FFF);
    r.last = r.first + 0x7FFF;
    return r;
}

Result<Reach> reachHirom(const AddressMap &map, uint64_t o, unsigned size,
                         std::optional<uint64_t> form)
{
    if (o >= 0x400000)
        return fail("offset " + hex(o + map.header) + " is past the 4 MiB a hirom map reaches");
    const uint32_t bank = uint32_t(o >> 16);
    const uint32_t low = uint32_t(o & 0xFFFF);
    // Without a form, longer pointers go to banks 0xC0 and up, which reach all 4 MiB: offset
    // 0x12345 becomes 0xC12345.
    const uint32_t formBank = size == 2 ? map.bank : form ? uint32_t(*form >> 16) & 0xFF : 0xC0;
    Reach r;
    uint32_t bb;
    if (formBank >= 0xC0 || (formBank >= 0x40 && formBank < 0x80)) {
        bb = (formBank >= 0xC0 ? 0xC0 : 0x40) + bank;
        // Offsets from 0x3E0000 on hit this with a form in banks 0x40-0x7F, while one in 0xC0-0xFF
        // reaches them as 0xFE and 0xFF.
        if (bb == 0x7E || bb == 0x7F)
            return fail("offset " + hex(o + map.header) + " would be in bank " + hex(bb) +
                        ", which is RAM");
        r.first = o & ~uint64_t(0xFFFF);
    } else {
        // Keeps the form's 0x80 mirror: with form 0x808000, offset 0x1A345 becomes 0x81A345.
        bb = bank | (formBank & 0x80);
        if (low < 0x8000)
            return fail("offset " + hex(o + map.header) + " is in the lower half of its bank, " +
                        "which banks 0x00-0x3F and 0x80-0xBF do not reach");
        r.first = (o & ~uint64_t(0xFFFF)) + 0x8000;
    }
    r.last = (o | 0xFFFF);
    if (size == 2 && bb != map.bank)
        return fail("offset " + hex(o + map.header) + " is outside bank " + hex(map.bank) +
                    ", the only one a 2-byte pointer reaches");
    r.value = size == 2 ? low : uint64_t(bb) << 16 | low;
    return r;
}

Result<Reach> reachGba(const AddressMap &map, uint64_t o, std::optional<uint64_t> form)
{
    if (o >= 0x2000000)
        return fail("offset " + hex(o + map.header) + " is past the 32 MiB a gba map reaches");
    uint64_t mirror = 0x08000000;
    // The 32 MiB are visible three times, and the form's copy is kept: form 0x0C000010 with offset
    // 0x200 gives 0x0C000200. Any form outside the two upper copies gives 0x08000000.
    if (form && *form >= 0x0A000000 && *form < 0x0E000000)
        mirror = *form < 0x0C000000 ? 0x0A000000 : 0x0C000000;
    Reach r;
    r.value = mirror + o;
    r.first = 0;
    r.last = 0x1FFFFFF;
    return r;
}

Result<Reach> reach(const AddressMap &map, uint64_t offset, unsigned size,
                    std::optional<uint64_t> form)
{
    if (offset < map.header)
        return fail("offset " + hex(offset) + " is in the copier header");
    const uint64_t o = offset - map.header;
    // Only a starting value, since every branch of the switch replaces it.
    Result<Reach> r = fail("");
    switch (map.kind) {
    case MAP_LINEAR:
        r = reachLinear(map, o, size);
        break;
    case MAP_GB:
        r = reachGb(map, o, form);
        break;
    case MAP_LOROM:
        r = reachLorom(map, o, size, form.value_or(0));
        break;
    case MAP_HIROM:
        r = reachHirom(map, o, size, form);
        break;
    default:
        r = reachGba(map, o, form);
        break;
    }
    if (!r)
        return r;
    // Most helpers do not compare the full address with the pointer size, so this catches, for
    // example, a gba address in a 3-byte pointer.
    if (!fits(r->value, size))
        return fail("offset " + hex(offset) + " needs the address " + hex(r->value) +
                    ", more than a " + std::to_string(size) + "-byte pointer holds");
    r->first += map.header;
    // A linear range may already end at UINT64_MAX, where adding the header would wrap.
    r->last = r->last > UINT64_MAX - map.header ? UINT64_MAX : r->last + map.header;
    return r;
}

} // namespace

std::optional<MapKind> mapByName(std::string_view name)
{
    for (int k = 0; k < MAP_COUNT; k++)
        if (name == kMapNames[k])
            return MapKind(k);
    return std::nullopt;
}

// A kind outside the table gives an empty string instead of reading past the names.
const char *mapName(MapKind kind)
{
    return kind >= 0 && kind < MAP_COUNT ? kMapNames[kind] : "";
}

// The image's size plays no part here, so a successful result can still lie past its end and the
// caller must compare the two. size matters only to lorom and hirom, where 2 means the bank comes
// from the map.
Result<uint64_t> toOffset(const AddressMap &map, uint64_t address, unsigned size)
{
    uint64_t o = 0;
    switch (map.kind) {
    case MAP_LINEAR:
        if (map.base < 0 && address < uint64_t(-map.base))
            return fail("address " + hex(address) + " lies below the start of the image");
        o = map.base >= 0 ? address + uint64_t(map.base) : address - uint64_t(-map.base);
        break;
    case MAP_GB:
        if (address < 0x4000)
            o = address;
        else if (address < 0x8000)
            o = uint64_t(map.bank) * 0x4000 + (address - 0x4000);
        else
            return fail("address " + hex(address) +
                        " is not cartridge memory (a gb cartridge is 0x0000-0x7FFF)");
        break;
    case MAP_LOROM:
    case MAP_HIROM: {
        if (address > 0xFFFFFF)
            return fail("address " + hex(address) + " is wider than 24 bits");
        const uint32_t bank = size == 2 ? map.bank : uint32_t(address >> 16);
        const uint32_t low = uint32_t(address & 0xFFFF);
        // Only these two banks are refused; their mirrors 0xFE and 0xFF are cartridge memory and
        // pass.
        if (bank == 0x7E || bank == 0x7F)
            return fail("bank " + hex(bank) + " is RAM");
        if (map.kind == MAP_LOROM) {
            if (low < 0x8000)
                return fail("address " + hex(address) +
                            " is below 0x8000 in its bank, not cartridge memory in a lorom map");
            // The mask folds the 0x80 mirror away, so 0x02A345 and 0x82A345 both give 0x12345.
            o = uint64_t(bank & 0x7F) * 0x8000 + (low - 0x8000);
        } else if (bank >= 0x40 && (bank < 0x80 || bank >= 0xC0)) {
            o = uint64_t(bank & 0x3F) * 0x10000 + low;
        } else {
            if (low < 0x8000)
                return fail("address " + hex(address) + " is below 0x8000 in bank " + hex(bank) +
                            ", not cartridge memory in a hirom map");
            o = uint64_t(bank & 0x3F) * 0x10000 + low;
        }
        break;
    }
    default:
        if (address < 0x08000000 || address >= 0x0E000000)
            return fail("address " + hex(address) +
                        " is not cartridge memory (a gba cartridge is 0x08000000-0x0DFFFFFF)");
        // The remainder folds the three copies into one: 0x0C000200 gives 0x200.
        o = (address - 0x08000000) % 0x2000000;
        break;
    }
    if (o > UINT64_MAX - map.header)
        return fail("address " + hex(address) + " lies past any image");
    return o + map.header;
}

// Passing a pointer's old value as form keeps the new one in the same mirror where the map allows
// it.
Result<uint64_t> toAddress(const AddressMap &map, uint64_t offset, unsigned size,
                           std::optional<uint64_t> form)
{
    Result<Reach> r = reach(map, offset, size, form);
    if (!r)
        return r.failure();
    return r->value;
}

Result<OffsetRange> reachAround(const AddressMap &map, uint64_t offset, unsigned size,
                                std::optional<uint64_t> form)
{
    Result<Reach> r = reach(map, offset, size, form);
    if (!r)
        return r.failure();
    return OffsetRange{r->first, r->last};
}

} // namespace zekto
