// The real program in a real window: an X server of its own (Xvfb), the
// window driver at scale 2, input only through X events sent with xdotool,
// and the screen read back from the window's own pixels. It also measures
// what the editor costs while it sits idle and how fast a held key steps.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"
#include "x11_close.h"
#include "zekto.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kScale = 2;
constexpr int kWinW = 640 * kScale;
constexpr int kWinH = 350 * kScale;

// Every child process and every wait is bounded by this.
constexpr int kToolTimeoutMs = 10000;

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A process started in the background, killed and reaped by its id when the
// guard goes, whatever ended the test.
struct Child {
    pid_t pid = -1;
    int stop_signal = SIGKILL;
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        stop();
    }

    // Exit status (128 + signal for a signal) if it ends within ms, else -1.
    int wait_exit(int ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int st = 0;
            pid_t r = pid > 0 ? waitpid(pid, &st, WNOHANG) : -1;
            if (r == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            if (r < 0 && errno == ECHILD)
                pid = -1; // reaped already: the id may no longer be ours
            if (r < 0 || Clock::now() >= deadline)
                return -1;
            sleep_ms(10);
        }
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, stop_signal);
        if (wait_exit(3000) >= 0 || pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// Starts argv[0] (searched in PATH) in dir with the extra environment
// entries, its output to out_file; fd keep becomes fd 3 in the child, and
// in_child runs there last before the exec.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &dir, const std::string &out_file, int keep = -1,
            const std::function<void()> &in_child = {})
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out =
        open(out_file.empty() ? "/dev/null" : out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (keep >= 0)
        dup2(keep, 3);
    apply_env(env);
    if (in_child)
        in_child();
    exec_argv(argv);
}

struct CommandResult {
    int status = -1; // -1: did not end in time, or could not start
    std::string out, err;
};

// Runs a command to its end (at most timeout_ms) and collects its output.
CommandResult run_command(const std::vector<std::string> &argv, const std::string &display,
                          int timeout_ms = kToolTimeoutMs)
{
    CommandResult r;
    int outp[2], errp[2];
    if (pipe2(outp, O_CLOEXEC) != 0)
        return r;
    if (pipe2(errp, O_CLOEXEC) != 0) {
        close(outp[0]);
        close(outp[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        setenv("DISPLAY", display.c_str(), 1);
        exec_argv(argv);
    }
    close(outp[1]);
    close(errp[1]);
    bool in_time = read_pipes(outp[0], errp[0], &r.out, &r.err, timeout_ms);
    if (!in_time)
        kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    if (in_time)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// An X server of the test's own on the first free display from :90 up. It
// tells on the pipe of -displayfd when it accepts connections.
struct XServer {
    Child proc;
    std::string display;
    std::string log;
    std::string screen = "1600x1000x24";

    bool start(const std::string &dir, std::string *why)
    {
        proc.stop_signal = SIGTERM; // lets it remove its lock file
        int tries = 0;
        for (int n = 90; n < 190 && tries < 5; n++) {
            std::string num = std::to_string(n);
            if (exists("/tmp/.X11-unix/X" + num) || exists("/tmp/.X" + num + "-lock"))
                continue;
            tries++;
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) {
                *why = strerror(errno);
                return false;
            }
            log = dir + "/xvfb" + num + ".log";
            // Autorepeat only after 5 s: a held key is one press here, so
            // a held keypad digit types one digit.
            proc.pid =
                spawn({"Xvfb", ":" + num, "-displayfd", "3", "-screen", "0", screen, "-nolisten",
                       "tcp", "-noreset", "-ardelay", "5000", "-arinterval", "1000"},
                      {}, dir, log, fds[1]);
            close(fds[1]);
            std::string said;
            auto deadline = Clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
            while (said.find('\n') == std::string::npos && Clock::now() < deadline) {
                struct pollfd p = {fds[0], POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    char buf[32];
                    ssize_t k = read(fds[0], buf, sizeof buf);
                    if (k <= 0)
                        break; // it ended: most likely the display was taken meanwhile
                    said.append(buf, (size_t)k);
                }
            }
            close(fds[0]);
            if (said.find('\n') != std::string::npos) {
                display = ":" + num;
                return true;
            }
            proc.stop();
        }
        Bytes said = read_file(log);
        *why = "Xvfb did not start on any display from :90; it said: " +
               std::string(said.begin(), said.end());
        return false;
    }
};

// The palette as the window shows it; a screen pixel whose 2 x 2 window
// pixels are not all one of its colours reads as kOff. Black is entry 0,
// though 5..14 are black as well.
constexpr uint8_t kOff = 255;
uint32_t palette_rgb(int i)
{
    return (uint32_t)red[i] << 16 | (uint32_t)green[i] << 8 | (uint32_t)blue[i];
}

// The window's RGB pixels scaled down to the 640 x 350 screen as palette
// indices, so that the screen's coordinates and colour numbers apply.
Shot screen_of(const Bytes &rgb)
{
    Shot s;
    s.w = 640;
    s.h = 350;
    s.px.assign((size_t)s.w * s.h, kOff);
    s.rgb.assign(PAL_COUNT, 0);
    for (int i = 0; i < PAL_COUNT; i++)
        s.rgb[i] = palette_rgb(i);
    auto at = [&](int x, int y) {
        size_t i = ((size_t)y * kWinW + (size_t)x) * 3;
        return (uint32_t)rgb[i] << 16 | (uint32_t)rgb[i + 1] << 8 | rgb[i + 2];
    };
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            uint32_t c = at(kScale * x, kScale * y);
            bool same = true;
            for (int dy = 0; dy < kScale; dy++)
                for (int dx = 0; dx < kScale; dx++)
                    same = same && at(kScale * x + dx, kScale * y + dy) == c;
            if (!same)
                continue;
            for (int i = PAL_COUNT - 1; i >= 0; i--)
                if (palette_rgb(i) == c)
                    s.px[(size_t)y * s.w + x] = (uint8_t)i;
        }
    return s;
}

// Pixels of the data window's 512 tiles that differ from the bytes at dpos
// drawn through the base tile at tpos; cells past the end of the image are
// not looked at.
int data_window_mismatch(const Shot &s, const Bytes &img, uint32_t dpos, uint32_t tpos)
{
    int bad = 0;
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 32; col++) {
            uint32_t p = dpos + 32 * row + col;
            if (p < img.size())
                bad += tile_mismatch(s, img, tpos + 16 * img[p], 352 + 9 * col, 1 + 18 * row);
        }
    return bad;
}

// The panel text of n characters at (x, y), white on black; '?' where no
// glyph of the font matches.
std::string read_text(const Shot &s, int x, int y, int n)
{
    std::string t;
    for (int i = 0; i < n; i++) {
        char got = '?';
        for (int c = 0x20; c < 0x7F && got == '?'; c++)
            if (text_mismatch(s, std::string(1, (char)c), x + 8 * i, y, 15, 0) == 0)
                got = (char)c;
        t += got;
    }
    return t;
}

struct Status {
    bool ok = false;
    uint32_t gpos = 0, tpos = 0, dpos = 0;
    std::string text;
};

// The status line, right-aligned on column 637 of row 292.
Status read_status(const Shot &s)
{
    Status st;
    st.text = read_text(s, 286, 292, 44);
    unsigned g, t, d;
    if (sscanf(st.text.c_str(), "gpos: 0x%6x tpos: 0x%6x dpos: 0x%6x", &g, &t, &d) != 3)
        return st;
    st.ok = st.text == status_text(g, t, d);
    st.gpos = g;
    st.tpos = t;
    st.dpos = d;
    return st;
}

// A label drawn inverse (black on the white of a selected button) or not.
bool label_is(const Shot &s, const char *text, int x1, int y1, bool selected)
{
    return text_mismatch(s, text, x1 + 2, y1 + 2, selected ? 0 : 15, selected ? 15 : 0) == 0;
}

// CPU time used so far by process pid, user and system, in clock ticks.
int64_t cpu_ticks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos)
        return -1;
    // Fields after the name: state is field 3, utime 14 and stime 15.
    std::vector<std::string> fields;
    size_t i = close_paren + 2;
    while (i < line.size() && fields.size() < 13) {
        size_t sp = line.find(' ', i);
        if (sp == std::string::npos)
            sp = line.size();
        fields.push_back(line.substr(i, sp - i));
        i = sp + 1;
    }
    if (fields.size() < 13)
        return -1;
    return std::stoll(fields[11]) + std::stoll(fields[12]);
}

// CPU time used so far by all threads of process pid, in seconds, to the
// nanosecond where the kernel keeps scheduler statistics; -1 where not.
double cpu_seconds(pid_t pid)
{
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    double sum = 0;
    bool any = false;
    while (struct dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(tasks + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (f >> ns) {
            sum += (double)ns / 1e9;
            any = true;
        }
    }
    closedir(dir);
    return any ? sum : -1;
}

std::string editor_log(const Scratch &dir)
{
    Bytes b = dir.read("zekto.log");
    return "zekto's output: " + std::string(b.begin(), b.end());
}

// The editor in dir on the test's display, in a window at scale (kScale,
// which Window's clicks and shots assume, unless a test says otherwise), its
// output to zekto.log; in_child runs in the child just before the exec.
void start_editor(Child &zekto, const XServer &x, const Scratch &dir,
                  const std::function<void()> &in_child = {},
                  const std::vector<std::string> &args = {}, int scale = kScale)
{
    std::vector<std::string> argv = {ZEKTO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    zekto.pid = spawn(argv,
                      {"DISPLAY=" + x.display, "GRX20DRV=sdl scale=" + std::to_string(scale),
                       font_env(), "SDL_VIDEODRIVER=x11", "WAYLAND_DISPLAY"},
                      dir.dir, dir.path("zekto.log"), -1, in_child);
}

// The editor's window on the test's display, driven through X events.
struct Window {
    std::string display, id, dir;
    int shots = 0;

    // The editor's window (its title begins "Zekto: ") once it shows; false,
    // with a failure added, when it does not.
    bool find(const XServer &x, const Scratch &d)
    {
        display = x.display;
        dir = d.dir;
        CommandResult found =
            run_command({"xdotool", "search", "--sync", "--name", "^Zekto: "}, display);
        if (found.status != 0) {
            ADD_FAILURE() << "no window named Zekto: ...; " << editor_log(d);
            return false;
        }
        id = found.out.substr(0, found.out.find('\n'));
        return true;
    }

    // find, then give the window the keyboard focus, so that typed keys reach it.
    bool find_focused(const XServer &x, const Scratch &d)
    {
        return find(x, d) && tool({"xdotool", "windowfocus", "--sync", id});
    }

    bool tool(const std::vector<std::string> &argv)
    {
        CommandResult r = run_command(argv, display);
        if (r.status != 0)
            ADD_FAILURE() << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " ended with "
                          << r.status << ": " << r.err;
        return r.status == 0;
    }

    // A left click on screen pixel (x, y): window pixel (2x, 2y) and the one
    // below right of it, which lies in the same screen pixel.
    bool click(int x, int y)
    {
        return tool({"xdotool", "mousemove", "--window", id, std::to_string(kScale * x + 1),
                     std::to_string(kScale * y + 1), "click", "1"});
    }

    // A click in the middle of panel button b, from the editor's own table.
    bool press(int32_t b)
    {
        return click(button_x(b), button_y(b));
    }

    // Edit Data, then a click on data-window cell (col, row) while the window
    // starts at 0: the byte at 32 row + col becomes the selection.
    bool edit_data_at(int col, int row)
    {
        return press(BTN_EDIT_DATA) &&
               click(DATA_CELL_X + TILE_CELL * col + 4, DATA_ROW * row + DATA_ROW / 2);
    }

    // The pointer to (300, 150), in the gap between the windows, where it
    // hides nothing that is checked.
    bool park()
    {
        return tool({"xdotool", "mousemove", "--window", id, std::to_string(kScale * 300),
                     std::to_string(kScale * 150)});
    }

    // The pointer's white fill at its hot spot and below right of it, on the
    // gap's black.
    static bool parked(const Shot &s)
    {
        return s.at(300, 150) == 15 && s.at(301, 151) == 15;
    }

    // The window's title as the X server has it.
    std::string title()
    {
        CommandResult r = run_command({"xdotool", "getwindowname", id}, display);
        return r.status == 0 ? r.out
                             : "(getwindowname ended with " + std::to_string(r.status) + ")";
    }

    // The title once it reads want (and a line end), or the last one after about 5 s.
    std::string title_when(const std::string &want)
    {
        std::string t = title();
        for (int i = 0; i < 100 && t != want + "\n"; i++) {
            sleep_ms(50);
            t = title();
        }
        return t;
    }

    // What a window manager sends for the window's close button.
    bool close_button()
    {
        std::string why;
        if (!send_close_request(display, std::stoul(id), &why))
            ADD_FAILURE() << why;
        return why.empty();
    }

    bool key(const std::string &k)
    {
        return tool({"xdotool", "key", k});
    }

    // Holds a key for about ms and gives how long it was held, in seconds,
    // from the middle of the press command to the middle of the release.
    double hold(const std::string &k, int ms)
    {
        auto a = Clock::now();
        bool down = tool({"xdotool", "keydown", k});
        auto b = Clock::now();
        sleep_ms(ms);
        auto c = Clock::now();
        bool up = tool({"xdotool", "keyup", k});
        auto d = Clock::now();
        if (!down || !up)
            return -1;
        return std::chrono::duration<double>((c - a) + (d - b)).count() / 2;
    }

    // The window's pixels as the screen; an empty Shot when they cannot be had.
    Shot shot()
    {
        std::string base = dir + "/shot" + std::to_string(shots++);
        if (!tool({"xwd", "-id", id, "-silent", "-out", base + ".xwd"}) ||
            !tool({"convert", base + ".xwd", "-depth", "8", "rgb:" + base + ".rgb"}))
            return Shot();
        Bytes rgb = read_file(base + ".rgb");
        if (rgb.size() != (size_t)kWinW * kWinH * 3) {
            ADD_FAILURE() << "screenshot of " << rgb.size() << " bytes, not " << kWinW << " x "
                          << kWinH << " RGB";
            return Shot();
        }
        unlink((base + ".xwd").c_str());
        unlink((base + ".rgb").c_str());
        return screen_of(rgb);
    }

    // Shots until the pointer stands where park() put it, so that the
    // events sent before have all been handled, and ready(shot) holds; at
    // most ms (about 5 s unless told). The last one.
    Shot shot_when(const std::function<bool(const Shot &)> &ready, int ms = 5000)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        Shot s = shot();
        while (!(s.w && parked(s) && ready(s)) && Clock::now() < deadline) {
            sleep_ms(50);
            s = shot();
        }
        return s;
    }

    // A shot once the status line has stopped changing.
    Shot settled()
    {
        std::string last;
        return shot_when([&](const Shot &s) {
            Status st = read_status(s);
            bool same = st.ok && st.text == last;
            last = st.text;
            return same;
        });
    }
};

TEST(Window, EditScrollSaveAndTitle)
{
    if (find_in_path("Xvfb").empty())
        GTEST_SKIP() << "Xvfb is not installed (tools/deps.sh test installs it)";
    for (const char *t : {"xdotool", "xwd", "convert"})
        ASSERT_FALSE(find_in_path(t).empty()) << t << " is not installed (tools/deps.sh test)";

    Scratch dir;
    XServer x;
    std::string why;
    ASSERT_TRUE(x.start(dir.dir, &why)) << why;

    // 32 KiB whose tiles show all four colours in no regular order, so that a
    // view shifted by any step shows other pixels.
    const Bytes original = noise(0x8000);
    ASSERT_NE(original[0x21], 0x41);
    ASSERT_NE(original[0x22], 0x2F);
    dir.write("zekto.smc", original);

    Child zekto;
    start_editor(zekto, x, dir);
    ASSERT_GT(zekto.pid, 0);
    auto log = [&] { return editor_log(dir); };

    Window w;
    ASSERT_TRUE(w.find(x, dir));
    CommandResult geo = run_command({"xdotool", "getwindowgeometry", "--shell", w.id}, x.display);
    ASSERT_EQ(geo.status, 0) << geo.err;
    // At exactly 1280 x 700 the screen fills the window with no letterbox.
    EXPECT_NE(geo.out.find("WIDTH=1280\n"), std::string::npos) << geo.out;
    EXPECT_NE(geo.out.find("HEIGHT=700\n"), std::string::npos) << geo.out;
    ASSERT_TRUE(w.tool({"xdotool", "windowfocus", "--sync", w.id}));
    ASSERT_TRUE(w.park());

    // The first screen: all offsets 0, "Select Bank" and "Tile" selected.
    Shot s = w.shot_when([](const Shot &s) {
        return read_status(s).text == "gpos: 0x000000 tpos: 0x000000 dpos: 0x000000";
    });
    ASSERT_EQ(read_status(s).text, "gpos: 0x000000 tpos: 0x000000 dpos: 0x000000") << log();
    EXPECT_TRUE(label_is(s, "Select Bank", 2, 292, true));
    EXPECT_TRUE(label_is(s, "Tile", 2, 336, true));
    EXPECT_EQ(tile_window_mismatch(s, original, 0), 0);
    EXPECT_EQ(data_window_mismatch(s, original, 0, 0), 0);

    // The title says what Save will do: the image's name, with a "*" while
    // there are changes Save has not written.
    EXPECT_EQ(w.title_when("Zekto: zekto.smc"), "Zekto: zekto.smc\n") << "after load";
    const long hz = sysconf(_SC_CLK_TCK);

    // Cell (1, 0) of the tile window becomes the base tile: tpos 0x10.
    Bytes img = original;
    ASSERT_TRUE(w.click(13, 4));
    ASSERT_TRUE(w.park());
    s = w.shot_when([&](const Shot &s) { return read_status(s).tpos == 0x10; });
    ASSERT_EQ(read_status(s).text, "gpos: 0x000000 tpos: 0x000010 dpos: 0x000000");
    EXPECT_EQ(outline_not(s, 9, 0, 18, 9, 15), 0) << "bank marker around cell (1, 0)";
    EXPECT_EQ(data_window_mismatch(s, img, 0, 0x10), 0);

    // Edit Data, the byte at 0x21 (cell column 1, row 1), "4" "1".
    ASSERT_TRUE(w.edit_data_at(1, 1));
    ASSERT_TRUE(w.key("4"));
    ASSERT_TRUE(w.key("1"));
    img[0x21] = 0x41;
    EXPECT_EQ(w.title_when("Zekto: *zekto.smc"), "Zekto: *zekto.smc\n") << "after a change";
    // The data window becomes the active one.
    ASSERT_TRUE(w.press(BTN_DATA));
    ASSERT_TRUE(w.park());
    s = w.shot_when([&](const Shot &s) {
        return label_is(s, "Data", 39, 336, true) && data_window_mismatch(s, img, 0, 0x10) == 0;
    });
    EXPECT_TRUE(label_is(s, "Edit Data", 180, 292, true));
    EXPECT_TRUE(label_is(s, "Data", 39, 336, true));
    EXPECT_EQ(data_window_mismatch(s, img, 0, 0x10), 0) << "0x41 at 0x21";
    EXPECT_EQ(tile_window_mismatch(s, img, 0), 0) << "0x41 at 0x21";

    // The keypad's 2 (X keycode 88, whatever Num Lock) held with the data
    // window active: it types the digit 2 and never moves the view.
    EXPECT_GT(w.hold("88", 250), 0);
    s = w.settled();
    EXPECT_EQ(read_status(s).text, "gpos: 0x000000 tpos: 0x000010 dpos: 0x000000")
        << "the keypad's 2 moved the view";
    ASSERT_TRUE(w.key("f"));
    img[0x22] = 0x2F;
    s = w.shot_when([&](const Shot &s) { return data_window_mismatch(s, img, 0, 0x10) == 0; });
    EXPECT_EQ(data_window_mismatch(s, img, 0, 0x10), 0) << "0x2F at 0x22";
    EXPECT_EQ(read_status(s).dpos, 0u);
    // The selection has moved on to 0x23: cell column 3, row 1.
    EXPECT_EQ(outline_not(s, 378, 18, 387, 36, 15), 0) << "selection frame around 0x23";

    // Grey Down held: the data window moves by rows of 32 bytes.
    EXPECT_GT(w.hold("Down", 300), 0);
    s = w.settled();
    Status st = read_status(s);
    ASSERT_TRUE(st.ok) << st.text;
    EXPECT_GT(st.dpos, 0u) << "grey Down did not move the data window";
    EXPECT_EQ(st.dpos % 32, 0u);
    EXPECT_LT(st.dpos, (uint32_t)img.size());
    EXPECT_EQ(data_window_mismatch(s, img, st.dpos, 0x10), 0);
    const uint32_t dpos = st.dpos;

    // Tab back to the tile window; grey End held for a second steps gpos by
    // one byte a frame.
    ASSERT_TRUE(w.key("Tab"));
    s = w.shot_when([](const Shot &s) { return label_is(s, "Tile", 2, 336, true); });
    ASSERT_TRUE(label_is(s, "Tile", 2, 336, true));
    int64_t t2 = cpu_ticks(zekto.pid);
    double held = w.hold("End", 1000);
    ASSERT_GT(held, 0);
    s = w.settled();
    int64_t t3 = cpu_ticks(zekto.pid);
    st = read_status(s);
    ASSERT_TRUE(st.ok) << st.text;
    double rate = st.gpos / held;
    std::cout << "grey End held " << held << " s: " << st.gpos << " steps, " << rate
              << " steps per second, "
              << (st.gpos ? 1000.0 * (double)(t3 - t2) / (double)hz / st.gpos : 0)
              << " ms of CPU a step at scale 2\n";
    RecordProperty("held_key_steps_per_second", std::to_string(rate));
    EXPECT_GT(rate, 20) << "a held key steps too slowly";
    EXPECT_LT(rate, 90) << "a held key steps more than once a frame";
    EXPECT_EQ(st.dpos, dpos);
    EXPECT_EQ(tile_window_mismatch(s, img, st.gpos), 0);
    const uint32_t gpos = st.gpos;

    // Save, then the screen as it stands before Escape.
    ASSERT_TRUE(w.press(BTN_SAVE));
    ASSERT_TRUE(w.park());
    for (int i = 0; i < 100 && !dir.exists("zekto.BAK"); i++)
        sleep_ms(50);
    EXPECT_EQ(w.title_when("Zekto: zekto.smc"), "Zekto: zekto.smc\n") << "after Save";
    s = w.settled();
    EXPECT_EQ(read_status(s).text, status_text(gpos, 0x10, dpos));
    EXPECT_EQ(tile_window_mismatch(s, img, gpos), 0);
    EXPECT_EQ(data_window_mismatch(s, img, dpos, 0x10), 0);
    // "Edit Data" inverse: white frame, black text on white; the rest normal.
    EXPECT_EQ(outline_not(s, 180, 292, 255, 303, 15), 0);
    EXPECT_TRUE(label_is(s, "Edit Data", 180, 292, true));
    EXPECT_TRUE(label_is(s, "Select Bank", 2, 292, false));
    EXPECT_TRUE(label_is(s, "Save", 39, 305, false));
    EXPECT_TRUE(label_is(s, "Tile", 2, 336, true));
    EXPECT_TRUE(label_is(s, "Data", 39, 336, false));
    EXPECT_EQ(outline_not(s, 0, 290, 639, 349, 15), 0) << "panel frame";
    EXPECT_EQ(text_mismatch(s, "Zekto v0.8", 557, 341, 15, 0), 0);

    ASSERT_TRUE(w.key("Escape"));
    EXPECT_EQ(zekto.wait_exit(kToolTimeoutMs), 0) << log();

    EXPECT_EQ(diff(dir.read("zekto.BAK"), original), "") << "zekto.BAK";
    EXPECT_EQ(diff(dir.read("zekto.smc"), img), "") << "zekto.smc";
}

// Hex digits, two a byte, for the bytes of want from 0 on.
std::string hex_digits(const Bytes &want)
{
    static const char kHex[] = "0123456789abcdef";
    std::string t;
    for (uint8_t b : want) {
        t += kHex[b >> 4];
        t += kHex[b & 15];
    }
    return t;
}

bool have_window_tools()
{
    for (const char *t : {"Xvfb", "xdotool", "xwd", "convert"})
        if (find_in_path(t).empty())
            return false;
    return true;
}

// Names in dir that a save in progress would leave: its temporary files.
std::vector<std::string> temporaries(const Scratch &dir)
{
    std::vector<std::string> left;
    DIR *d = opendir(dir.dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.rfind(".zekto-", 0) == 0)
            left.push_back(n);
    }
    if (d)
        closedir(d);
    return left;
}

TEST(Window, TypingFloodIsTakenWholeAndQuitRequestsEndIt)
{
    if (!have_window_tools())
        GTEST_SKIP() << "Xvfb, xdotool, xwd or convert missing (tools/deps.sh test installs them)";
    Scratch dir;
    XServer x;
    std::string why;
    ASSERT_TRUE(x.start(dir.dir, &why)) << why;
    const Bytes original = noise(0x8000);
    dir.write("zekto.smc", original);

    // 2,000 hex digits at 400 a second, in bursts of 20 every 50 ms, into
    // Edit Data from 0x20: every one is typed, in order.
    {
        Child zekto;
        start_editor(zekto, x, dir);
        Window w;
        ASSERT_TRUE(w.find_focused(x, dir));
        ASSERT_TRUE(w.edit_data_at(0, 1));
        ASSERT_TRUE(w.park());
        Shot s =
            w.shot_when([](const Shot &s) { return label_is(s, "Edit Data", 180, 292, true); });
        ASSERT_TRUE(label_is(s, "Edit Data", 180, 292, true));

        // Bytes other than those at 0x20 (noise from offset 7 on).
        const Bytes more = noise(1000 + 7);
        const Bytes typed_bytes(more.begin() + 7, more.end());
        Bytes typed = original;
        std::copy(typed_bytes.begin(), typed_bytes.end(), typed.begin() + 0x20);
        const std::string digits = hex_digits(typed_bytes);
        auto t0 = Clock::now();
        for (size_t i = 0; i < digits.size(); i += 20) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(50 * (i / 20)));
            ASSERT_TRUE(w.tool({"xdotool", "type", "--delay", "0", digits.substr(i, 20)}));
        }
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::cout << digits.size() << " digits offered in " << secs << " s, "
                  << digits.size() / secs << " a second\n";
        // The selection has gone on past the window twice: the data window
        // starts at 0x400 with the last 8 bytes typed and the selection on 0x408.
        s = w.shot_when(
            [&](const Shot &s) {
                return read_status(s).dpos == 0x400 &&
                       data_window_mismatch(s, typed, 0x400, 0) == 0;
            },
            30000);
        EXPECT_EQ(read_status(s).dpos, 0x400u);
        // The save waits behind whatever input is still queued; on a loaded
        // machine that can take a while.
        ASSERT_TRUE(w.press(BTN_SAVE));
        for (int i = 0; i < 600 && dir.read("zekto.smc") != typed; i++)
            sleep_ms(50);
        Bytes saved = dir.read("zekto.smc");
        size_t taken = 0;
        while (taken < typed_bytes.size() && saved.size() == typed.size() &&
               saved[0x20 + taken] == typed_bytes[taken])
            taken++;
        std::cout << "bytes typed whole and in order: " << taken << " of " << typed_bytes.size()
                  << "\n";
        RecordProperty("flood_bytes_taken", std::to_string(taken));
        EXPECT_EQ(diff(saved, typed), "");

        // 1,000 bytes typed from one click are 32 undo records of up to 32.
        for (int i = 0; i < 32; i++)
            ASSERT_TRUE(w.press(BTN_UNDO));
        ASSERT_TRUE(w.park());
        s = w.shot_when([&](const Shot &s) {
            return data_window_mismatch(s, original, read_status(s).dpos, 0) == 0 &&
                   tile_window_mismatch(s, original, 0) == 0;
        });
        ASSERT_TRUE(w.press(BTN_SAVE));
        for (int i = 0; i < 600 && dir.read("zekto.smc") != original; i++)
            sleep_ms(50);
        EXPECT_EQ(diff(dir.read("zekto.smc"), original), "") << "after Undo";
        ASSERT_TRUE(w.key("Escape"));
        EXPECT_EQ(zekto.wait_exit(kToolTimeoutMs), 0) << editor_log(dir);
    }

    // A flood of digits still queued: SIGTERM, SIGHUP and the close button
    // each end the editor within a second, with status 0 and nothing left.
    const std::string flood = hex_digits(noise(3000));
    for (const char *how : {"SIGTERM", "SIGHUP", "close button"}) {
        SCOPED_TRACE(how);
        dir.write("zekto.smc", original);
        Child zekto;
        start_editor(zekto, x, dir);
        Window w;
        ASSERT_TRUE(w.find_focused(x, dir));
        ASSERT_TRUE(w.edit_data_at(0, 1));
        Child typist;
        typist.pid = spawn({"xdotool", "type", "--delay", "0", flood}, {"DISPLAY=" + x.display},
                           dir.dir, "");
        sleep_ms(500);
        auto t0 = Clock::now();
        if (std::string(how) == "SIGTERM")
            kill(zekto.pid, SIGTERM);
        else if (std::string(how) == "SIGHUP")
            kill(zekto.pid, SIGHUP);
        else
            ASSERT_TRUE(w.close_button());
        int status = zekto.wait_exit(kToolTimeoutMs);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::cout << how << " during the flood: ended after " << secs << " s, status " << status
                  << "\n";
        EXPECT_EQ(status, 0) << editor_log(dir);
        EXPECT_LT(secs, 1.0);
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    }
}

TEST(Window, FailedSaveWithClosedOutputStreamsSparesTheDisplay)
{
    if (!have_window_tools())
        GTEST_SKIP() << "Xvfb, xdotool, xwd or convert missing (tools/deps.sh test installs them)";
    Scratch dir;
    XServer x;
    std::string why;
    ASSERT_TRUE(x.start(dir.dir, &why)) << why;
    const Bytes original = noise(0x20000);
    dir.write("zekto.smc", original);

    // Started with 1>&- 2>&- and a file size limit below the image: the save
    // fails, and its message must not reach the display connection.
    Child zekto;
    start_editor(zekto, x, dir, [] {
        close(1);
        close(2);
        struct rlimit rl = {0x10000, 0x10000};
        setrlimit(RLIMIT_FSIZE, &rl);
    });
    Window w;
    ASSERT_TRUE(w.find_focused(x, dir));
    for (int fd : {1, 2}) {
        char target[256] = {};
        std::string link = "/proc/" + std::to_string(zekto.pid) + "/fd/" + std::to_string(fd);
        EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
        EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
    }
    ASSERT_TRUE(w.press(BTN_SAVE));
    ASSERT_TRUE(w.park());
    const std::string msg = std::string("NOT SAVED: ") + strerror(EFBIG);
    auto says = [&](const Shot &s) {
        std::string t = read_text(s, 286, 292, 44);
        return t == std::string(44 - msg.size(), ' ') + msg;
    };
    Shot s = w.shot_when(says);
    EXPECT_TRUE(says(s)) << read_text(s, 286, 292, 44);
    // The connection still works: the window answers and the editor ends in order.
    ASSERT_TRUE(w.key("Escape"));
    EXPECT_EQ(zekto.wait_exit(kToolTimeoutMs), 0);
    EXPECT_EQ(diff(dir.read("zekto.smc"), original), "");
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

} // namespace

namespace
{

// The window driver refuses options it does not know before it looks for a
// display; the kit reports the reason once and ends the program.
TEST(WindowOptions, BadOptionsEndWithStatusTwo)
{
    const struct {
        const char *drv;
        const char *err;
    } cases[] = {
        {"sdl scale=0",
         "zekto: GRX20DRV: sdl: malformed option \"scale=0\" (options: scale=N, N >= 1)\n"},
        {"sdl scale=x2",
         "zekto: GRX20DRV: sdl: malformed option \"scale=x2\" (options: scale=N, N >= 1)\n"},
        {"sdl fast", "zekto: GRX20DRV: sdl: unknown option \"fast\" (options: scale=N, N >= 1)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.drv);
        Scratch s;
        s.write("img.bin", Bytes(64, 1));
        RunResult r = run_zekto(s, {"img.bin"}, c.drv, {"DISPLAY"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// What a window at scale 3 costs: CPU per frame while grey Down held scrolls
// the tile window, and idle. Reported only, as a loaded machine skews the
// figures; just a loop that spins while idle fails.
TEST(Window, CpuPerFrameAtScale3)
{
    if (find_in_path("Xvfb").empty())
        GTEST_SKIP() << "Xvfb is not installed (tools/deps.sh test installs it)";
    ASSERT_FALSE(find_in_path("xdotool").empty())
        << "xdotool is not installed (tools/deps.sh test)";
    Scratch dir;
    XServer x;
    x.screen = "2000x1200x24";
    std::string why;
    ASSERT_TRUE(x.start(dir.dir, &why)) << why;
    dir.write("zekto.smc", noise(1 << 20));
    Child zekto;
    start_editor(zekto, x, dir, {}, {}, 3);
    ASSERT_GT(zekto.pid, 0);
    Window w;
    ASSERT_TRUE(w.find_focused(x, dir));
    sleep_ms(1000); // the first frame drawn and shown

    // Idle: nothing happens for 5 s; the loop must sleep, not spin. Clock
    // ticks are coarse but always there; the per-frame figure needs the
    // scheduler's nanoseconds.
    const long hz = sysconf(_SC_CLK_TCK);
    int64_t i0 = cpu_ticks(zekto.pid);
    ASSERT_GE(i0, 0);
    sleep_ms(5000);
    int64_t i1 = cpu_ticks(zekto.pid);
    ASSERT_GE(i1, i0);
    double idle = (double)(i1 - i0) / (double)hz / 5.0;
    std::cout << "scale 3: idle " << 100.0 * idle << "% of a core (" << (i1 - i0)
              << " ticks in 5 s)\n";
    RecordProperty("scale3_idle_percent_of_a_core", std::to_string(100.0 * idle));
    EXPECT_LT(idle, 0.1) << "the editor uses more than a tenth of a core while idle";

    double t1 = cpu_seconds(zekto.pid);
    if (t1 < 0)
        GTEST_SKIP() << "the kernel keeps no scheduler statistics (/proc/PID/task/*/schedstat)";
    double held = w.hold("Down", 4000);
    ASSERT_GT(held, 0);
    sleep_ms(200);
    double t2 = cpu_seconds(zekto.pid);
    double per_frame = 1000.0 * (t2 - t1) / (held * 60.0);
    std::cout << "scale 3: grey Down held " << held << " s: " << per_frame
              << " ms of CPU a frame (60 frames a second)\n";
    RecordProperty("scale3_held_down_cpu_ms_per_frame", std::to_string(per_frame));
    ASSERT_TRUE(w.key("Escape"));
    EXPECT_EQ(zekto.wait_exit(kToolTimeoutMs), 0);
}

} // namespace
