// Builds the demo image samples/demo.smc from the panel font, and the
// script sample (a little LoROM image with a pointer table, its project
// file and table) for zekto-tool's dump-script and insert-script.
//
// Usage: mkdemo FONT.fnt OUTPUT.smc
//        mkdemo --script DIR      writes DIR/script-demo.sfc, .toml, .tbl
//
// The image is 16384 bytes, exactly one tile window (32 x 32 tiles of 16
// bytes; tile-window cell (c, r) at gpos 0 is the tile at 512r + 16c):
//
//   0x0000-0x01FF  demo text: 16 lines of 32 characters, one byte a
//                  character, stored as font-tile numbers (ASCII - 0x20).
//                  With the base tile at 0x0200 the data window shows it
//                  line by line. Line 13 reads "HELLO WORLD": "HELLO" at
//                  0x01AA, "WORLD" at 0x01B0 (the word to search for and
//                  replace, e.g. by "ZEKTO").
//   0x0200-0x07FF  font tiles: tile n = glyph 0x20 + n, n = 0..95, drawn in
//                  colour 3 (both planes hold the glyph row). They fill
//                  tile-window rows 1..3, so ASCII code a sits in cell
//                  (a mod 32, a / 32); the space is cell (0, 1), tile 0x0200.
//   0x0800-0x3FFF  a 256 x 224 pixel landscape, 32 x 28 tiles in row-major
//                  order: picture tile (tc, tr) at 0x0800 + 512tr + 16tc,
//                  tile-window rows 4..31.
//
// Everything is integer arithmetic, so the output is the same byte for byte
// wherever it is built.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const uint32_t kImageSize = 16384;
const uint32_t kTextPos = 0x0000;
const uint32_t kFontTilesPos = 0x0200;
const uint32_t kPicturePos = 0x0800;
const int kPicW = 256, kPicH = 224;

// One line a data-window row of 32 cells.
// clang-format off
const char *const kText[16] = {
    "        ZEKTO DEMO IMAGE        ", // 0x0000
    "        ----------------        ", // 0x0020
    "Select Bank: click the space    ", // 0x0040
    "tile (column 0, tile row 1) to  ", // 0x0060
    "make it the base tile.          ", // 0x0080
    "                                ", // 0x00A0
    "Edit Data: click a byte, type   ", // 0x00C0
    "two hex digits. Undo undoes it. ", // 0x00E0
    "                                ", // 0x0100
    "Search: click letter tiles, then", // 0x0120
    "Find. Replace: click new letter ", // 0x0140
    "tiles, then press Replace.      ", // 0x0160
    "                                ", // 0x0180
    "          HELLO WORLD           ", // 0x01A0
    "                                ", // 0x01C0
    "Make it HELLO ZEKTO, then Save. ", // 0x01E0
};
// clang-format on

// Colour indices of the tile format.
enum { BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3 };

// sin(2 pi a / 1024) scaled by 1024, from Bhaskara's rational
// approximation: smooth enough for hills and free of libm differences.
int isin(int a)
{
    a &= 1023;
    int64_t x = a & 511, p = 512;
    int64_t v = 1024 * 16 * x * (p - x) / (5 * p * p - 4 * x * (p - x));
    return (int)(a < 512 ? v : -v);
}

struct Picture {
    uint8_t px[kPicH][kPicW] = {};
    void set(int x, int y, int c)
    {
        if (x >= 0 && x < kPicW && y >= 0 && y < kPicH)
            px[y][x] = (uint8_t)c;
    }
};

// Small deterministic generator for the stars and the ripples.
struct Lcg {
    uint32_t s;
    uint32_t next(uint32_t n)
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    }
};

// Row y of a band from y0 to y1 that passes from colour a to colour b in
// stripes of b that thicken downwards, 8 rows a stripe period.
int stripes(int y, int y0, int y1, int a, int b)
{
    int k = (y - y0) * 9 / (y1 - y0); // 0..8 rows of b out of 8
    return (y - y0) % 8 < k ? b : a;
}

const int kHorizon = 168; // first row of water
const int kSunX = 172, kSunY = 92, kSunR = 30;

int farRidge(int x)
{
    return 120 + (12 * isin(x * 4 + 100) + 6 * isin(x * 11 + 300)) / 1024;
}

int nearRidge(int x)
{
    return 148 + (12 * isin(x * 3 + 700) + 4 * isin(x * 9)) / 1024;
}

void drawSky(Picture &p)
{
    for (int y = 0; y < kHorizon; y++)
        for (int x = 0; x < kPicW; x++) {
            int c;
            if (y < 24)
                c = BLACK;
            else if (y < 80)
                c = stripes(y, 24, 80, BLACK, BLUE);
            else if (y < 112)
                c = BLUE;
            else
                c = stripes(y, 112, kHorizon, BLUE, CYAN);
            p.px[y][x] = (uint8_t)c;
        }
    Lcg r{12345};
    for (int i = 0; i < 48; i++) {
        int x = (int)r.next(kPicW), y = (int)r.next(64);
        if (p.px[y][x] != BLACK)
            continue;
        int c = r.next(3) == 0 ? CYAN : BLUE;
        p.set(x, y, c);
        if (i % 9 == 0) { // a few bright ones with rays
            p.set(x - 1, y, BLUE);
            p.set(x + 1, y, BLUE);
            p.set(x, y - 1, BLUE);
            p.set(x, y + 1, BLUE);
            p.set(x, y, CYAN);
        }
    }
}

// A cyan disc cut by slits of sky that widen towards the horizon.
void drawSun(Picture &p)
{
    for (int y = kSunY - kSunR; y <= kSunY + kSunR; y++)
        for (int x = kSunX - kSunR; x <= kSunX + kSunR; x++) {
            int dx = x - kSunX, dy = y - kSunY;
            if (dx * dx + dy * dy > kSunR * kSunR)
                continue;
            if (dy > 0 && dy % 6 < 1 + dy / 9)
                continue; // slits every 6 rows, thicker further down
            p.set(x, y, CYAN);
        }
}

// Three birds, small black chevrons against the blue sky.
void drawBirds(Picture &p)
{
    static const int at[3][2] = {{60, 82}, {74, 76}, {88, 86}};
    for (const auto &b : at)
        for (int i = 0; i <= 3; i++) {
            p.set(b[0] - i, b[1] - (i == 3 ? 1 : i / 2), BLACK);
            p.set(b[0] + i, b[1] - (i == 3 ? 1 : i / 2), BLACK);
        }
}

void drawHills(Picture &p)
{
    // Far range: dithered green, its ridge drawn solid.
    for (int x = 0; x < kPicW; x++) {
        int top = farRidge(x);
        for (int y = top; y < kHorizon; y++)
            p.px[y][x] = (uint8_t)(y == top || ((x + y) & 1) ? GREEN : BLACK);
    }
    // Near hills: solid green with black pines along the ridge.
    for (int x = 0; x < kPicW; x++)
        for (int y = nearRidge(x); y < kHorizon; y++)
            p.px[y][x] = GREEN;
    static const int pines[] = {14, 22, 41, 96, 104, 118, 200, 212, 236};
    static const int crown[12] = {0, 0, 1, 1, 2, 1, 2, 3, 2, 3, 4, 0}; // half widths, top down
    for (int x : pines) {
        int top = nearRidge(x) - 9;
        for (int h = 0; h < 12; h++)
            for (int d = -crown[h]; d <= crown[h]; d++)
                p.set(x + d, top + h, BLACK);
    }
    // A dark shore line where the hills meet the water.
    for (int x = 0; x < kPicW; x++)
        p.px[kHorizon - 1][x] = BLACK;
}

// Blue water with cyan ripples and the sun's broken reflection.
void drawWater(Picture &p)
{
    Lcg r{777};
    for (int y = kHorizon; y < kPicH; y++) {
        int depth = y - kHorizon; // 0 at the horizon
        for (int x = 0; x < kPicW; x++)
            p.px[y][x] = BLUE;
        if (depth % 3 == 2)
            continue;
        // Reflection: narrow near the horizon, wider near the viewer.
        int half = 6 + depth / 2 - (depth % 3) * 2;
        int shift = (int)r.next(5) - 2;
        for (int x = kSunX - half + shift; x <= kSunX + half + shift; x++)
            p.set(x, y, (x + depth) % 7 == 0 ? BLUE : CYAN);
        // Ripples: short dashes, longer and more of them near the viewer.
        int n = 2 + depth / 8;
        for (int i = 0; i < n; i++) {
            int x0 = (int)r.next(kPicW), len = 2 + (int)r.next(2 + depth / 6);
            for (int x = x0; x < x0 + len; x++)
                if (x < kSunX - 40 || x > kSunX + 40)
                    p.set(x, y, CYAN);
        }
    }
}

// One 2-bit planar tile row: the low plane, then the high plane, bit 7
// leftmost.
void packRow(const uint8_t *px, uint8_t *out)
{
    uint8_t lo = 0, hi = 0;
    for (int c = 0; c < 8; c++) {
        lo = (uint8_t)(lo | ((px[c] & 1) << (7 - c)));
        hi = (uint8_t)(hi | (((px[c] >> 1) & 1) << (7 - c)));
    }
    out[0] = lo;
    out[1] = hi;
}

// The script sample: 64 KiB, two 32 KiB LoROM banks. Bank 1 (file
// 0x8000-0xFFFF, reached as 0x81:8000 through the FastROM mirror) holds a
// table of six 2-byte pointers at 0x8000, the strings from 0x8010 on, and
// free space (0xFF) from 0xF000 to its end. Text is ASCII with 0x00 ending
// a string, 0x01 a line break and 0x10 the hero's name; pointer 5 shares
// the string of pointer 0.
const char *const kScriptText[] = {
    "Welcome to Zekto Village!",
    "The old bridge is out.\x01Take the east road.",
    "\x10 found a key!",
    "Yes",
    "No",
};
const uint32_t kScriptPointers = 0x8000, kScriptStrings = 0x8010, kScriptFree = 0xF000;

bool writeFile(const std::string &path, const void *data, size_t size)
{
    FILE *out = fopen(path.c_str(), "wb");
    bool ok = out && fwrite(data, 1, size, out) == size;
    if (out && fclose(out) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "%s: cannot write\n", path.c_str());
    return ok;
}

int writeScriptSample(const std::string &dir)
{
    std::vector<uint8_t> img(0x10000, 0);
    std::fill(img.begin() + kScriptFree, img.end(), 0xFF);
    uint32_t at = kScriptStrings;
    for (uint32_t i = 0; i < 6; i++) {
        uint32_t target = at;
        if (i == 5) {
            target = kScriptStrings; // shared with pointer 0
        } else {
            for (const char *c = kScriptText[i]; *c; c++)
                img[at++] = (uint8_t)*c;
            img[at++] = 0x00;
        }
        const uint32_t address = 0x8000 + (target - 0x8000); // bank 0x81, low 16 bits
        img[kScriptPointers + 2 * i] = (uint8_t)(address & 0xFF);
        img[kScriptPointers + 2 * i + 1] = (uint8_t)(address >> 8);
    }
    std::string table = "# ASCII, with a few control codes\n/00=<end>\n*01\n10=<hero>\n";
    for (int c = 0x20; c < 0x7F; c++) {
        char line[8];
        snprintf(line, sizeof line, "%02X=%c\n", c, c);
        table += line;
    }
    const std::string project = "# The script sample: see samples/README.md\n"
                                "table = \"script-demo.tbl\"\n"
                                "\n"
                                "[[block]]\n"
                                "name = \"dialog\"\n"
                                "map = \"lorom\"\n"
                                "pointers = 0x8000\n"
                                "count = 6\n"
                                "size = 2\n"
                                "bank = 0x81\n"
                                "free = [[0xF000, 0xFFFF]]\n";
    return writeFile(dir + "/script-demo.sfc", img.data(), img.size()) &&
                   writeFile(dir + "/script-demo.tbl", table.data(), table.size()) &&
                   writeFile(dir + "/script-demo.toml", project.data(), project.size())
               ? 0
               : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--script")
        return writeScriptSample(argv[2]);
    if (argc != 3) {
        fprintf(stderr, "usage: mkdemo FONT.fnt OUTPUT.smc\n       mkdemo --script DIR\n");
        return 2;
    }
    std::vector<uint8_t> font(2049);
    FILE *in = fopen(argv[1], "rb");
    size_t got = in ? fread(font.data(), 1, font.size(), in) : 0;
    if (in)
        fclose(in);
    if (got != 2048) {
        fprintf(stderr, "%s: not a 2048-byte font file\n", argv[1]);
        return 1;
    }

    std::vector<uint8_t> img(kImageSize, 0);

    for (uint32_t line = 0; line < 16; line++) {
        if (strlen(kText[line]) != 32) {
            fprintf(stderr, "mkdemo: text line %u is not 32 characters\n", line);
            return 1;
        }
        for (uint32_t i = 0; i < 32; i++)
            img[kTextPos + 32 * line + i] = (uint8_t)(kText[line][i] - 0x20);
    }

    for (uint32_t n = 0; n < 96; n++)
        for (uint32_t r = 0; r < 8; r++) {
            uint8_t row = font[8 * (0x20 + n) + r];
            img[kFontTilesPos + 16 * n + 2 * r] = row;
            img[kFontTilesPos + 16 * n + 2 * r + 1] = row;
        }

    static Picture pic;
    drawSky(pic);
    drawSun(pic);
    drawBirds(pic);
    drawHills(pic);
    drawWater(pic);
    for (uint32_t tr = 0; tr < kPicH / 8; tr++)
        for (uint32_t tc = 0; tc < kPicW / 8; tc++)
            for (uint32_t r = 0; r < 8; r++)
                packRow(&pic.px[8 * tr + r][8 * tc],
                        &img[kPicturePos + 512 * tr + 16 * tc + 2 * r]);

    FILE *out = fopen(argv[2], "wb");
    bool ok = out && fwrite(img.data(), 1, img.size(), out) == img.size();
    if (out && fclose(out) != 0)
        ok = false;
    if (!ok) {
        fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
