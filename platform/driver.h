// The small interface between the kit and its drivers. A driver shows the
// screen and feeds mouse and key input; the kit owns everything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grx.h"

// A driver fills the fields by name; the kit treats a null function as one
// that does nothing (has_mouse: there is no mouse).
struct GrDevice {
    const char *name = nullptr;
    // Opens the 640 x 350 screen; false (with a reason) when it cannot be.
    bool (*open)(GrDevice *dev, const char **why) = nullptr;
    // Back to text: the screen is no longer shown.
    void (*close)(GrDevice *dev) = nullptr;
    bool (*has_mouse)(GrDevice *dev) = nullptr;
    // One mouse poll: show what changed, wait for the next frame where the
    // driver paces, and feed what arrived (grx_mouse_feed, kb_feed_*).
    void (*poll)(GrDevice *dev) = nullptr;
    // Feed pending key input without waiting (kb_update).
    void (*pump_keys)(GrDevice *dev) = nullptr;
    void (*destroy)(GrDevice *dev) = nullptr;
    void *data = nullptr;
    // Shows what changed at once, without waiting or reading input; null for
    // a driver that shows nothing.
    void (*show)(GrDevice *dev) = nullptr;
    // Shows the kit's window title (GrWindowTitle) anew; null for a driver
    // without a window.
    void (*retitle)(GrDevice *dev) = nullptr;
};

struct GrBootstrap {
    const char *name;
    // Taken only when GRX20DRV names it, never when the kit picks a driver
    // itself: the headless driver shows nothing.
    bool by_name_only;
    // Makes the device from the words after the driver's name in GRX20DRV.
    // Null with error->message left empty when the driver cannot run here
    // (no display, say), so that the next one is tried; null with it set
    // when the driver must not run at all (bad options), which the kit
    // reports (zekto::sys::report) before it ends the program with status 2.
    GrDevice *(*create)(const std::vector<std::string> &options, struct GrDriverError *error);
};

struct GrDriverError {
    std::string message;
    std::string where = "zekto"; // or the file (and line) at fault
};

extern const GrBootstrap grx_headless_bootstrap;
#ifdef ZEKTO_HAVE_SDL
extern const GrBootstrap grx_sdl_bootstrap;
#endif

// Kit services for drivers.
// The words of text between blanks (spaces, tabs, CR, LF): GRX20DRV's, and
// the lines of a headless script.
std::vector<std::string> grx_split_words(const std::string &text);
// The frame to show: the screen with the pointer drawn in at the mouse
// position when it is displayed (pointer true), as colour values, pitch 640.
// The screen itself is never touched by the pointer.
void grx_compose(uint8_t *out, bool pointer);
// Red, green and blue of colour value c (0..255 each).
void grx_palette_rgb(int c, uint8_t rgb[3]);
uint32_t grx_palette_serial(); // changes whenever a colour is set
// Columns x1..x2 of one row; x1 > x2: none.
struct GrxSpan {
    int32_t x1, x2;
};
// Brings the kit's copy of the frame to show (the screen with the pointer
// drawn in, 640 x 350 colour values, pitch 640) up to date and returns it.
// Only what was drawn on the screen and what the pointer left or entered
// since the last call is composed and compared; spans[y] gives the columns
// of row y that changed, rows top..bottom hold them all. When nothing was
// drawn and the pointer stayed, top > bottom and nothing was looked at.
const uint8_t *grx_take_changes(GrxSpan spans[GRX_H], int32_t *top, int32_t *bottom);
// Queues a mouse event (GR_M_* flags, may be 0 for a plain move) at (x, y),
// confined to the screen; updates the current position and buttons.
void grx_mouse_feed(int32_t flags, int32_t x, int32_t y);
// True while mouse events wait in the kit's queue.
bool grx_mouse_pending();
// The user asked to end the program (closed the window); safe in a signal
// handler and from any thread.
void grx_request_close();
// Lets the device feed pending key input without waiting (kb_update).
void grx_pump_keys();
// Lets the device show what was drawn now, as its poll would, without the
// wait: the present path alone, for measuring it.
void grx_show();
// Writes 640 x 350 colour values as an 8-bit indexed PNG with the palette's
// colours; false with errno-like reason text on failure.
bool grx_write_png(const char *file, const uint8_t *pixels, const char **why);
