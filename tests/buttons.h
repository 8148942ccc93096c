// The panel's buttons as the tests that press them by number see them (the
// image fuzzer reads btn itself): the frames come from the editor's own
// table, so a new button is pressed too. test_panel checks that table
// against the screen.
#pragma once

#include <cstdint>

#include "zekto.h"

// Whether a release at (x, y) hits button b: strictly inside its frame.
inline bool inside_button(int32_t b, int32_t x, int32_t y)
{
    const Button &k = btn[b];
    return k.x1 < x && x < k.x2 && k.y1 < y && y < k.y2;
}

// The middle of button b, where a release surely hits it.
inline int32_t button_x(int32_t b)
{
    return (btn[b].x1 + btn[b].x2) / 2;
}
inline int32_t button_y(int32_t b)
{
    return (btn[b].y1 + btn[b].y2) / 2;
}
