// The kit's driver and mode: choosing and making the device (GRX20DRV), the
// palette, the window title, the close request and the end signals, setting
// the graphics mode; and the services through which a driver lets the kit
// feed input or show what was drawn.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "files.h"
#include "grx.h"
#include "grx_internal.h"
#include "report.h"

// ---------------------------------------------------------------------------
// Driver and mode

// In the order the kit tries them when GRX20DRV names none.
static const GrBootstrap *const bootstraps[] = {
#ifdef ZEKTO_HAVE_SDL
    &grx_sdl_bootstrap,
#endif
    &grx_headless_bootstrap,
};

GrDevice *grx_device = nullptr;
static GrDriverInfoRec drvinfo = {nullptr};
static bool graphics_on = false;

static void drop_device()
{
    if (!grx_device)
        return;
    if (graphics_on && grx_device->close)
        grx_device->close(grx_device);
    graphics_on = false;
    if (grx_device->destroy)
        grx_device->destroy(grx_device);
    grx_device = nullptr;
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
static GrDevice *create_device(const GrBootstrap *boot, const std::vector<std::string> &options)
{
    GrDriverError error;
    GrDevice *d = boot->create(options, &error);
    if (!d && !error.message.empty()) {
        zekto::sys::report(error.message, error.where);
        exit(2);
    }
    return d;
}

std::vector<std::string> grx_split_words(const std::string &text)
{
    static const char blanks[] = " \t\r\n";
    std::vector<std::string> words;
    size_t start = text.find_first_not_of(blanks);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(blanks, start);
        words.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
    }
    return words;
}

int GrSetDriver(const char *choice)
{
    drop_device();
    if (!choice)
        choice = getenv("GRX20DRV");
    // The first word names the driver; the others are its options.
    std::vector<std::string> words = grx_split_words(choice ? choice : "");
    const GrBootstrap *boot = nullptr;
    if (words.empty()) {
        // Nothing chosen: the first driver that can run here.
        for (const GrBootstrap *b : bootstraps) {
            if (b->by_name_only)
                continue;
            grx_device = create_device(b, {});
            if (grx_device) {
                boot = b;
                break;
            }
        }
    } else {
        boot = find_bootstrap(words[0]);
        if (boot)
            grx_device = create_device(boot, {words.begin() + 1, words.end()});
    }
    if (!grx_device)
        return 0;
    drvinfo.vdriver = grx_device->name ? grx_device->name : boot->name;
    return 1;
}

const GrDriverInfoRec *GrDriverInfo()
{
    return &drvinfo;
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
    zekto::sys::report("GrSetMode: cannot set " + std::to_string(w) + "x" + std::to_string(h) +
                       " " + std::to_string(colors) + "-colour graphics: " + why);
    exit(1);
}

static std::string window_title = "Zekto";

void GrSetWindowTitle(const char *title)
{
    if (!title || window_title == title)
        return;
    window_title = title;
    if (grx_device && grx_device->retitle)
        grx_device->retitle(grx_device);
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
        if (graphics_on && grx_device && grx_device->close)
            grx_device->close(grx_device);
        graphics_on = false;
        return 1;
    }
    if (mode != GR_width_height_color_graphics)
        mode_fail(w, h, colors, "unknown mode kind");
    if (w != GRX_W || h != GRX_H || colors != 16)
        mode_fail(w, h, colors, "only 640x350 with 16 colours is available");
    if (!grx_device)
        mode_fail(w, h, colors, "no graphics driver");
    if (!graphics_on) {
        const char *why = nullptr;
        if (!grx_device->open || !grx_device->open(grx_device, &why))
            mode_fail(w, h, colors, why ? why : "the device cannot be opened");
        graphics_on = true;
        close_requested = 0;
        catch_end_signals();
    }
    memset(grx_screen_mem, 0, sizeof grx_screen_mem);
    grx_damage_box(0, 0, GRX_W - 1, GRX_H - 1);
    grx_screen.xoffset = grx_screen.yoffset = 0;
    grx_screen.clipx1 = grx_screen.clipy1 = 0;
    grx_screen.clipx2 = GRX_W - 1;
    grx_screen.clipy2 = GRX_H - 1;
    grx_current = &grx_screen;
    reset_palette();
    return 1;
}

// ---------------------------------------------------------------------------
// Services for drivers

void grx_pump_keys()
{
    if (grx_device && grx_device->pump_keys)
        grx_device->pump_keys(grx_device);
}

void grx_show()
{
    if (grx_device && grx_device->show)
        grx_device->show(grx_device);
}
