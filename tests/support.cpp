/*
 * Runs the program and its tool in child processes for the tests, each in a scratch directory that
 * goes away with its object, and checks the screenshots and files they leave. A test builds an
 * image and a script from the step helpers, Session writes both out and runs them, and the shot is
 * loaded and compared with the image. The run_ helpers share run_program, which redirects, calls a
 * setup step, execs and collects output and status. The mismatch functions return a count of wrong
 * pixels, so 0 means a match.
 */
#include "support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A file that cannot be opened gives empty bytes and no test failure, so a caller cannot tell it
// from an empty file.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Scratch::Scratch()
{
    std::string tmpl = (fs::temp_directory_path() / "zekto-test-XXXXXX").string();
    // mkdtemp writes the name it picked over the X's, so it needs a writable buffer that ends in a
    // zero byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    dir = buf.data();
}

Scratch::~Scratch()
{
    // Every step here reports through ec instead of throwing, since an exception leaving a
    // destructor would end the test program. Permissions are added to an entry before the iterator
    // moves on, so a locked subdirectory is readable by the time it is entered. Symbolic links are
    // skipped because the change would reach their target, perhaps outside the directory.
    std::error_code ec;
    // Make everything writable again so that permission tests clean up too.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
}

std::string Scratch::path(const std::string &name) const
{
    return dir + "/" + name;
}

void Scratch::write(const std::string &name, const Bytes &data) const
{
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write((const char *)data.data(), (std::streamsize)data.size());
    if (!f)
        ADD_FAILURE() << "cannot write " << path(name);
}

void Scratch::write(const std::string &name, const std::string &text) const
{
    write(name, Bytes(text.begin(), text.end()));
}

Bytes Scratch::read(const std::string &name) const
{
    return read_file(path(name));
}

// lstat does not follow a link, so a symbolic link counts as existing even when its target is
// missing.
bool Scratch::exists(const std::string &name) const
{
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

// Returns the first executable match in PATH order, or "" when there is none. Empty entries are
// skipped, not taken as the current directory: "/a::/b" tries only /a and /b.
std::string find_in_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With start equal to the size, after a trailing colon, the last entry is empty: it is skipped
    // and start moves past the end.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string file = p.substr(start, end - start) + "/" + name;
        if (end > start && access(file.c_str(), X_OK) == 0)
            return file;
        start = end + 1;
    }
    return "";
}

// "NAME=value" sets a variable and a bare "NAME" removes it. Only the first '=' splits, so "A=b=c"
// gives A the value "b=c". Entries apply in order, so a later one wins. It changes the calling
// process, which is why the runs call it in the child.
void apply_env(const std::vector<std::string> &entries)
{
    for (const std::string &e : entries) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

// GRXFONT gets the directory that holds the font file, not the file itself.
std::string font_env()
{
    std::string font = ZEKTO_FONT_FILE;
    return "GRXFONT=" + font.substr(0, font.rfind('/'));
}

// Replaces the process and never returns. argv must not be empty and needs the closing null
// pointer that execvp looks for. When the exec fails, _exit leaves with 127 without flushing stdio
// buffers copied from the parent by fork, which would print their text twice.
void exec_argv(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Returns at once with the child's pid, so the caller has to wait for it. The tool's output is
// dropped; status 125 means the scratch directory could not be entered.
pid_t start_tool(const Scratch &dir, const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.dir.c_str()) != 0)
            _exit(125);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> argv = {ZEKTO_TOOL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_argv(argv);
    }
    return pid;
}

// Reads both pipes together, because a child blocked on one full pipe would never finish the
// other. Takes over both descriptors and closes them whatever happens. Returns false when the time
// ran out, with what arrived until then kept in *out and *err; a negative timeout_ms waits without
// limit.
bool read_pipes(int out_fd, int err_fd, std::string *out, std::string *err, int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string *into[2] = {out, err};
    int open_fds = 2;
    bool in_time = true;
    while (open_fds > 0) {
        int wait = -1;
        if (timeout_ms >= 0) {
            // The time left is worked out afresh on each turn, so steady output cannot stretch the
            // deadline. It is cut to whole milliseconds: 0.9 ms left counts as none.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                in_time = false;
                break;
            }
            wait = (int)left;
        }
        if (poll(fds, 2, wait) < 0) {
            if (errno == EINTR)
                continue; // the events are stale: poll again
            break;
        }
        for (int i = 0; i < 2; i++) {
            // A closed pipe may report POLLHUP without POLLIN, so both lead to a read; testing
            // POLLIN alone could spin forever at the end of the output.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished pipe keeps its slot while
                // the other goes on.
                fds[i].fd = -1;
                open_fds--;
            } else {
                into[i]->append(buf, (size_t)n);
            }
        }
    }
    for (struct pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    return in_time;
}

// Runs argv in dir with standard input from /dev/null; setup runs in the
// child just before the exec.
template <class Setup>
static RunResult run_program(const Scratch &dir, const std::vector<std::string> &argv, Setup setup)
{
    RunResult r;
    int outp[2], errp[2];
    if (pipe(outp) || pipe(errp)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The child's own failures use high codes: 126 for the directory, 127 for the exec, and
        // 125 where a setup step cannot redirect.
        if (chdir(dir.dir.c_str()))
            _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(errp[0]);
        // The standard descriptors are already in place, so setup can put something else over
        // them, and what it does to limits or the environment stays in the child.
        setup();
        exec_argv(argv);
    }
    // The parent must drop its write ends, or the pipes would never report their end and
    // read_pipes would wait forever.
    close(outp[1]);
    close(errp[1]);
    // Read before waiting: a child with more output than a pipe holds exits only once someone has
    // drained it.
    read_pipes(outp[0], errp[0], &r.out, &r.err);
    int st = 0;
    waitpid(pid, &st, 0);
    // A death by signal is given the shell's way: SIGABRT, 6, becomes 134.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// argv comes in holding what goes before the program, a wrapper command or nothing. A negative
// fsize_limit sets no limit.
static RunResult run_zekto_argv(const Scratch &dir, std::vector<std::string> argv,
                                const std::vector<std::string> &args, const std::string &drv,
                                const std::vector<std::string> &env, long long fsize_limit)
{
    argv.push_back(ZEKTO_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir, argv, [&] {
        if (fsize_limit >= 0) {
            // Ignored SIGXFSZ survives exec: the write then fails with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {(rlim_t)fsize_limit, (rlim_t)fsize_limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // The driver and font are set first so that the caller's env can override or remove them.
        setenv("GRX20DRV", drv.c_str(), 1);
        apply_env({font_env()});
        apply_env(env);
    });
}

RunResult run_zekto(const Scratch &dir, const std::vector<std::string> &args,
                    const std::string &drv, const std::vector<std::string> &env,
                    long long fsize_limit)
{
    return run_zekto_argv(dir, {}, args, drv, env, fsize_limit);
}

// Puts detect_leaks=0 after the options already set, where the last value wins: "a=1" becomes
// "ASAN_OPTIONS=a=1:detect_leaks=0". LeakSanitizer cannot work in a process that is being traced.
std::string traced_asan_options()
{
    const char *was = getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (was && *was ? std::string(was) + ":" : "") +
           "detect_leaks=0";
}

// The sanitizer options go last, so they replace an ASAN_OPTIONS given in env. The variables are
// set before the wrapper starts, which therefore sees them too.
RunResult run_zekto_via(const std::vector<std::string> &wrapper, const Scratch &dir,
                        const std::vector<std::string> &args, const std::string &drv,
                        const std::vector<std::string> &env)
{
    std::vector<std::string> all = env;
    all.push_back(traced_asan_options());
    return run_zekto_argv(dir, wrapper, args, drv, all, -1);
}

// With stdout_file the tool writes there and the result's out stays empty. The file must already
// exist, as it is opened without being created or emptied, and a relative name counts from the
// scratch directory.
RunResult run_tool(const Scratch &dir, const std::vector<std::string> &args,
                   const std::string &stdout_file)
{
    std::vector<std::string> argv = {ZEKTO_TOOL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir, argv, [&] {
        if (stdout_file.empty())
            return;
        int fd = open(stdout_file.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(125);
    });
}

RunResult run_tool_input(const Scratch &dir, const std::vector<std::string> &args,
                         const std::string &stdin_text)
{
    int in[2];
    if (pipe(in)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return RunResult();
    }
    // The whole text fits the pipe's buffer, so it is written before the run.
    if (write(in[1], stdin_text.data(), stdin_text.size()) != (ssize_t)stdin_text.size())
        ADD_FAILURE() << "cannot write the standard input";
    // Closed before the fork, so the child inherits no write end and the tool meets the end of its
    // input after the text.
    close(in[1]);
    std::vector<std::string> argv = {ZEKTO_TOOL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_program(dir, argv, [&] {
        if (dup2(in[0], 0) < 0)
            _exit(125);
    });
    close(in[0]);
    return r;
}

// The driver setting names the script without a directory, which works because the child has moved
// into dir.
RunResult run_script(const Scratch &dir, const std::string &script,
                     const std::vector<std::string> &args, const std::vector<std::string> &env,
                     long long fsize_limit)
{
    dir.write("script.txt", script);
    return run_zekto(dir, args, "headless script=script.txt", env, fsize_limit);
}

// Outside the image the answer is -1, which no palette index equals. An area that runs off the
// shot, or an empty Shot after a failed load, thus counts as wrong instead of reading past px.
int Shot::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return -1;
    return px[(size_t)y * (size_t)w + (size_t)x];
}

// Both corners belong to the area: (0, 0) to (3, 1) looks at 8 pixels.
int Shot::count_not(int x1, int y1, int x2, int y2, int c) const
{
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            n += at(x, y) != c;
    return n;
}

Shot load_shot(const std::string &file)
{
    // The low-level reader keeps the file's own colour values; the
    // simplified one may renumber the palette.
    Shot s;
    FILE *volatile fp = fopen(file.c_str(), "rb"); // volatile: it outlives a longjmp
    if (!fp) {
        ADD_FAILURE() << "cannot open " << file << ": " << strerror(errno);
        return s;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here. s may be half filled by then, so a fresh empty
    // Shot is returned in its place.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "cannot decode " << file;
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return Shot();
    }
    png_init_io(png, fp);
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8) {
        ADD_FAILURE() << file << " is not an 8-bit indexed PNG";
    } else {
        s.w = (int)png_get_image_width(png, info);
        s.h = (int)png_get_image_height(png, info);
        png_bytepp rows = png_get_rows(png, info);
        s.px.resize((size_t)s.w * (size_t)s.h);
        // Packing gives each pixel a byte of its own, so a row is w bytes. The rows belong to info
        // and go with it, hence the copy.
        for (int y = 0; y < s.h; y++)
            memcpy(&s.px[(size_t)y * (size_t)s.w], rows[y], (size_t)s.w);
        png_colorp plte = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &plte, &n);
        // Colours are kept as 0xRRGGBB: red FF, green 80, blue 00 gives 0xFF8000.
        for (int i = 0; i < n; i++)
            s.rgb.push_back((uint32_t)plte[i].red << 16 | (uint32_t)plte[i].green << 8 |
                            plte[i].blue);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    return s;
}

const Bytes &font_bytes()
{
    static Bytes font = read_file(ZEKTO_FONT_FILE);
    return font;
}

// Compares whole 8 by 8 character cells, so unlit pixels must be bg. The font is 256 glyphs of 8
// bytes, one byte a row with the leftmost pixel in the top bit. A font of any other size gives -1,
// which still differs from a match.
int text_mismatch(const Shot &s, const std::string &text, int x, int y, int fg, int bg)
{
    const Bytes &font = font_bytes();
    if (font.size() != 2048)
        return -1;
    int bad = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // 'A' is 65, so its glyph starts at 520. Without the cast a character above 0x7F could be
        // negative and index before the font.
        const uint8_t *g = &font[8 * (uint8_t)text[i]];
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                bad += s.at(x + 8 * (int)i + c, y + r) != ((g[r] >> (7 - c)) & 1 ? fg : bg);
    }
    return bad;
}

// The upright sides leave out the corner rows, so corners count once: a 4 by 4 frame checks 4 + 4
// + 2 + 2 = 12 pixels.
int outline_not(const Shot &s, int x1, int y1, int x2, int y2, int c)
{
    return s.count_not(x1, y1, x2, y1, c) + s.count_not(x1, y2, x2, y2, c) +
           s.count_not(x1, y1 + 1, x1, y2 - 1, c) + s.count_not(x2, y1 + 1, x2, y2 - 1, c);
}

// ---------------------------------------------------------------------------
// Images

Bytes noise(size_t n)
{
    // The product is cut to 32 bits and its top byte kept, so the bytes look random but are the
    // same in every run: 00, 9E, 3C for the first three.
    return make_image(n, [](size_t i) { return (uint32_t)(i * 2654435761u) >> 24; });
}

// Works on its own copy of img. An offset past the end throws instead of growing the image, and a
// later change to the same offset wins.
Bytes with(Bytes img, const Changes &changes)
{
    for (const auto &c : changes)
        img.at(c.first) = c.second;
    return img;
}

// Empty when the two are equal. Different sizes are reported alone, and otherwise at most the
// first 8 differing bytes are listed, to keep a failure readable.
std::string diff(const Bytes &got, const Bytes &want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + ", want " + std::to_string(want.size());
    std::string d;
    int shown = 0;
    for (size_t i = 0; i < got.size() && shown < 8; i++) {
        if (got[i] != want[i]) {
            char buf[48];
            snprintf(buf, sizeof buf, "[0x%zx] 0x%02x want 0x%02x; ", i, got[i], want[i]);
            d += buf;
            shown++;
        }
    }
    return d;
}

// ---------------------------------------------------------------------------
// What the windows show

int tile_index(const Bytes &img, uint32_t pos, int col, int row)
{
    // A tile not wholly inside the image reads as colour 0. The sum is made in 64 bits, since a
    // pos near the top of 32 bits would wrap round and pass.
    if ((uint64_t)pos + 16 > img.size())
        return 0;
    // A tile is 16 bytes, two for each row: the first holds the low bits of the colours, the
    // second the high bits, leftmost pixel in bit 7. Bytes 80 and C0 make the first two pixels 3
    // and 2.
    int lo = (img[pos + 2 * row] >> (7 - col)) & 1;
    int hi = (img[pos + 2 * row + 1] >> (7 - col)) & 1;
    return lo + 2 * hi;
}

int tile_mismatch(const Shot &s, const Bytes &img, uint32_t pos, int x, int y)
{
    int bad = 0;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++)
            bad += s.at(x + col, y + row) != tile_index(img, pos, col, row);
    return bad;
}

// The window shows 32 by 32 tiles, 16 KiB from gpos, so a row takes 32 x 16 = 512 bytes. Tiles
// stand 9 pixels apart, 8 of their own and one between, which is not checked.
int tile_window_mismatch(const Shot &s, const Bytes &img, uint32_t gpos)
{
    int bad = 0;
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 32; c++)
            bad += tile_mismatch(s, img, gpos + 512 * r + 16 * c, 9 * c + 1, 9 * r + 1);
    return bad;
}

int data_tiles_mismatch(const Shot &s, const Bytes &img, uint32_t dpos, uint32_t tpos)
{
    int bad = 0;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 32; c++) {
            // Each cell stands for one byte at dpos, and that byte picks the tile: 0x12 with tpos
            // 0x1000 shows the tile at 0x1120.
            uint64_t p = (uint64_t)dpos + 32 * r + c;
            int x = 352 + 9 * c, y = 1 + 18 * r;
            if (p >= img.size())
                bad += s.count_not(x, y, x + 8, y + 16, 0);
            else
                bad += tile_mismatch(s, img, tpos + 16 * img[p], x, y);
        }
    return bad;
}

// The hex digit glyphs 0..F: eight rows of three pixels, left to right, '1' lit.
static const char *const kHexGlyph[16][8] = {
    {"010", "101", "101", "101", "101", "101", "101", "010"}, // 0
    {"010", "110", "010", "010", "010", "010", "010", "111"}, // 1
    {"010", "101", "001", "001", "010", "100", "100", "111"}, // 2
    {"010", "101", "001", "010", "001", "001", "101", "010"}, // 3
    {"100", "100", "101", "101", "111", "001", "001", "001"}, // 4
    {"111", "100", "100", "110", "001", "001", "101", "010"}, // 5
    {"010", "101", "100", "100", "110", "101", "101", "010"}, // 6
    {"111", "001", "001", "001", "010", "010", "010", "010"}, // 7
    {"010", "101", "101", "010", "101", "101", "101", "010"}, // 8
    {"010", "101", "101", "011", "001", "001", "101", "010"}, // 9
    {"010", "101", "101", "111", "101", "101", "101", "101"}, // A
    {"110", "101", "101", "110", "101", "101", "101", "110"}, // B
    {"010", "101", "100", "100", "100", "100", "101", "010"}, // C
    {"110", "101", "101", "101", "101", "101", "101", "110"}, // D
    {"111", "100", "100", "110", "100", "100", "100", "111"}, // E
    {"111", "100", "100", "110", "100", "100", "100", "100"}, // F
};

// d must be 0 to 15. Lit pixels have colour 15 and the others 0, so the background is checked as
// well.
int digit_pixel(int d, int col, int row)
{
    return kHexGlyph[d][row][col] == '1' ? 15 : 0;
}

int digit_mismatch(const Shot &s, int d, int x, int y)
{
    int bad = 0;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 3; col++)
            bad += s.at(x + col, y + row) != digit_pixel(d, col, row);
    return bad;
}

int byte_digits_mismatch(const Shot &s, int v, int x, int y)
{
    // High digit first, the low one 4 pixels on: three for the glyph and one between, which is not
    // checked.
    return digit_mismatch(s, (v >> 4) & 15, x, y) + digit_mismatch(s, v & 15, x + 4, y);
}

int cell_digits_mismatch(const Shot &s, int col, int row, uint8_t v)
{
    // The digits start 9 pixels below the top of the cell's tile, at 10 where the tile starts at
    // 1.
    return byte_digits_mismatch(s, v, 352 + 9 * col, 10 + 18 * row);
}

std::string status_text(uint32_t gpos, uint32_t tpos, uint32_t dpos)
{
    char buf[64];
    // Six digits at least, padded with zeros: 0x1a2b shows as 0x001a2b. Even three values of eight
    // digits fit buf.
    snprintf(buf, sizeof buf, "gpos: 0x%6.6x tpos: 0x%6.6x dpos: 0x%6.6x", gpos, tpos, dpos);
    return buf;
}

int status_mismatch(const Shot &s, uint32_t gpos, uint32_t tpos, uint32_t dpos)
{
    return text_mismatch(s, status_text(gpos, tpos, dpos), 286, 292, 15, 0);
}

// ---------------------------------------------------------------------------
// Script steps

std::string click_at(int32_t x, int32_t y)
{
    return "release " + std::to_string(x) + " " + std::to_string(y) + "\npass\n";
}

std::string shot(const std::string &file)
{
    return "shot " + file + "\n";
}

std::string click_tile(int col, int row)
{
    // Tile col covers x from 9 * col + 1 to 9 * col + 8, so adding 4 lands inside it; rows work
    // the same way.
    return click_at(9 * col + 4, 9 * row + 4);
}

std::string click_cell(int col, int row)
{
    // Four pixels into the cell's tile, which starts at (352, 1), and so above its digits.
    return click_at(356 + 9 * col, 5 + 18 * row);
}

// off counts from the first byte shown, 32 to a row: 70 is column 6, row 2. Only offsets below 512
// fall in the 16 rows of the window.
std::string click_byte(uint32_t off)
{
    return click_cell((int)(off % 32), (int)(off / 32));
}

std::string keys(const std::vector<std::string> &words)
{
    std::string s;
    for (const std::string &w : words)
        s += "key " + w + "\npass\n";
    return s;
}

// Presses every key before the passes and lets go after them, so they are down together: "a b"
// with 3 gives down a, down b, pass 3, up a, up b. Names are split at single blanks.
std::string hold(const std::string &keys, int passes)
{
    std::string down, up;
    size_t at = 0;
    while (at < keys.size()) {
        size_t sp = keys.find(' ', at);
        std::string k = keys.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
        down += "down " + k + "\n";
        up += "up " + k + "\n";
        at = sp == std::string::npos ? keys.size() : sp + 1;
    }
    return down + "pass " + std::to_string(passes) + "\n" + up;
}

// ---------------------------------------------------------------------------
// A run of the program on one image

Session::Session(const Bytes &img, const std::string &script)
{
    dir.write("img.bin", img);
    run = run_script(dir, "pass\n" + script, {"img.bin"});
}

Shot Session::shot(const std::string &file) const
{
    return load_shot(dir.path(file));
}

// Empty when the run left no such file.
Bytes Session::saved() const
{
    return dir.read("zekto.smc");
}

// Runs again in the session's own directory, so files from the earlier run are still there unless
// this one replaces them.
void run_on(Session &s, const Bytes &img, const std::string &script)
{
    s.dir.write("img.bin", img);
    s.run = run_script(s.dir, "pass\n" + script, {"img.bin"});
    EXPECT_EQ(s.run.status, 0) << s.run.err;
}
