// Files as every program reads and writes them: a file replaced whole or
// written into, the names left in its directory, the culprit a message
// names, and inputs read in place, mapped or not; then the same seen through
// zekto-tool and the editor's Save, killed, given long names, devices and
// descriptor links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <random>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "support.h"

namespace
{

namespace sys = zekto::sys;

// Collects the names in a set, so that a comparison with the expected names does not depend on the
// order in which the directory gives them. The entries . and .. are not listed, a subdirectory
// counts as one name, and a directory that cannot be opened throws.
std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Returns the permission bits without the file type, following links. A stat that fails gives 0,
// so a match with an expected mode other than 0 also proves that the file is there.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A name of exactly n bytes.
std::string name_of_length(size_t n, const std::string &ext)
{
    // The stem takes what ext leaves of n: 255 with ".bin" gives 251 letters and 4 bytes of
    // extension. n must not be below the length of ext, since the unsigned subtraction would wrap.
    return std::string(n - ext.size(), 'n') + ext;
}

// Makes dir refuse new files, for root too where the file system has the
// immutable flag; false when neither way works here.
struct Unwritable {
    std::string dir;
    // True once this object has put the flag on the directory; the destructor takes it off only
    // then.
    bool immutable = false;
    // Whether the probe was refused, by whichever way. The tests skip their last check when it is
    // false.
    bool made = false;
    explicit Unwritable(const std::string &d) : dir(d)
    {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The present flags are read first and written back with one more bit, so that the
        // directory's other flags stay as they are.
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            close(fd);
        // Without the flag the write permission goes instead. That does not stop root, which is
        // why the result is tried out below and not assumed.
        if (!immutable)
            chmod(dir.c_str(), 0555);
        std::string probe = dir + "/probe";
        int p = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        made = p < 0;
        if (p >= 0) {
            close(p);
            unlink(probe.c_str());
        }
    }
    // The flag has to go before the permissions come back, because a chmod of an immutable
    // directory fails. The tests declare this object after their Scratch, so it is destroyed first
    // and the directory takes changes again by then.
    ~Unwritable()
    {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (immutable && fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            close(fd);
        chmod(dir.c_str(), 0755);
    }
};

// ---------------------------------------------------------------------------
// The layer, called directly

TEST(ReplaceFile, WritesWholeKeepsPermissionsAndLeavesNoOtherName)
{
    const Bytes data = make_image(70000, [](size_t i) { return i * 7 + 3; });
    // The mask can be read only by setting another, so it is set to 0 and put back at once. A new
    // file should get 0666 less the mask: with a mask of 022 that is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    const struct {
        const char *what;
        std::string name;
        Bytes before; // empty: no file there
        mode_t before_mode;
        mode_t after_mode;
    } cases[] = {
        {"a new file", "out.bin", {}, 0, 0666 & ~mask},
        {"a file replaced keeps its permissions", "out.bin", Bytes(10, 0xEE), 0640, 0640},
        {"a name of 255 bytes, new", name_of_length(255, ".bin"), {}, 0, 0666 & ~mask},
        {"a name of 255 bytes, replaced", name_of_length(255, ".bin"), Bytes(3, 1), 0600, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        if (!c.before.empty()) {
            s.write(c.name, c.before);
            ASSERT_EQ(chmod(s.path(c.name).c_str(), c.before_mode), 0);
        }
        sys::Fault fault;
        ASSERT_TRUE(sys::replaceFile(s.path(c.name), data.data(), data.size(), &fault))
            << fault.message();
        EXPECT_TRUE(s.read(c.name) == data);
        EXPECT_EQ(mode_of(s.path(c.name)), c.after_mode);
        // A temporary file left behind would be a second name here. The cases of 255 bytes, the
        // limit of common Linux file systems, can succeed only if no temporary name is the
        // target's name made longer.
        EXPECT_EQ(listing(s.dir), std::set<std::string>{c.name});
    }
}

TEST(ReplaceFile, WhatIsNoRegularFileIsWrittenIntoNotReplaced)
{
    // Shorter than the 100 bytes that held.bin starts with: a write that did not cut the file off
    // would leave a tail of 0xAA and fail the comparison.
    const Bytes data = {'n', 'e', 'w', '\n'};
    Scratch s;
    // A file reached through the descriptor links of /proc: the file open
    // here gets the bytes and keeps its inode; the links stay links.
    s.write("held.bin", Bytes(100, 0xAA));
    int fd = open(s.path("held.bin").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat before;
    ASSERT_EQ(fstat(fd, &before), 0);
    for (const std::string &name :
         {"/proc/self/fd/" + std::to_string(fd), "/dev/fd/" + std::to_string(fd)}) {
        SCOPED_TRACE(name);
        sys::Fault fault;
        ASSERT_TRUE(sys::replaceFile(name, data.data(), data.size(), &fault)) << fault.message();
        EXPECT_TRUE(s.read("held.bin") == data);
        struct stat after;
        ASSERT_EQ(stat(s.path("held.bin").c_str(), &after), 0);
        // A new file renamed onto the path would have another inode, and fd would go on pointing
        // at the old one.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(listing(s.dir), std::set<std::string>{"held.bin"});
    }
    close(fd);

    // A named pipe gets the bytes and stays a pipe.
    ASSERT_EQ(mkfifo(s.path("pipe").c_str(), 0600), 0);
    Bytes got;
    // Opening a pipe to read waits for a writer, so the reader needs a thread of its own. It fills
    // got, which may be looked at only after the join.
    std::thread reader([&] { got = read_file(s.path("pipe")); });
    sys::Fault fault;
    EXPECT_TRUE(sys::replaceFile(s.path("pipe"), data.data(), data.size(), &fault))
        << fault.message();
    reader.join();
    EXPECT_TRUE(got == data);
    struct stat st;
    ASSERT_EQ(lstat(s.path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A device likewise.
    EXPECT_TRUE(sys::replaceFile("/dev/null", data.data(), data.size(), &fault));
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ReplaceFile, MessagesNameTheCulprit)
{
    const Bytes data = {1, 2, 3};
    Scratch s;
    ASSERT_EQ(mkdir(s.path("dir").c_str(), 0755), 0);
    const struct {
        std::string name;
        // The whole text is compared. A trailing slash makes the name a directory's whether or not
        // it exists; without the slash, dir is refused because it is one. A missing parent gives
        // the system's own words, taken from strerror so that both sides agree.
        std::string message;
    } cases[] = {
        {s.path("dir") + "/", "cannot write " + s.path("dir") + "/: it names a directory"},
        {s.path("dir"), "cannot write " + s.path("dir") + ": it names a directory"},
        {s.path("none") + "/", "cannot write " + s.path("none") + "/: it names a directory"},
        {s.path("none/out.bin"),
         "cannot write " + s.path("none/out.bin") + ": " + strerror(ENOENT)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sys::Fault fault;
        EXPECT_FALSE(sys::replaceFile(c.name, data.data(), data.size(), &fault));
        EXPECT_EQ(fault.message(), c.message);
    }
    EXPECT_EQ(listing(s.dir), std::set<std::string>{"dir"});
    EXPECT_TRUE(listing(s.path("dir")).empty());

    Unwritable locked(s.path("dir"));
    if (!locked.made)
        GTEST_SKIP() << "no way to make a directory refuse files here";
    sys::Fault fault;
    EXPECT_FALSE(sys::replaceFile(s.path("dir/out.bin"), data.data(), data.size(), &fault));
    // rfind with position 0 asks whether the text begins with these words. The rest is left open,
    // as the system's reason differs between an immutable directory and one without write
    // permission.
    EXPECT_EQ(fault.message().rfind("cannot create a file in " + s.path("dir") + ": ", 0), 0u)
        << fault.message();
}

TEST(ViewFile, RegularFilesAreMappedAndEverythingElseRead)
{
    Scratch s;
    // The shifted part makes blocks of 256 bytes differ: offset 0x000 holds 0 and offset 0x100
    // holds 1. A block read twice or out of place therefore shows.
    const Bytes data = make_image(100000, [](size_t i) { return i ^ (i >> 8); });
    s.write("img.bin", data);
    s.write("empty.bin", Bytes());
    sys::FileView v;
    sys::Fault fault;
    ASSERT_TRUE(sys::viewFile(s.path("img.bin"), &v, &fault)) << fault.message();
    EXPECT_TRUE(v.mapped());
    EXPECT_TRUE(Bytes(v.data(), v.data() + v.size()) == data);

    // The bytes must stay readable through the new owner while the old view is left empty. v is
    // then used again as the target of the next calls.
    sys::FileView moved = std::move(v);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_TRUE(Bytes(moved.data(), moved.data() + moved.size()) == data);

    ASSERT_TRUE(sys::viewFile(s.path("empty.bin"), &v, &fault)) << fault.message();
    // Only the size is asked for: mmap refuses a length of 0, so whether an empty file counts as
    // mapped is not part of the rule tested here.
    EXPECT_EQ(v.size(), 0u);

    // A pipe: read to its end.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // 100000 bytes are more than a Linux pipe holds by default (65536), so writing them on the
    // reading thread would block for good. Closing the write end is what gives the reader its end
    // of file.
    std::thread writer([&] {
        sys::writeFull(p[1], data.data(), data.size());
        close(p[1]);
    });
    ASSERT_TRUE(sys::viewFile("/dev/fd/" + std::to_string(p[0]), &v, &fault)) << fault.message();
    writer.join();
    close(p[0]);
    EXPECT_FALSE(v.mapped());
    EXPECT_TRUE(Bytes(v.data(), v.data() + v.size()) == data);

    EXPECT_FALSE(sys::viewFile(s.dir, &v, &fault));
    EXPECT_EQ(fault.message(), "cannot read " + s.dir + ": not a regular file");
    EXPECT_FALSE(sys::viewFile(s.path("missing"), &v, &fault));
    EXPECT_EQ(fault.message(), "cannot open " + s.path("missing") + ": " + strerror(ENOENT));
}

// ---------------------------------------------------------------------------
// Through the programs

// An IPS patch that writes the bytes "ZEKTO" at 0x10.
Bytes ips_patch()
{
    // The five letters PATCH, the offset in three bytes (00 00 10), the size in two (00 05), the
    // five bytes themselves, then EOF.
    return {'P', 'A', 'T', 'C', 'H', 0, 0, 0x10, 0, 5, 'Z', 'E', 'K', 'T', 'O', 'E', 'O', 'F'};
}

// Works on its own copy, so the caller's image stays the input. It must hold at least 0x10 + 5 =
// 21 bytes; the count of 5 leaves out the literal's closing zero.
Bytes patched(Bytes image)
{
    std::copy_n("ZEKTO", 5, image.begin() + 0x10);
    return image;
}

bool have_strace()
{
    return !find_in_path("strace").empty();
}

TEST(ToolOutput, KilledWhileWritingLeavesNoOtherName)
{
    // An image large enough that writing it takes a while.
    const Bytes image = make_image(16 << 20, [](size_t i) { return i * 13 + (i >> 12); });
    const Bytes want = patched(image);
    const std::set<std::string> inputs = {"img.bin", "p.ips"};
    Scratch s;
    s.write("img.bin", image);
    s.write("p.ips", ips_patch());
    const std::vector<std::string> apply = {"apply", "p.ips", "img.bin", "-o", "out.bin"};

    // Killed at random moments while OUT does not exist yet: OUT is
    // missing or whole, and no other name is ever left.
    auto t0 = std::chrono::steady_clock::now();
    // One undisturbed run gives the time scale for the kills and proves that the command works at
    // all.
    ASSERT_EQ(run_tool(s, apply).status, 0);
    auto whole = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(s.read("out.bin") == want);
    std::mt19937 rng(18);
    int killed = 0;
    for (int i = 0; i < 40; i++) {
        unlink(s.path("out.bin").c_str());
        // The wait is 0 to 0.999 of 1.2 times the measured run: for a run of 100 ms and a draw of
        // 500 it is 60 ms. Draws above about 833 wait longer than that run took, so the moments
        // just before and after the end are covered too.
        auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole * 1.2) *
                     (double)(rng() % 1000) / 1000.0;
        pid_t pid = start_tool(s, apply);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        // The child may have ended already. It stays a zombie until waitpid, so its number cannot
        // have passed to another process, and WIFSIGNALED then tells the two endings apart.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        killed += WIFSIGNALED(status);
        std::set<std::string> names = listing(s.dir);
        if (names.count("out.bin")) {
            EXPECT_TRUE(s.read("out.bin") == want) << "run " << i << ": out.bin is not whole";
            names.erase("out.bin");
        }
        EXPECT_EQ(names, inputs) << "run " << i;
    }
    std::cout << killed << " of 40 runs killed before they ended\n";

    // Killed at each system call of the replacing of an existing OUT: OUT
    // is its old self or the new, and only a kill between the naming of
    // the new file and its rename onto OUT leaves that one short name.
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed (tools/deps.sh test installs it)";
    const Bytes old(50, 0xEE);
    const struct {
        const char *calls;
        int nth;
        // How many names the kill leaves besides the inputs and out.bin. The signal comes as the
        // call is entered: at linkat the new file has no name yet, so 0; at the rename linkat has
        // run, so 1. The question marks let strace pass over a call that the architecture does not
        // have.
        size_t leftover;
    } steps[] = {
        {"write", 1, 0},
        {"fchmod", 1, 0},
        {"fsync", 1, 0},
        {"linkat", 1, 0},
        {"?rename,?renameat", 1, 1},
    };
    for (const auto &c : steps) {
        SCOPED_TRACE(std::string(c.calls) + " " + std::to_string(c.nth));
        s.write("out.bin", old);
        std::vector<std::string> argv = {
            "strace",
            "-f",
            "-o",
            "/dev/null",
            "-e",
            std::string("trace=") + c.calls,
            "-e",
            std::string("inject=") + c.calls + ":signal=KILL:when=" + std::to_string(c.nth),
            ZEKTO_TOOL_BIN};
        argv.insert(argv.end(), apply.begin(), apply.end());
        pid_t pid = fork();
        if (pid == 0) {
            // The arguments name their files relative to the scratch directory. _exit ends the
            // child without running the test program's own exit handlers.
            if (chdir(s.dir.c_str()) != 0)
                _exit(125);
            exec_argv(argv);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // In each of these steps the kill comes before the rename is carried out, so the old 50
        // bytes must still be there.
        EXPECT_TRUE(s.read("out.bin") == old);
        std::set<std::string> names = listing(s.dir);
        names.erase("out.bin");
        for (const std::string &n : inputs)
            names.erase(n);
        EXPECT_EQ(names.size(), c.leftover) << (names.empty() ? "" : *names.begin());
        for (const std::string &n : names) {
            EXPECT_EQ(n.rfind(".zekto-", 0), 0u) << n;
            // Removed so that the next step counts only what it leaves itself.
            unlink(s.path(n).c_str());
        }
    }
}

TEST(ToolOutput, NamesOf250BytesAreWritten)
{
    const Bytes image = make_image(4096, [](size_t i) { return i; });
    // 250 bytes leave 5 up to the usual limit of 255, so a temporary name made by adding more than
    // that to OUT would be refused by the file system.
    const std::string out = name_of_length(250, ".bin");
    Scratch s;
    s.write("img.bin", image);
    s.write("p.ips", ips_patch());
    for (const char *what : {"new", "replaced"}) {
        SCOPED_TRACE(what);
        RunResult r = run_tool(s, {"apply", "p.ips", "img.bin", "-o", out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(s.read(out) == patched(image));
        EXPECT_EQ(listing(s.dir), (std::set<std::string>{"img.bin", "p.ips", out}));
    }
}

TEST(EditorSave, NamesOf250BytesAreSaved)
{
    const Bytes image = make_image(4096, [](size_t i) { return i * 3; });
    const std::string out = name_of_length(250, ".smc");
    // The backup's extension takes the place of the old one: 246 letters and .BAK, no longer than
    // the 246 letters and .smc of the file saved.
    const std::string backup = name_of_length(250, ".BAK");
    Scratch s;
    s.write("img.bin", image);
    s.write(out, Bytes(20, 0xEE));
    RunResult r = run_script(s, "pass\n" + press::kSave, {"--save", out, "img.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(s.read(out) == image);
    EXPECT_TRUE(s.read(backup) == Bytes(20, 0xEE));
    EXPECT_EQ(listing(s.dir), (std::set<std::string>{"img.bin", "script.txt", out, backup}));
}

TEST(EditorSave, APipeOrADeviceIsWrittenIntoWithoutBackup)
{
    const Bytes image = make_image(4096, [](size_t i) { return i * 11; });
    Scratch s;
    s.write("img.bin", image);
    ASSERT_EQ(mkfifo(s.path("pipe").c_str(), 0600), 0);
    Bytes got;
    std::thread reader([&] { got = read_file(s.path("pipe")); });
    RunResult r = run_script(s, "pass\n" + press::kSave, {"--save", "pipe", "img.bin"});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(got == image) << got.size() << " bytes";
    struct stat st;
    ASSERT_EQ(lstat(s.path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(listing(s.dir), (std::set<std::string>{"img.bin", "pipe", "script.txt"}));

    r = run_script(s, "pass\n" + press::kSave, {"--save", "/dev/null", "img.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // As root a save that replaced /dev/null would break the machine: the
    // device is put back, and a backup beside it taken away.
    if (!S_ISCHR(st.st_mode) && unlink("/dev/null") == 0) {
        // Reached only when the check above has failed. The mask applies to mknod, so the chmod
        // after it is what makes the mode 0666 for certain.
        EXPECT_EQ(mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)), 0);
        chmod("/dev/null", 0666);
    }
    EXPECT_NE(lstat("/dev/null.BAK", &st), 0) << "a backup of /dev/null was made";
    unlink("/dev/null.BAK");
}

TEST(EditorSave, APipeNobodyReadsFailsTheSaveInsteadOfHangingTheWindow)
{
    const Bytes image = make_image(4096, [](size_t i) { return i * 7; });
    Scratch s;
    s.write("img.bin", image);
    ASSERT_EQ(mkfifo(s.path("pipe").c_str(), 0600), 0);
    // Nothing reads the pipe: the save fails at once, the editor goes on to
    // the Escape after it and ends as usual.
    RunResult r = run_script(s, "pass\n" + press::kSave, {"--save", "pipe", "img.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    // ENXIO is what Linux gives when a pipe without a reader is opened for writing without
    // waiting; a waiting open would block here.
    EXPECT_EQ(r.err, "zekto: pipe not saved: cannot write: " + std::string(strerror(ENXIO)) + "\n");
    struct stat st;
    ASSERT_EQ(lstat(s.path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(listing(s.dir), (std::set<std::string>{"img.bin", "pipe", "script.txt"}));
}

TEST(ToolOutput, StandardStreamsAndDescriptorLinksAreWrittenInto)
{
    const Bytes image = make_image(64 * 32, [](size_t i) { return i * 5; });
    Scratch s;
    s.write("img.bin", image);
    ASSERT_EQ(run_tool(s, {"export", "img.bin", "0", "64", "ref.png"}).status, 0);
    const Bytes ref = s.read("ref.png");
    ASSERT_GT(ref.size(), 8u);

    // As root, a tool that replaced /dev/stdout would replace the system's
    // link; it is put back after the check.
    struct stat dev_stdout;
    ASSERT_EQ(lstat("/dev/stdout", &dev_stdout), 0);
    char link[256] = {};
    // readlink adds no closing zero. The array starts zeroed and its last byte is held back, so
    // link ends as a string. The size is -1 when /dev/stdout is no link, and nothing is put back
    // then.
    ssize_t link_size = readlink("/dev/stdout", link, sizeof link - 1);
    for (const char *name : {"/dev/stdout", "-", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        // Emptied before each name, so that the bytes of the run before cannot pass for this
        // one's.
        s.write("file.png", Bytes());
        RunResult r = run_tool(s, {"export", "img.bin", "0", "64", name}, s.path("file.png"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(s.read("file.png") == ref) << s.read("file.png").size() << " bytes";
    }
    struct stat after;
    ASSERT_EQ(lstat("/dev/stdout", &after), 0);
    EXPECT_EQ(after.st_mode, dev_stdout.st_mode) << "/dev/stdout itself was replaced";
    EXPECT_EQ(after.st_ino, dev_stdout.st_ino);
    if (after.st_ino != dev_stdout.st_ino && link_size > 0 && unlink("/dev/stdout") == 0) {
        EXPECT_EQ(symlink(link, "/dev/stdout"), 0);
    }

    // "-" as an input: the image on standard input.
    std::string piped(image.begin(), image.end());
    RunResult r = run_tool_input(s, {"export", "-", "0", "64", "stdin.png"}, piped);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.read("stdin.png") == ref);
}

TEST(ToolOutput, MessagesNameTheCulprit)
{
    Scratch s;
    s.write("img.bin", make_image(64, [](size_t i) { return i; }));
    ASSERT_EQ(mkdir(s.path("dir").c_str(), 0755), 0);
    const struct {
        std::string out;
        std::string err;
    } cases[] = {
        {"dir/", "zekto-tool: cannot write dir/: it names a directory\n"},
        {"dir", "zekto-tool: cannot write dir: it names a directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        RunResult r = run_tool(s, {"export", "img.bin", "0", "1", c.out});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    Unwritable locked(s.path("dir"));
    if (!locked.made)
        GTEST_SKIP() << "no way to make a directory refuse files here";
    RunResult r = run_tool(s, {"export", "img.bin", "0", "1", "dir/out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("zekto-tool: cannot create a file in dir: ", 0), 0u) << r.err;
}

} // namespace
