// Start-up and shutdown: read the image, open the screen, draw it once, run
// the editor until Escape, and give everything back.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sysio.h"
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

// Every start-up failure: its one line on standard output, then status 1.
[[noreturn]] static void startFailure(const char *fmt, const char *name = "")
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
        startFailure("Cannot allocate enough memory.\n");
    }
    if (grx_read_full(fd, buf, size) != (ssize_t)size) {
        // The file shrank or failed under us: an image with a wrong length
        // would show, and later save, bytes that were never read.
        close(fd);
        free(buf);
        startFailure("Cannot read all of %s.\n", fn);
    }
    close(fd);
    *rom = buf;
    return size;
}

void initPal()
{
    GrFreeColor(GrBlack());
    GrFreeColor(GrWhite());
    for (int32_t i = 0; i < PAL_COUNT; i++)
        pal[i] = GrAllocColor(red[i], green[i], blue[i]);
    ctable[1] = pal[PAL_BLACK];
    ctable[2] = pal[PAL_WHITE];
}

// Descriptors 0, 1 and 2 that were closed at start go to /dev/null, so that
// nothing opened later (the display connection, an image) takes their
// numbers and receives what is meant for the standard streams.
static void openStandardStreams()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (got >= 0 && got != fd)
                close(got);
        }
}

int main(int argc, char **argv)
{
    openStandardStreams();
    // Past a file size limit a write fails (EFBIG) and Save says so, instead
    // of the signal ending the program with the edits.
    signal(SIGXFSZ, SIG_IGN);
    kb_install(0);
    GrSetDriver();
    if (!GrDriverInfo()->vdriver)
        startFailure("No graphics driver found\n");
    if (!GrMouseDetect())
        startFailure("No mouse driver detected\n");
    const char *fn = argc > 1 ? argv[1] : fndefault;
    romsize = loadRom(fn, &rom);
    if (romsize == 0)
        startFailure("Error opening file or file zero length.\n");
    GrSetMode(GR_width_height_color_graphics, SCREEN_W, SCREEN_H, PAL_COUNT);
    initPal();
    GrCursor *pointer = GrBuildCursor(&mc[0][0], 10, 10, 16, 1, 1, ctable);
    GrMouseInitN(128);
    GrMouseSetCursor(pointer);
    GrClearScreen(pal[PAL_BLACK]);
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
