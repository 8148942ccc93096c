// The keyboard layer: a FIFO of key presses and the table of keys held down.
// The active driver fills both; the editor only reads them.
#include "kb.h"

#include <cstdlib>
#include <cstring>

#include "driver.h"

volatile char _kb_key[KB_CODE_MAX + 1];

namespace
{
enum { QUEUE_LEN = 128 };
unsigned queue[QUEUE_LEN];
unsigned q_head = 0, q_count = 0;
bool exit_hook = false;

void clear_state()
{
    q_head = q_count = 0;
    for (volatile char &k : _kb_key)
        k = 0;
}

// Unshifted US characters of the plain codes 0x00..0x5F; 0 marks a key
// without a character (it gives 0x100 + code).
const unsigned char plain_chars[0x60] = {
    0,   0x1B, '1', '2', '3', '4', '5', '6', '7',  '8', '9', '0',  '-',  '=', 0x08, 0x09, // 0x00
    'q', 'w',  'e', 'r', 't', 'y', 'u', 'i', 'o',  'p', '[', ']',  0x0D, 0,   'a',  's',  // 0x10
    'd', 'f',  'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',  'x', 'c',  'v',  // 0x20
    'b', 'n',  'm', ',', '.', '/', 0,   '*', 0,    ' ', 0,   0,    0,    0,   0,    0,    // 0x30
    0,   0,    0,   0,   0,   0,   0,   '7', '8',  '9', '-', '4',  '5',  '6', '+',  '1',  // 0x40
    '2', '3',  '0', '.', 0,   0,   0,   0,   0,    0,   0,   0,    0,    0,   0,    0,    // 0x50
};
} // namespace

int kb_install(unsigned flags)
{
    (void)flags;
    clear_state();
    if (!exit_hook) {
        // The keyboard is handed back on every way out, failures included.
        atexit(kb_remove);
        exit_hook = true;
    }
    return 0;
}

void kb_remove()
{
    clear_state();
}

void kb_update()
{
    grx_pump_keys();
}

int kb_kbhit()
{
    return q_count > 0;
}

unsigned kb_keypress()
{
    if (q_count == 0)
        return 0;
    unsigned v = queue[q_head];
    q_head = (q_head + 1) % QUEUE_LEN;
    q_count--;
    return v;
}

unsigned kb_keycode(unsigned k)
{
    if (k == 0 || k > KB_CODE_MAX)
        return 0;
    if (k < 0x60 && plain_chars[k])
        return plain_chars[k];
    if (k == KB_SCAN_KP_ENTER)
        return 0x0D;
    if (k == KB_SCAN_KP_DIVIDE)
        return '/';
    return 0x100 + k;
}

bool kb_queue_full()
{
    return q_count >= QUEUE_LEN;
}

void kb_feed_press(unsigned code, unsigned mods)
{
    if (code < 1 || code > KB_CODE_MAX || kb_queue_full())
        return;
    queue[(q_head + q_count) % QUEUE_LEN] = code | (mods & 0xFF00);
    q_count++;
}

void kb_feed_state(unsigned code, bool down)
{
    if (code >= 1 && code <= KB_CODE_MAX)
        _kb_key[code] = down ? 1 : 0;
}

void kb_release_all()
{
    for (volatile char &k : _kb_key)
        k = 0;
}
