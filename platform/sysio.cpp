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

void grx_report(const std::string &message, const std::string &where)
{
    std::string line = where + ": " + message + "\n";
    const char *p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t w = write(STDERR_FILENO, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return; // nowhere to say it
        p += w;
        left -= (size_t)w;
    }
}
