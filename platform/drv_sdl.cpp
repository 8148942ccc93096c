// The desktop driver: shows the kit's screen in a window, integer-scaled with
// nearest-neighbour pixels and letterboxed in black, and feeds the window's
// mouse and key events to the kit. The loop above never waits, so poll paces
// it to 60 passes a second and sleeps in the event wait until then.
#include "driver.h"
#include "grx.h"
#include "kb.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
// 1/60 s: the window system offers no vsync to wait for here, so it is kept
// by the clock.
constexpr Clock::duration kFrame =
    std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(16666667));

// Room left around the window for the title bar and frame when the scale is
// chosen from the usable desktop area.
constexpr int32_t kDecorW = 16;
constexpr int32_t kDecorH = 64;

// SDL scancodes to the keyboard layer's codes: set-1 scan codes for the plain
// keys, the codes from 0x60 for the keys a PC keyboard sends with E0. The
// keypad keeps its own codes whatever Num Lock says, so it never sets the
// grey cursor keys.
struct KeyMapEntry {
    SDL_Scancode sdl;
    uint8_t code;
};
const KeyMapEntry kKeyMap[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, // same key position on ISO boards
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x60},
    {SDL_SCANCODE_RCTRL, 0x61},
    {SDL_SCANCODE_KP_DIVIDE, 0x62},
    {SDL_SCANCODE_PRINTSCREEN, 0x63},
    {SDL_SCANCODE_RALT, 0x64},
    {SDL_SCANCODE_PAUSE, 0x65},
    {SDL_SCANCODE_HOME, 0x66},
    {SDL_SCANCODE_UP, 0x67},
    {SDL_SCANCODE_PAGEUP, 0x68},
    {SDL_SCANCODE_LEFT, 0x69},
    {SDL_SCANCODE_RIGHT, 0x6A},
    {SDL_SCANCODE_END, 0x6B},
    {SDL_SCANCODE_DOWN, 0x6C},
    {SDL_SCANCODE_PAGEDOWN, 0x6D},
    {SDL_SCANCODE_INSERT, 0x6E},
    {SDL_SCANCODE_DELETE, 0x6F},
    {SDL_SCANCODE_LGUI, 0x70},
    {SDL_SCANCODE_RGUI, 0x71},
    {SDL_SCANCODE_APPLICATION, 0x72},
};

// Where the 640 x 350 screen lies in the drawable, in drawable pixels.
struct Geometry {
    int32_t scale = 1;
    int32_t x = 0, y = 0;                   // top left corner of the picture
    int32_t draw_w = GRX_W, draw_h = GRX_H; // drawable size
    int32_t win_w = GRX_W, win_h = GRX_H;   // window size in window coordinates
};

struct SdlDev {
    int32_t forced_scale = 0; // 0: fit the desktop
    std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
    SDL_Window *win = nullptr;
    SDL_Renderer *ren = nullptr;
    SDL_Texture *tex = nullptr;
    Geometry geo;
    std::vector<uint8_t> frame = std::vector<uint8_t>(GRX_W * GRX_H);
    uint32_t argb[16] = {};
    uint32_t palette_serial = 0;
    bool palette_known = false;
    bool refill = true;  // the texture must be filled again from the screen
    bool repaint = true; // the window must be presented again (exposed, resized)
    Clock::time_point deadline;
    std::string why;
};

SdlDev *dev_of(GrDevice *dev)
{
    return static_cast<SdlDev *>(dev->data);
}

[[noreturn]] void bad_option(const char *what, const std::string &word)
{
    std::fprintf(stderr, "GRX20DRV: sdl: %s \"%s\" (options: scale=N, N >= 1)\n", what,
                 word.c_str());
    std::exit(2);
}

// The words after the driver's name; a typo ends the program rather than
// silently running with the defaults.
void parse_options(SdlDev *d, const char *options)
{
    const char *p = options ? options : "";
    while (*p) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        if (p == start)
            break;
        std::string word(start, p);
        if (word.compare(0, 6, "scale=") == 0) {
            std::string num = word.substr(6);
            if (num.empty() || num.size() > 3 ||
                num.find_first_not_of("0123456789") != std::string::npos)
                bad_option("malformed option", word);
            int32_t n = std::atoi(num.c_str());
            if (n < 1)
                bad_option("malformed option", word);
            d->forced_scale = n;
        } else {
            bad_option("unknown option", word);
        }
    }
}

unsigned mods_of(Uint16 m)
{
    unsigned f = 0;
    if (m & KMOD_SHIFT)
        f |= KB_SHIFT_FLAG;
    if (m & KMOD_CTRL)
        f |= KB_CTRL_FLAG;
    if (m & KMOD_ALT)
        f |= KB_ALT_FLAG;
    if (m & KMOD_CAPS)
        f |= KB_CAPSLOCK_FLAG;
    if (m & KMOD_NUM)
        f |= KB_NUMLOCK_FLAG;
    if (m & KMOD_SCROLL)
        f |= KB_SCROLLOCK_FLAG;
    return f;
}

// The largest integer scale at which the screen fits the drawable, centred.
void update_geometry(SdlDev *d)
{
    Geometry &g = d->geo;
    int w = 0, h = 0;
    SDL_GetWindowSize(d->win, &w, &h);
    g.win_w = std::max(w, 1);
    g.win_h = std::max(h, 1);
    if (SDL_GetRendererOutputSize(d->ren, &w, &h) != 0) {
        w = g.win_w;
        h = g.win_h;
    }
    g.draw_w = std::max(w, 1);
    g.draw_h = std::max(h, 1);
    g.scale = std::max(1, std::min(g.draw_w / GRX_W, g.draw_h / GRX_H));
    g.x = (g.draw_w - GRX_W * g.scale) / 2;
    g.y = (g.draw_h - GRX_H * g.scale) / 2;
}

// A window position to the screen pixel under it, confined to the screen.
void map_mouse(const SdlDev *d, int32_t wx, int32_t wy, int32_t *sx, int32_t *sy)
{
    const Geometry &g = d->geo;
    int64_t px = (int64_t)wx * g.draw_w / g.win_w - g.x;
    int64_t py = (int64_t)wy * g.draw_h / g.win_h - g.y;
    px = px < 0 ? 0 : px / g.scale;
    py = py < 0 ? 0 : py / g.scale;
    *sx = (int32_t)std::min<int64_t>(px, GRX_W - 1);
    *sy = (int32_t)std::min<int64_t>(py, GRX_H - 1);
}

void handle_event(SdlDev *d, const SDL_Event &e)
{
    int32_t x, y;
    switch (e.type) {
    case SDL_MOUSEMOTION:
        if (!d->win || e.motion.windowID != SDL_GetWindowID(d->win))
            break;
        map_mouse(d, e.motion.x, e.motion.y, &x, &y);
        grx_mouse_feed(GR_M_MOTION, x, y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!d->win || e.button.windowID != SDL_GetWindowID(d->win))
            break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        int32_t flags = 0;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT:
            flags = down ? GR_M_LEFT_DOWN : GR_M_LEFT_UP;
            break;
        case SDL_BUTTON_RIGHT:
            flags = down ? GR_M_RIGHT_DOWN : GR_M_RIGHT_UP;
            break;
        case SDL_BUTTON_MIDDLE:
            flags = down ? GR_M_MIDDLE_DOWN : GR_M_MIDDLE_UP;
            break;
        default:
            return;
        }
        map_mouse(d, e.button.x, e.button.y, &x, &y);
        grx_mouse_feed(flags, x, y);
        break;
    }
    case SDL_KEYDOWN: {
        // A system repeat is a press of its own, as a held key repeats.
        unsigned code = d->keys[e.key.keysym.scancode];
        if (code) {
            kb_feed_press(code, mods_of(e.key.keysym.mod));
            kb_feed_state(code, true);
        }
        break;
    }
    case SDL_KEYUP: {
        unsigned code = d->keys[e.key.keysym.scancode];
        if (code)
            kb_feed_state(code, false);
        break;
    }
    case SDL_WINDOWEVENT:
        if (!d->win || e.window.windowID != SDL_GetWindowID(d->win))
            break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The key-ups will go to another window.
            kb_release_all();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            update_geometry(d);
            d->repaint = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            d->repaint = true;
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        d->refill = true;
        d->repaint = true;
        break;
    default:
        break;
    }
}

// Input waits in SDL's queue while the key press queue is full, so that no
// press is dropped; a close request is taken as it arrives (close_watch).
void drain_events(SdlDev *d)
{
    SDL_Event e;
    SDL_PumpEvents();
    while (!kb_queue_full() && SDL_PollEvent(&e))
        handle_event(d, e);
}

// Sees every event as SDL queues it: closing the window (or SDL's own quit)
// ends the program whatever input waits before it.
int SDLCALL close_watch(void *, SDL_Event *e)
{
    if (e->type == SDL_QUIT ||
        (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE))
        grx_request_close();
    return 0;
}

void refresh_palette(SdlDev *d)
{
    uint32_t serial = grx_palette_serial();
    if (d->palette_known && serial == d->palette_serial)
        return;
    for (int c = 0; c < 16; c++) {
        uint8_t rgb[3];
        grx_palette_rgb(c, rgb);
        d->argb[c] = 0xFF000000u | (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
    }
    d->palette_serial = serial;
    d->palette_known = true;
    d->refill = true;
}

// The frame composed by grx_take_dirty through the palette into the texture.
void fill_texture(SdlDev *d)
{
    void *mem = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(d->tex, nullptr, &mem, &pitch) != 0)
        return;
    const uint8_t *src = d->frame.data();
    for (int32_t y = 0; y < GRX_H; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(mem) + y * pitch);
        for (int32_t x = 0; x < GRX_W; x++)
            row[x] = d->argb[src[x] & 15];
        src += GRX_W;
    }
    SDL_UnlockTexture(d->tex);
    d->refill = false;
}

void present(SdlDev *d)
{
    update_geometry(d);
    const Geometry &g = d->geo;
    SDL_Rect dst = {g.x, g.y, GRX_W * g.scale, GRX_H * g.scale};
    SDL_SetRenderDrawColor(d->ren, 0, 0, 0, 255);
    SDL_RenderClear(d->ren);
    SDL_RenderCopy(d->ren, d->tex, nullptr, &dst);
    SDL_RenderPresent(d->ren);
    d->repaint = false;
}

int32_t default_scale()
{
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) != 0)
        return 1;
    int32_t s = std::min((r.w - kDecorW) / GRX_W, (r.h - kDecorH) / GRX_H);
    return std::max<int32_t>(s, 1);
}

void sdl_close(GrDevice *dev)
{
    SdlDev *d = dev_of(dev);
    if (d->tex)
        SDL_DestroyTexture(d->tex);
    if (d->ren)
        SDL_DestroyRenderer(d->ren);
    if (d->win)
        SDL_DestroyWindow(d->win);
    d->tex = nullptr;
    d->ren = nullptr;
    d->win = nullptr;
    SDL_ShowCursor(SDL_ENABLE);
    // No key-up can reach a window that is gone.
    kb_release_all();
}

bool sdl_open(GrDevice *dev, const char **why)
{
    SdlDev *d = dev_of(dev);
    if (d->win)
        sdl_close(dev);
    int32_t scale = d->forced_scale ? d->forced_scale : default_scale();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    d->win =
        SDL_CreateWindow("Zekto", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, GRX_W * scale,
                         GRX_H * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (d->win)
        d->ren = SDL_CreateRenderer(d->win, -1, SDL_RENDERER_SOFTWARE);
    if (d->ren)
        d->tex = SDL_CreateTexture(d->ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   GRX_W, GRX_H);
    if (!d->tex) {
        d->why = SDL_GetError();
        sdl_close(dev);
        *why = d->why.c_str();
        return false;
    }
    SDL_SetTextureScaleMode(d->tex, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(d->tex, SDL_BLENDMODE_NONE);
    SDL_SetWindowMinimumSize(d->win, GRX_W, GRX_H);
    // The kit draws its own pointer into the frame.
    SDL_ShowCursor(SDL_DISABLE);
    update_geometry(d);
    d->palette_known = false;
    d->refill = true;
    d->repaint = true;
    d->deadline = Clock::now();
    return true;
}

bool sdl_has_mouse(GrDevice *)
{
    return true;
}

void sdl_poll(GrDevice *dev)
{
    SdlDev *d = dev_of(dev);
    if (!d->win) {
        drain_events(d);
        return;
    }
    refresh_palette(d);
    bool changed = grx_take_dirty(d->frame.data());
    if (changed || d->refill) {
        fill_texture(d);
        d->repaint = true;
    }
    if (d->repaint)
        present(d);

    // Sleep in the event wait until the frame's deadline, handling whatever
    // arrives meanwhile; a pass that overran a whole frame starts afresh.
    // The loop takes one key press a pass, so while presses wait (or one
    // arrives) passes follow at once, and a close is not kept waiting.
    d->deadline += kFrame;
    Clock::time_point now = Clock::now();
    if (now > d->deadline || kb_kbhit())
        d->deadline = now;
    while (now < d->deadline && !kb_kbhit() && !GrCloseRequested()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(d->deadline - now).count();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, (int)std::max<decltype(left)>(left, 1)))
            handle_event(d, e);
        now = Clock::now();
    }
    drain_events(d);
}

void sdl_pump_keys(GrDevice *dev)
{
    drain_events(dev_of(dev));
}

void sdl_destroy(GrDevice *dev)
{
    SdlDev *d = dev_of(dev);
    sdl_close(dev);
    SDL_DelEventWatch(close_watch, nullptr);
    SDL_Quit();
    delete d;
    delete dev;
}

bool no_display(const char *video_driver)
{
    return !video_driver || std::strcmp(video_driver, "offscreen") == 0 ||
           std::strcmp(video_driver, "dummy") == 0;
}

GrDevice *sdl_create(const char *options)
{
    SdlDev *d = new SdlDev;
    parse_options(d, options);
    for (const KeyMapEntry &k : kKeyMap)
        d->keys[k.sdl] = k.code;

    // Closing the window asks the kit to end the program (close_watch); the
    // kit catches the end signals itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The first click on an unfocused window already acts.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // With no place for a Wayland socket, asking for one only prints an error
    // on stderr; a user's own SDL_VIDEODRIVER still wins over this default.
    if (!std::getenv("XDG_RUNTIME_DIR") && !std::getenv("WAYLAND_DISPLAY"))
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,KMSDRM", SDL_HINT_DEFAULT);
    // Without a display SDL still starts, on a driver that shows nothing.
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || no_display(SDL_GetCurrentVideoDriver())) {
        SDL_Quit();
        delete d;
        return nullptr;
    }
    SDL_StopTextInput();
    SDL_AddEventWatch(close_watch, nullptr);
    GrDevice *dev = new GrDevice;
    dev->name = "sdl";
    dev->open = sdl_open;
    dev->close = sdl_close;
    dev->has_mouse = sdl_has_mouse;
    dev->poll = sdl_poll;
    dev->pump_keys = sdl_pump_keys;
    dev->destroy = sdl_destroy;
    dev->data = d;
    return dev;
}

} // namespace

const GrBootstrap grx_sdl_bootstrap = {"sdl", "SDL window, integer-scaled", sdl_create};
