// The input script of the headless driver: one command a line, parsed whole
// before the session starts so that a bad script fails before anything is
// drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum HeadlessOp {
    HS_PRESS,   // mouse button down at (x, y)
    HS_RELEASE, // mouse button up at (x, y)
    HS_MOVE,    // mouse motion to (x, y)
    HS_KEY,     // one key press: key, mods
    HS_DOWN,    // key counts as held from now on
    HS_UP,      // key no longer held
    HS_PASS,    // end of this poll's input; count - 1 empty polls follow
    HS_SHOT,    // screenshot to file, with the pointer when pointer is set
    HS_TITLE,   // the window title as a line of text to file
};

struct HeadlessCmd {
    HeadlessOp op;
    int line; // line number in the script, from 1
    int32_t x = 0, y = 0;
    int32_t button = 0; // GR_M_LEFT, GR_M_RIGHT or GR_M_MIDDLE
    uint32_t key = 0;   // key code 0x01..0x7F
    uint32_t mods = 0;  // KB_*_FLAG bits
    uint32_t count = 1; // polls a pass stands for
    std::string file;
    bool pointer = false;
};

// Parses a whole script. On an error returns false with *err set to
// "FNAME:LINE: what is wrong"; *cmds then holds the lines before it.
bool headless_parse(const std::string &text, const std::string &fname,
                    std::vector<HeadlessCmd> *cmds, std::string *err);
