// Start-up and shutdown: read the image, open the screen, draw it once, run
// the editor until Escape, and give everything back.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "number.h"
#include "report.h"
#include "zekto.h"

// Every start-up failure: its one line on standard output, then status 1.
[[noreturn]] __attribute__((format(printf, 1, 2))) static void startFailure(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    exit(1);
}

// Start-up options. They come before the image name and are read only while
// the arguments begin with "--"; "--" ends them, and any other word (an
// unknown "--xyz" too) is the image name.
static const char usageHead[] =
    "usage: zekto [OPTIONS] [IMAGE]\n"
    "\n"
    "Shows the cartridge image IMAGE (zekto.smc in the current directory when\n"
    "none is named) as tiles and as bytes, for viewing and editing.\n"
    "\n"
    "Options, before IMAGE (\"--\" ends them):\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "  --base OFF        start with the base tile at offset OFF, the tile window\n"
    "                    on the row that holds it (OFF 0 to the image's size)\n"
    "  --goto OFF        start with the data window at offset OFF\n"
    "  --save FILE       Save writes FILE instead of zekto.smc and keeps the file\n"
    "                    it replaces as FILE with its extension replaced by .BAK\n"
    "  --format FMT      the tile format every tile is shown in (gb by default):\n";
// The formats come from the library's table, so that a format added there
// is offered here too.
static const char usageTail[] =
    "                    (man zekto-tool has their layouts)\n"
    "Offsets are decimal or 0x-hexadecimal; --base=OFF and the like work too.\n"
    "\n"
    "Example: zekto --base 0x200 samples/demo.smc opens the demo image already\n"
    "reading as text.\n"
    "\n"
    "More in man zekto.\n";

// What the options asked for; empty where an option was not given.
static std::string optBase, optGoto, optSave;

// The value of option name at argv[*i], as "--name VALUE" or "--name=VALUE";
// false when argv[*i] is another word.
static bool optionValue(int argc, char **argv, int *i, const char *name, std::string *value)
{
    const char *a = argv[*i];
    size_t n = strlen(name);
    if (strncmp(a, name, n) != 0 || (a[n] != 0 && a[n] != '='))
        return false;
    if (a[n] == '=') {
        *value = a + n + 1;
    } else {
        if (*i + 1 >= argc)
            startFailure("%s needs a value\n", name);
        *value = argv[++*i];
    }
    if (value->empty())
        startFailure("%s needs a value\n", name);
    return true;
}

// An offset option's value; a value that is no number fails at once.
static uint64_t offsetValue(const char *name, const std::string &value)
{
    zekto::Result<uint64_t> n = zekto::parseNumber(value);
    if (!n && n.failure().kind == zekto::NUMBER_OUT_OF_RANGE)
        startFailure("%s %s is out of range (more than 2^64-1)\n", name, value.c_str());
    if (!n)
        startFailure("%s %s is not a number (decimal or 0x-hexadecimal)\n", name, value.c_str());
    return *n;
}

// An offset option's value once the image is read: 0 to romsize.
static uint32_t offsetInImage(const char *name, const std::string &value, const char *image)
{
    uint64_t n = offsetValue(name, value);
    if (n > romsize)
        startFailure("%s %s lies past the end of %s (%u bytes)\n", name, value.c_str(), image,
                     romsize);
    return (uint32_t)n;
}

// Ends the program after --help or --version: status 0 once what they
// printed is out, 2 when it could not be written (a full disk, a closed
// pipe), so that a lost text is never reported as success.
[[noreturn]] static void exitPrinted()
{
    if (fflush(stdout) == 0 && !ferror(stdout))
        exit(0);
    zekto::sys::report(std::string("cannot write to standard output: ") + strerror(errno));
    _exit(2);
}

// Reads the options; the index of the image name (argc when there is none).
static int readOptions(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
        std::string v;
        if (strcmp(argv[i], "--") == 0)
            return i + 1;
        if (strcmp(argv[i], "--help") == 0) {
            printf("%s                    %s\n%s", usageHead,
                   zekto::tileFormatNames(", ", SHOWN_BITS).c_str(), usageTail);
            exitPrinted();
        }
        if (strcmp(argv[i], "--version") == 0) {
            puts("zekto 0.8");
            exitPrinted();
        }
        if (optionValue(argc, argv, &i, "--base", &optBase)) {
            offsetValue("--base", optBase);
            continue;
        }
        if (optionValue(argc, argv, &i, "--goto", &optGoto)) {
            offsetValue("--goto", optGoto);
            continue;
        }
        if (optionValue(argc, argv, &i, "--save", &optSave))
            continue;
        if (optionValue(argc, argv, &i, "--format", &v)) {
            // Any format of the library's table with few enough bits a pixel.
            std::string shown = zekto::tileFormatNames(", ", SHOWN_BITS);
            std::optional<zekto::TileFormat> f = zekto::tileFormatNamed(v);
            if (!f)
                startFailure("--format %s is not a tile format (%s)\n", v.c_str(), shown.c_str());
            if (zekto::tileFormatInfo(*f).bits > SHOWN_BITS)
                startFailure("--format %s has %d bits a pixel, more than the editor shows; it "
                             "shows %s\n",
                             v.c_str(), zekto::tileFormatInfo(*f).bits, shown.c_str());
            setTileFormat(*f);
            continue;
        }
        break; // not an option: the image name
    }
    return i;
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
    if (zekto::sys::readFull(fd, buf, size) != (ssize_t)size) {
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
    int first = readOptions(argc, argv);
    kb_install(0);
    GrSetDriver();
    if (!GrDriverInfo()->vdriver)
        startFailure("No graphics driver found\n");
    if (!GrMouseDetect())
        startFailure("No mouse driver detected\n");
    const char *fn = first < argc ? argv[first] : fndefault;
    romsize = loadRom(fn, &rom);
    if (romsize == 0)
        startFailure("Error opening file or file zero length.\n");
    if (!optBase.empty()) {
        // As if that tile had been chosen with Select Bank, on the top row of
        // the tile window.
        tpos = offsetInImage("--base", optBase, fn);
        gpos = tpos - tilebytes * ((tpos % tilerow) / tilebytes);
    }
    if (!optGoto.empty())
        dpos = offsetInImage("--goto", optGoto, fn);
    if (!optSave.empty())
        setSaveFile(optSave);
    initTitle(fn);
    GrSetMode(GR_width_height_color_graphics, SCREEN_W, SCREEN_H, PAL_COUNT);
    initPal();
    initPointer();
    GrClearScreen(pal[PAL_BLACK]);
    GrMouseDisplayCursor();
    GrMouseEventEnable(0, 1);
    initTiles();
    initData();
    initGui();
    // A new base tile empties the pattern fields and shows them so.
    if (!optBase.empty())
        showSearch();
    runGui();
    GrSetMode(GR_default_text);
    free(rom);
    rom = nullptr;
    kb_remove();
    return 0;
}
