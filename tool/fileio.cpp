// Reading and writing whole files, and the messages of every subcommand.
#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "number.h"

int toolError(int status, const std::string &message)
{
    fprintf(stderr, "zekto-tool: %s\n", message.c_str());
    return status;
}

namespace
{

// The whole file; false with *why set.
bool readWholeFile(const std::string &path, std::vector<uint8_t> *out, std::string *why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *why = "cannot open " + path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    // A pipe is read to its end (a table converted on the fly); a directory
    // or a device is no file to read.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        close(fd);
        *why = "cannot read " + path + ": not a regular file";
        return false;
    }
    out->clear();
    out->reserve((size_t)st.st_size);
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = "cannot read " + path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        out->insert(out->end(), buf, buf + n);
    }
    close(fd);
    return true;
}

// All of data to fd; false with errno set.
bool writeAll(int fd, const std::vector<uint8_t> &data)
{
    const uint8_t *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= (size_t)n;
    }
    return true;
}

// writeOutput's work; false with *why set.
bool writeFileReplacing(const std::string &path, const std::vector<uint8_t> &data, std::string *why)
{
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // A device or a pipe (/dev/stdout, /dev/null) is written into:
        // a file renamed over it would take its place.
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && writeAll(fd, data);
        int err = errno;
        if (fd >= 0 && close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok)
            *why = "cannot write " + path + ": " + strerror(err);
        return ok;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back(0);
    mode_t perm;
    if (exists && S_ISREG(st.st_mode)) {
        perm = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        perm = 0666 & ~mask;
    }
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        *why = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, data) && fchmod(fd, perm) == 0 && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.data(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.data());
        *why = "cannot write " + path + ": " + strerror(err);
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

} // namespace

int readInput(const std::string &path, std::vector<uint8_t> *out)
{
    std::string why;
    return readWholeFile(path, out, &why) ? TOOL_OK : toolError(TOOL_USAGE, why);
}

int writeOutput(const std::string &path, const std::vector<uint8_t> &data)
{
    std::string why;
    return writeFileReplacing(path, data, &why) ? TOOL_OK : toolError(TOOL_USAGE, why);
}

int flushOutput()
{
    if (fflush(stdout) == 0 && !ferror(stdout))
        return TOOL_OK;
    return toolError(TOOL_USAGE,
                     std::string("cannot write to standard output: ") + strerror(errno));
}

const CLI::Validator kNumber(
    [](std::string &text) -> std::string {
        zekto::Result<uint64_t> n = zekto::parseNumber(text);
        return n ? std::string() : n.failure().what + ": " + text;
    },
    ""); // the options name themselves NUMBER (or N) in --help

uint64_t toNumber(const std::string &text)
{
    zekto::Result<uint64_t> n = zekto::parseNumber(text);
    return n ? *n : 0;
}
