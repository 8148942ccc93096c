/*
 * Loops over POSIX read and write, advancing by what each call moved, until the count is met, the
 * input ends or an error stops it; grx_report sends its assembled line through the write loop.
 */
#include "sysio.h"

#include <cerrno>
#include <unistd.h>

ssize_t grx_read_full(int fd, void *buf, size_t n)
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

bool grx_write_full(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write that returns 0 need not set errno, and the caller would read a stale code.
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

void grx_report(const std::string &message, const std::string &where)
{
    std::string line = where + ": " + message + "\n";
    grx_write_full(STDERR_FILENO, line.data(), line.size()); // if it fails, nowhere to say so
}
