// What the tests share: a scratch directory, running the zekto program in it
// with the headless driver, and reading the screenshots it writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<uint8_t> Bytes;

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

// Writes script text to "script.txt" in dir and runs the headless driver on
// it with the given arguments ("GRX20DRV=headless script=script.txt").
RunResult run_script(const Scratch &dir, const std::string &script,
                     const std::vector<std::string> &args,
                     const std::vector<std::string> &env = {}, long long fsize_limit = -1);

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

// An image of n bytes made by f(i), i = 0..n-1.
template <class F> Bytes make_image(size_t n, F f)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)f(i);
    return b;
}
