// Bad input of every kind the program can be handed: image paths that are no
// readable regular file or too large for 32-bit offsets, odd file names, a
// missing or broken panel font, broken scripts, and a directory whose
// backup and temporary file names are taken by links or directories. Each
// ends with a clear message and its exit status, or is refused silently,
// and leaves the user's files as they were. (The missing, empty and
// directory image cases and failing or linked saves are in test_startup and
// test_save.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace
{

const std::string kShot = shot("a.png");
const std::string kSelect0x10 = press::kEditData + click_byte(0x10);
const std::string kType41 = keys({"4", "1"});
const std::string kSave = press::kSave;

// What a directory holds: each entry's name and, for a link, "-> target",
// for a directory "/", for a large file its size, else its bytes.
std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> m;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = it->path().string().substr(dir.size() + 1);
        fs::file_status st = it->symlink_status(ec);
        if (fs::is_symlink(st))
            m[rel] = "-> " + fs::read_symlink(it->path(), ec).string();
        else if (fs::is_directory(st))
            m[rel] = "/";
        else if (fs::is_regular_file(st) && fs::file_size(it->path(), ec) > (1u << 20))
            m[rel] = std::to_string(fs::file_size(it->path(), ec)) + " bytes"; // sparse ones
        else if (fs::is_regular_file(st)) {
            std::ifstream f(it->path(), std::ios::binary);
            m[rel] =
                std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        } else
            m[rel] = "(special)";
    }
    return m;
}

// A file of the given length that takes no room on disk.
bool make_sparse(const std::string &path, off_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

// Runs the script while a watchdog stands by: if the program is still
// running after a long while it opens the FIFO for writing, which frees a
// reader stuck in open or read, and reports the hang.
RunResult run_guarded(const Scratch &s, const std::string &script,
                      const std::vector<std::string> &args, const std::string &fifo, bool *hung)
{
    std::atomic<bool> done{false};
    *hung = false;
    std::thread guard([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done || fifo.empty())
            return;
        *hung = true;
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    });
    RunResult r = run_script(s, script, args);
    done = true;
    guard.join();
    return r;
}

// ---------------------------------------------------------------------------
// Image files that cannot be loaded

TEST(BadImage, EachEndsStartUpWithItsMessage)
{
    const std::string long_name(300, 'n');
    const uint64_t g4 = (uint64_t)1 << 32;
    const char *big = "Cannot open big.bin: images of 4 GiB or more do not fit 32-bit offsets.\n";
    const std::string sys_file = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct Case {
        const char *name;
        std::function<bool(const Scratch &)> setup; // false: cannot be made here
        std::string arg;
        std::string out;
        bool fifo = false;
    };
    const std::vector<Case> cases = {
        {"a path through a file (ENOTDIR)", [](const Scratch &) { return true; }, "img.bin/child",
         "Cannot open img.bin/child.\n"},
        {"a file named with a trailing slash", [](const Scratch &) { return true; }, "img.bin/",
         "Cannot open img.bin/.\n"},
        {"an empty name", [](const Scratch &) { return true; }, "", "Cannot open .\n"},
        {"a name too long for the system", [](const Scratch &) { return true; }, long_name,
         "Cannot open " + long_name + ".\n"},
        {"a missing name of format directives", [](const Scratch &) { return true; }, "%s%n%x.bin",
         "Cannot open %s%n%x.bin.\n"},
        {"a dangling symbolic link",
         [](const Scratch &s) { return symlink("nowhere.bin", s.path("dangling").c_str()) == 0; },
         "dangling", "Cannot open dangling.\n"},
        {"a symbolic link loop",
         [](const Scratch &s) {
             return symlink("loop2", s.path("loop1").c_str()) == 0 &&
                    symlink("loop1", s.path("loop2").c_str()) == 0;
         },
         "loop1", "Cannot open loop1.\n"},
        {"a symbolic link to a directory",
         [](const Scratch &s) {
             return mkdir(s.path("d").c_str(), 0755) == 0 &&
                    symlink("d", s.path("dirlink").c_str()) == 0;
         },
         "dirlink", "Cannot open dirlink.\n"},
        {"a FIFO with no writer",
         [](const Scratch &s) { return mkfifo(s.path("fifo").c_str(), 0644) == 0; }, "fifo",
         "Cannot open fifo.\n", true},
        {"a socket",
         [](const Scratch &s) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a = {};
             a.sun_family = AF_UNIX;
             std::string p = s.path("sock");
             if (fd < 0 || p.size() >= sizeof a.sun_path)
                 return false;
             memcpy(a.sun_path, p.c_str(), p.size() + 1);
             bool ok = bind(fd, (sockaddr *)&a, sizeof a) == 0;
             close(fd); // the socket file stays
             return ok;
         },
         "sock", "Cannot open sock.\n"},
        {"the null device", [](const Scratch &) { return true; }, "/dev/null",
         "Cannot open /dev/null.\n"},
        {"an endless device", [](const Scratch &) { return true; }, "/dev/zero",
         "Cannot open /dev/zero.\n"},
        {"a file without read permission",
         [](const Scratch &s) {
             // Root reads it all the same.
             return geteuid() != 0 && chmod(s.path("img.bin").c_str(), 0) == 0;
         },
         "img.bin", "Cannot open img.bin.\n"},
        {"a file of exactly 4 GiB",
         [&](const Scratch &s) { return make_sparse(s.path("big.bin"), (off_t)g4); }, "big.bin",
         big},
        {"a file of 4 GiB and one byte",
         [&](const Scratch &s) { return make_sparse(s.path("big.bin"), (off_t)(g4 + 1)); },
         "big.bin", big},
        {"a file of 8 GiB and 16 bytes, one tile modulo 4 GiB",
         [&](const Scratch &s) { return make_sparse(s.path("big.bin"), (off_t)(2 * g4 + 16)); },
         "big.bin", big},
        {"a file whose length says more than it holds",
         [&](const Scratch &) {
             struct stat st;
             return stat(sys_file.c_str(), &st) == 0 && st.st_size == 4096 &&
                    access(sys_file.c_str(), R_OK) == 0;
         },
         sys_file, "Cannot read all of " + sys_file + ".\n"},
        {"a file whose length is 0 though it has content",
         [](const Scratch &) { return access("/proc/self/status", R_OK) == 0; },
         "/proc/self/status", "Error opening file or file zero length.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("img.bin", Bytes(64, 0x5A));
        if (!c.setup(s)) {
            printf("[ SKIPPED  ] %s: cannot be set up here\n", c.name);
            continue;
        }
        auto before = snapshot(s.dir);
        bool hung = false;
        RunResult r = run_guarded(s, kShot, {c.arg}, c.fifo ? s.path("fifo") : "", &hung);
        EXPECT_FALSE(hung) << "the program waited on the FIFO";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        // Nothing was drawn, saved or changed: the shot never ran.
        auto after = snapshot(s.dir);
        after.erase("script.txt");
        before.erase("script.txt");
        EXPECT_EQ(after, before);
    }
}

// ---------------------------------------------------------------------------
// File names

TEST(BadImage, OddNamesLoadAndSaveStillWritesZektoSmc)
{
    // One tile of colour 3 (both planes set), then colour 1: cell (0, 0)
    // shows cyan, cell (1, 0) blue.
    Bytes img(32, 0xFF);
    for (int i = 17; i < 32; i += 2)
        img[i] = 0;
    const char *names[] = {
        "my image.bin",
        "  leading and trailing  ",
        "\xc3\xbc\xe2\x82\xac \xe6\x97\xa5.smc",
        "-starts-with-a-dash",
        "new\nline.bin",
        "zekto.BAK",
        "%s%n.bin",
        "\xff\xfe not UTF-8",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        Scratch s;
        s.write(name, img);
        RunResult r = run_script(s, std::string(kShot) + kSave, {name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        Shot a = load_shot(s.path("a.png"));
        EXPECT_EQ(a.count_not(1, 1, 8, 8, 3), 0);
        EXPECT_EQ(a.count_not(10, 1, 17, 8, 1), 0);
        EXPECT_TRUE(s.read("zekto.smc") == img);
        EXPECT_TRUE(s.read(name) == img) << "the loaded file was changed";
    }
}

// ---------------------------------------------------------------------------
// The panel font

// The panel as it is without a font: its frame and the 14 button frames in
// white, everything else black.
int panel_without_text_mismatch(const Shot &a)
{
    int bad = 0;
    for (int y = 290; y <= 349; y++)
        for (int x = 0; x <= 639; x++) {
            bool white = x == 0 || x == 639 || y == 290 || y == 349;
            for (const Button &b : btn)
                white = white || (((x == b.x1 || x == b.x2) && y >= b.y1 && y <= b.y2) ||
                                  ((y == b.y1 || y == b.y2) && x >= b.x1 && x <= b.x2));
            bad += a.at(x, y) != (white ? 15 : 0);
        }
    return bad;
}

TEST(BadFont, MissingOrMisshapenFontLeavesThePanelWithoutText)
{
    const Bytes &good = font_bytes();
    ASSERT_EQ(good.size(), 2048u);
    const struct {
        const char *name;
        std::function<bool(const Scratch &)> setup; // in the font directory "f"
    } cases[] = {
        {"an empty font directory", [](const Scratch &) { return true; }},
        {"a font directory that does not exist",
         [](const Scratch &s) { return rmdir(s.path("f").c_str()) == 0; }},
        {"an empty font file",
         [](const Scratch &s) {
             s.write("f/pc8x8.fnt", Bytes());
             return true;
         }},
        {"a font one byte short",
         [&](const Scratch &s) {
             s.write("f/pc8x8.fnt", Bytes(good.begin(), good.end() - 1));
             return true;
         }},
        {"a font one byte long",
         [&](const Scratch &s) {
             Bytes b = good;
             b.push_back(0);
             s.write("f/pc8x8.fnt", b);
             return true;
         }},
        {"a link to a font one byte short",
         [&](const Scratch &s) {
             s.write("short.fnt", Bytes(good.begin(), good.end() - 1));
             return symlink("../short.fnt", s.path("f/pc8x8.fnt").c_str()) == 0;
         }},
        {"a 1 GiB font",
         [](const Scratch &s) { return make_sparse(s.path("f/pc8x8.fnt"), (off_t)1 << 30); }},
        {"a directory in its place",
         [](const Scratch &s) { return mkdir(s.path("f/pc8x8.fnt").c_str(), 0755) == 0; }},
        {"a FIFO in its place",
         [](const Scratch &s) { return mkfifo(s.path("f/pc8x8.fnt").c_str(), 0644) == 0; }},
        {"a link to an endless device",
         [](const Scratch &s) { return symlink("/dev/zero", s.path("f/pc8x8.fnt").c_str()) == 0; }},
    };
    Bytes img = make_image(4096, [](size_t i) { return i * 7; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        s.write("img.bin", img);
        ASSERT_EQ(mkdir(s.path("f").c_str(), 0755), 0);
        ASSERT_TRUE(c.setup(s));
        // Buttons still act without their labels: Edit Data, a byte, Find.
        RunResult r = run_script(s, kSelect0x10 + press::kFind + kShot, {"img.bin"},
                                 {"GRXFONT=" + s.path("f")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("pc8x8.fnt"), std::string::npos) << r.err;
        Shot a = load_shot(s.path("a.png"));
        EXPECT_EQ(panel_without_text_mismatch(a), 0);
        // Find with an empty search field selects from offset 0 on: the
        // frame's top runs along the whole first row.
        EXPECT_EQ(a.count_not(351, 0, 639, 0, 15), 0);
    }
}

// ---------------------------------------------------------------------------
// Scripts

TEST(BadScript, ErrorsNameFileAndLineAndNothingRuns)
{
    const struct {
        std::string text;
        std::string err;
    } cases[] = {
        {"shot a.png\npass\nclick 1 2\n", "script.txt:3: unknown command 'click'"},
        {"shot a.png\nrelease 10\n", "script.txt:2: missing y position"},
        {"shot a.png\n# fine\nrelease 1 2 3\n", "script.txt:3: unknown button '3'"},
        {"shot a.png\nkey 0x80\n", "script.txt:2: number out of range"},
        {"shot a.png\nrelease 99999999999999999999 0\n", "script.txt:2: number out of range"},
        {"shot a.png\npass 0\n", "script.txt:2: number out of range"},
        {"shot a.png\r\nkey A\r\n", "script.txt:2: unknown key 'A'"},
        // A zero byte in the word quoted is spelled out, not an end of the message.
        {std::string("shot a.png\nkey \0a\n", 18), "script.txt:2: unknown key '\\x00a'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Scratch s;
        s.write("img.bin", Bytes(64, 1));
        RunResult r = run_script(s, c.text, {"img.bin"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_FALSE(s.exists("a.png")) << "a screenshot was taken before the error";
    }
}

// ---------------------------------------------------------------------------
// Saving next to links and directories

TEST(BadSave, LinksWhereTheTemporaryAndBackupFilesGoAreNeverFollowed)
{
    const Bytes img = make_image(600, [](size_t i) { return i ^ 0x3C; });
    Bytes edited = img;
    edited[0x10] = 0x41;
    Scratch outside;
    outside.write("victim.bin", Bytes(20, 0xEE));
    Scratch s;
    s.write("zekto.smc", img);
    // Dangling links into the outside directory under names a temporary
    // file could have, and a backup name that links to a file out there.
    std::vector<std::string> traps = {".zekto-XXXXXX", ".zekto-", "zekto.smc.XXXXXX"};
    const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 40; i++) {
        std::string n = ".zekto-";
        for (int k = 0; k < 6; k++)
            n += alnum[(i * 7 + k * 13 + i * k) % 62];
        traps.push_back(n);
    }
    for (const std::string &t : traps)
        ASSERT_EQ(symlink(outside.path(t).c_str(), s.path(t).c_str()), 0) << t;
    ASSERT_EQ(symlink(outside.path("victim.bin").c_str(), s.path("zekto.BAK").c_str()), 0);
    auto outside_before = snapshot(outside.dir);

    RunResult r = run_script(s, std::string(kSelect0x10) + kType41 + kSave, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(outside.dir), outside_before);
    auto after = snapshot(s.dir);
    for (const std::string &t : traps)
        EXPECT_EQ(after[t], "-> " + outside.path(t)) << t;
    // The backup link itself was replaced by the file as loaded.
    EXPECT_EQ(after["zekto.BAK"], std::string(img.begin(), img.end()));
    EXPECT_EQ(after["zekto.smc"], std::string(edited.begin(), edited.end()));
    EXPECT_EQ(after.size(), traps.size() + 3); // the script, the image, the backup
}

TEST(BadSave, DirectoriesUnderTheSaveNames)
{
    const Bytes img = make_image(600, [](size_t i) { return i * 3; });
    Bytes edited = img;
    edited[0x10] = 0x41;
    const Bytes older = Bytes(10, 0x77);
    const std::string img_s(img.begin(), img.end()), edited_s(edited.begin(), edited.end()),
        older_s(older.begin(), older.end());
    const struct {
        const char *name;
        std::vector<std::string> dirs; // made first, each holding a file "keep"
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<std::string> args;
        std::map<std::string, std::string> after; // besides the script and the directories
        bool saved;
    } cases[] = {
        // The old file cannot move onto a directory: the save goes on
        // without a backup, says so, and the directory keeps what it holds.
        {"zekto.BAK is a directory",
         {"zekto.BAK"},
         {{"zekto.smc", img}},
         {},
         {{"zekto.smc", edited_s}},
         true},
        // Neither the backup nor the new file can take the directory's place.
        {"zekto.smc is a directory, zekto.BAK a file",
         {"zekto.smc"},
         {{"img.bin", img}, {"zekto.BAK", older}},
         {"img.bin"},
         {{"img.bin", img_s}, {"zekto.BAK", older_s}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        std::map<std::string, std::string> want = c.after;
        for (const std::string &d : c.dirs) {
            ASSERT_EQ(mkdir(s.path(d).c_str(), 0755), 0);
            s.write(d + "/keep", Bytes(3, 9));
            want[d] = "/";
            want[d + "/keep"] = std::string(3, 9);
        }
        for (const auto &f : c.files)
            s.write(f.first, f.second);
        RunResult r = run_script(s, std::string(kSelect0x10) + kType41 + kSave, c.args);
        EXPECT_EQ(r.status, 0);
        if (c.saved) // one line says why no backup was kept
            EXPECT_EQ(r.err, std::string("zekto: no backup kept: cannot replace zekto.BAK: ") +
                                 strerror(EISDIR) + "\n");
        else
            EXPECT_NE(r.err.find("not saved"), std::string::npos) << r.err;
        auto after = snapshot(s.dir);
        after.erase("script.txt");
        EXPECT_EQ(after, want); // no temporary file is left behind either
    }
}

} // namespace
