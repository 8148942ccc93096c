// The kit's drawing: the screen and frame contexts in memory, boxes, lines,
// plots and block copies, clipped or not, and 8 x 8 fonts and text. Every
// write to the screen is added to the damage record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "grx.h"
#include "grx_internal.h"
#include "report.h"

#ifndef ZEKTO_FONTDIR_INSTALLED
#define ZEKTO_FONTDIR_INSTALLED "/usr/local/share/zekto/fonts"
#endif

// ---------------------------------------------------------------------------
// Screen and current context

uint8_t grx_screen_mem[GRX_W * GRX_H];
GrContext grx_screen = {GR_frameRAM8, GRX_W,     GRX_H,          GRX_W, 0,   0, 0, 0,
                        GRX_W - 1,    GRX_H - 1, grx_screen_mem, false, true};

GrContext *grx_current = &grx_screen;

// Nothing has been shown yet, so the whole screen is to show.
static constexpr GrDamage whole_screen()
{
    GrDamage d{};
    for (int32_t y = 0; y < GRX_H; y++) {
        d.lo[y] = 0;
        d.hi[y] = GRX_W - 1;
    }
    d.top = 0;
    d.bottom = GRX_H - 1;
    return d;
}
GrDamage grx_damage = whole_screen();

void grx_damage_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    GrDamage &d = grx_damage;
    for (int32_t y = y1; y <= y2; y++) {
        if (x1 < d.lo[y])
            d.lo[y] = (int16_t)x1;
        if (x2 > d.hi[y])
            d.hi[y] = (int16_t)x2;
    }
    if (y1 < d.top)
        d.top = y1;
    if (y2 > d.bottom)
        d.bottom = y2;
}

// ---------------------------------------------------------------------------
// Contexts

// Records the kit allocated, so that GrDestroyContext frees only those.
static std::vector<GrContext *> kit_records;

GrFrameMode GrScreenFrameMode()
{
    return GR_frameRAM8;
}

GrContext *GrCreateFrameContext(GrFrameMode md, int32_t w, int32_t h, uint8_t *memory,
                                GrContext *where)
{
    if (md != GR_frameRAM8 || w <= 0 || h <= 0 || w > 32768 || h > 32768 ||
        (int64_t)w * h > (int64_t)1 << 28)
        return nullptr;
    uint8_t *px = memory;
    if (!px) {
        px = new (std::nothrow) uint8_t[(size_t)w * (size_t)h]();
        if (!px)
            return nullptr;
    }
    GrContext *c = where;
    if (!c) {
        c = new (std::nothrow) GrContext;
        if (!c) {
            if (!memory)
                delete[] px;
            return nullptr;
        }
        kit_records.push_back(c);
    }
    *c = {GR_frameRAM8, w, h, w, 0, 0, 0, 0, w - 1, h - 1, px, memory == nullptr, false};
    return c;
}

void GrDestroyContext(GrContext *c)
{
    if (!c || c == &grx_screen)
        return;
    if (grx_current == c)
        grx_current = &grx_screen;
    if (c->ownmemory)
        delete[] c->pixels;
    c->pixels = nullptr;
    c->ownmemory = false;
    c->mode = GR_frameUndef;
    auto it = std::find(kit_records.begin(), kit_records.end(), c);
    if (it != kit_records.end()) {
        kit_records.erase(it);
        delete c;
    }
}

void GrSetContext(const GrContext *c)
{
    grx_current = c ? const_cast<GrContext *>(c) : &grx_screen;
}

GrContext *GrScreenContext()
{
    return &grx_screen;
}

// ---------------------------------------------------------------------------
// Drawing

namespace
{
// An inclusive rectangle in frame (memory) coordinates; 64-bit so that no
// position plus offset can overflow.
struct Rect {
    int64_t x1, y1, x2, y2;
    bool empty() const
    {
        return x1 > x2 || y1 > y2;
    }
};
} // namespace

// The rectangle given in drawing coordinates, corners in either order,
// limited to the clip box when clipped and always to the frame's memory.
static Rect frame_rect(const GrContext *ctx, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                       bool clipped)
{
    Rect r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    if (clipped) {
        r.x1 = std::max<int64_t>(r.x1, ctx->clipx1);
        r.y1 = std::max<int64_t>(r.y1, ctx->clipy1);
        r.x2 = std::min<int64_t>(r.x2, ctx->clipx2);
        r.y2 = std::min<int64_t>(r.y2, ctx->clipy2);
    }
    r.x1 = std::max<int64_t>(r.x1 + ctx->xoffset, 0);
    r.y1 = std::max<int64_t>(r.y1 + ctx->yoffset, 0);
    r.x2 = std::min<int64_t>(r.x2 + ctx->xoffset, (int64_t)ctx->width - 1);
    r.y2 = std::min<int64_t>(r.y2 + ctx->yoffset, (int64_t)ctx->height - 1);
    return r;
}

// Rect r of ctx, inside its frame, is about to be written.
static void damage(const GrContext *ctx, const Rect &r)
{
    if (ctx->screen)
        grx_damage_box((int32_t)r.x1, (int32_t)r.y1, (int32_t)r.x2, (int32_t)r.y2);
}

static void fill(GrContext *ctx, const Rect &r, GrColor c)
{
    if (r.empty() || !ctx->pixels)
        return;
    damage(ctx, r);
    size_t w = (size_t)(r.x2 - r.x1 + 1);
    uint8_t *p = ctx->pixels + r.y1 * ctx->pitch + r.x1;
    uint8_t v = (uint8_t)c;
    if (w <= 16) {
        // Tile-sized boxes and lines: a call to memset a row costs more than
        // the row, so each row is two stores of a fixed size that overlap
        // as the width needs (a plain loop is turned back into memset).
        size_t n = w >= 8 ? 8 : w >= 4 ? 4 : w >= 2 ? 2 : 1;
        uint64_t bytes = 0x0101010101010101ull * v;
        for (int64_t y = r.y1; y <= r.y2; y++, p += ctx->pitch) {
            switch (n) {
            case 8:
                memcpy(p, &bytes, 8);
                memcpy(p + w - 8, &bytes, 8);
                break;
            case 4:
                memcpy(p, &bytes, 4);
                memcpy(p + w - 4, &bytes, 4);
                break;
            case 2:
                memcpy(p, &bytes, 2);
                memcpy(p + w - 2, &bytes, 2);
                break;
            default:
                *p = v;
                break;
            }
        }
    } else {
        for (int64_t y = r.y1; y <= r.y2; y++, p += ctx->pitch)
            memset(p, v, w);
    }
}

void GrClearScreen(GrColor c)
{
    fill(&grx_screen, {0, 0, GRX_W - 1, GRX_H - 1}, c);
}

void GrFilledBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x1, y1, x2, y2, true), c);
}

void GrFilledBoxNC(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x1, y1, x2, y2, false), c);
}

void GrHLine(int32_t x1, int32_t x2, int32_t y, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x1, y, x2, y, true), c);
}

void GrVLine(int32_t x, int32_t y1, int32_t y2, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x, y1, x, y2, true), c);
}

static void outline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c, bool clipped)
{
    GrContext *ctx = grx_current;
    fill(ctx, frame_rect(ctx, x1, y1, x2, y1, clipped), c);
    fill(ctx, frame_rect(ctx, x1, y2, x2, y2, clipped), c);
    fill(ctx, frame_rect(ctx, x1, y1, x1, y2, clipped), c);
    fill(ctx, frame_rect(ctx, x2, y1, x2, y2, clipped), c);
}

void GrPlotNC(int32_t x, int32_t y, GrColor c)
{
    GrContext *ctx = grx_current;
    int64_t fx = (int64_t)x + ctx->xoffset, fy = (int64_t)y + ctx->yoffset;
    if (!ctx->pixels || fx < 0 || fy < 0 || fx >= ctx->width || fy >= ctx->height)
        return;
    ctx->pixels[fy * ctx->pitch + fx] = (uint8_t)c;
    damage(ctx, {fx, fy, fx, fy});
}

uint8_t *GrBoxPixelsNC(int32_t x, int32_t y, int32_t w, int32_t h, int32_t *pitch)
{
    GrContext *ctx = grx_current;
    int64_t fx = (int64_t)x + ctx->xoffset, fy = (int64_t)y + ctx->yoffset;
    if (!ctx->pixels || w <= 0 || h <= 0 || fx < 0 || fy < 0 || fx + w > ctx->width ||
        fy + h > ctx->height)
        return nullptr;
    damage(ctx, {fx, fy, fx + w - 1, fy + h - 1});
    *pitch = ctx->pitch;
    return ctx->pixels + fy * ctx->pitch + fx;
}

void GrBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c)
{
    outline(x1, y1, x2, y2, c, true);
}

void GrBoxNC(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c)
{
    outline(x1, y1, x2, y2, c, false);
}

template <class Op>
static void blit_rows(uint8_t *d, const uint8_t *s, int64_t w, int64_t h, int64_t dpitch,
                      int64_t spitch, bool backwards_x, Op op)
{
    for (int64_t r = 0; r < h; r++, d += dpitch, s += spitch) {
        if (backwards_x)
            for (int64_t i = w - 1; i >= 0; i--)
                d[i] = op(d[i], s[i]);
        else
            for (int64_t i = 0; i < w; i++)
                d[i] = op(d[i], s[i]);
    }
}

void GrBitBltNC(GrContext *dst, int32_t x, int32_t y, GrContext *src, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2, GrColor op)
{
    if (!dst)
        dst = grx_current;
    if (!src || !src->pixels || !dst->pixels)
        return;
    // Source rectangle in the source frame, limited to its memory.
    int64_t sx1 = (int64_t)std::min(x1, x2) + src->xoffset;
    int64_t sy1 = (int64_t)std::min(y1, y2) + src->yoffset;
    int64_t sx2 = (int64_t)std::max(x1, x2) + src->xoffset;
    int64_t sy2 = (int64_t)std::max(y1, y2) + src->yoffset;
    int64_t dx = (int64_t)x + dst->xoffset, dy = (int64_t)y + dst->yoffset;
    if (sx1 < 0) {
        dx -= sx1;
        sx1 = 0;
    }
    if (sy1 < 0) {
        dy -= sy1;
        sy1 = 0;
    }
    sx2 = std::min<int64_t>(sx2, (int64_t)src->width - 1);
    sy2 = std::min<int64_t>(sy2, (int64_t)src->height - 1);
    // Then the target rectangle limited to the target's memory.
    if (dx < 0) {
        sx1 -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy1 -= dy;
        dy = 0;
    }
    int64_t w = std::min(sx2 - sx1 + 1, (int64_t)dst->width - dx);
    int64_t h = std::min(sy2 - sy1 + 1, (int64_t)dst->height - dy);
    if (w <= 0 || h <= 0)
        return;

    damage(dst, {dx, dy, dx + w - 1, dy + h - 1});
    uint8_t *d = dst->pixels + dy * dst->pitch + dx;
    const uint8_t *s = src->pixels + sy1 * src->pitch + sx1;
    int64_t dpitch = dst->pitch, spitch = src->pitch;
    // Within one frame a copy downwards must run bottom-up, one to the right
    // right-to-left, so that no source pixel is overwritten before it is read.
    bool same = dst->pixels == src->pixels;
    if (same && dy > sy1) {
        d += (h - 1) * dpitch;
        s += (h - 1) * spitch;
        dpitch = -dpitch;
        spitch = -spitch;
    }
    bool back = same && dy == sy1 && dx > sx1;
    switch (op) {
    case 1:
        blit_rows(d, s, w, h, dpitch, spitch, back, [](uint8_t a, uint8_t b) { return a ^ b; });
        break;
    case 2:
        blit_rows(d, s, w, h, dpitch, spitch, back, [](uint8_t a, uint8_t b) { return a | b; });
        break;
    case 3:
        blit_rows(d, s, w, h, dpitch, spitch, back, [](uint8_t a, uint8_t b) { return a & b; });
        break;
    default:
        if (!same && w <= 16) {
            // Small blocks (the hex digits) in a plain loop, as for boxes.
            for (int64_t r = 0; r < h; r++, d += dpitch, s += spitch)
                for (int64_t i = 0; i < w; i++)
                    d[i] = s[i];
        } else {
            for (int64_t r = 0; r < h; r++, d += dpitch, s += spitch)
                memmove(d, s, (size_t)w);
        }
        break;
    }
}

// ---------------------------------------------------------------------------
// Fonts and text

static std::string exe_dir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    return zekto::sys::dirOf(std::string(buf, (size_t)n));
}

// Reads path when it is a regular file of exactly one font's size.
static bool read_font_file(const std::string &path, uint8_t out[2048])
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 2048)
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 2048 &&
              zekto::sys::readFull(fd, out, 2048) == 2048;
    close(fd);
    return ok;
}

GrFont *GrLoadFont(const char *name)
{
    if (!name || !*name)
        return nullptr;
    std::vector<std::string> candidates;
    if (strchr(name, '/')) {
        candidates.push_back(name);
    } else {
        std::vector<std::string> dirs;
        const char *env = getenv("GRXFONT");
        if (env && *env) {
            std::string s = env;
            size_t pos = 0;
            while (pos <= s.size()) {
                size_t colon = s.find(':', pos);
                if (colon == std::string::npos)
                    colon = s.size();
                if (colon > pos)
                    dirs.push_back(s.substr(pos, colon - pos));
                pos = colon + 1;
            }
        } else {
            std::string exe = exe_dir();
            dirs.push_back(exe + "/fonts");
            dirs.push_back(exe + "/../share/zekto/fonts");
            dirs.push_back(ZEKTO_FONTDIR_INSTALLED);
        }
        for (const std::string &d : dirs)
            candidates.push_back(d + "/" + name);
    }
    uint8_t data[2048];
    for (const std::string &path : candidates) {
        if (!read_font_file(path, data))
            continue;
        GrFont *f = new GrFont;
        memcpy(f->bits, data, sizeof f->bits);
        f->width = 8;
        f->height = 8;
        return f;
    }
    std::string where;
    for (const std::string &path : candidates)
        where += (where.empty() ? "" : ", ") + path;
    zekto::sys::report(std::string("GrLoadFont: no valid 2048-byte 8x8 font ") + name +
                       " (looked for " + where + ")");
    return nullptr;
}

void GrUnloadFont(GrFont *f)
{
    delete f;
}

// The eight pixels of a glyph row, in memory order, as 0xFF where its bit is
// set (bit 7 is the leftmost pixel).
static uint64_t glyph_row_mask(uint8_t bits)
{
    uint8_t px[8];
    for (int i = 0; i < 8; i++)
        px[i] = (bits >> (7 - i)) & 1 ? 0xFF : 0;
    uint64_t m;
    memcpy(&m, px, 8);
    return m;
}

void GrDrawString(const void *text, int32_t len, int32_t x, int32_t y, const GrTextOption *opt)
{
    if (!opt || !opt->txo_font || !text || len <= 0)
        return;
    const GrFont *font = opt->txo_font;
    const uint8_t *s = (const uint8_t *)text;
    int64_t width = (int64_t)len * 8;
    int64_t left = x, top = y;
    if (opt->txo_xalign == GR_XALIGN_MIDDLE)
        left -= width / 2;
    else if (opt->txo_xalign == GR_XALIGN_RIGHT)
        left -= width - 1;
    if (opt->txo_yalign == GR_YALIGN_MIDDLE)
        top -= 4;
    else if (opt->txo_yalign == GR_YALIGN_BOTTOM)
        top -= 7;
    GrContext *ctx = grx_current;
    if (!ctx->pixels)
        return;
    // The part of the whole string that survives the clip box and the frame.
    Rect vis = frame_rect(ctx, left, top, left + width - 1, top + 7, true);
    if (vis.empty())
        return;
    damage(ctx, vis);
    uint8_t fg = (uint8_t)opt->txo_fgcolor, bg = (uint8_t)opt->txo_bgcolor;
    int64_t fx = left + ctx->xoffset, fy = top + ctx->yoffset; // string origin in the frame
    // Characters wholly inside are written a glyph row at a time; the ones
    // the clip cuts, pixel by pixel.
    uint64_t fg8 = 0x0101010101010101ull * fg, bg8 = 0x0101010101010101ull * bg;
    for (int64_t py = vis.y1; py <= vis.y2; py++) {
        int64_t row = py - fy;
        uint8_t *p = ctx->pixels + py * ctx->pitch;
        for (int64_t px = vis.x1; px <= vis.x2;) {
            int64_t col = px - fx;
            uint8_t bits = font->bits[s[col >> 3]][row];
            if ((col & 7) == 0 && px + 7 <= vis.x2) {
                uint64_t set = glyph_row_mask(bits);
                uint64_t eight = (fg8 & set) | (bg8 & ~set);
                memcpy(p + px, &eight, 8);
                px += 8;
                continue;
            }
            p[px] = (bits >> (7 - (col & 7))) & 1 ? fg : bg;
            px++;
        }
    }
}

void GrDrawChar(int32_t chr, int32_t x, int32_t y, const GrTextOption *opt)
{
    uint8_t c = (uint8_t)chr;
    GrDrawString(&c, 1, x, y, opt);
}
