// The graphics subcommands of zekto-tool: tiles of an image exported to an
// indexed PNG that notes what it holds, and a PNG imported back as tiles by
// the colours of its pixels.
#include "commands.h"

#include <memory>
#include <optional>

#include "number.h"
#include "palfile.h"
#include "pngio.h"
#include "tiles.h"

using namespace zekto;

namespace
{

// The keyword of the tEXt chunk that says what a sheet holds.
const char kNoteKeyword[] = "zekto";

// Where the colours of the tiles' indices come from.
struct PaletteArgs {
    // Kept as typed, since an empty string is how the code tells that an option was not given;
    // --subpalette 0 is therefore different from no --subpalette.
    std::string file, at, subpalette;
};

struct ExportArgs {
    std::string image, offset, count, out, format = "gb", columns = "16";
    PaletteArgs palette;
};

// format and count start empty, unlike the defaults of ExportArgs, so that runImport can tell they
// were not given and turn to the PNG's note.
struct ImportArgs {
    std::string image, offset, in, out, format, count;
    bool byIndex = false, fixChecksum = false;
    PaletteArgs palette;
};

std::string hex(uint64_t v)
{
    return "0x" + hexUpper(v, 1);
}

// "1 gb tile", "2 gb tiles"; kind may be empty.
std::string tilesText(uint64_t n, const std::string &kind)
{
    return std::to_string(n) + (kind.empty() ? "" : " " + kind) + (n == 1 ? " tile" : " tiles");
}

// How many whole tiles of f fit in an image of size bytes from offset
// (offset <= size).
uint64_t tilesThatFit(TileFormat f, size_t size, uint64_t offset)
{
    // The division drops a partial tile at the end: with 16 bytes a tile, 40 bytes from offset
    // hold 2. An offset past size would wrap the subtraction to a huge count, so both callers rule
    // that out first.
    return ((uint64_t)size - offset) / tileFormatInfo(f).bytes;
}

// Red 0x12, green 0x34 and blue 0x56 give #123456.
std::string colourText(const PngColour &c)
{
    return "#" + hexUpper((uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue, 6);
}

// --subpalette picks from a palette that one of the two others gives.
bool subpaletteWithoutPalette(const PaletteArgs &p)
{
    // Both commands ask this before they read a file; paletteOf would otherwise return the
    // format's own colours and silently ignore N.
    return !p.subpalette.empty() && p.file.empty() && p.at.empty();
}

// The colours of f's indices: the format's own, or the run --subpalette
// names of the palette file or of the BGR555 colours in image. TOOL_OK, or
// the status after the message.
// image is the bytes as read or as viewed in place.
template <class Image>
int paletteOf(TileFormat f, const PaletteArgs &a, const std::string &imageName, const Image &image,
              std::vector<PngColour> *out)
{
    // One colour for each value a pixel can take: 2 bits give 4 colours.
    const uint32_t colours = 1u << tileFormatInfo(f).bits;
    const uint64_t n = a.subpalette.empty() ? 0 : toNumber(a.subpalette);
    std::vector<PngColour> all;
    if (!a.file.empty()) {
        std::vector<uint8_t> bytes;
        if (int st = readInput(a.file, &bytes))
            return st;
        Result<std::vector<PngColour>> got = readPaletteFile(bytes.data(), bytes.size());
        if (!got)
            return toolError(TOOL_USAGE, a.file + ": " + got.failure().what);
        all = std::move(*got);
    } else if (!a.at.empty()) {
        // Everything up to the end of run n is read, because subpalette counts runs from the
        // start: with 4 colours a tile, N = 3 wants 16 colours, or 32 bytes.
        const uint64_t at = toNumber(a.at), want = (n + 1) * colours;
        // The bound on n keeps the product above within 64 bits. at is compared with the size
        // before it is subtracted, and the bytes left are halved rather than want doubled, so
        // neither step can wrap.
        if (n >= UINT32_MAX || at > image.size() || (image.size() - at) / 2 < want)
            return toolError(TOOL_USAGE, "--palette-at " + a.at + ": " + std::to_string(want) +
                                             " colours of 2 bytes from offset " + hex(at) +
                                             " would run past the end of " + imageName + " (" +
                                             std::to_string(image.size()) + " bytes)");
        all = bgr555Colours(image.data() + at, want);
    } else {
        *out = defaultPalette(f);
        return TOOL_OK;
    }
    Result<std::vector<PngColour>> run = subpalette(all, colours, n);
    if (!run)
        return toolError(TOOL_USAGE, (a.file.empty() ? "--palette-at " + a.at : a.file) + ": " +
                                         run.failure().what);
    *out = std::move(*run);
    return TOOL_OK;
}

// The plain numbers are checked first, then the range in the image, the palette and the sheet's
// size; the output is written last, so a refusal leaves an existing file as it was.
int runExport(const ExportArgs &a)
{
    if (subpaletteWithoutPalette(a.palette))
        return toolError(TOOL_USAGE, "--subpalette needs --palette or --palette-at");
    // Dereferenced without a test because addFormat accepts only names from the format table; the
    // default "gb" has to stay one of them.
    TileFormat f = *tileFormatNamed(a.format);
    uint64_t offset = toNumber(a.offset), count = toNumber(a.count), columns = toNumber(a.columns);
    // The row count below divides by columns.
    if (columns == 0)
        return toolError(TOOL_USAGE, "--columns must be at least 1");
    // Zero has to stop here also because columns is later lowered to count, which would make it a
    // zero divisor.
    if (count == 0)
        return toolError(TOOL_FAIL, "COUNT is 0: there is nothing to export");
    zekto::sys::FileView image;
    if (int st = viewInput(a.image, &image))
        return st;
    const uint32_t bytes = tileFormatInfo(f).bytes;
    // The order matters: tilesThatFit may be called only once offset is known to lie within the
    // image.
    if (offset > image.size() || count > tilesThatFit(f, image.size(), offset))
        return toolError(TOOL_FAIL, tilesText(count, a.format) + " of " + std::to_string(bytes) +
                                        " bytes from offset " + hex(offset) +
                                        " would run past the end of " + a.image + " (" +
                                        std::to_string(image.size()) + " bytes)");
    std::vector<PngColour> palette;
    if (int st = paletteOf(f, a.palette, a.image, image, &palette))
        return st;
    // No row is wider than the tiles; the sheet must fit a PNG.
    if (columns > count)
        columns = count;
    // Rounded up without a sum that could overflow: 20 tiles in 16 columns make 1 full row and 1
    // partial row, so 2.
    uint64_t rows = count / columns + (count % columns != 0);
    // A tile is 8 pixels on a side, so the PNG's limit is divided by 8 to compare in tiles. The
    // limit on count makes the casts below lossless, columns being no larger than count.
    if (columns > kPngMaxSide / 8 || rows > kPngMaxSide / 8 || count > UINT32_MAX)
        return toolError(TOOL_FAIL, "a sheet of " + std::to_string(columns) + " x " +
                                        std::to_string(rows) + " tiles is too large for a PNG");
    TileSheet sheet = drawTileSheet(f, image.data() + offset, (uint32_t)count, (uint32_t)columns);
    // The count is noted because the picture alone cannot give it: 20 tiles in 16 columns leave 12
    // cells of the second row unused, and import must not turn those into tiles.
    SheetNote note = {f, offset, (uint32_t)count, (uint32_t)columns};
    Result<std::vector<uint8_t>> png =
        writeIndexedPng(sheet, palette, {{kNoteKeyword, sheetNoteText(note)}});
    if (!png)
        return toolError(TOOL_USAGE, png.failure().what);
    return writeOutput(a.out, *png);
}

// Settles the format, the number of tiles and the room for them from the PNG's header alone, and
// decodes pixels only after that. The image is changed in memory once every check on the tiles has
// passed, then handed to writeImage.
int runImport(const ImportArgs &a)
{
    if (subpaletteWithoutPalette(a.palette))
        return toolError(TOOL_USAGE, "--subpalette needs --palette or --palette-at");
    // The image is read into a buffer of its own, not viewed as in runExport, because the tiles
    // are encoded straight into it.
    std::vector<uint8_t> image, png;
    if (int st = readInput(a.image, &image))
        return st;
    if (int st = readInput(a.in, &png))
        return st;
    Result<PngHeader> header = readPngHeader(png.data(), png.size());
    if (!header)
        return toolError(TOOL_USAGE, a.in + ": " + header.failure().what);
    // What the export noted, when a program kept it.
    std::optional<SheetNote> note;
    // A PNG without a note is accepted and its cells are taken as they are, but a note that cannot
    // be parsed is an error rather than ignored.
    if (std::optional<std::string> text = pngText(*header, kNoteKeyword)) {
        Result<SheetNote> got = parseSheetNote(*text);
        if (!got)
            return toolError(TOOL_USAGE, a.in + ": " + got.failure().what);
        note = *got;
    }
    // --format comes first, then the note, then gb.
    std::string format =
        a.format.empty() ? (note ? tileFormatInfo(note->format).name : "gb") : a.format;
    TileFormat f = *tileFormatNamed(format);
    // This can only fail when --format was given, since without it f comes from the note itself.
    if (note && note->format != f)
        return toolError(TOOL_USAGE, a.in + " holds " + tileFormatInfo(note->format).name +
                                         " tiles (its note says so), not " + format);
    const TileFormatInfo &info = tileFormatInfo(f);
    uint64_t offset = toNumber(a.offset);
    // Needed before tilesThatFit subtracts offset. An offset equal to the size passes here, but
    // leaves room for 0 tiles and is refused by the fit check.
    if (offset > image.size())
        return toolError(TOOL_USAGE, "offset " + hex(offset) + " lies past the end of " + a.image +
                                         " (" + std::to_string(image.size()) + " bytes)");
    const uint32_t width = header->width, height = header->height;
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width % 8 != 0 || height % 8 != 0)
        return toolError(TOOL_USAGE, a.in + " is " + size +
                                         " pixels: its width and height must be multiples of 8");
    // 128 x 16 pixels are 16 columns and 32 cells.
    const uint64_t columns = width / 8, cells = columns * (height / 8);
    uint64_t tiles = cells;
    if (note) {
        // The same rounding as in runExport, so the two must stay in step: a note of 20 tiles in
        // 16 columns expects 2 rows, a PNG of 128 x 16 pixels.
        uint64_t rows = note->count / note->columns + (note->count % note->columns != 0);
        if (columns != note->columns || height / 8 != rows)
            return toolError(TOOL_USAGE, a.in + " is " + size + " pixels, but it was exported as " +
                                             std::to_string(note->columns) + " x " +
                                             std::to_string(rows) +
                                             " tiles: a program changed "
                                             "its size");
        // Taking the noted count instead of cells keeps the unused end of the last row from
        // overwriting the bytes that follow the tiles in the image.
        tiles = note->count;
    }
    if (!a.count.empty()) {
        // --count can only lower the number; 0 is refused, not read as "all".
        uint64_t n = toNumber(a.count);
        if (n == 0 || n > tiles)
            return toolError(TOOL_USAGE, "--count " + a.count + ": " + a.in + " holds " +
                                             tilesText(tiles, "") +
                                             (note ? " (its note says so)" : ""));
        tiles = n;
    }
    const uint64_t fit = tilesThatFit(f, image.size(), offset);
    // columns is compared too because rows are decoded at full width even when --count asks for
    // less: a sheet 16 tiles wide is refused where only 10 fit, even with --count 3. This ties the
    // pixels decoded to the room in the image, whatever size the PNG claims.
    if (tiles > fit || columns > fit)
        return toolError(TOOL_USAGE, a.in + " holds " + tilesText(tiles, "") + " (" + size +
                                         " pixels): " + std::to_string(tiles * info.bytes) +
                                         " bytes from offset " + hex(offset) +
                                         " would run past the end of " + a.image + " (" +
                                         std::to_string(image.size()) + " bytes)");
    PngIndexing how;
    // With --by-index how.palette stays empty and the indices stored in the PNG are used.
    if (!a.byIndex) {
        // This must come before the tiles are encoded: --palette-at reads its colours from the
        // same buffer, and the tiles may overwrite them.
        if (int st = paletteOf(f, a.palette, a.image, image, &how.palette))
            return st;
        // Pixels are matched by colour, so a colour found at two entries would leave the index
        // undecided.
        if (std::optional<ColourRepeat> twice = findRepeatedColour(how.palette))
            return toolError(TOOL_USAGE, "the palette's entries " + std::to_string(twice->first) +
                                             " and " + std::to_string(twice->second) +
                                             " are both " + colourText(how.palette[twice->first]) +
                                             ": import cannot tell them apart");
    }
    // Only the rows of cells that hold the tiles are decoded.
    const uint64_t rows = tiles / columns + (tiles % columns != 0);
    // For 20 tiles in 16 columns this is 2 rows of cells, or 16 rows of pixels.
    how.maxRows = (uint32_t)(8 * rows);
    // Whole rows never hold more than tiles + columns - 1 cells, so this bound does not cut off a
    // needed row: 20 tiles in 16 columns allow 35 cells, and the 2 rows use 32.
    how.maxPixels = 64 * (tiles + columns - 1);
    Result<TileSheet> sheet = readPngSheet(png.data(), png.size(), how);
    if (!sheet) {
        if (sheet.failure().kind == PNG_READ_COLOUR)
            return toolError(TOOL_USAGE, sheet.failure().what);
        return toolError(TOOL_USAGE, a.in + ": " + sheet.failure().what);
    }
    // An indexed PNG can store indices up to 255, while a 2-bit tile holds 0 to 3; the first pixel
    // reported is named instead of its index being cut down.
    if (a.byIndex)
        if (std::optional<SheetPoint> p = findWideIndex(f, *sheet))
            return toolError(TOOL_USAGE,
                             a.in + ": the pixel at (" + std::to_string(p->x) + ", " +
                                 std::to_string(p->y) + ") has colour index " +
                                 std::to_string(sheet->px[(size_t)p->y * width + p->x]) +
                                 ", which a " + format + " tile cannot hold (0 to " +
                                 std::to_string((1 << info.bits) - 1) + ")");
    // Writes in place from offset; the fit check above is what guarantees the room.
    encodeTileSheet(f, *sheet, (uint32_t)tiles, image.data() + offset);
    return writeImage(a.out, image, a.fixChecksum);
}

// The accepted names are taken from the format table, so a format added there is offered by both
// commands. This check is also what lets them dereference tileFormatNamed untested.
CLI::Option *addFormat(CLI::App *cmd, std::string *format, const char *what)
{
    std::vector<std::string> names;
    for (int f = 0; f < TF_COUNT; f++)
        names.push_back(tileFormatInfo((TileFormat)f).name);
    return cmd->add_option("--format", *format, what)
        ->type_name("FORMAT")
        ->check(CLI::IsMember(names));
}

// The palette options; the two sources exclude each other.
std::vector<CLI::Option *> addPalette(CLI::App *cmd, PaletteArgs *p)
{
    // The options are returned so that a command can exclude them from options of its own, as
    // import does with --by-index.
    CLI::Option *file =
        cmd->add_option("--palette", p->file,
                        "The colours of the indices: a JASC .pal, GIMP .gpl or .act file")
            ->type_name("FILE");
    CLI::Option *at = cmd->add_option("--palette-at", p->at,
                                      "The colours of the indices: BGR555 colours in IMAGE from "
                                      "NUMBER, 2 bytes each")
                          ->type_name("NUMBER")
                          ->check(kNumber)
                          ->excludes(file);
    // Its need for a palette is not declared here, because either of two options meets it;
    // subpaletteWithoutPalette tests that after parsing.
    CLI::Option *sub =
        cmd->add_option("--subpalette", p->subpalette,
                        "Take the palette's Nth run (from 0) of as many colours as a tile has "
                        "(default 0)")
            ->type_name("N")
            ->check(kNumber);
    return {file, at, sub};
}

} // namespace

void addGraphicsCommands(CLI::App &app, ToolRun &run)
{
    // Shared because the parser writes into these fields, and the chosen command reads them, after
    // this function has returned; the callback's copy of the pointer keeps them alive.
    auto ex = std::make_shared<ExportArgs>();
    CLI::App *e = app.add_subcommand(
        "export", "Write COUNT tiles from OFFSET to an indexed PNG, --columns of them a row, "
                  "its pixel values the tiles' colour indices");
    e->add_option("IMAGE", ex->image, "The image to read tiles from")
        ->type_name("FILE")
        ->required();
    e->add_option("OFFSET", ex->offset, "Offset of the first tile")
        ->type_name("NUMBER")
        ->required()
        ->check(kNumber);
    e->add_option("COUNT", ex->count, "Number of tiles")
        ->type_name("NUMBER")
        ->required()
        ->check(kNumber);
    e->add_option("OUT.png", ex->out, "The PNG file to write")->type_name("FILE")->required();
    addFormat(e, &ex->format, "The tile format (default gb)");
    e->add_option("--columns", ex->columns, "Tiles a row of the sheet (default 16)")
        ->type_name("N")
        ->check(kNumber);
    addPalette(e, &ex->palette);
    // The callback only stores the work, which main starts once parsing has succeeded. run is
    // captured by reference, so the caller's variable must outlive the parse.
    e->callback([ex, &run] { run = [ex] { return runExport(*ex); }; });

    auto im = std::make_shared<ImportArgs>();
    CLI::App *i = app.add_subcommand(
        "import", "Write the 8 x 8 cells of a PNG as tiles from OFFSET into a copy of IMAGE, "
                  "each pixel the index of its colour in the palette");
    i->add_option("IMAGE", im->image, "The image to copy")->type_name("FILE")->required();
    i->add_option("OFFSET", im->offset, "Offset of the first tile")
        ->type_name("NUMBER")
        ->required()
        ->check(kNumber);
    i->add_option("IN.png", im->in, "The PNG to read (indexed, RGB, RGBA or grey)")
        ->type_name("FILE")
        ->required();
    i->add_option("-o,--output", im->out, "The file to write the changed copy to")
        ->type_name("OUT")
        ->required();
    addFormat(i, &im->format, "The tile format (default the one the PNG notes, else gb)");
    i->add_option("--count", im->count, "Import only the first N tiles of the PNG")
        ->type_name("N")
        ->check(kNumber);
    // Stored indices need no palette, so --by-index is refused together with any of the three
    // palette options instead of quietly ignoring them.
    std::vector<CLI::Option *> palette = addPalette(i, &im->palette);
    CLI::Option *byIndex =
        i->add_flag("--by-index", im->byIndex,
                    "Take the indices an indexed PNG stores, whatever their colours");
    for (CLI::Option *o : palette)
        byIndex->excludes(o);
    addFixChecksumFlag(i, im->fixChecksum);
    i->callback([im, &run] { run = [im] { return runImport(*im); }; });
}
