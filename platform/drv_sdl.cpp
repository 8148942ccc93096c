// The desktop driver: shows the kit's screen in a window, integer-scaled with
// nearest-neighbour pixels and letterboxed in black, and feeds the window's
// mouse and key events to the kit. The loop above never waits, so poll paces
// it to 60 passes a second and sleeps in the event wait until then.
#include "driver.h"
#include "grx.h"
#include "kb.h"
#include "number.h"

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

// The longest sleep of an idle loop, in milliseconds.
constexpr int kIdleWaitMs = 100;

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
    uint8_t code; // KB_SCAN_*
};
const KeyMapEntry kKeyMap[] = {
    {SDL_SCANCODE_ESCAPE, KB_SCAN_ESC},
    {SDL_SCANCODE_1, KB_SCAN_1},
    {SDL_SCANCODE_2, KB_SCAN_2},
    {SDL_SCANCODE_3, KB_SCAN_3},
    {SDL_SCANCODE_4, KB_SCAN_4},
    {SDL_SCANCODE_5, KB_SCAN_5},
    {SDL_SCANCODE_6, KB_SCAN_6},
    {SDL_SCANCODE_7, KB_SCAN_7},
    {SDL_SCANCODE_8, KB_SCAN_8},
    {SDL_SCANCODE_9, KB_SCAN_9},
    {SDL_SCANCODE_0, KB_SCAN_0},
    {SDL_SCANCODE_MINUS, KB_SCAN_MINUS},
    {SDL_SCANCODE_EQUALS, KB_SCAN_EQUALS},
    {SDL_SCANCODE_BACKSPACE, KB_SCAN_BACKSPACE},
    {SDL_SCANCODE_TAB, KB_SCAN_TAB},
    {SDL_SCANCODE_Q, KB_SCAN_Q},
    {SDL_SCANCODE_W, KB_SCAN_W},
    {SDL_SCANCODE_E, KB_SCAN_E},
    {SDL_SCANCODE_R, KB_SCAN_R},
    {SDL_SCANCODE_T, KB_SCAN_T},
    {SDL_SCANCODE_Y, KB_SCAN_Y},
    {SDL_SCANCODE_U, KB_SCAN_U},
    {SDL_SCANCODE_I, KB_SCAN_I},
    {SDL_SCANCODE_O, KB_SCAN_O},
    {SDL_SCANCODE_P, KB_SCAN_P},
    {SDL_SCANCODE_LEFTBRACKET, KB_SCAN_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, KB_SCAN_RBRACKET},
    {SDL_SCANCODE_RETURN, KB_SCAN_ENTER},
    {SDL_SCANCODE_LCTRL, KB_SCAN_LCTRL},
    {SDL_SCANCODE_A, KB_SCAN_A},
    {SDL_SCANCODE_S, KB_SCAN_S},
    {SDL_SCANCODE_D, KB_SCAN_D},
    {SDL_SCANCODE_F, KB_SCAN_F},
    {SDL_SCANCODE_G, KB_SCAN_G},
    {SDL_SCANCODE_H, KB_SCAN_H},
    {SDL_SCANCODE_J, KB_SCAN_J},
    {SDL_SCANCODE_K, KB_SCAN_K},
    {SDL_SCANCODE_L, KB_SCAN_L},
    {SDL_SCANCODE_SEMICOLON, KB_SCAN_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, KB_SCAN_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, KB_SCAN_GRAVE},
    {SDL_SCANCODE_LSHIFT, KB_SCAN_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, KB_SCAN_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, KB_SCAN_BACKSLASH}, // same key position on ISO boards
    {SDL_SCANCODE_Z, KB_SCAN_Z},
    {SDL_SCANCODE_X, KB_SCAN_X},
    {SDL_SCANCODE_C, KB_SCAN_C},
    {SDL_SCANCODE_V, KB_SCAN_V},
    {SDL_SCANCODE_B, KB_SCAN_B},
    {SDL_SCANCODE_N, KB_SCAN_N},
    {SDL_SCANCODE_M, KB_SCAN_M},
    {SDL_SCANCODE_COMMA, KB_SCAN_COMMA},
    {SDL_SCANCODE_PERIOD, KB_SCAN_PERIOD},
    {SDL_SCANCODE_SLASH, KB_SCAN_SLASH},
    {SDL_SCANCODE_RSHIFT, KB_SCAN_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, KB_SCAN_KP_MULTIPLY},
    {SDL_SCANCODE_LALT, KB_SCAN_LALT},
    {SDL_SCANCODE_SPACE, KB_SCAN_SPACE},
    {SDL_SCANCODE_CAPSLOCK, KB_SCAN_CAPSLOCK},
    {SDL_SCANCODE_F1, KB_SCAN_F1},
    {SDL_SCANCODE_F2, KB_SCAN_F2},
    {SDL_SCANCODE_F3, KB_SCAN_F3},
    {SDL_SCANCODE_F4, KB_SCAN_F4},
    {SDL_SCANCODE_F5, KB_SCAN_F5},
    {SDL_SCANCODE_F6, KB_SCAN_F6},
    {SDL_SCANCODE_F7, KB_SCAN_F7},
    {SDL_SCANCODE_F8, KB_SCAN_F8},
    {SDL_SCANCODE_F9, KB_SCAN_F9},
    {SDL_SCANCODE_F10, KB_SCAN_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, KB_SCAN_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, KB_SCAN_SCROLLLOCK},
    {SDL_SCANCODE_KP_7, KB_SCAN_KP7},
    {SDL_SCANCODE_KP_8, KB_SCAN_KP8},
    {SDL_SCANCODE_KP_9, KB_SCAN_KP9},
    {SDL_SCANCODE_KP_MINUS, KB_SCAN_KP_MINUS},
    {SDL_SCANCODE_KP_4, KB_SCAN_KP4},
    {SDL_SCANCODE_KP_5, KB_SCAN_KP5},
    {SDL_SCANCODE_KP_6, KB_SCAN_KP6},
    {SDL_SCANCODE_KP_PLUS, KB_SCAN_KP_PLUS},
    {SDL_SCANCODE_KP_1, KB_SCAN_KP1},
    {SDL_SCANCODE_KP_2, KB_SCAN_KP2},
    {SDL_SCANCODE_KP_3, KB_SCAN_KP3},
    {SDL_SCANCODE_KP_0, KB_SCAN_KP0},
    {SDL_SCANCODE_KP_PERIOD, KB_SCAN_KP_PERIOD},
    {SDL_SCANCODE_NONUSBACKSLASH, KB_SCAN_NONUS_BACKSLASH},
    {SDL_SCANCODE_F11, KB_SCAN_F11},
    {SDL_SCANCODE_F12, KB_SCAN_F12},
    {SDL_SCANCODE_KP_ENTER, KB_SCAN_KP_ENTER},
    {SDL_SCANCODE_RCTRL, KB_SCAN_RCTRL},
    {SDL_SCANCODE_KP_DIVIDE, KB_SCAN_KP_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, KB_SCAN_PRINTSCREEN},
    {SDL_SCANCODE_RALT, KB_SCAN_RALT},
    {SDL_SCANCODE_PAUSE, KB_SCAN_PAUSE},
    {SDL_SCANCODE_HOME, KB_SCAN_HOME},
    {SDL_SCANCODE_UP, KB_SCAN_UP},
    {SDL_SCANCODE_PAGEUP, KB_SCAN_PGUP},
    {SDL_SCANCODE_LEFT, KB_SCAN_LEFT},
    {SDL_SCANCODE_RIGHT, KB_SCAN_RIGHT},
    {SDL_SCANCODE_END, KB_SCAN_END},
    {SDL_SCANCODE_DOWN, KB_SCAN_DOWN},
    {SDL_SCANCODE_PAGEDOWN, KB_SCAN_PGDN},
    {SDL_SCANCODE_INSERT, KB_SCAN_INSERT},
    {SDL_SCANCODE_DELETE, KB_SCAN_DELETE},
    {SDL_SCANCODE_LGUI, KB_SCAN_LGUI},
    {SDL_SCANCODE_RGUI, KB_SCAN_RGUI},
    {SDL_SCANCODE_APPLICATION, KB_SCAN_MENU},
};

// Where the 640 x 350 screen lies in the window's surface, in its pixels.
struct Geometry {
    int32_t scale = 1;
    int32_t x = 0, y = 0;                   // top left corner of the picture
    int32_t draw_w = GRX_W, draw_h = GRX_H; // surface size
    int32_t win_w = GRX_W, win_h = GRX_H;   // window size in window coordinates
};

struct SdlDev {
    GrDevice dev;             // data points back here
    int32_t forced_scale = 0; // 0: fit the desktop
    std::array<uint8_t, SDL_NUM_SCANCODES> keys{};
    SDL_Window *win = nullptr;
    SDL_Surface *surf = nullptr; // the window's own pixels, null when SDL dropped it
    Geometry geo;
    uint32_t mapped[16] = {}; // each colour value in the surface's pixel format
    uint32_t black = 0;
    uint32_t palette_serial = 0;
    bool palette_known = false;
    bool refill = true;  // the whole surface must be painted again from the frame
    bool repaint = true; // the whole surface must be shown again (exposed)
    std::vector<SDL_Rect> rects;
    Clock::time_point deadline;
    std::string why;
};

SdlDev *dev_of(GrDevice *dev)
{
    return static_cast<SdlDev *>(dev->data);
}

std::string bad_option(const char *what, const std::string &word)
{
    return std::string("GRX20DRV: sdl: ") + what + " \"" + word + "\" (options: scale=N, N >= 1)";
}

// The words after the driver's name; a typo ends the program rather than
// silently running with the defaults. The reason when one is wrong.
std::string parse_options(SdlDev *d, const std::vector<std::string> &options)
{
    for (const std::string &word : options) {
        if (word.compare(0, 6, "scale=") == 0) {
            zekto::Result<uint64_t> n = zekto::parseNumber(word.substr(6));
            if (!n || *n < 1 || *n > 999)
                return bad_option("malformed option", word);
            d->forced_scale = (int32_t)*n;
        } else {
            return bad_option("unknown option", word);
        }
    }
    return "";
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

// The largest integer scale at which the screen fits the surface, centred.
void update_geometry(SdlDev *d)
{
    Geometry &g = d->geo;
    int w = 0, h = 0;
    SDL_GetWindowSize(d->win, &w, &h);
    g.win_w = std::max(w, 1);
    g.win_h = std::max(h, 1);
    g.draw_w = d->surf ? std::max(d->surf->w, 1) : g.win_w;
    g.draw_h = d->surf ? std::max(d->surf->h, 1) : g.win_h;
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
            // SDL drops the surface of a window that changed size.
            d->surf = nullptr;
            d->refill = true;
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
        d->mapped[c] = SDL_MapRGB(d->surf->format, rgb[0], rgb[1], rgb[2]);
    }
    d->black = SDL_MapRGB(d->surf->format, 0, 0, 0);
    d->palette_serial = serial;
    d->palette_known = true;
    d->refill = true;
}

// A pixel of the surface's size, for the one loop that writes them all.
struct Pixel24 {
    uint8_t b[3];
    Pixel24() = default;
    explicit Pixel24(uint32_t v)
    {
        memcpy(b, &v, 3); // SDL keeps 24-bit pixels in the machine's byte order
    }
};

// Columns x1..x2 of screen rows y1..y2 of frame into the surface, each pixel
// scale x scale: one scaled row converted, then copied down.
template <class Px>
void put_rows(SdlDev *d, const uint8_t *frame, int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    const Geometry &g = d->geo;
    const int32_t s = g.scale;
    Px colour[16];
    for (int c = 0; c < 16; c++)
        colour[c] = Px(d->mapped[c]);
    auto *base = static_cast<uint8_t *>(d->surf->pixels);
    const int pitch = d->surf->pitch;
    const size_t bytes = (size_t)(x2 - x1 + 1) * (size_t)s * sizeof(Px);
    for (int32_t y = y1; y <= y2; y++) {
        uint8_t *first =
            base + (size_t)(g.y + y * s) * (size_t)pitch + (size_t)(g.x + x1 * s) * sizeof(Px);
        Px *out = reinterpret_cast<Px *>(first);
        const uint8_t *src = frame + y * GRX_W;
        if (s == 1) {
            for (int32_t x = x1; x <= x2; x++)
                *out++ = colour[src[x] & 15];
        } else {
            for (int32_t x = x1; x <= x2; x++) {
                Px v = colour[src[x] & 15];
                for (int32_t k = 0; k < s; k++)
                    *out++ = v;
            }
        }
        for (int32_t k = 1; k < s; k++)
            memcpy(first + (size_t)k * (size_t)pitch, first, bytes);
    }
}

void put_rows(SdlDev *d, const uint8_t *frame, int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    switch (d->surf->format->BytesPerPixel) {
    case 4:
        put_rows<uint32_t>(d, frame, x1, x2, y1, y2);
        break;
    case 3:
        put_rows<Pixel24>(d, frame, x1, x2, y1, y2);
        break;
    case 2:
        put_rows<uint16_t>(d, frame, x1, x2, y1, y2);
        break;
    default:
        put_rows<uint8_t>(d, frame, x1, x2, y1, y2);
        break;
    }
}

// The window's surface, fetched again after SDL dropped it; false when the
// window has none.
bool have_surface(SdlDev *d)
{
    if (d->surf)
        return true;
    d->surf = SDL_GetWindowSurface(d->win);
    if (!d->surf)
        return false;
    update_geometry(d);
    d->palette_known = false; // the new surface may have another format
    d->refill = true;
    return true;
}

// Shows what the frame changed: only the changed spans are converted, scaled
// and uploaded, rows of equal span as one rectangle. A new surface or palette
// paints the whole, letterbox included.
bool show(SdlDev *d)
{
    if (!d->win || !have_surface(d))
        return false;
    refresh_palette(d);
    GrxSpan spans[GRX_H];
    int32_t top, bottom;
    const uint8_t *frame = grx_take_changes(spans, &top, &bottom);
    if (!d->refill && !d->repaint && top > bottom)
        return false;
    bool locked = SDL_MUSTLOCK(d->surf);
    if (locked && SDL_LockSurface(d->surf) != 0)
        return false;
    if (d->refill) {
        SDL_FillRect(d->surf, nullptr, d->black);
        put_rows(d, frame, 0, GRX_W - 1, 0, GRX_H - 1);
    } else {
        d->rects.clear();
        const Geometry &g = d->geo;
        for (int32_t y = top; y <= bottom;) {
            GrxSpan sp = spans[y];
            int32_t y2 = y;
            while (y2 + 1 <= bottom && spans[y2 + 1].x1 == sp.x1 && spans[y2 + 1].x2 == sp.x2)
                y2++;
            if (sp.x1 <= sp.x2) {
                put_rows(d, frame, sp.x1, sp.x2, y, y2);
                d->rects.push_back({g.x + sp.x1 * g.scale, g.y + y * g.scale,
                                    (sp.x2 - sp.x1 + 1) * g.scale, (y2 - y + 1) * g.scale});
            }
            y = y2 + 1;
        }
    }
    if (locked)
        SDL_UnlockSurface(d->surf);
    if (d->refill || d->repaint)
        SDL_UpdateWindowSurface(d->win);
    else if (!d->rects.empty())
        SDL_UpdateWindowSurfaceRects(d->win, d->rects.data(), (int)d->rects.size());
    d->refill = false;
    d->repaint = false;
    return true;
}

// Nothing to do until input arrives: nothing was shown, no key is held down,
// and no press, mouse event or close waits for the loop.
bool idle()
{
    if (kb_kbhit() || grx_mouse_pending() || GrCloseRequested())
        return false;
    for (int c = 0; c <= KB_CODE_MAX; c++)
        if (_kb_key[c])
            return false;
    return true;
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
    if (d->win)
        SDL_DestroyWindow(d->win); // and its surface with it
    d->surf = nullptr;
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
    // The surface is written directly; a renderer behind it would only copy it again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    d->win = SDL_CreateWindow(GrWindowTitle(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              GRX_W * scale, GRX_H * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    d->surf = nullptr;
    if (!d->win || !have_surface(d)) {
        d->why = SDL_GetError();
        sdl_close(dev);
        *why = d->why.c_str();
        return false;
    }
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
    if (!show(d) && idle()) {
        // A pass changes nothing without input, so an idle loop sleeps
        // until some arrives, waking a few times a second all the same.
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, kIdleWaitMs))
            handle_event(d, e);
        drain_events(d);
        d->deadline = Clock::now();
        return;
    }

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

void sdl_show(GrDevice *dev)
{
    (void)show(dev_of(dev));
}

void sdl_retitle(GrDevice *dev)
{
    SdlDev *d = dev_of(dev);
    if (d->win)
        SDL_SetWindowTitle(d->win, GrWindowTitle());
}

void sdl_destroy(GrDevice *dev)
{
    SdlDev *d = dev_of(dev);
    sdl_close(dev);
    SDL_DelEventWatch(close_watch, nullptr);
    SDL_Quit();
    delete d;
}

// SDL's drivers that show nothing, which it falls back on without a display.
// They count only where SDL_VIDEODRIVER asks for them by name (to measure
// the present path, say).
bool no_display(const char *video_driver)
{
    if (!video_driver)
        return true;
    if (std::strcmp(video_driver, "offscreen") != 0 && std::strcmp(video_driver, "dummy") != 0)
        return false;
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    return !asked || std::strcmp(asked, video_driver) != 0;
}

GrDevice *sdl_create(const std::vector<std::string> &options, GrDriverError *error)
{
    SdlDev *d = new SdlDev;
    error->message = parse_options(d, options);
    if (!error->message.empty()) {
        delete d;
        return nullptr;
    }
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
    d->dev.name = "sdl";
    d->dev.open = sdl_open;
    d->dev.close = sdl_close;
    d->dev.has_mouse = sdl_has_mouse;
    d->dev.poll = sdl_poll;
    d->dev.pump_keys = sdl_pump_keys;
    d->dev.destroy = sdl_destroy;
    d->dev.show = sdl_show;
    d->dev.retitle = sdl_retitle;
    d->dev.data = d;
    return &d->dev;
}

} // namespace

const GrBootstrap grx_sdl_bootstrap = {"sdl", false, sdl_create};
