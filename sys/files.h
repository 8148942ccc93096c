// Files as every program of the project uses them: read and written whole,
// again after a signal and after a short transfer, viewed in place where the
// file allows, and replaced so that a name always holds a whole file.
// Only the C and C++ libraries and the system's calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zekto::sys
{

// Reads up to n bytes from fd, again after a signal and after a short read,
// until n are in or the file ends: the bytes read, or -1 (errno set).
ssize_t readFull(int fd, void *buf, size_t n);

// Writes all n bytes to fd, again after a signal and after a short write:
// true when all are out, else false with errno set (EIO when nothing more
// could be written).
bool writeFull(int fd, const void *buf, size_t n);

// Why a file operation failed: what was tried, on which name (the file, or
// the directory that holds it when that is what refused), errno, and a
// reason in words where errno's text would mislead.
struct Fault {
    std::string action; // "open", "read", "write", "create a file in"
    std::string name;
    int code = 0;       // errno
    std::string reason; // "not a regular file", "it names a directory"; or empty

    // "cannot write out.bin: No space left on device"
    std::string message() const;
};

// The directory that holds the file name names, as a name to open: "." for
// a bare name, "/" for a name just under the root.
std::string dirOf(const std::string &name);

// The whole of a regular file or of a pipe, standard input for "-". A
// directory or a device is no file to read. False with *fault set.
bool readFile(const std::string &name, std::vector<uint8_t> *out, Fault *fault);

// The bytes of a file to read only: mapped where the file is a regular one,
// else (a pipe, standard input) read into memory. Movable, not copyable;
// the bytes stay valid while it lives.
class FileView
{
  public:
    FileView() = default;
    FileView(FileView &&other) noexcept;
    FileView &operator=(FileView &&other) noexcept;
    FileView(const FileView &) = delete;
    FileView &operator=(const FileView &) = delete;
    ~FileView();

    const uint8_t *data() const
    {
        return bytes;
    }
    size_t size() const
    {
        return length;
    }
    bool mapped() const
    {
        return mapping != nullptr;
    }

    friend bool viewFile(const std::string &name, FileView *out, Fault *fault);

  private:
    void release();

    const uint8_t *bytes = nullptr;
    size_t length = 0;
    void *mapping = nullptr;   // what munmap gets back, when mapped
    std::vector<uint8_t> copy; // the bytes, when read
};

// Opens name (standard input for "-") as readFile would and gives its bytes
// in *out. False with *fault set.
bool viewFile(const std::string &name, FileView *out, Fault *fault);

// Whether writing name puts the bytes into what it names rather than
// replacing it: "-", a device, a pipe or a socket, or a name that reaches
// its file through the system's descriptor links (/dev/stdout,
// /proc/self/fd/N), whose own name must never be replaced.
bool writesInto(const std::string &name);

// Writes size bytes as the file name: into a file without a name in name's
// directory where the system has them (else one of a short fresh name that
// never passes the directory's name limit), complete, flushed to disk and
// with the permissions of the file it replaces (else the usual ones), then
// renamed onto name and the directory flushed, so that name holds either
// its old content or all of the new. What writesInto says is written into
// ("-": standard output). Without wait, a pipe that nobody reads is refused
// (ENXIO) rather than waited for, for a program that must not hang on it.
// False with *fault set; nothing is left then.
bool replaceFile(const std::string &name, const void *data, size_t size, Fault *fault,
                 bool wait = true);

// Writes size bytes as the file name, made or emptied first, straight into
// it: for what need not survive a crash whole (a screenshot), where
// replaceFile's flushes would only cost. False with *fault set.
bool writeFile(const std::string &name, const void *data, size_t size, Fault *fault);

// The permissions a file made now gets: 0666 less the umask.
mode_t newFileMode();

// The pieces of replaceFile, for a writer that does more between them (the
// editor keeps a backup of the file it replaces).

// A file to be named later in dir, opened for writing: without a name where
// the system makes them (*tmp empty), else under a fresh short name in dir
// (*tmp). The descriptor, or -1 with errno set.
int openNewFile(const std::string &dir, std::string *tmp);

// Gives the unnamed file fd a fresh short name in dir; 0 and the name in
// *tmp, or errno.
int nameNewFile(int fd, const std::string &dir, std::string *tmp);

// Runs link(name) on fresh short names in dir until one is free: 0 and the
// name in *tmp, or errno (EEXIST after many tries).
template <class Link> int linkFresh(const std::string &dir, std::string *tmp, Link link);

// A short name in dir that nothing had a moment ago.
std::string freshName(const std::string &dir);

// Flushes the directory dir to disk, so that a rename in it lasts; a
// directory that cannot be opened is left as it is.
void syncDir(const std::string &dir);

template <class Link> int linkFresh(const std::string &dir, std::string *tmp, Link link)
{
    for (int tries = 0; tries < 100; tries++) {
        std::string name = freshName(dir);
        if (link(name) == 0) {
            *tmp = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

} // namespace zekto::sys
