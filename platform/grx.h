// The graphics and mouse kit: a 640 x 350 screen of 16 colour values kept in
// memory, off-screen frame contexts of the same format, 8 x 8 bitmap fonts, a
// mouse pointer and a mouse event queue. A driver (platform/drv_*.cpp, chosen
// by GRX20DRV) shows the screen and feeds the input.
#pragma once

#include <cstdint>

typedef int32_t GrColor; // a colour value: palette index 0..15

enum { GRX_W = 640, GRX_H = 350 }; // the screen's size in pixels

// Mode kinds for GrSetMode.
enum GrGraphicsMode {
    GR_default_text,                // leave graphics: close the window
    GR_width_height_color_graphics, // width, height and colour count given
};

// Memory layouts of frame contexts; the screen uses GR_frameRAM8.
enum GrFrameMode {
    GR_frameUndef,
    GR_frameRAM8, // one byte (a colour value) a pixel
};

struct GrContext {
    GrFrameMode mode;
    int32_t width, height; // size in pixels
    int32_t pitch;         // bytes from one row to the next
    int32_t xoffset;       // origin offset added to every drawing position
    int32_t yoffset;
    int32_t clipx1, clipy1, clipx2, clipy2; // clip box of the clipped operations
    uint8_t *pixels;                        // width x height colour values
    bool ownmemory;                         // pixels allocated by the kit
    bool screen;                            // this is the screen
};

struct GrDriverInfoRec {
    const char *vdriver; // name of the video driver in use, null when there is none
};

struct GrFont {
    uint8_t bits[256][8];  // glyph c, row r from the top, bit 7 leftmost
    int32_t width, height; // 8 x 8
};

struct GrTextOption {
    GrFont *txo_font;
    GrColor txo_fgcolor; // set bits
    GrColor txo_bgcolor; // clear bits
    int32_t txo_chrtype; // GR_CHRTYPE_BYTE: one byte a character
    int32_t txo_direct;  // GR_DIRECT_RIGHT: left to right
    int32_t txo_xalign;  // GR_XALIGN_*: which column of the text x names
    int32_t txo_yalign;  // GR_YALIGN_*: which row of the text y names
};
enum { GR_CHRTYPE_BYTE = 0 };
enum { GR_DIRECT_RIGHT = 0 };
enum { GR_XALIGN_LEFT = 0, GR_XALIGN_MIDDLE = 1, GR_XALIGN_RIGHT = 2 };
enum { GR_YALIGN_TOP = 0, GR_YALIGN_MIDDLE = 1, GR_YALIGN_BOTTOM = 2 };

struct GrCursor {
    int32_t width, height; // picture size
    int32_t xhot, yhot;    // picture pixel that marks the mouse position
    uint8_t *pic;          // width x height values: 0 clear, n colour-table entry n
    GrColor colors[256];   // colour of each picture value
    int32_t ncolors;
};

// Mouse event flags.
enum {
    GR_M_MOTION = 0x001,
    GR_M_LEFT_DOWN = 0x002,
    GR_M_LEFT_UP = 0x004,
    GR_M_RIGHT_DOWN = 0x008,
    GR_M_RIGHT_UP = 0x010,
    GR_M_MIDDLE_DOWN = 0x020,
    GR_M_MIDDLE_UP = 0x040,
    GR_M_BUTTON_DOWN = GR_M_LEFT_DOWN | GR_M_RIGHT_DOWN | GR_M_MIDDLE_DOWN,
    GR_M_BUTTON_UP = GR_M_LEFT_UP | GR_M_RIGHT_UP | GR_M_MIDDLE_UP,
    GR_M_EVENT = GR_M_MOTION | GR_M_BUTTON_DOWN | GR_M_BUTTON_UP,
    GR_M_NOWAIT = 0x100, // return at once when no wanted event is queued
};

// Mouse button bits of GrMouseEvent::buttons.
enum { GR_M_LEFT = 1, GR_M_RIGHT = 2, GR_M_MIDDLE = 4 };

struct GrMouseEvent {
    int32_t flags;   // what happened (GR_M_*); 0 for a plain state report
    int32_t x, y;    // position, always on the screen
    int32_t buttons; // buttons held (GR_M_LEFT, ...)
};

// Driver and mode.
int GrSetDriver(
    const char *choice = nullptr); // null: GRX20DRV, else detect; 1 when a driver is set
const GrDriverInfoRec *GrDriverInfo();
int GrSetMode(GrGraphicsMode mode, int32_t w = 0, int32_t h = 0, int32_t colors = 0);

// Non-zero once the program was asked to end: its window was closed, or
// SIGTERM, SIGINT or SIGHUP arrived while the graphics mode was set.
int GrCloseRequested();

// The window's title (the screen has none of its own to show it in); "Zekto"
// until it is set. A driver with a window shows it there.
void GrSetWindowTitle(const char *title);
const char *GrWindowTitle();

// Colours.
GrColor GrBlack();
GrColor GrWhite();
void GrFreeColor(GrColor c);
GrColor GrAllocColor(int32_t r, int32_t g, int32_t b);

// Contexts.
GrFrameMode GrScreenFrameMode();
GrContext *GrCreateFrameContext(GrFrameMode md, int32_t w, int32_t h, uint8_t *memory,
                                GrContext *where);
void GrDestroyContext(GrContext *c);
void GrSetContext(const GrContext *c); // null: the screen
GrContext *GrScreenContext();

// Drawing. The clipped operations clip to the current context's clip box and
// keep the pointer off what they draw; the NC ones and GrPlotNC do neither.
void GrClearScreen(GrColor c);
void GrBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c);
void GrBoxNC(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c);
void GrFilledBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c);
void GrFilledBoxNC(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GrColor c);
void GrHLine(int32_t x1, int32_t x2, int32_t y, GrColor c);
void GrVLine(int32_t x, int32_t y1, int32_t y2, GrColor c);
// Copies the rectangle (x1, y1)-(x2, y2) of src to (x, y) of dst (null: the
// current context); op 0 replaces every target pixel.
void GrBitBltNC(GrContext *dst, int32_t x, int32_t y, GrContext *src, int32_t x1, int32_t y1,
                int32_t x2, int32_t y2, GrColor op);

// An unclipped plot: no clip box, no pointer kept off, but never outside
// the frame's memory.
void GrPlotNC(int32_t x, int32_t y, GrColor c);

// Pixel (x, y) of the current context when the w x h box from there lies
// wholly inside its frame, with *pitch the step from one row to the next;
// null when it does not. The box counts as drawn, so that a caller that then
// writes its pixels needs no check per pixel and the screen still knows they
// changed.
uint8_t *GrBoxPixelsNC(int32_t x, int32_t y, int32_t w, int32_t h, int32_t *pitch);

// Fonts and text. GrLoadFont looks in the directories of GRXFONT
// (colon-separated) when it is set, else in the program's own font directory;
// null when the font is not found or not a valid 2048-byte 8 x 8 font.
GrFont *GrLoadFont(const char *name);
void GrUnloadFont(GrFont *f);
void GrDrawChar(int32_t chr, int32_t x, int32_t y, const GrTextOption *opt);
void GrDrawString(const void *text, int32_t len, int32_t x, int32_t y, const GrTextOption *opt);

// Mouse.
int GrMouseDetect();
void GrMouseInitN(int32_t queue_size);
GrCursor *GrBuildCursor(const char *pixels, int32_t pitch, int32_t w, int32_t h, int32_t xo,
                        int32_t yo, const GrColor *ctable); // ctable[0] = count, then colours
void GrDestroyCursor(GrCursor *c);
void GrMouseSetCursor(GrCursor *c);
void GrMouseDisplayCursor();
void GrMouseEraseCursor();
void GrMouseEventEnable(int enable_kb, int enable_ms);
void GrMouseGetEventT(int32_t flags, GrMouseEvent *ev, long timeout_ms);
// Hides the pointer while a rectangle of the screen is drawn with the NC
// operations; the token is 0 when nothing was hidden.
int GrMouseBlock(GrContext *c, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void GrMouseUnBlock(int token);
