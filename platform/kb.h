// The keyboard layer: a queue of key presses and the table of keys held down,
// filled by the active graphics driver.
#pragma once

#include <cstdint>

// Key codes: a plain key has its set-1 scan code (1..0x5D); a key that a PC
// keyboard sends with the E0 prefix has a code of its own from 0x60. Every
// code a driver can deliver is named here, and the drivers' key tables, the
// script's key names and the tests all use these names.
enum {
    KB_SCAN_ESC = 0x01,
    KB_SCAN_1 = 0x02,
    KB_SCAN_2 = 0x03,
    KB_SCAN_3 = 0x04,
    KB_SCAN_4 = 0x05,
    KB_SCAN_5 = 0x06,
    KB_SCAN_6 = 0x07,
    KB_SCAN_7 = 0x08,
    KB_SCAN_8 = 0x09,
    KB_SCAN_9 = 0x0A,
    KB_SCAN_0 = 0x0B,
    KB_SCAN_MINUS = 0x0C,
    KB_SCAN_EQUALS = 0x0D,
    KB_SCAN_BACKSPACE = 0x0E,
    KB_SCAN_TAB = 0x0F,
    KB_SCAN_Q = 0x10,
    KB_SCAN_W = 0x11,
    KB_SCAN_E = 0x12,
    KB_SCAN_R = 0x13,
    KB_SCAN_T = 0x14,
    KB_SCAN_Y = 0x15,
    KB_SCAN_U = 0x16,
    KB_SCAN_I = 0x17,
    KB_SCAN_O = 0x18,
    KB_SCAN_P = 0x19,
    KB_SCAN_LBRACKET = 0x1A,
    KB_SCAN_RBRACKET = 0x1B,
    KB_SCAN_ENTER = 0x1C,
    KB_SCAN_LCTRL = 0x1D,
    KB_SCAN_A = 0x1E,
    KB_SCAN_S = 0x1F,
    KB_SCAN_D = 0x20,
    KB_SCAN_F = 0x21,
    KB_SCAN_G = 0x22,
    KB_SCAN_H = 0x23,
    KB_SCAN_J = 0x24,
    KB_SCAN_K = 0x25,
    KB_SCAN_L = 0x26,
    KB_SCAN_SEMICOLON = 0x27,
    KB_SCAN_APOSTROPHE = 0x28,
    KB_SCAN_GRAVE = 0x29,
    KB_SCAN_LSHIFT = 0x2A,
    KB_SCAN_BACKSLASH = 0x2B,
    KB_SCAN_Z = 0x2C,
    KB_SCAN_X = 0x2D,
    KB_SCAN_C = 0x2E,
    KB_SCAN_V = 0x2F,
    KB_SCAN_B = 0x30,
    KB_SCAN_N = 0x31,
    KB_SCAN_M = 0x32,
    KB_SCAN_COMMA = 0x33,
    KB_SCAN_PERIOD = 0x34,
    KB_SCAN_SLASH = 0x35,
    KB_SCAN_RSHIFT = 0x36,
    KB_SCAN_KP_MULTIPLY = 0x37,
    KB_SCAN_LALT = 0x38,
    KB_SCAN_SPACE = 0x39,
    KB_SCAN_CAPSLOCK = 0x3A,
    KB_SCAN_F1 = 0x3B,
    KB_SCAN_F2 = 0x3C,
    KB_SCAN_F3 = 0x3D,
    KB_SCAN_F4 = 0x3E,
    KB_SCAN_F5 = 0x3F,
    KB_SCAN_F6 = 0x40,
    KB_SCAN_F7 = 0x41,
    KB_SCAN_F8 = 0x42,
    KB_SCAN_F9 = 0x43,
    KB_SCAN_F10 = 0x44,
    KB_SCAN_NUMLOCK = 0x45,
    KB_SCAN_SCROLLLOCK = 0x46,
    KB_SCAN_KP7 = 0x47,
    KB_SCAN_KP8 = 0x48,
    KB_SCAN_KP9 = 0x49,
    KB_SCAN_KP_MINUS = 0x4A,
    KB_SCAN_KP4 = 0x4B,
    KB_SCAN_KP5 = 0x4C,
    KB_SCAN_KP6 = 0x4D,
    KB_SCAN_KP_PLUS = 0x4E,
    KB_SCAN_KP1 = 0x4F,
    KB_SCAN_KP2 = 0x50,
    KB_SCAN_KP3 = 0x51,
    KB_SCAN_KP0 = 0x52,
    KB_SCAN_KP_PERIOD = 0x53,
    KB_SCAN_NONUS_BACKSLASH = 0x56, // the extra key left of Z on ISO boards
    KB_SCAN_F11 = 0x57,
    KB_SCAN_F12 = 0x58,
    KB_SCAN_KP_ENTER = 0x60, // from here on the keys sent with E0
    KB_SCAN_RCTRL = 0x61,
    KB_SCAN_KP_DIVIDE = 0x62,
    KB_SCAN_PRINTSCREEN = 0x63,
    KB_SCAN_RALT = 0x64,
    KB_SCAN_PAUSE = 0x65,
    KB_SCAN_HOME = 0x66, // the grey cursor block, sent with E0
    KB_SCAN_UP = 0x67,
    KB_SCAN_PGUP = 0x68,
    KB_SCAN_LEFT = 0x69,
    KB_SCAN_RIGHT = 0x6A,
    KB_SCAN_END = 0x6B,
    KB_SCAN_DOWN = 0x6C,
    KB_SCAN_PGDN = 0x6D,
    KB_SCAN_INSERT = 0x6E,
    KB_SCAN_DELETE = 0x6F,
    KB_SCAN_LGUI = 0x70,
    KB_SCAN_RGUI = 0x71,
    KB_SCAN_MENU = 0x72,
};

enum { KB_CODE_MAX = 0x7F }; // codes are 1..KB_CODE_MAX

// Modifier state, bits 8..15 of a kb_keypress value.
enum {
    KB_SHIFT_FLAG = 0x0100,
    KB_CTRL_FLAG = 0x0200,
    KB_ALT_FLAG = 0x0400,
    KB_CAPSLOCK_FLAG = 0x0800,
    KB_NUMLOCK_FLAG = 0x1000,
    KB_SCROLLOCK_FLAG = 0x2000,
};

int kb_install(unsigned flags); // 0 when installed; kb_remove then also runs at exit
void kb_remove();
void kb_update();
int kb_kbhit();                                // non-zero while a press waits
unsigned kb_keypress();                        // oldest press: code | modifiers << 8; 0 if none
unsigned kb_keycode(unsigned k);               // character of key code k, unshifted US table
extern volatile char _kb_key[KB_CODE_MAX + 1]; // non-zero while the key with that code is held

// What the drivers feed in.
// A press fed while the queue is full is dropped: a driver keeps input
// waiting meanwhile.
void kb_feed_press(unsigned code, unsigned mods); // mods: the KB_*_FLAG bits
bool kb_queue_full();
void kb_feed_state(unsigned code, bool down);
void kb_release_all(); // every key counts as released (focus lost)
