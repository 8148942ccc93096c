// The kit proper: the in-memory screen, the palette, contexts, drawing, fonts,
// the mouse pointer overlay and the mouse event queue. Drivers only show the
// screen and feed input through the services of driver.h.
#include "grx.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver.h"
#include "sysio.h"

#ifndef ZEKTO_FONTDIR_INSTALLED
#define ZEKTO_FONTDIR_INSTALLED "/usr/local/share/zekto/fonts"
#endif

// ---------------------------------------------------------------------------
// Screen and current context

// The screen exists from program start so that nothing drawn before the mode
// is set can reach a null context.
static uint8_t screen_mem[GRX_W * GRX_H];
static GrContext screen_ctx = {GR_frameRAM8, GRX_W,     GRX_H,      GRX_W, 0,   0, 0, 0,
                               GRX_W - 1,    GRX_H - 1, screen_mem, false, true};

GrContext *grx_current = &screen_ctx;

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

// ---------------------------------------------------------------------------
// Driver and mode

// In the order the kit tries them when GRX20DRV names none.
static const GrBootstrap *const bootstraps[] = {
#ifdef ZEKTO_HAVE_SDL
    &grx_sdl_bootstrap,
#endif
    &grx_headless_bootstrap,
};

static GrDevice *dev = nullptr;
static GrDriverInfoRec drvinfo = {nullptr};
static bool graphics_on = false;

static void drop_device()
{
    if (!dev)
        return;
    if (graphics_on && dev->close)
        dev->close(dev);
    graphics_on = false;
    if (dev->destroy)
        dev->destroy(dev);
    dev = nullptr;
    drvinfo.vdriver = nullptr;
}

static const GrBootstrap *find_bootstrap(const std::string &name)
{
    for (const GrBootstrap *b : bootstraps)
        if (name == b->name)
            return b;
    return nullptr;
}

// A driver that must not run (bad options) ends the program here, with its
// reason, so no driver prints or exits on its own.
static GrDevice *create_device(const GrBootstrap *boot, const std::string &options)
{
    GrDriverError error;
    GrDevice *d = boot->create(options.c_str(), &error);
    if (!d && !error.message.empty()) {
        grx_report(error.message, error.where);
        exit(2);
    }
    return d;
}

int GrSetDriver(const char *choice)
{
    drop_device();
    if (!choice)
        choice = getenv("GRX20DRV");
    std::string s = choice ? choice : "";
    const char *blanks = " \t\r\n";
    size_t start = s.find_first_not_of(blanks);
    const GrBootstrap *boot = nullptr;
    if (start == std::string::npos) {
        // Nothing chosen: the first driver that can run here.
        for (const GrBootstrap *b : bootstraps) {
            if (b->by_name_only)
                continue;
            dev = create_device(b, "");
            if (dev) {
                boot = b;
                break;
            }
        }
    } else {
        size_t end = s.find_first_of(blanks, start);
        boot = find_bootstrap(s.substr(start, end == std::string::npos ? end : end - start));
        std::string options;
        if (end != std::string::npos) {
            size_t opt = s.find_first_not_of(blanks, end);
            if (opt != std::string::npos)
                options = s.substr(opt);
        }
        if (boot)
            dev = create_device(boot, options);
    }
    if (!dev)
        return 0;
    drvinfo.vdriver = dev->name ? dev->name : boot->name;
    return 1;
}

const GrDriverInfoRec *GrDriverInfo()
{
    return &drvinfo;
}

int32_t GrScreenX()
{
    return GRX_W;
}

int32_t GrScreenY()
{
    return GRX_H;
}

// ---------------------------------------------------------------------------
// Palette

struct PalEntry {
    bool used;
    uint8_t r, g, b;
};
// Before the mode is set the palette already holds the two presets.
static PalEntry palette[16] = {
    {true, 0, 0, 0}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {true, 255, 255, 255}};
static uint32_t pal_serial = 1;

static void reset_palette()
{
    for (PalEntry &e : palette)
        e = {false, 0, 0, 0};
    palette[0] = {true, 0, 0, 0};
    palette[15] = {true, 255, 255, 255};
    pal_serial++;
}

GrColor GrBlack()
{
    return 0;
}

GrColor GrWhite()
{
    return 15;
}

void GrFreeColor(GrColor c)
{
    if (c >= 0 && c < 16)
        palette[c].used = false;
}

static uint8_t clamp8(int32_t v)
{
    return (uint8_t)std::min(255, std::max(0, v));
}

GrColor GrAllocColor(int32_t r, int32_t g, int32_t b)
{
    uint8_t cr = clamp8(r), cg = clamp8(g), cb = clamp8(b);
    for (int i = 0; i < 16; i++) {
        if (!palette[i].used) {
            palette[i] = {true, cr, cg, cb};
            pal_serial++;
            return i;
        }
    }
    // Full: the nearest colour there is.
    int best = 0;
    int32_t bestd = INT32_MAX;
    for (int i = 0; i < 16; i++) {
        int32_t dr = palette[i].r - cr, dg = palette[i].g - cg, db = palette[i].b - cb;
        int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

void GrQueryColor(GrColor c, int32_t *r, int32_t *g, int32_t *b)
{
    uint8_t rgb[3];
    grx_palette_rgb(c, rgb);
    if (r)
        *r = rgb[0];
    if (g)
        *g = rgb[1];
    if (b)
        *b = rgb[2];
}

void grx_palette_rgb(int c, uint8_t rgb[3])
{
    if (c < 0 || c >= 16) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    rgb[0] = palette[c].r;
    rgb[1] = palette[c].g;
    rgb[2] = palette[c].b;
}

uint32_t grx_palette_serial()
{
    return pal_serial;
}

// ---------------------------------------------------------------------------
// Mode

[[noreturn]] static void mode_fail(int32_t w, int32_t h, int32_t colors, const char *why)
{
    grx_report("GrSetMode: cannot set " + std::to_string(w) + "x" + std::to_string(h) + " " +
               std::to_string(colors) + "-colour graphics: " + why);
    exit(1);
}

static std::string window_title = "Zekto";

void GrSetWindowTitle(const char *title)
{
    if (!title || window_title == title)
        return;
    window_title = title;
    if (dev && dev->retitle)
        dev->retitle(dev);
}

const char *GrWindowTitle()
{
    return window_title.c_str();
}

// Set by the driver when the window is closed and by the signals that ask a
// program to end; read once a pass by the loop, which then ends in order.
static volatile sig_atomic_t close_requested = 0;

static void on_end_signal(int)
{
    close_requested = 1;
}

void grx_request_close()
{
    close_requested = 1;
}

int GrCloseRequested()
{
    return close_requested != 0;
}

// From the moment there is a screen, the terminal's interrupt, its hang-up and
// a polite kill end the program like a closed window: after the current pass,
// with a save in progress finished.
static void catch_end_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

int GrSetMode(GrGraphicsMode mode, int32_t w, int32_t h, int32_t colors)
{
    if (mode == GR_default_text) {
        if (graphics_on && dev && dev->close)
            dev->close(dev);
        graphics_on = false;
        return 1;
    }
    if (mode != GR_width_height_color_graphics)
        mode_fail(w, h, colors, "unknown mode kind");
    if (w != GRX_W || h != GRX_H || colors != 16)
        mode_fail(w, h, colors, "only 640x350 with 16 colours is available");
    if (!dev)
        mode_fail(w, h, colors, "no graphics driver");
    if (!graphics_on) {
        const char *why = nullptr;
        if (!dev->open || !dev->open(dev, &why))
            mode_fail(w, h, colors, why ? why : "the device cannot be opened");
        graphics_on = true;
        close_requested = 0;
        catch_end_signals();
    }
    memset(screen_mem, 0, sizeof screen_mem);
    grx_damage_box(0, 0, GRX_W - 1, GRX_H - 1);
    screen_ctx.xoffset = screen_ctx.yoffset = 0;
    screen_ctx.clipx1 = screen_ctx.clipy1 = 0;
    screen_ctx.clipx2 = GRX_W - 1;
    screen_ctx.clipy2 = GRX_H - 1;
    grx_current = &screen_ctx;
    reset_palette();
    return 1;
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
    if (!c || c == &screen_ctx)
        return;
    if (grx_current == c)
        grx_current = &screen_ctx;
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
    grx_current = c ? const_cast<GrContext *>(c) : &screen_ctx;
}

GrContext *GrCurrentContext()
{
    return grx_current;
}

GrContext *GrScreenContext()
{
    return &screen_ctx;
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
        // Tile-sized boxes: a call to memset a row costs more than the row.
        for (int64_t y = r.y1; y <= r.y2; y++, p += ctx->pitch)
            for (size_t i = 0; i < w; i++)
                p[i] = v;
    } else {
        for (int64_t y = r.y1; y <= r.y2; y++, p += ctx->pitch)
            memset(p, v, w);
    }
}

void GrClearScreen(GrColor c)
{
    fill(&screen_ctx, {0, 0, GRX_W - 1, GRX_H - 1}, c);
}

void GrClearContext(GrColor c)
{
    GrContext *ctx = grx_current;
    fill(ctx, {0, 0, (int64_t)ctx->width - 1, (int64_t)ctx->height - 1}, c);
}

void GrPlot(int32_t x, int32_t y, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x, y, x, y, true), c);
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

void GrHLineNC(int32_t x1, int32_t x2, int32_t y, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x1, y, x2, y, false), c);
}

void GrVLine(int32_t x, int32_t y1, int32_t y2, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x, y1, x, y2, true), c);
}

void GrVLineNC(int32_t x, int32_t y1, int32_t y2, GrColor c)
{
    fill(grx_current, frame_rect(grx_current, x, y1, x, y2, false), c);
}

static void outline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c, bool clipped)
{
    GrContext *ctx = grx_current;
    fill(ctx, frame_rect(ctx, x1, y1, x2, y1, clipped), c);
    fill(ctx, frame_rect(ctx, x1, y2, x2, y2, clipped), c);
    fill(ctx, frame_rect(ctx, x1, y1, x1, y2, clipped), c);
    fill(ctx, frame_rect(ctx, x2, y1, x2, y2, clipped), c);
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

static GrColor read_pixel(int32_t x, int32_t y, bool clipped)
{
    const GrContext *ctx = grx_current;
    Rect r = frame_rect(ctx, x, y, x, y, clipped);
    if (r.empty() || !ctx->pixels)
        return -1;
    return ctx->pixels[r.y1 * ctx->pitch + r.x1];
}

GrColor GrPixel(int32_t x, int32_t y)
{
    return read_pixel(x, y, true);
}

GrColor GrPixelNC(int32_t x, int32_t y)
{
    return read_pixel(x, y, false);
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
    std::string p(buf, (size_t)n);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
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
              grx_read_full(fd, out, 2048) == 2048;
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
    grx_report(std::string("GrLoadFont: no valid 2048-byte 8x8 font ") + name + " (looked for " +
               where + ")");
    return nullptr;
}

void GrUnloadFont(GrFont *f)
{
    delete f;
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
    for (int64_t py = vis.y1; py <= vis.y2; py++) {
        int64_t row = py - fy;
        uint8_t *p = ctx->pixels + py * ctx->pitch;
        for (int64_t px = vis.x1; px <= vis.x2; px++) {
            int64_t col = px - fx;
            uint8_t bits = font->bits[s[col >> 3]][row];
            p[px] = (bits >> (7 - (col & 7))) & 1 ? fg : bg;
        }
    }
}

void GrDrawChar(int32_t chr, int32_t x, int32_t y, const GrTextOption *opt)
{
    uint8_t c = (uint8_t)chr;
    GrDrawString(&c, 1, x, y, opt);
}

// ---------------------------------------------------------------------------
// Mouse

static int32_t mouse_x = GRX_W / 2, mouse_y = GRX_H / 2, mouse_buttons = 0;
static bool ms_events = false, kb_events = false;

// A ring of queued events; a full ring drops the newest.
static std::vector<GrMouseEvent> evq;
static size_t evq_head = 0, evq_count = 0;

static GrCursor *cursor = nullptr;
static GrCursor *default_cursor = nullptr;
static bool cursor_shown = false;
static std::vector<int> blocks; // tokens of the blocks in force
static int next_token = 1;

int GrMouseDetect()
{
    return dev && dev->has_mouse && dev->has_mouse(dev) ? 1 : 0;
}

static GrCursor *make_default_cursor()
{
    // A plain triangle, black edge and white inside, hot spot at its tip.
    enum { N = 8 };
    char pic[N][N];
    for (int r = 0; r < N; r++)
        for (int c = 0; c < N; c++)
            pic[r][c] = c > r ? 0 : (c == 0 || c == r || r == N - 1) ? 1 : 2;
    const GrColor table[3] = {2, 0, 15};
    return GrBuildCursor(&pic[0][0], N, N, N, 0, 0, table);
}

void GrMouseInitN(int32_t queue_size)
{
    if (queue_size < 1)
        queue_size = 128;
    evq.assign((size_t)queue_size, GrMouseEvent{});
    evq_head = evq_count = 0;
    mouse_x = GRX_W / 2;
    mouse_y = GRX_H / 2;
    mouse_buttons = 0;
    ms_events = kb_events = true;
    if (!default_cursor)
        default_cursor = make_default_cursor();
    cursor = default_cursor;
}

void GrMouseUnInit()
{
    ms_events = kb_events = false;
    evq.clear();
    evq_head = evq_count = 0;
    cursor_shown = false;
    blocks.clear();
}

GrCursor *GrBuildCursor(const char *pixels, int32_t pitch, int32_t w, int32_t h, int32_t xo,
                        int32_t yo, const GrColor *ctable)
{
    if (!pixels || !ctable || w <= 0 || h <= 0 || w > 1024 || h > 1024 || pitch < w)
        return nullptr;
    GrCursor *c = new GrCursor;
    c->width = w;
    c->height = h;
    c->xhot = xo;
    c->yhot = yo;
    c->ncolors = std::min(255, std::max(0, (int)ctable[0]));
    c->colors[0] = 0;
    for (int i = 1; i < 256; i++)
        c->colors[i] = i <= c->ncolors ? ctable[i] : 0;
    c->pic = new uint8_t[(size_t)w * (size_t)h];
    for (int32_t r = 0; r < h; r++)
        for (int32_t col = 0; col < w; col++) {
            uint8_t v = (uint8_t)pixels[(size_t)r * (size_t)pitch + (size_t)col];
            c->pic[r * w + col] = v <= c->ncolors ? v : 0;
        }
    return c;
}

void GrDestroyCursor(GrCursor *c)
{
    if (!c || c == default_cursor)
        return;
    if (cursor == c) {
        cursor = default_cursor;
    }
    delete[] c->pic;
    delete c;
}

void GrMouseSetCursor(GrCursor *c)
{
    if (!c)
        return;
    cursor = c;
}

void GrMouseDisplayCursor()
{
    if (!cursor) {
        if (!default_cursor)
            default_cursor = make_default_cursor();
        cursor = default_cursor;
    }
    cursor_shown = true;
}

void GrMouseEraseCursor()
{
    cursor_shown = false;
}

int GrMouseCursorIsDisplayed()
{
    return cursor_shown ? 1 : 0;
}

void GrMouseEventEnable(int enable_kb, int enable_ms)
{
    kb_events = enable_kb != 0;
    ms_events = enable_ms != 0;
}

int GrMouseBlock(GrContext *c, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The pointer is an overlay, so the rectangle does not matter: while any
    // block holds, the pointer is simply left out of the composed frame.
    (void)x1, (void)y1, (void)x2, (void)y2;
    if (!c)
        c = grx_current;
    if (!c->screen || !cursor_shown)
        return 0;
    int token = next_token++;
    if (next_token <= 0)
        next_token = 1;
    blocks.push_back(token);
    return token;
}

void GrMouseUnBlock(int token)
{
    if (token == 0)
        return;
    auto it = std::find(blocks.begin(), blocks.end(), token);
    if (it == blocks.end())
        return;
    blocks.erase(it);
}

void GrMouseGetEventT(int32_t flags, GrMouseEvent *ev, long timeout_ms)
{
    int32_t wanted = flags & GR_M_EVENT;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (dev && dev->poll)
            dev->poll(dev);
        while (evq_count > 0) {
            GrMouseEvent e = evq[evq_head];
            evq_head = (evq_head + 1) % evq.size();
            evq_count--;
            if (e.flags & wanted) {
                if (ev)
                    *ev = e;
                return;
            }
        }
        bool done = (flags & GR_M_NOWAIT) || !dev || !dev->poll;
        if (!done && timeout_ms >= 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
            done = ms >= timeout_ms;
        }
        if (done) {
            if (ev)
                *ev = {0, mouse_x, mouse_y, mouse_buttons};
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Services for drivers

void grx_compose(uint8_t *out, bool pointer)
{
    memcpy(out, screen_mem, sizeof screen_mem);
    if (!pointer || !cursor_shown || !blocks.empty() || !cursor)
        return;
    const GrCursor *c = cursor;
    int64_t ox = (int64_t)mouse_x - c->xhot, oy = (int64_t)mouse_y - c->yhot;
    for (int32_t r = 0; r < c->height; r++) {
        int64_t sy = oy + r;
        if (sy < 0 || sy >= GRX_H)
            continue;
        for (int32_t col = 0; col < c->width; col++) {
            int64_t sx = ox + col;
            uint8_t v = c->pic[r * c->width + col];
            if (v && sx >= 0 && sx < GRX_W)
                out[sy * GRX_W + sx] = (uint8_t)c->colors[v];
        }
    }
}

// Where the pointer is drawn into the frame to show, and with what picture.
namespace
{
struct PointerShown {
    const GrCursor *cursor; // null: not drawn
    int64_t x, y;           // the picture's top left corner
    bool operator==(const PointerShown &o) const
    {
        return cursor == o.cursor && (!cursor || (x == o.x && y == o.y));
    }
};
} // namespace

static PointerShown pointer_now()
{
    if (!cursor_shown || !blocks.empty() || !cursor)
        return {nullptr, 0, 0};
    return {cursor, (int64_t)mouse_x - cursor->xhot, (int64_t)mouse_y - cursor->yhot};
}

static void damage_pointer(const PointerShown &p)
{
    if (!p.cursor)
        return;
    Rect r = {std::max<int64_t>(p.x, 0), std::max<int64_t>(p.y, 0),
              std::min<int64_t>(p.x + p.cursor->width - 1, GRX_W - 1),
              std::min<int64_t>(p.y + p.cursor->height - 1, GRX_H - 1)};
    if (!r.empty())
        grx_damage_box((int32_t)r.x1, (int32_t)r.y1, (int32_t)r.x2, (int32_t)r.y2);
}

const uint8_t *grx_take_changes(GrxSpan spans[GRX_H], int32_t *top, int32_t *bottom)
{
    static uint8_t shown[GRX_W * GRX_H];
    static PointerShown shown_pointer = {nullptr, 0, 0};
    static uint8_t row[GRX_W];
    PointerShown p = pointer_now();
    if (!(p == shown_pointer)) {
        damage_pointer(shown_pointer);
        damage_pointer(p);
        shown_pointer = p;
    }
    GrDamage &d = grx_damage;
    *top = GRX_H;
    *bottom = -1;
    for (int32_t y = d.top; y <= d.bottom; y++) {
        int32_t x1 = d.lo[y], x2 = d.hi[y];
        spans[y] = {1, 0};
        d.lo[y] = GRX_W;
        d.hi[y] = -1;
        if (x1 > x2)
            continue;
        // The row's span as it is to be shown: the screen, then the pointer.
        size_t n = (size_t)(x2 - x1 + 1);
        memcpy(row + x1, screen_mem + y * GRX_W + x1, n);
        int64_t pr = y - p.y;
        if (p.cursor && pr >= 0 && pr < p.cursor->height) {
            const uint8_t *pic = p.cursor->pic + pr * p.cursor->width;
            int64_t c1 = std::max<int64_t>(x1 - p.x, 0);
            int64_t c2 = std::min<int64_t>(x2 - p.x, p.cursor->width - 1);
            for (int64_t c = c1; c <= c2; c++)
                if (pic[c])
                    row[p.x + c] = (uint8_t)p.cursor->colors[pic[c]];
        }
        uint8_t *out = shown + y * GRX_W + x1;
        if (memcmp(out, row + x1, n) == 0)
            continue;
        memcpy(out, row + x1, n);
        spans[y] = {x1, x2};
        *top = std::min(*top, y);
        *bottom = y;
    }
    d.top = GRX_H;
    d.bottom = -1;
    return shown;
}

void grx_mouse_feed(int32_t flags, int32_t x, int32_t y)
{
    x = std::min<int32_t>(std::max<int32_t>(x, 0), GRX_W - 1);
    y = std::min<int32_t>(std::max<int32_t>(y, 0), GRX_H - 1);
    mouse_x = x;
    mouse_y = y;
    if (flags & GR_M_LEFT_DOWN)
        mouse_buttons |= GR_M_LEFT;
    if (flags & GR_M_RIGHT_DOWN)
        mouse_buttons |= GR_M_RIGHT;
    if (flags & GR_M_MIDDLE_DOWN)
        mouse_buttons |= GR_M_MIDDLE;
    if (flags & GR_M_LEFT_UP)
        mouse_buttons &= ~GR_M_LEFT;
    if (flags & GR_M_RIGHT_UP)
        mouse_buttons &= ~GR_M_RIGHT;
    if (flags & GR_M_MIDDLE_UP)
        mouse_buttons &= ~GR_M_MIDDLE;
    if (flags == 0 || !ms_events || evq_count >= evq.size())
        return;
    evq[(evq_head + evq_count) % evq.size()] = {flags, x, y, mouse_buttons};
    evq_count++;
}

void grx_mouse_position(int32_t *x, int32_t *y)
{
    if (x)
        *x = mouse_x;
    if (y)
        *y = mouse_y;
}

bool grx_mouse_pending()
{
    return evq_count > 0;
}

void grx_pump_keys()
{
    if (dev && dev->pump_keys)
        dev->pump_keys(dev);
}

void grx_show()
{
    if (dev && dev->show)
        dev->show(dev);
}
