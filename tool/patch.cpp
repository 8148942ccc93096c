// The patch subcommands of zekto-tool: diff, make-patch and apply.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "bps.h"
#include "diff.h"
#include "ips.h"
#include "number.h"

namespace
{

using zekto::hexUpper;

struct DiffArgs {
    std::string original, edited;
    bool brief = false;
};

struct MakeArgs {
    std::string original, edited, out, format;
};

struct ApplyArgs {
    std::string patch, image, out;
    bool force = false;
};

// Both files; TOOL_OK, or TOOL_USAGE after the message for the first that
// cannot be read.
int readBoth(const std::string &a, std::vector<uint8_t> *da, const std::string &b,
             std::vector<uint8_t> *db)
{
    if (int st = readInput(a, da))
        return st;
    return readInput(b, db);
}

int runDiff(const DiffArgs &a)
{
    std::vector<uint8_t> original, edited;
    if (int st = readBoth(a.original, &original, a.edited, &edited))
        return st;
    size_t common = std::min(original.size(), edited.size());
    std::vector<zekto::ByteRun> runs = zekto::changedRuns(original.data(), edited.data(), common);
    std::string line;
    for (const zekto::ByteRun &r : runs) {
        line = hexUpper(r.offset, 6);
        if (a.brief) {
            line += ' ' + hexUpper(r.length, 1);
        } else {
            line += ' ' + zekto::hexBytes(original.data() + r.offset, r.length) + " -> " +
                    zekto::hexBytes(edited.data() + r.offset, r.length);
        }
        line += '\n';
        fwrite(line.data(), 1, line.size(), stdout);
    }
    bool sameLength = original.size() == edited.size();
    if (!sameLength)
        printf("length %s -> %s\n", hexUpper(original.size(), 6).c_str(),
               hexUpper(edited.size(), 6).c_str());
    if (int st = flushOutput())
        return st;
    return runs.empty() && sameLength ? TOOL_OK : TOOL_FAIL;
}

bool endsWith(const std::string &name, const char *suffix)
{
    std::string s = suffix;
    if (name.size() < s.size())
        return false;
    return std::equal(s.begin(), s.end(), name.end() - (long)s.size(),
                      [](char x, char y) { return x == tolower((unsigned char)y); });
}

int runMakePatch(const MakeArgs &a)
{
    std::string format = a.format;
    if (format.empty()) {
        if (endsWith(a.out, ".ips"))
            format = "ips";
        else if (endsWith(a.out, ".bps"))
            format = "bps";
        else
            return toolError(TOOL_USAGE, "cannot tell the format from the name " + a.out +
                                             ": end it in .ips or .bps, or give --format");
    }
    std::vector<uint8_t> original, edited;
    if (int st = readBoth(a.original, &original, a.edited, &edited))
        return st;
    std::vector<uint8_t> patch;
    if (format == "ips") {
        uint64_t beyond = 0;
        std::optional<std::vector<uint8_t>> ips =
            zekto::makeIps(original.data(), original.size(), edited.data(), edited.size(), &beyond);
        if (!ips)
            return toolError(TOOL_FAIL, a.edited + " differs from " + a.original + " at offset 0x" +
                                            hexUpper(beyond, 6) +
                                            ", past the IPS format's limit of 16 MiB (offsets "
                                            "below 0x1000000); a BPS patch has no such limit");
        patch = std::move(*ips);
    } else {
        patch = zekto::makeBps(original.data(), original.size(), edited.data(), edited.size());
    }
    return writeOutput(a.out, patch);
}

std::string crcs(const zekto::ApplyResult &r)
{
    return "CRC32 " + hexUpper(r.crc, 8) + ", expected " + hexUpper(r.expectedCrc, 8);
}

int runApply(const ApplyArgs &a)
{
    std::vector<uint8_t> patch, image;
    if (int st = readBoth(a.patch, &patch, a.image, &image))
        return st;
    zekto::ApplyResult r =
        zekto::applyPatch(patch.data(), patch.size(), image.data(), image.size(), a.force);
    switch (r.status) {
    case zekto::APPLY_OK:
        break;
    case zekto::APPLY_MALFORMED:
        return toolError(TOOL_USAGE, a.patch + ": malformed at offset 0x" + hexUpper(r.offset, 6) +
                                         ": " + r.what);
    case zekto::APPLY_WRONG_SOURCE:
        return toolError(TOOL_FAIL, a.image + " is not the file this patch was made for: " +
                                        (r.crc != r.expectedCrc
                                             ? crcs(r)
                                             : std::to_string(r.size) + " bytes, expected " +
                                                   std::to_string(r.expectedSize)));
    case zekto::APPLY_DAMAGED:
        return toolError(TOOL_FAIL, a.patch + " is damaged: " + crcs(r));
    case zekto::APPLY_WRONG_TARGET:
        return toolError(TOOL_FAIL, "the result is not the file this patch makes: " + crcs(r) +
                                        "; nothing written");
    }
    return writeOutput(a.out, r.out);
}

} // namespace

void addPatchCommands(CLI::App &app, ToolRun &run)
{
    auto d = std::make_shared<DiffArgs>();
    CLI::App *diff = app.add_subcommand(
        "diff", "List the runs of bytes that differ between two images; status 1 when they "
                "differ");
    diff->add_option("ORIGINAL", d->original, "The image before the edit")
        ->type_name("FILE")
        ->required();
    diff->add_option("EDITED", d->edited, "The image after it")->type_name("FILE")->required();
    diff->add_flag("--brief", d->brief, "Print each run's offset and length, not its bytes");
    diff->callback([&run, d] { run = [d] { return runDiff(*d); }; });

    auto m = std::make_shared<MakeArgs>();
    CLI::App *make = app.add_subcommand(
        "make-patch", "Write the IPS or BPS patch that turns ORIGINAL into EDITED");
    make->add_option("ORIGINAL", m->original, "The untouched image")->type_name("FILE")->required();
    make->add_option("EDITED", m->edited, "The edited image")->type_name("FILE")->required();
    make->add_option("OUT", m->out, "The patch to write (.ips or .bps)")
        ->type_name("FILE")
        ->required();
    make->add_option("--format", m->format, "ips or bps, whatever OUT's name")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"ips", "bps"}));
    make->callback([&run, m] { run = [m] { return runMakePatch(*m); }; });

    auto p = std::make_shared<ApplyArgs>();
    CLI::App *apply = app.add_subcommand(
        "apply", "Apply an IPS or BPS patch to IMAGE, writing the result to OUT");
    apply->add_option("PATCH", p->patch, "The patch (IPS or BPS, told by its first bytes)")
        ->type_name("FILE")
        ->required();
    apply->add_option("IMAGE", p->image, "The image it was made for")
        ->type_name("FILE")
        ->required();
    apply->add_option("-o,--output", p->out, "The patched image to write")
        ->type_name("OUT")
        ->required();
    apply->add_flag("--force", p->force,
                    "Apply a BPS patch to an image that is not its source (the result is "
                    "still checked)");
    apply->callback([&run, p] { run = [p] { return runApply(*p); }; });
}
