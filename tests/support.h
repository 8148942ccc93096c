// What the tests share: a scratch directory, running the zekto program in it
// with the headless driver, reading the screenshots it writes, the model of
// what the tile window, the data window and the status line show, and the
// script steps that drive the editor.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "buttons.h"

typedef std::vector<uint8_t> Bytes;

// A file's bytes, empty when it cannot be read.
Bytes read_file(const std::string &path);

// A fresh directory, removed with everything in it when the test ends.
struct Scratch {
    std::string dir;
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string path(const std::string &name) const;
    void write(const std::string &name, const Bytes &data) const;
    void write(const std::string &name, const std::string &text) const;
    Bytes read(const std::string &name) const; // empty when missing
    bool exists(const std::string &name) const;
};

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out; // standard output
    std::string err; // standard error
};

// Runs the program in dir with GRX20DRV = drv and the given arguments; the
// extra environment entries are "NAME=value" (a bare "NAME" unsets it).
// GRXFONT points at the build's font unless extra sets it. A file size
// limit (bytes, >= 0) makes every write past it fail as on a full disk.
RunResult run_zekto(const Scratch &dir, const std::vector<std::string> &args,
                    const std::string &drv, const std::vector<std::string> &env = {},
                    long long fsize_limit = -1);

// The environment entry that a sanitizer build needs under a tracer such as
// strace: the leak check cannot run under ptrace. run_zekto_via sets it.
std::string traced_asan_options();

// Runs the program as run_zekto does (no size limit), started through the
// command in wrapper (strace and its options, say), which is given the
// program and its arguments; the program runs as traced_asan_options says.
RunResult run_zekto_via(const std::vector<std::string> &wrapper, const Scratch &dir,
                        const std::vector<std::string> &args, const std::string &drv,
                        const std::vector<std::string> &env = {});

// Runs zekto-tool in dir with the given arguments, standard input empty;
// with stdout_file (such as /dev/full) its standard output goes there.
RunResult run_tool(const Scratch &dir, const std::vector<std::string> &args,
                   const std::string &stdout_file = "");
// The same with stdin_text (at most 64 KiB) on a pipe as standard input.
RunResult run_tool_input(const Scratch &dir, const std::vector<std::string> &args,
                         const std::string &stdin_text);

// The program name found in PATH, as a path; empty when there is none.
std::string find_in_path(const std::string &name);

// In a child process: sets each "NAME=value" entry and unsets each bare "NAME".
void apply_env(const std::vector<std::string> &entries);

// The environment entry by which the program finds the panel font that the
// build made: "GRXFONT=" and that font's directory.
std::string font_env();

// In a child process: runs argv[0] (searched in PATH) with argv; exit status
// 127 when it cannot be started.
[[noreturn]] void exec_argv(const std::vector<std::string> &argv);

// zekto-tool started in dir with its standard streams on /dev/null; the
// caller waits for it.
pid_t start_tool(const Scratch &dir, const std::vector<std::string> &args);

// Reads both pipes until they close, into *out and *err, and closes them;
// false when timeout_ms (none when < 0) ran out first.
bool read_pipes(int out_fd, int err_fd, std::string *out, std::string *err, int timeout_ms = -1);

// Writes script text to "script.txt" in dir and runs the headless driver on
// it with the given arguments ("GRX20DRV=headless script=script.txt").
RunResult run_script(const Scratch &dir, const std::string &script,
                     const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                     long long fsize_limit = -1);

// An 8-bit indexed screenshot.
struct Shot {
    int w = 0, h = 0;
    Bytes px;                   // colour values, row by row
    std::vector<uint32_t> rgb;  // palette: 0xRRGGBB of each colour value
    int at(int x, int y) const; // colour value at (x, y), -1 outside
    // Number of pixels in the box (x1, y1)-(x2, y2) inclusive whose value is not c.
    int count_not(int x1, int y1, int x2, int y2, int c) const;
};
Shot load_shot(const std::string &file); // fails the test when it cannot be read

// The panel font as built (2048 bytes: glyph c in bytes 8c..8c+7).
const Bytes &font_bytes();

// Number of pixels that differ from the text drawn with the panel font,
// left-aligned with its top-left corner at (x, y), fg on bg.
int text_mismatch(const Shot &s, const std::string &text, int x, int y, int fg, int bg);

// Pixels on the one-pixel outline of the box (x1, y1)-(x2, y2) that are not c.
int outline_not(const Shot &s, int x1, int y1, int x2, int y2, int c);

// ---------------------------------------------------------------------------
// Images

// An image of n bytes made by f(i), i = 0..n-1.
template <class F> Bytes make_image(size_t n, F f)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)f(i);
    return b;
}

// n bytes with no pattern, so that neighbouring tiles differ and all four
// colours show in no regular order.
Bytes noise(size_t n);

// Image offsets and the byte values written there.
typedef std::vector<std::pair<uint32_t, uint8_t>> Changes;

// img with the changes applied; every offset must lie in img.
Bytes with(Bytes img, const Changes &changes);

// "" when got equals want, else the sizes or the first differing bytes.
std::string diff(const Bytes &got, const Bytes &want);

// ---------------------------------------------------------------------------
// What the windows show

// Colour index of pixel (col, row) of the 2-bit planar tile at pos, or 0 (the
// blank box) when the tile's 16 bytes do not all lie in img.
int tile_index(const Bytes &img, uint32_t pos, int col, int row);

// Pixels of the 8 x 8 box at (x, y) that differ from the tile at pos.
int tile_mismatch(const Shot &s, const Bytes &img, uint32_t pos, int x, int y);

// Pixels of the tile window's 32 x 32 tiles that differ from the image from gpos.
int tile_window_mismatch(const Shot &s, const Bytes &img, uint32_t gpos);

// Pixels of the data window's tiles that differ from the bytes from dpos drawn
// through the base tile at tpos; a cell past the end of the image must be
// black whole (9 x 17, its gap lines on the right and below included).
int data_tiles_mismatch(const Shot &s, const Bytes &img, uint32_t dpos, uint32_t tpos);

// Colour of pixel (col, row) of the 3 x 8 glyph of hex digit d: 15 lit, 0 not.
int digit_pixel(int d, int col, int row);

// Pixels of the 3 x 8 box at (x, y) that differ from hex digit d.
int digit_mismatch(const Shot &s, int d, int x, int y);

// The two digits of byte v, the high one at (x, y), the low one 4 columns on.
int byte_digits_mismatch(const Shot &s, int v, int x, int y);

// The two digits under the tile of data-window cell (col, row) against byte v.
int cell_digits_mismatch(const Shot &s, int col, int row, uint8_t v);

// The status line's text for the three offsets.
std::string status_text(uint32_t gpos, uint32_t tpos, uint32_t dpos);

// Pixels that differ from status_text of the offsets drawn white on black at
// the status line's place, (286, 292).
int status_mismatch(const Shot &s, uint32_t gpos, uint32_t tpos, uint32_t dpos);

// ---------------------------------------------------------------------------
// Script steps

// Every test builds its scripts from these steps. A step that acts ends with
// the pass that handles it.

// A left release at (x, y), then a pass.
std::string click_at(int32_t x, int32_t y);

// A left release in the middle of button b, then a pass.
inline std::string press_button_step(int32_t b)
{
    return click_at(button_x(b), button_y(b));
}

// Presses of the panel buttons: a left release in the middle of each one, from
// the editor's own button table (test_panel checks it against the screen).
namespace press
{
inline const std::string kSelectBank = press_button_step(BTN_SELECT_BANK);
inline const std::string kEditTiles = press_button_step(BTN_EDIT_TILES);
inline const std::string kEditData = press_button_step(BTN_EDIT_DATA);
inline const std::string kSearch = press_button_step(BTN_SEARCH);
inline const std::string kReplaceMode = press_button_step(BTN_REPLACE_MODE);
inline const std::string kTile = press_button_step(BTN_TILE);
inline const std::string kData = press_button_step(BTN_DATA);
inline const std::string kEdit = press_button_step(BTN_EDIT);
inline const std::string kWildcard = press_button_step(BTN_WILDCARD);
inline const std::string kFind = press_button_step(BTN_FIND);
inline const std::string kFindNext = press_button_step(BTN_FIND_NEXT);
inline const std::string kReplace = press_button_step(BTN_REPLACE);
inline const std::string kUndo = press_button_step(BTN_UNDO);
inline const std::string kSave = press_button_step(BTN_SAVE);
} // namespace press

// A screenshot to file, taken in the pass the script is in (no pass of its own).
std::string shot(const std::string &file);

// A release inside tile-window cell (col, row), then a pass.
std::string click_tile(int col, int row);

// A release inside data-window cell (col, row), then a pass.
std::string click_cell(int col, int row);

// A release on the cell of offset off while the data window starts at 0, then a pass.
std::string click_byte(uint32_t off);

// One key press a pass; a word may carry modifiers ("a shift").
std::string keys(const std::vector<std::string> &words);

// The keys named in keys (separated by spaces) held down together for
// exactly the given number of passes.
std::string hold(const std::string &keys, int passes);

// ---------------------------------------------------------------------------
// A run of the program on one image

// The program run on an image given as "img.bin", in a scratch directory.
struct Session {
    Scratch dir;
    RunResult run;
    Session() = default;
    // Runs script after the start-up pass; see ASSERT_RAN.
    Session(const Bytes &img, const std::string &script);
    Shot shot(const std::string &file) const; // a screenshot the script took
    Bytes saved() const;                      // what Save wrote: "zekto.smc"
};

// Runs script on img in s as Session's constructor does, expecting status 0.
void run_on(Session &s, const Bytes &img, const std::string &script);

// Ends the test unless the session's program ended with status 0.
#define ASSERT_RAN(session)                                                                        \
    ASSERT_EQ((session).run.status, 0) << (session).run.out << (session).run.err
