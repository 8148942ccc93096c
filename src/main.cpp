// Start-up and shutdown: read the image, open the screen, draw it once, run
// the editor until Escape, and give everything back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zekto.h"

// White arrow with a black outline; 1 outline, 2 fill, 0 clear.
const char mc[16][10] = {
    {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 2, 1, 0, 0, 0, 0, 0, 0},
    {1, 2, 2, 2, 1, 0, 0, 0, 0, 0}, {1, 2, 2, 2, 2, 1, 0, 0, 0, 0}, {1, 2, 2, 2, 2, 2, 1, 0, 0, 0},
    {1, 2, 2, 2, 2, 2, 2, 1, 0, 0}, {1, 2, 2, 2, 2, 2, 2, 2, 1, 0}, {1, 2, 2, 2, 2, 2, 2, 2, 2, 1},
    {1, 2, 2, 2, 2, 2, 1, 1, 1, 1}, {1, 2, 2, 1, 2, 2, 1, 0, 0, 0}, {1, 2, 1, 0, 1, 2, 2, 1, 0, 0},
    {1, 1, 0, 0, 1, 2, 2, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 2, 2, 1, 0}, {0, 0, 0, 0, 0, 1, 2, 2, 1, 0},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
};

// Palette intensities: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 15 white.
static const int32_t red[16] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
static const int32_t green[16] = {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
static const int32_t blue[16] = {0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};

static void startFailure(const char *fmt, const char *name)
{
    printf(fmt, name);
    exit(1);
}

uint32_t loadRom(const char *fn, uint8_t **rom)
{
    // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are
    // images, so a directory or a device is refused like a missing file.
    int fd = open(fn, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        startFailure("Cannot open %s.\n", fn);
    }
    if ((uint64_t)st.st_size > UINT32_MAX) {
        close(fd);
        startFailure("Cannot open %s: images of 4 GiB or more do not fit 32-bit offsets.\n", fn);
    }
    uint32_t size = (uint32_t)st.st_size;
    if (size == 0) {
        close(fd);
        return 0;
    }
    uint8_t *buf = (uint8_t *)malloc(size);
    if (!buf) {
        close(fd);
        printf("Cannot allocate enough memory.\n");
        exit(1);
    }
    uint32_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The file shrank or failed under us: an image with a wrong length
            // would show, and later save, bytes that were never read.
            close(fd);
            free(buf);
            startFailure("Cannot read all of %s.\n", fn);
        }
        got += (uint32_t)n;
    }
    close(fd);
    *rom = buf;
    return size;
}

void initPal()
{
    GrFreeColor(GrBlack());
    GrFreeColor(GrWhite());
    for (int32_t i = 0; i < 16; i++)
        pal[i] = GrAllocColor(red[i], green[i], blue[i]);
    ctable[1] = pal[0];
    ctable[2] = pal[15];
}

int main(int argc, char **argv)
{
    kb_install(0);
    GrSetDriver();
    if (!GrDriverInfo()->vdriver) {
        printf("No graphics driver found\n");
        exit(1);
    }
    if (!GrMouseDetect()) {
        printf("No mouse driver detected\n");
        exit(1);
    }
    const char *fn = argc > 1 ? argv[1] : fndefault;
    romsize = loadRom(fn, &rom);
    if (romsize == 0) {
        printf("Error opening file or file zero length.\n");
        exit(1);
    }
    GrSetMode(GR_width_height_color_graphics, SCREEN_W, SCREEN_H, 16);
    initPal();
    GrCursor *pointer = GrBuildCursor(&mc[0][0], 10, 10, 16, 1, 1, ctable);
    GrMouseInitN(128);
    GrMouseSetCursor(pointer);
    GrClearScreen(pal[0]);
    GrMouseDisplayCursor();
    GrMouseEventEnable(0, 1);
    initTiles();
    initData();
    initGui();
    runGui();
    GrSetMode(GR_default_text);
    free(rom);
    rom = nullptr;
    kb_remove();
    return 0;
}
