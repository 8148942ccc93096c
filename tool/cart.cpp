// The cartridge subcommands of zekto-tool: info, fix-checksum and addr, and
// the --fix-checksum step that commands writing an image share.
#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "addrmap.h"
#include "cartridge.h"
#include "number.h"

namespace
{

using zekto::hexUpper;

// Registers each subcommand with a struct its options are parsed into, and leaves the matching run
// function in the caller's ToolRun instead of running it during the parse. The run functions read
// the image or the numbers, let the zekto library do the work, print the result and return an exit
// status. Option values stay text until then, and the validators set at registration are what let
// the run functions dereference lookups unchecked. Checksum fixing works on the image in memory
// and writes only once it has succeeded, along one path shared by fix-checksum and writeImage.
struct InfoArgs {
    std::string image;
};

struct FixArgs {
    std::string image, out, system;
};

// An empty string means the option was not given, which keeps "--bank 0" distinct from no --bank
// at all.
struct AddrArgs {
    std::string map, address, offset, bank, base, header;
};

// The systems --system takes, as named in --help and the messages.
std::vector<std::string> systemNames()
{
    // CART_UNKNOWN is left out because it stands for a system that was not named, so it cannot be
    // a choice.
    std::vector<std::string> names;
    for (int s = 0; s < zekto::CART_COUNT; s++)
        if (s != zekto::CART_UNKNOWN)
            names.push_back(zekto::cartSystemName((zekto::CartSystem)s));
    return names;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string s;
    for (const std::string &w : words)
        s += (s.empty() ? "" : ", ") + w;
    return s;
}

void printLine(const std::string &key, const std::string &value)
{
    printf("%s: %s\n", key.c_str(), value.c_str());
}

int runInfo(const InfoArgs &a)
{
    std::vector<uint8_t> image;
    if (int st = readInput(a.image, &image))
        return st;
    zekto::CartInfo info = zekto::readCartridge(image.data(), image.size());
    printLine("system", zekto::cartSystemName(info.system));
    printLine("copier header", std::to_string(info.copierHeader));
    if (info.system != zekto::CART_UNKNOWN)
        printLine("title", info.title);
    printLine("size", std::to_string(info.size));
    // The optional fields are tested for presence, not for value: a mapper numbered 0 still gets
    // its line.
    if (info.snesMap)
        printLine("map", zekto::snesMapName(*info.snesMap));
    if (info.cartType) {
        // A type code without a known name is printed as its number alone.
        std::optional<std::string> name = zekto::gbCartTypeName(*info.cartType);
        printLine("cartridge type", hexUpper(*info.cartType, 2) + (name ? " (" + *name + ")" : ""));
    }
    if (info.mapper)
        printLine("mapper", std::to_string(*info.mapper));
    if (info.gameCode)
        printLine("game code", *info.gameCode);
    if (info.declaredSize)
        printLine("declared size", std::to_string(*info.declaredSize));
    // Stays true when the image has no checksums, so such an image ends with TOOL_OK. The loop
    // does not stop at a wrong one: all are printed before the status is chosen.
    bool allRight = true;
    for (const zekto::Checksum &c : info.checksums) {
        bool right = c.stored == c.computed;
        allRight = allRight && right;
        // Two hex digits for each byte of the checksum, so a 2-byte one is asked for at width 4.
        printLine(c.name, "stored " + hexUpper(c.stored, 2 * c.bytes) + ", computed " +
                              hexUpper(c.computed, 2 * c.bytes) + (right ? ", right" : ", wrong"));
    }
    // Failed output takes precedence over the checksum verdict; otherwise a lost report could pass
    // for a plain right or wrong.
    if (int st = flushOutput())
        return st;
    return allRight ? TOOL_OK : TOOL_FAIL;
}

// Fixes the checksums of image, named name in messages; what it changed
// goes into *report, a line each. TOOL_OK, or TOOL_FAIL after the message,
// whose end hint tells what to do when the system cannot be told.
int fixIn(std::vector<uint8_t> &image, const std::string &name, zekto::CartSystem system,
          const std::string &hint, std::string *report)
{
    zekto::Result<std::vector<zekto::ChecksumChange>> changes =
        zekto::fixChecksums(image.data(), image.size(), system);
    if (!changes) {
        std::string why = name + ": " + changes.failure().what;
        // The hint is about naming a system, so it is added only when the caller did not name one.
        if (system == zekto::CART_UNKNOWN)
            why += hint;
        return toolError(TOOL_FAIL, why + "; nothing written");
    }
    // No changes can mean two things: the system has no checksums, or they were right already.
    // Reading the image again as the same system tells which.
    if (changes->empty()) {
        zekto::CartInfo info = *zekto::readCartridgeAs(image.data(), image.size(), system);
        if (info.checksums.empty())
            *report +=
                std::string(zekto::cartSystemName(info.system)) + " images have no checksum\n";
        else
            *report += "checksums already right\n";
    }
    for (const zekto::ChecksumChange &c : *changes)
        *report += c.name + " " + hexUpper(c.from, 2 * c.bytes) + " -> " +
                   hexUpper(c.to, 2 * c.bytes) + "\n";
    return TOOL_OK;
}

// Writes image to out, then the report of what fixing it changed: on
// standard output, or on standard error when the image itself went there.
int writeFixed(const std::string &out, const std::vector<uint8_t> &image, const std::string &report)
{
    // The image goes first, so the report never tells of changes to an output that could not be
    // written.
    if (int st = writeOutput(out, image))
        return st;
    fputs(report.c_str(), out == "-" ? stderr : stdout);
    return flushOutput();
}

int runFix(const FixArgs &a)
{
    std::vector<uint8_t> image;
    if (int st = readInput(a.image, &image))
        return st;
    zekto::CartSystem system = zekto::CART_UNKNOWN;
    // The option's IsMember check admits only names from systemNames, so the lookup is
    // dereferenced without a test. cartSystemNamed must therefore know every name that
    // cartSystemName gives.
    if (!a.system.empty())
        system = *zekto::cartSystemNamed(a.system);
    std::string report;
    if (int st = fixIn(image, a.image, system,
                       "; name it with --system (" + joined(systemNames()) + ")", &report))
        return st;
    return writeFixed(a.out, image, report);
}

// --base: a number as kNumber takes it, or one with a minus in front.
std::optional<int64_t> signedNumber(const std::string &text)
{
    bool minus = !text.empty() && text[0] == '-';
    zekto::Result<uint64_t> n = zekto::parseNumber(minus ? text.substr(1) : text);
    // The bound is checked before the cast, so neither the cast nor the negation can overflow. The
    // lowest int64_t is refused as well, since its magnitude is one past INT64_MAX.
    if (!n || *n > (uint64_t)INT64_MAX)
        return std::nullopt;
    return minus ? -(int64_t)*n : (int64_t)*n;
}

// CLI11 takes an empty string as acceptance and other text as the error message. Because this runs
// during the parse, runAddr can dereference signedNumber for --base without testing it.
const CLI::Validator kSignedNumber(
    [](std::string &text) -> std::string {
        return signedNumber(text) ? std::string() : "not a number: " + text;
    },
    "");

// The bytes of the pointer that holds an address of the map: a bank named
// on the command line leaves the 16 bits within it.
unsigned pointerSize(zekto::MapKind kind, bool bankGiven)
{
    switch (kind) {
    case zekto::MAP_GB:
        return 2;
    case zekto::MAP_LOROM:
    case zekto::MAP_HIROM:
        return bankGiven ? 2 : 3;
    default:
        return 4;
    }
}

int runAddr(const AddrArgs &a)
{
    zekto::AddressMap map;
    // The map name has passed IsMember against the list built from mapName, so the lookup is not
    // tested here.
    map.kind = *zekto::mapByName(a.map);
    bool bankGiven = !a.bank.empty();
    if (bankGiven) {
        if (map.kind == zekto::MAP_LINEAR || map.kind == zekto::MAP_GBA)
            return toolError(TOOL_USAGE, "--bank is for the banked maps gb, lorom and hirom");
        // Checked on the full number before it is narrowed to 32 bits, where 0x100000001 would
        // turn into bank 1.
        if (toNumber(a.bank) > 0xFF)
            return toolError(TOOL_USAGE, "--bank " + a.bank + " is past the last bank, 0xFF");
        map.bank = (uint32_t)toNumber(a.bank);
    }
    if (!a.base.empty()) {
        if (map.kind != zekto::MAP_LINEAR)
            return toolError(TOOL_USAGE, "--base is for the linear map");
        map.base = *signedNumber(a.base);
    }
    map.header = toNumber(a.header);
    unsigned size = pointerSize(map.kind, bankGiven);
    if (!a.offset.empty()) {
        uint64_t offset = toNumber(a.offset);
        // A gb offset names its own bank.
        if (map.kind == zekto::MAP_GB && !bankGiven && offset >= map.header)
            map.bank = (uint32_t)std::min<uint64_t>((offset - map.header) / 0x4000, UINT32_MAX);
        zekto::Result<uint64_t> address = zekto::toAddress(map, offset, size);
        if (!address)
            return toolError(TOOL_FAIL, address.failure().what);
        // Each map's addresses at their own width; linear ones as offsets are.
        int width = map.kind == zekto::MAP_LINEAR ? 6 : 2 * (int)size;
        printf("%s\n", hexUpper(*address, width).c_str());
        return flushOutput();
    }
    uint64_t address = toNumber(a.address);
    // With --bank the bank is already settled, so a lorom address such as 0x018000, which carries
    // a bank of its own, is refused.
    if (size == 2 && address > 0xFFFF)
        return toolError(TOOL_USAGE,
                         "address 0x" + hexUpper(address, 2) +
                             " is wider than the 16 bits a pointer within --bank holds");
    // These 16 bits are the same in every switched bank, so the address alone does not determine
    // an offset. Addresses outside this range go on to toOffset without a bank.
    if (map.kind == zekto::MAP_GB && !bankGiven && address >= 0x4000 && address < 0x8000)
        return toolError(TOOL_USAGE, "address 0x" + hexUpper(address, 4) +
                                         " is in the switched bank: name the bank with --bank");
    zekto::Result<uint64_t> offset = zekto::toOffset(map, address, size);
    if (!offset)
        return toolError(TOOL_FAIL, offset.failure().what);
    printf("%s\n", hexUpper(*offset, 6).c_str());
    return flushOutput();
}

} // namespace

// With fixChecksum set, image itself is changed before it is written, so the caller's copy ends up
// fixed too. The system is left for fixChecksums to work out, and a failure there returns before
// anything reaches path.
int writeImage(const std::string &path, std::vector<uint8_t> &image, bool fixChecksum)
{
    if (!fixChecksum)
        return writeOutput(path, image);
    std::string report;
    if (int st = fixIn(
            image, path, zekto::CART_UNKNOWN,
            "; write it without --fix-checksum, then name the system to fix-checksum --system",
            &report))
        return st;
    return writeFixed(path, image, report);
}

// The option keeps a reference to flag, which must outlive the parse.
void addFixChecksumFlag(CLI::App *sub, bool &flag)
{
    sub->add_flag("--fix-checksum", flag,
                  "Write the checksums of the result's system into OUT, as fix-checksum does");
}

void addCartridgeCommands(CLI::App &app, ToolRun &run)
{
    // The options hold references to the struct's strings, and the lambdas' shared pointers keep
    // it alive after this function returns. run is captured by reference, so the caller's object
    // must still exist when app parses.
    auto i = std::make_shared<InfoArgs>();
    CLI::App *info = app.add_subcommand(
        "info", "Print what IMAGE is: system, copier header, title, size, map or cartridge type, "
                "declared size and checksums; status 1 when a checksum is wrong");
    info->add_option("IMAGE", i->image, "The cartridge image")->type_name("FILE")->required();
    info->callback([&run, i] { run = [i] { return runInfo(*i); }; });

    auto f = std::make_shared<FixArgs>();
    CLI::App *fix = app.add_subcommand(
        "fix-checksum", "Write every checksum of IMAGE's system into a copy of it, OUT");
    fix->add_option("IMAGE", f->image, "The cartridge image")->type_name("FILE")->required();
    fix->add_option("-o,--output", f->out, "The image to write")->type_name("OUT")->required();
    // Left out, the string stays empty and runFix passes CART_UNKNOWN on.
    fix->add_option("--system", f->system,
                    "The system, when its header does not tell: " + joined(systemNames()))
        ->type_name("SYSTEM")
        ->check(CLI::IsMember(systemNames()));
    fix->callback([&run, f] { run = [f] { return runFix(*f); }; });

    auto d = std::make_shared<AddrArgs>();
    std::vector<std::string> maps;
    for (int k = 0; k < zekto::MAP_COUNT; k++)
        maps.push_back(zekto::mapName((zekto::MapKind)k));
    CLI::App *addr = app.add_subcommand(
        "addr", "Print the file offset a pointer's ADDRESS points at in a map, or with --offset "
                "the address that reaches an offset; status 1 when the map cannot");
    CLI::Option *address = addr->add_option("ADDRESS", d->address, "The address a pointer holds")
                               ->type_name("NUMBER")
                               ->check(kNumber);
    addr->add_option("--map", d->map, "How addresses lie in the image: " + joined(maps))
        ->type_name("MAP")
        ->required()
        ->check(CLI::IsMember(maps));
    // The exclusion rejects a command line that gives both this and ADDRESS, so runAddr can choose
    // the direction by testing offset alone.
    addr->add_option("--offset", d->offset, "Turn this file offset into an address instead")
        ->type_name("NUMBER")
        ->check(kNumber)
        ->excludes(address);
    addr->add_option("--bank", d->bank,
                     "gb, lorom, hirom: the bank a 2-byte pointer reaches (the one its text is in)")
        ->type_name("NUMBER")
        ->check(kNumber);
    addr->add_option("--base", d->base, "linear: offset = address + NUMBER (may be negative)")
        ->type_name("NUMBER")
        ->check(kSignedNumber);
    addr->add_option("--header", d->header, "Bytes of copier header in front of the image")
        ->type_name("N")
        ->check(kNumber);
    // Neither ADDRESS nor --offset can be marked required, as either one is enough. The case where
    // both are missing is caught here and reported as a parse error like any other missing
    // argument.
    addr->callback([&run, d, address] {
        run = [d] { return runAddr(*d); };
        if (d->offset.empty() && address->count() == 0)
            throw CLI::RequiredError("ADDRESS or --offset");
    });
}
