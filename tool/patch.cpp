// The patch subcommands of zekto-tool.
#include "commands.h"

void addPatchCommands(CLI::App &app, ToolRun &run)
{
    (void)app;
    (void)run;
}
