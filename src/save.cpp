// Saving. The new image is written into a file without a name (or, where the
// system has none, under a short temporary name) and named only once every
// byte of it is on disk. The file it replaces is kept as the backup under a
// second name (a link, or a copy where links cannot be made) before one
// rename puts the new image in its place: at every moment the save file
// names a whole image, the old or the new, and a save killed while it writes
// leaves nothing.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "report.h"
#include "zekto.h"

using zekto::sys::linkFresh;

// What Save writes, the backup it keeps and the directory of both, which
// the temporary names share; all three follow from the save file's name.
static std::string saveFile = fndefault;
static std::string backupFile = backupNameOf(fndefault);
static std::string saveDir = ".";

std::string backupNameOf(const std::string &file)
{
    size_t slash = file.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = file.rfind('.');
    // A dot that starts the name ("~/.rom") begins no extension.
    if (dot == std::string::npos || dot <= base ||
        file.compare(dot, std::string::npos, ".BAK") == 0)
        return file + ".BAK";
    return file.substr(0, dot) + ".BAK";
}

void setSaveFile(const std::string &file)
{
    saveFile = file;
    backupFile = backupNameOf(file);
    saveDir = zekto::sys::dirOf(file);
}

const std::string &saveFileName()
{
    return saveFile;
}

// Copies the file at saveFile, which is st, to a fresh temporary name in the
// save directory, for systems that cannot link; a link is copied as the link.
static int copyForBackup(const struct stat &st, std::string *tmp)
{
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target((size_t)st.st_size + 1);
        ssize_t n = readlink(saveFile.c_str(), target.data(), target.size());
        if (n < 0 || (size_t)n >= target.size())
            return n < 0 ? errno : EAGAIN;
        target[(size_t)n] = 0;
        return linkFresh(saveDir, tmp, [&](const std::string &name) {
            return symlink(target.data(), name.c_str());
        });
    }
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    int in = open(saveFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    int out = -1;
    int err = linkFresh(saveDir, tmp, [&](const std::string &name) {
        out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return out < 0 ? -1 : 0;
    });
    char buf[65536];
    while (err == 0) {
        ssize_t n = zekto::sys::readFull(in, buf, sizeof buf);
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        if (!zekto::sys::writeFull(out, buf, (size_t)n))
            err = errno;
    }
    if (err == 0 && (fchmod(out, st.st_mode & 07777) != 0 || fsync(out) != 0))
        err = errno;
    if (out >= 0 && close(out) != 0 && err == 0)
        err = errno;
    close(in);
    if (err != 0 && !tmp->empty())
        unlink(tmp->c_str());
    return err;
}

// Keeps the file that saveFile names, as it is, as backupFile, without taking
// the name away from it. A save goes on without a backup when none can be
// made, and says so.
static void keepBackup()
{
    struct stat st;
    if (lstat(saveFile.c_str(), &st) != 0) {
        if (errno != ENOENT)
            zekto::sys::report("no backup kept: cannot look at " + saveFile + ": " +
                               strerror(errno));
        return;
    }
    std::string tmp;
    // A second name for the file, or for the link itself when it is one.
    int err = linkFresh(saveDir, &tmp, [](const std::string &name) {
        return linkat(AT_FDCWD, saveFile.c_str(), AT_FDCWD, name.c_str(), 0);
    });
    if (err != 0)
        err = copyForBackup(st, &tmp);
    if (err != 0) {
        zekto::sys::report("no backup kept: cannot copy " + saveFile + ": " + strerror(err));
        return;
    }
    if (rename(tmp.c_str(), backupFile.c_str()) != 0) {
        err = errno;
        unlink(tmp.c_str());
        zekto::sys::report("no backup kept: cannot replace " + backupFile + ": " + strerror(err));
    }
}

static void saveFailed(const char *what, int err, const std::string &tmp)
{
    if (!tmp.empty())
        unlink(tmp.c_str());
    zekto::sys::report(saveFile + " not saved: " + what + ": " + strerror(err));
    statusMessage(std::string("NOT SAVED: ") + strerror(err));
}

// What a good save shows: the offsets again in place of an earlier failed
// save's message, and a title without the mark of unsaved changes.
static void saved()
{
    drawCount();
    savedprint = romprint;
    showTitle();
}

void doSave()
{
    // A device, a pipe or a descriptor link (/dev/stdout) takes the bytes
    // into itself: a file renamed onto it would take its place, and there is
    // no old image there to keep. A file named "-" is a file like others.
    if (saveFile != "-" && zekto::sys::writesInto(saveFile)) {
        zekto::sys::Fault fault;
        // The window must keep answering: a pipe nobody reads fails the save.
        if (!zekto::sys::replaceFile(saveFile, rom, romsize, &fault, false)) {
            saveFailed("cannot write", fault.code, "");
            return;
        }
        saved();
        return;
    }
    // The new file keeps the old one's permissions, else the usual ones.
    struct stat st;
    mode_t perm = lstat(saveFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                      ? st.st_mode & 07777
                      : zekto::sys::newFileMode();
    std::string tmp;
    int fd = zekto::sys::openNewFile(saveDir, &tmp);
    if (fd < 0) {
        saveFailed("cannot create a temporary file", errno, tmp);
        return;
    }
    if (!zekto::sys::writeFull(fd, rom, romsize) || fchmod(fd, perm) != 0 || fsync(fd) != 0) {
        int err = errno;
        close(fd);
        saveFailed("cannot write", err, tmp);
        return;
    }
    keepBackup();
    if (tmp.empty()) {
        int err = zekto::sys::nameNewFile(fd, saveDir, &tmp);
        if (err != 0) {
            close(fd);
            saveFailed("cannot name the new file", err, tmp);
            return;
        }
    }
    if (close(fd) != 0) {
        saveFailed("cannot write", errno, tmp);
        return;
    }
    if (rename(tmp.c_str(), saveFile.c_str()) != 0) {
        saveFailed("cannot rename the temporary file", errno, tmp);
        return;
    }
    zekto::sys::syncDir(saveDir);
    saved();
}
