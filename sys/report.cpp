#include "report.h"

#include <unistd.h>

#include "files.h"

namespace zekto::sys
{

void report(const std::string &message, const std::string &where)
{
    std::string line = where + ": " + message + "\n";
    writeFull(STDERR_FILENO, line.data(), line.size()); // if it fails, nowhere to say so
}

} // namespace zekto::sys
