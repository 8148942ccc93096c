#include "files.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zekto::sys
{

namespace
{

// The file system of /proc, whose descriptor links stand for open files
// rather than name them.
constexpr long kProcMagic = 0x9fa0;

// A symbolic link chain longer than this is a loop, as the system counts.
constexpr int kMaxLinks = 40;

// The short names temporary files get: a prefix of our own and six letters,
// far below any directory's limit however long the name they stand for.
constexpr char kTempPrefix[] = ".zekto-";

Fault fault(const char *action, const std::string &name, int code, const char *reason = "")
{
    return Fault{action, name, code, reason};
}

bool isStdio(const std::string &name)
{
    return name == "-";
}

// Reads fd to its end into *out (appended), size a hint of how much.
bool readToEnd(int fd, std::vector<uint8_t> *out, size_t hint)
{
    out->reserve(out->size() + hint);
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = readFull(fd, buf, sizeof buf);
        if (n < 0)
            return false;
        out->insert(out->end(), buf, buf + n);
        if ((size_t)n < sizeof buf)
            return true;
    }
}

// Opens name to read and checks it is something that can be read whole;
// the descriptor (0 for "-") with *st filled, or -1 with *why set.
int openToRead(const std::string &name, struct stat *st, Fault *why)
{
    int fd = isStdio(name) ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string shown = isStdio(name) ? "standard input" : name;
    if (fd < 0 || fstat(fd, st) != 0) {
        *why = fault("open", shown, errno);
        if (fd > STDIN_FILENO)
            close(fd);
        return -1;
    }
    // Standard input is whatever it is; a named pipe is read to its end (a
    // table converted on the fly); a directory or a device is no file.
    if (!isStdio(name) && !S_ISREG(st->st_mode) && !S_ISFIFO(st->st_mode)) {
        close(fd);
        *why = fault("read", shown, S_ISDIR(st->st_mode) ? EISDIR : ENODEV, "not a regular file");
        return -1;
    }
    return fd;
}

void closeRead(const std::string &name, int fd)
{
    if (!isStdio(name))
        close(fd);
}

// Gives the unnamed file fd the name name, which must not exist; 0 or errno.
int linkUnnamed(int fd, const std::string &name)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int r = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
        r = linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH); // no /proc: needs privilege
    return r == 0 ? 0 : errno;
}

bool onProc(const std::string &dir)
{
    struct statfs fs;
    return statfs(dir.c_str(), &fs) == 0 && (long)fs.f_type == kProcMagic;
}

bool namesDirectory(const std::string &name)
{
    struct stat st;
    return (!name.empty() && name.back() == '/') ||
           (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Opens name with flags and writes all of data into it. Without wait, a pipe
// that nobody reads is refused (ENXIO) instead of waited for.
bool writeOpened(const std::string &name, int flags, const void *data, size_t size, Fault *why,
                 bool wait = true)
{
    int fd = open(name.c_str(), wait ? flags : flags | O_NONBLOCK, 0666);
    // Only the opening must not wait: the writes go out whole.
    if (fd >= 0 && !wait)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = fd >= 0 && writeFull(fd, data, size);
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        *why = fault("write", name, err);
    return ok;
}

// Writes into what name names, without replacing it.
bool writeInto(const std::string &name, const void *data, size_t size, Fault *why, bool wait)
{
    if (isStdio(name)) {
        fflush(stdout); // what was printed before goes first
        if (writeFull(STDOUT_FILENO, data, size))
            return true;
        *why = fault("write", "standard output", errno);
        return false;
    }
    struct stat st;
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        flags |= O_TRUNC; // a file reached through a descriptor link holds only the new bytes
    return writeOpened(name, flags, data, size, why, wait);
}

} // namespace

ssize_t readFull(int fd, void *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, static_cast<char *>(buf) + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += (size_t)r;
    }
    return (ssize_t)got;
}

bool writeFull(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

std::string Fault::message() const
{
    return "cannot " + action + " " + name + ": " + (reason.empty() ? strerror(code) : reason);
}

std::string dirOf(const std::string &name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

bool readFile(const std::string &name, std::vector<uint8_t> *out, Fault *fault)
{
    struct stat st;
    int fd = openToRead(name, &st, fault);
    if (fd < 0)
        return false;
    out->clear();
    bool ok = readToEnd(fd, out, S_ISREG(st.st_mode) ? (size_t)st.st_size : 0);
    if (!ok)
        *fault = sys::fault("read", isStdio(name) ? "standard input" : name, errno);
    closeRead(name, fd);
    return ok;
}

FileView::FileView(FileView &&other) noexcept
{
    *this = std::move(other);
}

FileView &FileView::operator=(FileView &&other) noexcept
{
    if (this != &other) {
        release();
        copy = std::move(other.copy);
        mapping = other.mapping;
        length = other.length;
        bytes = mapping ? other.bytes : copy.data();
        other.mapping = nullptr;
        other.bytes = nullptr;
        other.length = 0;
    }
    return *this;
}

FileView::~FileView()
{
    release();
}

void FileView::release()
{
    if (mapping)
        munmap(mapping, length);
    mapping = nullptr;
    copy.clear();
    bytes = nullptr;
    length = 0;
}

bool viewFile(const std::string &name, FileView *out, Fault *fault)
{
    out->release();
    struct stat st;
    int fd = openToRead(name, &st, fault);
    if (fd < 0)
        return false;
    // A regular file is mapped as it is; one the system cannot map (or that
    // says it is empty, as the files of /proc do) is read like a pipe.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && (uint64_t)st.st_size <= SIZE_MAX) {
        int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE; // the commands read it all, at once is cheaper
#endif
        void *m = mmap(nullptr, (size_t)st.st_size, PROT_READ, flags, fd, 0);
        if (m != MAP_FAILED) {
            closeRead(name, fd);
            out->mapping = m;
            out->bytes = static_cast<const uint8_t *>(m);
            out->length = (size_t)st.st_size;
            return true;
        }
    }
    bool ok = readToEnd(fd, &out->copy, S_ISREG(st.st_mode) ? (size_t)st.st_size : 0);
    if (!ok)
        *fault = sys::fault("read", isStdio(name) ? "standard input" : name, errno);
    closeRead(name, fd);
    out->bytes = out->copy.data();
    out->length = out->copy.size();
    return ok;
}

bool writesInto(const std::string &name)
{
    if (isStdio(name))
        return true;
    std::string at = name;
    for (int hops = 0; hops <= kMaxLinks; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0)
            return false; // nothing there yet, or a fault replaceFile reports
        if (!S_ISLNK(st.st_mode))
            return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        std::string dir = dirOf(at);
        if (onProc(dir))
            return true;
        std::vector<char> target((size_t)st.st_size + 256);
        ssize_t n = readlink(at.c_str(), target.data(), target.size());
        if (n < 0 || (size_t)n >= target.size())
            return false;
        std::string next(target.data(), (size_t)n);
        at = next[0] == '/' ? next : dir + "/" + next;
    }
    return false;
}

bool writeFile(const std::string &name, const void *data, size_t size, Fault *why)
{
    return writeOpened(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, data, size, why);
}

mode_t newFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string freshName(const std::string &dir)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::minstd_rand rng((uint32_t)getpid() ^ (uint32_t)time(nullptr));
    std::string name = (dir == "/" ? "" : dir) + "/" + kTempPrefix;
    for (int i = 0; i < 6; i++)
        name += kLetters[rng() % (sizeof kLetters - 1)];
    return name;
}

int openNewFile(const std::string &dir, std::string *tmp)
{
    tmp->clear();
    int fd;
#ifdef O_TMPFILE
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string t = (dir == "/" ? "" : dir) + "/" + kTempPrefix + "XXXXXX";
    fd = mkostemp(&t[0], O_CLOEXEC); // created exclusively, never through a link
    if (fd >= 0)
        *tmp = t;
    return fd;
}

int nameNewFile(int fd, const std::string &dir, std::string *tmp)
{
    return linkFresh(dir, tmp, [&](const std::string &name) {
        int err = linkUnnamed(fd, name);
        errno = err;
        return err == 0 ? 0 : -1;
    });
}

void syncDir(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool replaceFile(const std::string &name, const void *data, size_t size, Fault *why, bool wait)
{
    if (!isStdio(name) && namesDirectory(name)) {
        *why = fault("write", name, EISDIR, "it names a directory");
        return false;
    }
    if (writesInto(name))
        return writeInto(name, data, size, why, wait);
    const std::string dir = dirOf(name);
    struct stat st;
    bool exists = stat(name.c_str(), &st) == 0;
    mode_t perm = exists && S_ISREG(st.st_mode) ? st.st_mode & 07777 : newFileMode();
    std::string tmp;
    int fd = openNewFile(dir, &tmp);
    if (fd < 0) {
        // A missing directory is the output's fault; one that refuses files
        // is named itself.
        int err = errno;
        *why = err == ENOENT || err == ENOTDIR ? fault("write", name, err)
                                               : fault("create a file in", dir, err);
        return false;
    }
    bool ok = writeFull(fd, data, size) && fchmod(fd, perm) == 0 && fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (ok && tmp.empty()) {
        // Where nothing has the name yet, the new file takes it directly.
        err = linkUnnamed(fd, name);
        if (err == 0) {
            close(fd);
            syncDir(dir);
            return true;
        }
        err = err == EEXIST ? nameNewFile(fd, dir, &tmp) : err;
        ok = err == 0;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), name.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (!tmp.empty())
            unlink(tmp.c_str());
        *why = fault("write", name, err);
        return false;
    }
    syncDir(dir);
    return true;
}

} // namespace zekto::sys
