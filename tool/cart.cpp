// The cartridge subcommands of zekto-tool: info, fix-checksum and addr, and
// the --fix-checksum step that commands writing an image share.
#include "commands.h"

#include <cstdio>
#include <memory>

#include "cartridge.h"
#include "number.h"

namespace
{

using zekto::hexUpper;

struct InfoArgs {
    std::string image;
};

struct FixArgs {
    std::string image, out, system;
};

// The systems --system takes, as named in --help and the messages.
std::vector<std::string> systemNames()
{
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
    if (info.snesMap)
        printLine("map", zekto::snesMapName(*info.snesMap));
    if (info.cartType) {
        std::optional<std::string> name = zekto::gbCartTypeName(*info.cartType);
        printLine("cartridge type", hexUpper(*info.cartType, 2) + (name ? " (" + *name + ")" : ""));
    }
    if (info.mapper)
        printLine("mapper", std::to_string(*info.mapper));
    if (info.gameCode)
        printLine("game code", *info.gameCode);
    if (info.declaredSize)
        printLine("declared size", std::to_string(*info.declaredSize));
    bool allRight = true;
    for (const zekto::Checksum &c : info.checksums) {
        bool right = c.stored == c.computed;
        allRight = allRight && right;
        printLine(c.name, "stored " + hexUpper(c.stored, 2 * c.bytes) + ", computed " +
                              hexUpper(c.computed, 2 * c.bytes) + (right ? ", right" : ", wrong"));
    }
    if (int st = flushOutput())
        return st;
    return allRight ? TOOL_OK : TOOL_FAIL;
}

// fix-checksum's work on image, its lines going to out.
int fixIn(std::vector<uint8_t> &image, const std::string &name, zekto::CartSystem system,
          FILE *out)
{
    zekto::Result<std::vector<zekto::ChecksumChange>> changes =
        zekto::fixChecksums(image.data(), image.size(), system);
    if (!changes) {
        std::string why = name + ": " + changes.failure().what;
        if (system == zekto::CART_UNKNOWN)
            why += "; name it with --system (" + joined(systemNames()) + ")";
        return toolError(TOOL_FAIL, why + "; nothing written");
    }
    if (changes->empty()) {
        zekto::CartInfo info = *zekto::readCartridgeAs(image.data(), image.size(), system);
        if (info.checksums.empty())
            fprintf(out, "%s images have no checksum\n", zekto::cartSystemName(info.system));
        else
            fprintf(out, "checksums already right\n");
    }
    for (const zekto::ChecksumChange &c : *changes)
        fprintf(out, "%s %s -> %s\n", c.name.c_str(), hexUpper(c.from, 2 * c.bytes).c_str(),
                hexUpper(c.to, 2 * c.bytes).c_str());
    return TOOL_OK;
}

int runFix(const FixArgs &a)
{
    std::vector<uint8_t> image;
    if (int st = readInput(a.image, &image))
        return st;
    zekto::CartSystem system = zekto::CART_UNKNOWN;
    if (!a.system.empty())
        system = *zekto::cartSystemNamed(a.system);
    if (int st = fixIn(image, a.image, system, stdout))
        return st;
    if (int st = writeOutput(a.out, image))
        return st;
    return flushOutput();
}

} // namespace

int fixChecksumsIn(std::vector<uint8_t> &image, const std::string &out)
{
    // The image itself may be going to standard output.
    return fixIn(image, out, zekto::CART_UNKNOWN, out == "-" ? stderr : stdout);
}

void addFixChecksumFlag(CLI::App *sub, bool &flag)
{
    sub->add_flag("--fix-checksum", flag,
                  "Write the checksums of the result's system into OUT, as fix-checksum does");
}

void addCartridgeCommands(CLI::App &app, ToolRun &run)
{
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
    fix->add_option("--system", f->system,
                    "The system, when its header does not tell: " + joined(systemNames()))
        ->type_name("SYSTEM")
        ->check(CLI::IsMember(systemNames()));
    fix->callback([&run, f] { run = [f] { return runFix(*f); }; });
}
