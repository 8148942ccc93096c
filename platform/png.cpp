// Screenshots: the colour values as they are, as an 8-bit indexed PNG, so
// that a pixel's value in the file is its palette index. The library's PNG
// writer encodes them, as it does zekto-tool's exports.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "files.h"
#include "pngio.h"

bool grx_write_png(const char *file, const uint8_t *pixels, const char **why)
{
    static std::string reason;
    const char *dummy = nullptr;
    if (!why)
        why = &dummy;
    zekto::TileSheet sheet;
    sheet.width = GRX_W;
    sheet.height = GRX_H;
    sheet.px.assign(pixels, pixels + (size_t)GRX_W * GRX_H);
    // A value beyond the 16 colours (possible through the unchecked plot)
    // still needs a palette entry, or readers reject the file.
    size_t entries = std::max<size_t>(16, *std::max_element(sheet.px.begin(), sheet.px.end()) + 1u);
    std::vector<zekto::PngColour> palette(entries, zekto::PngColour{0, 0, 0});
    for (int i = 0; i < 16; i++) {
        uint8_t rgb[3];
        grx_palette_rgb(i, rgb);
        palette[(size_t)i] = {rgb[0], rgb[1], rgb[2]};
    }
    zekto::Result<std::vector<uint8_t>> png = zekto::writeIndexedPng(sheet, palette);
    if (!png) {
        reason = png.failure().what;
        *why = reason.c_str();
        return false;
    }
    zekto::sys::Fault fault;
    if (!zekto::sys::writeFile(file, png->data(), png->size(), &fault)) {
        reason = strerror(fault.code);
        *why = reason.c_str();
        return false;
    }
    return true;
}
