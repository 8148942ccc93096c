// What the subcommand groups of zekto-tool share: how a subcommand hands its
// work to main, and the file and message helpers every command uses.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files.h"

// Exit statuses common to every subcommand; a command may give 1 its own
// meaning (no match, files differ, refused).
enum ToolStatus { TOOL_OK = 0, TOOL_FAIL = 1, TOOL_USAGE = 2 };

// The work of the subcommand that was chosen; its result is the exit status.
// A subcommand's callback sets it once its options are parsed.
using ToolRun = std::function<int()>;

// Each group adds its subcommands to app; the chosen one's callback sets run.
void addTextCommands(CLI::App &app, ToolRun &run);
void addPatchCommands(CLI::App &app, ToolRun &run);
void addGraphicsCommands(CLI::App &app, ToolRun &run);
void addCartridgeCommands(CLI::App &app, ToolRun &run);
void addScriptCommands(CLI::App &app, ToolRun &run);

namespace zekto
{
struct Table;
}
// The table file at path; TOOL_OK, or TOOL_USAGE after the message
// ("FILE:LINE: what is wrong" for a bad line).
int loadTable(const std::string &path, zekto::Table *table);

// "zekto-tool: " and the message on standard error; returns status.
int toolError(int status, const std::string &message);
// "FILE:LINE: " and the message, for a place in a file the user gave.
int toolErrorAt(int status, const std::string &file, uint64_t line, const std::string &message);

// The whole file an argument names ("-": standard input); TOOL_OK, or
// TOOL_USAGE after the message (e.g. "cannot open x: No such file or
// directory").
int readInput(const std::string &path, std::vector<uint8_t> *out);

// The same input for a command that only reads it: mapped in place where
// it is a regular file, else read. TOOL_OK, or TOOL_USAGE after the message.
int viewInput(const std::string &path, zekto::sys::FileView *out);

// Writes the file a command makes the way the editor saves: into a file
// without a name beside it, complete and flushed, then named in place, so
// that path names either its old content or all of the new one. A file it
// replaces keeps its permissions; "-" (standard output), a device, a pipe
// or a descriptor link such as /dev/stdout is written into, never
// replaced. TOOL_OK, or TOOL_USAGE after the message (the directory named
// when it refuses the file); nothing is left behind then.
int writeOutput(const std::string &path, const std::vector<uint8_t> &data);

// What the command printed, flushed to standard output; TOOL_OK, or
// TOOL_USAGE after the message when it could not all be written (a full
// disk, say), so that a lost result is never reported as success.
int flushOutput();

// An offset or count typed on the command line: decimal or 0x-hexadecimal.
// A CLI11 check for options and arguments that take one.
extern const CLI::Validator kNumber;
uint64_t toNumber(const std::string &text); // text that passed kNumber

// The --fix-checksum option of a command that writes an image, on sub.
void addFixChecksumFlag(CLI::App *sub, bool &flag);

// writeOutput of an image; with fixChecksum (the command's --fix-checksum)
// every checksum of its system fixed first, and a line for each value
// changed printed as fix-checksum prints them (on standard error when path
// is "-", the image going to standard output). TOOL_FAIL after the message,
// nothing written, when the system cannot be told.
int writeImage(const std::string &path, std::vector<uint8_t> &image, bool fixChecksum);
