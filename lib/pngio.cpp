// libpng reports its errors by longjmp. The functions that call it hold
// plain data only, so that nothing with a destructor is skipped; the strings
// and vectors belong to the public functions around them.
#include "pngio.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace zekto
{

namespace
{

struct Failure {
    char msg[200];
};

void onError(png_structp png, png_const_charp msg)
{
    Failure *f = (Failure *)png_get_error_ptr(png);
    snprintf(f->msg, sizeof f->msg, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// ---------------------------------------------------------------------------
// Writing

struct Sink {
    std::vector<uint8_t> *out;
};

void writeBytes(png_structp png, png_bytep data, png_size_t n)
{
    Sink *s = (Sink *)png_get_io_ptr(png);
    bool full = false;
    try {
        s->out->insert(s->out->end(), data, data + n);
    } catch (...) {
        full = true;
    }
    if (full)
        png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

bool encode(const uint8_t *px, uint32_t width, uint32_t height, const png_color *plte, int entries,
            Sink *sink, Failure *fail)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, fail, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        snprintf(fail->msg, sizeof fail->msg, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    png_set_write_fn(png, sink, writeBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, entries);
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

struct Decoded {
    PngRead result;
    uint32_t width, height;
    int colourType;
    std::vector<uint8_t> *px; // width * height indices when result is PNG_READ_OK
    Failure fail;
};

void decode(const uint8_t *data, size_t size, uint64_t max_pixels, Decoded *d)
{
    d->result = PNG_READ_BROKEN;
    d->width = d->height = 0;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d->fail, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        snprintf(d->fail.msg, sizeof d->fail.msg, "out of memory");
        return;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        d->result = PNG_READ_BROKEN;
        return;
    }
    Source src = {data, size};
    png_set_read_fn(png, &src, readBytes);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    // Only the indices count, so an index the palette has no entry for is
    // no fault.
    png_set_check_for_invalid_index(png, 0);
    png_read_info(png, info);
    d->width = png_get_image_width(png, info);
    d->height = png_get_image_height(png, info);
    d->colourType = png_get_color_type(png, info);
    if (d->colourType != PNG_COLOR_TYPE_PALETTE) {
        d->result = PNG_READ_NOT_INDEXED;
    } else if ((uint64_t)d->width * d->height > max_pixels) {
        d->result = PNG_READ_TOO_LARGE;
    } else {
        png_set_packing(png); // 1, 2 and 4 bits a pixel to a byte each, unscaled
        int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != d->width)
            png_error(png, "unexpected row layout");
        bool full = false;
        try {
            d->px->resize((size_t)d->width * d->height);
        } catch (...) {
            full = true;
        }
        if (full)
            png_error(png, "out of memory");
        uint8_t *px = d->px->data();
        for (int pass = 0; pass < passes; pass++)
            for (uint32_t y = 0; y < d->height; y++)
                png_read_row(png, px + (size_t)y * d->width, nullptr);
        png_read_end(png, nullptr);
        d->result = PNG_READ_OK;
    }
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

bool writeIndexedPng(const TileSheet &sheet, const std::vector<PngColour> &palette,
                     std::vector<uint8_t> *png, std::string *why)
{
    if (palette.empty() || palette.size() > 256) {
        *why = "a PNG palette has 1 to 256 entries";
        return false;
    }
    png_color plte[256];
    for (size_t i = 0; i < palette.size(); i++)
        plte[i] = {palette[i].red, palette[i].green, palette[i].blue};
    Sink sink = {png};
    Failure fail;
    if (!encode(sheet.px.data(), sheet.width, sheet.height, plte, (int)palette.size(), &sink,
                &fail)) {
        *why = std::string("cannot encode PNG: ") + fail.msg;
        return false;
    }
    return true;
}

PngRead readIndexedPng(const uint8_t *data, size_t size, uint64_t max_pixels, TileSheet *sheet,
                       std::string *why)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    *sheet = TileSheet();
    if (size == 0 || memcmp(data, kSignature, size < 8 ? size : 8) != 0) {
        *why = "not a PNG file";
        return PNG_READ_BROKEN;
    }
    Decoded d;
    d.px = &sheet->px;
    decode(data, size, max_pixels, &d);
    sheet->width = d.width;
    sheet->height = d.height;
    if (d.result != PNG_READ_OK)
        sheet->px = std::vector<uint8_t>(); // the rows read before a failure are no picture
    switch (d.result) {
    case PNG_READ_OK:
        break;
    case PNG_READ_BROKEN:
        *why = strcmp(d.fail.msg, "the file is cut short") == 0
                   ? std::string(d.fail.msg)
                   : std::string("not a valid PNG: ") + d.fail.msg;
        break;
    case PNG_READ_NOT_INDEXED:
        *why = std::string("not an indexed PNG: it is ") + colourTypeName(d.colourType);
        break;
    case PNG_READ_TOO_LARGE:
        *why = "the picture is too large: " + std::to_string(d.width) + " x " +
               std::to_string(d.height) + " pixels";
        break;
    }
    return d.result;
}

} // namespace zekto
