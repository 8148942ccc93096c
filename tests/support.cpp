#include "support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

Scratch::Scratch()
{
    std::string tmpl = (fs::temp_directory_path() / "zekto-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    dir = buf.data();
}

Scratch::~Scratch()
{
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
    std::ifstream f(path(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Scratch::exists(const std::string &name) const
{
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

RunResult run_zekto(const Scratch &dir, const std::vector<std::string> &args,
                    const std::string &drv, const std::vector<std::string> &env,
                    long long fsize_limit)
{
    RunResult r;
    int outp[2], errp[2];
    if (pipe(outp) || pipe(errp)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.dir.c_str()))
            _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(errp[0]);
        if (fsize_limit >= 0) {
            // Ignored SIGXFSZ survives exec: the write then fails with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {(rlim_t)fsize_limit, (rlim_t)fsize_limit};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        setenv("GRX20DRV", drv.c_str(), 1);
        std::string font = ZEKTO_FONT_FILE;
        setenv("GRXFONT", font.substr(0, font.rfind('/')).c_str(), 1);
        for (const std::string &e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> argv;
        argv.push_back((char *)ZEKTO_BIN);
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(ZEKTO_BIN, argv.data());
        _exit(127);
    }
    close(outp[1]);
    close(errp[1]);
    struct pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            } else {
                (i ? r.err : r.out).append(buf, (size_t)n);
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

RunResult run_script(const Scratch &dir, const std::string &script,
                     const std::vector<std::string> &args, const std::vector<std::string> &env,
                     long long fsize_limit)
{
    dir.write("script.txt", script);
    return run_zekto(dir, args, "headless script=script.txt", env, fsize_limit);
}

int Shot::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h)
        return -1;
    return px[(size_t)y * (size_t)w + (size_t)x];
}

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
        for (int y = 0; y < s.h; y++)
            memcpy(&s.px[(size_t)y * (size_t)s.w], rows[y], (size_t)s.w);
        png_colorp plte = nullptr;
        int n = 0;
        png_get_PLTE(png, info, &plte, &n);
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
    static Bytes font = [] {
        std::ifstream f(ZEKTO_FONT_FILE, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }();
    return font;
}

int text_mismatch(const Shot &s, const std::string &text, int x, int y, int fg, int bg)
{
    const Bytes &font = font_bytes();
    if (font.size() != 2048)
        return -1;
    int bad = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const uint8_t *g = &font[8 * (uint8_t)text[i]];
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                bad += s.at(x + 8 * (int)i + c, y + r) != ((g[r] >> (7 - c)) & 1 ? fg : bg);
    }
    return bad;
}
