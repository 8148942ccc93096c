// The patch subcommands of zekto-tool: diff, make-patch and apply.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "bps.h"
#include "diff.h"
#include "ips.h"
#include "number.h"
#include "ups.h"

namespace
{

using zekto::hexUpper;

// Compares two images, makes a patch from such a pair, or carries an image through a chain of
// patches. CLI11 fills one argument struct for the chosen subcommand while parsing, and the
// subcommand's callback then stores a closure in the caller's run, so the work starts when the
// caller invokes run, not during parsing. The work returns a tool status, with the message for a
// failure already given. Making and applying both build their result in memory and write it as the
// last step, so a failure before that leaves OUT untouched.
struct DiffArgs {
    std::string original, edited;
    bool brief = false;
};

// An empty format means that the ending of out decides. With both flags false the method is
// BPS_SMALLEST; CLI11 refuses the two together.
struct MakeArgs {
    std::string original, edited, out, format;
    bool bpsLinear = false, bpsDelta = false;
};

struct ApplyArgs {
    // The patches in order, then the image (CLI11 gives them all to the
    // first positional).
    std::vector<std::string> patches;
    // image stays unset by parsing when PATCH takes the whole list, and runApply fills it. An
    // empty header means that --header was not given, which becomes HEADER_AUTO.
    std::string image, out, header;
    bool force = false, fixChecksum = false;
};

// Both files, only read (mapped where they can be); TOOL_OK, or TOOL_USAGE
// after the message for the first that cannot be read.
int viewBoth(const std::string &a, zekto::sys::FileView *da, const std::string &b,
             zekto::sys::FileView *db)
{
    if (int st = viewInput(a, da))
        return st;
    return viewInput(b, db);
}

// bytes as hex pairs on standard output, a piece at a time, so that a long
// run never needs its whole text in memory.
void printHex(const uint8_t *bytes, size_t n)
{
    constexpr size_t kPiece = 1 << 15;
    // A run of 70000 bytes goes out as pieces of 32768, 32768 and 4464; min cuts the last one so
    // that nothing past the run is read.
    for (size_t i = 0; i < n; i += kPiece) {
        std::string text = zekto::hexBytes(bytes + i, std::min(kPiece, n - i));
        fwrite(text.data(), 1, text.size(), stdout);
    }
}

// Status TOOL_FAIL means here that the images differ, not that the command went wrong; scripts can
// test it as they would with cmp.
int runDiff(const DiffArgs &a)
{
    zekto::sys::FileView original, edited;
    if (int st = viewBoth(a.original, &original, a.edited, &edited))
        return st;
    // Runs are looked for only where both files have bytes. With sizes 0x100 and 0x180, the last
    // 0x80 bytes are not listed as a run; the length line below stands for them.
    const size_t common = std::min(original.size(), edited.size());
    bool differ = false;
    size_t at = 0;
    while (auto r = zekto::nextChangedRun(original.data(), edited.data(), common, at)) {
        differ = true;
        // The next search resumes just past this run: one at 0x10 of length 3 continues at 0x13.
        // Without this step the same run would be found forever.
        at = r->offset + r->length;
        fputs(hexUpper(r->offset, 6).c_str(), stdout);
        if (a.brief) {
            printf(" %s\n", hexUpper(r->length, 1).c_str());
            continue;
        }
        putchar(' ');
        printHex(original.data() + r->offset, r->length);
        fputs(" -> ", stdout);
        printHex(edited.data() + r->offset, r->length);
        putchar('\n');
    }
    bool sameLength = original.size() == edited.size();
    if (!sameLength)
        printf("length %s -> %s\n", hexUpper(original.size(), 6).c_str(),
               hexUpper(edited.size(), 6).c_str());
    // A failed flush takes precedence over the comparison's result, so a listing that was cut
    // short is not reported as a plain "differs".
    if (int st = flushOutput())
        return st;
    return !differ && sameLength ? TOOL_OK : TOOL_FAIL;
}

// Ignores case in name only: suffix must be given in lower case. "GAME.BPS" ends with ".bps", but
// no name ends with ".BPS".
bool endsWith(const std::string &name, const char *suffix)
{
    std::string s = suffix;
    // Keeps the iterator below from pointing before the start of a name shorter than the suffix.
    if (name.size() < s.size())
        return false;
    // The cast matters for bytes above 0x7F, such as those of UTF-8 names: where char is signed
    // they are negative, and tolower is undefined for such values.
    return std::equal(s.begin(), s.end(), name.end() - (long)s.size(),
                      [](char x, char y) { return x == tolower((unsigned char)y); });
}

// Settles the format, makes the patch, applies it to the original in memory and writes it only
// when that gives the edited image back byte for byte.
int runMakePatch(const MakeArgs &a)
{
    // --format wins over the name, so OUT may have any ending when it is given.
    std::string format = a.format;
    if (format.empty()) {
        for (const char *f : {"ips", "bps", "ups"})
            if (endsWith(a.out, (std::string(".") + f).c_str()))
                format = f;
        if (format.empty())
            return toolError(TOOL_USAGE, "cannot tell the format from the name " + a.out +
                                             ": end it in .ips, .bps or .ups, or give --format");
    }
    // Checked once the format is settled, since it may have come from OUT's name: --bps-delta with
    // out.ips is refused here, before either image is opened.
    if ((a.bpsLinear || a.bpsDelta) && format != "bps")
        return toolError(TOOL_USAGE, std::string(a.bpsLinear ? "--bps-linear" : "--bps-delta") +
                                         " is for BPS patches, and this one is " + format);
    zekto::sys::FileView original, edited;
    if (int st = viewBoth(a.original, &original, a.edited, &edited))
        return st;
    std::vector<uint8_t> patch;
    if (format == "ips") {
        // Of the three makers, this one can fail: the format's offsets have 24 bits. The failure's
        // where is the offset the message shows.
        zekto::Result<std::vector<uint8_t>> ips =
            zekto::makeIps(original.data(), original.size(), edited.data(), edited.size());
        if (!ips)
            return toolError(TOOL_FAIL, a.edited + " differs from " + a.original + " at offset 0x" +
                                            hexUpper(ips.failure().where, 6) +
                                            ", past the IPS format's limit of 16 MiB (offsets "
                                            "below 0x1000000); a BPS patch has no such limit");
        patch = std::move(*ips);
    } else if (format == "bps") {
        // Neither flag leaves the choice to BPS_SMALLEST. The order of the two tests has no
        // effect, as the flags exclude each other.
        zekto::BpsMethod method = a.bpsLinear  ? zekto::BPS_LINEAR
                                  : a.bpsDelta ? zekto::BPS_DELTA
                                               : zekto::BPS_SMALLEST;
        patch =
            zekto::makeBps(original.data(), original.size(), edited.data(), edited.size(), method);
    } else {
        // Only "ups" gets here: --format is limited to three names and the guess from OUT's ending
        // yields the same three.
        patch = zekto::makeUps(original.data(), original.size(), edited.data(), edited.size());
    }
    // The patch must give EDITED back before anyone relies on it.
    zekto::ApplyOptions exact;
    // The patch was made from the whole files, so its offsets count from their first byte, copier
    // header included. The automatic choice could start after a header and test something else.
    exact.header = zekto::HEADER_KEEP;
    zekto::Result<zekto::Applied> check =
        zekto::applyPatch(patch.data(), patch.size(), original.data(), original.size(), exact);
    // The order counts: the result is looked into only if there is one, and the sizes are compared
    // first because std::equal reads as many bytes of edited as the result has.
    if (!check || check->out.size() != edited.size() ||
        !std::equal(check->out.begin(), check->out.end(), edited.data()))
        return toolError(TOOL_USAGE, "the " + format + " patch made does not turn " + a.original +
                                         " into " + a.edited + " (" +
                                         (check ? "other bytes" : check.failure().what) +
                                         "); nothing written");
    return writeOutput(a.out, patch);
}

// What a machine can hold at most: its memory.
uint64_t memorySize()
{
    // sysconf gives -1 for a value it cannot tell, and the result is then UINT64_MAX, in effect no
    // limit. Both factors are widened before multiplying, so 4194304 pages of 4096 bytes give 16
    // GiB even where long has 32 bits.
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (uint64_t)pages * (uint64_t)size : UINT64_MAX;
}

// Takes its arguments by value because it moves the image's name out of the patch list; the struct
// that the closure holds stays as parsed.
int runApply(ApplyArgs a)
{
    if (a.patches.size() < 2)
        return toolError(TOOL_USAGE, "apply needs the IMAGE after its patches (see --help)");
    // For "a.ips b.bps game.bin" the list becomes a.ips and b.bps, and game.bin is the image.
    a.image = a.patches.back();
    a.patches.pop_back();
    // The image as read until the first patch has made a new one.
    zekto::sys::FileView given;
    if (int st = viewInput(a.image, &given))
        return st;
    std::vector<uint8_t> image;
    // at and size describe the input of the next patch: the viewed file at first, then the buffer
    // in image. given is declared outside the loop because the first round reads through it.
    const uint8_t *at = given.data();
    size_t size = given.size();
    zekto::ApplyOptions options;
    options.force = a.force;
    options.header = a.header == "keep"   ? zekto::HEADER_KEEP
                     : a.header == "skip" ? zekto::HEADER_SKIP
                                          : zekto::HEADER_AUTO;
    options.maxSize = memorySize();
    const bool several = a.patches.size() > 1;
    for (size_t k = 0; k < a.patches.size(); k++) {
        const std::string &name = a.patches[k];
        zekto::sys::FileView patch;
        if (int st = viewInput(name, &patch))
            return st;
        zekto::Result<zekto::Applied> r =
            zekto::applyPatch(patch.data(), patch.size(), at, size, options);
        // In a chain, every message names the patch and what it was given.
        const std::string prefix = several ? name + ": " : "";
        // Names the input in messages: IMAGE for the first patch, "the image after a.ips" for the
        // one that follows a.ips.
        const std::string subject = k == 0 ? a.image : "the image after " + a.patches[k - 1];
        if (!r) {
            const zekto::Failure &f = r.failure();
            // A malformed patch gives TOOL_USAGE, like a file that cannot be read; the other kinds
            // give TOOL_FAIL. Any of them ends the chain, and the results of earlier patches are
            // dropped.
            switch (f.kind) {
            case zekto::APPLY_MALFORMED:
                return toolError(TOOL_USAGE, name + ": malformed at offset 0x" +
                                                 hexUpper(f.where, 6) + ": " + f.what);
            case zekto::APPLY_WRONG_SOURCE:
                return toolError(TOOL_FAIL,
                                 prefix + subject +
                                     " is not the file this patch was made for: " + f.what);
            case zekto::APPLY_DAMAGED:
                return toolError(TOOL_FAIL, name + " is damaged: " + f.what);
            case zekto::APPLY_WRONG_TARGET:
                return toolError(TOOL_FAIL,
                                 prefix + "the result is not the file this patch makes: " + f.what +
                                     "; nothing written");
            case zekto::APPLY_HEADER_UNKNOWN:
                return toolError(TOOL_FAIL, prefix + subject + ": " + f.what +
                                                "; choose --header keep (they count it) or "
                                                "--header skip (they start after it)");
            default:
                return toolError(TOOL_FAIL, name + ": " + f.what + "; nothing written");
            }
        }
        // With TOOL_OK the message is a note and the loop goes on. It appears only for the
        // automatic choice, since with --header the user already knows where the offsets start.
        if (r->header && options.header == zekto::HEADER_AUTO)
            toolError(TOOL_OK, name + ": applied after the " + std::to_string(r->header) +
                                   "-byte copier header of " + subject + ", which " + a.out +
                                   " keeps");
        // A UPS patch works in both directions, so the note tells which one was taken; applying it
        // to an already patched image undoes it.
        if (zekto::patchFormat(patch.data(), patch.size()) == zekto::PATCH_UPS)
            toolError(TOOL_OK, name + (r->reversed ? ": made its input from its output"
                                                   : ": made its output from its input"));
        // applyPatch is done with its input by now. The move drops the buffer that at may still
        // point to, so at and size must be set again before the next round.
        image = std::move(r->out);
        at = image.data();
        size = image.size();
    }
    return writeImage(a.out, image, a.fixChecksum);
}

} // namespace

// The argument structs are shared with the closures and so outlive this function. run is captured
// by reference and must still exist when CLI11 calls the callbacks.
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
    // The inner closure captures d alone, so it can be run after parsing has finished.
    diff->callback([&run, d] { run = [d] { return runDiff(*d); }; });

    auto m = std::make_shared<MakeArgs>();
    CLI::App *make = app.add_subcommand(
        "make-patch", "Write the IPS, BPS or UPS patch that turns ORIGINAL into EDITED");
    make->add_option("ORIGINAL", m->original, "The untouched image")->type_name("FILE")->required();
    make->add_option("EDITED", m->edited, "The edited image")->type_name("FILE")->required();
    make->add_option("OUT", m->out, "The patch to write (.ips, .bps or .ups)")
        ->type_name("FILE")
        ->required();
    make->add_option("--format", m->format, "ips, bps or ups, whatever OUT's name")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"ips", "bps", "ups"}));
    // Kept so that --bps-delta can name it in excludes; CLI11 then rejects a command line with
    // both.
    CLI::Option *linear =
        make->add_flag("--bps-linear", m->bpsLinear,
                       "Make the BPS patch from reads at the same offset and new bytes only");
    make->add_flag("--bps-delta", m->bpsDelta,
                   "Make the BPS patch with copies of data that moved, even where larger")
        ->excludes(linear);
    make->callback([&run, m] { run = [m] { return runMakePatch(*m); }; });

    auto p = std::make_shared<ApplyArgs>();
    CLI::App *apply = app.add_subcommand(
        "apply", "Apply IPS, BPS or UPS patches, in order, to IMAGE, writing the result to OUT");
    apply
        ->add_option("PATCH", p->patches,
                     "The patches (IPS, BPS or UPS, told by their first bytes), applied one "
                     "after the other")
        ->type_name("FILE")
        ->required();
    // CLI11 hands every positional to PATCH; runApply takes the last off.
    apply->add_option("IMAGE", p->image, "The image they were made for")->type_name("FILE");
    // An option rather than a third positional, because PATCH takes every positional there is.
    apply->add_option("-o,--output", p->out, "The patched image to write")
        ->type_name("OUT")
        ->required();
    apply->add_flag("--force", p->force,
                    "Apply a BPS or UPS patch to an image that is not its source (the result "
                    "is still checked)");
    apply
        ->add_option("--header", p->header,
                     "keep: the patch's offsets count IMAGE's copier header; skip: they start "
                     "after it, which stays in front")
        ->type_name("MODE")
        ->check(CLI::IsMember({"keep", "skip"}));
    addFixChecksumFlag(apply, p->fixChecksum);
    apply->callback([&run, p] { run = [p] { return runApply(*p); }; });
}
