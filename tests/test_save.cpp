// Saving: the image goes to "zekto.smc" and the file it replaces becomes
// "zekto.BAK"; a save that cannot be written leaves the files as they were
// and says so in the status line's place.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support.h"

namespace
{

typedef std::vector<std::pair<std::string, Bytes>> Files;

using press::SAVE, press::UNDO;

// Select the byte at 0x100 (data cell (0, 8)) in Edit Data mode.
const std::string SELECT_0X100 = press::EDIT_DATA + click_byte(0x100);
const std::string TYPE_41 = keys({"4", "1"});
const std::string TYPE_42 = keys({"4", "2"});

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
    static const Bytes b = make_image(700, [](size_t i) { return i * 5 + 1; });
    return b;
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
    const std::string edit41 = SELECT_0X100 + TYPE_41;

    const std::vector<SaveCase> cases = {
        {"first save after loading zekto.smc",
         {{"zekto.smc", a}},
         {},
         edit41 + SAVE,
         {{"zekto.smc", a41}, {"zekto.BAK", a}}},
        {"an old backup is replaced",
         {{"zekto.smc", a}, {"zekto.BAK", backup}},
         {},
         edit41 + SAVE,
         {{"zekto.smc", a41}, {"zekto.BAK", a}}},
        {"a second save backs up the first",
         {{"zekto.smc", a}},
         {},
         edit41 + SAVE + TYPE_42 + SAVE,
         {{"zekto.smc", a4142}, {"zekto.BAK", a41}}},
        {"saving keeps the undo chain",
         {{"zekto.smc", a}},
         {},
         edit41 + SAVE + UNDO + SAVE,
         {{"zekto.smc", a}, {"zekto.BAK", a41}}},
        {"another file stays, the old zekto.smc becomes the backup",
         {{"other.bin", a}, {"zekto.smc", older}},
         {"other.bin"},
         edit41 + SAVE,
         {{"other.bin", a}, {"zekto.smc", a41}, {"zekto.BAK", older}}},
        {"another file, no zekto.smc before",
         {{"other.bin", a}},
         {"other.bin"},
         edit41 + SAVE,
         {{"other.bin", a}, {"zekto.smc", a41}}},
        {"unedited save copies the file",
         {{"other.bin", a}},
         {"other.bin"},
         SAVE,
         {{"other.bin", a}, {"zekto.smc", a}}},
        {"one-byte image",
         {{"zekto.smc", one}},
         {},
         SAVE,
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
    RunResult r = run_script(s, "pass\n" + SELECT_0X100 + TYPE_41 + SAVE, {});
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
                                 "pass\n" + SELECT_0X100 + TYPE_41 + SAVE + "shot failed.png\n" +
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
            "pass\n" + SELECT_0X100 + TYPE_41 + SAVE + "shot " + shots.path("failed.png") + "\n");
    ASSERT_EQ(chmod(s.dir.c_str(), 0555), 0);
    RunResult r = run_zekto(s, {}, "headless script=script.txt");
    chmod(s.dir.c_str(), 0755);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(strerror(EACCES)), std::string::npos) << r.err;
    expect_files(s, {{"zekto.smc", a}});
    EXPECT_GE(not_saved_column(load_shot(shots.path("failed.png"))), 286);
}

} // namespace
