#include "cartridge.h"

#include <algorithm>
#include <cstring>

namespace zekto
{

uint64_t copierHeaderSize(uint64_t size)
{
    return size % 1024 == 512 ? 512 : 0;
}

namespace
{

const char *const kSystemNames[CART_COUNT] = {"unknown", "gb", "gbc", "snes", "gba", "md", "nes"};
const char *const kSnesMapNames[SNES_COUNT] = {"LoROM", "HiROM", "ExHiROM"};
// Where each map keeps the internal header, after any copier header.
const uint64_t kSnesBase[SNES_COUNT] = {0x7FC0, 0xFFC0, 0x40FFC0};

// Game Boy header fields.
const size_t kGbLogo = 0x104, kGbTitle = 0x134, kGbColour = 0x143, kGbType = 0x147,
             kGbRomSize = 0x148, kGbHeaderSum = 0x14D, kGbGlobalSum = 0x14E, kGbHeaderEnd = 0x150;
const uint8_t kGbLogoStart[] = {0xCE, 0xED, 0x66, 0x66};

// Game Boy Advance header fields.
const size_t kGbaTitle = 0xA0, kGbaCode = 0xAC, kGbaFixed = 0xB2, kGbaComplement = 0xBD,
             kGbaHeaderEnd = 0xC0;

// Mega Drive header fields; the checksum counts the words from kMdData on.
const size_t kMdDomesticTitle = 0x120, kMdOverseasTitle = 0x150, kMdChecksum = 0x18E,
             kMdRomEnd = 0x1A4, kMdData = 0x200;

const size_t kNesHeader = 16;

unsigned be16(const uint8_t *p)
{
    return (unsigned)p[0] << 8 | p[1];
}

unsigned le16(const uint8_t *p)
{
    return p[0] | (unsigned)p[1] << 8;
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

bool printable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F;
}

// A header's text field: up to the first NUL, blanks at the end dropped.
std::string titleText(const uint8_t *p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && p[i] != 0; i++)
        s += printable(p[i]) ? (char)p[i] : '.';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

uint32_t byteSum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += p[i];
    return sum;
}

Checksum field(const char *name, uint64_t offset, int bytes, bool bigEndian, uint32_t stored,
               uint32_t computed)
{
    Checksum c;
    c.name = name;
    c.offset = offset;
    c.bytes = bytes;
    c.bigEndian = bigEndian;
    c.stored = stored;
    c.computed = computed;
    return c;
}

bool isPowerOfTwo(uint64_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// The largest power of two below n (n > 1).
uint64_t powerBelow(uint64_t n)
{
    uint64_t p = 1;
    while (p * 2 < n)
        p *= 2;
    return p;
}

// Sums of a SNES image with its checksum fields read as FFFF and 0000.
struct SnesSummer {
    const uint8_t *rom;
    uint64_t fields; // offset of the complement; the checksum follows it

    uint32_t plain(uint64_t start, uint64_t n) const
    {
        uint32_t sum = byteSum(rom + start, n);
        static const uint8_t kCounted[4] = {0xFF, 0xFF, 0x00, 0x00};
        for (uint64_t i = 0; i < 4; i++) {
            uint64_t at = fields + i;
            if (at >= start && at < start + n)
                sum += kCounted[i] - rom[at];
        }
        return sum;
    }

    // The n bytes from start, their last part repeated until they fill
    // target (a power of two, >= n), the same again at each level.
    uint32_t filled(uint64_t start, uint64_t n, uint64_t target) const
    {
        if (n == target)
            return plain(start, n);
        if (isPowerOfTwo(n))
            return plain(start, n) * (uint32_t)(target / n);
        uint64_t p = powerBelow(n);
        return (plain(start, p) + filled(start + p, n - p, p)) * (uint32_t)(target / (2 * p));
    }
};

std::optional<uint64_t> snesSizeField(uint8_t n)
{
    if (n == 0 || n > 24) // 1 KiB << 24 = 16 GiB: past any cartridge
        return std::nullopt;
    return (uint64_t)1024 << n;
}

bool snesModeFits(SnesMap map, uint8_t mode)
{
    mode &= ~0x10; // FastROM
    switch (map) {
    case SNES_LOROM:
        return mode == 0x20 || mode == 0x22 || mode == 0x23;
    case SNES_HIROM:
        return mode == 0x21;
    default:
        return mode == 0x25;
    }
}

// How well the header candidate at base looks like one: a map mode that
// fits its place counts most, then a checksum and complement that make
// FFFF, a reset vector into ROM, a printable title.
int snesScore(const uint8_t *rom, SnesMap map, uint64_t base)
{
    const uint8_t *h = rom + base;
    int score = 0;
    if (snesModeFits(map, h[0x15]))
        score += 2;
    if (le16(h + 0x1C) + le16(h + 0x1E) == 0xFFFF)
        score += 2;
    if (le16(h + 0x3C) >= 0x8000)
        score += 1;
    size_t n = 0;
    while (n < 21 && printable(h[n]))
        n++;
    while (n < 21 && h[n] == 0)
        n++;
    if (n == 21)
        score += 1;
    return score;
}

// The score from which a candidate is taken for a header unasked: a fitting
// map mode and either a checksum pair or both a reset vector and a title. A
// fitting mode and a printable title alone would take plain text for one.
const int kSnesLikely = 4;

void readSnes(const uint8_t *rom, uint64_t size, SnesMap map, CartInfo *info)
{
    uint64_t base = kSnesBase[map];
    const uint8_t *h = rom + base;
    info->system = CART_SNES;
    info->snesMap = map;
    info->snesHeader = info->copierHeader + base;
    info->title = titleText(h, 21);
    info->declaredSize = snesSizeField(h[0x17]);
    uint16_t sum = snesChecksum(rom, size, base);
    // The checksum first: the complement is checked against what it should be.
    info->checksums.push_back(
        field("checksum", info->snesHeader + 0x1E, 2, false, le16(h + 0x1E), sum));
    info->checksums.push_back(
        field("complement", info->snesHeader + 0x1C, 2, false, le16(h + 0x1C), 0xFFFF ^ sum));
}

// The best SNES header candidate that fits in the image; with a score of at
// least minScore and a map mode that fits its place unless minScore is 0.
std::optional<SnesMap> bestSnesMap(const uint8_t *rom, uint64_t size, int minScore)
{
    std::optional<SnesMap> best;
    int bestScore = -1;
    bool bestSumRight = false;
    for (int m = 0; m < SNES_COUNT; m++) {
        SnesMap map = (SnesMap)m;
        uint64_t base = kSnesBase[map];
        if (base + 0x40 > size)
            continue;
        int score = snesScore(rom, map, base);
        if (minScore > 0 && (score < minScore || !snesModeFits(map, rom[base + 0x15])))
            continue;
        // A tie goes to the header whose checksum is right.
        bool sumRight = snesChecksum(rom, size, base) == le16(rom + base + 0x1E);
        if (score > bestScore || (score == bestScore && sumRight && !bestSumRight)) {
            best = map;
            bestScore = score;
            bestSumRight = sumRight;
        }
    }
    return best;
}

void readGb(const uint8_t *data, size_t size, bool colour, CartInfo *info)
{
    info->system = colour ? CART_GBC : CART_GB;
    info->title = titleText(data + kGbTitle, colour ? 15 : 16);
    info->cartType = data[kGbType];
    if (data[kGbRomSize] <= 8)
        info->declaredSize = (uint64_t)0x8000 << data[kGbRomSize];
    uint8_t x = 0;
    for (size_t i = kGbTitle; i < kGbHeaderSum; i++)
        x = (uint8_t)(x - data[i] - 1);
    uint32_t global = byteSum(data, size) - data[kGbGlobalSum] - data[kGbGlobalSum + 1];
    // The header checksum first: the global one counts its byte.
    info->checksums.push_back(
        field("header checksum", kGbHeaderSum, 1, false, data[kGbHeaderSum], x));
    info->checksums.push_back(field("global checksum", kGbGlobalSum, 2, true,
                                    be16(data + kGbGlobalSum), global & 0xFFFF));
}

void readGba(const uint8_t *data, CartInfo *info)
{
    info->system = CART_GBA;
    info->title = titleText(data + kGbaTitle, 12);
    info->gameCode = titleText(data + kGbaCode, 4);
    uint8_t c = (uint8_t)(-(int)byteSum(data + kGbaTitle, kGbaComplement - kGbaTitle) - 0x19);
    info->checksums.push_back(
        field("complement", kGbaComplement, 1, false, data[kGbaComplement], c));
}

void readMd(const uint8_t *data, size_t size, CartInfo *info)
{
    info->system = CART_MD;
    info->title = titleText(data + kMdOverseasTitle, 48);
    if (info->title.empty())
        info->title = titleText(data + kMdDomesticTitle, 48);
    uint32_t end = be32(data + kMdRomEnd);
    if (end != 0 && end != 0xFFFFFFFF)
        info->declaredSize = (uint64_t)end + 1;
    uint32_t sum = 0;
    size_t i = kMdData;
    for (; i + 1 < size; i += 2)
        sum += be16(data + i);
    if (i < size) // an odd last byte is the high half of a word
        sum += (uint32_t)data[i] << 8;
    info->checksums.push_back(
        field("checksum", kMdChecksum, 2, true, be16(data + kMdChecksum), sum & 0xFFFF));
}

void readNes(const uint8_t *data, CartInfo *info)
{
    info->system = CART_NES;
    info->mapper = (data[7] & 0xF0) | (data[6] >> 4);
    info->declaredSize = kNesHeader + (data[6] & 0x04 ? 512 : 0) + (uint64_t)data[4] * 16384 +
                         (uint64_t)data[5] * 8192;
}

bool looksNes(const uint8_t *data, size_t size)
{
    return size >= kNesHeader && memcmp(data, "NES\x1A", 4) == 0;
}

bool looksGb(const uint8_t *data, size_t size)
{
    return size >= kGbHeaderEnd && memcmp(data + kGbLogo, kGbLogoStart, 4) == 0;
}

bool gbColour(const uint8_t *data)
{
    return data[kGbColour] == 0x80 || data[kGbColour] == 0xC0;
}

bool looksMd(const uint8_t *data, size_t size)
{
    return size >= kMdData &&
           (memcmp(data + 0x100, "SEGA", 4) == 0 || memcmp(data + 0x101, "SEGA", 4) == 0);
}

// The fixed byte, and the branch over the header that every image starts with.
bool looksGba(const uint8_t *data, size_t size)
{
    return size >= kGbaHeaderEnd && data[kGbaFixed] == 0x96 && data[3] == 0xEA;
}

// The image's system when its header says which; CART_UNKNOWN otherwise.
CartSystem detect(const uint8_t *data, size_t size)
{
    if (looksNes(data, size))
        return CART_NES;
    if (looksGb(data, size))
        return gbColour(data) ? CART_GBC : CART_GB;
    if (looksMd(data, size))
        return CART_MD;
    if (looksGba(data, size))
        return CART_GBA;
    uint64_t header = copierHeaderSize(size);
    if (bestSnesMap(data + header, size - header, kSnesLikely))
        return CART_SNES;
    return CART_UNKNOWN;
}

} // namespace

const char *cartSystemName(CartSystem system)
{
    return system >= 0 && system < CART_COUNT ? kSystemNames[system] : "unknown";
}

std::optional<CartSystem> cartSystemNamed(const std::string &name)
{
    for (int s = 0; s < CART_COUNT; s++)
        if (name == kSystemNames[s])
            return (CartSystem)s;
    return std::nullopt;
}

const char *snesMapName(SnesMap map)
{
    return map >= 0 && map < SNES_COUNT ? kSnesMapNames[map] : "";
}

std::optional<std::string> gbCartTypeName(uint8_t type)
{
    static const struct {
        uint8_t type;
        const char *name;
    } kTypes[] = {
        {0x00, "ROM ONLY"},
        {0x01, "MBC1"},
        {0x02, "MBC1+RAM"},
        {0x03, "MBC1+RAM+BATTERY"},
        {0x05, "MBC2"},
        {0x06, "MBC2+BATTERY"},
        {0x08, "ROM+RAM"},
        {0x09, "ROM+RAM+BATTERY"},
        {0x0B, "MMM01"},
        {0x0C, "MMM01+RAM"},
        {0x0D, "MMM01+RAM+BATTERY"},
        {0x0F, "MBC3+TIMER+BATTERY"},
        {0x10, "MBC3+TIMER+RAM+BATTERY"},
        {0x11, "MBC3"},
        {0x12, "MBC3+RAM"},
        {0x13, "MBC3+RAM+BATTERY"},
        {0x19, "MBC5"},
        {0x1A, "MBC5+RAM"},
        {0x1B, "MBC5+RAM+BATTERY"},
        {0x1C, "MBC5+RUMBLE"},
        {0x1D, "MBC5+RUMBLE+RAM"},
        {0x1E, "MBC5+RUMBLE+RAM+BATTERY"},
        {0x20, "MBC6"},
        {0x22, "MBC7+SENSOR+RUMBLE+RAM+BATTERY"},
        {0xFE, "HuC3"},
        {0xFF, "HuC1+RAM+BATTERY"},
    };
    for (const auto &t : kTypes)
        if (t.type == type)
            return std::string(t.name);
    return std::nullopt;
}

uint16_t snesChecksum(const uint8_t *rom, size_t size, uint64_t base)
{
    if (size == 0)
        return 0;
    SnesSummer s{rom, base + 0x1C};
    uint64_t target = isPowerOfTwo(size) ? size : 2 * powerBelow(size);
    return (uint16_t)s.filled(0, size, target);
}

namespace
{

// As readCartridgeAs; a SNES image with map read with that map's header.
Result<CartInfo> readWithMap(const uint8_t *data, size_t size, CartSystem system,
                             std::optional<SnesMap> map)
{
    if (system == CART_UNKNOWN) {
        system = detect(data, size);
        if (system == CART_UNKNOWN)
            return fail("cannot tell which system the image is for");
    }
    CartInfo info;
    info.size = size;
    auto tooSmall = [&](uint64_t need) {
        return fail(std::string("the image is too small for a ") + cartSystemName(system) +
                    " header (" + std::to_string(size) + " bytes, at least " +
                    std::to_string(need) + " needed)");
    };
    switch (system) {
    case CART_GB:
    case CART_GBC:
        if (size < kGbHeaderEnd)
            return tooSmall(kGbHeaderEnd);
        readGb(data, size, system == CART_GBC, &info);
        break;
    case CART_GBA:
        if (size < kGbaHeaderEnd)
            return tooSmall(kGbaHeaderEnd);
        readGba(data, &info);
        break;
    case CART_MD:
        if (size < kMdData)
            return tooSmall(kMdData);
        readMd(data, size, &info);
        break;
    case CART_NES:
        if (size < kNesHeader)
            return tooSmall(kNesHeader);
        readNes(data, &info);
        break;
    case CART_SNES: {
        info.copierHeader = copierHeaderSize(size);
        info.size = size - info.copierHeader;
        const uint8_t *rom = data + info.copierHeader;
        if (map && kSnesBase[*map] + 0x40 > info.size)
            map.reset();
        if (!map)
            map = bestSnesMap(rom, info.size, kSnesLikely);
        if (!map)
            map = bestSnesMap(rom, info.size, 0);
        if (!map)
            return tooSmall(info.copierHeader + kSnesBase[SNES_LOROM] + 0x40);
        readSnes(rom, info.size, *map, &info);
        break;
    }
    default:
        return fail("cannot tell which system the image is for");
    }
    return info;
}

} // namespace

Result<CartInfo> readCartridgeAs(const uint8_t *data, size_t size, CartSystem system)
{
    return readWithMap(data, size, system, std::nullopt);
}

CartInfo readCartridge(const uint8_t *data, size_t size)
{
    Result<CartInfo> r = readCartridgeAs(data, size, detect(data, size));
    if (r)
        return *r;
    CartInfo info;
    info.copierHeader = copierHeaderSize(size);
    info.size = size - info.copierHeader;
    return info;
}

Result<std::vector<ChecksumChange>> fixChecksums(uint8_t *data, size_t size, CartSystem system)
{
    Result<CartInfo> first = readCartridgeAs(data, size, system);
    if (!first)
        return first.failure();
    system = first->system;
    // The same header is read again after each write (a later sum may count
    // an earlier field); a SNES image keeps the header first chosen, whose
    // score its new checksums would change.
    std::vector<ChecksumChange> changes;
    for (size_t i = 0; i < first->checksums.size(); i++) {
        Result<CartInfo> now = i == 0 ? first : readWithMap(data, size, system, first->snesMap);
        if (!now)
            return now.failure();
        const Checksum &c = now->checksums[i];
        if (c.stored == c.computed)
            continue;
        for (int b = 0; b < c.bytes; b++) {
            int shift = c.bigEndian ? 8 * (c.bytes - 1 - b) : 8 * b;
            data[c.offset + b] = (uint8_t)(c.computed >> shift);
        }
        changes.push_back(ChecksumChange{c.name, c.bytes, c.stored, c.computed});
    }
    return changes;
}

} // namespace zekto
