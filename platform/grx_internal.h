// What the kit's own files share and nothing outside the kit sees: the screen
// and the current context, the record of what drawing changed since the
// driver last showed the screen, and the device in use.
#pragma once

#include <cstdint>

#include "grx.h"

struct GrDevice;

// The screen: GRX_W x GRX_H colour values that exist from program start, so
// that nothing drawn before the mode is set can reach a null context.
extern uint8_t grx_screen_mem[GRX_W * GRX_H];
extern GrContext grx_screen;
extern GrContext *grx_current; // current context, never null

// The device GrSetDriver made; null when there is none.
extern GrDevice *grx_device;

// What drawing on the screen has changed since the driver last showed it:
// columns lo[y]..hi[y] of each row y (lo > hi: none), and the rows top..bottom
// that hold any (top > bottom: nothing). Every operation that writes to the
// screen widens it, so that the driver converts and uploads only that.
struct GrDamage {
    int16_t lo[GRX_H], hi[GRX_H];
    int32_t top, bottom;
};
extern GrDamage grx_damage;

// Adds the box (x1, y1)-(x2, y2) of screen pixels, corners in order and
// inside the screen (grx_draw.cpp, where the drawing calls inline it).
void grx_damage_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
