// Saving: the image goes to "zekto.smc" and the file it replaces becomes
// "zekto.BAK"; a save that cannot be written leaves the files as they were
// and says so in the status line's place.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support.h"

namespace
{

typedef std::vector<std::pair<std::string, Bytes>> Files;

using press::kSave, press::kUndo;

// Select the byte at 0x100 (data cell (0, 8)) in Edit Data mode.
const std::string kSelect0x100 = press::kEditData + click_byte(0x100);
const std::string kType41 = keys({"4", "1"});
const std::string kType42 = keys({"4", "2"});

std::set<std::string> listing(const Scratch &s)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(s.dir))
        names.insert(e.path().filename().string());
    return names;
}

// Every file of the directory but the script, with the bytes it should hold.
void expect_files(const Scratch &s, const Files &want, std::set<std::string> extra = {})
{
    std::set<std::string> names = std::move(extra);
    names.insert("script.txt");
    for (const auto &f : want) {
        names.insert(f.first);
        EXPECT_TRUE(s.read(f.first) == f.second)
            << f.first << ": " << s.read(f.first).size() << " bytes, want " << f.second.size();
    }
    EXPECT_EQ(listing(s), names);
}

// Left column of a right-aligned status message that begins "NOT SAVED: "
// and stands alone in the status line's place (286..637, 292..299), or -1.
int not_saved_column(const Shot &shot)
{
    for (int n = 11; n <= 44; n++) {
        int x = 638 - 8 * n;
        if (text_mismatch(shot, "NOT SAVED: ", x, 292, 15, 0) == 0 &&
            shot.count_not(286, 292, x - 1, 299, 0) == 0)
            return x;
    }
    return -1;
}

const Bytes &loaded()
{
    // Every byte value, line ends and end-of-file marks included.
    static const Bytes kLoaded = make_image(700, [](size_t i) { return i * 5 + 1; });
    return kLoaded;
}

struct SaveCase {
    const char *name;
    Files before;
    std::vector<std::string> args;
    std::string script;
    Files after; // every file but the script
};

TEST(Save, WritesTheImageAndKeepsTheReplacedFile)
{
    const Bytes &a = loaded();
    const Bytes a41 = with(a, {{0x100, 0x41}});
    const Bytes a4142 = with(a41, {{0x101, 0x42}});
    const Bytes older = make_image(300, [](size_t i) { return 0xFF - i; });
    const Bytes backup = make_image(50, [](size_t) { return 0xEE; });
    const Bytes one = {0x1A};
    const std::string edit41 = kSelect0x100 + kType41;

    const std::vector<SaveCase> cases = {
        {"first save after loading zekto.smc",
         {{"zekto.smc", a}},
         {},
         edit41 + kSave,
         {{"zekto.smc", a41}, {"zekto.BAK", a}}},
        {"an old backup is replaced",
         {{"zekto.smc", a}, {"zekto.BAK", backup}},
         {},
         edit41 + kSave,
         {{"zekto.smc", a41}, {"zekto.BAK", a}}},
        {"a second save backs up the first",
         {{"zekto.smc", a}},
         {},
         edit41 + kSave + kType42 + kSave,
         {{"zekto.smc", a4142}, {"zekto.BAK", a41}}},
        {"saving keeps the undo chain",
         {{"zekto.smc", a}},
         {},
         edit41 + kSave + kUndo + kSave,
         {{"zekto.smc", a}, {"zekto.BAK", a41}}},
        {"another file stays, the old zekto.smc becomes the backup",
         {{"other.bin", a}, {"zekto.smc", older}},
         {"other.bin"},
         edit41 + kSave,
         {{"other.bin", a}, {"zekto.smc", a41}, {"zekto.BAK", older}}},
        {"another file, no zekto.smc before",
         {{"other.bin", a}},
         {"other.bin"},
         edit41 + kSave,
         {{"other.bin", a}, {"zekto.smc", a41}}},
        {"unedited save copies the file",
         {{"other.bin", a}},
         {"other.bin"},
         kSave,
         {{"other.bin", a}, {"zekto.smc", a}}},
        {"one-byte image",
         {{"zekto.smc", one}},
         {},
         kSave,
         {{"zekto.smc", one}, {"zekto.BAK", one}}},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (const auto &f : c.before)
            s.write(f.first, f.second);
        RunResult r = run_script(s, "pass\n" + c.script, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_files(s, c.after);
    }
}

TEST(Save, LinkedImageFileIsBackedUpAsTheLink)
{
    Scratch outside;
    outside.write("target.bin", loaded());
    Scratch s;
    ASSERT_EQ(symlink(outside.path("target.bin").c_str(), s.path("zekto.smc").c_str()), 0);
    RunResult r = run_script(s, "pass\n" + kSelect0x100 + kType41 + kSave, {});
    EXPECT_EQ(r.status, 0) << r.err;

    struct stat st;
    ASSERT_EQ(lstat(s.path("zekto.BAK").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char buf[PATH_MAX] = {};
    ASSERT_GT(readlink(s.path("zekto.BAK").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_EQ(std::string(buf), outside.path("target.bin"));
    ASSERT_EQ(lstat(s.path("zekto.smc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(s.read("zekto.smc") == with(loaded(), {{0x100, 0x41}}));
    EXPECT_TRUE(outside.read("target.bin") == loaded());
    EXPECT_EQ(listing(s), (std::set<std::string>{"script.txt", "zekto.smc", "zekto.BAK"}));
}

TEST(Save, WriteThatFailsLeavesTheFilesAsTheyWere)
{
    // A file size limit below the image makes the write fail like a full
    // disk; the screenshots stay far below it.
    const Bytes img = make_image(256 * 1024, [](size_t i) { return (i >> 9) & 3; });
    const long long limit = 128 * 1024;
    const Bytes backup = make_image(50, [](size_t) { return 0xEE; });
    const std::vector<SaveCase> cases = {
        {"another file, no zekto.smc", {{"img.bin", img}}, {"img.bin"}, "", {{"img.bin", img}}},
        {"zekto.smc alone", {{"zekto.smc", img}}, {}, "", {{"zekto.smc", img}}},
        {"zekto.smc and a backup",
         {{"zekto.smc", img}, {"zekto.BAK", backup}},
         {},
         "",
         {{"zekto.smc", img}, {"zekto.BAK", backup}}},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (const auto &f : c.before)
            s.write(f.first, f.second);
        // The click on 0x101 afterwards redraws the data window.
        RunResult r = run_script(s,
                                 "pass\n" + kSelect0x100 + kType41 + kSave + "shot failed.png\n" +
                                     click_byte(0x101) + "shot after.png\n",
                                 c.args, {}, limit);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(strerror(EFBIG)), std::string::npos) << r.err;
        expect_files(s, c.after, {"failed.png", "after.png"});

        Shot failed = load_shot(s.path("failed.png"));
        EXPECT_GE(not_saved_column(failed), 286) << "no NOT SAVED message";
        Shot after = load_shot(s.path("after.png"));
        EXPECT_EQ(status_mismatch(after, 0, 0, 0), 0);
    }
}

TEST(Save, ReadOnlyDirectoryLeavesTheFilesAsTheyWere)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only directory all the same";
    const Bytes &a = loaded();
    Scratch shots; // the read-only directory takes no screenshots either
    Scratch s;
    s.write("zekto.smc", a);
    s.write("script.txt",
            "pass\n" + kSelect0x100 + kType41 + kSave + "shot " + shots.path("failed.png") + "\n");
    ASSERT_EQ(chmod(s.dir.c_str(), 0555), 0);
    RunResult r = run_zekto(s, {}, "headless script=script.txt");
    chmod(s.dir.c_str(), 0755);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(strerror(EACCES)), std::string::npos) << r.err;
    expect_files(s, {{"zekto.smc", a}});
    EXPECT_GE(not_saved_column(load_shot(shots.path("failed.png"))), 286);
}

// strace stops the program at chosen system calls of the save: to kill it
// there, to fail the call, or to hold it there while a signal arrives.
bool have_strace()
{
    return !find_in_path("strace").empty();
}
#define NEED_STRACE()                                                                              \
    if (!have_strace())                                                                            \
    GTEST_SKIP() << "strace is not installed (tools/deps.sh test installs it)"

// The system calls of each step, as strace names them ('?': not on every
// machine).
const char kLinks[] = "?link,?linkat";
const char kRenames[] = "?rename,?renameat,?renameat2";

// Names in the directory besides the script that are not in want.
std::set<std::string> strays(const Scratch &s, const Files &want)
{
    std::set<std::string> names = listing(s);
    names.erase("script.txt");
    for (const auto &f : want)
        names.erase(f.first);
    return names;
}

TEST(SaveFaults, KilledAtAnyStepTheImageFileIsWhole)
{
    NEED_STRACE();
    const Bytes &a = loaded();
    const Bytes a41 = with(a, {{0x100, 0x41}});
    const Bytes older = make_image(50, [](size_t) { return 0xEE; });
    // A save writes the new image into a file without a name, gives the old
    // one its second name as the backup, then names the new file and moves it
    // into place. Killed anywhere, "zekto.smc" is the old image or the new;
    // only in the moment between a link and its rename is a name left over.
    const struct {
        const char *step;
        const char *calls;
        int nth;
        Files after;
        size_t leftover; // names besides after
    } cases[] = {
        {"written, not yet named", "fsync", 1, {{"zekto.smc", a}, {"zekto.BAK", older}}, 0},
        {"before the backup's link", kLinks, 1, {{"zekto.smc", a}, {"zekto.BAK", older}}, 0},
        {"between the backup's link and rename",
         kRenames,
         1,
         {{"zekto.smc", a}, {"zekto.BAK", older}},
         1},
        {"backup made, new file not yet named", kLinks, 2, {{"zekto.smc", a}, {"zekto.BAK", a}}, 0},
        {"between the new file's link and rename",
         kRenames,
         2,
         {{"zekto.smc", a}, {"zekto.BAK", a}},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        Scratch s;
        s.write("zekto.smc", a);
        s.write("zekto.BAK", older);
        s.write("script.txt", "pass\n" + kSelect0x100 + kType41 + kSave);
        std::string when = std::string(c.calls) + ":signal=KILL:when=" + std::to_string(c.nth);
        RunResult r = run_zekto_via({"strace", "-f", "-o", "/dev/null", "-e",
                                     std::string("trace=") + c.calls, "-e", "inject=" + when},
                                    s, {}, "headless script=script.txt");
        EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
        for (const auto &f : c.after)
            EXPECT_EQ(diff(s.read(f.first), f.second), "") << f.first;
        std::set<std::string> left = strays(s, c.after);
        EXPECT_EQ(left.size(), c.leftover) << (left.empty() ? "" : *left.begin());
    }
}

TEST(SaveFaults, WhereLinksCannotBeMadeTheBackupIsACopy)
{
    NEED_STRACE();
    const Bytes &a = loaded();
    const Bytes a41 = with(a, {{0x100, 0x41}});
    // The backup's link fails as on a file system without hard links.
    const std::vector<std::string> no_link = {
        "strace", "-f",
        "-o",     "/dev/null",
        "-e",     std::string("trace=") + kLinks,
        "-e",     std::string("inject=") + kLinks + ":error=EPERM:when=1"};
    {
        SCOPED_TRACE("a file");
        Scratch s;
        s.write("zekto.smc", a);
        ASSERT_EQ(chmod(s.path("zekto.smc").c_str(), 0640), 0);
        struct stat old;
        ASSERT_EQ(lstat(s.path("zekto.smc").c_str(), &old), 0);
        s.write("script.txt", "pass\n" + kSelect0x100 + kType41 + kSave);
        RunResult r = run_zekto_via(no_link, s, {}, "headless script=script.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        expect_files(s, {{"zekto.smc", a41}, {"zekto.BAK", a}});
        struct stat st;
        ASSERT_EQ(stat(s.path("zekto.BAK").c_str(), &st), 0);
        EXPECT_NE(st.st_ino, old.st_ino) << "a second name, not a copy";
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the copy keeps the permissions";
    }
    {
        SCOPED_TRACE("a link");
        Scratch outside;
        outside.write("target.bin", a);
        Scratch s;
        ASSERT_EQ(symlink(outside.path("target.bin").c_str(), s.path("zekto.smc").c_str()), 0);
        struct stat old, bak;
        ASSERT_EQ(lstat(s.path("zekto.smc").c_str(), &old), 0);
        s.write("script.txt", "pass\n" + kSelect0x100 + kType41 + kSave);
        RunResult r = run_zekto_via(no_link, s, {}, "headless script=script.txt");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(lstat(s.path("zekto.BAK").c_str(), &bak), 0);
        EXPECT_TRUE(S_ISLNK(bak.st_mode));
        EXPECT_NE(bak.st_ino, old.st_ino) << "a second name, not a copy";
        char buf[PATH_MAX] = {};
        ASSERT_GT(readlink(s.path("zekto.BAK").c_str(), buf, sizeof buf - 1), 0);
        EXPECT_EQ(std::string(buf), outside.path("target.bin"));
        EXPECT_EQ(diff(s.read("zekto.smc"), a41), "");
        EXPECT_EQ(diff(outside.read("target.bin"), a), "") << "nothing outside is written";
        EXPECT_EQ(listing(s), (std::set<std::string>{"script.txt", "zekto.smc", "zekto.BAK"}));
    }
}

TEST(SaveFaults, FileSizeLimitFailsTheSaveAndTheEditorGoesOn)
{
    // The limit is set here and inherited as it is, with SIGXFSZ at its
    // default: the program must keep the signal from ending it.
    const Bytes img = make_image(256 * 1024, [](size_t i) { return (i >> 9) & 3; });
    Scratch s;
    s.write("zekto.smc", img);
    const std::string script = "pass\n" + kSelect0x100 + kType41 + kSave + "shot failed.png\n" +
                               click_byte(0x101) + "shot after.png\n";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction dfl = {}, was;
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGXFSZ, &dfl, &was), 0);
    struct rlimit lim = {128 * 1024, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    RunResult r = run_script(s, script, {});
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &was, nullptr);

    EXPECT_EQ(r.status, 0);
    EXPECT_NE(
        r.err.find(std::string("zekto: zekto.smc not saved: cannot write: ") + strerror(EFBIG)),
        std::string::npos)
        << r.err;
    expect_files(s, {{"zekto.smc", img}}, {"failed.png", "after.png"});
    EXPECT_GE(not_saved_column(load_shot(s.path("failed.png"))), 286);
    EXPECT_EQ(status_mismatch(load_shot(s.path("after.png")), 0, 0, 0), 0);
}

TEST(SaveFaults, GoodSaveAfterAFailedOneShowsTheOffsetsAgain)
{
    NEED_STRACE();
    const Bytes &a = loaded();
    Scratch s;
    s.write("zekto.smc", a);
    // The first save's fsync fails, the second save works.
    s.write("script.txt", "pass\n" + kSelect0x100 + kType41 + kSave + "shot failed.png\n" + kSave +
                              "shot saved.png\n");
    RunResult r = run_zekto_via({"strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                 "inject=fsync:error=EIO:when=1"},
                                s, {}, "headless script=script.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              std::string("zekto: zekto.smc not saved: cannot write: ") + strerror(EIO) + "\n");
    expect_files(s, {{"zekto.smc", with(a, {{0x100, 0x41}})}, {"zekto.BAK", a}},
                 {"failed.png", "saved.png"});
    EXPECT_GE(not_saved_column(load_shot(s.path("failed.png"))), 286);
    EXPECT_EQ(status_mismatch(load_shot(s.path("saved.png")), 0, 0, 0), 0);
}

// The tracee's id from strace's log once it shows the program inside call.
pid_t wait_for_call(const std::string &log, const std::string &call)
{
    for (int i = 0; i < 1000; i++) {
        Bytes b = read_file(log);
        std::string t(b.begin(), b.end());
        size_t at = t.find(" " + call + "(");
        if (at != std::string::npos) {
            size_t line = t.rfind('\n', at);
            return (pid_t)atoi(t.c_str() + (line == std::string::npos ? 0 : line + 1));
        }
        usleep(10000);
    }
    return -1;
}

TEST(SaveFaults, EndSignalDuringASaveLetsTheSaveFinish)
{
    NEED_STRACE();
    const Bytes &a = loaded();
    const Bytes a41 = with(a, {{0x100, 0x41}});
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Scratch s;
        s.write("zekto.smc", a);
        // Held a second in the new file's fsync; the script would go on
        // idling for far longer than the test waits.
        std::string idle;
        for (int i = 0; i < 20; i++)
            idle += "pass 10000000\n";
        s.write("script.txt", "pass\n" + kSelect0x100 + kType41 + kSave + idle);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(s.dir.c_str()) != 0)
                _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            apply_env({"GRX20DRV=headless script=script.txt", font_env(), traced_asan_options()});
            exec_argv({"strace", "-f", "-o", "trace.log", "-e", "trace=fsync", "-e",
                       "inject=fsync:delay_enter=1000000:when=1", ZEKTO_BIN});
        }
        ASSERT_GT(pid, 0);
        pid_t zekto = wait_for_call(s.path("trace.log"), "fsync");
        ASSERT_GT(zekto, 0) << "the save never reached fsync";
        kill(zekto, sig);
        int st = 0;
        pid_t got = 0;
        for (int i = 0; i < 300 && got == 0; i++) {
            got = waitpid(pid, &st, WNOHANG);
            if (got == 0)
                usleep(10000);
        }
        if (got == 0) {
            kill(zekto, SIGKILL);
            waitpid(pid, &st, 0);
            ADD_FAILURE() << "still running 3 s after the signal";
        }
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
        expect_files(s, {{"zekto.smc", a41}, {"zekto.BAK", a}}, {"trace.log"});
    }
}

} // namespace
