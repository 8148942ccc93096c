// The graphics subcommands of zekto-tool: tiles of an image exported to an
// indexed PNG, and an indexed PNG imported back as tiles.
#include "commands.h"

#include <memory>

#include "number.h"
#include "palette.h"
#include "pngio.h"
#include "tiles.h"

using namespace zekto;

namespace
{

struct ExportArgs {
    std::string image, offset, count, out, format = "gb", columns = "16";
};

struct ImportArgs {
    std::string image, offset, in, out, format = "gb";
};

std::string hex(uint64_t v)
{
    return "0x" + hexUpper(v, 1);
}

// The colours a paint program shows each index in: the editor's for the
// 2-bit formats, black and white for 1 bit, even greys for 4 bits.
std::vector<PngColour> paletteFor(TileFormat f)
{
    switch (tileFormatInfo(f).bits) {
    case 1:
        return {{0, 0, 0}, {255, 255, 255}};
    case 2: {
        std::vector<PngColour> tile;
        for (int i = 0; i < 4; i++)
            tile.push_back(
                {(uint8_t)kPaletteRed[i], (uint8_t)kPaletteGreen[i], (uint8_t)kPaletteBlue[i]});
        return tile;
    }
    default: {
        std::vector<PngColour> greys;
        for (int i = 0; i < 16; i++)
            greys.push_back({(uint8_t)(17 * i), (uint8_t)(17 * i), (uint8_t)(17 * i)});
        return greys;
    }
    }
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
    return ((uint64_t)size - offset) / tileFormatInfo(f).bytes;
}

int runExport(const ExportArgs &a)
{
    TileFormat f = *tileFormatNamed(a.format);
    uint64_t offset = toNumber(a.offset), count = toNumber(a.count), columns = toNumber(a.columns);
    if (columns == 0)
        return toolError(TOOL_USAGE, "--columns must be at least 1");
    if (count == 0)
        return toolError(TOOL_FAIL, "COUNT is 0: there is nothing to export");
    std::vector<uint8_t> image;
    if (int st = readInput(a.image, &image))
        return st;
    const uint32_t bytes = tileFormatInfo(f).bytes;
    if (offset > image.size() || count > tilesThatFit(f, image.size(), offset))
        return toolError(TOOL_FAIL, tilesText(count, a.format) + " of " + std::to_string(bytes) +
                                        " bytes from offset " + hex(offset) +
                                        " would run past the end of " + a.image + " (" +
                                        std::to_string(image.size()) + " bytes)");
    // The sheet must fit a PNG, and its tiles be counted in 32 bits.
    uint64_t rows = count / columns + (count % columns != 0);
    if (columns > kPngMaxSide / 8 || rows > kPngMaxSide / 8 || count > UINT32_MAX)
        return toolError(TOOL_FAIL, "a sheet of " + std::to_string(columns) + " x " +
                                        std::to_string(rows) + " tiles is too large for a PNG");
    TileSheet sheet = drawTileSheet(f, image.data() + offset, (uint32_t)count, (uint32_t)columns);
    std::vector<uint8_t> png;
    std::string why;
    if (!writeIndexedPng(sheet, paletteFor(f), &png, &why))
        return toolError(TOOL_USAGE, why);
    return writeOutput(a.out, png);
}

int runImport(const ImportArgs &a)
{
    TileFormat f = *tileFormatNamed(a.format);
    const TileFormatInfo &info = tileFormatInfo(f);
    uint64_t offset = toNumber(a.offset);
    std::vector<uint8_t> image, png;
    if (int st = readInput(a.image, &image))
        return st;
    if (int st = readInput(a.in, &png))
        return st;
    if (offset > image.size())
        return toolError(TOOL_USAGE, "offset " + hex(offset) + " lies past the end of " + a.image +
                                         " (" + std::to_string(image.size()) + " bytes)");
    // No more pixels are decoded than the tiles that fit could use.
    uint64_t fit = tilesThatFit(f, image.size(), offset);
    TileSheet sheet;
    std::string why;
    PngRead got = readIndexedPng(png.data(), png.size(), fit * 64, &sheet, &why);
    if (got == PNG_READ_BROKEN || got == PNG_READ_NOT_INDEXED)
        return toolError(TOOL_USAGE, a.in + ": " + why);
    std::string size = std::to_string(sheet.width) + " x " + std::to_string(sheet.height);
    if (sheet.width % 8 != 0 || sheet.height % 8 != 0)
        return toolError(TOOL_USAGE, a.in + " is " + size +
                                         " pixels: its width and height must be multiples of 8");
    uint64_t tiles = (uint64_t)(sheet.width / 8) * (sheet.height / 8);
    if (got == PNG_READ_TOO_LARGE || tiles > fit)
        return toolError(TOOL_USAGE, a.in + " holds " + tilesText(tiles, "") + " (" + size +
                                         " pixels): " + std::to_string(tiles * info.bytes) +
                                         " bytes from offset " + hex(offset) +
                                         " would run past the end of " + a.image + " (" +
                                         std::to_string(image.size()) + " bytes)");
    uint32_t x, y;
    if (findWideIndex(f, sheet, &x, &y))
        return toolError(TOOL_USAGE, a.in + ": the pixel at (" + std::to_string(x) + ", " +
                                         std::to_string(y) + ") has colour index " +
                                         std::to_string(sheet.px[(size_t)y * sheet.width + x]) +
                                         ", which a " + a.format + " tile cannot hold (0 to " +
                                         std::to_string((1 << info.bits) - 1) + ")");
    encodeTileSheet(f, sheet, image.data() + offset);
    return writeOutput(a.out, image);
}

CLI::Option *addFormat(CLI::App *cmd, std::string *format)
{
    std::vector<std::string> names;
    for (int f = 0; f < TF_COUNT; f++)
        names.push_back(tileFormatInfo((TileFormat)f).name);
    return cmd->add_option("--format", *format, "The tile format (default gb)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(names));
}

} // namespace

void addGraphicsCommands(CLI::App &app, ToolRun &run)
{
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
    addFormat(e, &ex->format);
    e->add_option("--columns", ex->columns, "Tiles a row of the sheet (default 16)")
        ->type_name("N")
        ->check(kNumber);
    e->callback([ex, &run] { run = [ex] { return runExport(*ex); }; });

    auto im = std::make_shared<ImportArgs>();
    CLI::App *i = app.add_subcommand(
        "import", "Write the 8 x 8 cells of an indexed PNG as tiles from OFFSET into a copy of "
                  "IMAGE");
    i->add_option("IMAGE", im->image, "The image to copy")->type_name("FILE")->required();
    i->add_option("OFFSET", im->offset, "Offset of the first tile")
        ->type_name("NUMBER")
        ->required()
        ->check(kNumber);
    i->add_option("IN.png", im->in, "The indexed PNG to read (its palette is ignored)")
        ->type_name("FILE")
        ->required();
    i->add_option("-o,--output", im->out, "The file to write the changed copy to")
        ->type_name("OUT")
        ->required();
    addFormat(i, &im->format);
    i->callback([im, &run] { run = [im] { return runImport(*im); }; });
}
