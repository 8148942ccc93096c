// Screenshots: the colour values as they are, as an 8-bit indexed PNG, so
// that a pixel's value in the file is its palette index.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "driver.h"

namespace
{
// Outside the encoder's frame, so that it survives the longjmp intact.
char png_reason[200];

void png_fail(png_structp png, png_const_charp msg)
{
    snprintf(png_reason, sizeof png_reason, "%s", msg ? msg : "cannot encode PNG");
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

// Encodes into fp; false with png_reason set. Kept apart from the caller so
// that nothing of the caller's lives across the longjmp.
bool encode(FILE *fp, const uint8_t *pixels, const png_color *plte, int entries)
{
    snprintf(png_reason, sizeof png_reason, "out of memory");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, GRX_W, GRX_H, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, entries);
    png_write_info(png, info);
    for (int y = 0; y < GRX_H; y++)
        png_write_row(png, (png_const_bytep)(pixels + (size_t)y * GRX_W));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

bool grx_write_png(const char *file, const uint8_t *pixels, const char **why)
{
    static char reason[256];
    const char *dummy = nullptr;
    if (!why)
        why = &dummy;
    FILE *fp = fopen(file, "wb");
    if (!fp) {
        snprintf(reason, sizeof reason, "%s", strerror(errno));
        *why = reason;
        return false;
    }
    // A value beyond the 16 colours (possible through the unchecked plot)
    // still needs a palette entry, or readers reject the file.
    int entries = 16;
    for (size_t i = 0; i < (size_t)GRX_W * GRX_H; i++)
        if (pixels[i] >= entries)
            entries = pixels[i] + 1;
    png_color plte[256];
    memset(plte, 0, sizeof plte);
    for (int i = 0; i < 16; i++) {
        uint8_t rgb[3];
        grx_palette_rgb(i, rgb);
        plte[i].red = rgb[0];
        plte[i].green = rgb[1];
        plte[i].blue = rgb[2];
    }
    if (!encode(fp, pixels, plte, entries)) {
        fclose(fp);
        remove(file);
        snprintf(reason, sizeof reason, "%s", png_reason);
        *why = reason;
        return false;
    }
    bool ok = fflush(fp) == 0 && !ferror(fp);
    int err = errno;
    if (fclose(fp) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        remove(file);
        snprintf(reason, sizeof reason, "%s", strerror(err));
        *why = reason;
    }
    return ok;
}
