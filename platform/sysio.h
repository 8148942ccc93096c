// What the kit, its drivers and the editor share besides drawing: reading a
// file to the end, writing one whole, and reporting an error.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Reads up to n bytes from fd, again after a signal and after a short read,
// until n are in or the file ends: the bytes read, or -1 (errno set) on an
// error.
ssize_t grx_read_full(int fd, void *buf, size_t n);

// Writes all n bytes to fd, again after a signal and after a short write:
// true when all are out, else false with errno set (EIO when nothing more
// could be written).
bool grx_write_full(int fd, const void *buf, size_t n);

// Writes one line on standard error, in a single write so that it never mixes
// with another: "where: message". where is "zekto", or the file (and line)
// the message is about, as in "script.txt:3".
void grx_report(const std::string &message, const std::string &where = "zekto");
