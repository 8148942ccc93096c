// Reading and writing whole files, and the messages of every subcommand.
#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "number.h"
#include "report.h"

// Carries the outcome of the file calls in zekto::sys over to the tool's exit statuses. Each
// helper lends the call a Fault and, when it fails, passes the Fault's message to toolError, which
// prints it and hands back the status it was given, so a caller can report and return in one
// statement.
int toolError(int status, const std::string &message)
{
    zekto::sys::report(message, "zekto-tool");
    return status;
}

int toolErrorAt(int status, const std::string &file, uint64_t line, const std::string &message)
{
    zekto::sys::report(message, file + ":" + std::to_string(line));
    return status;
}

int readInput(const std::string &path, std::vector<uint8_t> *out)
{
    zekto::sys::Fault fault;
    return zekto::sys::readFile(path, out, &fault) ? TOOL_OK
                                                   : toolError(TOOL_USAGE, fault.message());
}

int viewInput(const std::string &path, zekto::sys::FileView *out)
{
    zekto::sys::Fault fault;
    return zekto::sys::viewFile(path, out, &fault) ? TOOL_OK
                                                   : toolError(TOOL_USAGE, fault.message());
}

int writeOutput(const std::string &path, const std::vector<uint8_t> &data)
{
    zekto::sys::Fault fault;
    return zekto::sys::replaceFile(path, data.data(), data.size(), &fault)
               ? TOOL_OK
               : toolError(TOOL_USAGE, fault.message());
}

int flushOutput()
{
    // The flush catches what is still buffered; ferror catches an earlier write that failed, which
    // a later flush alone may not show.
    if (fflush(stdout) == 0 && !ferror(stdout))
        return TOOL_OK;
    return toolError(TOOL_USAGE,
                     std::string("cannot write to standard output: ") + strerror(errno));
}

// CLI11 takes an empty string as acceptance and anything else as the error to print.
const CLI::Validator kNumber(
    [](std::string &text) -> std::string {
        zekto::Result<uint64_t> n = zekto::parseNumber(text);
        return n ? std::string() : n.failure().what + ": " + text;
    },
    ""); // the options name themselves NUMBER (or N) in --help

// Text that does not parse gives 0.
uint64_t toNumber(const std::string &text)
{
    zekto::Result<uint64_t> n = zekto::parseNumber(text);
    return n ? *n : 0;
}
