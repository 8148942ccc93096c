// Fuzzes import's PNG reading with arbitrary bytes. The chunks' CRCs are
// made right first, so that changed bytes reach the decoder instead of its
// CRC check. Besides the sanitizers' checks, what it hands back must hold
// together, and a picture it reads must come back the same through the
// writer, and through the tile formats that can hold its indices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "pngio.h"
#include "tiles.h"

using namespace zekto;

namespace
{

// The most that import decodes for 64 KiB of 8-byte tiles.
const uint64_t kMaxPixels = 8192 * 64;

void check(bool ok)
{
    if (!ok)
        abort();
}

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void fix_crcs(std::vector<uint8_t> *png)
{
    uint8_t *d = png->data();
    size_t size = png->size(), pos = 8;
    while (pos <= size && size - pos >= 12) {
        uint32_t len = be32(d + pos);
        if (len > size - pos - 12)
            break;
        uLong crc = crc32(0, d + pos + 4, 4 + len);
        uint8_t *at = d + pos + 8 + len;
        for (int i = 0; i < 4; i++)
            at[i] = (uint8_t)(crc >> (24 - 8 * i));
        pos += 12 + (size_t)len;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> png(data, data + size);
    fix_crcs(&png);
    PngIndexing by_index;
    by_index.maxPixels = kMaxPixels;
    Result<TileSheet> got = readPngSheet(png.data(), png.size(), by_index);
    if (!got) {
        check(!got.failure().what.empty());
        // By colour too: the same file read through a palette of greys.
        PngIndexing by_colour = by_index;
        for (int i = 0; i < 256; i++)
            by_colour.palette.push_back({(uint8_t)i, (uint8_t)i, (uint8_t)i});
        Result<TileSheet> grey = readPngSheet(png.data(), png.size(), by_colour);
        if (grey)
            check((uint64_t)grey->width * grey->height <= kMaxPixels &&
                  grey->px.size() == (size_t)grey->width * grey->height);
        return 0;
    }
    const TileSheet &sheet = *got;
    uint64_t pixels = (uint64_t)sheet.width * sheet.height;
    check(pixels > 0 && pixels <= kMaxPixels && sheet.px.size() == pixels);

    std::vector<PngColour> grey(256);
    for (int i = 0; i < 256; i++)
        grey[i] = {(uint8_t)i, (uint8_t)i, (uint8_t)i};
    Result<std::vector<uint8_t>> again = writeIndexedPng(sheet, grey);
    check(again.ok());
    PngIndexing all;
    all.maxPixels = pixels;
    Result<TileSheet> back = readPngSheet(again->data(), again->size(), all);
    check(back && back->width == sheet.width && back->height == sheet.height &&
          back->px == sheet.px);
    // Its colours map back to the same indices.
    all.palette = grey;
    back = readPngSheet(again->data(), again->size(), all);
    check(back && back->px == sheet.px);

    if (sheet.width % 8 != 0 || sheet.height % 8 != 0)
        return 0;
    uint32_t columns = sheet.width / 8, count = columns * (sheet.height / 8);
    for (int f = 0; f < TF_COUNT; f++) {
        if (std::optional<SheetPoint> p = findWideIndex((TileFormat)f, sheet)) {
            check(p->x < sheet.width && p->y < sheet.height);
            check(sheet.px[(size_t)p->y * sheet.width + p->x] >=
                  1u << tileFormatInfo((TileFormat)f).bits);
            continue;
        }
        std::vector<uint8_t> tiles((size_t)count * tileFormatInfo((TileFormat)f).bytes);
        encodeTileSheet((TileFormat)f, sheet, count, tiles.data());
        TileSheet drawn = drawTileSheet((TileFormat)f, tiles.data(), count, columns);
        check(drawn.width == sheet.width && drawn.height == sheet.height && drawn.px == sheet.px);
    }
    return 0;
}
