// libpng reports its errors by longjmp. The functions that call it hold
// plain data only, so that nothing with a destructor is skipped; the strings
// and vectors belong to the public functions around them.
#include "pngio.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "number.h"

namespace zekto
{

namespace
{

struct Trouble {
    char msg[200];
};

void onError(png_structp png, png_const_charp msg)
{
    Trouble *t = (Trouble *)png_get_error_ptr(png);
    snprintf(t->msg, sizeof t->msg, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// A vector resized inside libpng's reach: an allocation failure becomes a
// png_error instead of an exception through its frames.
void grow(png_structp png, std::vector<uint8_t> *v, size_t n)
{
    bool full = false;
    try {
        v->resize(n);
    } catch (...) {
        full = true;
    }
    if (full)
        png_error(png, "out of memory");
}

// ---------------------------------------------------------------------------
// Writing

void writeBytes(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
    bool full = false;
    try {
        out->insert(out->end(), data, data + n);
    } catch (...) {
        full = true;
    }
    if (full)
        png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

bool encode(const uint8_t *px, uint32_t width, uint32_t height, const png_color *plte, int entries,
            png_text *texts, int ntexts, std::vector<uint8_t> *out, Trouble *t)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, t, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        snprintf(t->msg, sizeof t->msg, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    png_set_write_fn(png, out, writeBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, entries);
    if (ntexts > 0)
        png_set_text(png, info, texts, ntexts);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++)
        png_write_row(png, px + (size_t)y * width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

struct Source {
    const uint8_t *p;
    size_t left;
};

void readBytes(png_structp png, png_bytep out, png_size_t n)
{
    Source *s = (Source *)png_get_io_ptr(png);
    if (n > s->left)
        png_error(png, "the file is cut short");
    memcpy(out, s->p, n);
    s->p += n;
    s->left -= n;
}

// A pixel's colour as 0xRRGGBB, or kClear when it is fully transparent.
constexpr uint32_t kClear = 0xFFFFFFFFu;

struct Decoding {
    // In
    const uint8_t *data;
    size_t size;
    uint64_t maxPixels;
    uint32_t maxRows;
    const uint32_t *colours; // the palette to map to as 0xRRGGBB, or null: by index
    int ncolours;
    // Out
    int kind; // 0, or a PngReadKind
    uint32_t width, height, badX, badY, badColour;
    int colourType;
    std::vector<uint8_t> *px;  // the sheet's indices
    std::vector<uint8_t> *raw; // the rows as decoded, for an interlaced picture
    std::vector<uint8_t> *row; // one row as decoded
    Trouble trouble;
};

// The palette's colours by value, for a lookup a pixel: open addressing
// over twice as many slots as a palette can have entries.
struct ColourIndex {
    static const uint32_t kSlots = 1024;
    uint32_t key[kSlots]; // colour + 1; 0 an empty slot
    uint8_t index[kSlots];

    static uint32_t slotOf(uint32_t colour)
    {
        return (colour * 2654435761u) >> 22;
    }
    // The first entry of each colour is the one found.
    void build(const uint32_t *colours, int n)
    {
        memset(key, 0, sizeof key);
        for (int i = 0; i < n; i++) {
            uint32_t s = slotOf(colours[i]);
            while (key[s] != 0 && key[s] != colours[i] + 1)
                s = (s + 1) % kSlots;
            if (key[s] == 0) {
                key[s] = colours[i] + 1;
                index[s] = (uint8_t)i;
            }
        }
    }
    // The index of colour, index 0 for a transparent pixel; -1 for none.
    int find(uint32_t colour) const
    {
        if (colour == kClear)
            return 0;
        for (uint32_t s = slotOf(colour); key[s] != 0; s = (s + 1) % kSlots)
            if (key[s] == colour + 1)
                return index[s];
        return -1;
    }
};

// One decoded row (indices when by index or indexed, else 0xRRGGBBAA
// bytes, four a pixel) to indices in out; false, with the culprit noted, on
// a colour in no entry. entryIndex maps an indexed PNG's entries (-1: a
// colour in no entry, whose own is in entryColour).
bool mapRow(Decoding *d, const uint8_t *in, uint32_t y, uint8_t *out, const int16_t *entryIndex,
            const uint32_t *entryColour, const ColourIndex &colours)
{
    if (!d->colours) {
        memcpy(out, in, d->width);
        return true;
    }
    for (uint32_t x = 0; x < d->width; x++) {
        int i;
        uint32_t c = 0;
        if (entryIndex) {
            i = entryIndex[in[x]];
            c = entryColour[in[x]];
        } else {
            const uint8_t *p = in + 4 * (size_t)x;
            c = p[3] == 0 ? kClear : (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            i = colours.find(c);
        }
        if (i < 0) {
            d->kind = PNG_READ_COLOUR;
            d->badX = x;
            d->badY = y;
            d->badColour = c;
            return false;
        }
        out[x] = (uint8_t)i;
    }
    return true;
}

void decode(Decoding *d)
{
    d->kind = PNG_READ_BROKEN;
    d->width = d->height = 0;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &d->trouble, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        snprintf(d->trouble.msg, sizeof d->trouble.msg, "out of memory");
        return;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (d->kind == 0)
            d->kind = PNG_READ_BROKEN;
        return;
    }
    Source src = {d->data, d->size};
    png_set_read_fn(png, &src, readBytes);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    // No chunk can hold more than the file: a length that claims more must
    // not become an allocation.
    png_set_chunk_malloc_max(png, d->size);
    png_set_benign_errors(png, 0);
    // By index, an index the palette has no entry for is no fault.
    png_set_check_for_invalid_index(png, 0);
    png_read_info(png, info);
    d->width = png_get_image_width(png, info);
    d->height = png_get_image_height(png, info);
    d->colourType = png_get_color_type(png, info);
    const bool indexed = d->colourType == PNG_COLOR_TYPE_PALETTE;
    const uint32_t kept = d->height < d->maxRows ? d->height : d->maxRows;
    if (!indexed && !d->colours) {
        d->kind = PNG_READ_NOT_INDEXED;
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    if ((uint64_t)d->width * kept > d->maxPixels) {
        d->kind = PNG_READ_TOO_LARGE;
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    // An indexed picture stays indices (its entries' colours mapped once);
    // anything else becomes 8-bit RGBA.
    uint32_t entryColour[256];
    int16_t entryIndex[256];
    const int16_t *entries = nullptr;
    ColourIndex byColour;
    if (d->colours)
        byColour.build(d->colours, d->ncolours);
    if (indexed) {
        png_set_packing(png); // 1, 2 and 4 bits a pixel to a byte each, unscaled
        if (d->colours) {
            png_colorp plte = nullptr;
            int nplte = 0;
            png_get_PLTE(png, info, &plte, &nplte);
            png_bytep alpha = nullptr;
            int nalpha = 0;
            if (png_get_valid(png, info, PNG_INFO_tRNS))
                png_get_tRNS(png, info, &alpha, &nalpha, nullptr);
            for (int i = 0; i < 256; i++) {
                if (i < nalpha && alpha[i] == 0)
                    entryColour[i] = kClear;
                else if (i < nplte)
                    entryColour[i] =
                        (uint32_t)plte[i].red << 16 | (uint32_t)plte[i].green << 8 | plte[i].blue;
                else
                    entryColour[i] = 0x1000000u; // no entry: matches no colour
                entryIndex[i] = (int16_t)byColour.find(entryColour[i]);
            }
            entries = entryIndex;
        }
    } else {
        png_set_expand(png); // grey of 1, 2, 4 bits scaled to 8; tRNS to alpha
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != (size_t)d->width * (indexed ? 1 : 4))
        png_error(png, "unexpected row layout");
    grow(png, d->px, (size_t)d->width * kept);
    grow(png, d->row, rowBytes);
    if (passes == 1) {
        for (uint32_t y = 0; y < kept; y++) {
            png_read_row(png, d->row->data(), nullptr);
            if (!mapRow(d, d->row->data(), y, d->px->data() + (size_t)y * d->width, entries,
                        entryColour, byColour)) {
                png_destroy_read_struct(&png, &info, nullptr);
                return;
            }
        }
    } else {
        // The passes fill each row in turns; rows past the kept ones are
        // decoded into one scratch row and dropped.
        grow(png, d->raw, rowBytes * kept);
        for (int pass = 0; pass < passes; pass++)
            for (uint32_t y = 0; y < d->height; y++)
                png_read_row(png, y < kept ? d->raw->data() + rowBytes * y : d->row->data(),
                             nullptr);
        for (uint32_t y = 0; y < kept; y++)
            if (!mapRow(d, d->raw->data() + rowBytes * y, y, d->px->data() + (size_t)y * d->width,
                        entries, entryColour, byColour)) {
                png_destroy_read_struct(&png, &info, nullptr);
                return;
            }
    }
    if (kept == d->height)
        png_read_end(png, nullptr);
    d->height = kept;
    d->kind = 0;
    png_destroy_read_struct(&png, &info, nullptr);
}

const char *colourTypeName(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY:
        return "greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return "greyscale with alpha";
    case PNG_COLOR_TYPE_RGB:
        return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return "RGB with alpha";
    default:
        return "of an unknown colour type";
    }
}

} // namespace

Result<std::vector<uint8_t>> writeIndexedPng(const TileSheet &sheet,
                                             const std::vector<PngColour> &palette,
                                             const std::vector<PngText> &texts)
{
    if (palette.empty() || palette.size() > 256)
        return fail("a PNG palette has 1 to 256 entries");
    png_color plte[256];
    for (size_t i = 0; i < palette.size(); i++)
        plte[i] = {palette[i].red, palette[i].green, palette[i].blue};
    std::vector<png_text> chunks(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        chunks[i] = png_text();
        chunks[i].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[i].key = const_cast<char *>(texts[i].keyword.c_str());
        chunks[i].text = const_cast<char *>(texts[i].text.c_str());
        chunks[i].text_length = texts[i].text.size();
    }
    std::vector<uint8_t> out;
    Trouble t;
    if (!encode(sheet.px.data(), sheet.width, sheet.height, plte, (int)palette.size(),
                chunks.data(), (int)chunks.size(), &out, &t))
        return fail(std::string("cannot encode PNG: ") + t.msg);
    return out;
}

Result<PngHeader> readPngHeader(const uint8_t *data, size_t size)
{
    if (size == 0 || memcmp(data, kSignature, size < 8 ? size : 8) != 0)
        return fail("not a PNG file", 0, PNG_READ_BROKEN);
    if (size < 8 + 8 + 13)
        return fail("the file is cut short", 0, PNG_READ_BROKEN);
    // The chunks as they stand, each length checked against the bytes left,
    // so that a damaged one is named before a decoder trusts it.
    PngHeader h;
    size_t pos = 8;
    bool first = true;
    for (;;) {
        if (size - pos < 12)
            return fail("the file is cut short", pos, PNG_READ_BROKEN);
        uint32_t len = be32(data + pos);
        std::string type((const char *)data + pos + 4, 4);
        if (len > size - pos - 12)
            return fail("the file is cut short: its " + type + " chunk at " + std::to_string(pos) +
                            " claims " + std::to_string(len) + " bytes, and " +
                            std::to_string(size - pos - 12) + " are left",
                        pos, PNG_READ_BROKEN);
        const uint8_t *body = data + pos + 8;
        if (first) {
            if (type != "IHDR" || len != 13)
                return fail("not a valid PNG: it does not start with its header", pos,
                            PNG_READ_BROKEN);
            h.width = be32(body);
            h.height = be32(body + 4);
            h.indexed = body[9] == PNG_COLOR_TYPE_PALETTE;
            first = false;
        } else if (type == "tEXt") {
            const uint8_t *nul = (const uint8_t *)memchr(body, 0, len);
            if (nul)
                h.texts.push_back({std::string((const char *)body, (const char *)nul),
                                   std::string((const char *)nul + 1, (const char *)body + len)});
        } else if (type == "IEND") {
            return h;
        }
        pos += 12 + (size_t)len;
    }
}

std::optional<std::string> pngText(const PngHeader &header, const std::string &keyword)
{
    for (const PngText &t : header.texts)
        if (t.keyword == keyword)
            return t.text;
    return std::nullopt;
}

Result<TileSheet> readPngSheet(const uint8_t *data, size_t size, const PngIndexing &how)
{
    Result<PngHeader> header = readPngHeader(data, size);
    if (!header)
        return header.failure();
    std::vector<uint32_t> colours;
    for (const PngColour &c : how.palette)
        colours.push_back((uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue);
    TileSheet sheet;
    std::vector<uint8_t> raw, row;
    Decoding d = {};
    d.data = data;
    d.size = size;
    d.maxPixels = how.maxPixels;
    d.maxRows = how.maxRows;
    d.colours = colours.empty() ? nullptr : colours.data();
    d.ncolours = (int)colours.size();
    d.px = &sheet.px;
    d.raw = &raw;
    d.row = &row;
    decode(&d);
    std::string size2 = std::to_string(d.width) + " x " + std::to_string(d.height);
    switch (d.kind) {
    case 0:
        sheet.width = d.width;
        sheet.height = d.height;
        return sheet;
    case PNG_READ_NOT_INDEXED:
        return fail(std::string("not an indexed PNG: it is ") + colourTypeName(d.colourType), 0,
                    d.kind);
    case PNG_READ_TOO_LARGE:
        return fail("the picture is too large: " + size2 + " pixels", 0, d.kind);
    case PNG_READ_COLOUR: {
        std::string at =
            "the pixel at (" + std::to_string(d.badX) + ", " + std::to_string(d.badY) + ") ";
        uint64_t where = (uint64_t)d.badY * d.width + d.badX;
        if (d.badColour > 0xFFFFFF)
            return fail(at + "has an index that the PNG's palette has no entry for", where, d.kind);
        return fail(at + "has colour #" + hexUpper(d.badColour & 0xFFFFFF, 6) +
                        ", which is not in the palette",
                    where, d.kind);
    }
    default:
        if (strncmp(d.trouble.msg, "the file is cut short", 21) == 0)
            return fail(d.trouble.msg, 0, PNG_READ_BROKEN);
        return fail(std::string("not a valid PNG: ") + d.trouble.msg, 0, PNG_READ_BROKEN);
    }
}

} // namespace zekto
