// Fuzzes the editor on an image of arbitrary bytes: the end of the input is
// read as a session of clicks, keys and held keys in every mode (navigation,
// selection, typing, base tiles, pattern entry, Find, Replace, Undo), the
// rest is the image. The session runs through the real event loop with the
// headless driver; the image buffer is exactly as long as the image, so the
// sanitizers catch any access past its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "zekto.h"

namespace
{

int script_fd = -1;
std::string script_path;

std::string hex(uint32_t k)
{
    char buf[8];
    snprintf(buf, sizeof buf, "0x%02x", k);
    return buf;
}

std::string at(int32_t x, int32_t y)
{
    return std::to_string(x) + " " + std::to_string(y) + "\n";
}

// A release position: inside a button most often, else anywhere on or
// just off the screen, but never on Save, which would write to disk.
void position(FuzzedDataProvider &in, int32_t *x, int32_t *y)
{
    if (in.ConsumeBool()) {
        int32_t b = in.ConsumeIntegralInRange<int32_t>(0, BTN_COUNT - 1);
        const Button &k = btn[b == BTN_SAVE ? BTN_UNDO : b];
        *x = (k.x1 + k.x2) / 2;
        *y = (k.y1 + k.y2) / 2;
        return;
    }
    const Button &save = btn[BTN_SAVE];
    *x = in.ConsumeIntegralInRange<int32_t>(-2, 641);
    *y = in.ConsumeIntegralInRange<int32_t>(-2, 351);
    if (save.x1 < *x && *x < save.x2 && save.y1 < *y && *y < save.y2)
        *y = save.y1; // its frame, which hits nothing
}

std::string session(FuzzedDataProvider &in)
{
    static const char *const kMods[] = {"shift", "ctrl", "alt", "caps", "num"};
    static const uint32_t kGrey[] = {KB_SCAN_HOME,  KB_SCAN_UP,  KB_SCAN_PGUP, KB_SCAN_LEFT,
                                     KB_SCAN_RIGHT, KB_SCAN_END, KB_SCAN_DOWN, KB_SCAN_PGDN};
    std::string s;
    int ops = in.ConsumeIntegralInRange<int>(0, 48);
    for (int i = 0; i < ops; i++) {
        int32_t x, y;
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
        case 1:
            position(in, &x, &y);
            s += "release " + at(x, y);
            break;
        case 2: {
            // Any key but Escape, which would end the session early.
            s += "key " + hex(in.ConsumeIntegralInRange<uint32_t>(KB_SCAN_ESC + 1, KB_CODE_MAX));
            uint8_t m = in.ConsumeIntegral<uint8_t>();
            for (int b = 0; b < 5; b++)
                if (m & (1 << b))
                    s += std::string(" ") + kMods[b];
            s += "\n";
            break;
        }
        case 3:
        case 4: {
            uint32_t k = in.ConsumeBool()
                             ? kGrey[in.ConsumeIntegralInRange<int>(0, 7)]
                             : in.ConsumeIntegralInRange<uint32_t>(KB_SCAN_ESC + 1, KB_CODE_MAX);
            s += (in.ConsumeBool() ? "down " : "up ") + hex(k) + "\n";
            break;
        }
        case 5:
            position(in, &x, &y);
            s += (in.ConsumeBool() ? "press " : "move ") + at(x, y);
            break;
        default:
            s += "pass " + std::to_string(in.ConsumeIntegralInRange<int>(1, 4)) + "\n";
            break;
        }
    }
    return s + "pass\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The script lives in memory: nothing is left on disk however the run ends.
    script_fd = memfd_create("zekto-fuzz-script", MFD_CLOEXEC);
    if (script_fd < 0)
        abort();
    script_path = "/proc/self/fd/" + std::to_string(script_fd);
    std::string font = ZEKTO_FONT_FILE;
    setenv("GRXFONT", font.substr(0, font.rfind('/')).c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string script = session(in); // from the end of the input
    std::vector<uint8_t> image = in.ConsumeRemainingBytes<uint8_t>();
    if (image.empty())
        image.push_back(0);

    if (ftruncate(script_fd, 0) != 0 ||
        pwrite(script_fd, script.data(), script.size(), 0) != (ssize_t)script.size())
        abort();
    if (!GrSetDriver(("headless script=" + script_path).c_str()))
        abort();

    // Start-up as the program does it, from the graphics mode on.
    kb_install(0);
    GrSetMode(GR_width_height_color_graphics, SCREEN_W, SCREEN_H, PAL_COUNT);
    initPal();
    initPointer();
    GrClearScreen(pal[PAL_BLACK]);
    GrMouseDisplayCursor();
    GrMouseEventEnable(0, 1);

    resetEditor();
    romsize = (uint32_t)image.size();
    rom = (uint8_t *)malloc(romsize);
    memcpy(rom, image.data(), romsize);
    initTiles();
    if (mfctx)
        DataShow();
    else
        initData(); // the hex digit strip lasts, as in the program
    if (fnt)
        GrUnloadFont(fnt);
    initGui();
    runGui();

    GrSetMode(GR_default_text);
    free(rom);
    resetEditor(); // frees the undo records
    return 0;
}
